// Loading a line's state: built-in meters, JSON keys over them, and errors
// that name the key at fault.
#include "sim/sim_bus.h"
#include "sim/sim_state.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace solvex;
using namespace solvex::sim;

namespace {

// A fixed UTC instant stands for "now", so preset clocks and the "now+N"/"now-N" clock texts can
// be compared exactly; one day back from it is 15 March 2026.
const QDateTime kNow(QDate(2026, 3, 16), QTime(10, 0), Qt::UTC);

// A meter's reply payload to a request, asked directly at line time `atMs`.
QByteArray ask(SimMeter& meter, CommandCode command, const QByteArray& payload = {}, LineMs atMs = 0)
{
    // The request goes to the meter's own address and is asked at line time atMs; when the meter
    // gives no reply, the caller gets an empty array, the same as an empty payload.
    const auto reply = meter.handle(RequestFrame{meter.address(), command, payload}.finished(), atMs);
    return reply ? ReplyFrame::parse(*reply)->payload : QByteArray();
}

}  // namespace

class TestSimState : public QObject {
    Q_OBJECT

private slots:
    void emptyStateIsTheDefaultLine();
    void presets();
    void keysOverrideAPresetMeter();
    void lineKeys();
    void relativeClockMovesGeneratedJournals();
    // Supplies rows of JSON text and an expected error fragment; errorsNameTheKey runs once per
    // row.
    void errorsNameTheKey_data();
    void errorsNameTheKey();
    void fromFile();
};

// An empty object loads the default line; the preset "two" shows that meter B follows A in order.
void TestSimState::emptyStateIsTheDefaultLine()
{
    // The default line holds meter A alone, so a link check gets one
    // answer; meter B joins it on the line "two".
    const auto line = lineStateFromJson("{}", kNow);
    QVERIFY(line);
    QCOMPARE(int(line->meters.size()), 1);
    // A reference into the loaded line's meter list, valid while `line` lives.
    const MeterState& a = line->meters[0];
    const auto two = lineStateFromJson(R"({"preset": "two"})", kNow);
    QVERIFY(two);
    QCOMPARE(int(two->meters.size()), 2);
    const MeterState& b = two->meters[1];
    QCOMPARE(addressNumber(a.address), 101u);
    QCOMPARE(a.factoryNumber, 20210001u);
    QCOMPARE(a.password, std::uint64_t(11111111));
    QCOMPARE(a.phaseCount, 1);
    QVERIFY((a.firmware == std::array<std::uint8_t, 4>{1, 11, 1, 1}));
    QCOMPARE(addressNumber(b.address), 102u);
    QCOMPARE(b.factoryNumber, 20210002u);
    QCOMPARE(b.password, std::uint64_t(22222222));
    QCOMPARE(b.phaseCount, 3);
    QVERIFY((b.firmware == std::array<std::uint8_t, 4>{1, 11, 2, 1}));
    QCOMPARE(a.clock, kNow);
    // With no line keys given, baud reads 0, the frame gap is 50 ms, the reply delay is unset and
    // there are no faults.
    QCOMPARE(line->baud, 0);
    QCOMPARE(line->frameGapMs, 50.0);
    QVERIFY(!line->replyDelayMs);
    QVERIFY(line->faults.empty());
}

void TestSimState::presets()
{
    // Lower-case preset names pick whole lines: "a" holds one meter, and "b" holds meter B alone.
    QCOMPARE(int(presetLine(QStringLiteral("a"), kNow)->meters.size()), 1);
    QCOMPARE(presetLine(QStringLiteral("b"), kNow)->meters[0].factoryNumber, 20210002u);
    // An unknown preset name gives an empty optional here; lineStateFromJson turns the same case
    // into an error naming "preset".
    QVERIFY(!presetLine(QStringLiteral("four"), kNow));

    const auto three = presetLine(QStringLiteral("three"), kNow);
    QCOMPARE(int(three->meters.size()), 3);
    const MeterState& c = three->meters[2];
    QCOMPARE(addressNumber(c.address), 103u);
    QCOMPARE(c.factoryNumber, 20210003u);
    QCOMPARE(c.password, std::uint64_t(33333333));
    QCOMPARE(c.phaseCount, 3);
    // Only the second phase of meter C is marked failed in the built-in state.
    QVERIFY(!c.phases[0].failed && c.phases[1].failed && !c.phases[2].failed);
    // Every built-in journal keeps the smaller of total and depth, newest
    // record just before the clock.
    for (const MeterState& meter : three->meters)
        for (const auto& [number, journal] : meter.journals)
            QCOMPARE(int(journal.kept.size()), std::min<int>(journal.total, journal.depth));
}

