// The survey as a spreadsheet, written with the tool's .xls writer.
//
// Sheet "Опрос линии": row 0 "Порт" and the port, row 1 "Время опроса" and
// the survey's PC time, row 3 the column titles of the page, then one row per
// listed meter with its values and its state (the cause of what was not
// read). A survey that was cancelled or left values unread gets its note in
// column 0 of the second row under the last meter, and its file name says
// " (неполный)", as a partial journal's does.
#pragma once

#include "survey/survey_table.h"

#include <QDateTime>
#include <QString>

namespace solvex {

namespace xls {
class Workbook;
}

inline constexpr int kSurveyTitleRow = 3;
inline constexpr int kSurveyFirstRow = 4;

struct SurveyExport {
    QString port;          // "COM3"
    QDateTime surveyedAt;  // when the survey began
    // Empty for a complete survey; otherwise what it left out.
    QString partialNote;
};

void SurveyWorkbook(xls::Workbook& book, const SurveyTable& table, const SurveyExport& survey);

// "Опрос линии COM3 2026-12-13 18-40.xls"; a partial survey's name says so:
// "Опрос линии COM3 2026-12-13 18-40 (неполный).xls".
QString surveyFileName(const QString& port, const QDateTime& surveyedAt, bool partial);

}  // namespace solvex
