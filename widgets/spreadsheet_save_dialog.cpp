#include "widgets/spreadsheet_save_dialog.h"

#include "widgets/ui_text.h"
#include "widgets/error_box.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

namespace solvex {

QString chooseSpreadsheetFile(QWidget* parent, const QString& proposed)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Файлы таблиц (*.xls)"));
    dialog.setDefaultSuffix(QStringLiteral("xls"));
    dialog.setDirectory(QFileInfo(proposed).absolutePath());
    dialog.selectFile(QFileInfo(proposed).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void showExportError(QWidget* parent, const QString& text)
{
    showErrorBox(parent, text, QStringLiteral("exportErrorBox"), QMessageBox::Critical);
}

void showExportedPath(QLabel* label, const QString& path)
{
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    label->setText(shown);
    label->setToolTip(shown);
    label->setAccessibleDescription(shown);
    label->show();
}

}  // namespace solvex
