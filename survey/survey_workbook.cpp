/*
 * Writes the survey table into the first sheet of an .xls workbook, cell by cell from
 * SurveyTable::text, under a port and time header. It also names the file after the port and the
 * survey's start time.
 */
#include "survey/survey_workbook.h"

#include "journals/journal_read.h"
#include "platform/xls_workbook.h"

namespace solvex {

void SurveyWorkbook(xls::Workbook& book, const SurveyTable& table, const SurveyExport& survey)
{
    xls::Sheet& sheet = book.sheet(0);
    sheet.rename(SurveyText::Title);
    sheet.setText(0, 0, QStringLiteral("Порт"));
    sheet.setText(0, 1, survey.port);
    sheet.setText(1, 0, QStringLiteral("Время опроса"));
    sheet.setText(1, 1, survey.surveyedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));

    const QStringList titles = SurveyTable::columnTitles();
    const xls::Format framed{xls::HAlign::Center, xls::VAlign::Center, 3, 12, false};
    const xls::Format stateFormat{xls::HAlign::Left, xls::VAlign::Center, 3, 12, false};
    for (int c = 0; c < titles.size(); ++c) {
        // The state column holds the causes, so it is wider and left-aligned; the other columns
        // are centred.
        sheet.setColumnWidth(c, c == SurveyTable::ColState ? 60 : 20);
        sheet.setText(kSurveyTitleRow, c, titles[c], framed);
    }
    int row = kSurveyFirstRow;
    for (int r = 0; r < table.rowCount(); ++r, ++row)
        for (int c = 0; c < titles.size(); ++c)
            sheet.setText(row, c, table.text(r, c), c == SurveyTable::ColState ? stateFormat : framed);
    if (!survey.partialNote.isEmpty())
        sheet.setText(row + 1, 0, survey.partialNote, xls::Format{xls::HAlign::Left});
}

QString surveyFileName(const QString& port, const QDateTime& surveyedAt, bool partial)
{
    // The time goes to the minute only; a partial survey's name gets JournalText::PartialMark
    // appended.
    return QStringLiteral("Опрос линии %1 %2%3.xls")
        .arg(port, surveyedAt.toString(QStringLiteral("yyyy-MM-dd HH-mm")),
             partial ? JournalText::PartialMark : QString());
}

}  // namespace solvex
