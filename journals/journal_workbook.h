// The journal table last read as a spreadsheet: JournalWorkbook, its file
// name, and the check that the chosen file is not open in another program.
//
// Layout of the first sheet "0": rows 0 and 1 carry the titles (merged
// upper titles in row 0), data rows start at row 2. Columns are centred with
// a dashed blue frame. A sheet takes 65528 data rows (rows 2..65529); the
// rows that follow go on at row 2 of the next sheet "1", "2", ...
#pragma once

#include "journals/journal_read.h"

#include <QString>

namespace solvex {

namespace xls {
class Workbook;
}

namespace ExportText {
inline const QString FileOpen = QStringLiteral("Файл с таким именем открыт!");
inline const QString FileOpenReadOnly =
    QStringLiteral("Файл с таким именем открыт!\n\r     Закройте файл или\n\rсохраните с другим именем.\n\r");
inline const QString PathIdle = QStringLiteral("Путь к файлу");
}  // namespace ExportText

// A JournalWorkbook's sheets besides the first: R div 65530 + 1.
int journalAddedSheets(int rowCount);

// Fills `book` (a new workbook with its one sheet) with `table`: sheets
// "0".."N", the formats and titles of sheet "0", the data rows. A table
// that lacks records (JournalTable::partial) gets its note in column 0 of
// the second row under its last data row, left-aligned and unframed, so a
// partial journal never passes for a whole one.
void JournalWorkbook(xls::Workbook& book, const JournalTable& table);

// "Журнал №7 _счетчик № 12345678.xls"; a partial journal's name says so:
// "Журнал №7 _счетчик № 12345678 (неполный).xls".
QString journalFileName(int journal, const QString& factoryNumber, bool partial = false);

// OpenFileCheck: the refusal message for a file another program has open,
// empty when the file may be written.
QString OpenFileCheck(const QString& path);

}  // namespace solvex