void TestSimState::keysOverrideAPresetMeter()
{
    // The meter's own keys override every field of preset B, and the explicit meters list replaces
    // the three meters of the line preset.
    const QByteArray json = R"({
      "preset": "three",
      "meters": [{
        "preset": "B", "name": "test", "address": 7, "factoryNumber": 4000000001,
        "password": "18446744073709551615", "firmware": "2.0.3.4", "autoCloseSeconds": 0,
        "clock": "2026-01-02T03:04:05", "flags": [16, 170], "energies": [1.5, 0.01],
        "phases": [{"power": 1234.5, "current": 5000, "voltage": 229.8, "shift": 45},
                   {"power": 0, "current": 0, "voltage": 0, "shift": 0, "failed": true},
                   {"power": 1, "current": 2, "voltage": 3, "shift": 4}],
        "frequency": 50, "temperature": -1,
        "months": [1, 1, 1, 1, 1, 2, 2],
        "dailySchedules": {"2": ["00:00/1", "12:30/3"]},
        "holidays": ["29.02/2"], "lcd": [[1, 10], [13, 5]],
        "journals": {"3": {"records": ["00 10 01 02 26 30 10 01 02 26"]}, "7": {"total": 5, "depth": 3}}
      }]
    })";
    QString error;
    const auto line = lineStateFromJson(json, kNow, &error);
    QVERIFY2(line, qPrintable(error));
    QCOMPARE(int(line->meters.size()), 1);
    // SimMeter answers requests from this state, so each field is checked as the bytes a meter
    // would send.
    SimMeter meter(line->meters[0]);
    QCOMPARE(meter.state().name, QStringLiteral("test"));
    QCOMPARE(hexText(ask(meter, Cmd::LinkCheck)), QStringLiteral("07 00 00 00"));
    // 4000000001 is 0xEE6B2801, sent low byte first.
    QCOMPARE(hexText(ask(meter, Cmd::ReadFactoryNumber)), QStringLiteral("01 28 6B EE"));
    QCOMPARE(hexText(ask(meter, Cmd::ReadIdentity).mid(4, 4)), QStringLiteral("02 00 03 04"));
    QCOMPARE(hexText(ask(meter, Cmd::ReadClock)), QStringLiteral("05 04 03 05 02 01 26"));
    // Flags 16 and 170 come out as the bytes 10 and AA.
    QCOMPARE(hexText(ask(meter, Cmd::ReadFlags).left(2)), QStringLiteral("10 AA"));
    QCOMPARE(hexText(ask(meter, Cmd::ReadEnergies, QByteArray(1, 1))), QStringLiteral("01 50 01 00 00 01 00 00 00"));
    // Power 1234.5 appears as the digits 012345 with the low pair first, current 5000 as 005000,
    // voltage 229.8 as 2298 and shift 45 as 45.
    QCOMPARE(hexText(ask(meter, Cmd::ReadPhase, QByteArray::fromHex("0100"))),
             QStringLiteral("45 23 01 00 50 00 98 22 45"));
    // 88 13 is 5000 little-endian, frequency 50 times 100; F6 FF is -10, temperature -1 times 10.
    QCOMPARE(hexText(ask(meter, Cmd::ReadFreqTemp)), QStringLiteral("88 13 F6 FF"));
    QCOMPARE(hexText(ask(meter, Cmd::ReadMonth, QByteArray::fromHex("0C01"))), QStringLiteral("0C 01 01 01 01 01 02 02"));
    // Zones "00:00/1" and "12:30/3" read back as hour, minute and tariff digits.
    QCOMPARE(hexText(ask(meter, Cmd::ReadDailySchedule, QByteArray(1, 2))), QStringLiteral("00 00 01 12 30 03"));
    // Schedule 1 was never given, so it reads as FF bytes.
    QCOMPARE(hexText(ask(meter, Cmd::ReadDailySchedule, QByteArray(1, 1))), QStringLiteral("FF FF FF"));
    // The one holiday is followed by an unused slot filled with FF; the LCD list below pads its
    // unused slot with zeros.
    QCOMPARE(hexText(ask(meter, Cmd::ReadHolidays, QByteArray::fromHex("0014"))), QStringLiteral("29 02 02 FF FF FF"));
    QCOMPARE(hexText(ask(meter, Cmd::ReadLcdList, QByteArray::fromHex("0003"))), QStringLiteral("01 0A 0D 05 00 00"));
    // Journal 3 has one record given, so total and depth both read 1 as 16-bit little-endian
    // values; 0A matches the 10 bytes of that record.
    QCOMPARE(hexText(ask(meter, Cmd::ReadJournal, QByteArray::fromHex("03000000"))), QStringLiteral("01 00 01 00 0A"));
    QCOMPARE(hexText(ask(meter, Cmd::ReadJournal, QByteArray::fromHex("03010001"))),
             QStringLiteral("00 10 01 02 26 30 10 01 02 26"));
    // Total 5 and depth 3 from the keys, with no records given.
    QCOMPARE(hexText(ask(meter, Cmd::ReadJournal, QByteArray::fromHex("07000000"))), QStringLiteral("05 00 03 00 1C"));
    // Password as decimal text keeps all 64 bits.
    QVERIFY(ask(meter, Cmd::OpenSession, QByteArray(1, 1) + le64(18446744073709551615ull)).isEmpty());
    // With the all-ones password accepted, the session counts as open at line time 0.
    QVERIFY(meter.sessionOpen(0));
    // Таз 0: still open an hour later.
    QVERIFY(meter.sessionOpen(3600 * 1000.0));
}

