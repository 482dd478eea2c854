#include "cli/read_port.h"

#include "platform/operation_progress.h"
#include "platform/port_map.h"
#include "platform/routed_serial_facility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace solvex::cli {

namespace {
// The number a device path gets behind its private link.
constexpr int kPrivateNumber = 1;
}  // namespace

ReadPort makeReadPort(const QString& toolFolder, const PortChoice& choice, int baud)
{
    ReadPort port;
    QString folder = toolFolder;
    int number = choice.number;
    if (number == 0) {
        port.name = choice.devicePath;
        port.device = QFileInfo(choice.devicePath).absoluteFilePath();
        port.linkFolder = std::make_unique<QTemporaryDir>();
        folder = port.linkFolder->path();
        QDir(folder).mkpath(QStringLiteral("ports"));
        const QString link = folder + QStringLiteral("/ports/COM") + QString::number(kPrivateNumber);
        // A link to a missing device is made all the same: opening then says
        // the device is not there.
        if (::symlink(QFile::encodeName(port.device).constData(), QFile::encodeName(link).constData()) != 0)
            port.device.clear();
        number = kPrivateNumber;
    } else {
        port.name = QStringLiteral("COM %1").arg(number);
        const PortMap map(folder);
        // A gateway number names its gateway where a device would stand.
        const std::optional<GatewayEntry> gateway = map.gateway(number);
        port.device = gateway ? gateway->address() : map.devicePath(number);
    }
    port.map = PortMap(folder);
    port.facility = createSerialFacility(folder);
    port.facility->setPortNumber(number);
    port.facility->setBaudRate(baud);
    return port;
}

bool openReadPort(ReadPort& port, QString* error, OperationProgress* progress)
{
    QString message;
    // A legacy serial slot without hardware behind it opens, but nothing can
    // ever answer there; the window does not list it, and neither is it read.
    if (!port.linkFolder && !port.device.isEmpty() && QFileInfo::exists(port.device) &&
        !port.map.existingPorts(port.facility->portNumber()).contains(port.facility->portNumber())) {
        if (error)
            *error = QStringLiteral("Порт %1 (%2) не открыт: за устройством нет оборудования, окно этот порт не "
                                    "показывает. Проверьте подключение адаптера или ссылку ports/COM%3.")
                         .arg(port.name, port.device)
                         .arg(port.facility->portNumber());
        return false;
    }
    if (progress ? port.facility->openWithProgress(*progress, &message) : port.facility->open(&message))
        return true;
    if (port.linkFolder) {
        // The facility names the private number; the operator gave a path.
        message.replace(QStringLiteral("COM %1 (%2)").arg(kPrivateNumber).arg(port.device), port.name);
        message.replace(QStringLiteral("COM %1").arg(kPrivateNumber), port.name);
    }
    if (error)
        *error = message;
    return false;
}

}  // namespace solvex::cli
