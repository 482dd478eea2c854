// Decoders of the main-parameters read: identity, timing, flags, the clock
// with its weekday rule and the comparison with the PC clock. Short and
// malformed payloads must give empty values, never a read past the end.
#include "parameters/read_param.h"

#include "link/meter_link.h"
#include "parameters/model_table.h"

#include <QtTest>

using namespace solvex;

namespace {

// Turns each int into one byte (0xFF gives the byte 0xFF), so payloads can be written as plain hex
// lists in the tests.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// A line that never answers: enough to build a reader for the decode-only
// members, which send nothing.
class DeadLine : public SerialFacility {
public:
    void setPortNumber(int) override {}
    int portNumber() const override { return 1; }
    void setBaudRate(int) override {}
    int baudRate() const override { return 9600; }
    bool open(QString*) override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    bool writeByte(std::uint8_t) override { return true; }
    std::optional<std::uint8_t> readByte() override { return std::nullopt; }
    void discardInput() override {}
    void discardOutput() override {}
    // nowMs, sleepMs and waitForByte share one virtual clock, so nothing here waits in real time.
    std::int64_t nowMs() const override { return now_; }
    void sleepMs(int ms) override { now_ += ms; }
    // Jumps the clock to the deadline and reports no byte, so any receive attempt times out at
    // once instead of blocking.
    bool waitForByte(std::int64_t deadline) override
    {
        now_ = std::max(now_, deadline);
        return false;
    }

private:
    // Starts at zero; only sleepMs and waitForByte move it forward.
    std::int64_t now_ = 0;
};

}  // namespace

class TestParametersDecode : public QObject {
    Q_OBJECT
private slots:
    void addressAndFirmware();
    void firmwareLocatesTheModelRow();
    void timing_data();
    void timing();
    void flags_data();
    void flags();
    void clock_data();
    void clock();
    void weekdayOutsideRangeRepeatsPreviousSuffix();
    void comparisonWithPcClock_data();
    void comparisonWithPcClock();
    void shortPayloadsGiveNothing();
};

void TestParametersDecode::addressAndFirmware()
{
    MeterIdentity id;
    // The four bytes are read little-endian: 0x075BCD15 is 123456789, the expected text.
    id.address = addressFromPayload(bytes({0x15, 0xCD, 0x5B, 0x07}));
    QCOMPARE(id.addressText(), QStringLiteral("123456789"));

    // Bytes 4 to 7 give the firmware and byte 10 the maximum frame length; bytes 0 to 3 and 8 to 9
    // play no part in either result.
    const QByteArray identity = bytes({0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x0B, 0x01, 0x01, 0, 0, 0x80});
    QCOMPARE(decodeFirmware(identity), QStringLiteral("1.11.1.1"));
    // 0x80 is 128, kept as a raw byte.
    QCOMPARE(decodeMaxFrameLength(identity), std::optional<std::uint8_t>(0x80));
    // Bytes are decimal numbers, not BCD.
    QCOMPARE(decodeFirmware(bytes({0, 0, 0, 0, 0xFF, 0x10, 0x00, 0x09})), QStringLiteral("255.16.0.9"));
}

void TestParametersDecode::firmwareLocatesTheModelRow()
{
    // A default ModelTable holds only the built-in rows.
    ModelTable models;
    // Identity 01 0B 01 01 selects the first built-in row.
    QCOMPARE(models.Locate_TableID(decodeFirmware(bytes({0, 0, 0, 0, 1, 11, 1, 1}))),
             QStringLiteral("1.11.1.1"));
    // visibleModel reports the row picked by the preceding Locate_TableID call, so the lookup has
    // to come first.
    const auto model = models.visibleModel();
    QVERIFY(model);
    QCOMPARE(model->phases, QStringLiteral("1"));
    QCOMPARE(model->display, QStringLiteral("1"));
    QVERIFY(!model->isUnknown());
}

void TestParametersDecode::timing_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<int>("autoClose");
    QTest::addColumn<int>("byteGap");
    QTest::addColumn<int>("answerPause");
    // Byte 0 is the auto-close time in seconds, bytes 1 to 2 and 3 to 4 are little-endian words:
    // 0xB4 = 180, 0x000A = 10, 0x0064 = 100.
    QTest::newRow("B4 0A 00 64 00") << bytes({0xB4, 0x0A, 0x00, 0x64, 0x00}) << true << 180 << 10 << 100;
    // 02 01 read little-endian is 0x0201 = 513, and FF FF gives 65535, so the words are unsigned.
    QTest::newRow("little-endian words") << bytes({0x00, 0x01, 0x02, 0xFF, 0xFF}) << true << 0 << 0x0201 << 65535;
    // One byte short of the five needed, so there is no value at all, not a partial one.
    QTest::newRow("four bytes") << bytes({0xB4, 0x0A, 0x00, 0x64}) << false << 0 << 0 << 0;
    QTest::newRow("empty") << QByteArray() << false << 0 << 0 << 0;
}

