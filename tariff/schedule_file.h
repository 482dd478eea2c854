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
// and no content, so the page stays exactly as it was.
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

// The file's bytes for the page's content (holidays in their current order).
QByteArray scheduleFileBytes(const TariffModel& model);

// What a file holds.
struct ScheduleFileContent {
    std::array<std::array<QString, kWeekdays>, kMonths> cells{};
    QStringList listing;
    QList<HolidayEntry> holidays;
};

// Reads a file's bytes; empty with `error` set when they are not a schedule
// file (no marker, fewer than 12 month lines, a line that is not Base64, a
// month or holiday line with fewer pieces than it must have, a holiday number
// that is not a number).
std::optional<ScheduleFileContent> parseScheduleFile(const QByteArray& bytes, QString* error = nullptr);

// Puts a loaded file into the model: cells, listing (origin File), holidays
// sorted, UsedSchedules from the listing. TariffsInUse stays as it was.
void applyScheduleFile(TariffModel& model, const ScheduleFileContent& content);

// The save name by the extension rule: ".tr" is appended unless the name
// already ends in exactly ".tr" (compared case-sensitively).
QString scheduleFileName(const QString& chosen);

}  // namespace solvex
