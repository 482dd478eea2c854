// The tariff schedule without a window: the listing's lines, the byte
// records and reply decoders, the holiday checks and order, schedule files,
// and the read and the write against a simulated meter in virtual time.
#include "tariff/schedule_file.h"
#include "tariff/tariff_exchange.h"
#include "tariff/tariff_model.h"
#include "fault_text.h"

#include "link/meter_link.h"
#include "platform/cp1251.h"
#include "platform/operation_progress.h"
#include "session/password_exchange.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QtTest>

#include <memory>

using namespace solvex;
using namespace solvex::sim;
using testsupport::fault;

namespace {

// A fixed UTC clock is handed to presetLine so the simulated meter's state does not depend on the
// real time.
const QDateTime kClock(QDate(2024, 5, 17), QTime(12, 0, 0), Qt::UTC);

// QByteArray::fromHex skips characters that are not hex digits, so the expected payloads below can
// be spaced into records.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// `month` is 1-based. The name comes from genitiveMonthNames at index month - 1, and a month
// outside that list gets an empty name.
HolidayEntry holiday(const QString& date, int month, int numb)
{
    return HolidayEntry{date, genitiveMonthNames().value(month - 1), numb, month};
}

// One simulated meter A with a link to it and an open password session.
struct LineRig {
    // `adjust` edits the first preset meter before the bus is built from the state, so every
    // exchange sees the edited meter. The steps run in order: bus, line, open, link, address 101,
    // then the password session. `from` records how many requests the setup took, so later checks
    // see only the test's own traffic.
    explicit LineRig(std::function<void(MeterState&)> adjust = {})
    {
        auto state = presetLine(QStringLiteral("a"), kClock);
        if (adjust)
            adjust(state->meters.front());
        bus = std::make_unique<SimBus>(*state);
        line = std::make_unique<SimLine>(*bus);
        line->open();
        link = std::make_unique<MeterLink>(*line);
        link->setCurrentAddress(addressFromNumber(101));
        QVERIFY(sendOpenSession(*link, 11111111).accepted);
        from = int(bus->requests().size());
    }
    // Returns the state the simulated bus holds now, which is where a write's effect shows.
    MeterState& meter() { return bus->meters().front().state(); }
    // Requests after the session was opened, as "CC/SS payload".
    QStringList sent() const
    {
        QStringList out;
        const auto& all = bus->requests();
        // Formats each later frame as byte 6 and byte 7 in two-digit hex, then a payload whose
        // length is byte 4, read from offset 8.
        for (int i = from; i < int(all.size()); ++i) {
            const QByteArray& f = all[i].frame;
            out.append(QStringLiteral("%1/%2 %3")
                           .arg(quint8(f.at(6)), 2, 16, QLatin1Char('0'))
                           .arg(quint8(f.at(7)), 2, 16, QLatin1Char('0'))
                           .arg(QString::fromLatin1(f.mid(8, quint8(f.at(4))).toHex())));
        }
        return out;
    }
    // Keeps only the first five characters, the "CC/SS" pair, for checks that ignore payloads.
    QStringList sentCommands() const
    {
        QStringList out;
        for (const QString& s : sent())
            out.append(s.left(5));
        return out;
    }

    std::unique_ptr<SimBus> bus;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<MeterLink> link;
    int from = 0;
};

// A model as a read of preset meter A leaves it, or any listing given.
TariffModel modelWith(const QString& rowText, const QStringList& listing, const QList<HolidayEntry>& holidays = {})
{
    TariffModel model;
    const QStringList cells = rowText.split(QLatin1Char(','));
    for (auto& row : model.schedule.cells)
        for (int d = 0; d < kWeekdays; ++d)
            row[d] = cells.value(d);
    model.listing = listing;
    model.holidays = holidays;
    model.used = usedFromListing(listing);
    return model;
}

// Each block is a header plus two zones: 00:00 on tariff 1 and 07:00 on tariff n % 4 + 1. So block
// 1 uses tariff 2, block 2 tariff 3, block 3 tariff 4, block 4 tariff 1 and block 5 tariff 2.
QStringList blocks(std::initializer_list<int> numbers)
{
    QStringList out;
    for (int n : numbers) {
        out.append(listingHeader(n));
        out.append(listingZoneLine(QStringLiteral("00"), QStringLiteral("00"), 1));
        out.append(listingZoneLine(QStringLiteral("07"), QStringLiteral("00"), n % 4 + 1));
    }
    return out;
}

// Cancels after `after` steps.
class CancelAfter final : public OperationProgress {
public:
    explicit CancelAfter(int after) : after_(after) {}
    void step(const QString& text, int, int) override { texts.append(text); }
    bool cancelRequested() const override { return texts.size() >= after_; }
    QStringList texts;

private:
    int after_;
};

}  // namespace

// The slots are declared here and defined below in the same order as their data functions.
class TestTariff : public QObject {
    Q_OBJECT
private slots:
    void listingLines_data();
    void listingLines();
    void blocksAndUsedSchedules();
    void wireRecords_data();
    void wireRecords();
    void replyDecoders_data();
    void replyDecoders();
    void holidayChecks_data();
    void holidayChecks();
    void holidayOrderAndMonthNumber();
    void fileRoundTrip();
    void fileNameRule_data();
    void fileNameRule();
    void malformedFilesRefused_data();
    void malformedFilesRefused();
    void refusalsNameTheirLine_data();
    void refusalsNameTheirLine();
    void readFromMeter();
    void readMarksWhatFailed_data();
    void readMarksWhatFailed();
    void writeModes_data();
    void writeModes();
    void writeHolidayLimit();
    void writeReportsWhatDidNotReachTheMeter_data();
    void writeReportsWhatDidNotReachTheMeter();
    void roundTripThroughTheMeter();
};

