/*
 * Holds the helpers behind the tariff schedule: month-name lookups, the holiday sort, the text
 * listing of daily schedules and its parsing back into zone records, the BCD byte records sent to
 * the meter, and the decoders of its replies. TariffModel::meter records only what a read or a
 * confirmed write established. noteScheduleOnMeter and forgetMeterTables change it and always call
 * refreshTariffsInUse, so tariffsInUse, tariffsInUseKnown and the reason never lag behind it.
 * Listing text is built by listingBlock and listingZoneLine and read back by findBlock,
 * parseZoneLine and bcdFromText, so the line formats on both sides must stay in step.
 */
#include "tariff/tariff_model.h"

#include "link/frame.h"

#include <algorithm>

namespace solvex {

namespace {
// Narrows an int to one wire byte through std::uint8_t, keeping only its low eight bits: 0x130
// gives 0x30 and -1 gives 0xFF.
char ch(int v) { return static_cast<char>(static_cast<std::uint8_t>(v)); }
}  // namespace

const QStringList& monthNames()
{
    // Built once on the first call and shared by reference afterwards; index 0 is January, so
    // callers subtract one from a month number.
    static const QStringList names{
        QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"),
        QStringLiteral("Апрель"), QStringLiteral("Май"), QStringLiteral("Июнь"),
        QStringLiteral("Июль"), QStringLiteral("Август"), QStringLiteral("Сентябрь"),
        QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};
    return names;
}

const QStringList& genitiveMonthNames()
{
    static const QStringList names{
        QStringLiteral("января"), QStringLiteral("февраля"), QStringLiteral("марта"),
        QStringLiteral("апреля"), QStringLiteral("мая"), QStringLiteral("июня"),
        QStringLiteral("июля"), QStringLiteral("августа"), QStringLiteral("сентября"),
        QStringLiteral("октября"), QStringLiteral("ноября"), QStringLiteral("декабря")};
    return names;
}

std::optional<int> monthFromName(const QString& genitive)
{
    // An exact, case-sensitive match against the genitive list, so nominative names such as the
    // table's row titles are not found.
    const qsizetype i = genitiveMonthNames().indexOf(genitive);
    if (i < 0)
        return std::nullopt;
    // Index 0 becomes month 1, so "мая" at index 4 gives 5.
    return int(i) + 1;
}

std::optional<int> cellNumber(const QString& text)
{
    bool ok = false;
    // Surrounding spaces are dropped first, so " 7 " gives 7; an empty or blank cell fails the
    // conversion and yields no number.
    const int n = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

void syncMonthInt(HolidayEntry& entry)
{
    // A name not among the twelve keeps the previous monthInt, which then still decides the row's
    // place in sortHolidays.
    if (const auto m = monthFromName(entry.month))
        entry.monthInt = *m;
}

void sortHolidays(QList<HolidayEntry>& table)
{
    // stable_sort keeps rows with equal month and date in their existing order. Dates compare as
    // text, which orders them numerically because they are two-digit: "05" comes before "12".
    std::stable_sort(table.begin(), table.end(), [](const HolidayEntry& a, const HolidayEntry& b) {
        if (a.monthInt != b.monthInt)
            return a.monthInt < b.monthInt;
        return a.date < b.date;
    });
}

QString listingHeading(ListingOrigin origin)
{
    switch (origin) {
    case ListingOrigin::Meter: return TariffText::HeadingMeter;
    case ListingOrigin::Editor: return TariffText::HeadingEditor;
    case ListingOrigin::File: return TariffText::HeadingFile;
    }
    // Reached only for a value outside the three enumerators that the switch covers.
    return TariffText::HeadingMeter;
}

void CreateTable_TarRasp(TariffModel& model)
{
    // Replaces every month row with empty cells and clears every unread flag.
    model.schedule = TariffSchedule{};
    model.listing.clear();
    model.origin = ListingOrigin::Meter;
    model.used.clear();
    // The meter's tables are forgotten too, which leaves the tariffs in use unknown with the
    // NothingRead reason. The holiday table is not touched here; CreateTable_Happy resets it.
    forgetMeterTables(model);
}

// ---- the tariffs in use -----------------------------------------------------------

QString TariffText::zonesUnknown(const QList<int>& numbers)
{
    QStringList texts;
    for (int n : numbers)
        texts.append(QString::number(n));
    // Numbers appear in the given order, joined by ", ": [2, 5] gives "... № 2, 5".
    return QStringLiteral("не известны зоны суточных расписаний № %1").arg(texts.join(QStringLiteral(", ")));
}

TariffsInUse zoneTariffs(const QList<ZoneRecord>& zones)
{
    TariffsInUse out;
    for (const ZoneRecord& z : zones)
        if (z.tariff >= 1 && z.tariff <= kMaxTariff)
            out.insert(z.tariff);
    return out;
}

void refreshTariffsInUse(TariffModel& model)
{
    const MeterTariffKnowledge& meter = model.meter;
    model.tariffsInUse.clear();
    // Without the referenced set nothing can be derived; the meter's own reason is kept, or
    // NothingRead when it gives none.
    if (!meter.referenced) {
        model.tariffsInUseKnown = false;
        model.tariffsUnknownReason =
            meter.referencedUnknown.isEmpty() ? TariffText::NothingRead : meter.referencedUnknown;
        return;
    }
    QList<int> unknown;
    // Example: referenced {2, 5, 7} with zones known for 2 ({1, 2}) and 7 ({3}) gives tariffsInUse
    // {1, 2, 3}, unknown [5], not known, and a reason naming schedule 5. The set is walked in
    // ascending order, so the reason lists its numbers ascending.
    for (int n : *meter.referenced) {
        const auto it = meter.zoneTariffs.find(n);
        if (it == meter.zoneTariffs.end()) {
            unknown.append(n);
            continue;
        }
        model.tariffsInUse.insert(it->second.begin(), it->second.end());
    }
    model.tariffsInUseKnown = unknown.isEmpty();
    model.tariffsUnknownReason = unknown.isEmpty() ? QString() : TariffText::zonesUnknown(unknown);
}

void forgetMeterTables(TariffModel& model)
{
    // A default MeterTariffKnowledge drops referenced, its reason and every schedule's zones; the
    // refresh then marks the tariffs as unknown.
    model.meter = MeterTariffKnowledge{};
    refreshTariffsInUse(model);
}

void noteScheduleOnMeter(TariffModel& model, int number, const std::optional<QList<ZoneRecord>>& zones)
{
    // Known zones overwrite any earlier entry for the number. An empty optional erases it, so the
    // schedule counts as unknown until it is read again.
    if (zones)
        model.meter.zoneTariffs[number] = zoneTariffs(*zones);
    else
        model.meter.zoneTariffs.erase(number);
    refreshTariffsInUse(model);
}

void CreateTable_Happy(TariffModel& model)
{
    model.holidays.clear();
    // The empty table is declared to describe the meter, so a later write may replace the meter's
    // holidays with it.
    model.holidaysKnown = true;
}

// ---- the listing ----------------------------------------------------------------

QString listingHeader(int number) { return TariffText::HeaderPrefix + QString::number(number); }

QString listingZoneLine(const QString& hour, const QString& minute, int tariff)
{
    // The two leading spaces and TariffSuffix match what parseZoneLine strips back off: hour "07",
    // minute "30" and tariff 2 give "  07:30 - 2 тариф".
    return QStringLiteral("  ") + hour + QLatin1Char(':') + minute + QStringLiteral(" - ") +
           QString::number(tariff) + TariffText::TariffSuffix;
}

// Matches the prefix anywhere in the line, not only at its start.
bool isHeaderLine(const QString& line) { return line.contains(TariffText::HeaderPrefix); }

std::optional<int> headerNumber(const QString& line)
{
    QString digits;
    // Every decimal digit counts, wherever it stands: "  Суточное расписание №12" gives 12, and
    // any other digit in the line would be joined to it.
    for (QChar c : line)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    if (digits.isEmpty())
        return std::nullopt;
    // Many digits (a damaged file) give a number no schedule has.
    if (digits.size() > 6)
        return 1000000;
    return digits.toInt();
}

std::optional<QList<ZoneRecord>> blockZones(const QStringList& listing, int number)
{
    // A header with no zone lines after it yields an empty block, which counts as no zones here,
    // just like a missing header.
    const auto block = findBlock(listing, number);
    if (!block || block->isEmpty())
        return std::nullopt;
    QList<ZoneRecord> zones;
    for (const QString& line : *block) {
        // A single line that is not a zone, such as NotReadLine, rejects the whole block rather
        // than returning a shorter list.
        const auto zone = parseZoneLine(line);
        if (!zone)
            return std::nullopt;
        zones.append(*zone);
    }
    return zones;
}

std::optional<QStringList> findBlock(const QStringList& listing, int number)
{
    // Only the first header with the number counts; a later duplicate is never reached.
    for (qsizetype i = 0; i < listing.size(); ++i) {
        if (!isHeaderLine(listing[i]) || headerNumber(listing[i]) != number)
            continue;
        QStringList zones;
        for (qsizetype j = i + 1; j < listing.size(); ++j) {
            // An empty line or the next header ends the block; the header line itself is not
            // included.
            if (listing[j].isEmpty() || isHeaderLine(listing[j]))
                break;
            zones.append(listing[j]);
        }
        // A header at the very end returns an empty list, which differs from the empty optional
        // returned for a missing header.
        return zones;
    }
    return std::nullopt;
}

QByteArray ZoneRecord::bytes() const
{
    QByteArray out;
    // Wire order is hour, minute, tariff, the same order decodeZoneReply reads back.
    out.append(ch(hour));
    out.append(ch(minute));
    out.append(ch(tariff));
    return out;
}

namespace {
bool twoDigits(const QString& s)
{
    // QChar::isDigit also accepts non-ASCII decimal digits, so the code-point check limits both
    // characters to ASCII '0'..'9', which bcdFromText can read.
    return s.size() == 2 && s[0].isDigit() && s[1].isDigit() && s[0].unicode() < 128 && s[1].unicode() < 128;
}
}  // namespace

std::optional<ZoneRecord> parseZoneLine(const QString& line)
{
    // Trace "  07:30 - 2 тариф": the hour is "07" before the colon, the minute "30" before the
    // next space, and the remaining "- 2 тариф" yields the digits "2", giving {0x07, 0x30, 2}.
    QString rest = line.trimmed();
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QString hour = rest.left(colon);
    rest.remove(0, colon + 1);
    const qsizetype space = rest.indexOf(QLatin1Char(' '));
    if (space < 0)
        return std::nullopt;
    const QString minute = rest.left(space);
    rest.remove(0, space + 1);
    rest = rest.trimmed();
    QString digits;
    // All digits of the rest are joined, so a digit anywhere after the minute becomes part of the
    // tariff.
    for (QChar c : rest)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    // Up to three digits and at most 255 keep the tariff within one byte; the range 1..4 is not
    // checked here.
    if (!twoDigits(hour) || !twoDigits(minute) || digits.isEmpty() || digits.size() > 3)
        return std::nullopt;
    const int tariff = digits.toInt();
    if (tariff > 255)
        return std::nullopt;
    return ZoneRecord{bcdFromText(hour), bcdFromText(minute), static_cast<std::uint8_t>(tariff)};
}

UsedSchedules usedFromListing(const QStringList& listing)
{
    UsedSchedules used;
    for (const QString& line : listing) {
        if (!isHeaderLine(line))
            continue;
        const auto n = headerNumber(line);
        // Header numbers outside 1..kMaxScheduleNumber are left out, including the 1000000 of a
        // damaged header.
        if (n && *n >= 1 && *n <= kMaxScheduleNumber)
            used.insert(*n);
    }
    return used;
}

QStringList usedNumberList(const UsedSchedules& used)
{
    QStringList out;
    // std::set iterates in ascending order, so {7, 2} gives "2", "7".
    for (int n : used)
        out.append(QString::number(n));
    return out;
}

const QStringList& dayList()
{
    // Filled once by the lambda on the first call, with each day zero-padded to two digits.
    static const QStringList days = [] {
        QStringList d;
        for (int i = 1; i <= 31; ++i)
            d.append(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
        return d;
    }();
    return days;
}

ReferencedSchedules referencedSchedules(const TariffModel& model)
{
    ReferencedSchedules out;
    // Blank or non-numeric cells and numbers outside 1..30 are skipped; a number named in several
    // cells or holidays appears once.
    for (const auto& row : model.schedule.cells)
        for (const QString& cell : row)
            if (const auto n = cellNumber(cell); n && *n >= 1 && *n <= kMaxScheduleNumber)
                out.insert(*n);
    for (const HolidayEntry& h : model.holidays)
        if (h.numbTR >= 1 && h.numbTR <= kMaxScheduleNumber)
            out.insert(h.numbTR);
    return out;
}

// ---- wire records ------------------------------------------------------------------

std::uint8_t bcdFromText(const QString& text)
{
    QString digits;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    // Only the last two digits are kept: "2024" gives "24" and so 0x24.
    digits = digits.right(2);
    if (digits.isEmpty())
        return 0;
    // A single digit fills the low nibble: "7" gives 0x07, the same as "07".
    if (digits.size() == 1)
        return static_cast<std::uint8_t>(digits[0].unicode() - '0');
    return static_cast<std::uint8_t>(((digits[0].unicode() - '0') << 4) | (digits[1].unicode() - '0'));
}

QString bcdDigits(std::uint8_t value) { return bcdText(value); }

QByteArray monthRecord(int month, const std::array<int, kWeekdays>& numbers)
{
    // The month goes out as a plain byte, not BCD, unlike the holiday record's month; each
    // following schedule number is also a plain byte.
    QByteArray out(1, ch(month));
    for (int n : numbers)
        out.append(ch(n));
    return out;
}

QByteArray holidayRecord(const HolidayEntry& entry)
{
    QByteArray out;
    out.append(ch(bcdFromText(entry.date)));
    // The month is first turned into decimal text so that it can be BCD-encoded: 11 becomes "11"
    // and then 0x11.
    out.append(ch(bcdFromText(QString::number(entry.monthInt))));
    // NumbTR goes out as a plain byte.
    out.append(ch(entry.numbTR));
    return out;
}

// ---- reply decoders ------------------------------------------------------------------

std::array<std::optional<int>, kWeekdays> decodeMonthReply(const QByteArray& payload)
{
    // Index d holds byte 1 + d: a 5-byte payload fills Monday to Thursday from bytes 1..4 and
    // leaves the other three empty.
    std::array<std::optional<int>, kWeekdays> out{};
    for (int d = 0; d < kWeekdays; ++d)
        if (1 + d < payload.size())
            out[d] = ReplyFrame::byteAt(payload, 1 + d);
    return out;
}

namespace {
// Offsets of the 3-byte records before the end or a first byte 0xFF; empty
// when the payload ends inside a record (a record begun and not finished).
std::optional<QList<qsizetype>> recordOffsets(const QByteArray& payload)
{
    // Example: a 7-byte payload with no 0xFF record start gives offsets 0 and 3; the record at 6
    // is then incomplete, so the whole result is empty. An 0xFF at 6 instead ends the list
    // cleanly, because the marker is tested before the length.
    QList<qsizetype> out;
    for (qsizetype pos = 0; pos < payload.size(); pos += 3) {
        if (ReplyFrame::byteAt(payload, pos) == 0xFF)
            break;
        if (pos + 3 > payload.size())
            return std::nullopt;
        out.append(pos);
    }
    return out;
}
}  // namespace

std::optional<QList<HolidayEntry>> decodeHolidayReply(const QByteArray& payload)
{
    const auto offsets = recordOffsets(payload);
    if (!offsets)
        return std::nullopt;
    QList<HolidayEntry> out;
    for (qsizetype pos : *offsets) {
        HolidayEntry h;
        // The day and month bytes are BCD and are turned into their two digits: 0x11 gives "11"
        // and month 11.
        h.date = bcdDigits(ReplyFrame::byteAt(payload, pos));
        const QString monthText = bcdDigits(ReplyFrame::byteAt(payload, pos + 1));
        h.monthInt = monthText.toInt();
        // A month the meter should never send keeps its digits as its name.
        h.month = h.monthInt >= 1 && h.monthInt <= kMonths ? genitiveMonthNames().at(h.monthInt - 1) : monthText;
        // The schedule number is the raw byte.
        h.numbTR = ReplyFrame::byteAt(payload, pos + 2);
        out.append(h);
    }
    return out;
}

std::optional<QList<ZoneRecord>> decodeZoneReply(const QByteArray& payload)
{
    const auto offsets = recordOffsets(payload);
    if (!offsets)
        return std::nullopt;
    QList<ZoneRecord> out;
    for (qsizetype pos : *offsets)
        out.append(ZoneRecord{ReplyFrame::byteAt(payload, pos), ReplyFrame::byteAt(payload, pos + 1),
                              ReplyFrame::byteAt(payload, pos + 2)});
    return out;
}

QStringList listingBlock(int number, const QList<ZoneRecord>& zones)
{
    // The header comes first so that findBlock and blockZones can locate the block again by its
    // number.
    QStringList out{listingHeader(number)};
    for (const ZoneRecord& z : zones)
        out.append(listingZoneLine(bcdDigits(z.hour), bcdDigits(z.minute), z.tariff));
    return out;
}

}  // namespace solvex
