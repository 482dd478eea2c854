// The tariff schedule as the tool holds it: the 12 x 7 table of daily
// schedule numbers, the holiday table, the text listing of the daily
// schedules and the sets derived from them, with the byte records in which
// they travel to and from the meter.
//
// The main window owns one `TariffModel` for the whole run; the tariff page
// edits it, the read and the write replace or use it, the LCD page reads
// `TariffsInUse`. Nothing here knows a widget.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace solvex {

inline constexpr int kMonths = 12;
inline constexpr int kWeekdays = 7;
// Daily schedule numbers the main page accepts.
inline constexpr int kMaxScheduleNumber = 30;
inline constexpr int kMaxTariff = 4;

using UsedSchedules = std::set<int>;
using ReferencedSchedules = std::set<int>;
using TariffsInUse = std::set<int>;

namespace TariffText {
// Heading of the listing by where the listing came from.
inline const QString HeadingMeter = QStringLiteral("Используемые\n\rсуточные расписания");
// Its first letter is a Latin capital C, as the tool has always shown it.
inline const QString HeadingEditor = QStringLiteral("Cуточные расписания,\n\rзаписанные в счетчике");
inline const QString HeadingFile = QStringLiteral("Суточные расписания\n\rиз файла");
inline const QString HeaderPrefix = QStringLiteral("  Суточное расписание №");
inline const QString TariffSuffix = QStringLiteral(" тариф");
// The line that stands in a listing block whose daily schedule was not read.
inline const QString NotReadLine = QStringLiteral("  не считано");
}  // namespace TariffText

// Month names: nominative for the tariff table, genitive for holidays.
const QStringList& monthNames();
const QStringList& genitiveMonthNames();
// The position 1..12 of a genitive month name; empty for any other text.
std::optional<int> monthFromName(const QString& genitive);

// A number from a cell's text by an ordinary decimal conversion; empty when
// the text is not a decimal number.
std::optional<int> cellNumber(const QString& text);

// The tariff schedule: 12 month rows of seven weekday cells (Monday first),
// each the decimal text of a daily schedule number; empty until read or
// loaded.
struct TariffSchedule {
    std::array<std::array<QString, kWeekdays>, kMonths> cells{};
    // A month row whose read failed or was not reached: its cells are empty
    // and the page shows the row as not read.
    std::array<bool, kMonths> unread{};
};

struct HolidayEntry {
    QString date;       // "01".."31"
    QString month;      // genitive month name
    int numbTR = 0;     // daily schedule number
    int monthInt = 0;   // 1..12, follows `month`
    friend bool operator==(const HolidayEntry&, const HolidayEntry&) = default;
};

// Sets `monthInt` from `month` when the name is one of the twelve; any other
// text leaves it as it was.
void syncMonthInt(HolidayEntry& entry);

// The holiday order "Vozr": by MonthInt, then by Date compared as text,
// ascending. Rows that compare equal keep their order.
void sortHolidays(QList<HolidayEntry>& table);

// Where the current listing came from.
enum class ListingOrigin { Meter, Editor, File };
QString listingHeading(ListingOrigin origin);

// One zone of a daily schedule as it travels: start hour and minute
// (BCD) and the tariff.
struct ZoneRecord {
    std::uint8_t hour = 0;    // BCD
    std::uint8_t minute = 0;  // BCD
    std::uint8_t tariff = 0;
    QByteArray bytes() const;
    friend bool operator==(const ZoneRecord&, const ZoneRecord&) = default;
};

// What the tool knows the meter itself holds, as far as the tariffs in use
// depend on it: the daily schedule numbers that the meter's months and
// holidays name, and the tariffs of the zones of each daily schedule whose
// zones are known as the meter has them. The page's tables may differ from
// the meter (edits, a file); this does not follow them, only what a read
// saw or a confirmed write put there.
struct MeterTariffKnowledge {
    // Empty while the meter's months or holidays are not all known.
    std::optional<ReferencedSchedules> referenced;
    // Why `referenced` is not known, for the operator.
    QString referencedUnknown;
    // Daily schedule number -> the tariffs 1..4 of its zones.
    std::map<int, TariffsInUse> zoneTariffs;
};

struct TariffModel {
    TariffSchedule schedule;
    QList<HolidayEntry> holidays;
    // False when the holiday table does not describe the meter's (its read
    // failed or was not reached); a write then leaves the meter's holidays
    // alone, since rows added to an unread table would replace holidays
    // nobody has seen. A read or a file load makes it true again.
    bool holidaysKnown = true;
    QStringList listing;  // ScheduleListing
    ListingOrigin origin = ListingOrigin::Meter;
    UsedSchedules used;
    // The tariffs the meter's schedules select, as far as they are known.
    TariffsInUse tariffsInUse;
    // True only when `tariffsInUse` is exactly what the meter uses: its
    // months and holidays are known and so are the zones of every daily
    // schedule they name. Only then may the LCD list be written, since a
    // list made without a tariff in use could hide its energy.
    bool tariffsInUseKnown = false;
    // Why the tariffs in use are not known (empty while they are).
    QString tariffsUnknownReason;
    MeterTariffKnowledge meter;
};

