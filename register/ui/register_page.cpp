/*
 * Builds the register page: a read-only grid with single-row selection over a QStandardItemModel
 * and a two-level header, a red label for a register file that could not be read, and two export
 * buttons. showRegister copies the rows, whether passwords are shown, and the file path into the
 * page. The button handlers use only those copies, so an export writes what was last shown. The
 * save dialog and the URL opener are std::function hooks set here; each handler checks its hook
 * for emptiness before calling it.
 */
#include "register/ui/register_page.h"

#include "platform/atomic_file.h"
#include "platform/xls_workbook.h"
#include "register/meter_register.h"
#include "register/register_workbook.h"
#include "widgets/spreadsheet_save_dialog.h"
#include "widgets/busy_cursor.h"
#include "widgets/operation_gate.h"
#include "widgets/two_level_header.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>


namespace solvex {

RegisterPage::RegisterPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FileTable"));

    model_ = new QStandardItemModel(0, MeterRegister::kFieldCount, this);
    grid_ = new QTableView(this);
    header_ = new TwoLevelHeader(grid_);
    grid_->setHorizontalHeader(header_);
    grid_->setModel(model_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->setVisible(true);  // record numbers
    grid_->setAccessibleName(QStringLiteral("База счетчиков"));
    grid_->setFixedWidth(MeterRegister::kGridWidth);

    saveToExcel_ = new QPushButton(QStringLiteral("Сохранить в Excel"), this);
    openFolder_ = new QPushButton(QStringLiteral("Открыть папку"), this);
    exportedFile_ = new QLabel(this);
    exportedFile_->hide();
    // Both buttons stay disabled until showRegister finds a first row with a subscriber number.
    saveToExcel_->setEnabled(false);
    openFolder_->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveToExcel_);
    buttons->addWidget(openFolder_);
    buttons->addWidget(exportedFile_);
    buttons->addStretch();
    notRead_ = new QLabel(this);
    notRead_->setObjectName(QStringLiteral("registerNotRead"));
    notRead_->setWordWrap(true);
    notRead_->setStyleSheet(QStringLiteral("color: red;"));
    notRead_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(notRead_);
    layout->addWidget(grid_, 1);
    layout->addLayout(buttons);

    connect(saveToExcel_, &QPushButton::clicked, this, &RegisterPage::RzButton12Click);
    connect(openFolder_, &QPushButton::clicked, this, &RegisterPage::openFolderClick);

    chooseSaveFile = chooseSpreadsheetFile;
    openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    setColumnTitles();
}

void RegisterPage::setColumnTitles()
{
    const QStringList titles = MeterRegister::columnTitles();
    for (int column = 0; column < MeterRegister::kFieldCount; ++column) {
        const QString title = titles.value(column);
        model_->setHeaderData(column, Qt::Horizontal, title, Qt::DisplayRole);
        // Assistive technology reads the two levels as one phrase.
        QString spoken = title;
        // A title such as "№|счетчика" is spoken as "№ счетчика".
        spoken.replace(QLatin1Char('|'), QLatin1Char(' '));
        model_->setHeaderData(column, Qt::Horizontal, spoken, Qt::AccessibleTextRole);
        grid_->setColumnHidden(column, MeterRegister::isHiddenColumn(column));
        // Only column 7 gets the wider hidden width; columns 8..10 are hidden too but get the
        // normal 81.
        grid_->setColumnWidth(column, column == MeterRegister::FirstHidden
                                          ? MeterRegister::kHiddenColumnWidth
                                          : MeterRegister::kColumnWidth);
    }
}

void RegisterPage::showRegister(const MeterRegister& meters, int accessLevel)
{
    // setColumnTitles un-hides column 5 (it is not a hidden field), so the password rule on the
    // next line must come after it or the column would always show.
    setColumnTitles();
    grid_->setColumnHidden(MeterRegister::Password,
                           !MeterRegister::showsPasswordColumn(accessLevel));

    // A file that could not be read is not an empty register: say so.
    const QString notRead = meters.isOpen() ? QString() : meters.notOpenReason();
    notRead_->setText(notRead);
    notRead_->setAccessibleName(notRead);
    notRead_->setVisible(!notRead.isEmpty());

    const QList<QStringList> rows = meters.rows();
    // This snapshot, not the live register, is what the Excel export writes.
    shownRows_ = rows;
    passwordsShown_ = MeterRegister::showsPasswordColumn(accessLevel);
    registerPath_ = meters.filePath();
    // Old rows are removed first so that items from an earlier, longer register do not survive
    // setRowCount.
    model_->removeRows(0, model_->rowCount());
    model_->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        for (int column = 0; column < MeterRegister::kFieldCount; ++column) {
            auto* item = new QStandardItem(rows[r].value(column));
            item->setTextAlignment(Qt::AlignCenter);
            model_->setItem(r, column, item);
        }
    }
    if (!rows.isEmpty())
        grid_->setCurrentIndex(model_->index(0, 0));

    // Only the first row decides; an empty register disables both buttons.
    const bool hasSubscriber =
        !rows.isEmpty() && !rows.first().value(MeterRegister::SubscriberNumber).isEmpty();
    saveToExcel_->setEnabled(hasSubscriber);
    openFolder_->setEnabled(hasSubscriber);
}

void RegisterPage::RzButton12Click()
{
    // A refusal by the gate ends the click before the previous export label is hidden.
    if (OperationGate::refused())
        return;
    exportedFile_->hide();
    // A register with no file path gives no folder to propose a name in, so nothing is exported.
    if (registerPath_.isEmpty())
        return;
    const QString path = chooseSaveFile ? chooseSaveFile(this, registerExportPath(registerPath_)) : QString();
    if (path.isEmpty())
        return;
    BusyCursorScope busy;
    xls::Workbook book;
    RegisterWorkbook(book, shownRows_, passwordsShown_);
    // A workbook with meter passwords is kept owner-only, as the register file is.
    QString error;
    if (!book.save(path, passwordsShown_ ? FileAccess::OwnerOnly : FileAccess::Default, &error)) {
        // The cursor is restored before the error message so it is not shown busy over the dialog.
        busy.restore();
        showExportError(this, error);
        return;
    }
    showExportedPath(exportedFile_, path);
}

void RegisterPage::openFolderClick()
{
    // The folder opened is the register file's folder, not the one the export was saved to. The
    // opener's result is ignored.
    if (OperationGate::refused() || registerPath_.isEmpty())
        return;
    if (openUrl)
        openUrl(QUrl::fromLocalFile(QFileInfo(registerPath_).absolutePath()));
}

}  // namespace solvex
