/*
 * Writes a JournalTable into an xls workbook and names its file. JournalWorkbook first adds the
 * sheets that journalAddedSheets counts, then builds the two title rows of sheet "0" in the
 * journal-3 or journal-7/8 layout. It spreads the data rows over the sheets in blocks of
 * kExportRowsPerSheet and writes a partial table's note under the last row. journalFileName and
 * OpenFileCheck serve the save step around it.
 */
#include "journals/journal_workbook.h"

#include "platform/open_file_state.h"
#include "platform/xls_workbook.h"

#include <QDir>
#include <QFileInfo>

namespace solvex {

namespace {

const QString kRecordNumber = QStringLiteral("№ записи");
const QString kDate = QStringLiteral("Дата");
const QString kTime = QStringLiteral("Время");

}  // namespace

// Example: 0 rows give 1 added sheet and 65530 rows give 2; with the renamed first sheet, the book
// holds added + 1 sheets.
int journalAddedSheets(int rowCount) { return rowCount / 65530 + 1; }

void JournalWorkbook(xls::Workbook& book, const JournalTable& table)
{
    const int rowCount = int(table.rows.size());
    const int added = journalAddedSheets(rowCount);
    for (int i = 1; i <= added; ++i)
        book.addSheet(QString::number(i));
    // The first sheet is renamed after the others are added, so the names run "0", "1", ... in
    // order.
    book.sheet(0).rename(QStringLiteral("0"));

    xls::Sheet& first = book.sheet(0);
    const bool power = table.journal == kJournalPower;
    // Journal 3 rows have 5 fields and journal 7/8 rows have 9; fields past this count are not
    // written.
    const int columns = power ? 5 : 9;
    first.setColumnWidth(1, 10);
    if (power)
        first.setColumnWidth(3, 10);
    xls::frameTitleArea(first, columns);

    first.setText(0, 0, kRecordNumber);
    if (power) {
        first.merge(0, 1, 0, 2, QStringLiteral("Отключение"));
        first.merge(0, 3, 0, 4, QStringLiteral("Включение"));
        first.setText(1, 1, kDate);
        first.setText(1, 2, kTime);
        first.setText(1, 3, kDate);
        first.setText(1, 4, kTime);
    } else {
        first.merge(0, 1, 0, 2, QStringLiteral("Записано"));
        first.merge(0, 3, 0, 8,
                    table.journal == kJournalMonthly ? QStringLiteral("Помесячная потребленная энергия по тарифам")
                                                     : QStringLiteral("Посуточная потребленная энергия по тарифам"));
        first.setText(1, 1, kDate);
        first.setText(1, 2, kTime);
        for (int t = 0; t < kMaxJournalEnergies; ++t)
            first.setText(1, 3 + t, QStringLiteral("Тариф %1").arg(t));
    }

    using xls::kExportFirstRow;
    using xls::kExportRowsPerSheet;
    for (int i = 0; i < rowCount; ++i) {
        // Row i goes to sheet i / kExportRowsPerSheet at row kExportFirstRow + i %
        // kExportRowsPerSheet, so each sheet restarts at the first data row.
        const int sheetIndex = i / kExportRowsPerSheet;
        // More rows than the sheets named for them (beyond any journal's
        // 16-bit count): further sheets keep the numbering.
        while (sheetIndex >= book.sheetCount())
            book.addSheet(QString::number(book.sheetCount()));
        xls::Sheet& sheet = book.sheet(sheetIndex);
        const int row = kExportFirstRow + i % kExportRowsPerSheet;
        const QStringList& fields = table.rows[i];
        for (int c = 0; c < columns && c < fields.size(); ++c)
            sheet.setText(row, c, fields[c]);
    }

    if (table.partial()) {
        // One empty row under the data, then the note: on the sheet the last
        // row went to (the first sheet when no row arrived).
        const int last = rowCount - 1;
        xls::Sheet& sheet = book.sheet(last < 0 ? 0 : last / kExportRowsPerSheet);
        // Example: with 10 rows on one sheet, the last sits at offset 9 and the note goes at
        // offset 11, leaving one empty row between; with no rows, the note goes at offset 1.
        const int row = kExportFirstRow + (last < 0 ? 0 : last % kExportRowsPerSheet + 1) + 1;
        const QString note =
            table.note.isEmpty() ? JournalText::incomplete(rowCount, table.stored) : table.note;
        xls::Format plain;
        plain.hAlign = xls::HAlign::Left;
        sheet.setText(row, 0, note, plain);
    }
}

QString journalFileName(int journal, const QString& factoryNumber, bool partial)
{
    // The two-argument arg fills %2 with the factory number and %3 with the partial mark or
    // nothing in one pass, so a percent sign inside the number is not read as a placeholder.
    return QStringLiteral("Журнал №%1 _счетчик № %2%3.xls")
        .arg(journal)
        .arg(factoryNumber, partial ? JournalText::PartialMark : QString());
}

QString OpenFileCheck(const QString& path)
{
    // Each state maps to a refusal message, or to an empty string for Free, which means the file
    // may be written.
    switch (openFileState(path)) {
    case OpenFileState::Open:
        return ExportText::FileOpen;
    case OpenFileState::OpenReadOnly:
        return ExportText::FileOpenReadOnly;
    case OpenFileState::Free:
        break;
    }
    return {};
}

}  // namespace solvex
