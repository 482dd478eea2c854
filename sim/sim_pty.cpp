/*
 * Serves the simulated bus to an outside tool through a pseudo-terminal. start opens the master
 * side non-blocking, keeps its own raw 8N1 hold on the slave side, and can point a symbolic link
 * at the slave. run then loops until the stop descriptor wakes. In each pass it reads the tool's
 * bytes, stamps each one with a character-time arrival on a monotonic line clock, and feeds it to
 * the bus. Reply bytes wait in due_ under their end times, and sendDue writes them once those
 * times have passed.
 */
#include "sim/sim_pty.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace solvex::sim {

namespace {

// Line time is measured on this clock from startNs_, so changes to the wall clock never shift it.
std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The target is absolute, so a sleep restarted after a signal still ends at the same instant and
// does not drift.
void sleepUntilNs(std::int64_t ns)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Any rate not listed, 9600 included, falls to B9600.
speed_t speedConstant(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

// An unknown speed gives 0, which toolBaud reads as "keep the configured baud".
int speedValue(speed_t speed)
{
    switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

// Reads errno, so it has to be called before anything else can overwrite it.
QString errnoText(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

// An existing symbolic link or a missing path may be replaced; a regular file or directory at the
// path makes this fail.
bool makeLink(const QString& path, const QString& target, QString* error)
{
    const QByteArray where = QFile::encodeName(path);
    struct stat st {};
    if (lstat(where.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 exists and is not a symbolic link; it is left as it is").arg(path);
        return false;
    }
    // Made beside the final name and renamed over it, so the path never
    // points nowhere while an old link is replaced.
    const QByteArray temporary = where + ".tmp" + QByteArray::number(getpid());
    // Clears a temporary left over from an earlier run with the same process id, since symlink
    // will not overwrite one.
    unlink(temporary.constData());
    if (symlink(QFile::encodeName(target).constData(), temporary.constData()) != 0 ||
        rename(temporary.constData(), where.constData()) != 0) {
        if (error)
            *error = errnoText(QStringLiteral("cannot link %1").arg(path).toLocal8Bit().constData());
        unlink(temporary.constData());
        return false;
    }
    return true;
}

PtyServer::PtyServer(SimBus& bus, PtyOptions options)
    : bus_(bus), options_(std::move(options)), startNs_(monotonicNs())
{
    // The lambda captures this, which is why the destructor clears onRequest.
    if (options_.verbose)
        bus_.onRequest = [this](const RequestRecord& r) {
            log(r.timeMs, '>', r.frame, r.crcOk ? "" : "  (bad checksum, ignored)");
        };
}

PtyServer::~PtyServer()
{
    // The link goes first, and the callback is detached before the descriptors close.
    removeLink();
    bus_.onRequest = nullptr;
    if (slaveFd_ >= 0)
        ::close(slaveFd_);
    if (masterFd_ >= 0)
        ::close(masterFd_);
}

LineMs PtyServer::nowMs() const
{
    // For example, 1.5 ms after construction this returns 1.5.
    return static_cast<LineMs>(monotonicNs() - startNs_) / 1e6;
}

bool PtyServer::start(QString* error)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    masterFd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (masterFd_ < 0 || grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0) {
        if (error)
            *error = errnoText("cannot open a pseudo-terminal");
        return false;
    }
    const char* name = ptsname(masterFd_);
    if (!name) {
        if (error)
            *error = errnoText("cannot name the pseudo-terminal");
        return false;
    }
    slaveName_ = QString::fromLocal8Bit(name);
    // With a non-blocking master, read and write return at once; sendDue depends on write failing
    // when the tool's input is full.
    fcntl(masterFd_, F_SETFL, fcntl(masterFd_, F_GETFL) | O_NONBLOCK);

    // Our own hold on the slave side: raw 8N1 at the line speed, so nothing
    // is echoed or translated until the tool sets the port up itself.
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY);
    termios tio{};
    if (slaveFd_ < 0 || tcgetattr(slaveFd_, &tio) != 0) {
        if (error)
            *error = errnoText("cannot open the pseudo-terminal's slave side");
        return false;
    }
    cfmakeraw(&tio);
    // CLOCAL ignores modem lines and CREAD enables the receiver; parity, a second stop bit and all
    // flow control are cleared.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    cfsetispeed(&tio, speedConstant(options_.baud));
    cfsetospeed(&tio, speedConstant(options_.baud));
    if (tcsetattr(slaveFd_, TCSANOW, &tio) != 0) {
        if (error)
            *error = errnoText("cannot set the pseudo-terminal to raw mode");
        return false;
    }
    if (!options_.linkPath.isEmpty()) {
        if (!makeLink(options_.linkPath, slaveName_, error))
            return false;
        // Set only after the link exists, so removeLink touches only a link made here.
        linked_ = true;
    }
    return true;
}

void PtyServer::removeLink()
{
    if (!linked_)
        return;
    const QByteArray where = QFile::encodeName(options_.linkPath);
    char target[4096] = {};
    // readlink does not null-terminate its result, so one byte is left spare. The link is removed
    // only while it still points at this slave, which leaves alone a link another server has since
    // replaced.
    const ssize_t length = readlink(where.constData(), target, sizeof target - 1);
    if (length > 0 && QString::fromLocal8Bit(target, length) == slaveName_)
        unlink(where.constData());
    linked_ = false;
}

int PtyServer::toolBaud() const
{
    // The tool sets its speed on the slave side; a speed the meters do not
    // use makes them hear garbage, as on a real line.
    termios tio{};
    if (tcgetattr(slaveFd_, &tio) != 0)
        return options_.baud;
    const int baud = speedValue(cfgetospeed(&tio));
    return baud > 0 ? baud : options_.baud;
}

void PtyServer::takeInput(LineMs now)
{
    std::uint8_t buffer[512];
    const ssize_t got = read(masterFd_, buffer, sizeof buffer);
    if (got <= 0) {
        // EIO: no one holds the slave side (cannot last, we hold it); back
        // off instead of spinning on a descriptor that stays readable.
        if (got == 0 || errno == EIO)
            sleepUntilNs(monotonicNs() + 50000000);
        return;
    }
    const int baud = toolBaud();
    // Ten bits go on the line per character (start, eight data, stop), so at 9600 baud one
    // character takes 10000/9600 ≈ 1.042 ms.
    const double charMs = 10000.0 / baud;
    for (ssize_t i = 0; i < got; ++i) {
        // Written bytes travel one character time each, back to back.
        const LineMs arrival = std::max(now, lastArrivalMs_) + charMs;
        lastArrivalMs_ = arrival;
        // With echo on, the tool's own bytes come back to it at their arrival times.
        if (options_.echo)
            due_.emplace(arrival, buffer[i]);
        // Each reply byte from the bus is scheduled for the moment its character finishes on the
        // line.
        for (const Transmission& t : bus_.receive(buffer[i], arrival, baud)) {
            if (options_.verbose)
                log(t.startMs, '<', t.bytes);
            for (qsizetype b = 0; b < t.bytes.size(); ++b)
                due_.emplace(t.byteEndMs(b), static_cast<std::uint8_t>(t.bytes[b]));
        }
    }
}

bool PtyServer::sendDue(LineMs now)
{
    // Bytes go out one at a time, earliest first, and each leaves due_ only once it has actually
    // been written.
    while (!due_.empty() && due_.begin()->first <= now) {
        const std::uint8_t byte = due_.begin()->second;
        const ssize_t put = write(masterFd_, &byte, 1);
        if (put == 1) {
            due_.erase(due_.begin());
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        return false;  // the tool's input is full (or nobody reads): try again later
    }
    return true;
}

void PtyServer::run(int stopFd)
{
    for (;;) {
        LineMs now = nowMs();
        // When flowing is false a write was refused, so the loop polls again in 20 ms instead of
        // waiting for the next due time.
        const bool flowing = sendDue(now);
        int timeoutMs = -1;
        if (!due_.empty())
            timeoutMs = flowing ? static_cast<int>(std::floor(std::max(0.0, due_.begin()->first - now))) : 20;
        pollfd fds[2] = {{masterFd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // A timeout of -1 means nothing is pending, so the loop waits only for tool input or the
        // stop signal.
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return;
        // Any event on stopFd ends the loop, whether it is readable data or a hang-up.
        if (fds[1].revents)
            return;
        now = nowMs();
        if (fds[0].revents & POLLIN) {
            takeInput(now);
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // A hang-up with no data would keep poll returning at once, so the loop backs off for
            // 50 ms.
            sleepUntilNs(monotonicNs() + 50000000);
        } else if (ready == 0 && flowing && !due_.empty()) {
            // poll() counts whole milliseconds; the rest of the wait for the
            // next character is slept exactly.
            const std::int64_t dueNs = startNs_ + static_cast<std::int64_t>(due_.begin()->first * 1e6);
            if (dueNs > monotonicNs())
                sleepUntilNs(dueNs);
        }
    }
}

void PtyServer::log(LineMs at, char direction, const QByteArray& bytes, const char* note) const
{
    // Prints the time in seconds to millisecond precision, '>' or '<', then the bytes as
    // upper-case hex separated by spaces.
    std::fprintf(stderr, "%10.3f %c %s%s\n", at / 1000.0, direction, bytes.toHex(' ').toUpper().constData(), note);
    std::fflush(stderr);
}

}  // namespace solvex::sim
