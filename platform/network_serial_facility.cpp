/*
 * Carries a serial link's bytes over a TCP connection to a gateway, either raw or wrapped in
 * Telnet with the RFC 2217 COM-port option. TelnetComPort's feed state machine takes Telnet
 * commands out of incoming bytes, puts the data bytes into input_ and builds the answers that
 * drain sends back; its static builders produce the speed, line-format and purge commands.
 * openWithProgress retries connectOnce, which connects, negotiates, sets the line and throws away
 * stale bytes. Reads consume input_ from inputPos_, refilled by drain; checkAlive and noteLoss
 * record a broken connection in lost_ and clear connected_ until the next open.
 */
#include "platform/network_serial_facility.h"

#include "platform/event_pump.h"
#include "platform/operation_progress.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <thread>

namespace solvex {

// ---- Telnet with the COM-port option ----------------------------------------

namespace {

// Inside a subnegotiation an IAC value byte must travel doubled, or the receiver would read it
// plus the next byte as a Telnet command such as IAC SE.
void appendSubByte(QByteArray& out, std::uint8_t byte)
{
    out.append(static_cast<char>(byte));
    if (byte == TelnetComPort::IAC)
        out.append(static_cast<char>(byte));
}

// Frames one COM-port command as IAC SB COM_PORT command value IAC SE, escaping each value byte,
// so a value byte 0xFF goes out as two bytes.
QByteArray comPortCommand(std::uint8_t command, const QByteArray& value)
{
    QByteArray out;
    out.append(char(TelnetComPort::IAC));
    out.append(char(TelnetComPort::SB));
    out.append(char(TelnetComPort::COM_PORT));
    out.append(char(command));
    for (char c : value)
        appendSubByte(out, static_cast<std::uint8_t>(c));
    out.append(char(TelnetComPort::IAC));
    out.append(char(TelnetComPort::SE));
    return out;
}

// A three-byte option negotiation such as IAC WILL COM_PORT.
QByteArray verb(std::uint8_t v, std::uint8_t option)
{
    return QByteArray{} + char(TelnetComPort::IAC) + char(v) + char(option);
}

// Options the tool takes part in; everything else is refused.
bool wanted(std::uint8_t option)
{
    return option == TelnetComPort::BINARY || option == TelnetComPort::SGA || option == TelnetComPort::COM_PORT;
}

}  // namespace

// Must be called on a fresh TelnetComPort; connectOnce resets telnet_ before sending the greeting,
// so no flags survive from an earlier connection.
QByteArray TelnetComPort::greeting()
{
    // Asked for now, so the gateway's agreement needs no further answer.
    weWill_[COM_PORT] = weWill_[BINARY] = theyWill_[BINARY] = true;
    return verb(WILL, COM_PORT) + verb(WILL, BINARY) + verb(DO, BINARY);
}

// The speed goes big-endian in four bytes: 9600 is 0x00002580, sent as 00 00 25 80.
QByteArray TelnetComPort::baudCommand(int baud)
{
    QByteArray value(4, '\0');
    value[0] = char((baud >> 24) & 0xFF);
    value[1] = char((baud >> 16) & 0xFF);
    value[2] = char((baud >> 8) & 0xFF);
    value[3] = char(baud & 0xFF);
    return comPortCommand(SET_BAUDRATE, value);
}

QByteArray TelnetComPort::lineSettings(int baud)
{
    // 8 data bits; parity 1 = none; stop size 1 = one bit; control 1 = no flow control.
    return baudCommand(baud) + comPortCommand(SET_DATASIZE, QByteArray(1, char(8))) +
           comPortCommand(SET_PARITY, QByteArray(1, char(1))) + comPortCommand(SET_STOPSIZE, QByteArray(1, char(1))) +
           comPortCommand(SET_CONTROL, QByteArray(1, char(1)));
}

QByteArray TelnetComPort::purgeCommand()
{
    // 3: both the gateway's receive and transmit buffers.
    return comPortCommand(PURGE_DATA, QByteArray(1, char(3)));
}

// The receiving side turns the doubled pair back into one data byte, as feed does for incoming
// data.
void TelnetComPort::appendData(QByteArray& out, std::uint8_t byte)
{
    out.append(static_cast<char>(byte));
    if (byte == IAC)
        out.append(static_cast<char>(byte));
}

// Answers only a change of state, so an agreement the side already holds gets no reply; this keeps
// the two ends from echoing the same verb back and forth forever.
void TelnetComPort::command(std::uint8_t v, std::uint8_t option, QByteArray& reply)
{
    switch (v) {
    case DO:
        if (wanted(option)) {
            // comPort_ follows the gateway's DO and DONT for the COM-port option.
            if (option == COM_PORT)
                comPort_ = true;
            if (!weWill_[option]) {
                weWill_[option] = true;
                reply += verb(WILL, option);
            }
        } else {
            // Any option outside wanted() is refused, whatever the gateway asks.
            reply += verb(WONT, option);
        }
        break;
    case DONT:
        if (option == COM_PORT)
            comPort_ = false;
        if (weWill_[option]) {
            weWill_[option] = false;
            reply += verb(WONT, option);
        }
        break;
    case WILL:
        // The server side of the COM-port option is the server's own business;
        // binary and suppress-go-ahead from the gateway are welcome.
        if (option == BINARY || option == SGA) {
            if (!theyWill_[option]) {
                theyWill_[option] = true;
                reply += verb(DO, option);
            }
        } else {
            // Every other offer, WILL COM_PORT among them, is declined.
            reply += verb(DONT, option);
        }
        break;
    case WONT:
        // A WONT is acknowledged only for an option the gateway had on, again to avoid an endless
        // exchange.
        if (theyWill_[option]) {
            theyWill_[option] = false;
            reply += verb(DONT, option);
        }
        break;
    default: break;
    }
}

// sb holds the bytes between IAC SB and IAC SE, doubling already undone: the option, then the
// command. Only the gateway's COM-port replies (commands at or above kServerOffset) count; each
// one bumps settingsReports_, and a speed reply with four value bytes sets reportedBaud_, e.g. 00
// 00 25 80 gives 9600.
void TelnetComPort::subnegotiation(const QByteArray& sb)
{
    if (sb.size() < 2 || std::uint8_t(sb[0]) != COM_PORT)
        return;
    const int cmd = std::uint8_t(sb[1]);
    if (cmd < kServerOffset)
        return;
    ++settingsReports_;
    if (cmd == kServerOffset + SET_BAUDRATE && sb.size() >= 6) {
        reportedBaud_ = (std::uint8_t(sb[2]) << 24) | (std::uint8_t(sb[3]) << 16) | (std::uint8_t(sb[4]) << 8) |
                        std::uint8_t(sb[5]);
    }
}

// state_ persists between calls, so a command split across two TCP reads (IAC at the end of one,
// WILL in the next) is still parsed. Data bytes go to data, negotiation answers to reply.
void TelnetComPort::feed(const QByteArray& in, QByteArray& data, QByteArray& reply)
{
    for (char c : in) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (state_) {
        case State::Data:
            if (b == IAC)
                state_ = State::Iac;
            else
                data.append(c);
            break;
        case State::Iac:
            if (b == IAC) {
                data.append(c);  // a doubled 0xFF is one data byte
                state_ = State::Data;
            } else if (b == SB) {
                sub_.clear();
                state_ = State::Sub;
            } else if (b >= WILL && b <= DONT) {
                verb_ = b;
                state_ = State::Verb;
            } else {
                state_ = State::Data;  // NOP, GA, DM and the like carry no data
            }
            break;
        case State::Verb:
            command(verb_, b, reply);
            state_ = State::Data;
            break;
        case State::Sub:
            if (b == IAC)
                state_ = State::SubIac;
            else if (sub_.size() < 64)
                sub_.append(c);
            break;
        case State::SubIac:
            if (b == SE) {
                subnegotiation(sub_);
                state_ = State::Data;
            } else {
                // IAC IAC inside a subnegotiation is one value byte; any other byte after IAC is
                // dropped and the subnegotiation continues.
                if (b == IAC && sub_.size() < 64)
                    sub_.append(c);
                state_ = State::Sub;
            }
            break;
        }
    }
}