// ---- listing --------------------------------------------------------------------

void TestTariff::listingLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("header");
    // -1 means the line yields no number, and an empty byte array means it is not a zone line.
    QTest::addColumn<int>("number");  // -1: none
    QTest::addColumn<QByteArray>("zone");  // empty: not a zone line

    QTest::newRow("header 3") << listingHeader(3) << true << 3 << QByteArray();
    QTest::newRow("header 12") << QStringLiteral("  Суточное расписание №12") << true << 12 << QByteArray();
    // A header with no digits is still a header, but headerNumber yields nothing.
    QTest::newRow("header without digits") << QStringLiteral("  Суточное расписание №") << true << -1 << QByteArray();
    QTest::newRow("zone 07:30 t2") << QStringLiteral("  07:30 - 2 тариф") << false << -1 << hex("073002");
    QTest::newRow("zone 23:00 t1") << listingZoneLine(QStringLiteral("23"), QStringLiteral("00"), 1) << false << -1
                                   << hex("230001");
    QTest::newRow("not read") << TariffText::NotReadLine << false << -1 << QByteArray();
    // A one-digit hour and a missing tariff digit both make the zone line unparsable.
    QTest::newRow("one-digit hour") << QStringLiteral("  7:30 - 2 тариф") << false << -1 << QByteArray();
    QTest::newRow("no tariff") << QStringLiteral("  07:30 -  тариф") << false << -1 << QByteArray();
}

// The number is checked only on header lines; a parsed zone is compared through its wire bytes.
void TestTariff::listingLines()
{
    QFETCH(QString, line);
    QFETCH(bool, header);
    QFETCH(int, number);
    QFETCH(QByteArray, zone);
    QCOMPARE(isHeaderLine(line), header);
    if (header)
        QCOMPARE(headerNumber(line).value_or(-1), number);
    const auto parsed = parseZoneLine(line);
    QCOMPARE(parsed ? parsed->bytes() : QByteArray(), zone);
}

void TestTariff::blocksAndUsedSchedules()
{
    // The listing holds headers 12, 31 and 2. An empty line follows the zone under header 2, and
    // one more zone comes after it.
    const QStringList listing{listingHeader(12), QStringLiteral("  00:00 - 1 тариф"), listingHeader(31),
                              QStringLiteral("  00:00 - 2 тариф"), listingHeader(2), QStringLiteral("  06:00 - 3 тариф"),
                              QString(), QStringLiteral("  08:00 - 4 тариф")};
    // No header 1 exists, so findBlock yields nothing.
    QVERIFY(!findBlock(listing, 1));
    QCOMPARE(*findBlock(listing, 12), QStringList{QStringLiteral("  00:00 - 1 тариф")});
    // A block ends at an empty line.
    QCOMPARE(*findBlock(listing, 2), QStringList{QStringLiteral("  06:00 - 3 тариф")});
    // 31 keeps its block but is no member.
    QCOMPARE(usedFromListing(listing), (UsedSchedules{2, 12}));
    // The list is sorted numerically ("2" before "12"); an empty set gives an empty list.
    QCOMPARE(usedNumberList({2, 12, 1}), (QStringList{"1", "2", "12"}));
    QVERIFY(usedNumberList({}).isEmpty());
}

// ---- records and decoders ---------------------------------------------------------

void TestTariff::wireRecords_data()
{
    // Each row compares bytes built by one encoder against the expected hex.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("zone 07:30 t2") << ZoneRecord{0x07, 0x30, 2}.bytes() << hex("073002");
    // The day and month appear as BCD digits (25 gives 0x25, 12 gives 0x12), while the schedule
    // number is plain binary (11 gives 0x0b).
    QTest::newRow("8 March, 3") << holidayRecord(holiday("08", 3, 3)) << hex("080303");
    QTest::newRow("25 December, 11") << holidayRecord(holiday("25", 12, 11)) << hex("25120b");
    QTest::newRow("month record") << monthRecord(5, {1, 1, 1, 1, 1, 2, 2}) << hex("050101010101 0202");
    QTest::newRow("daily schedule 3") << dailySchedulePayload(3, {ZoneRecord{0, 0, 1}, ZoneRecord{0x07, 0, 2}})
                                      << hex("03000001070002");
    // The payload starts with 00 and ends with ff ff ff; the entry with an empty date is left out,
    // not sent as zeros.
    QTest::newRow("holidays, empty date left out")
        << holidaysPayload({holiday("08", 3, 3), holiday(QString(), 5, 2), holiday("25", 12, 11)})
        << hex("00080303 25120b ffffff");
    QTest::newRow("no holidays") << holidaysPayload({}) << hex("00ffffff");
    QTest::newRow("display list, tariffs 1 and 3") << lcdDisplayListPayload({1, 3}) << hex("0001000 20a0300040a0500");
    QTest::newRow("month read") << readMonthPayload(12) << hex("0c01");
    QTest::newRow("holiday read") << readHolidaysPayload() << hex("0014");
    // "7" and "07" both give 0x07, and "12" gives 0x12.
    QTest::newRow("BCD of 7, 07, 12") << QByteArray(1, char(bcdFromText("7"))) + char(bcdFromText("07")) +
                                             char(bcdFromText("12"))
                                      << hex("070712");
}

