// The simulated meters as the tool meets them: requests written byte by
// byte on the virtual line, replies checked byte for byte.
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QtTest>

using namespace solvex;
using namespace solvex::sim;

namespace {

// Monday 16 March 2026, one minute before the day tariff starts.
const QDateTime kMonday0659(QDate(2026, 3, 16), QTime(6, 59), Qt::UTC);

// QByteArray::fromHex skips characters that are not hex digits, so the spaces and the slash in
// texts such as "06/0B" drop out and "06 0B" and "06/0B" give the same bytes.
QByteArray hex(const QString& text) { return QByteArray::fromHex(text.toLatin1()); }

// Turns the "command/sub" texts of the data tables into a CommandCode from their first two bytes:
// "06/0B" gives command 0x06 and sub 0x0B.
CommandCode code(const QString& text)
{
    const QByteArray bytes = hex(text);
    return {ReplyFrame::byteAt(bytes, 0), ReplyFrame::byteAt(bytes, 1)};
}

// Letters map to address numbers 101, 102 and 103 for A, B and C; B's 102 is the 0x66 that opens
// the reply header checked in replyHeaderCarriesAddressAndEcho.
Address meterAddress(char letter) { return addressFromNumber(100 + (letter - 'A' + 1)); }

// The "three" line (meters A, B, C) on a virtual line, all clocks at kMonday0659.
struct Rig {
    // Every Rig builds a fresh bus from the preset, so each data row starts from the same meter
    // states and the same virtual time.
    explicit Rig(const QDateTime& clock = kMonday0659) : bus(*presetLine(QStringLiteral("three"), clock)), line(bus)
    {
        line.open();
    }
    // Indexes meters() by the letter's distance from 'A', so it relies on the preset listing A, B
    // and C in that order.
    SimMeter& meter(char letter) { return bus.meters()[letter - 'A']; }

    // The whole reply, or nothing when the meter kept silent. Fails the test
    // on bytes that are not one frame.
    std::optional<ReplyFrame> ask(const Address& to, CommandCode command, const QByteArray& payload = {},
                                  int waitMs = 200)
    {
        const QByteArray bytes = line.transact(RequestFrame{to, command, payload}.finished(), waitMs);
        // An empty transact result means the meter said nothing within waitMs; that silence is
        // kept apart from a refusal, which still comes back as a frame with a non-zero status.
        if (bytes.isEmpty())
            return std::nullopt;
        auto reply = ReplyFrame::parse(bytes);
        // The reply is returned even when it fails to parse or its CRC is wrong, so callers that
        // care check crcMatches() themselves, as readReplies does.
        if (!reply || !reply->crcMatches())
            qWarning("not one good frame: %s", qPrintable(hexText(bytes)));
        return reply;
    }
    std::optional<ReplyFrame> ask(char letter, CommandCode command, const QByteArray& payload = {})
    {
        return ask(meterAddress(letter), command, payload);
    }
    bool open(char letter, std::uint64_t password)
    {
        // The session request is an access-level byte, 0x01 here, followed by le64 of the
        // password; passwordSession shows a level of 0x02 refused with status 2.
        const auto reply = ask(letter, Cmd::OpenSession, QByteArray(1, 0x01) + le64(password));
        return reply && reply->status() == 0;
    }
    // Status of a reply, -1 for silence.
    int status(char letter, CommandCode command, const QByteArray& payload = {})
    {
        const auto reply = ask(letter, command, payload);
        // Mapping silence to -1 keeps it distinct from status 0, so QCOMPARE against 4 or 0 fails
        // visibly when a meter does not answer at all.
        return reply ? reply->status() : -1;
    }

    SimBus bus;
    SimLine line;
};

// Meter A's password in the preset; passwordChange replaces it with 13 inside one Rig only.
const std::uint64_t kPasswordA = 11111111;

}  // namespace

class TestSimMeter : public QObject {
    Q_OBJECT

private slots:
    void readReplies_data();
    void readReplies();
    void replyHeaderCarriesAddressAndEcho();
    void passwordSession();
    void passwordChange();
    void writeNeedsSessionThenReadsBack_data();
    void writeNeedsSessionThenReadsBack();
    void serviceCommandsNeedSession();
    void invalidWritesRefused_data();
    void invalidWritesRefused();
    void sessionFallsIdleAfterAutoCloseTime();
    void idleBoundary_data();
    void idleBoundary();
    void clockRunsWithTheLine();
    void tariffInForce_data();
    void tariffInForce();
    void journalStartPositionRule_data();
    void journalStartPositionRule();
    void restartEndsSessionAndLogsPowerCycle();
};

