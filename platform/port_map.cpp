/*
 * Maps COM numbers to serial devices or network gateways through files named COMn in the tool's
 * ports folder. A symbolic link points at a device, a non-empty regular file holds one gateway
 * line, and a number with no file falls back to a fixed rule over ttyS, ttyUSB and ttyACM. Gateway
 * lines are parsed into GatewayEntry values (scheme, host, TCP port, optional allowance).
 * GatewayEntry::text writes the same form back, so writeGateway validates an entry by reparsing
 * its own text before replacing a file. quotedText escapes file contents for the Russian error
 * messages.
 */
#include "platform/port_map.h"

#include "platform/atomic_file.h"
#include "platform/file_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cerrno>

#include <arpa/inet.h>

namespace solvex {

namespace {
// Each block covers kRuleBlockSize consecutive COM numbers, starting at `first`.
struct RuleBlock {
    const char* prefix;
    int first;  // COM number of device 0
};
// ttyS0..7 map to COM 1..8, ttyUSB0..7 to COM 9..16 and ttyACM0..7 to COM 17..24. The ranges do
// not overlap, so ruleNumber and ruleDevice invert each other.
constexpr RuleBlock kRule[] = {{"ttyS", 1}, {"ttyUSB", 9}, {"ttyACM", 17}};
constexpr int kRuleBlockSize = 8;
}  // namespace

PortMap::PortMap(QString toolFolder) : toolFolder_(std::move(toolFolder)) {}

QString PortMap::portsFolder() const { return toolFolder_ + QStringLiteral("/ports"); }

// For example, "ttyUSB3" gives 9 + 3 = 12. "ttyS8" gives 0 because index 8 falls outside its
// block, and any other name also gives 0.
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

// The inverse of ruleNumber: 12 gives "ttyUSB3", while 0 or 25 gives an empty string.
QString PortMap::ruleDevice(int number)
{
    for (const auto& block : kRule)
        if (number >= block.first && number < block.first + kRuleBlockSize)
            return QString::fromLatin1(block.prefix) + QString::number(number - block.first);
    return {};
}

QString PortMap::portFilePath(int number) const
{
    return portsFolder() + QStringLiteral("/COM") + QString::number(number);
}

namespace {
// A plain file (not a link) with something in it describes a gateway: no
// serial device is ever a regular file. An empty one stays a stand-in for a
// device, as before gateways existed.
bool isGatewayFile(const QFileInfo& info) { return !info.isSymLink() && info.isFile() && info.size() > 0; }
}  // namespace

// Precedence: a gateway file means no device (empty). A link gives its target, even a missing one.
// Any other existing file gives its own path. Only when no file exists does the rule's /dev name
// apply.
QString PortMap::devicePath(int number) const
{
    const QFileInfo linkInfo(portFilePath(number));
    if (isGatewayFile(linkInfo))
        return {};
    if (linkInfo.isSymLink() || linkInfo.exists())
        return linkInfo.isSymLink() ? linkInfo.symLinkTarget() : linkInfo.absoluteFilePath();
    const QString name = ruleDevice(number);
    return name.isEmpty() ? QString() : QStringLiteral("/dev/") + name;
}

// Gateway numbers are listed only when their line parses. Device numbers are listed only when the
// device path exists.
QList<int> PortMap::existingPorts(int limit) const
{
    QList<int> numbers;
    for (int n = 1; n <= limit; ++n) {
        if (isGatewayFile(QFileInfo(portFilePath(n)))) {
            if (gateway(n))
                numbers.append(n);
            continue;
        }
        const QString path = devicePath(n);
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        // The kernel creates ttyS0..ttyS31 whether or not a UART is behind
        // them; list only those that a driver actually backs.
        const QString name = QFileInfo(path).fileName();
        // The driver check below applies only to devices reached by the rule. A ttyS device that
        // the operator linked on purpose is listed as it is.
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

QString quotedText(const QString& text, int limit)
{
    QString out;
    int shown = 0;
    for (const QChar c : text) {
        if (shown >= limit) {
            out += QStringLiteral("…");
            break;
        }
        if (c.isPrint() && c != QChar::ReplacementCharacter)
            out += c;
        else if (c.unicode() < 0x100)
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else
            out += QStringLiteral("\\u") + QString::number(c.unicode(), 16).rightJustified(4, QLatin1Char('0')).toUpper();
        ++shown;
    }
    return out;
}

// Unlike devicePath, this requires something to exist. For example, COM 9 with no file and no
// /dev/ttyUSB0 gives an empty result.
QString PortMap::reachedDevice(int number) const
{
    const QFileInfo info(portFilePath(number));
    if (isGatewayFile(info))
        return {};
    const QString path = devicePath(number);
    if (path.isEmpty())
        return {};
    // A link counts even when its target is missing: it is someone's.
    if (info.isSymLink() || info.exists() || QFileInfo::exists(path))
        return path;
    return {};
}

// A number is free only when it has no file, no link and no reachable device; 0 when none up to
// `limit` is free. With limit 32, numbers 25..32 (outside every rule block) are tried before
// 1..24.
int PortMap::firstFreeNumber(int limit) const
{
    const auto unused = [this](int n) {
        const QFileInfo info(portFilePath(n));
        return !info.isSymLink() && !info.exists() && reachedDevice(n).isEmpty();
    };
    // Numbers the built-in rule gives to no device first: an adapter plugged
    // in later cannot take them over.
    for (int n = 1; n <= limit; ++n)
        if (ruleDevice(n).isEmpty() && unused(n))
            return n;
    for (int n = 1; n <= limit; ++n)
        if (unused(n))
            return n;
    return 0;
}

// An empty zone index makes left() return the whole host, so an address without '%' is checked
// whole.
std::optional<QString> PortMap::parseGatewayHost(const QString& text, QString* reason)
{
    const auto fail = [reason](const QString& why) -> std::optional<QString> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    QString host = text.trimmed();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return fail(QStringLiteral("не указан узел шлюза"));
    if (host.contains(QLatin1Char(':'))) {
        // An IPv6 address, with an optional zone ("fe80::1%eth0").
        const qsizetype zone = host.indexOf(QLatin1Char('%'));
        static const QRegularExpression zoneRe(QStringLiteral("^[A-Za-z0-9._-]+$"));
        in6_addr address{};
        // The Latin-1 and UTF-8 forms agree only for pure ASCII, so non-ASCII characters are
        // rejected instead of reaching inet_pton as converted bytes.
        if (::inet_pton(AF_INET6, host.left(zone).toLatin1().constData(), &address) == 1 &&
            host.left(zone).toLatin1() == host.left(zone).toUtf8() &&
            (zone < 0 || zoneRe.match(host.mid(zone + 1)).hasMatch()))
            return host;
        return fail(QStringLiteral("узел «%1» не имя и не адрес: двоеточие допустимо только в адресе IPv6, "
                                   "TCP-порт указывается отдельно")
                        .arg(quotedText(text.trimmed())));
    }
    // A name may hold only ASCII letters, digits, dots, underscores and hyphens.
    static const QRegularExpression hostRe(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!hostRe.match(host).hasMatch())
        return fail(QStringLiteral("неверное имя узла «%1»").arg(quotedText(host)));
    return host;
}

QString gatewayNoLinkText(const QString& address, const QString& cause)
{
    return QStringLiteral("Нет связи со шлюзом %1: %2").arg(address, cause);
}

QString GatewayEntry::address() const
{
    // An IPv6 host is bracketed so that the port's colon stays unambiguous: host fe80::1 with port
    // 4001 gives "[fe80::1]:4001".
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return h + QLatin1Char(':') + QString::number(tcpPort);
}

QString GatewayEntry::text() const
{
    // The allowance is always written, so text() always produces a full line that parseGatewayLine
    // accepts back.
    return (mode == GatewayMode::Rfc2217 ? QStringLiteral("rfc2217://") : QStringLiteral("tcp://")) + address() +
           QStringLiteral("?allowance=") + QString::number(allowanceMs);
}

QString GatewayEntry::description() const
{
    return QStringLiteral("Шлюз %1, %2, допуск %3 мс")
        .arg(address(),
             mode == GatewayMode::Rfc2217 ? QStringLiteral("Telnet RFC 2217") : QStringLiteral("TCP без управления портом"))
        .arg(allowanceMs);
}

// Parsing runs in order: scheme (case-insensitive), the query split off at the first '?', the host
// (bracketed or up to the first colon), the port digits, then the optional allowance. Each failure
// sets `reason`, and an absent allowance keeps the entry's default.
std::optional<GatewayEntry> PortMap::parseGatewayLine(const QString& line, QString* reason)
{
    const auto fail = [reason](const QString& why) -> std::optional<GatewayEntry> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    const QString text = line.trimmed();
    if (text.isEmpty())
        return fail(QStringLiteral("файл пуст, нужна строка tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ"));
    const qsizetype sep = text.indexOf(QStringLiteral("://"));
    if (sep <= 0)
        return fail(QStringLiteral("первая строка «%1» не tcp://УЗЕЛ:ПОРТ и не rfc2217://УЗЕЛ:ПОРТ").arg(quotedText(text)));
    GatewayEntry entry;
    const QString scheme = text.left(sep).toLower();
    if (scheme == QLatin1String("tcp"))
        entry.mode = GatewayMode::Raw;
    else if (scheme == QLatin1String("rfc2217"))
        entry.mode = GatewayMode::Rfc2217;
    else
        return fail(QStringLiteral("неизвестная схема «%1», нужна tcp:// или rfc2217://").arg(quotedText(text.left(sep))));

    QString rest = text.mid(sep + 3);
    QString query;
    if (const qsizetype q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        query = rest.mid(q + 1);
        rest = rest.left(q);
    }
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(QStringLiteral("адрес «%1» без закрывающей «]»").arg(quotedText(rest)));
        entry.host = rest.mid(1, close - 1);
        if (rest.mid(close + 1, 1) != QLatin1String(":"))
            return fail(QStringLiteral("не указан TCP-порт"));
        portText = rest.mid(close + 2);
    } else {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return fail(QStringLiteral("не указан TCP-порт"));
        entry.host = rest.left(colon);
        portText = rest.mid(colon + 1);
    }
    if (entry.host.isEmpty())
        return fail(QStringLiteral("не указан узел шлюза"));
    const std::optional<QString> host = parseGatewayHost(entry.host, reason);
    if (!host)
        return std::nullopt;
    entry.host = *host;
    qsizetype digits = 0;
    // QChar::isDigit also accepts digits of other scripts; the check below 128 keeps only 0-9.
    while (digits < portText.size() && portText.at(digits).isDigit() && portText.at(digits).unicode() < 128)
        ++digits;
    if (portText.isEmpty())
        return fail(QStringLiteral("не указан TCP-порт"));
    if (digits == 0)
        return fail(QStringLiteral("TCP-порт «%1» не число").arg(quotedText(portText)));
    if (digits < portText.size())
        return fail(QStringLiteral("после адреса лишнее «%1»").arg(quotedText(portText.mid(digits))));
    bool ok = false;
    // A digit run too long for int makes ok false and falls into the range message.
    entry.tcpPort = portText.toInt(&ok);
    if (!ok || entry.tcpPort < 1 || entry.tcpPort > 65535)
        return fail(QStringLiteral("TCP-порт %1 вне 1–65535").arg(quotedText(portText)));

    // Checking the text for '?' also rejects a bare trailing "?", whose query is empty.
    if (!query.isEmpty() || text.contains(QLatin1Char('?'))) {
        static const QRegularExpression allowanceRe(QStringLiteral("^allowance=(.*)$"));
        const auto m = allowanceRe.match(query);
        if (!m.hasMatch())
            return fail(QStringLiteral("после адреса допустим только ?allowance=МС, а стоит «?%1»").arg(quotedText(query)));
        // At most five digits, so toInt cannot overflow before the bound check.
        static const QRegularExpression numberRe(QStringLiteral("^[0-9]{1,5}$"));
        const QString value = m.captured(1);
        const int ms = numberRe.match(value).hasMatch() ? value.toInt() : -1;
        if (ms < 0 || ms > kGatewayAllowanceMax)
            return fail(QStringLiteral("допуск «%1» не число от 0 до %2 мс").arg(quotedText(value)).arg(kGatewayAllowanceMax));
        entry.allowanceMs = ms;
    }
    return entry;
}

// Returns nullopt, leaving `malformed` untouched, when the file is no gateway file. Only the first
// line of the first 4096 bytes is parsed.
std::optional<GatewayEntry> PortMap::gateway(int number, QString* malformed) const
{
    const QFileInfo info(portFilePath(number));
    if (!isGatewayFile(info))
        return std::nullopt;
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        // errno is taken at once, before any later call can overwrite it.
        const int cause = errno;
        if (malformed)
            *malformed = QStringLiteral("файл не читается: %1").arg(fileErrorCause(cause));
        return std::nullopt;
    }
    // A gateway file is one short line; a large file is something else.
    const QByteArray head = file.read(4096);
    // With no newline in the head, the whole head counts as the line.
    const QByteArray lineBytes = head.left(head.indexOf('\n') >= 0 ? head.indexOf('\n') : head.size());
    // Bytes that are no UTF-8 text are kept one character each, so that the
    // reason shows them escaped rather than as boxes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString firstLine = utf8(lineBytes);
    // On invalid UTF-8 the line is rebuilt byte by byte: ASCII is kept and every other byte
    // becomes \xHH. quotedText then shows these as plain printable text.
    if (utf8.hasError()) {
        firstLine.clear();
        for (const char c : lineBytes) {
            const auto b = static_cast<std::uint8_t>(c);
            firstLine += b < 0x80 ? QString(QLatin1Char(c))
                                  : QStringLiteral("\\x") + QString::number(b, 16).toUpper();
        }
    }
    auto entry = parseGatewayLine(firstLine, malformed);
    if (entry)
        entry->number = number;
    return entry;
}

// Only gateway files are examined, so links, empty files and absent numbers are never reported.
QList<MalformedPortFile> PortMap::malformedFiles(int limit) const
{
    QList<MalformedPortFile> found;
    for (int n = 1; n <= limit; ++n) {
        QString reason;
        if (isGatewayFile(QFileInfo(portFilePath(n))) && !gateway(n, &reason))
            found.append({n, portFilePath(n), reason});
    }
    return found;
}

// Reparsing entry.text() checks the host, port and allowance exactly as a later read will. An
// existing gateway file reaches no device, so it passes the check below and is replaced
// atomically.
bool PortMap::writeGateway(const GatewayEntry& entry, QString* error) const
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (entry.number < 1)
        return fail(QStringLiteral("Не указан номер COM-порта для шлюза."));
    QString reason;
    if (!parseGatewayLine(entry.text(), &reason))
        return fail(QStringLiteral("Шлюз для COM %1 не записан: %2.").arg(entry.number).arg(reason));
    const QString path = portFilePath(entry.number);
    const QFileInfo info(path);
    // Only a gateway file of ours is replaced; a number that reaches a
    // device (a link, a stand-in file, a serial device by the built-in rule)
    // keeps it.
    const QString device = reachedDevice(entry.number);
    // A number that reaches a device, or that holds an existing file other than a gateway file, is
    // refused. The message suggests the first free number up to kGatewayNumberMax.
    if (!device.isEmpty() || (info.exists() && !isGatewayFile(info))) {
        const int free = firstFreeNumber(kGatewayNumberMax);
        QString text = QStringLiteral("COM %1 уже ведет к устройству %2; шлюз не записан. ")
                           .arg(entry.number)
                           .arg(device.isEmpty() ? path : device);
        text += free > 0 ? QStringLiteral("Свободный номер: COM %1.").arg(free)
                         : QStringLiteral("Выберите другой номер.");
        if (info.isSymLink() || info.exists())
            text += QStringLiteral(" Файл %1 не изменен.").arg(path);
        return fail(text);
    }
    if (!QDir().mkpath(portsFolder()))
        return fail(QStringLiteral("Папка %1 не создана; шлюз не записан.").arg(portsFolder()));
    // The trailing newline ends the line that gateway() reads back.
    return writeFileAtomically(path, (entry.text() + QLatin1Char('\n')).toUtf8(), FileAccess::Default, error);
}

// Anything other than a gateway file is refused, so device links and device files are never
// deleted here. errno is read right after remove fails.
bool PortMap::removeGateway(int number, QString* error) const
{
    const QString path = portFilePath(number);
    if (!isGatewayFile(QFileInfo(path))) {
        if (error)
            *error = QStringLiteral("COM %1 не шлюз: удалять нечего.").arg(number);
        return false;
    }
    QFile file(path);
    if (!file.remove()) {
        const int cause = errno;
        if (error)
            *error = QStringLiteral("Файл %1 не удален: %2.").arg(path, fileErrorCause(cause));
        return false;
    }
    return true;
}

}  // namespace solvex
