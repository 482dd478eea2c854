/*
 * Wraps the file-save dialog for three export formats and reports how an export turned out.
 * chooseFileToSave splits the proposed path into a directory and a file name for the dialog.
 * saveWorkbookShown first checks the refusal, then writes under a busy cursor, then shows either
 * an error box or the written path.
 */
#include "widgets/spreadsheet_save_dialog.h"

#include "platform/xls_workbook.h"
#include "widgets/busy_cursor.h"
#include "widgets/error_box.h"
#include "widgets/ui_text.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

namespace solvex {

namespace {

QString chooseFileToSave(QWidget* parent, const QString& proposed, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    // Directory and name are set apart, so a proposed C:/out/report.xls opens C:/out with
    // report.xls filled in.
    dialog.setDirectory(QFileInfo(proposed).absolutePath());
    dialog.selectFile(QFileInfo(proposed).fileName());
    // A cancelled dialog, or an accepted one with no file, yields an empty string, which callers
    // treat as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

}  // namespace

QString chooseSpreadsheetFile(QWidget* parent, const QString& proposed)
{
    return chooseFileToSave(parent, proposed, QStringLiteral("Файлы таблиц (*.xls)"), QStringLiteral("xls"));
}

QString choosePictureFile(QWidget* parent, const QString& proposed)
{
    return chooseFileToSave(parent, proposed, QStringLiteral("Рисунки PNG (*.png)"), QStringLiteral("png"));
}

QString chooseCsvFile(QWidget* parent, const QString& proposed)
{
    return chooseFileToSave(parent, proposed, QStringLiteral("Файлы CSV (*.csv)"), QStringLiteral("csv"));
}

void showExportError(QWidget* parent, const QString& text)
{
    showErrorBox(parent, text, QStringLiteral("exportErrorBox"), QMessageBox::Critical);
}

void showExportedPath(QLabel* label, const QString& path)
{
    // The path is made absolute and given native separators, so a relative out/a.xls shows in
    // full, with backslashes on Windows.
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    label->setText(shown);
    label->setToolTip(shown);
    label->setAccessibleDescription(shown);
    label->show();
}

bool saveWorkbookShown(QWidget* parent, const xls::Workbook& book, const QString& path, const QString& openRefusal,
                       QLabel* shownIn)
{
    // A non-empty refusal stops the export before any write is tried.
    if (!openRefusal.isEmpty()) {
        showExportError(parent, openRefusal);
        return false;
    }
    QString error;
    bool saved = false;
    {
        // The scope ends before any message box, so the busy cursor is gone while the operator
        // reads the outcome.
        BusyCursorScope writing;
        saved = book.save(path, &error);
    }
    if (!saved) {
        showExportError(parent, error);
        return false;
    }
    showExportedPath(shownIn, path);
    return true;
}

}  // namespace solvex