void TestSimMeter::readReplies_data()
{
    // Rows with a non-zero status carry an empty reply, because a refusal has no payload; in the
    // rows below 1 marks unknown commands, 2 a parameter out of range or not present on that
    // meter, and 3 a broken phase.
    QTest::addColumn<char>("meter");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reply");

    // Identity, timing and numbers of the built-in meters.
    QTest::newRow("A link check") << 'A' << "01/01" << "" << 0 << "65 00 00 00";
    QTest::newRow("A identity") << 'A' << "02/00" << "" << 0 << "01 06 00 00 01 0B 01 01 00 00 FF 00";
    QTest::newRow("B identity") << 'B' << "02/00" << "" << 0 << "03 06 00 00 01 0B 02 01 00 00 80 00";
    QTest::newRow("A timing") << 'A' << "03/32" << "" << 0 << "B4 0A 00 14 00";
    QTest::newRow("C timing, never idle") << 'C' << "03/32" << "" << 0 << "00 0A 00 14 00";
    QTest::newRow("A factory number") << 'A' << "06/00" << "" << 0 << "51 61 34 01";
    QTest::newRow("A subscriber") << 'A' << "06/02" << "" << 0 << "4E 61 BC 00";
    // The clock payload lists seconds, minutes, hours, weekday, day, month and year in BCD, so A
    // at kMonday0659 reads 00 59 06 01 16 03 26.
    QTest::newRow("A clock") << 'A' << "06/04" << "" << 0 << "00 59 06 01 16 03 26";
    QTest::newRow("A manufactured") << 'A' << "06/33" << "" << 0 << "15 03 21";
    QTest::newRow("A initiated") << 'A' << "03/03" << "" << 0 << "00 30 09 04 01 04 21";
    QTest::newRow("A constant") << 'A' << "06/12" << "" << 0 << "80 0C";
    QTest::newRow("B flags") << 'B' << "06/07" << "" << 0 << "13 00 00 00 00 00 00 00";
    // Energy, measurements.
    QTest::newRow("A energies") << 'A' << "06/14" << "01" << 0
                                << "01 45 02 18 00 56 34 12 00 89 67 05 00 00 00 00 00 00 00 00 00 00 00 00 00";
    QTest::newRow("C five registers") << 'C' << "06/14" << "01" << 0
                                      << "01 20 31 04 00 20 31 04 00 00 00 00 00 00 00 00 00 00 00 00 00";
    // Only energies of kind 01 are kept here; asking for kind 02 is refused with status 2 rather
    // than answered with zeros.
    QTest::newRow("energies of another kind") << 'A' << "06/14" << "02" << 2 << "";
    QTest::newRow("B power limit") << 'B' << "06/35" << "" << 0 << "98 3A 00 00";
    QTest::newRow("A phase 1") << 'A' << "06/15" << "01 00" << 0 << "41 03 01 00 50 00 98 22 26";
    QTest::newRow("B phase 3") << 'B' << "06/15" << "03 00" << 0 << "12 10 02 00 96 00 10 23 20";
    QTest::newRow("single-phase has no phase 2") << 'A' << "06/15" << "02 00" << 2 << "";
    QTest::newRow("C phase B broken") << 'C' << "06/15" << "02 00" << 3 << "";
    QTest::newRow("B frequency, temperature") << 'B' << "06/16" << "" << 0 << "86 13 38 01";
    // Schedules, holidays, LCD.
    QTest::newRow("A March") << 'A' << "06/0B" << "03 01" << 0 << "03 01 01 01 01 01 02 02";
    QTest::newRow("month 13") << 'A' << "06/0B" << "0D 01" << 2 << "";
    QTest::newRow("A schedule count") << 'A' << "06/0A" << "00" << 0 << "0C";
    QTest::newRow("A schedule 1") << 'A' << "06/0A" << "01" << 0 << "00 00 02 07 00 01 23 00 02";
    QTest::newRow("A empty slot 5") << 'A' << "06/0A" << "05" << 0 << "FF FF FF";
    QTest::newRow("A no slot 13") << 'A' << "06/0A" << "0D" << 2 << "";
    // The request's 00 14 asks for up to 20 holidays; the five stored three-byte entries come back
    // followed by an FF FF FF end marker.
    QTest::newRow("B holidays") << 'B' << "06/06" << "00 14" << 0
                                << "01 01 04 02 01 04 08 03 04 09 05 04 25 12 04 FF FF FF";
    // When the count asked for is reached before the list ends, no FF FF FF marker is added.
    QTest::newRow("B holidays, two wanted") << 'B' << "06/06" << "00 02" << 0 << "01 01 04 02 01 04";
    QTest::newRow("C no holidays") << 'C' << "06/06" << "00 14" << 0 << "FF FF FF";
    // Eight bytes of set slots plus fourteen "00 00" pairs make eighteen two-byte slots, matching
    // the 0x12 asked for.
    QTest::newRow("C LCD list") << 'C' << "06/32" << "00 12" << 0
                                << "01 0A 02 0A 0D 05 0F 05" + QString(" 00 00").repeated(14);
    // Journal headers: total, depth, record length.
    QTest::newRow("A journal 3 header") << 'A' << "06/31" << "03 00 00 00" << 0 << "25 00 64 00 0A";
    QTest::newRow("B journal 7 header") << 'B' << "06/31" << "07 00 00 00" << 0 << "2D 00 3E 00 1C";
    QTest::newRow("C empty journal 3") << 'C' << "06/31" << "03 00 00 00" << 0 << "00 00 32 00 0A";
    // The record request is journal number, two bytes of start position and a count, as
    // journalStartPositionRule builds it; an empty journal refuses even start 1.
    QTest::newRow("C empty journal has no records") << 'C' << "06/31" << "03 01 00 01" << 2 << "";
    QTest::newRow("journal 5") << 'A' << "06/31" << "05 00 00 00" << 2 << "";
    QTest::newRow("unknown command") << 'A' << "06/77" << "" << 1 << "";
    QTest::newRow("unknown write") << 'A' << "05/55" << "" << 1 << "";
}