void TestSimState::lineKeys()
{
    // Every line-level key is set at once, and the preset supplies the single meter.
    const auto line = lineStateFromJson(
        R"({"preset": "a", "baud": 4800, "frameGapMs": 20, "replyDelayMs": 5, "seed": 9, "echo": true,
            "faults": ["silence:06/00:2", "late"]})",
        kNow);
    QVERIFY(line);
    QCOMPARE(int(line->meters.size()), 1);
    QCOMPARE(line->baud, 4800);
    QCOMPARE(line->frameGapMs, 20.0);
    QCOMPARE(*line->replyDelayMs, 5.0);
    QCOMPARE(line->seed, std::uint64_t(9));
    QVERIFY(line->echo);
    QCOMPARE(int(line->faults.size()), 2);
    // A fault's text() returns its spec as given.
    QCOMPARE(line->faults[0].text(), QStringLiteral("silence:06/00:2"));
    // SimBus takes baud, reply delay and faults from the loaded state.
    const SimBus bus(*line);
    QCOMPARE(bus.lineBaud(), 4800);
    QCOMPARE(*bus.replyDelayMs(), 5.0);
    QCOMPARE(int(bus.faults().size()), 2);

    // The largest values of their range load, given as text or as numbers.
    const auto edge = lineStateFromJson(
        R"({"seed": "9007199254740991", "meters": [{"password": 18446744073709549568, "clock": "now+2000000000"}]})",
        kNow);
    QVERIFY(edge);
    QCOMPARE(edge->seed, std::uint64_t(9007199254740991ULL));
    QCOMPARE(edge->meters[0].password, std::uint64_t(18446744073709549568ULL));
    QCOMPARE(edge->meters[0].clock, kNow.addSecs(2000000000));
}

void TestSimState::relativeClockMovesGeneratedJournals()
{
    // "now-86400" sets the clock one day before kNow.
    const auto line = lineStateFromJson(R"({"meters": [{"clock": "now-86400"}]})", kNow);
    QVERIFY(line);
    const MeterState& a = line->meters[0];
    QCOMPARE(a.clock, kNow.addDays(-1));
    // The newest daily record is the day of the meter's clock.
    const QByteArray newest = a.journals.at(kDailyJournal).kept.back();
    // The newest daily record starts with 00, then 15 03 26: 15 March 2026, the meter's day, not
    // kNow's.
    QCOMPARE(hexText(newest.left(4)), QStringLiteral("00 15 03 26"));
}

