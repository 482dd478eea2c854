// The virtual-time line as a serial facility: character timing, buffers,
// waiting, and time that moves only when the tool sleeps or waits.
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace solvex;
using namespace solvex::sim;

namespace {

const QDateTime kClock(QDate(2026, 3, 16), QTime(10, 0), Qt::UTC);

QByteArray request(std::uint32_t address, CommandCode command, const QByteArray& payload = {})
{
    return RequestFrame{addressFromNumber(address), command, payload}.finished();
}

const QByteArray kReadFactoryA = request(101, Cmd::ReadFactoryNumber);

struct Rig {
    Rig() : bus(*presetLine(QStringLiteral("a"), kClock)), line(bus) { line.open(); }
    SimBus bus;
    SimLine line;
};

}  // namespace

class TestSimLine : public QObject {
    Q_OBJECT

private slots:
    void characterPacing_data();
    void characterPacing();
    void timeMovesOnlyBySleepAndWait();
    void waitForByte();
    void outputBuffer();
    void discardOutputKeepsTheByteOnTheWire();
    void discardInputKeepsBytesStillComing();
    void closedPortLosesTraffic();
    void openFailureAndPortNumber();
    void tenMinutesRunInMilliseconds();
    void echoAndNoise();
};

void TestSimLine::characterPacing_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("2400") << 2400;
    QTest::newRow("4800") << 4800;
    QTest::newRow("9600") << 9600;
}

void TestSimLine::characterPacing()
{
    QFETCH(int, baud);
    Rig rig;
    rig.line.setBaudRate(baud);
    const double charMs = 10000.0 / baud;
    const LineMs start = rig.line.now();
    QCOMPARE(rig.line.transact(kReadFactoryA).size(), 14);

    const auto& trace = rig.line.trace();
    QCOMPARE(int(trace.size()), 24);
    // Queued at once, the request leaves one character after another.
    for (int i = 0; i < 10; ++i) {
        QVERIFY(trace[i].fromTool);
        QVERIFY(qAbs(trace[i].timeMs - (start + (i + 1) * charMs)) < 1e-6);
    }
    // The meter answers after its 20 ms pause, at the same speed.
    for (int j = 0; j < 14; ++j) {
        QVERIFY(!trace[10 + j].fromTool);
        QVERIFY(qAbs(trace[10 + j].timeMs - (trace[9].timeMs + 20 + (j + 1) * charMs)) < 1e-6);
    }
}

void TestSimLine::timeMovesOnlyBySleepAndWait()
{
    Rig rig;
    rig.line.sleepMs(1234);
    const std::int64_t t0 = rig.line.nowMs();
    QCOMPARE(t0, std::int64_t(1234));
    rig.line.writeFrame(kReadFactoryA);
    QVERIFY(!rig.line.readByte());
    rig.line.discardInput();
    rig.line.discardOutput();
    rig.line.setBaudRate(2400);
    QCOMPARE(rig.line.nowMs(), t0);
    rig.line.sleepMs(0);
    rig.line.sleepMs(-50);
    QCOMPARE(rig.line.nowMs(), t0);
    // The first byte left before the output was discarded; the meter saw no frame.
    rig.line.sleepMs(5000);
    QCOMPARE(rig.line.nowMs(), t0 + 5000);
    QCOMPARE(rig.bus.requestsSeen(), 0);
}

void TestSimLine::waitForByte()
{
    Rig rig;
    const double charMs = 10000.0 / 9600;
    // Nothing on its way: false exactly at the deadline.
    QVERIFY(!rig.line.waitForByte(300));
    QCOMPARE(rig.line.now(), 300.0);
    // A deadline already past: false, and no time passes.
    QVERIFY(!rig.line.waitForByte(100));
    QCOMPARE(rig.line.now(), 300.0);

    // The reply's first byte ends 10 + 20 + 1 characters' worth after now.
    rig.line.writeFrame(kReadFactoryA);
    const LineMs firstByte = 300 + 10 * charMs + 20 + charMs;
    QVERIFY(!rig.line.waitForByte(320));
    QCOMPARE(rig.line.now(), 320.0);
    QVERIFY(rig.line.waitForByte(1000));
    QVERIFY(qAbs(rig.line.now() - firstByte) < 1e-6);
    QCOMPARE(rig.line.nowMs(), std::int64_t(firstByte));
    // A byte waiting in the input: true at once.
    QVERIFY(rig.line.waitForByte(0));
    QVERIFY(qAbs(rig.line.now() - firstByte) < 1e-6);
    QCOMPARE(*rig.line.readByte(), std::uint8_t(0x65));
    QVERIFY(!rig.line.readByte());
    QVERIFY(rig.line.waitForByte(1000));
    QVERIFY(qAbs(rig.line.now() - (firstByte + charMs)) < 1e-6);
}

