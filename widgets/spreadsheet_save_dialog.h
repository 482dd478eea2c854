// The save dialog of the spreadsheet exports: "Файлы таблиц (*.xls)", the
// default extension ".xls", the proposed full path preselected, and a
// question before an existing file is overwritten (Qt's own).
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace solvex {

// The chosen file's full path, or empty when the operator cancelled.
QString chooseSpreadsheetFile(QWidget* parent, const QString& proposed);

// An export that could not be written: `text` in a box titled "Ошибка".
void showExportError(QWidget* parent, const QString& text);
// The written file's full path in `label` (its text, hint and description),
// shown.
void showExportedPath(QLabel* label, const QString& path);

}  // namespace solvex