void TestSimState::errorsNameTheKey_data()
{
    // Each row pairs bad JSON with a fragment that the error text must contain.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    QTest::newRow("not an object") << QByteArray("[1, 2]") << "JSON object";
    QTest::newRow("not JSON") << QByteArray("{") << "not JSON";
    QTest::newRow("unknown key") << QByteArray(R"({"bogus": 1})") << "bogus: unknown key";
    QTest::newRow("unknown meter key") << QByteArray(R"({"meters": [{"adress": 5}]})") << "meters[0].adress: unknown key";
    QTest::newRow("unknown preset") << QByteArray(R"({"preset": "four"})") << "preset:";
    QTest::newRow("address 0") << QByteArray(R"({"meters": [{"address": 0}]})") << "meters[0].address:";
    QTest::newRow("bad clock") << QByteArray(R"({"meters": [{}, {"clock": "yesterday"}]})") << "meters[1].clock:";
    QTest::newRow("short firmware") << QByteArray(R"({"meters": [{"firmware": "1.2.3"}]})") << "meters[0].firmware:";
    // Three phases are asked for, but no phases list supplies them.
    QTest::newRow("phases missing") << QByteArray(R"({"meters": [{"phaseCount": 3}]})") << "meters[0].phases:";
    QTest::newRow("zones out of order") << QByteArray(R"({"meters": [{"dailySchedules": {"1": ["07:00/1", "06:00/2"]}}]})")
                                        << "meters[0].dailySchedules.1[1]:";
    QTest::newRow("30 February") << QByteArray(R"({"meters": [{"holidays": ["30.02/1"]}]})") << "meters[0].holidays[0]:";
    QTest::newRow("LCD parameter 19") << QByteArray(R"({"meters": [{"lcd": [[19, 5]]}]})") << "meters[0].lcd[0]:";
    // Total 5 and depth 4 call for 4 kept records, and only one is given.
    QTest::newRow("records not matching") << QByteArray(R"({"meters": [{"journals": {"3": {"total": 5, "depth": 4, "records": ["00"]}}}]})")
                                          << "meters[0].journals.3:";
    // The first fault parses, so the error names index 1.
    QTest::newRow("bad fault") << QByteArray(R"({"faults": ["silence:06/00", "boom"]})") << "faults[1]:";
    QTest::newRow("baud 1200") << QByteArray(R"({"baud": 1200})") << "baud:";
    // Values at the edge of their type: each must be refused with the key
    // named, never converted out of range.
    QTest::newRow("password 2^64 as a number") << QByteArray(R"({"meters": [{"password": 18446744073709551615}]})")
                                               << "meters[0].password:";
    QTest::newRow("password beyond 64 bits as text")
        << QByteArray(R"({"meters": [{"password": "18446744073709551616"}]})") << "meters[0].password:";
    QTest::newRow("seed as text beyond its range") << QByteArray(R"({"seed": "18446744073709551615"})") << "seed:";
    QTest::newRow("factory number as text beyond 32 bits")
        << QByteArray(R"({"meters": [{"factoryNumber": "4294967296"}]})") << "meters[0].factoryNumber:";
    QTest::newRow("negative constant") << QByteArray(R"({"meters": [{"constant": -1}]})") << "meters[0].constant:";
    // 512 hex characters make 256 bytes, so the first record is refused.
    QTest::newRow("256-byte journal records")
        << QByteArray(R"({"meters": [{"journals": {"3": {"records": [")" + QByteArray(512, 'A') + R"(", "00"]}}}]})")
        << "meters[0].journals.3.records[0]:";
    QTest::newRow("clock beyond the date range") << QByteArray(R"({"meters": [{"clock": "now+9223372036854775807"}]})")
                                                 << "meters[0].clock:";
    // The shift is too long for any integer type and must be refused, not wrapped.
    QTest::newRow("clock shift of 30 digits")
        << QByteArray(R"({"meters": [{"clock": "now+999999999999999999999999999999"}]})") << "meters[0].clock:";
    QTest::newRow("clock in the last century") << QByteArray(R"({"meters": [{"clock": "1999-12-31T23:59:59"}]})")
                                               << "meters[0].clock:";
    // 3200000000 seconds is just over a century before kNow.
    QTest::newRow("initiation a century back") << QByteArray(R"({"meters": [{"initiation": "now-3200000000"}]})")
                                               << "meters[0].initiation:";
    // An empty meters list is refused rather than filled from a preset.
    QTest::newRow("empty meter list") << QByteArray(R"({"meters": []})") << "meters:";
}

void TestSimState::errorsNameTheKey()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QString why;
    // A failed load must return no line and also fill `why` with text naming the key.
    QVERIFY(!lineStateFromJson(json, kNow, &why));
    QVERIFY2(why.contains(error), qPrintable(why));
}

void TestSimState::fromFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.json"));
    QString error;
    // Loading a missing file fails, and the error names the path.
    QVERIFY(!loadLineState(path, kNow, &error));
    QVERIFY(error.contains(path));

    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Meter preset C keeps its factory number while the address key overrides it.
    file.write(R"({"preset": "three", "meters": [{"preset": "C", "address": 9}]})");
    file.close();
    const auto line = loadLineState(path, kNow, &error);
    QVERIFY2(line, qPrintable(error));
    QCOMPARE(line->meters[0].factoryNumber, 20210003u);
    QCOMPARE(addressNumber(line->meters[0].address), 9u);

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // "D" is no known meter preset.
    file.write(R"({"meters": [{"preset": "D"}]})");
    file.close();
    QVERIFY(!loadLineState(path, kNow, &error));
    // A file error begins with the file's path and then names the key within it.
    QVERIFY2(error.startsWith(path) && error.contains(QStringLiteral("meters[0].preset")), qPrintable(error));
}

// The tests run under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestSimState)
#include "tst_sim_state.moc"
