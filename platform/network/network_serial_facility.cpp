/*
 * A serial line carried over TCP to a network gateway, either raw or with Telnet COM-port control
 * (RFC 2217). openWithProgress retries connectOnce, which resolves the host on a detached thread,
 * connects, negotiates the port when asked and drops whatever the line held before. Once
 * connected, drain moves arrived bytes into input_, which readByte consumes by the index
 * inputPos_. noteLoss records a lost connection in lost_ and clears connected_, so waits end
 * early. Each wait goes through waitFor, an EventPumpLoop or EventPump::pause, so the window keeps
 * running.
 */
#include "platform/network/network_serial_facility.h"

#include "platform/event_pump.h"
#include "platform/operation_progress.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>

namespace solvex {

// ---- the facility ----------------------------------------------------------

NetworkSerialFacility::NetworkSerialFacility() { clock_.start(); }

// Closing aborts the socket.
NetworkSerialFacility::~NetworkSerialFacility() { close(); }

// An equal gateway changes nothing. A different one closes an open connection first; a closed
// facility just takes it.
void NetworkSerialFacility::setGateway(const GatewayEntry& gateway)
{
    if (gateway == gateway_)
        return;
    if (connected_)
        close();
    gateway_ = gateway;
}

// baud_ is always kept. Only an open RFC 2217 connection gets it at once; otherwise the next RFC
// 2217 open sends it with the line settings.
void NetworkSerialFacility::setBaudRate(int baud)
{
    baud_ = baud;
    if (isOpen() && gateway_.mode == GatewayMode::Rfc2217)
        sendRaw(TelnetComPort::baudCommand(baud_));
}

// An allowance of 1500 ms gives 6500 ms.
int NetworkSerialFacility::connectBoundMs() const { return 5000 + gateway_.allowanceMs; }

namespace {
// Maps the errors the operator can act on. Others use Qt's text, or a general text when that is
// empty.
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

// Three significant digits: 6500 gives "6.5", 5000 gives "5" and 12345 gives "12.3".
QString secondsText(int ms) { return QString::number(ms / 1000.0, 'g', 3); }

// One name lookup on a thread of its own. The thread is never waited for:
// a resolver that does not answer holds only that thread (and this state,
// which it shares), never the window, a cancel or the end of the program.
struct HostLookup {
    // The thread holds its own shared_ptr copy, so it can still write here after a caller that
    // timed out has let go of the lookup.
    std::mutex mutex;
    bool done = false;
    int result = 0;  // getaddrinfo's
    QList<QHostAddress> addresses;

    static std::shared_ptr<HostLookup> start(const QString& host)
    {
        auto lookup = std::make_shared<HostLookup>();
        // The name is copied into the thread as UTF-8 bytes, so the thread owns everything it
        // reads.
        std::thread([lookup, name = host.toUtf8()] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            // No service is asked for, so only addresses come back. All of them are collected, and
            // resolveHost takes the first.
            const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
            QList<QHostAddress> addresses;
            for (const addrinfo* a = found; a; a = a->ai_next)
                addresses.append(QHostAddress(a->ai_addr));
            if (found)
                ::freeaddrinfo(found);
            const std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->result = rc;
            lookup->addresses = addresses;
            lookup->done = true;
        }).detach();
        return lookup;
    }
    bool finished()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
};

// The lookup's failure in the tool's words.
QString lookupCause(int result)
{
    switch (result) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return QStringLiteral("имя узла не найдено");
    case EAI_AGAIN: return QStringLiteral("имя узла не найдено: DNS не ответил");
    case EAI_FAIL: return QStringLiteral("имя узла не найдено: DNS отказал");
    case EAI_SYSTEM: return QStringLiteral("имя узла не найдено: ошибка системы");
    default: break;
    }
    return QStringLiteral("имя узла не найдено (ошибка поиска %1)").arg(result);
}

// Bounds how long a silent peer goes unnoticed on an idle connection: the
// first probe after 10 s, then every 5 s, given up after 3 unanswered.
void tuneKeepAlive(qintptr fd)
{
    // A socket with no descriptor reports -1.
    if (fd < 0)
        return;
    const int idle = 10, interval = 5, count = 3;
    ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}
}  // namespace

// Returns true once ready() holds, and false on cancel or at the deadline; cancelled tells those
// two apart. Each slice ends early on a connect, data, close or error from the socket. After 300
// ms it shows progress in 100 ms ticks: 1200 ms into a 6500 ms bound shows step 12 of 65.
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
        // With progress, slices last at most 100 ms, so a cancel is seen and progress redrawn that
        // often. Without it, one slice runs to the deadline.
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
    // An open with no progress window and no way to cancel.
    NoProgress none;
    return openWithProgress(none, error);
}

