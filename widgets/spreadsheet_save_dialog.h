// The save dialog of the spreadsheet exports: "Файлы таблиц (*.xls)", the
// default extension ".xls", the proposed full path preselected, and a
// question before an existing file is overwritten (Qt's own).
#pragma once

#include <QString>

class QWidget;

namespace solvex {

// The chosen file's full path, or empty when the operator cancelled.
QString chooseSpreadsheetFile(QWidget* parent, const QString& proposed);

}  // namespace solvex