namespace TariffText {
// Why the tariffs in use are not known.
inline const QString NothingRead = QStringLiteral("тарифное расписание не считано");
inline const QString ReadIncomplete = QStringLiteral("тарифное расписание и праздничные дни считаны не полностью");
inline const QString WriteUnconfirmed =
    QStringLiteral("запись тарифного расписания и праздничных дней подтверждена не полностью");
// "не известны зоны суточных расписаний № 2, 5"
QString zonesUnknown(const QList<int>& numbers);
}  // namespace TariffText

// The tariffs 1..4 that the zones select.
TariffsInUse zoneTariffs(const QList<ZoneRecord>& zones);
// Recomputes `tariffsInUse`, `tariffsInUseKnown` and the reason from
// `model.meter`. While not known, `tariffsInUse` holds the tariffs of the
// named schedules whose zones are known.
void refreshTariffsInUse(TariffModel& model);
// Nothing is known of the meter's tables (another meter, or none read yet).
void forgetMeterTables(TariffModel& model);
// A daily schedule of the meter now has `zones` (a confirmed write or a
// fresh read), or, when empty, zones nobody knows (a write that may or may
// not have reached it). Refreshes the tariffs in use.
void noteScheduleOnMeter(TariffModel& model, int number, const std::optional<QList<ZoneRecord>>& zones);

// The start-up state: 12 empty month rows, no holidays, an empty listing.
void CreateTable_TarRasp(TariffModel& model);
void CreateTable_Happy(TariffModel& model);

// ---- the listing -------------------------------------------------------------

QString listingHeader(int number);
// "  07:30 - 2 тариф" from the hour and minute texts and the tariff number.
QString listingZoneLine(const QString& hour, const QString& minute, int tariff);
bool isHeaderLine(const QString& line);
// The number of a header line: all its decimal digits read as one number;
// empty when the line has none.
std::optional<int> headerNumber(const QString& line);
// The zone lines of the block of `number`: from the first header of that
// number up to the next header, an empty line or the end. Empty when the
// listing has no such header.
std::optional<QStringList> findBlock(const QStringList& listing, int number);

// A zone line as a record; empty when the line does not have the zone
// form (no ":", hour or minute not two decimal digits, no tariff digits).
std::optional<ZoneRecord> parseZoneLine(const QString& line);

// The zones of the block of `number` as records; empty when the listing
// has no such block, the block has no line, or a line of it is no zone line.
std::optional<QList<ZoneRecord>> blockZones(const QStringList& listing, int number);

// `Create_List_STR` without the controls: the numbers 1..30 of the
// listing's headers.
UsedSchedules usedFromListing(const QStringList& listing);
// The used-number list: members in ascending order as decimal text.
QStringList usedNumberList(const UsedSchedules& used);
// Day list "01".."31".
const QStringList& dayList();

// Numbers 1..30 named in the tariff cells or the holidays' NumbTR.
ReferencedSchedules referencedSchedules(const TariffModel& model);

// ---- wire records --------------------------------------------------------------

// A BCD byte from a number's decimal text: its last two digits as the two
// nibbles ("7" and "07" give 0x07, "12" gives 0x12, "" gives 0x00).
std::uint8_t bcdFromText(const QString& text);
// Two BCD digits as text: 0x07 -> "07".
QString bcdDigits(std::uint8_t value);

// MonthRecord: month number, then the seven numbers, Monday first.
QByteArray monthRecord(int month, const std::array<int, kWeekdays>& numbers);
// HolidayRecord of a row: day, month (BCD), NumbTR (unsigned byte).
QByteArray holidayRecord(const HolidayEntry& entry);

// ---- reply decoders (never read past the payload) ---------------------------------

// A month reply: byte 0 not interpreted, bytes 1..7 the weekday numbers. A
// weekday beyond the end of a short reply is empty.
std::array<std::optional<int>, kWeekdays> decodeMonthReply(const QByteArray& payload);
// Records of 3 bytes up to the payload's end or a first byte 0xFF. A record
// cut short by the payload's end means the reply is not the whole list:
// empty then, so that the table or block is shown as not read rather than
// shorter than the meter's.
std::optional<QList<HolidayEntry>> decodeHolidayReply(const QByteArray& payload);
std::optional<QList<ZoneRecord>> decodeZoneReply(const QByteArray& payload);
// The listing lines of one daily schedule reply: its header, then one zone
// line per record.
QStringList listingBlock(int number, const QList<ZoneRecord>& zones);

}  // namespace solvex
