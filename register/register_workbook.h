// The meter register as a spreadsheet: RegisterWorkbook and its file name.
//
// Sheets "0".."4"; sheets "0".."3" carry the titles and formats (merged
// upper titles "№", "Дата ", "Служебные" in row 0, lower titles in row 1);
// "4" stays empty. Register row i goes to row 2 + i of sheet "0" (65528
// rows a sheet, then on at row 2 of the next sheet).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace solvex {

namespace xls {
class Workbook;
}

namespace RegisterExportText {
// Column 5 of a register exported without the "Пароль" column shown.
inline const QString PasswordHidden = QStringLiteral("Недоступен");
}  // namespace RegisterExportText

// Fills `book` (a new workbook with its one sheet) with the register rows
// (each 11 texts, in the register's order). `withPasswords`: column 5 holds
// the stored passwords; otherwise "Недоступен".
void RegisterWorkbook(xls::Workbook& book, const QList<QStringList>& rows, bool withPasswords);

// The register file's name without its extension, then ".xls", in the same
// folder: ".../DataCounter/Таблица счетчиков.xls".
QString registerExportPath(const QString& registerFilePath);

}  // namespace solvex
