#include "platform/network/network_serial_facility.h"

#include "platform/event_pump.h"
#include "platform/operation_progress.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>

namespace solvex {

// ---- the facility ----------------------------------------------------------

NetworkSerialFacility::NetworkSerialFacility() { clock_.start(); }

NetworkSerialFacility::~NetworkSerialFacility() { close(); }

void NetworkSerialFacility::setGateway(const GatewayEntry& gateway)
{
    if (gateway == gateway_)
        return;
    if (connected_)
        close();
    gateway_ = gateway;
}

void NetworkSerialFacility::setBaudRate(int baud)
{
    baud_ = baud;
    if (isOpen() && gateway_.mode == GatewayMode::Rfc2217)
        sendRaw(TelnetComPort::baudCommand(baud_));
}

int NetworkSerialFacility::connectBoundMs() const { return 5000 + gateway_.allowanceMs; }

namespace {
QString causeOf(QAbstractSocket::SocketError error, const QString& systemText)
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("имя узла не найдено");
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("соединение отклонено");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("соединение разорвано шлюзом");
    case QAbstractSocket::NetworkError: return QStringLiteral("сеть недоступна");
    case QAbstractSocket::SocketAccessError: return QStringLiteral("нет прав на сетевое соединение");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("время ожидания истекло");
    default: break;
    }
    return systemText.isEmpty() ? QStringLiteral("ошибка соединения") : systemText;
}

QString secondsText(int ms) { return QString::number(ms / 1000.0, 'g', 3); }
}  // namespace

template <typename Ready>
bool NetworkSerialFacility::waitFor(Ready ready, std::int64_t deadlineMs, OperationProgress* progress,
                                    bool* cancelled)
{
    const std::int64_t start = nowMs();
    // A connection that takes longer than this shows the progress window.
    constexpr std::int64_t kQuietMs = 300;
    constexpr std::int64_t kTickMs = 100;
    for (;;) {
        if (ready())
            return true;
        if (progress && progress->cancelRequested()) {
            if (cancelled)
                *cancelled = true;
            return false;
        }
        const std::int64_t left = deadlineMs - nowMs();
        if (left <= 0)
            return false;
        const std::int64_t elapsed = nowMs() - start;
        if (progress && elapsed >= kQuietMs)
            progress->step(QStringLiteral("Соединение со шлюзом %1 (COM %2)").arg(gateway_.address()).arg(number_),
                           static_cast<int>(elapsed / kTickMs), static_cast<int>((deadlineMs - start) / kTickMs));
        const std::int64_t slice = progress ? std::min(left, kTickMs) : left;
        if (EventPump::available()) {
            EventPumpLoop loop(slice);
            QTcpSocket* s = socket_.get();
            QObject::connect(s, &QTcpSocket::connected, &loop, &EventPumpLoop::wake);
            QObject::connect(s, &QTcpSocket::readyRead, &loop, &EventPumpLoop::wake);
            QObject::connect(s, &QTcpSocket::disconnected, &loop, &EventPumpLoop::wake);
            QObject::connect(s, &QTcpSocket::errorOccurred, &loop, &EventPumpLoop::wake);
            loop.run();
        } else if (socket_->state() == QAbstractSocket::ConnectedState) {
            socket_->waitForReadyRead(static_cast<int>(slice));
        } else {
            socket_->waitForConnected(static_cast<int>(slice));
        }
    }
}

bool NetworkSerialFacility::open(QString* error)
{
    NoProgress none;
    return openWithProgress(none, error);
}

bool NetworkSerialFacility::openWithProgress(OperationProgress& progress, QString* error)
{
    if (isOpen())
        return true;
    close();
    const QString address = gateway_.address();
    const auto fail = [&](const QString& cause) {
        if (error)
            *error = gatewayNoLinkText(address, cause);
        if (socket_) {
            socket_->abort();
            socket_.reset();
        }
        connected_ = false;
        return false;
    };
    if (gateway_.host.isEmpty() || gateway_.tcpPort <= 0)
        return fail(QStringLiteral("шлюз для COM %1 не задан").arg(number_));

    const int bound = connectBoundMs();
    const std::int64_t deadline = nowMs() + bound;
    bool cancelled = false;
    const QString cancelText = QStringLiteral("соединение прервано оператором");
    for (;;) {
        bool closedByGateway = false;
        const std::optional<QString> cause = connectOnce(progress, deadline, &cancelled, &closedByGateway);
        if (!cause) {
            lost_.clear();
            connected_ = true;
            return true;
        }
        if (cancelled)
            return fail(cancelText);
        // A gateway that serves one client at a time turns a new connection
        // away while it is still closing the previous one (ours, a moment
        // ago): try again while the bound allows.
        if (!closedByGateway || deadline - nowMs() < 500)
            return fail(*cause);
        socket_.reset();
        sleepMs(250);
        if (progress.cancelRequested())
            return fail(cancelText);
    }
}

