// The solvex-meter-sim program on a real pseudo-terminal: opened through its
// link with plain POSIX calls, as a serial port would be.
#include "link/frame.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace solvex;

namespace {

// lstat does not follow the link, so a dangling link still counts as one; a missing path gives
// false.
bool isSymlink(const QString& path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Starts the program and waits for its "ready" line; empty on failure.
QString startSimulator(QProcess& process, const QStringList& arguments)
{
    // The program path comes from the SOLVEX_SIM_PROGRAM macro; a failed start returns an empty
    // string, which the callers treat as failure.
    process.start(QStringLiteral(SOLVEX_SIM_PROGRAM), arguments);
    if (!process.waitForStarted(10000))
        return {};
    QByteArray out;
    // Output is gathered until a newline appears or ten seconds pass with nothing new, so a
    // program that exits without printing also gives an empty string.
    while (!out.contains('\n') && process.waitForReadyRead(10000))
        out += process.readAllStandardOutput();
    return QString::fromLocal8Bit(out).trimmed();
}

bool setSpeed(int fd, speed_t speed)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    // Raw mode stops the terminal layer from echoing or rewriting frame bytes; CLOCAL ignores
    // modem lines and CREAD enables the receiver.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Writes a request and collects what comes back until `expected` bytes
// arrived or `timeoutMs` passed, waiting with poll().
QByteArray exchange(int fd, const QByteArray& request, int expected, int timeoutMs)
{
    // A short write counts as failure, because a partial frame would not be answered.
    if (write(fd, request.constData(), request.size()) != request.size())
        return {};
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (reply.size() < expected && clock.elapsed() < timeoutMs) {
        pollfd pfd{fd, POLLIN, 0};
        // poll waits only for the time left; a timeout or error just goes back to the loop test,
        // which ends at the deadline.
        if (poll(&pfd, 1, static_cast<int>(timeoutMs - clock.elapsed())) <= 0)
            continue;
        char buffer[64];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0)
            reply.append(buffer, got);
    }
    return reply;
}

}  // namespace

class TestSimProgram : public QObject {
    Q_OBJECT

private slots:
    void linkCheckThroughTheLink();
    void whatIsAlreadyAtTheLinkPath_data();
    void whatIsAlreadyAtTheLinkPath();
};

void TestSimProgram::linkCheckThroughTheLink()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("COM1"));
    QProcess sim;
    const QString ready = startSimulator(sim, {QStringLiteral("--preset"), QStringLiteral("a"), QStringLiteral("--link"), link});
    QVERIFY2(ready.startsWith(QStringLiteral("ready /dev/pts/")) && ready.endsWith(QStringLiteral(" -> ") + link),
             qPrintable(ready + QString::fromLocal8Bit(sim.readAllStandardError())));
    QVERIFY(isSymlink(link));

    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal, and
    // O_NONBLOCK keeps read from blocking, so exchange can rely on poll.
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    QVERIFY(setSpeed(fd, B9600));
    // A fixed ten-byte link-check frame, whose 14-byte reply carries the same payload as meter A's
    // link check in the meter tests.
    const QByteArray linkCheck = QByteArray::fromHex("00000000 00A00101 AFB2");
    const QByteArray bytes = exchange(fd, linkCheck, 14, 2000);
    const auto reply = ReplyFrame::parse(bytes);
    QVERIFY2(reply, qPrintable(hexText(bytes)));
    QVERIFY(reply->crcMatches());
    QCOMPARE(int(reply->status()), 0);
    QCOMPARE(hexText(reply->payload), QStringLiteral("65 00 00 00"));

    // A port set to another speed than the meters' is not understood.
    QVERIFY(setSpeed(fd, B4800));
    // At 4800 baud not even one byte comes back within 500 ms.
    QVERIFY(exchange(fd, linkCheck, 1, 500).isEmpty());
    QVERIFY(setSpeed(fd, B9600));
    // Back at 9600 the reply matches the first one byte for byte, so the wrong speed left nothing
    // behind.
    QCOMPARE(exchange(fd, linkCheck, 14, 2000), bytes);
    ::close(fd);

    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // After a normal termination the program has removed its link.
    QVERIFY(!isSymlink(link));
}

void TestSimProgram::whatIsAlreadyAtTheLinkPath_data()
{
    QTest::addColumn<bool>("regularFile");
    QTest::newRow("a stale link is replaced") << false;
    QTest::newRow("a regular file is kept") << true;
}

void TestSimProgram::whatIsAlreadyAtTheLinkPath()
{
    QFETCH(bool, regularFile);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("COM2"));
    // A regular file at the path must make the program refuse with exit code 2 and leave the file
    // untouched; a dangling link must be replaced.
    if (regularFile) {
        QFile file(link);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    } else {
        QVERIFY(symlink("/dev/pts/nonexistent", QFile::encodeName(link).constData()) == 0);
    }

    QProcess sim;
    const QString ready = startSimulator(sim, {QStringLiteral("--link"), link});
    if (regularFile) {
        QVERIFY(ready.isEmpty());
        QVERIFY(sim.state() == QProcess::NotRunning || sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(QString::fromLocal8Bit(sim.readAllStandardError()).contains(QStringLiteral("not a symbolic link")));
        QFile file(link);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
        return;
    }
    QVERIFY2(ready.startsWith(QStringLiteral("ready /dev/pts/")), qPrintable(ready));
    char target[256] = {};
    // readlink adds no terminating NUL, so the buffer starts zeroed and one byte is kept free.
    QVERIFY(readlink(QFile::encodeName(link).constData(), target, sizeof target - 1) > 0);
    QVERIFY(QByteArray(target).startsWith("/dev/pts/"));
    QVERIFY(QFile::exists(link));
    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!isSymlink(link));
}

QTEST_GUILESS_MAIN(TestSimProgram)
#include "tst_sim_program.moc"