void TestTariff::wireRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    // Spaced hex makes a mismatch show the differing record.
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
}

void TestTariff::replyDecoders_data()
{
    // Month replies decode to one optional number per weekday, shown as "-" when absent. A holiday
    // reply that is not whole is shown as "не считано". Zones are rendered as listing block 3.
    QTest::addColumn<int>("kind");  // 0 month, 1 holidays, 2 daily schedule 3
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("month") << 0 << hex("0501010101010202") << QStringList{"1", "1", "1", "1", "1", "2", "2"};
    // The first byte is not among the cells. 0x00 and 0x1f come out as 0 and 31, with no range
    // check here.
    QTest::newRow("month 0 and 31") << 0 << hex("05001f0101010101") << QStringList{"0", "31", "1", "1", "1", "1", "1"};
    // A reply too short for seven cells leaves the missing ones empty rather than failing.
    QTest::newRow("month reply short") << 0 << hex("050102") << QStringList{"1", "2", "-", "-", "-", "-", "-"};
    QTest::newRow("holidays, two and end") << 1 << hex("010103 080303 ffffff")
                                           << QStringList{"01 января 3 1", "08 марта 3 3"};
    // An end mark at the start gives an empty list, which still counts as successfully read.
    QTest::newRow("holidays, end first") << 1 << hex("ffffff010103") << QStringList{};
    // A list that ends inside a record is not the meter's whole list.
    QTest::newRow("holidays, last cut") << 1 << hex("25120b 0803") << QStringList{"не считано"};
    // Month 13 has no genitive name, so its two digits stand in the month text and 13 is kept as
    // the number.
    QTest::newRow("holiday month 13") << 1 << hex("011301") << QStringList{"01 13 1 13"};
    QTest::newRow("zones") << 2 << hex("000001 070002 230001")
                           << QStringList{listingHeader(3), "  00:00 - 1 тариф", "  07:00 - 2 тариф",
                                          "  23:00 - 1 тариф"};
    QTest::newRow("zones, end first") << 2 << hex("ffffff") << QStringList{listingHeader(3)};
    // Zones cut inside a record make the whole reply unread.
    QTest::newRow("zones, cut") << 2 << hex("0000010700") << QStringList{"не считано"};
    // A lone ff after a complete record ends the list; it is not treated as a partial record.
    QTest::newRow("zones, end mark alone after a record") << 2 << hex("000001ff")
                                                       << QStringList{listingHeader(3), "  00:00 - 1 тариф"};
}

// Each decoder's result is flattened to strings so one QStringList comparison covers all three
// kinds.
void TestTariff::replyDecoders()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, expected);
    QStringList got;
    if (kind == 0) {
        for (const auto& n : decodeMonthReply(payload))
            got.append(n ? QString::number(*n) : QStringLiteral("-"));
    } else if (kind == 1) {
        const auto holidays = decodeHolidayReply(payload);
        if (!holidays)
            got.append(QStringLiteral("не считано"));
        for (const HolidayEntry& h : holidays.value_or(QList<HolidayEntry>{}))
            got.append(QStringLiteral("%1 %2 %3 %4").arg(h.date, h.month).arg(h.numbTR).arg(h.monthInt));
    } else {
        const auto zones = decodeZoneReply(payload);
        got = zones ? listingBlock(3, *zones) : QStringList{QStringLiteral("не считано")};
    }
    QCOMPARE(got, expected);
}

// ---- holidays ---------------------------------------------------------------------------

void TestTariff::holidayChecks_data()
{
    // `row` is the index of the first failing entry, or -1 if none fails; `message` is the text
    // reported for it.
    QTest::addColumn<QList<HolidayEntry>>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("message");
    QTest::newRow("31 April") << QList<HolidayEntry>{holiday("01", 1, 1), holiday("31", 4, 1)} << 1
                              << TariffText::ThirtyDays;
    QTest::newRow("31 November") << QList<HolidayEntry>{holiday("31", 11, 1)} << 0 << TariffText::ThirtyDays;
    QTest::newRow("29 February") << QList<HolidayEntry>{holiday("29", 2, 1)} << 0 << TariffText::February;
    // Both rows are invalid, but only the first is reported.
    QTest::newRow("first failing row wins")
        << QList<HolidayEntry>{holiday("30", 2, 1), holiday("31", 6, 1)} << 0 << TariffText::February;
    // The last day of a 30-day month, 28 February, 31 December and an entry with no date all pass;
    // an empty date is not checked.
    QTest::newRow("valid days") << QList<HolidayEntry>{holiday("30", 4, 1), holiday("28", 2, 1), holiday("31", 12, 1),
                                                       holiday(QString(), 2, 1)}
                                << -1 << QString();
}

void TestTariff::holidayChecks()
{
    QFETCH(QList<HolidayEntry>, rows);
    QFETCH(int, row);
    QFETCH(QString, message);
    // checkHolidays yields nothing when every row passes, hence the -1 and empty message defaults.
    const auto problem = checkHolidays(rows);
    QCOMPARE(problem ? problem->row : -1, row);
    QCOMPARE(problem ? problem->message : QString(), message);
}