void TestSimMeter::readReplies()
{
    QFETCH(char, meter);
    QFETCH(QString, command);
    QFETCH(QString, payload);
    QFETCH(int, status);
    QFETCH(QString, reply);

    Rig rig;
    // The reply is compared as hex text so a failing row prints both byte strings readably.
    const auto answer = rig.ask(meter, code(command), hex(payload));
    QVERIFY(answer);
    QVERIFY(answer->crcMatches());
    QCOMPARE(int(answer->status()), status);
    QCOMPARE(hexText(answer->payload), hexText(hex(reply)));
}

void TestSimMeter::replyHeaderCarriesAddressAndEcho()
{
    Rig rig;
    const auto reply = rig.ask('B', Cmd::ReadConstant);
    QVERIFY(reply);
    // The header ends with the echoed command and sub of ReadConstant, 06 12.
    QCOMPARE(hexText(reply->header), QStringLiteral("66 00 00 00 02 00 06 12"));
    // Meters not addressed stay silent and hear nothing for themselves.
    QCOMPARE(rig.meter('A').activity().requests, 0);
    QCOMPARE(rig.meter('C').activity().requests, 0);
}

void TestSimMeter::passwordSession()
{
    Rig rig;
    // A wrong password: no byte at all comes back, and no session opens.
    QVERIFY(rig.line.transact(RequestFrame{meterAddress('A'), Cmd::OpenSession, QByteArray(1, 0x01) + le64(22222222)}
                                  .finished(),
                              1000)
                .isEmpty());
    // Status 4 is the refusal given for any write while no session is open, used throughout these
    // tests.
    QCOMPARE(rig.status('A', Cmd::WriteFlags, QByteArray(8, 0)), 4);

    // The right password: status 0, echo 02 02, no payload.
    const auto accepted = rig.ask('A', Cmd::OpenSession, QByteArray(1, 0x01) + le64(kPasswordA));
    QVERIFY(accepted);
    QCOMPARE(hexText(accepted->header), QStringLiteral("65 00 00 00 00 00 02 02"));
    QVERIFY(rig.meter('A').sessionOpen(rig.line.now()));
    QCOMPARE(rig.status('A', Cmd::WriteFlags, QByteArray(8, 0)), 0);

    // The session is the meter's own: B still refuses writes.
    QCOMPARE(rig.status('B', Cmd::WriteFlags, QByteArray(8, 0)), 4);

    // Closing ends it.
    QCOMPARE(rig.status('A', Cmd::CloseSession), 0);
    QCOMPARE(rig.status('A', Cmd::WriteFlags, QByteArray(8, 0)), 4);

    // The right password with another access level than 1 is refused.
    QCOMPARE(rig.status('A', Cmd::OpenSession, QByteArray(1, 0x02) + le64(kPasswordA)), 2);
}