void TestParametersDecode::timing()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, decoded);
    const auto t = decodeTiming(payload);
    // Field values are checked only when both sides agree that a value exists.
    QCOMPARE(bool(t), decoded);
    if (!t)
        return;
    QTEST(t->autoCloseSeconds, "autoClose");
    QTEST(t->byteGapMs, "byteGap");
    QTEST(t->answerPauseMs, "answerPause");
}

void TestParametersDecode::flags_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<bool>("change");
    QTest::addColumn<bool>("summer");
    QTest::addColumn<int>("byte1");
    // Bit 0 of byte 0 allows the season change and bit 1 means summer; byte 1 is passed through as
    // it is.
    QTest::newRow("0x03") << bytes({0x03, 0x40}) << true << true << true << 0x40;
    // 0x12 has bit 1 set and bit 0 clear; a single byte still decodes, with byte1 taken as 0.
    QTest::newRow("0x12 one byte") << bytes({0x12}) << true << false << true << 0;
    // Bytes past the second are ignored.
    QTest::newRow("0x01") << bytes({0x01, 0x00, 0, 0, 0, 0, 0, 0}) << true << true << false << 0;
    QTest::newRow("empty") << QByteArray() << false << false << false << 0;
}

void TestParametersDecode::flags()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, decoded);
    const auto f = decodeFlags(payload);
    QCOMPARE(bool(f), decoded);
    if (!f)
        return;
    QTEST(f->seasonChangeAllowed(), "change");
    QTEST(f->summer(), "summer");
    QTEST(int(f->byte1), "byte1");
}

void TestParametersDecode::clock_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("valid");
    // The order is seconds, minutes, hours, weekday, day, month, two-digit year, each in BCD (0x45
    // shows as 45, 0x26 as 2026); weekday 5 shows as Пт.
    QTest::newRow("ordinary") << bytes({0x45, 0x30, 0x14, 0x05, 0x12, 0x12, 0x26})
                              << "14:30:45" << "12.12.2026 (Пт)" << true;
    // Out-of-range BCD still prints digit for digit, but the time is marked invalid.
    QTest::newRow("hour 0x24") << bytes({0x00, 0x00, 0x24, 0x01, 0x01, 0x01, 0x20})
                               << "24:00:00" << "01.01.2020 (Пн)" << false;
    QTest::newRow("minutes 60") << bytes({0x00, 0x60, 0x10, 0x07, 0x01, 0x01, 0x20})
                                << "10:60:00" << "01.01.2020 (Вс)" << false;
    // Each nibble prints as its decimal value, so 0x5A gives "5" then "10", that is "510".
    QTest::newRow("seconds 0x5A") << bytes({0x5A, 0x00, 0x10, 0x02, 0x01, 0x01, 0x20})
                                  << "10:00:510" << "01.01.2020 (Вт)" << false;
    QTest::newRow("23:59:59") << bytes({0x59, 0x59, 0x23, 0x03, 0x31, 0x12, 0x99})
                              << "23:59:59" << "31.12.2099 (Ср)" << true;
}

void TestParametersDecode::clock()
{
    QFETCH(QByteArray, payload);
    // A reader needs a link, and a link needs a line; ReadDateTimeCounter only decodes, so the
    // dead line is never used.
    DeadLine line;
    MeterLink link(line);
    ParamReader reader(link);
    const auto reading = reader.ReadDateTimeCounter(payload);
    QVERIFY(reading);
    QTEST(reading->timeText, "time");
    QTEST(reading->dateText, "date");
    QTEST(reading->timeValid, "valid");
    // A millisecond count exists exactly when the time is valid.
    QCOMPARE(bool(reading->meterMsecs), reading->timeValid);

    // An invalid time is "Не коррект." whatever the PC says.
    ClockReading compared = *reading;
    // The PC time chosen is arbitrary: for an invalid reading the marker replaces the difference
    // and the time text stays as it was.
    compareWithPcClock(compared, QTime(12, 0));
    if (!reading->timeValid) {
        QCOMPARE(compared.difference, std::optional<QString>(QStringLiteral("Не коррект.")));
        QCOMPARE(compared.timeText, reading->timeText);
    }
}