void TestTariff::holidayOrderAndMonthNumber()
{
    // The entries are out of order, and their schedule numbers differ, so the sort cannot depend
    // on the number.
    QList<HolidayEntry> rows{holiday("25", 12, 4), holiday("01", 1, 4), holiday("08", 3, 4), holiday("02", 1, 5)};
    sortHolidays(rows);
    QStringList order;
    for (const auto& h : rows)
        order.append(h.date + QLatin1Char(' ') + h.month);
    // The result is ordered by month, then day.
    QCOMPARE(order, (QStringList{"01 января", "02 января", "08 марта", "25 декабря"}));

    HolidayEntry h = holiday("08", 5, 1);
    // Changing the month text to another genitive name resets the number from it: "марта" gives 3.
    h.month = QStringLiteral("марта");
    syncMonthInt(h);
    QCOMPARE(h.monthInt, 3);
    // Text that is not in the genitive list leaves the previous number as it was.
    h.month = QStringLiteral("Март");  // not a genitive name: the number stays
    syncMonthInt(h);
    QCOMPARE(h.monthInt, 3);
}

// ---- files ---------------------------------------------------------------------------------

void TestTariff::fileRoundTrip()
{
    // Months use schedules 1 and 2, and there are two listing blocks. The holidays are given in
    // reverse date order.
    TariffModel model = modelWith(QStringLiteral("1,1,1,1,1,2,2"), blocks({1, 2}),
                                  {holiday("25", 12, 2), holiday("08", 3, 1)});
    // Blanking July checks that a row of empty cells is written and read back.
    model.schedule.cells[6].fill(QString());  // an empty month row
    const QByteArray bytes = scheduleFileBytes(model);

    // The file's own lines: Base64 of Windows-1251 text, CR LF after each.
    QVERIFY(bytes.endsWith("\r\n"));
    // After dropping the final CR LF and splitting on LF, each line but the last still ends in CR.
    // The count is 12 months, 6 listing lines (two blocks of three), the marker and 2 holidays,
    // which makes 21.
    const QList<QByteArray> lines = bytes.chopped(2).split('\n');
    QCOMPARE(lines.size(), 12 + 6 + 1 + 2);
    // A month line is Base64 of its cells, each followed by '_': 1,1,1,1,1,2,2 gives
    // "1_1_1_1_1_2_2_".
    QCOMPARE(QByteArray::fromBase64(lines[0].chopped(1)), QByteArray("1_1_1_1_1_2_2_"));
    // The empty month gives seven underscores.
    QCOMPARE(QByteArray::fromBase64(lines[6].chopped(1)), QByteArray("_______"));
    // The marker line is plain Windows-1251 text, not Base64.
    QCOMPARE(lines[18].chopped(1), cp1251::encode(QStringLiteral("Особые дни")));
    // Holidays are written in model order, so the second one ends the file. Its fields are day,
    // month name, schedule number and month number, each followed by '_'.
    QCOMPARE(cp1251::decode(QByteArray::fromBase64(lines[20])), QStringLiteral("08_марта_1_3_"));

    const auto content = parseScheduleFile(bytes);
    QVERIFY(content);
    TariffModel loaded;
    // The starting value 4 checks that applying a file leaves the tariffs in use untouched.
    loaded.tariffsInUse = {4};
    applyScheduleFile(loaded, *content);
    QCOMPARE(loaded.schedule.cells, model.schedule.cells);
    QCOMPARE(loaded.listing, model.listing);
    // Loading sorts the holidays, which the file did not do.
    QCOMPARE(loaded.holidays, (QList<HolidayEntry>{holiday("08", 3, 1), holiday("25", 12, 2)}));  // sorted
    QCOMPARE(loaded.used, (UsedSchedules{1, 2}));
    QCOMPARE(loaded.origin, ListingOrigin::File);
    QCOMPARE(loaded.tariffsInUse, (TariffsInUse{4}));

    // An empty listing and no holidays load as such.
    const auto bare = parseScheduleFile(scheduleFileBytes(modelWith(QStringLiteral("1,1,1,1,1,1,1"), {})));
    QVERIFY(bare);
    QVERIFY(bare->listing.isEmpty());
    QVERIFY(bare->holidays.isEmpty());
}

void TestTariff::fileNameRule_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("used");
    // ".tr" is added unless the name already ends in lowercase ".tr"; ".TR" and other extensions
    // get it appended.
    QTest::newRow("no extension") << "/x/Зима" << "/x/Зима.tr";
    QTest::newRow(".tr") << "/x/Зима.tr" << "/x/Зима.tr";
    QTest::newRow(".TR") << "/x/Зима.TR" << "/x/Зима.TR.tr";
    QTest::newRow(".txt") << "/x/a.txt" << "/x/a.txt.tr";
}

void TestTariff::fileNameRule()
{
    QFETCH(QString, chosen);
    QFETCH(QString, used);
    QCOMPARE(scheduleFileName(chosen), used);
}