// An open connection is kept. All attempts share one deadline. A connection the gateway closed is
// retried after 250 ms while at least 500 ms remain; any other failure ends at once.
bool NetworkSerialFacility::openWithProgress(OperationProgress& progress, QString* error)
{
    if (isOpen())
        return true;
    // Clears the state of a lost connection, lost_ included, before a new attempt.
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
            // The earlier loss message goes, so waitForByte no longer ends at once.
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
        // Each attempt builds its own socket, so a dead one is dropped before the pause.
        socket_.reset();
        sleepMs(250);
        if (progress.cancelRequested())
            return fail(cancelText);
    }
}

// std::nullopt means connected. A cancel returns an empty cause with cancelled set, which the
// caller checks first.
std::optional<QString> NetworkSerialFacility::connectOnce(OperationProgress& progress, std::int64_t deadline,
                                                          bool* cancelled, bool* closedByGateway)
{
    const int bound = connectBoundMs();
    QString target;
    if (const std::optional<QString> cause = resolveHost(progress, deadline, cancelled, &target))
        return cause;
    socket_ = std::make_unique<QTcpSocket>();
    // Connects straight to the gateway, whatever proxy the application has set.
    socket_->setProxy(QNetworkProxy::NoProxy);
    // Bounded like a local port's input: a gateway that keeps sending while
    // nobody reads is held back by TCP's flow control, not by our memory.
    socket_->setReadBufferSize(kSerialBufferSize);
    socket_->connectToHost(QHostAddress(target), static_cast<quint16>(gateway_.tcpPort));
    // Ends on connected or on unconnected (a failed connect). Still connecting at the deadline
    // means the gateway did not answer.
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
    tuneKeepAlive(socket_->socketDescriptor());
    input_.clear();
    inputPos_ = 0;
    const auto closed = [&]() -> std::optional<QString> {
        *closedByGateway = socket_->error() == QAbstractSocket::RemoteHostClosedError;
        return causeOf(socket_->error(), socket_->errorString());
    };

    // comPortAccepted() is empty until the gateway answers, then true or false; no answer and a
    // refusal get different texts.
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
    // A raw port's first bytes are looked at too: a Telnet negotiation there
    // means the gateway speaks RFC 2217, and every 0xFF of a reply would
    // then arrive doubled.
    constexpr std::int64_t kQuietMs = 40;
    // Drops incoming bytes until 40 ms pass without any, for at most 500 ms. Bytes at 0, 20 and 50
    // ms end it no earlier than 90 ms. The first 3 bytes are kept for the negotiation check.
    const std::int64_t settleEnd = std::min<std::int64_t>(deadline, nowMs() + 500);
    std::int64_t quietSince = nowMs();
    QByteArray first;
    while (nowMs() - quietSince < kQuietMs && nowMs() < settleEnd &&
           socket_->state() == QAbstractSocket::ConnectedState) {
        sleepMs(10);
        drain();
        if (inputPos_ < input_.size())
            quietSince = nowMs();
        if (first.size() < 3)
            first += input_.mid(inputPos_, 3 - first.size());
        input_.clear();
        inputPos_ = 0;
    }
    if (socket_->state() != QAbstractSocket::ConnectedState)
        return closed();
    if (gateway_.mode == GatewayMode::Raw && TelnetComPort::startsWithNegotiation(first))
        return QStringLiteral("шлюз говорит по RFC 2217: укажите rfc2217:// вместо tcp://");
    // From now on the gateway closing the connection is noticed at once,
    // between operations too.
    QObject::connect(socket_.get(), &QTcpSocket::disconnected, socket_.get(), [this] { peerClosed(); });
    return std::nullopt;
}

std::optional<QString> NetworkSerialFacility::resolveHost(OperationProgress& progress, std::int64_t deadline,
                                                          bool* cancelled, QString* address)
{
    // A literal address needs no lookup.
    const QHostAddress literal(gateway_.host);
    if (!literal.isNull()) {
        *address = literal.toString();
        return std::nullopt;
    }
    const std::shared_ptr<HostLookup> lookup = HostLookup::start(gateway_.host);
    const std::int64_t start = nowMs();
    constexpr std::int64_t kQuietMs = 300;
    constexpr int kTickMs = 20;
    while (!lookup->finished()) {
        if (progress.cancelRequested()) {
            *cancelled = true;
            return QString();
        }
        const std::int64_t left = deadline - nowMs();
        if (left <= 0)
            return QStringLiteral("имя узла не найдено за %1 с: DNS не ответил").arg(secondsText(connectBoundMs()));
        const std::int64_t elapsed = nowMs() - start;
        if (elapsed >= kQuietMs)
            progress.step(QStringLiteral("Поиск адреса шлюза %1 (COM %2)").arg(gateway_.host).arg(number_),
                          static_cast<int>(elapsed / 100), static_cast<int>((deadline - start) / 100));
        // Polls the lookup every 20 ms or less while the event loop turns. At the deadline the
        // thread is left running.
        EventPump::pause(clock_, static_cast<int>(std::min<std::int64_t>(left, kTickMs)));
    }
    const std::lock_guard<std::mutex> lock(lookup->mutex);
    // A lookup that succeeded but returned no address is reported as name not found.
    if (lookup->result != 0 || lookup->addresses.isEmpty())
        return lookupCause(lookup->result == 0 ? EAI_NONAME : lookup->result);
    *address = lookup->addresses.first().toString();
    return std::nullopt;
}