void TestParametersDecode::weekdayOutsideRangeRepeatsPreviousSuffix()
{
    DeadLine line;
    MeterLink link(line);
    ParamReader reader(link);
    // Nothing read yet: no suffix at all.
    QCOMPARE(reader.ReadDateTimeCounter(bytes({0, 0, 0x10, 0x00, 0x01, 0x02, 0x21}))->dateText,
             QStringLiteral("01.02.2021"));
    // A valid weekday (4 gives Чт) is remembered by the reader for later calls.
    QCOMPARE(reader.ReadDateTimeCounter(bytes({0, 0, 0x10, 0x04, 0x01, 0x02, 0x21}))->dateText,
             QStringLiteral("01.02.2021 (Чт)"));
    // Out-of-range weekdays reuse the remembered Чт even though the day changed, so results depend
    // on the order of calls on one reader.
    for (int weekday : {0, 8, 0xFF})
        QCOMPARE(reader.ReadDateTimeCounter(bytes({0, 0, 0x10, weekday, 0x02, 0x02, 0x21}))->dateText,
                 QStringLiteral("02.02.2021 (Чт)"));
    // A valid weekday replaces the remembered suffix.
    QCOMPARE(reader.ReadDateTimeCounter(bytes({0, 0, 0x10, 0x07, 0x07, 0x02, 0x21}))->dateText,
             QStringLiteral("07.02.2021 (Вс)"));
}

void TestParametersDecode::comparisonWithPcClock_data()
{
    QTest::addColumn<QTime>("meter");
    QTest::addColumn<QTime>("pc");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<QString>("difference");  // "<kept>": left as it was
    // Identical times append " 0" to the time text and leave the difference unset.
    QTest::newRow("equal") << QTime(10, 0, 0) << QTime(10, 0, 0) << "10:00:00 0" << "<kept>";
    // A single millisecond counts as a difference: the meter is behind, so the sign is minus, and
    // the seconds shown round down to zero.
    QTest::newRow("equal but 1 ms") << QTime(10, 0, 0) << QTime(10, 0, 0, 1) << "10:00:00"
                                    << " - 00:00:00";
    // 12:00:07.400 minus 12:00:05 is 2.4 s, shown as 00:00:02: the fraction is dropped.
    QTest::newRow("earlier") << QTime(12, 0, 5) << QTime(12, 0, 7, 400) << "12:00:05" << " - 00:00:02";
    // 9 s minus 7.4 s is 1.6 s, shown as 00:00:01, so the value is cut off, not rounded.
    QTest::newRow("later") << QTime(12, 0, 9) << QTime(12, 0, 7, 400) << "12:00:09" << " + 00:00:01";
    // 13:04:05 minus 01:02:03 is 12:02:02, with the meter behind.
    QTest::newRow("hours apart") << QTime(1, 2, 3) << QTime(13, 4, 5) << "01:02:03" << " - 12:02:02";
    // Dates are not compared: just before midnight against just after.
    QTest::newRow("across midnight") << QTime(23, 59, 59) << QTime(0, 0, 1) << "23:59:59"
                                     << " + 23:59:58";
}

void TestParametersDecode::comparisonWithPcClock()
{
    QFETCH(QTime, meter);
    QFETCH(QTime, pc);
    QFETCH(QString, difference);
    ClockReading reading;
    // Formatted as the clock decoder formats its time text.
    reading.timeText = meter.toString(QStringLiteral("hh:mm:ss"));
    reading.timeValid = true;
    reading.meterMsecs = meter.msecsSinceStartOfDay();
    compareWithPcClock(reading, pc);
    QTEST(reading.timeText, "timeText");
    // The reading starts with no difference, so a kept difference means it is still empty.
    if (difference == QLatin1String("<kept>"))
        QVERIFY(!reading.difference);
    else
        QCOMPARE(reading.difference, std::optional<QString>(difference));
}

void TestParametersDecode::shortPayloadsGiveNothing()
{
    DeadLine line;
    MeterLink link(line);
    ParamReader reader(link);
    // The first seven bytes form a clock payload; byte 10 (0x80) is the one decodeMaxFrameLength
    // needs.
    const QByteArray full = bytes({0x45, 0x30, 0x14, 0x05, 0x12, 0x12, 0x26, 0x00, 0x00, 0x00, 0x80});
    // Every prefix of a payload: decoders give a value only when all their
    // bytes are there. (ASan would catch a read past the end.)
    for (int n = 0; n <= full.size(); ++n) {
        // A heap copy of exactly n bytes, so a read past the end is caught.
        const QByteArray part(full.constData(), n);
        // Each threshold is one past the decoder's last byte: firmware uses bytes 4 to 7 (8),
        // frame length byte 10 (11), timing 0 to 4 (5), flags byte 0 (1), clock 0 to 6 (7).
        QCOMPARE(decodeFirmware(part).isEmpty(), n < 8);
        QCOMPARE(bool(decodeMaxFrameLength(part)), n >= 11);
        QCOMPARE(bool(decodeTiming(part)), n >= 5);
        QCOMPARE(bool(decodeFlags(part)), n >= 1);
        QCOMPARE(bool(reader.ReadDateTimeCounter(part)), n >= 7);
        // With offset 4 the short date takes day, month and year from bytes 4 to 6, so 7 bytes are
        // needed.
        QCOMPARE(shortDateText(part, 4).isEmpty(), n < 7);
    }
}

QTEST_MAIN(TestParametersDecode)
#include "tst_parameters_decode.moc"