// ---- the facility ----------------------------------------------------------

NetworkSerialFacility::NetworkSerialFacility() { clock_.start(); }

// Aborts any connection, so the gateway sees the client leave.
NetworkSerialFacility::~NetworkSerialFacility() { close(); }

// The same gateway keeps an open connection; a different one closes it, so the next open reaches
// the new one.
void NetworkSerialFacility::setGateway(const GatewayEntry& gateway)
{
    if (gateway == gateway_)
        return;
    if (connected_)
        close();
    gateway_ = gateway;
}

// With RFC 2217 an open connection gets the new speed at once, without waiting for the report; in
// raw mode the value is only stored, since the gateway's own setup fixes the speed.
void NetworkSerialFacility::setBaudRate(int baud)
{
    baud_ = baud;
    if (isOpen() && gateway_.mode == GatewayMode::Rfc2217)
        sendRaw(TelnetComPort::baudCommand(baud_));
}

// E.g. an allowance of 2000 ms gives a bound of 7000 ms.
int NetworkSerialFacility::connectBoundMs() const { return 5000 + gateway_.allowanceMs; }

QString NetworkSerialFacility::noLinkText(const QString& address, const QString& cause)
{
    return QStringLiteral("Нет связи со шлюзом %1: %2").arg(address, cause);
}

namespace {
// Socket errors without a mapped text fall back to the system's text, or to a generic one when
// that is empty.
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

// E.g. 7000 gives "7" and 12500 gives "12.5".
QString secondsText(int ms) { return QString::number(ms / 1000.0, 'g', 3); }
}  // namespace