void TestSimMeter::passwordChange()
{
    Rig rig;
    QVERIFY(rig.open('A', kPasswordA));
    // The current password must be right.
    QCOMPARE(rig.status('A', Cmd::ChangePassword, le64(12345) + le64(13)), 4);
    QCOMPARE(rig.status('A', Cmd::ChangePassword, le64(kPasswordA) + le64(13)), 0);
    QCOMPARE(rig.status('A', Cmd::CloseSession), 0);
    // After the change the old password opens nothing, since only the new one now matches.
    QVERIFY(!rig.open('A', kPasswordA));
    QVERIFY(rig.open('A', 13));
}

void TestSimMeter::writeNeedsSessionThenReadsBack_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("readPayload");
    QTest::addColumn<QString>("expected");

    // The subscriber write takes eight bytes, while the read gives four; a four-byte write is
    // refused in invalidWritesRefused_data.
    QTest::newRow("subscriber") << "05/01" << "05 00 00 00 00 00 00 00" << "06/02" << "" << "05 00 00 00";
    QTest::newRow("flags") << "05/06" << "13 5A 00 00 00 00 00 00" << "06/07" << "" << "13 5A 00 00 00 00 00 00";
    QTest::newRow("power limit") << "04/13" << "20 4E 00 00" << "06/35" << "" << "20 4E 00 00";
    QTest::newRow("month") << "05/08" << "05 03 03 03 03 03 01 01" << "06/0B" << "05 01" << "05 03 03 03 03 03 01 01";
    // A schedule write is the schedule number followed by three-byte zones of BCD hour, BCD minute
    // and tariff; the read returns the zones without the number.
    QTest::newRow("daily schedule") << "05/07" << "03 00 00 01 07 00 02" << "06/0A" << "03" << "00 00 01 07 00 02";
    // The holiday write starts with 00 before the three-byte entries and ends with FF FF FF; an
    // empty list is just the marker, as in the next row.
    QTest::newRow("holidays") << "05/04" << "00 08 03 03 25 12 0B FF FF FF" << "06/06" << "00 14"
                              << "08 03 03 25 12 0B FF FF FF";
    QTest::newRow("holidays emptied") << "05/04" << "00 FF FF FF" << "06/06" << "00 14" << "FF FF FF";
    // The leading 00 is the first slot written; 1 + 11 + 1 + 5 pairs fill all 18 slots.
    QTest::newRow("LCD list, all slots")
        << "05/0E" << "00 01 0A" + QString(" 00 00").repeated(11) + " 0D 05" + QString(" 00 00").repeated(5)
        << "06/32" << "00 12" << "01 0A" + QString(" 00 00").repeated(11) + " 0D 05" + QString(" 00 00").repeated(5);
    // The tariff page writes five slots; the slots after them stay.
    QTest::newRow("LCD list, five slots") << "05/0E" << "00 01 00 02 0A 03 00 04 0A 05 00" << "06/32" << "00 12"
                                          << "01 00 02 0A 03 00 04 0A 05 00 0D 05 0F 05 11 05 12 05" +
                                                 QString(" 00 00").repeated(9);
    QTest::newRow("clock, date and time") << "03/1A" << "11 30 00 04 01 01 15" << "06/04" << ""
                                          << "11 30 00 04 01 01 15";
    // A three-byte clock write sets only seconds, minutes and hours; the date bytes 01 16 03 26
    // stay as they were.
    QTest::newRow("clock, time only") << "03/1A" << "45 30 14" << "06/04" << "" << "45 30 14 01 16 03 26";
    // The date changes, the time runs on from 06:59:00 (five 200 ms exchanges
    // came before the read); the weekday follows the calendar.
    QTest::newRow("clock, date only") << "03/1A" << "03 05 03 14" << "06/04" << "" << "01 59 06 03 05 03 14";
}