void TestTariff::malformedFilesRefused_data()
{
    const QByteArray good = scheduleFileBytes(modelWith(QStringLiteral("1,1,1,1,1,2,2"), blocks({1, 2}),
                                                        {holiday("08", 3, 1)}));
    const QList<QByteArray> lines = good.split('\n');
    // `without` drops a whole line. `replaced` swaps in new content and restores the CR the split
    // left at the line's end. Index 13 is a listing line, 18 the marker and 19 the holiday.
    auto without = [&](int index) {
        QList<QByteArray> l = lines;
        l.removeAt(index);
        return l.join('\n');
    };
    auto replaced = [&](int index, const QByteArray& line) {
        QList<QByteArray> l = lines;
        l[index] = line + "\r";
        return l.join('\n');
    };
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    QTest::newRow("empty file") << QByteArray() << "Особые дни";
    QTest::newRow("no marker") << without(18) << "Особые дни";
    // With no listing the marker follows the months directly. Dropping index 3 leaves eleven month
    // lines before it.
    QList<QByteArray> bare = scheduleFileBytes(modelWith(QStringLiteral("1,1,1,1,1,2,2"), {})).split('\n');
    bare.removeAt(3);
    QTest::newRow("eleven month lines") << bare.join('\n') << "12";
    QTest::newRow("month line not Base64") << replaced(2, "%%%") << "Base64";
    QTest::newRow("listing line not Base64") << replaced(13, "@@") << "Base64";
    // A month with six cells is refused, and the message mentions 7.
    QTest::newRow("month with six cells") << replaced(4, QByteArray("1_1_1_1_1_1_").toBase64()) << "7";
    // Three holiday fields, or a schedule number that is not a number, are both refused as a bad
    // holiday line.
    QTest::newRow("holiday with three fields")
        << replaced(19, cp1251::encode(QStringLiteral("08_марта_1")).toBase64()) << "праздник";
    QTest::newRow("holiday number not a number")
        << replaced(19, cp1251::encode(QStringLiteral("08_марта_x_3_")).toBase64()) << "праздник";
    // Binary content has no marker line, so it is refused for that reason.
    QTest::newRow("a spreadsheet") << QByteArray("\xD0\xCF\x11\xE0 binary") << "Особые дни";
}

void TestTariff::malformedFilesRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    QString error;
    QVERIFY(!parseScheduleFile(bytes, &error));
    QVERIFY2(error.contains(why), qPrintable(error));
}

// The refusals of a whole file's shape name the line where the file stops
// being a schedule file, as every other refusal does.
void TestTariff::refusalsNameTheirLine_data()
{
    // 12 month lines, the marker on line 13, one holiday on line 14.
    const QByteArray good =
        scheduleFileBytes(modelWith(QStringLiteral("1,1,1,1,1,2,2"), {}, {holiday("08", 3, 1)}));
    const QByteArray holidayLine = good.mid(good.lastIndexOf("\r\n", good.size() - 3) + 2);
    // The first month line, with its CR LF.
    const QByteArray monthLine = good.left(good.indexOf("\r\n") + 2);
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("last line cut") << good.chopped(2) << "строка 14: последняя строка не завершена";
    QTest::newRow("367 holidays") << good + holidayLine.repeated(366) << "строка 380: праздничных дней больше 366";
    // Fourteen lines plus 1836 copies make 1850 lines, one over the limit of 1849.
    QTest::newRow("1850 lines") << good + holidayLine.repeated(1849 - 14 + 1)
                                << "строка 1850: строк больше 1849";
    QTest::newRow("marker among the months")
        << good.mid(monthLine.size()) << "строка 12: строка \"Особые дни\" на месте строки месяца";
    // Three month lines and no marker name the whole range checked.
    QTest::newRow("no marker") << monthLine.repeated(3) << "строки 1–3: нет строки \"Особые дни\"";
}

void TestTariff::refusalsNameTheirLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    QString error;
    QVERIFY(!parseScheduleFile(bytes, &error));
    QVERIFY2(error.contains(refusal), qPrintable(error));
}

// ---- against the simulated meter ------------------------------------------------------------------

void TestTariff::readFromMeter()
{
    // Every month uses schedules 1 and 2, and January also holds 0 and 31, which are read back as
    // they stand. Schedule 3 is named only by a holiday.
    LineRig rig([](MeterState& m) {
        m.months.fill({1, 1, 1, 1, 1, 2, 2});
        m.months[0] = {1, 0, 31, 1, 1, 2, 2};
        m.dailySchedules = {{1, {{0, 0, 1}, {7, 0, 2}, {23, 0, 1}}}, {2, {{0, 0, 3}}}, {3, {{0, 0, 1}, {9, 30, 2}}}};
        m.holidays = {{1, 1, 3}, {8, 3, 3}};
    });
    TariffModel model;
    // The value set before the read is replaced by what the read derives from the schedules: {1,
    // 2, 3}.
    model.tariffsInUse = {4};
    CancelAfter progress(1000);
    const TariffReading r = ReadSchedulePage(*rig.link, model, progress);

    QVERIFY(r.complete);
    QCOMPARE(model.schedule.cells[0], (std::array<QString, 7>{"1", "0", "31", "1", "1", "2", "2"}));
    QCOMPARE(model.schedule.cells[11], (std::array<QString, 7>{"1", "1", "1", "1", "1", "2", "2"}));
    QCOMPARE(model.holidays, (QList<HolidayEntry>{holiday("01", 1, 3), holiday("08", 3, 3)}));
    // Schedule 3 counts as used because a holiday names it, even though no month does.
    QCOMPARE(model.used, (UsedSchedules{1, 2, 3}));
    QCOMPARE(model.listing, (QStringList{listingHeader(1), "  00:00 - 1 тариф", "  07:00 - 2 тариф",
                                         "  23:00 - 1 тариф", listingHeader(2), "  00:00 - 3 тариф",
                                         listingHeader(3), "  00:00 - 1 тариф", "  09:30 - 2 тариф"}));
    QCOMPARE(model.tariffsInUse, (TariffsInUse{1, 2, 3}));
    // 12 + 1 + U exchanges; each daily schedule once, 3 named only by holidays.
    QStringList expected;
    for (int i = 0; i < 12; ++i)
        expected.append(QStringLiteral("06/0b"));
    expected << "06/06" << "06/0a" << "06/0a" << "06/0a";
    QCOMPARE(rig.sentCommands(), expected);
    // The first and last progress texts show that steps are reported from the start of the month
    // loop through the last schedule.
    QCOMPARE(progress.texts.first(), QStringLiteral("Чтение тарифного расписания: 0 из 12 месяцев"));
    QCOMPARE(progress.texts.last(), QStringLiteral("Чтение суточного расписания 3"));
}

