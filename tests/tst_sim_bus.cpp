// The line of meters: addressing, broadcasts, collisions, frame assembly
// and the faults it injects on demand.
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QtTest>

using namespace solvex;
using namespace solvex::sim;

namespace {

// A fixed starting clock for the preset lines, so the meters begin from the same time on every
// run.
const QDateTime kClock(QDate(2026, 3, 16), QTime(10, 0), Qt::UTC);

// Turns spaced hex text into bytes; QByteArray::fromHex skips the non-hex characters, so "03/30"
// becomes 0x03 0x30.
QByteArray hex(const QString& text) { return QByteArray::fromHex(text.toLatin1()); }

// Builds a complete request frame for a numeric meter address; address 0 is the broadcast.
QByteArray request(std::uint32_t address, CommandCode command, const QByteArray& payload = {})
{
    return RequestFrame{addressFromNumber(address), command, payload}.finished();
}

// Holds a preset's bus and the tool's line onto it. The bus is declared first, so it already
// exists when the line is built on it; the line is opened in the constructor.
struct Rig {
    // The preset line's result is dereferenced, so the preset name must be one the simulator
    // knows.
    explicit Rig(const QString& preset) : bus(*presetLine(preset, kClock)), line(bus) { line.open(); }
    SimBus bus;
    SimLine line;
};

// Meter A's reply to reading its factory number, as it comes without faults.
const QString kFactoryReplyA = QStringLiteral("65 00 00 00 04 00 06 00 51 61 34 01 CD 90");

}  // namespace

// Drives the simulated meter line directly, with no application code in between. Each slot builds
// its own Rig, so no state is shared between tests.
class TestSimBus : public QObject {
    Q_OBJECT

private slots:
    void broadcastGroupCommandsGetNoReply_data();
    void broadcastGroupCommandsGetNoReply();
    void overlappingRepliesCollide();
    void repliesApartInTimeDoNotCollide();
    void factoryNumberAddressing();
    void frameGapAndChecksum_data();
    void frameGapAndChecksum();
    void meterSpeedMismatch();
    void faults_data();
    void faults();
    void faultTargetsOneMeter();
    void randomNoiseIsSeeded();
    void faultText_data();
    void faultText();
};

// Three group commands, each sent to the broadcast address.
void TestSimBus::broadcastGroupCommandsGetNoReply_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("payload");

    QTest::newRow("blink") << "01/00" << "";
    QTest::newRow("show factory number 15 min") << "03/30" << "15";
    QTest::newRow("every meter takes its factory number") << "03/10" << "00 00 00 00 00 00 00 00";
}

// A broadcast group command must reach every meter, counting as one request each and taking
// effect, yet no meter may reply. The same command sent to one meter's own address must be
// answered with status 0.
void TestSimBus::broadcastGroupCommandsGetNoReply()
{
    QFETCH(QString, command);
    QFETCH(QString, payload);
    Rig rig(QStringLiteral("three"));
    const QByteArray bytes = hex(command);
    // The two bytes parsed from the row's text become the command code, for example 0x03, 0x30.
    const CommandCode code{std::uint8_t(bytes[0]), std::uint8_t(bytes[1])};

    // An empty result means none of the three meters put a byte on the line.
    QVERIFY(rig.line.transact(request(0, code, hex(payload)), 1000).isEmpty());
    for (const SimMeter& meter : rig.bus.meters()) {
        QCOMPARE(meter.activity().requests, 1);
        if (code == Cmd::GroupBlink)
            QCOMPARE(meter.activity().blinks, 1);
        if (code == Cmd::ShowFactoryNumber)
            QCOMPARE(meter.activity().showFactoryMinutes, 15);
        if (code == Cmd::SetAddressByFactory)
            QCOMPARE(addressNumber(meter.address()), meter.factoryNumber());
    }
    // The same command to one meter's own address is answered.
    const QByteArray answer = rig.line.transact(RequestFrame{rig.bus.meters()[1].address(), code, hex(payload)}.finished());
    const auto reply = ReplyFrame::parse(answer);
    QVERIFY(reply && reply->crcMatches());
    QCOMPARE(int(reply->status()), 0);
}