void TestSimMeter::writeNeedsSessionThenReadsBack()
{
    QFETCH(QString, write);
    QFETCH(QString, data);
    QFETCH(QString, read);
    QFETCH(QString, readPayload);
    QFETCH(QString, expected);

    Rig rig;
    // The value before any write is kept so the refused write can be shown to change nothing.
    const auto before = rig.ask('A', code(read), hex(readPayload));
    QVERIFY(before);

    // Without a session: refused, nothing changes.
    QCOMPARE(rig.status('A', code(write), hex(data)), 4);
    const auto unchanged = rig.ask('A', code(read), hex(readPayload));
    QVERIFY(unchanged);
    QCOMPARE(hexText(unchanged->payload), hexText(before->payload));

    QVERIFY(rig.open('A', kPasswordA));
    const auto written = rig.ask('A', code(write), hex(data));
    QVERIFY(written);
    QCOMPARE(int(written->status()), 0);
    // A successful write answers with no payload; the echo bytes alone tell which command was
    // carried out.
    QCOMPARE(written->length(), std::uint8_t(0));
    QVERIFY(written->commandEcho() == code(write).command && written->subEcho() == code(write).sub);

    const auto after = rig.ask('A', code(read), hex(readPayload));
    QVERIFY(after);
    QCOMPARE(hexText(after->payload), hexText(hex(expected)));
}

void TestSimMeter::serviceCommandsNeedSession()
{
    Rig rig;
    SimMeter& a = rig.meter('A');
    // errorFlags is set straight in the meter state, bypassing the line, so the test has something
    // for ResetErrors to clear.
    a.state().errorFlags = 0x0102;
    QCOMPARE(rig.status('A', Cmd::ResetErrors), 4);
    // RestartMeter is only tried without a session; with one, it would end the session before
    // ResetErrors runs.
    QCOMPARE(rig.status('A', Cmd::RestartMeter), 4);
    QCOMPARE(a.state().errorFlags, std::uint16_t(0x0102));
    QCOMPARE(a.activity().restarts, 0);

    QVERIFY(rig.open('A', kPasswordA));
    QCOMPARE(rig.status('A', Cmd::ResetErrors), 0);
    QCOMPARE(a.state().errorFlags, std::uint16_t(0));
    QCOMPARE(a.activity().errorResets, 1);
}

void TestSimMeter::invalidWritesRefused_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("data");

    // Every row here is sent inside an open session and must give status 2, so any refusal for a
    // missing session would fail the row.
    QTest::newRow("hour 25") << "03/1A" << "00 00 25";
    QTest::newRow("minute 60") << "03/1A" << "00 60 10";
    QTest::newRow("not BCD") << "03/1A" << "0A 00 10";
    QTest::newRow("31 April") << "03/1A" << "04 31 04 26";
    QTest::newRow("weekday 8") << "03/1A" << "08 01 01 26";
    QTest::newRow("clock of 5 bytes") << "03/1A" << "00 00 10 01 01";
    QTest::newRow("zone at :15") << "05/07" << "01 00 15 01";
    QTest::newRow("zones out of order") << "05/07" << "01 07 00 01 06 00 02";
    QTest::newRow("tariff 5 in a zone") << "05/07" << "01 00 00 05";
    QTest::newRow("schedule 13 of 12") << "05/07" << "0D 00 00 01";
    // One schedule number and nine three-byte zones; eight zones at most are accepted.
    QTest::newRow("nine zones") << "05/07" << "01 00 00 01 01 00 02 02 00 01 03 00 02 04 00 01 05 00 02 06 00 01 07 00 "
                                               "02 08 00 01";
    QTest::newRow("zone cut short") << "05/07" << "01 00 00";
    QTest::newRow("holiday 31 April") << "05/04" << "00 31 04 01 FF FF FF";
    QTest::newRow("holiday schedule 0") << "05/04" << "00 01 01 00 FF FF FF";
    QTest::newRow("holiday cut short") << "05/04" << "00 01 01";
    // Twenty-one entries, one more than the 20 a read of 00 14 can return.
    QTest::newRow("21 holidays") << "05/04" << "00" + QString(" 01 01 01").repeated(21) + " FF FF FF";
    QTest::newRow("LCD parameter 19") << "05/0E" << "00 13 05";
    QTest::newRow("LCD past slot 18") << "05/0E" << "10 01 05 02 05 03 05";
    QTest::newRow("month 13") << "05/08" << "0D 01 01 01 01 01 01 01";
    QTest::newRow("month naming schedule 31") << "05/08" << "01 01 01 01 01 01 01 1F";
    QTest::newRow("flags of 2 bytes") << "05/06" << "13 00";
    QTest::newRow("subscriber of 4 bytes") << "05/01" << "05 00 00 00";
    QTest::newRow("power limit of 2 bytes") << "04/13" << "20 4E";
}

