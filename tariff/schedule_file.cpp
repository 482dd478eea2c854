/*
 * Writes the tariff page into a schedule file and reads it back. scheduleFileBytes emits the month
 * lines, the listing lines, the raw marker and the holiday lines, each ending in CR LF and each
 * except the marker being Base64 of Windows-1251 text. parseScheduleFile first checks size, line
 * count, line length, the marker's place, the final CR LF and the holiday count. It then decodes
 * the month, listing and holiday sections in that order, each with its own validator, and the
 * first fault returns nothing with an error naming the line. readScheduleFile reads the bytes
 * under the size limit and then parses them, and applyScheduleFile copies a parsed content into
 * the model.
 */
#include "tariff/schedule_file.h"

#include "link/frame.h"
#include "platform/atomic_file.h"
#include "platform/cp1251.h"
#include "platform/file_error.h"

#include <QFileInfo>

#include <cerrno>
#include <set>

namespace solvex {

namespace {

const QByteArray kCrLf("\r\n");

QByteArray encodeLine(const QString& text) { return cp1251::encode(text).toBase64(); }

// With AbortOnBase64DecodingErrors, any character outside Base64 gives nullopt, which the parser
// reports as "не в кодировке Base64".
std::optional<QString> decodeLine(const QByteArray& line)
{
    const auto decoded = QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return cp1251::decode(*decoded);
}

// Cuts a text at each "_": the pieces before each separator, in order.
// Text after the last "_" is not a piece.
QStringList pieces(const QString& text)
{
    QStringList out = text.split(QLatin1Char('_'));
    // split always yields at least one element, so there is always one to drop. "3_5_" gives
    // ["3","5",""] and then ["3","5"], while "3" gives no pieces.
    out.removeLast();
    return out;
}

QString bad(const QString& why) { return QStringLiteral("Файл не является файлом тарифного расписания: ") + why; }

}  // namespace

QByteArray scheduleFileBytes(const TariffModel& model)
{
    QByteArray out;
    // Each cell is followed by "_", which gives exactly the pieces that pieces() cuts back out.
    for (const auto& row : model.schedule.cells) {
        QString text;
        for (const QString& cell : row)
            text += cell + QLatin1Char('_');
        out += encodeLine(text) + kCrLf;
    }
    for (const QString& line : model.listing)
        out += encodeLine(line) + kCrLf;
    out += cp1251::encode(ScheduleFileText::Marker) + kCrLf;
    for (const HolidayEntry& h : model.holidays) {
        // numbTR and monthInt are written as numbers, so an unfilled holiday is written as "0",
        // which toInt accepts when reading.
        const QString text = h.date + QLatin1Char('_') + h.month + QLatin1Char('_') + QString::number(h.numbTR) +
                             QLatin1Char('_') + QString::number(h.monthInt) + QLatin1Char('_');
        out += encodeLine(text) + kCrLf;
    }
    return out;
}

namespace {

using namespace ScheduleFileLimits;

// Lines are named 1-based: index 0 is "строка 1".
QString lineName(qsizetype index) { return QStringLiteral("строка %1").arg(index + 1); }

// A daily schedule number of a cell or a holiday: empty text (not filled)
// or 1..30.
bool scheduleNumberFits(const QString& text)
{
    // Text of only spaces counts as not filled.
    if (text.trimmed().isEmpty())
        return true;
    const std::optional<int> n = cellNumber(text);
    return n && *n >= 1 && *n <= kMaxScheduleNumber;
}

// Why a holiday row cannot be a meter's holiday; empty when it can. A row
// the operator left unfilled (no day, no month, no number) is kept. Day 29-31
// of a shorter month loads: the tariff write stops at that row and names the
// month's length, and the technician corrects it on the page.
QString holidayFault(const HolidayEntry& h)
{
    // Checks run in this order: the month name, then name against number, then a number without a
    // name, then the day, then the schedule number. For example, if monthFromName gives 3 and
    // monthInt is 4, the mismatch is reported. The day must be exactly two characters, so "7" is
    // refused and "07" passes. numbTR 0 means not filled.
    const std::optional<int> named = monthFromName(h.month);
    if (!h.month.isEmpty() && !named)
        return QStringLiteral("«%1» не название месяца").arg(h.month);
    if (named && h.monthInt != *named)
        return QStringLiteral("номер месяца %1 не совпадает с названием «%2» (месяц %3)")
            .arg(h.monthInt)
            .arg(h.month)
            .arg(*named);
    if (!named && h.monthInt != 0)
        return QStringLiteral("номер месяца %1 без названия месяца").arg(h.monthInt);
    if (!h.date.isEmpty()) {
        const std::optional<int> day = cellNumber(h.date);
        if (h.date.size() != 2 || !day || *day < 1 || *day > 31)
            return QStringLiteral("«%1» не число месяца 01–31").arg(h.date);
    }
    if (h.numbTR != 0 && (h.numbTR < 1 || h.numbTR > kMaxScheduleNumber))
        return QStringLiteral("номер суточного расписания %1 вне 1–%2").arg(h.numbTR).arg(kMaxScheduleNumber);
    return {};
}

// Why a listing line cannot stand where it is; empty when it can. `zones`
// counts the lines of the current block, `seen` the headers so far.
QString listingFault(const QString& line, int& zones, std::set<int>& seen)
{
    // A header resets the zone count. seen.insert returning false means the number repeats.
    if (isHeaderLine(line)) {
        const std::optional<int> n = headerNumber(line);
        if (!n || *n < 1 || *n > kMaxScheduleNumber)
            return QStringLiteral("номер суточного расписания вне 1–%1").arg(kMaxScheduleNumber);
        if (!seen.insert(*n).second)
            return QStringLiteral("суточное расписание №%1 уже было выше").arg(*n);
        zones = 0;
        return {};
    }
    // Empty lines always pass and do not count as zones.
    if (line.isEmpty())
        return {};
    if (seen.empty())
        return QStringLiteral("строка списка до первого суточного расписания");
    // The "не считано" line skips the time check but still counts toward the block's zones.
    if (line != TariffText::NotReadLine) {
        const std::optional<ZoneRecord> zone = parseZoneLine(line);
        if (!zone)
            return QStringLiteral("не строка тарифной зоны");
        // Times are BCD, so a stored 0x24 decodes to 24 and is refused.
        const int hour = fromBcd(zone->hour);
        const int minute = fromBcd(zone->minute);
        if (hour > 23 || minute > 59)
            return QStringLiteral("нет такого времени суток");
    }
    // The count is raised first, so the 49th line of a block is the one reported.
    if (++zones > kMaxZones)
        return QStringLiteral("в суточном расписании больше %1 зон").arg(kMaxZones);
    return {};
}

}  // namespace

std::optional<ScheduleFileContent> parseScheduleFile(const QByteArray& bytes, QString* error)
{
    // The message is written only when the caller passed an error pointer.
    auto fail = [error](const QString& why) -> std::optional<ScheduleFileContent> {
        if (error)
            *error = bad(why);
        return std::nullopt;
    };
    auto failAt = [&](qsizetype line, const QString& why) { return fail(lineName(line) + QStringLiteral(": ") + why); };

    if (bytes.size() > kMaxFileSize)
        return fail(QStringLiteral("файл больше %1").arg(kMaxFileSize / 1024) + QStringLiteral(" КБ"));

    // Splitting on LF and chopping a trailing CR gives the lines without their terminators.
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    // The CR LF after the last line leaves one empty piece.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // With 12 months and 30 schedules, kMaxLines is 12 + 30·49 + 1 + 366 = 1849. The reported line
    // is the first one past the limit.
    if (lines.size() > kMaxLines)
        return failAt(kMaxLines, QStringLiteral("строк больше %1").arg(kMaxLines));
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].size() > kMaxLineBytes)
            return failAt(i, QStringLiteral("длиннее %1 байт").arg(kMaxLineBytes));

    // Base64 output is pure ASCII, while the encoded marker holds Cyrillic bytes above 0x7F, so no
    // encoded line can contain it. The first line that contains it is the marker.
    const QByteArray marker = cp1251::encode(ScheduleFileText::Marker);
    qsizetype k = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(marker)) {
            k = i;
            break;
        }
    }
    if (k < 0)
        return fail(lines.isEmpty() ? QStringLiteral("файл пуст, нет строки \"Особые дни\"")
                                    : QStringLiteral("строки 1–%1: нет строки \"Особые дни\"").arg(lines.size()));
    // A marker among the first 12 lines leaves fewer than 12 month lines.
    if (k < kMonths)
        return failAt(k, QStringLiteral("строка \"Особые дни\" на месте строки месяца: меньше 12 строк месяцев"));
    // Every line ends in CR LF, the last one too: a file without it was cut.
    if (!bytes.endsWith(kCrLf))
        return failAt(lines.size() - 1, QStringLiteral("последняя строка не завершена (нет CR LF): файл обрезан"));
    // Empty holiday lines count here even though they are skipped later. The reported line is the
    // first past kMaxHolidays.
    if (lines.size() - k - 1 > kMaxHolidays)
        return failAt(k + 1 + kMaxHolidays, QStringLiteral("праздничных дней больше %1").arg(kMaxHolidays));

    ScheduleFileContent content;
    for (int m = 0; m < kMonths; ++m) {
        const auto text = decodeLine(lines[m]);
        if (!text)
            return failAt(m, QStringLiteral("не в кодировке Base64"));
        const QStringList cells = pieces(*text);
        // Fewer than 7 pieces are refused and extra pieces are ignored. The quoted cell is cut to
        // 20 characters to keep the message short.
        if (cells.size() < kWeekdays)
            return failAt(m, QStringLiteral("в строке месяца меньше 7 ячеек"));
        for (int d = 0; d < kWeekdays; ++d) {
            if (!scheduleNumberFits(cells[d]))
                return failAt(m, QStringLiteral("«%1» не номер суточного расписания 1–%2")
                                     .arg(cells[d].left(20))
                                     .arg(kMaxScheduleNumber));
            content.cells[m][d] = cells[d];
        }
    }
    // zones and headers carry across the listing lines, so each line is judged within its block
    // and against all headers above it.
    int zones = 0;
    std::set<int> headers;
    for (qsizetype i = kMonths; i < k; ++i) {
        const auto text = decodeLine(lines[i]);
        if (!text)
            return failAt(i, QStringLiteral("не в кодировке Base64"));
        if (const QString why = listingFault(*text, zones, headers); !why.isEmpty())
            return failAt(i, why);
        content.listing.append(*text);
    }
    for (qsizetype i = k + 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const auto text = decodeLine(lines[i]);
        if (!text)
            return failAt(i, QStringLiteral("не в кодировке Base64"));
        // At least four pieces are needed and extras are ignored. An empty or non-numeric NumbTR
        // or MonthInt fails toInt and is refused.
        const QStringList fields = pieces(*text);
        bool numbOk = false;
        bool monthOk = false;
        HolidayEntry h;
        if (fields.size() >= 4) {
            h.date = fields[0];
            h.month = fields[1];
            h.numbTR = fields[2].toInt(&numbOk);
            h.monthInt = fields[3].toInt(&monthOk);
        }
        if (fields.size() < 4 || !numbOk || !monthOk)
            return failAt(i, QStringLiteral("строка праздника не разобрана"));
        if (const QString why = holidayFault(h); !why.isEmpty())
            return failAt(i, QStringLiteral("праздник «%1»: ").arg(text->left(40)) + why);
        content.holidays.append(h);
    }
    return content;
}