// The three meters answer the same broadcast at the same moment, so the bytes merge into one
// AND-ed frame. It has valid length and shape but a checksum that cannot match.
void TestSimBus::overlappingRepliesCollide()
{
    Rig rig(QStringLiteral("three"));
    // Every meter answers the link check after the same pause: the replies
    // overlap and the tool reads the AND of the bytes.
    const QByteArray bytes = rig.line.transact(request(0, Cmd::LinkCheck));
    QCOMPARE(rig.bus.collisions(), 1);
    QCOMPARE(bytes.size(), 14);
    // The first byte differs per meter: 0x65 & 0x66 & 0x67 = 0x64.
    QCOMPARE(std::uint8_t(bytes[0]), std::uint8_t(0x65 & 0x66 & 0x67));
    QCOMPARE(std::uint8_t(bytes[8]), std::uint8_t(0x64));
    const auto reply = ReplyFrame::parse(bytes);
    QVERIFY(reply);
    QVERIFY(!reply->crcMatches());
}

// The second meter answers 200 ms after the first, so the first transact returns only meter A's
// reply. The second reply is waiting after the 300 ms sleep, and the two never count as a
// collision.
void TestSimBus::repliesApartInTimeDoNotCollide()
{
    Rig rig(QStringLiteral("two"));
    rig.bus.meters()[1].state().answerPauseMs = 200;
    QByteArray bytes = rig.line.transact(request(0, Cmd::ReadFactoryNumber), 100);
    QCOMPARE(hexText(bytes), kFactoryReplyA);
    rig.line.sleepMs(300);
    bytes = rig.line.readAvailable();
    const auto second = ReplyFrame::parse(bytes);
    QVERIFY(second && second->crcMatches());
    QCOMPARE(*readLe32(second->payload, 0), 20210002u);
    QCOMPARE(rig.bus.collisions(), 0);
}

// Meters can be found and re-addressed by factory number through broadcasts; the other meters'
// addresses stay unchanged.
void TestSimBus::factoryNumberAddressing()
{
    Rig rig(QStringLiteral("three"));
    // Find B by its factory number: only B answers, with its address.
    auto reply = ReplyFrame::parse(rig.line.transact(request(0, Cmd::FindAddressByFactory, le32(20210002))));
    QVERIFY(reply && reply->crcMatches());
    QCOMPARE(*readLe32(reply->payload, 0), 102u);
    // Nobody has that number: silence.
    QVERIFY(rig.line.transact(request(0, Cmd::FindAddressByFactory, le32(999)), 1000).isEmpty());

    // Give C the address 555; the reply tells the address in force.
    reply = ReplyFrame::parse(rig.line.transact(request(0, Cmd::SetAddressByFactory, le32(20210003) + le32(555))));
    QVERIFY(reply && reply->crcMatches());
    QCOMPARE(*readLe32(reply->payload, 0), 555u);
    // The reply header itself also carries the new address.
    QCOMPARE(addressNumber(*addressFromPayload(reply->header)), 555u);
    QCOMPARE(addressNumber(rig.bus.meters()[0].address()), 101u);
    QCOMPARE(addressNumber(rig.bus.meters()[1].address()), 102u);

    // Requests to 555 now reach C, and nothing answers at 103.
    reply = ReplyFrame::parse(rig.line.transact(request(555, Cmd::ReadFactoryNumber)));
    QVERIFY(reply && reply->crcMatches());
    QCOMPARE(*readLe32(reply->payload, 0), 20210003u);
    // Meter C no longer answers at its old address 103.
    QVERIFY(rig.line.transact(request(103, Cmd::ReadFactoryNumber), 1000).isEmpty());
}

// A pause of 40 ms inside a frame is still tolerated but 60 ms is not, so the gap limit lies
// between the two; a broken checksum counts as a bad frame.
void TestSimBus::frameGapAndChecksum_data()
{
    QTest::addColumn<int>("pauseMs");   // between the first five bytes and the rest
    QTest::addColumn<bool>("corrupt");  // flip the last checksum byte
    QTest::addColumn<bool>("answered");

    QTest::newRow("pause within the gap") << 40 << false << true;
    QTest::newRow("pause beyond the gap") << 60 << false << false;
    QTest::newRow("bad checksum") << 0 << true << false;
}

void TestSimBus::frameGapAndChecksum()
{
    QFETCH(int, pauseMs);
    QFETCH(bool, corrupt);
    QFETCH(bool, answered);
    Rig rig(QStringLiteral("a"));
    QByteArray frame = request(101, Cmd::ReadFactoryNumber);
    if (corrupt)
        frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x01);
    // The frame goes out in two parts: five bytes, the pause, then the rest.
    rig.line.writeFrame(frame.left(5));
    rig.line.sleepMs(pauseMs);
    const QByteArray bytes = rig.line.transact(frame.mid(5), 500);
    QCOMPARE(!bytes.isEmpty(), answered);
    QCOMPARE(rig.bus.badFrames(), corrupt ? 1 : 0);
    // Whatever went before, the next whole frame after a pause is answered.
    rig.line.sleepMs(100);
    QCOMPARE(hexText(rig.line.transact(request(101, Cmd::ReadFactoryNumber))), kFactoryReplyA);
}

