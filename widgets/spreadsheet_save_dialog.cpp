#include "widgets/spreadsheet_save_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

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

}  // namespace solvex
