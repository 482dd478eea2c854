// Schedule files (*.tr): the whole tariff page in one file.
//
// Lines separated by CR LF (one after the last line too). Every line but the
// marker is Base64 of a Windows-1251 text:
//   12 lines     the weekday cells of January..December, each followed by "_"
//   n lines      the listing, line for line
//   1 line       the marker "Особые дни", not encoded
//   m lines      the holiday rows: Date_Month_NumbTR_MonthInt_
//
// Loading is all or nothing: a file that is not in this form gives a message
// naming the line and no content, so the page stays exactly as it was. A
// file is also refused when it holds what no meter can: a daily schedule
// number outside 1..30 (in a month cell, a listing header or a holiday), a
// daily schedule with more zones than a day has half hours, a holiday whose
// month number disagrees with its month name or whose day is not in that
// month, or more lines than a whole page can fill. A file larger than any
// schedule file can be is refused before it is read.
#pragma once

#include "tariff/tariff_model.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace solvex {

namespace ScheduleFileText {
inline const QString Marker = QStringLiteral("Особые дни");
inline const QString Extension = QStringLiteral(".tr");
inline const QString Filter = QStringLiteral("Файлы тарифных расписаний (*.tr)");
inline const QString Saved = QStringLiteral("Файл сохранен - ");
inline const QString Loaded = QStringLiteral("Загружен файл -");
}  // namespace ScheduleFileText

// What a schedule file can hold at most: 12 month lines, 30 daily schedules
// of a header and 48 zones (a zone starts on the hour or the half hour), the
// marker and a holiday for every day of a year; each line within
// kMaxLineBytes. Files larger than kMaxFileSize cannot be schedule files.
namespace ScheduleFileLimits {
inline constexpr int kMaxZones = 48;
inline constexpr int kMaxHolidays = 366;
inline constexpr int kMaxLines = kMonths + kMaxScheduleNumber * (1 + kMaxZones) + 1 + kMaxHolidays;
inline constexpr int kMaxLineBytes = 256;
inline constexpr qint64 kMaxFileSize = 64 * 1024;
}  // namespace ScheduleFileLimits

// The file's bytes for the page's content (holidays in their current order).
QByteArray scheduleFileBytes(const TariffModel& model);

// What a file holds.
struct ScheduleFileContent {
    std::array<std::array<QString, kWeekdays>, kMonths> cells{};
    QStringList listing;
    QList<HolidayEntry> holidays;
};

// Reads a file's bytes; empty with `error` set when they are not a schedule
// file (larger than the limit, no CR LF after the last line, no marker,
// fewer than 12 month lines, a line that is not Base64 or too long, a month
// or holiday line with fewer pieces than it must have, a number that is not
// a number) or hold what no meter can (see above). The error names the line.
std::optional<ScheduleFileContent> parseScheduleFile(const QByteArray& bytes, QString* error = nullptr);

// Reads the file `path` and parses it: refused at once, before a byte is
// read, when it is larger than ScheduleFileLimits::kMaxFileSize or not a
// regular file; `error` names the file and the cause.
std::optional<ScheduleFileContent> readScheduleFile(const QString& path, QString* error = nullptr);

// Puts a loaded file into the model: cells, listing (origin File), holidays
// sorted, UsedSchedules from the listing. TariffsInUse stays as it was.
void applyScheduleFile(TariffModel& model, const ScheduleFileContent& content);

// The save name by the extension rule: ".tr" is appended unless the name
// already ends in exactly ".tr" (compared case-sensitively).
QString scheduleFileName(const QString& chosen);

}  // namespace solvex