std::optional<QString> NetworkSerialFacility::connectOnce(OperationProgress& progress, std::int64_t deadline,
                                                          bool* cancelled, bool* closedByGateway)
{
    const int bound = connectBoundMs();
    socket_ = std::make_unique<QTcpSocket>();
    socket_->setProxy(QNetworkProxy::NoProxy);
    socket_->connectToHost(gateway_.host, static_cast<quint16>(gateway_.tcpPort));
    waitFor([this] {
        const auto st = socket_->state();
        return st == QAbstractSocket::ConnectedState || st == QAbstractSocket::UnconnectedState;
    }, deadline, &progress, cancelled);
    if (*cancelled)
        return QString();
    if (socket_->state() == QAbstractSocket::UnconnectedState)
        return causeOf(socket_->error(), socket_->errorString());
    if (socket_->state() != QAbstractSocket::ConnectedState)
        return QStringLiteral("шлюз не ответил за %1 с").arg(secondsText(bound));
    // Every byte of a request goes out as it is written, as on a serial line.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    input_.clear();
    inputPos_ = 0;
    const auto closed = [&]() -> std::optional<QString> {
        *closedByGateway = socket_->error() == QAbstractSocket::RemoteHostClosedError;
        return causeOf(socket_->error(), socket_->errorString());
    };

    if (gateway_.mode == GatewayMode::Rfc2217) {
        telnet_ = TelnetComPort{};
        sendRaw(telnet_.greeting());
        waitFor([this] {
            drain();
            return telnet_.comPortAccepted().has_value() || socket_->state() != QAbstractSocket::ConnectedState;
        }, deadline, &progress, cancelled);
        if (*cancelled)
            return QString();
        if (socket_->state() != QAbstractSocket::ConnectedState)
            return closed();
        if (!telnet_.comPortAccepted())
            return QStringLiteral("шлюз не ответил на согласование RFC 2217 за %1 с; если он передает байты "
                                  "без управления портом, укажите tcp:// вместо rfc2217://")
                .arg(secondsText(bound));
        if (!*telnet_.comPortAccepted())
            return QStringLiteral("шлюз отказался управлять портом по RFC 2217; укажите tcp:// вместо rfc2217://");
        // Empty the gateway's buffers, set the line, and wait for the
        // gateway's report of the speed before the first request goes out.
        const int reports = telnet_.settingsReports();
        sendRaw(TelnetComPort::purgeCommand() + TelnetComPort::lineSettings(baud_));
        waitFor([this, reports] {
            drain();
            return telnet_.reportedBaud() == baud_ || telnet_.settingsReports() >= reports + 5 ||
                   socket_->state() != QAbstractSocket::ConnectedState;
        }, std::min<std::int64_t>(deadline, nowMs() + 1000 + gateway_.allowanceMs), &progress, cancelled);
        if (*cancelled)
            return QString();
        if (socket_->state() != QAbstractSocket::ConnectedState)
            return closed();
    }
    // Whatever the line held from before (a reply the gateway kept while
    // nobody was connected) comes out at once: it belongs to no request of
    // ours. Taken off until the line has been quiet a moment.
    constexpr std::int64_t kQuietMs = 40;
    const std::int64_t settleEnd = std::min<std::int64_t>(deadline, nowMs() + 500);
    std::int64_t quietSince = nowMs();
    while (nowMs() - quietSince < kQuietMs && nowMs() < settleEnd &&
           socket_->state() == QAbstractSocket::ConnectedState) {
        sleepMs(10);
        drain();
        if (inputPos_ < input_.size())
            quietSince = nowMs();
        input_.clear();
        inputPos_ = 0;
    }
    if (socket_->state() != QAbstractSocket::ConnectedState)
        return closed();
    return std::nullopt;
}

void NetworkSerialFacility::close()
{
    lost_.clear();
    connected_ = false;
    input_.clear();
    inputPos_ = 0;
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
}

