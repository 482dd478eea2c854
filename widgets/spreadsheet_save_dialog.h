// The save dialog of the spreadsheet exports: "Файлы таблиц (*.xls)", the
// default extension ".xls", the proposed full path preselected, and a
// question before an existing file is overwritten (Qt's own).
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace solvex {

namespace xls {
class Workbook;
}

// The chosen file's full path, or empty when the operator cancelled.
QString chooseSpreadsheetFile(QWidget* parent, const QString& proposed);
// The same for a picture: "Рисунки PNG (*.png)", the default extension ".png".
QString choosePictureFile(QWidget* parent, const QString& proposed);
// The same for a CSV table: "Файлы CSV (*.csv)", the default extension ".csv".
QString chooseCsvFile(QWidget* parent, const QString& proposed);

// An export that could not be written: `text` in a box titled "Ошибка".
void showExportError(QWidget* parent, const QString& text);
// The written file's full path in `label` (its text, hint and description),
// shown.
void showExportedPath(QLabel* label, const QString& path);

// Writes `book` to `path` under the busy cursor and shows the outcome: a
// refusal (`openRefusal` not empty: another program has the file open) or
// a failed write in an error box, a written file's path in `shownIn`.
// True when the file was written.
bool saveWorkbookShown(QWidget* parent, const xls::Workbook& book, const QString& path, const QString& openRefusal,
                       QLabel* shownIn);

}  // namespace solvex