// noteLoss clears connected_ before it aborts, so a disconnect that its own abort signals reports
// nothing a second time. portLostNotice is called only when set.
void NetworkSerialFacility::peerClosed()
{
    if (!connected_)
        return;
    noteLoss(QStringLiteral("соединение разорвано шлюзом"));
    if (portLostNotice)
        portLostNotice(lost_);
}

// SIOCOUTQ gives the bytes still in the system's send queue. Qt's own unwritten buffer is added.
// Either one missing, or a failed ioctl, counts as 0.
int NetworkSerialFacility::unacknowledgedBytes() const
{
    if (!socket_ || socket_->socketDescriptor() < 0)
        return 0;
    int queued = 0;
    if (::ioctl(static_cast<int>(socket_->socketDescriptor()), SIOCOUTQ, &queued) != 0)
        return 0;
    return queued + static_cast<int>(socket_->bytesToWrite());
}

// After a silence, decides whether the link still carries requests. The peer must first
// acknowledge what is queued. On RFC 2217 it must also answer a baud query. Both checks share one
// deadline of at least 200 ms.
void NetworkSerialFacility::checkPathAfterSilence()
{
    if (!checkAlive())
        return;
    // What the peer must do, it gets the gateway's allowance for (and never
    // less than a LAN's worst moment).
    constexpr int kLeastGraceMs = 200;
    const std::int64_t deadline = nowMs() + std::max(gateway_.allowanceMs, kLeastGraceMs);
    const QString cause = QStringLiteral("шлюз не подтверждает прием");
    // The request is still in our queue: the peer never acknowledged it.
    while (unacknowledgedBytes() > 0 && nowMs() < deadline && checkAlive())
        sleepMs(10);
    if (!checkAlive())
        return;
    if (unacknowledgedBytes() > 0) {
        noteLoss(cause);
        return;
    }
    if (gateway_.mode != GatewayMode::Rfc2217)
        return;
    // A gateway whose kernel acknowledges while the gateway itself hangs:
    // only an answer to a COM-port question tells.
    const int reports = telnet_.settingsReports();
    sendRaw(TelnetComPort::baudQuery());
    for (;;) {
        drain();
        if (telnet_.settingsReports() > reports)
            return;
        if (!checkAlive())
            return;
        const std::int64_t left = deadline - nowMs();
        if (left <= 0)
            break;
        if (EventPump::available()) {
            EventPumpLoop loop(left);
            QTcpSocket* s = socket_.get();
            QObject::connect(s, &QTcpSocket::readyRead, &loop, &EventPumpLoop::wake);
            QObject::connect(s, &QTcpSocket::disconnected, &loop, &EventPumpLoop::wake);
            loop.run();
        } else {
            socket_->waitForReadyRead(static_cast<int>(left));
        }
    }
    noteLoss(cause);
}

// abort drops unsent data and does not wait for the gateway.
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

// The message names the gateway's address. connected_ is cleared before the abort.
void NetworkSerialFacility::noteLoss(const QString& cause)
{
    lost_ = gatewayNoLinkText(gateway_.address(), cause);
    connected_ = false;
    if (socket_)
        socket_->abort();
}

// Connected but with a socket no longer connected means loss. Unknown and timeout errors are
// reported as the gateway closing the connection.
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

// Drops the bytes when not connected. flush hands them to the system at once instead of at the
// next event loop turn.
void NetworkSerialFacility::sendRaw(const QByteArray& bytes)
{
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    socket_->write(bytes);
    socket_->flush();
}

// waitForReadyRead(0) lets Qt take what the system holds even when no event loop has turned. When
// everything is consumed, input_ starts over, so it does not grow over a long exchange. RFC 2217
// input passes through the Telnet parser, and its replies go straight back.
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

// Refuses once Qt's unwritten buffer holds kSerialBufferSize bytes. On RFC 2217 the data byte is
// passed through TelnetComPort::appendData before it is sent.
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

// Drains only when the buffer is used up. Bytes already taken in are still returned after a loss.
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

// Pending output goes out before the pause rather than sitting in Qt's buffer during it.
void NetworkSerialFacility::sleepMs(int ms)
{
    if (ms <= 0)
        return;
    if (socket_ && socket_->bytesToWrite() > 0)
        socket_->flush();
    EventPump::pause(clock_, ms);
}

// True only when a byte is waiting in input_. A closed facility with no loss recorded sleeps until
// the deadline and returns false.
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
    // Each call builds a new facility on the heap.
    return new solvex::NetworkSerialFacility();
}