void TestTariff::readMarksWhatFailed_data()
{
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<int>("cancelAfter");
    QTest::addColumn<QList<int>>("unreadMonths");
    QTest::addColumn<bool>("holidaysUnread");
    QTest::addColumn<QList<int>>("unreadSchedules");
    // The number of frames sent after the session opened, repeats included. An undisturbed read of
    // meter A takes 12 + 1 + 3 = 16.
    QTest::addColumn<int>("exchanges");

    // Meter A: months name schedules 1 and 2, holidays name 3.
    QTest::newRow("refused month") << "status:06/0b:1:2" << 1000 << QList<int>{1} << false << QList<int>{} << 16;
    // With the holidays unread, schedule 3 is never learned, so one schedule read is skipped: 12 +
    // 1 + 2 = 15.
    QTest::newRow("garbled holidays") << "crc:06/06:1" << 1000 << QList<int>{} << true << QList<int>{} << 15;
    QTest::newRow("refused daily schedule") << "status:06/0a:1:2" << 1000 << QList<int>{} << false << QList<int>{1}
                                            << 16;
    QTest::newRow("silent from the first month") << "silence:06/0b@20210001:-1" << 1000
                                       << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12} << true << QList<int>{}
                                       << 3;  // one exchange: the request and its two repeats
    // Cancelling after five progress steps leaves the remaining months, the holidays and both
    // schedules the read months named unread, after only five exchanges.
    QTest::newRow("cancel after 5 months") << QString() << 5 << QList<int>{6, 7, 8, 9, 10, 11, 12} << true
                                           << QList<int>{1, 2} << 5;
}

void TestTariff::readMarksWhatFailed()
{
    QFETCH(QString, faultText);
    QFETCH(int, cancelAfter);
    QFETCH(QList<int>, unreadMonths);
    QFETCH(bool, holidaysUnread);
    QFETCH(QList<int>, unreadSchedules);
    QFETCH(int, exchanges);

    LineRig rig;
    if (!faultText.isEmpty())
        rig.bus->addFault(fault(faultText));
    TariffModel model;
    CancelAfter progress(cancelAfter);
    const TariffReading r = ReadSchedulePage(*rig.link, model, progress);

    // None of these rows completes, so each must name what it missed.
    QVERIFY(!r.complete);
    QCOMPARE(r.unreadMonths, unreadMonths);
    QCOMPARE(r.holidaysUnread, holidaysUnread);
    QCOMPARE(r.unreadSchedules, unreadSchedules);
    QCOMPARE(int(rig.sent().size()), exchanges);
    for (int m = 1; m <= 12; ++m) {
        const bool unread = unreadMonths.contains(m);
        // Each month's unread flag must match the row's list exactly, not just be set on the
        // failed months.
        QCOMPARE(model.schedule.unread[m - 1], unread);
        // A month not read shows no number from another reply.
        if (unread)
            QVERIFY(model.schedule.cells[m - 1][0].isEmpty());
    }
    QCOMPARE(!model.holidaysKnown, holidaysUnread);
    for (int n : unreadSchedules) {
        // An unread schedule's block holds only the not-read line.
        QCOMPARE(*findBlock(model.listing, n), QStringList{TariffText::NotReadLine});
    }
}

void TestTariff::writeModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("schedulesSent");
    QTest::addColumn<UsedSchedules>("used");
    QTest::addColumn<bool>("known");
    // Cells name 1 and 2; a holiday names 3 (tariffs 1 and 4); the listing
    // holds 1 to 5. The display list shows tariff 4 in both modes: schedule
    // 3 rules the holiday whether or not this mode sends it. Mode 0 does not
    // send it, so what the meter holds under 3 stays unknown.
    QTest::newRow("used only") << 0 << QStringList{"01", "02"} << UsedSchedules{1, 2} << false;
    // Mode 1 sends every schedule in the listing, so the tariffs in use become fully known.
    QTest::newRow("all") << 1 << QStringList{"01", "02", "03", "04", "05"} << UsedSchedules{1, 2, 3, 4, 5} << true;
}