void TestSimLine::outputBuffer()
{
    Rig rig;
    // 4096 bytes wait in the buffer behind the one already on the wire.
    int accepted = 0;
    for (int i = 0; i < 5000; ++i)
        accepted += rig.line.writeByte(0x00) ? 1 : 0;
    QCOMPARE(accepted, 1 + kSerialBufferSize);
    QCOMPARE(rig.line.bytesRejected(), 5000 - accepted);
    QCOMPARE(rig.line.queuedOutput(), kSerialBufferSize);
    // A second at 9600 baud sends 960 characters and frees their room.
    rig.line.sleepMs(1001);
    QCOMPARE(rig.line.queuedOutput(), kSerialBufferSize - 960);
    QVERIFY(rig.line.writeByte(0x00));
}

void TestSimLine::discardOutputKeepsTheByteOnTheWire()
{
    Rig rig;
    rig.line.writeFrame(kReadFactoryA);
    rig.line.sleepMs(3);  // two characters sent, the third under way
    rig.line.discardOutput();
    rig.line.sleepMs(1000);
    int sent = 0;
    for (const auto& entry : rig.line.trace())
        sent += entry.fromTool ? 1 : 0;
    QCOMPARE(sent, 3);
    QCOMPARE(rig.bus.requestsSeen(), 0);
}

void TestSimLine::discardInputKeepsBytesStillComing()
{
    Rig rig;
    rig.bus.addFault(*Fault::parse(QStringLiteral("slow:06/00:1:10")));
    rig.line.writeFrame(kReadFactoryA);
    // The fifth reply byte ends at request end + 20 + 4 * 10 ms + one character.
    rig.line.sleepMs(80);
    rig.line.discardInput();
    rig.line.sleepMs(1000);
    QCOMPARE(hexText(rig.line.readAvailable()), QStringLiteral("00 06 00 51 61 34 01 CD 90"));
}

void TestSimLine::closedPortLosesTraffic()
{
    Rig rig;
    rig.line.writeFrame(kReadFactoryA);
    rig.line.sleepMs(25);  // the request is out, the reply not yet back
    rig.line.close();
    QVERIFY(!rig.line.writeByte(0x01));
    rig.line.sleepMs(1000);
    QVERIFY(rig.line.open());
    QVERIFY(!rig.line.readByte());
    QCOMPARE(rig.bus.requestsSeen(), 1);
}

void TestSimLine::openFailureAndPortNumber()
{
    Rig rig;
    rig.line.close();
    rig.line.setOpenError(QStringLiteral("COM 3 занят другой программой"));
    QString error;
    QVERIFY(!rig.line.open(&error));
    QCOMPARE(error, QStringLiteral("COM 3 занят другой программой"));
    QVERIFY(!rig.line.isOpen());
    QVERIFY(!rig.line.writeByte(0x01));
    rig.line.setOpenError({});
    QVERIFY(rig.line.open(&error));
    rig.line.setPortNumber(7);
    QCOMPARE(rig.line.portNumber(), 7);
    QVERIFY(rig.line.isOpen());
    QCOMPARE(hexText(rig.line.transact(kReadFactoryA)).left(11), QStringLiteral("65 00 00 00"));
}

void TestSimLine::tenMinutesRunInMilliseconds()
{
    Rig rig;
    QElapsedTimer wall;
    wall.start();
    const QByteArray open = request(101, Cmd::OpenSession, QByteArray(1, 0x01) + le64(11111111));
    QCOMPARE(rig.line.transact(open).size(), 10);
    // Ten minutes of reading the clock every ten seconds keep the session open.
    while (rig.line.nowMs() < 10 * 60 * 1000)
        QCOMPARE(rig.line.transact(request(101, Cmd::ReadClock), 10000).size(), 17);
    const auto reply = ReplyFrame::parse(rig.line.transact(request(101, Cmd::ReadClock)));
    QVERIFY(reply);
    QCOMPARE(hexText(reply->payload.mid(1, 3)), QStringLiteral("10 10 01"));  // 10:10 on Monday
    QCOMPARE(rig.bus.requestsSeen(), 62);
    QVERIFY(rig.bus.meters()[0].sessionOpen(rig.line.now()));
    QVERIFY2(wall.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms of wall time").arg(wall.elapsed())));
}

void TestSimLine::echoAndNoise()
{
    Rig rig;
    rig.line.setEcho(true);
    const QByteArray bytes = rig.line.transact(kReadFactoryA);
    QCOMPARE(bytes.left(10), kReadFactoryA);
    QCOMPARE(bytes.size(), 24);
    rig.line.setEcho(false);

    const LineMs at = rig.line.now() + 50;
    rig.line.injectNoise(QByteArray::fromHex("FF00"), at);
    QVERIFY(rig.line.waitForByte(rig.line.nowMs() + 1000));
    QVERIFY(qAbs(rig.line.now() - (at + 10000.0 / 9600)) < 1e-6);
    rig.line.sleepMs(10);
    QCOMPARE(hexText(rig.line.readAvailable()), QStringLiteral("FF 00"));
}

QTEST_GUILESS_MAIN(TestSimLine)
#include "tst_sim_line.moc"