void TestSimMeter::invalidWritesRefused()
{
    QFETCH(QString, write);
    QFETCH(QString, data);
    Rig rig;
    QVERIFY(rig.open('A', kPasswordA));
    // A full copy of the state is taken before the write, because after is a reference that the
    // write would otherwise change along with it.
    const MeterState before = rig.meter('A').state();
    QCOMPARE(rig.status('A', code(write), hex(data)), 2);
    const MeterState& after = rig.meter('A').state();
    // Only these fields are compared; the clock rows rely on the status alone, since the clock
    // moves on between the two looks anyway.
    QVERIFY(after.holidays == before.holidays);
    QVERIFY(after.dailySchedules == before.dailySchedules);
    QVERIFY(after.lcd == before.lcd);
    QVERIFY(after.months == before.months);
    QCOMPARE(after.flags0, before.flags0);
    QCOMPARE(after.subscriberNumber, before.subscriberNumber);
    QCOMPARE(after.powerLimit, before.powerLimit);
}

void TestSimMeter::sessionFallsIdleAfterAutoCloseTime()
{
    Rig rig;
    const QByteArray flags(8, 0);
    // A (Таз 180 s): a request within 180 s keeps the session; reads count too.
    QVERIFY(rig.open('A', kPasswordA));
    // Each request restarts the idle count, so two 179 s gaps in a row keep the session; the read
    // at 591 counts as activity just as a write does.
    rig.line.sleepMs(179000);
    QCOMPARE(rig.status('A', Cmd::ReadConstant), 0);
    rig.line.sleepMs(179000);
    QCOMPARE(rig.status('A', Cmd::WriteFlags, flags), 0);
    // 181 s of silence: the meter has closed the session.
    rig.line.sleepMs(181000);
    QCOMPARE(rig.status('A', Cmd::WriteFlags, flags), 4);
    QVERIFY(rig.open('A', kPasswordA));
    QCOMPARE(rig.status('A', Cmd::WriteFlags, flags), 0);

    // C (Таз 0): the session never falls idle.
    QVERIFY(rig.open('C', 33333333));
    // An hour of silence is far past A's limit; C's zero autoClose means no limit at all.
    rig.line.sleepMs(3600 * 1000);
    QCOMPARE(rig.status('C', Cmd::WriteFlags, flags), 0);
}

void TestSimMeter::idleBoundary_data()
{
    QTest::addColumn<int>("autoClose");
    QTest::addColumn<double>("idleMs");  // from the end of the session-open reply to the next request
    QTest::addColumn<bool>("open");

    // More than Таз whole seconds of silence end the session.
    QTest::newRow("Таз 180, 180 s") << 180 << 180000.0 << true;
    QTest::newRow("Таз 180, 180.999 s") << 180 << 180999.0 << true;
    QTest::newRow("Таз 180, 181 s") << 180 << 181000.0 << false;
    QTest::newRow("Таз 1, 2 s") << 1 << 2000.0 << false;
    QTest::newRow("Таз 0, a day") << 0 << 86400000.0 << true;
}