// ready() is tested before every wait, so a condition already true returns at once. With progress,
// waits are cut to slices of at most 100 ms, so cancel and progress are checked; without it, one
// wait covers the remaining time.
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
        // Steps count in 100 ms ticks: 1200 ms into a 7000 ms wait reports step 12 of 70.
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

// An open port is kept as it is; otherwise close() drops any leftover socket and loss text. fail()
// fills error, drops the socket and returns false.
bool NetworkSerialFacility::openWithProgress(OperationProgress& progress, QString* error)
{
    if (isOpen())
        return true;
    close();
    const QString address = gateway_.address();
    const auto fail = [&](const QString& cause) {
        if (error)
            *error = noLinkText(address, cause);
        if (socket_) {
            socket_->abort();
            socket_.reset();
        }
        connected_ = false;
        return false;
    };
    // A missing host or port fails without touching the network.
    if (gateway_.host.isEmpty() || gateway_.tcpPort <= 0)
        return fail(QStringLiteral("шлюз для COM %1 не задан").arg(number_));

    const int bound = connectBoundMs();
    // One deadline covers every retry, so retries never run past connectBoundMs().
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
        // The failed socket is dropped and a fresh one is made after a 250 ms pause.
        socket_.reset();
        sleepMs(250);
        if (progress.cancelRequested())
            return fail(cancelText);
    }
}

// Returns nullopt on success, an empty string when cancelled, otherwise the cause. Each call makes
// a new socket, so a failed one is never reused.
std::optional<QString> NetworkSerialFacility::connectOnce(OperationProgress& progress, std::int64_t deadline,
                                                          bool* cancelled, bool* closedByGateway)
{
    const int bound = connectBoundMs();
    socket_ = std::make_unique<QTcpSocket>();
    // Bypasses any proxy configured for Qt, so the bytes go straight to the gateway.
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
    // Neither connected nor failed by the deadline: reported as a timeout with the bound in
    // seconds.
    if (socket_->state() != QAbstractSocket::ConnectedState)
        return QStringLiteral("шлюз не ответил за %1 с").arg(secondsText(bound));
    // Every byte of a request goes out as it is written, as on a serial line.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Lets the system notice a vanished gateway on an idle connection.
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    input_.clear();
    inputPos_ = 0;
    // Records whether the gateway itself hung up, which openWithProgress uses to decide on a
    // retry.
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
        // comPortAccepted() is empty while the gateway has not answered and false when it refused;
        // the two are reported differently.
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
            // The wait ends when the gateway reports the requested speed, or after five new
            // reports of any kind. Its own limit is 1 s plus the allowance, and running out does
            // not fail the open.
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
    // Drains and discards every 10 ms; any new byte restarts the 40 ms quiet period, within 500 ms
    // overall. Bytes at 10 and 20 ms end the settling at about 60 ms.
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

// Also clears lost_, so an explicit close forgets an earlier loss.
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
    // connected_ is checked too because after a loss the aborted socket object is kept.
    return connected_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

// Keeps the aborted socket object; connected_ false makes the port count as closed, and lost_
// stays until close or the next open.
void NetworkSerialFacility::noteLoss(const QString& cause)
{
    lost_ = noLinkText(gateway_.address(), cause);
    connected_ = false;
    if (socket_)
        socket_->abort();
}

// A loss is recorded only once: after it connected_ is false and later calls return false without
// rewriting lost_. Unknown and timeout errors are reported as a hang-up by the gateway.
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

// Bytes are dropped without notice when there is no connection.
void NetworkSerialFacility::sendRaw(const QByteArray& bytes)
{
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    socket_->write(bytes);
    socket_->flush();
}

// A fully consumed buffer is reset before new bytes are added, so input_ does not grow from read
// to read. Negotiation answers found in the stream go back at once.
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

// Refuses when the connection is gone or kSerialBufferSize bytes are already queued, like a full
// transmit buffer. A short write rechecks the connection so a loss gets recorded.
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

// Drains only when the buffer is used up. An empty result checks the connection, so a dropped
// gateway is noticed on a read.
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

// Draining first drops bytes still waiting in the socket as well as those in input_.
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

// Queued bytes are pushed out before waiting. With the event pump the window stays alive; the loop
// covers early returns of waitUntil.
void NetworkSerialFacility::sleepMs(int ms)
{
    if (ms <= 0)
        return;
    if (socket_ && socket_->bytesToWrite() > 0)
        socket_->flush();
    if (EventPump::available()) {
        const std::int64_t deadline = nowMs() + ms;
        while (nowMs() < deadline)
            EventPump::waitUntil(clock_, deadline);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A closed port without a loss sleeps until the deadline, so the caller times out as on a silent
// line. Otherwise each pass checks buffered bytes, drains, checks the connection and the deadline,
// then waits for a socket signal.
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