// With the meter at 9600 baud and the tool at 4800, nothing is answered; matching speeds bring
// back the normal reply.
void TestSimBus::meterSpeedMismatch()
{
    Rig rig(QStringLiteral("a"));
    rig.bus.setLineBaud(9600);
    rig.line.setBaudRate(4800);
    QVERIFY(rig.line.transact(request(101, Cmd::ReadFactoryNumber), 1000).isEmpty());
    rig.line.setBaudRate(9600);
    QCOMPARE(hexText(rig.line.transact(request(101, Cmd::ReadFactoryNumber))), kFactoryReplyA);
}

// Each row gives a fault text, the first reply, when its eighth byte arrives, and the second
// reply. The count field decides how many replies the fault spoils: "silence:06/00:1" spoils one,
// "silence:any" spoils all.
void TestSimBus::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("first");        // bytes of the first reply
    QTest::addColumn<double>("headerDoneMs");  // 8th byte after the request's end; 0: not checked
    QTest::addColumn<QString>("second");       // bytes of the second reply

    const QString normal = kFactoryReplyA;
    const QByteArray statusSeven =
        ReplyFrame::make(addressFromNumber(101), 7, Cmd::ReadFactoryNumber, le32(20210001));
    // A normal reply: 20 ms pause before answer, then 8 characters of 1.0417 ms.
    const double header = 20 + 8 * (10000.0 / 9600);

    QTest::newRow("none") << "" << normal << header << normal;
    QTest::newRow("silence once") << "silence:06/00:1" << "" << 0.0 << normal;
    QTest::newRow("silence always") << "silence:any" << "" << 0.0 << "";
    QTest::newRow("silence of another command") << "silence:06/02" << normal << header << normal;
    QTest::newRow("late header") << "late:06/00:1:400" << normal << header + 400 << normal;
    // The first byte starts after 20 ms, then seven 60 ms steps reach the eighth byte, which ends
    // one character later: 20 + 420 + 1.0417 ≈ 441.04 ms.
    QTest::newRow("slow bytes") << "slow:06/00:1:60" << normal << 20 + 7 * 60 + 10000.0 / 9600 << normal;
    QTest::newRow("bad checksum twice") << "crc:06/00:2" << "65 00 00 00 04 00 06 00 51 61 34 01 CD 6F" << header
                                        << "65 00 00 00 04 00 06 00 51 61 34 01 CD 6F";
    QTest::newRow("status 7") << "status:06/00:1:7" << hexText(statusSeven) << header << normal;
    QTest::newRow("cut after 5") << "cut:06/00:1:5" << "65 00 00 00 04" << 0.0 << normal;
    // The lost byte was on the wire: the others arrive when they would have.
    QTest::newRow("first byte lost") << "lose:06/00:1" << "00 00 00 04 00 06 00 51 61 34 01 CD 90"
                                     << header + 10000.0 / 9600 << normal;
    // Bytes on the line are bytes to the receiver: the eighth one is still on time.
    QTest::newRow("noise before") << "noise:06/00:1:A5A5" << "A5 A5 " + normal << header << normal;
    QTest::newRow("noise after the header") << "noise:any:1:EE@8"
                                            << "65 00 00 00 04 00 06 00 EE 51 61 34 01 CD 90" << header << normal;
    // The first matching reply goes through; the second is spoilt.
    QTest::newRow("silence after one") << "silence:06/00+1:1" << normal << header << "";
}

// Two identical requests are sent per row. The first reply's bytes and, when asked for, the timing
// of its eighth byte are checked, then the second reply shows whether the fault is used up.
void TestSimBus::faults()
{
    QFETCH(QString, fault);
    QFETCH(QString, first);
    QFETCH(double, headerDoneMs);
    QFETCH(QString, second);

    Rig rig(QStringLiteral("a"));
    if (!fault.isEmpty()) {
        const auto parsed = Fault::parse(fault);
        QVERIFY(parsed);
        rig.bus.addFault(*parsed);
    }
    const QByteArray frame = request(101, Cmd::ReadFactoryNumber);
    rig.line.clearTrace();
    QCOMPARE(hexText(rig.line.transact(frame, 1000)), first);
    if (headerDoneMs > 0) {
        // The request's last byte ends 10 characters after it was queued.
        const double requestEnd = rig.line.trace()[9].timeMs;
        QVERIFY(rig.line.trace()[9].fromTool);
        const auto& eighth = rig.line.trace()[10 + 7];
        QVERIFY(!eighth.fromTool);
        // Time is virtual, so the timing must match to within 1e-6 ms rather than a loose margin.
        QVERIFY2(qAbs(eighth.timeMs - requestEnd - headerDoneMs) < 1e-6,
                 qPrintable(QStringLiteral("header done %1 ms after the request").arg(eighth.timeMs - requestEnd)));
    }
    QCOMPARE(hexText(rig.line.transact(frame, 1000)), second);
}