void TestSimMeter::idleBoundary()
{
    QFETCH(int, autoClose);
    QFETCH(double, idleMs);
    QFETCH(bool, open);

    // The meter is driven directly through handle(), without bus or line, so the times passed in
    // are the only clock it sees.
    MeterState state = presetMeterA(kMonday0659);
    state.autoCloseSeconds = static_cast<std::uint8_t>(autoClose);
    SimMeter meter(state);
    const Address a = meter.address();
    QVERIFY(meter.handle(RequestFrame{a, Cmd::OpenSession, QByteArray(1, 0x01) + le64(kPasswordA)}.finished(), 1000));
    // Idle time counts from the end of the session reply, here 1010 ms, not from the request at
    // 1000 ms.
    meter.noteReplyEnd(1010);
    // The next request arrives idleMs after that reply end, for example 1010 + 181000 ms for the
    // row that must find the session closed.
    const auto reply = meter.handle(RequestFrame{a, Cmd::WriteFlags, QByteArray(8, 0)}.finished(), 1010 + idleMs);
    QVERIFY(reply);
    QCOMPARE(int(ReplyFrame::parse(*reply)->status()), open ? 0 : 4);
}

void TestSimMeter::clockRunsWithTheLine()
{
    Rig rig;
    // 10 min 30 s after 06:59:00 is 07:09:30; the exchange itself adds only milliseconds, so B's
    // clock reads 30 09 07.
    rig.line.sleepMs(10 * 60 * 1000 + 30 * 1000);
    const auto reply = rig.ask('B', Cmd::ReadClock);
    QVERIFY(reply);
    QCOMPARE(hexText(reply->payload), QStringLiteral("30 09 07 01 16 03 26"));
    // Across midnight and a month end the calendar rolls with it.
    Rig late(QDateTime(QDate(2026, 3, 31), QTime(23, 59, 50), Qt::UTC));
    // Fifteen seconds after 23:59:50 on 31 March is 00:00:05 on Wednesday 1 April, so day, month
    // and weekday all roll at once.
    late.line.sleepMs(15000);
    QCOMPARE(hexText(late.ask('A', Cmd::ReadClock)->payload), QStringLiteral("05 00 00 03 01 04 26"));
}

void TestSimMeter::tariffInForce_data()
{
    QTest::addColumn<QDateTime>("clock");
    QTest::addColumn<QString>("schedule1");  // replaces A's schedule 1 when not empty
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("tariff");

    // A: weekdays schedule 1 (00:00 night 2, 07:00 day 1, 23:00 night 2),
    // weekends schedule 2 (day 09:00..21:00), holidays schedule 3 (night).
    QTest::newRow("Monday 06:59") << kMonday0659 << "" << 0x01 << 20000 << 2;
    QTest::newRow("Monday 07:00") << kMonday0659.addSecs(60) << "" << 0x01 << 20000 << 1;
    // 16 h 31 min after 06:59 is 23:30, past the 23:00 return to night tariff 2.
    QTest::newRow("Monday 23:30") << kMonday0659.addSecs(16 * 3600 + 31 * 60) << "" << 0x01 << 20000 << 2;
    QTest::newRow("Saturday 08:00") << QDateTime(QDate(2026, 3, 21), QTime(8, 0), Qt::UTC) << "" << 0x01 << 20000 << 2;
    QTest::newRow("Saturday 09:30") << QDateTime(QDate(2026, 3, 21), QTime(9, 30), Qt::UTC) << "" << 0x01 << 20000 << 1;
    QTest::newRow("8 March, a holiday Sunday") << QDateTime(QDate(2026, 3, 8), QTime(12, 0), Qt::UTC) << "" << 0x01
                                               << 20000 << 2;
    // The replaced schedule starts at 07:00, so at 03:00 the day's last zone, 23:00 with tariff 3,
    // still holds.
    QTest::newRow("before the first zone") << QDateTime(QDate(2026, 3, 16), QTime(3, 0), Qt::UTC) << "07 00 01 23 00 03"
                                           << 0x01 << 20000 << 3;
    // A draws 1034.1 W: over a 1000 W limit with the penalty tariff in use.
    QTest::newRow("penalty tariff") << kMonday0659.addSecs(3600) << "" << 0x11 << 1000 << 5;
    QTest::newRow("penalty tariff not in use") << kMonday0659.addSecs(3600) << "" << 0x01 << 1000 << 1;
    // Raising the limit to 1100 W puts the 1034.1 W draw under it, so the normal day tariff 1
    // stays.
    QTest::newRow("under the limit") << kMonday0659.addSecs(3600) << "" << 0x11 << 1100 << 1;
}