std::optional<ScheduleFileContent> readScheduleFile(const QString& path, QString* error)
{
    const QString name = QFileInfo(path).fileName();
    auto fail = [&](const QString& why) -> std::optional<ScheduleFileContent> {
        if (error)
            *error = QStringLiteral("Файл %1 не загружен: %2").arg(name, why);
        return std::nullopt;
    };
    // Missing is reported with the system's text for ENOENT, and TooLarge shows both sizes.
    const FileReadResult read = readFileLimited(path, kMaxFileSize);
    switch (read.status) {
    case FileReadResult::Status::Missing:
        return fail(fileErrorCause(ENOENT));
    case FileReadResult::Status::TooLarge:
        return fail(QStringLiteral("размер %1 больше предела файла тарифного расписания %2")
                        .arg(sizeText(read.size), sizeText(kMaxFileSize)));
    case FileReadResult::Status::Failed:
        return fail(read.cause);
    case FileReadResult::Status::Read:
        break;
    }
    QString why;
    std::optional<ScheduleFileContent> content = parseScheduleFile(read.bytes, &why);
    // Parse errors already carry the "not a schedule file" prefix and a line name, so only the
    // file name is put before them.
    if (!content && error)
        *error = name + QStringLiteral(": ") + why;
    return content;
}

void applyScheduleFile(TariffModel& model, const ScheduleFileContent& content)
{
    // unread is reset because every cell now comes from the file.
    model.schedule.cells = content.cells;
    model.schedule.unread = {};
    model.listing = content.listing;
    model.origin = ListingOrigin::File;
    model.holidays = content.holidays;
    model.holidaysKnown = true;
    // Holidays are sorted after being copied in, and UsedSchedules is recomputed from the new
    // listing.
    sortHolidays(model.holidays);
    model.used = usedFromListing(model.listing);
}

QString scheduleFileName(const QString& chosen)
{
    // The comparison is case-sensitive: "plan.tr" is kept and "plan.TR" becomes "plan.TR.tr".
    if (chosen.endsWith(ScheduleFileText::Extension, Qt::CaseSensitive))
        return chosen;
    return chosen + ScheduleFileText::Extension;
}

}  // namespace solvex