void TestTariff::writeModes()
{
    QFETCH(int, mode);
    QFETCH(QStringList, schedulesSent);
    QFETCH(UsedSchedules, used);
    QFETCH(bool, known);

    LineRig rig;
    TariffModel model = modelWith(QStringLiteral("1,1,1,1,1,2,2"), blocks({1, 2, 3, 4, 5}), {holiday("08", 3, 3)});
    NoProgress progress;
    // 255 is passed as the frame-length limit. writeHolidayLimit passes 64, matching its meter's
    // own maximum.
    const TariffWriteResult r = WriteSchedulePage(*rig.link, model, WriteMode(mode), 255, progress);

    QVERIFY2(r.allWritten(), qPrintable(r.failureText()));
    // The schedule number is the first payload byte of each daily-schedule write.
    QStringList daily;
    for (const QString& s : rig.sent())
        if (s.startsWith(QStringLiteral("05/07")))
            daily.append(s.mid(6, 2));
    QCOMPARE(daily, schedulesSent);
    QCOMPARE(model.used, used);
    // The display list covers tariff 4 in both modes, because the holiday's schedule 3 decides it.
    QCOMPARE(r.displayed, (TariffsInUse{1, 2, 3, 4}));
    QCOMPARE(model.tariffsInUseKnown, known);
    if (known)
        QCOMPARE(model.tariffsInUse, (TariffsInUse{1, 2, 3, 4}));
    else
        QCOMPARE(model.tariffsUnknownReason, QStringLiteral("не известны зоны суточных расписаний № 3"));
    const QStringList sent = rig.sent();
    // Months are written first, from January to December, with the month number leading each
    // payload; the holidays come second to last and the display list last.
    QCOMPARE(sent.first(), QStringLiteral("05/08 0101010101010202"));
    QCOMPARE(sent.at(11), QStringLiteral("05/08 0c01010101010202"));
    QCOMPARE(sent.at(sent.size() - 2), QStringLiteral("05/04 00080303ffffff"));
    QCOMPARE(sent.last(), QStringLiteral("05/0e 000100020a030a040a050a"));
    // The simulated meter now holds exactly the one holiday that was written.
    QCOMPARE(rig.meter().holidays, (std::vector<Holiday>{{8, 3, 3}}));
}