void TestSimMeter::tariffInForce()
{
    QFETCH(QDateTime, clock);
    QFETCH(QString, schedule1);
    QFETCH(int, flags);
    QFETCH(int, limit);
    QFETCH(int, tariff);

    Rig rig(clock);
    MeterState& a = rig.meter('A').state();
    a.flags0 = static_cast<std::uint8_t>(flags);
    a.powerLimit = static_cast<std::uint32_t>(limit);
    if (!schedule1.isEmpty()) {
        const QByteArray zones = hex(schedule1);
        a.dailySchedules[1].clear();
        // The text is read in three-byte steps, and a trailing incomplete triple is dropped; "07
        // 00 01 23 00 03" gives zones {7, 0, 1} and {23, 0, 3}.
        for (int i = 0; i + 2 < zones.size(); i += 3)
            a.dailySchedules[1].push_back({fromBcd(zones[i]), fromBcd(zones[i + 1]), zones[i + 2]});
    }
    const auto reply = rig.ask('A', Cmd::ReadCurrentTariff);
    QVERIFY(reply);
    QCOMPARE(hexText(reply->payload), hexText(QByteArray(1, char(tariff))));
}

void TestSimMeter::journalStartPositionRule_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first");  // index of the first record returned among the kept ones, -1: refused

    // B's journal 3 keeps 100 of 250 records; 118 payload bytes fit 11 records.
    QTest::newRow("oldest batch") << 100 << 11 << 0;
    QTest::newRow("middle batch") << 89 << 11 << 11;
    QTest::newRow("last short batch") << 1 << 1 << 99;
    QTest::newRow("newest five") << 5 << 5 << 95;
    QTest::newRow("start 0") << 0 << 1 << -1;
    QTest::newRow("start past the kept records") << 101 << 1 << -1;
    // The count may not run past the newest record: start 3 holds only three records, so four are
    // refused.
    QTest::newRow("count past the newest") << 3 << 4 << -1;
    // Twelve records do not fit the 118 payload bytes, so the request is refused even though they
    // exist.
    QTest::newRow("more than a frame holds") << 12 << 12 << -1;
}

void TestSimMeter::journalStartPositionRule()
{
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(int, first);

    Rig rig;
    const Journal& journal = rig.meter('B').state().journals.at(kPowerJournal);
    QCOMPARE(int(journal.kept.size()), 100);
    const auto reply =
        rig.ask('B', Cmd::ReadJournal, QByteArray(1, kPowerJournal) + le16(std::uint16_t(start)) + QByteArray(1, char(count)));
    QVERIFY(reply);
    if (first < 0) {
        QCOMPARE(int(reply->status()), 2);
        return;
    }
    QCOMPARE(int(reply->status()), 0);
    QByteArray expected;
    // Expected bytes are the kept records joined oldest first, which is the order the meter must
    // send them in.
    for (int i = first; i < first + count; ++i)
        expected += journal.kept[i];
    QCOMPARE(hexText(reply->payload), hexText(expected));
}

void TestSimMeter::restartEndsSessionAndLogsPowerCycle()
{
    Rig rig;
    QVERIFY(rig.open('A', kPasswordA));
    QCOMPARE(rig.status('A', Cmd::RestartMeter), 0);
    // Switched off for a moment: deaf.
    QVERIFY(rig.line.transact(RequestFrame{meterAddress('A'), Cmd::ReadConstant, {}}.finished(), 100).isEmpty());
    rig.line.sleepMs(1000);
    QCOMPARE(rig.status('A', Cmd::ReadConstant), 0);
    // The session did not survive, and journal 3 holds one more power cycle.
    QCOMPARE(rig.status('A', Cmd::WriteFlags, QByteArray(8, 0)), 4);
    const auto header = rig.ask('A', Cmd::ReadJournal, hex("03 00 00 00"));
    QVERIFY(header);
    // The record total rises from 25 to 26 against A's journal 3 row in readReplies_data, while
    // depth and record length stay.
    QCOMPARE(hexText(header->payload), QStringLiteral("26 00 64 00 0A"));
    // Start 1 with count 1 asks for the newest record only.
    const auto newest = rig.ask('A', Cmd::ReadJournal, hex("03 01 00 01"));
    QVERIFY(newest);
    // Off and on again at 06:59 on 16.03.26.
    QCOMPARE(hexText(newest->payload), QStringLiteral("59 06 16 03 26 59 06 16 03 26"));
}

QTEST_GUILESS_MAIN(TestSimMeter)
#include "tst_sim_meter.moc"
