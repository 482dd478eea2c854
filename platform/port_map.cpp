#include "platform/port_map.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace solvex {

namespace {
struct RuleBlock {
    const char* prefix;
    int first;  // COM number of device 0
};
constexpr RuleBlock kRule[] = {{"ttyS", 1}, {"ttyUSB", 9}, {"ttyACM", 17}};
constexpr int kRuleBlockSize = 8;
}  // namespace

PortMap::PortMap(QString toolFolder) : toolFolder_(std::move(toolFolder)) {}

QString PortMap::portsFolder() const { return toolFolder_ + QStringLiteral("/ports"); }

int PortMap::ruleNumber(const QString& deviceName)
{
    static const QRegularExpression re(QStringLiteral("^(ttyS|ttyUSB|ttyACM)(\\d+)$"));
    const auto m = re.match(deviceName);
    if (!m.hasMatch())
        return 0;
    const int index = m.captured(2).toInt();
    if (index >= kRuleBlockSize)
        return 0;
    for (const auto& block : kRule)
        if (m.captured(1) == QLatin1String(block.prefix))
            return block.first + index;
    return 0;
}

QString PortMap::ruleDevice(int number)
{
    for (const auto& block : kRule)
        if (number >= block.first && number < block.first + kRuleBlockSize)
            return QString::fromLatin1(block.prefix) + QString::number(number - block.first);
    return {};
}

QString PortMap::devicePath(int number) const
{
    const QString link = portsFolder() + QStringLiteral("/COM") + QString::number(number);
    const QFileInfo linkInfo(link);
    if (linkInfo.isSymLink() || linkInfo.exists())
        return linkInfo.isSymLink() ? linkInfo.symLinkTarget() : linkInfo.absoluteFilePath();
    const QString name = ruleDevice(number);
    return name.isEmpty() ? QString() : QStringLiteral("/dev/") + name;
}

QList<int> PortMap::existingPorts(int limit) const
{
    QList<int> numbers;
    for (int n = 1; n <= limit; ++n) {
        const QString path = devicePath(n);
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        // The kernel creates ttyS0..ttyS31 whether or not a UART is behind
        // them; list only those that a driver actually backs.
        const QString name = QFileInfo(path).fileName();
        const bool linked = QFileInfo(portsFolder() + QStringLiteral("/COM") + QString::number(n)).isSymLink();
        if (!linked && name.startsWith(QLatin1String("ttyS"))) {
            const QString sys = QStringLiteral("/sys/class/tty/") + name + QStringLiteral("/device/driver");
            if (!QFileInfo::exists(sys))
                continue;
            const QString type = QStringLiteral("/sys/class/tty/") + name + QStringLiteral("/type");
            QFile f(type);
            if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "0")
                continue;  // a legacy 8250 slot without hardware
        }
        numbers.append(n);
    }
    return numbers;
}

}  // namespace solvex
