#include "platform/qt_serial_facility.h"

#include "platform/event_pump.h"
#include "platform/file_error.h"

#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>


namespace solvex {

QtSerialFacility::QtSerialFacility(PortMap map) : map_(std::move(map)), port_(std::make_unique<QSerialPort>())
{
    clock_.start();
}

QtSerialFacility::~QtSerialFacility() { close(); }

void QtSerialFacility::setPortNumber(int number)
{
    if (number == number_)
        return;
    lost_.clear();
    const bool wasOpen = isOpen();
    if (wasOpen)
        close();
    number_ = number;
    if (wasOpen)
        open();
}

void QtSerialFacility::setBaudRate(int baud)
{
    baud_ = baud;
    if (port_->isOpen())
        port_->setBaudRate(baud_);
}

namespace {
QString groupOf(const QString& device)
{
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return {};
    if (const group* g = ::getgrgid(st.st_gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(st.st_gid);
}
}  // namespace

QString QtSerialFacility::busyText(int number, const QString& device)
{
    return QStringLiteral("Порт COM %1 (%2) не открыт: порт занят другой программой. Закройте её и повторите.")
        .arg(number)
        .arg(device);
}

namespace {
// The port's error text is the system's own (English); the operator reads
// its cause in Russian, as for files.
QString systemCauseOf(const QString& systemText)
{
    if (systemText.isEmpty())
        return QStringLiteral("ошибка открытия");
    for (int e = 1; e < 256; ++e) {
        if (systemText != QString::fromLocal8Bit(std::strerror(e)))
            continue;
        if (e == ENOTTY)
            return QStringLiteral("устройство не последовательный порт");
        return fileErrorCause(e);
    }
    return QStringLiteral("ошибка открытия (%1)").arg(systemText);
}
}  // namespace

QString QtSerialFacility::openErrorText(int number, const QString& device, QSerialPort::SerialPortError error,
                                        const QString& systemText)
{
    const QString port = QStringLiteral("COM %1").arg(number);
    if (device.isEmpty())
        return QStringLiteral("Порт %1 не найден: нет устройства для этого номера.").arg(port);
    const QString head = QStringLiteral("Порт %1 (%2) не открыт: ").arg(port, device);
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return head + QStringLiteral("устройство не найдено. Проверьте подключение адаптера.");
    case QSerialPort::PermissionError: {
        const QFileInfo info(device);
        if (info.exists() && !info.isWritable()) {
            const QString group = groupOf(device);
            return head + QStringLiteral("нет прав доступа. Добавьте пользователя в группу «%1» "
                                         "(sudo usermod -aG %1 $USER) и войдите в систему заново.")
                              .arg(group.isEmpty() ? QStringLiteral("dialout") : group);
        }
        return head + QStringLiteral("порт занят другой программой. Закройте её и повторите.");
    }
    case QSerialPort::OpenError:
        return head + QStringLiteral("порт уже открыт.");
    case QSerialPort::UnsupportedOperationError:
        return head + QStringLiteral("устройство не принимает настройки последовательного порта (это не "
                                     "последовательный порт?).");
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        return head + QStringLiteral("устройство не отвечает системе (отключено или неисправно). Проверьте "
                                     "подключение адаптера.");
    case QSerialPort::TimeoutError:
        return head + QStringLiteral("истекло время ожидания устройства.");
    default:
        return head + systemCauseOf(systemText) + QLatin1Char('.');
    }
}

QString QtSerialFacility::lostText(int number, const QString& device)
{
    return QStringLiteral("Порт COM %1 (%2): устройство отключено. Подключите адаптер и выберите порт снова ")
        .arg(number)
        .arg(device);
}

bool QtSerialFacility::noteLoss()
{
    if (!lost_.isEmpty())
        return true;
    if (!port_->isOpen())
        return false;
    // Qt reports a device that disappeared under an open port as a resource
    // error (a read or write failing with EIO/ENXIO), or the node is gone.
    const auto err = port_->error();
    const bool gone = err == QSerialPort::ResourceError || err == QSerialPort::DeviceNotFoundError ||
                      !QFileInfo::exists(device_);
    if (!gone)
        return false;
    lost_ = lostText(number_, device_);
    port_->close();
    port_->clearError();
    return true;
}

bool QtSerialFacility::open(QString* error)
{
    if (port_->isOpen())
        return true;
    const QString device = map_.devicePath(number_);
    if (device.isEmpty() || !QFileInfo::exists(device)) {
        if (error)
            *error = openErrorText(number_, device, QSerialPort::DeviceNotFoundError);
        return false;
    }
    port_->setPortName(device);
    device_ = device;
    port_->setBaudRate(baud_);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    port_->setReadBufferSize(kSerialBufferSize);
    if (!port_->open(QIODevice::ReadWrite)) {
        if (error)
            *error = openErrorText(number_, device, port_->error(), port_->errorString());
        port_->clearError();
        return false;
    }
    // One line, one program, whatever name reaches it (a link, a second
    // link, the device itself): every program of the tool takes this lock
    // on the open device, and the lock belongs to the device, not its name.
    // Root passes the exclusive-open flag of the terminal, not this lock.
    // (A device that takes no lock at all is used unlocked.)
    if (::flock(int(port_->handle()), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        port_->close();
        port_->clearError();
        if (error)
            *error = busyText(number_, device);
        return false;
    }
    // 8N1 may not apply on a pseudo-terminal; what matters is a raw line.
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    port_->clear();
    lost_.clear();
    return true;
}

void QtSerialFacility::close()
{
    lost_.clear();
    if (port_->isOpen())
        port_->close();
}

bool QtSerialFacility::isOpen() const { return port_->isOpen(); }

bool QtSerialFacility::writeByte(std::uint8_t byte)
{
    if (!port_->isOpen() || port_->bytesToWrite() >= kSerialBufferSize)
        return false;
    const char c = static_cast<char>(byte);
    if (port_->write(&c, 1) != 1) {
        noteLoss();
        return false;
    }
    // Hand the byte to the driver now rather than when the event loop next
    // runs: the request's timing is the link's, byte by byte.
    port_->flush();
    return true;
}

void QtSerialFacility::pullAvailable()
{
    // Moves whatever the driver holds into the port's buffer without waiting.
    if (port_->isOpen() && port_->bytesAvailable() == 0 && !port_->waitForReadyRead(0))
        noteLoss();
}

std::optional<std::uint8_t> QtSerialFacility::readByte()
{
    if (!port_->isOpen())
        return std::nullopt;
    pullAvailable();
    char c = 0;
    if (port_->isOpen() && port_->read(&c, 1) == 1)
        return static_cast<std::uint8_t>(c);
    return std::nullopt;
}

void QtSerialFacility::discardInput()
{
    if (port_->isOpen())
        pullAvailable();
    // The pull may have found the device gone and closed the port.
    if (port_->isOpen()) {
        port_->clear(QSerialPort::Input);
        port_->readAll();
    }
}

void QtSerialFacility::discardOutput()
{
    if (port_->isOpen())
        port_->clear(QSerialPort::Output);
}

std::int64_t QtSerialFacility::nowMs() const { return clock_.elapsed(); }

void QtSerialFacility::sleepMs(int ms)
{
    if (ms <= 0)
        return;
    // Keep pending output moving while the link pauses.
    if (port_->isOpen() && port_->bytesToWrite() > 0)
        port_->flush();
    EventPump::pause(clock_, ms);
}

bool QtSerialFacility::waitForByte(std::int64_t deadlineMs)
{
    if (!lost_.isEmpty())
        return false;  // nothing will come: the caller ends at once
    if (!port_->isOpen()) {
        const std::int64_t left = deadlineMs - nowMs();
        if (left > 0)
            sleepMs(static_cast<int>(left));
        return false;
    }
    const bool pump = EventPump::available();
    for (;;) {
        if (port_->bytesAvailable() > 0)
            return true;
        const std::int64_t left = deadlineMs - nowMs();
        if (left <= 0) {
            pullAvailable();
            return port_->bytesAvailable() > 0;
        }
        if (pump) {
            // The event loop turns until the port reports data, an error, or
            // the deadline; the port reads the driver as data arrives.
            EventPumpLoop loop(left);
            QObject::connect(port_.get(), &QSerialPort::readyRead, &loop, &EventPumpLoop::wake);
            QObject::connect(port_.get(), &QSerialPort::errorOccurred, &loop, &EventPumpLoop::wake);
            loop.run();
            if (port_->bytesAvailable() > 0)
                return true;
            pullAvailable();
            if (port_->bytesAvailable() > 0)
                return true;
        } else if (port_->waitForReadyRead(static_cast<int>(left)) || port_->bytesAvailable() > 0) {
            // Blocked in the system until data arrived.
            continue;
        }
        if (noteLoss())
            return false;
        const auto err = port_->error();
        if (err != QSerialPort::NoError && err != QSerialPort::TimeoutError) {
            // A broken line (adapter pulled out): no byte will come, so
            // sit out the rest of the window instead of retrying at once.
            port_->clearError();
            const std::int64_t rest = deadlineMs - nowMs();
            if (rest > 0)
                sleepMs(static_cast<int>(rest));
            return false;
        }
    }
}

}  // namespace solvex