// The fault names factory number 20210002, which is the meter at address 102. A count of -1 spoils
// every one of its replies, so both reads there get status 3 and the other meters answer normally.
void TestSimBus::faultTargetsOneMeter()
{
    Rig rig(QStringLiteral("three"));
    rig.bus.addFault(*Fault::parse(QStringLiteral("status:any@20210002:-1:3")));
    auto statusOf = [&](std::uint32_t address) {
        const auto reply = ReplyFrame::parse(rig.line.transact(request(address, Cmd::ReadConstant)));
        // -1 stands for a missing reply or one with a bad checksum.
        return reply && reply->crcMatches() ? int(reply->status()) : -1;
    };
    QCOMPARE(statusOf(101), 0);
    QCOMPARE(statusOf(102), 3);
    QCOMPARE(statusOf(102), 3);
    QCOMPARE(statusOf(103), 0);
}

// "r6" inserts six random bytes before the normal reply. The same seed must give the same bytes
// each time; another seed must change them.
void TestSimBus::randomNoiseIsSeeded()
{
    auto noisyReply = [](std::uint64_t seed) {
        Rig rig(QStringLiteral("a"));
        rig.bus.setSeed(seed);
        rig.bus.addFault(*Fault::parse(QStringLiteral("noise:06/00:1:r6")));
        return rig.line.transact(request(101, Cmd::ReadFactoryNumber));
    };
    const QByteArray first = noisyReply(7);
    QCOMPARE(first.size(), 14 + 6);
    QCOMPARE(hexText(first.mid(6)), kFactoryReplyA);
    QCOMPARE(noisyReply(7), first);
    QVERIFY(noisyReply(8) != first);
}

// The canonical form fills in defaults, such as count -1, a late argument of 400 and a lose
// argument of 1. It lowercases the kind, uppercases given noise bytes and turns a hex status into
// decimal. Texts it cannot parse are refused.
void TestSimBus::faultText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical");  // empty: the text is refused

    QTest::newRow("silence twice") << "silence:06/00:2" << "silence:06/00:2";
    QTest::newRow("defaults") << "late" << "late:any:-1:400";
    QTest::newRow("empty fields") << "cut:06/14::3" << "cut:06/14:-1:3";
    QTest::newRow("hex status, one meter") << "status:any@20210003:1:0x07" << "status:any@20210003:1:7";
    QTest::newRow("lose default") << "LOSE:02/00" << "lose:02/00:-1:1";
    QTest::newRow("random noise inside") << "noise:any:1:r5@8" << "noise:any:1:r5@8";
    QTest::newRow("given noise") << "noise:06/00:3:a5ff" << "noise:06/00:3:A5FF";
    QTest::newRow("after four replies, one meter") << "crc:06/31@20210001+4:1" << "crc:06/31@20210001+4:1";
    QTest::newRow("after two, any command") << "silence:+2" << "silence:any+2:-1";
    QTest::newRow("bad skip") << "silence:06/31+x" << "";
    QTest::newRow("unknown kind") << "explode" << "";
    QTest::newRow("bad command") << "late:6/0/1" << "";
    QTest::newRow("bad count") << "late:06/00:x" << "";
    QTest::newRow("status over 255") << "status:any:1:300" << "";
    QTest::newRow("bad noise") << "noise:any:1:XYZ" << "";
    QTest::newRow("argument where none is taken") << "crc:any:1:5" << "";
    QTest::newRow("bad factory number") << "silence:06/00@abc" << "";
    QTest::newRow("too many fields") << "late:any:1:5:6" << "";
}

// A refused text gives no fault and a non-empty error. An accepted one must print in canonical
// form and parse back to an equal fault.
void TestSimBus::faultText()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    QString error;
    const auto fault = Fault::parse(text, &error);
    if (canonical.isEmpty()) {
        QVERIFY(!fault);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(fault, qPrintable(error));
    QCOMPARE(fault->text(), canonical);
    // Parsing the canonical text round-trips to the same fault, so the printed form loses nothing.
    QVERIFY(Fault::parse(fault->text()) == fault);
}

// Generates a main function that runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestSimBus)
#include "tst_sim_bus.moc"