bool NetworkSerialFacility::isOpen() const
{
    return connected_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void NetworkSerialFacility::noteLoss(const QString& cause)
{
    lost_ = gatewayNoLinkText(gateway_.address(), cause);
    connected_ = false;
    if (socket_)
        socket_->abort();
}

bool NetworkSerialFacility::checkAlive()
{
    if (!connected_)
        return false;
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        return true;
    const auto err = socket_ ? socket_->error() : QAbstractSocket::RemoteHostClosedError;
    noteLoss(err == QAbstractSocket::UnknownSocketError || err == QAbstractSocket::SocketTimeoutError
                 ? QStringLiteral("соединение разорвано шлюзом")
                 : causeOf(err, socket_ ? socket_->errorString() : QString()));
    return false;
}

void NetworkSerialFacility::sendRaw(const QByteArray& bytes)
{
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    socket_->write(bytes);
    socket_->flush();
}

void NetworkSerialFacility::drain()
{
    if (!socket_)
        return;
    // Takes from the system what has arrived, without waiting; a closed
    // connection is noticed here too.
    if (socket_->bytesAvailable() == 0 && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->waitForReadyRead(0);
    const QByteArray raw = socket_->readAll();
    if (raw.isEmpty())
        return;
    if (inputPos_ >= input_.size()) {
        input_.clear();
        inputPos_ = 0;
    }
    if (gateway_.mode == GatewayMode::Raw) {
        input_ += raw;
        return;
    }
    QByteArray reply;
    telnet_.feed(raw, input_, reply);
    if (!reply.isEmpty())
        sendRaw(reply);
}

bool NetworkSerialFacility::writeByte(std::uint8_t byte)
{
    if (!checkAlive() || socket_->bytesToWrite() >= kSerialBufferSize)
        return false;
    QByteArray out;
    if (gateway_.mode == GatewayMode::Rfc2217)
        TelnetComPort::appendData(out, byte);
    else
        out.append(static_cast<char>(byte));
    if (socket_->write(out) != out.size()) {
        checkAlive();
        return false;
    }
    socket_->flush();
    return true;
}

std::optional<std::uint8_t> NetworkSerialFacility::readByte()
{
    if (inputPos_ >= input_.size() && connected_)
        drain();
    if (inputPos_ < input_.size())
        return static_cast<std::uint8_t>(input_[inputPos_++]);
    if (connected_)
        checkAlive();
    return std::nullopt;
}

void NetworkSerialFacility::discardInput()
{
    if (connected_)
        drain();
    input_.clear();
    inputPos_ = 0;
}

void NetworkSerialFacility::discardOutput()
{
    // What has been handed to the connection is on its way; nothing to take back.
}

void NetworkSerialFacility::sleepMs(int ms)
{
    if (ms <= 0)
        return;
    if (socket_ && socket_->bytesToWrite() > 0)
        socket_->flush();
    EventPump::pause(clock_, ms);
}

bool NetworkSerialFacility::waitForByte(std::int64_t deadlineMs)
{
    if (!lost_.isEmpty())
        return false;  // nothing will come: the caller ends at once
    if (!connected_) {
        const std::int64_t left = deadlineMs - nowMs();
        if (left > 0)
            sleepMs(static_cast<int>(left));
        return false;
    }
    const bool pump = EventPump::available();
    for (;;) {
        if (inputPos_ < input_.size())
            return true;
        drain();
        if (inputPos_ < input_.size())
            return true;
        if (!checkAlive())
            return false;
        const std::int64_t left = deadlineMs - nowMs();
        if (left <= 0)
            return false;
        if (pump) {
            EventPumpLoop loop(left);
            QTcpSocket* s = socket_.get();
            QObject::connect(s, &QTcpSocket::readyRead, &loop, &EventPumpLoop::wake);
            QObject::connect(s, &QTcpSocket::disconnected, &loop, &EventPumpLoop::wake);
            QObject::connect(s, &QTcpSocket::errorOccurred, &loop, &EventPumpLoop::wake);
            loop.run();
        } else {
            socket_->waitForReadyRead(static_cast<int>(left));
        }
    }
}

}  // namespace solvex

// The module's one entry: the routed facility resolves it by name.
extern "C" Q_DECL_EXPORT solvex::GatewayFacility* solvex_create_gateway_facility()
{
    return new solvex::NetworkSerialFacility();
}