void TestTariff::writeHolidayLimit()
{
    // The meter accepts frames of at most 64 bytes, and the same limit is passed to the write.
    LineRig rig([](MeterState& m) { m.maxFrameLength = 64; });
    QList<HolidayEntry> rows;
    // Seventeen dated January holidays, one more than fits.
    for (int i = 1; i <= 17; ++i)
        rows.append(holiday(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')), 1, 1));
    TariffModel model = modelWith(QStringLiteral("1,1,1,1,1,1,1"), blocks({1}), rows);
    NoProgress progress;
    TariffWriteResult r = WriteSchedulePage(*rig.link, model, WriteMode::UsedOnly, 64, progress);
    QCOMPARE(r.holidays, HolidayOutcome::TooMany);
    // 64 bytes hold the header, the checksum, the leading 00, FF FF FF
    // and 16 records.
    QCOMPARE(r.holidayLimit, 16);
    // Too many holidays means no holiday write is attempted at all, rather than a cut list.
    QVERIFY(!rig.sentCommands().contains(QStringLiteral("05/04")));
    // The rest of the run went on, and the operator learns why.
    QCOMPARE(rig.sentCommands().last(), QStringLiteral("05/0e"));
    QVERIFY(!r.allWritten());
    QVERIFY(r.failureText().contains(QStringLiteral("записей 17, счетчик принимает не более 16")));

    // 16 rows fit, and a row without a date is not sent.
    rows.removeLast();
    rows.append(holiday(QString(), 2, 1));
    rows.removeLast();
    model.holidays = rows;
    // Sixteen dated rows fit the same limit and are written.
    r = WriteSchedulePage(*rig.link, model, WriteMode::UsedOnly, 64, progress);
    QCOMPARE(r.holidays, HolidayOutcome::Written);
}

void TestTariff::writeReportsWhatDidNotReachTheMeter_data()
{
    QTest::addColumn<QString>("faultText");
    // "name7" makes January name schedule 7, which has no block. "emptyCell" blanks one May cell.
    // "holidaysUnknown" marks the holiday table as never read.
    QTest::addColumn<QString>("edit");  // what to change in the page first
    QTest::addColumn<QString>("reported");
    // The display list is made from the tariffs in use; it is not sent when
    // the write leaves part of what names them unknown.
    QTest::addColumn<bool>("displayListSent");
    // This is the report given when the display list is held back.
    const QString partial = QStringLiteral("список ЖКИ (тарифы в работе известны не полностью)");
    QTest::newRow("refused month") << "status:05/08:1:3" << "" << "месяцы Январь" << true;
    QTest::newRow("refused daily schedule") << "status:05/07:1:3" << "" << "суточные расписания № 1" << true;
    // A garbled reply whose schedule cannot be read back either.
    QTest::newRow("garbled daily schedule, read-back garbled")
        << "crc:05/07:1;crc:06/0a:1" << "" << "Запись не подтверждена (ответ счетчика искажен): суточные расписания № 1"
        << true;
    QTest::newRow("holidays refused") << "status:05/04:1:2" << "" << "праздничные дни" << true;
    QTest::newRow("display list refused") << "status:05/0e:1:2" << "" << "список ЖКИ" << true;
    // A named schedule with no block is reported and cannot be sent, so the tariffs in use stay
    // incomplete and the display list is held back.
    QTest::newRow("named but not listed") << "" << "name7" << "суточные расписания № 7 (их нет в списке справа)"
                                          << false;
    // A month with an empty cell is not written and is named in the report.
    QTest::newRow("month with empty cell") << "" << "emptyCell" << "месяцы с незаполненными ячейками Май" << false;
    QTest::newRow("empty cell: display list") << "" << "emptyCell" << partial << false;
    // Unknown holidays are not written, which also leaves the tariffs in use incomplete.
    QTest::newRow("holidays never read") << "" << "holidaysUnknown" << "таблица праздников не считана" << false;
    QTest::newRow("holidays never read: display list") << "" << "holidaysUnknown" << partial << false;
    QTest::newRow("meter falls silent") << "silence:any:-1" << "" << "Счетчик не отвечает" << false;
    // Silence after a write request is no refusal: the meter may have taken
    // it and only the replies been lost.
    QTest::newRow("silent on the first month: not confirmed")
        << "silence:any:-1" << "" << "Запись не подтверждена (счетчик не ответил): месяцы Январь" << false;
    QTest::newRow("silent on the holidays: not confirmed")
        << "silence:05/04:-1" << "" << "Запись не подтверждена (счетчик не ответил): праздничные дни" << false;
}

void TestTariff::writeReportsWhatDidNotReachTheMeter()
{
    QFETCH(QString, faultText);
    QFETCH(QString, edit);
    QFETCH(QString, reported);
    QFETCH(bool, displayListSent);
    LineRig rig;
    // A row may hold several faults separated by ';'.
    for (const QString& f : faultText.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        rig.bus->addFault(fault(f));
    TariffModel model = modelWith(QStringLiteral("1,1,1,1,1,2,2"), blocks({1, 2}), {holiday("08", 3, 1)});
    if (edit == QLatin1String("name7"))
        model.schedule.cells[0][0] = QStringLiteral("7");
    if (edit == QLatin1String("emptyCell"))
        model.schedule.cells[4][3].clear();
    if (edit == QLatin1String("holidaysUnknown"))
        model.holidaysKnown = false;
    NoProgress progress;
    const TariffWriteResult r = WriteSchedulePage(*rig.link, model, WriteMode::UsedOnly, 255, progress);
    QVERIFY(!r.allWritten());
    QVERIFY2(r.failureText().contains(reported), qPrintable(r.failureText()));
    // The sequence ended at the first exchange (the request and its two repeats).
    if (faultText.startsWith(QLatin1String("silence:any")))
        QCOMPARE(rig.sentCommands(), QStringList(3, QStringLiteral("05/08")));
    if (faultText.startsWith(QLatin1String("silence"))) {
        // Nothing unanswered is called unwritten, and nothing is sent after it.
        QVERIFY2(!r.failureText().contains(QStringLiteral("Не записано в счетчик: месяцы Январь")),
                 qPrintable(r.failureText()));
        QVERIFY2(!r.failureText().contains(QStringLiteral("Не записано в счетчик: праздничные дни")),
                 qPrintable(r.failureText()));
        // The last three frames are one request and its repeats, which shows that nothing was sent
        // after the meter fell silent.
        QCOMPARE(rig.sentCommands().last(), rig.sentCommands().value(rig.sentCommands().size() - 3));
    }
    // Holidays that were never read are not sent, so the meter's own table is kept.
    if (edit == QLatin1String("holidaysUnknown"))
        QVERIFY(!rig.sentCommands().contains(QStringLiteral("05/04")));
    // The display list is sent only when the rest of the run left the tariffs in use fully known.
    QCOMPARE(rig.sentCommands().contains(QStringLiteral("05/0e")), displayListSent);
}

void TestTariff::roundTripThroughTheMeter()
{
    LineRig rig;
    TariffModel model;
    NoProgress progress;
    // The first read loads the preset meter into the model, so the write starts from a complete
    // page.
    QVERIFY(ReadSchedulePage(*rig.link, model, progress).complete);
    // Change a month, add a holiday, write in mode 0, read again.
    model.schedule.cells[6] = {"2", "2", "2", "2", "2", "2", "2"};
    model.holidays.append(holiday("25", 12, 1));
    // Mode 0 writes the months, the used schedules, the holidays and the display list; the write
    // must report everything as written.
    QVERIFY(WriteSchedulePage(*rig.link, model, WriteMode::UsedOnly, 255, progress).allWritten());
    const TariffModel written = model;
    TariffModel reread;
    QVERIFY(ReadSchedulePage(*rig.link, reread, progress).complete);
    QCOMPARE(reread.schedule.cells, written.schedule.cells);
    // Both holiday lists are sorted before comparing, so only their contents count, not the order
    // in which the meter returns them.
    sortHolidays(reread.holidays);
    QList<HolidayEntry> expected = written.holidays;
    sortHolidays(expected);
    QCOMPARE(reread.holidays, expected);
    QCOMPARE(reread.listing, written.listing);
}

// Runs the tests without a GUI application object. The moc include supplies the Q_OBJECT code for
// the class defined in this file.
QTEST_GUILESS_MAIN(TestTariff)
#include "tst_tariff.moc"
