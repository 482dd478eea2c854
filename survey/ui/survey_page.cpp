/*
 * Builds and drives the line survey page: a list editor over a SurveyTable, a grid that shows it
 * through SurveyTableModel, a summary line and an action row. Each list edit goes through
 * listChanged, which reloads the model, writes the port's list file unless it is locked, and emits
 * tableChanged. setPort replaces the table with the list loaded for the port and forgets the last
 * survey. surveyClicked runs surveyLine under a progress window and folds its results into the
 * table. exportClicked writes that table to a workbook at a path from the chooseSaveFile hook.
 */
#include "survey/ui/survey_page.h"

#include "journals/journal_workbook.h"
#include "link/meter_link.h"
#include "platform/serial_facility.h"
#include "platform/xls_workbook.h"
#include "register/meter_register.h"
#include "survey/survey_list_file.h"
#include "survey/survey_workbook.h"
#include "survey/ui/survey_table_model.h"
#include "widgets/busy_cursor.h"
#include "widgets/operation_gate.h"
#include "widgets/progress_window.h"
#include "widgets/spreadsheet_save_dialog.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

#include <set>

namespace solvex {

namespace {

QPushButton* makeButton(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    // The object name lets the button be found by name, and the accessible name repeats its
    // caption.
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    return b;
}

// A label whose text is a value: the value is also its accessible description.
void setValueText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setAccessibleDescription(text);
    label->setToolTip(text);
}

}  // namespace

SurveyPage::SurveyPage(MeterLink& link, ModelTable& models, MeterRegister& meterRegister,
                       const QString& dataCounterDir, const QString& exportFolder, QWidget* parent)
    : QWidget(parent), link_(link), models_(models), register_(meterRegister), dataCounterDir_(dataCounterDir),
      exportFolder_(exportFolder)
{
    // These are the default hooks, and tests may replace them after construction. pcClock gives
    // surveyLine the current local time.
    pcClock = [] { return QDateTime::currentDateTime(); };
    chooseSaveFile = chooseSpreadsheetFile;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    auto* editRow = new QHBoxLayout;
    auto* factoryTitle = new QLabel(SurveyText::FactoryNumber, this);
    factory_ = new QLineEdit(this);
    factory_->setObjectName(QStringLiteral("surveyFactoryNumber"));
    factory_->setAccessibleName(SurveyText::FactoryNumber);
    // The validator allows at most 10 digits, and addClicked still checks the range, because 10
    // digits can exceed 4294967295.
    factory_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), factory_));
    factory_->setMaximumWidth(110);
    factoryTitle->setBuddy(factory_);
    add_ = makeButton(SurveyPageText::Add, "surveyAdd", this);
    addFromRegister_ = makeButton(SurveyPageText::AddFromRegister, "surveyAddFromRegister", this);
    remove_ = makeButton(SurveyPageText::Remove, "surveyRemove", this);
    editRow->addWidget(factoryTitle);
    editRow->addWidget(factory_);
    editRow->addWidget(add_);
    editRow->addWidget(addFromRegister_);
    editRow->addWidget(remove_);
    editRow->addStretch(1);
    layout->addLayout(editRow);

    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("surveyNotice"));
    notice_->setWordWrap(true);
    notice_->setStyleSheet(QStringLiteral("color: #b00000"));
    notice_->hide();
    layout->addWidget(notice_);

    model_ = new SurveyTableModel(table_, this);
    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("surveyGrid"));
    view_->setAccessibleName(SurveyPageText::Grid);
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->verticalHeader()->setDefaultSectionSize(20);
    view_->horizontalHeader()->setStretchLastSection(false);
    view_->horizontalHeader()->setSectionResizeMode(SurveyTable::ColState, QHeaderView::Stretch);
    const int widths[] = {72, 62, 72, 120, 88, 82, 0, 120};
    // A width of 0 leaves that column's width to the header. The columns are indexed in the
    // table's own order.
    for (int c = 0; c < SurveyTable::ColumnCount; ++c)
        if (widths[c])
            view_->setColumnWidth(c, widths[c]);
    // The check column "Выбрать" of the line writes stands first.
    view_->setColumnWidth(SurveyTableModel::ColSelect, 60);
    // moveSection changes only the visual order. The model keeps ColSelect at its logical index,
    // so code keyed on model columns does not change.
    view_->horizontalHeader()->moveSection(SurveyTableModel::ColSelect, 0);
    layout->addWidget(view_, 1);

    summary_ = new QLabel(SurveyPageText::NotSurveyedYet, this);
    summary_->setObjectName(QStringLiteral("surveySummary"));
    summary_->setWordWrap(true);
    summary_->setAccessibleName(QStringLiteral("Итог опроса"));
    setValueText(summary_, SurveyPageText::NotSurveyedYet);
    layout->addWidget(summary_);

    actions_ = new QHBoxLayout;
    survey_ = makeButton(SurveyPageText::Survey, "surveyRun", this);
    export_ = makeButton(SurveyPageText::SaveToExcel, "surveyExport", this);
    path_ = new QLabel(ExportText::PathIdle, this);
    path_->setObjectName(QStringLiteral("surveyExportPath"));
    path_->setAccessibleName(ExportText::PathIdle);
    // The export path stays hidden until an export uses it, and setPort hides it again.
    path_->hide();
    actions_->addWidget(survey_);
    actions_->addWidget(export_);
    actions_->addStretch(1);
    actions_->addWidget(path_);
    layout->addLayout(actions_);

    connect(add_, &QPushButton::clicked, this, &SurveyPage::addClicked);
    // Enter in the factory number field adds the number, the same as the button.
    connect(factory_, &QLineEdit::returnPressed, this, &SurveyPage::addClicked);
    connect(addFromRegister_, &QPushButton::clicked, this, &SurveyPage::addFromRegisterClicked);
    connect(remove_, &QPushButton::clicked, this, &SurveyPage::removeClicked);
    connect(survey_, &QPushButton::clicked, this, &SurveyPage::surveyClicked);
    connect(export_, &QPushButton::clicked, this, &SurveyPage::exportClicked);
    // Remove depends on the grid selection, so every selection change updates the buttons.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SurveyPage::updateButtons);
    updateButtons();
}

QString SurveyPage::portName() const
{
    // For example, port 3 gives "COM3", and before any setPort the name is "COM0".
    return QStringLiteral("COM%1").arg(port_);
}

void SurveyPage::setPort(int portNumber)
{
    // Setting the same nonzero port again keeps the table and the last survey. Port 0 always
    // reloads.
    if (portNumber == port_ && port_ != 0)
        return;
    port_ = portNumber;
    const SurveyListLoad load = loadSurveyList(surveyListPath(dataCounterDir_, port_));
    // A load that says to keep the file locks the list, and listChanged then never writes it back.
    listLocked_ = load.keepFile;
    // The rows, the last survey and the survey flag are all reset, so nothing of the previous port
    // remains on the page.
    table_ = SurveyTable();
    table_.setFactoryNumbers(load.numbers);
    last_ = LineSurvey();
    surveyed_ = false;
    path_->hide();
    model_->reload();
    notice_->hide();
    if (!load.message.isEmpty())
        showNotice(load.message);
    showSummary();
    updateButtons();
    emit tableChanged();
}

void SurveyPage::addAction(QWidget* button)
{
    // Before the stretch and the export path.
    actions_->insertWidget(actions_->count() - 2, button);
}

QList<std::uint32_t> SurveyPage::selectedFactoryNumbers() const
{
    // The set sorts the rows ascending and drops repeats, so the numbers come out in list order
    // whatever order the rows were selected in.
    std::set<int> rows;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows())
        rows.insert(index.row());
    QList<std::uint32_t> numbers;
    for (int r : rows)
        if (r < table_.rowCount())
            numbers << table_.row(r).factoryNumber;
    return numbers;
}

void SurveyPage::addClicked()
{
    bool ok = false;
    const qulonglong n = factory_->text().trimmed().toULongLong(&ok);
    // Empty text fails the conversion. "0" and "4294967296" fail the range check, so only 1 to
    // 4294967295 gets into the table.
    if (!ok || n == 0 || n > 0xFFFFFFFFull) {
        showNotice(SurveyPageText::BadNumber);
        return;
    }
    // add refuses a number already listed, and that refusal is shown as a notice instead of a
    // duplicate row.
    if (!table_.add(std::uint32_t(n))) {
        showNotice(SurveyPageText::AlreadyListed.arg(n));
        return;
    }
    factory_->clear();
    listChanged();
}

void SurveyPage::addFromRegisterClicked()
{
    int added = 0;
    for (const QStringList& row : register_.rows()) {
        bool ok = false;
        const qulonglong n = row.value(MeterRegister::FactoryNumber).trimmed().toULongLong(&ok);
        // Register rows with an empty, non-numeric, zero, out-of-range or already listed factory
        // number are skipped without a notice.
        if (ok && n > 0 && n <= 0xFFFFFFFFull && table_.add(std::uint32_t(n)))
            ++added;
    }
    // The notice appears only when nothing was added and the list is still empty. If every number
    // was already listed, nothing is said.
    if (added == 0 && table_.rowCount() == 0)
        showNotice(SurveyPageText::RegisterEmpty);
    if (added > 0)
        listChanged();
}

void SurveyPage::removeClicked()
{
    QList<int> rows;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return;
    table_.remove(rows);
    listChanged();
}

void SurveyPage::listChanged()
{
    model_->reload();
    notice_->hide();
    if (!listLocked_) {
        QString error;
        // A failed write shows its error, but the change stays in the table in memory.
        if (!saveSurveyList(surveyListPath(dataCounterDir_, port_), table_.factoryNumbers(), &error))
            showNotice(error);
    }
    updateButtons();
    emit tableChanged();
}

void SurveyPage::surveyClicked()
{
    if (OperationGate::refused())
        return;
    const QList<std::uint32_t> numbers = table_.factoryNumbers();
    if (numbers.isEmpty()) {
        showNotice(SurveyPageText::NothingListed);
        return;
    }
    // A closed port ends the call here, before any row is marked.
    if (!link_.port().isOpen()) {
        // Nothing can go out: no meter is to be blamed for silence.
        showNotice(SurveyPageText::PortClosed.arg(portName()));
        return;
    }
    notice_->hide();
    if (beforeSurvey)
        beforeSurvey();
    {
        // The progress window lives only in this block, so it is gone before the table is updated.
        ProgressWindow progress(window(), SurveyPageText::ProgressTitle);
        last_ = surveyLine(link_, models_, numbers, progress, pcClock);
    }
    surveyed_ = true;
    for (const SurveyReading& reading : last_.readings)
        table_.apply(reading);
    // Meters the survey did not reach get the cancelled state text.
    for (std::uint32_t n : last_.notReached)
        table_.markNotReached(n, SurveyText::Cancelled);
    // Shared addresses are marked only after all readings are applied, so they are judged on the
    // complete new values.
    table_.markSharedAddresses();
    model_->reload();
    showSummary();
    updateButtons();
    emit tableChanged();
}

QString SurveyPage::partialNote() const
{
    if (!surveyed_ || last_.complete())
        return {};
    // listed counts the readings plus the meters not reached. For example, 3 readings of which 1
    // is incomplete, plus 1 not reached, gives "полностью опрошено 2 из 4".
    const int listed = int(last_.readings.size() + last_.notReached.size());
    int whole = 0;
    for (const SurveyReading& r : last_.readings)
        whole += r.complete() ? 1 : 0;
    if (last_.cancelled)
        return QStringLiteral("Опрос отменен: полностью опрошено %1 из %2 счетчиков").arg(whole).arg(listed);
    return QStringLiteral("Опрос неполный: полностью опрошено %1 из %2 счетчиков, причины в столбце «%3»")
        .arg(whole)
        .arg(listed)
        .arg(SurveyText::State);
}

void SurveyPage::showSummary()
{
    if (!surveyed_) {
        // Before any survey the line reads, for example, "COM3: Линия еще не опрошена".
        setValueText(summary_, QStringLiteral("%1: %2").arg(portName(), SurveyPageText::NotSurveyedYet));
        return;
    }
    QString text = QStringLiteral("%1, опрос %2").arg(portName(),
                                                      last_.startedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    const QString note = partialNote();
    text += note.isEmpty() ? QStringLiteral(": все счетчики опрошены") : QStringLiteral(". ") + note;
    setValueText(summary_, text);
}

void SurveyPage::exportClicked()
{
    if (OperationGate::refused() || !surveyed_)
        return;
    const QString note = partialNote();
    const QString proposed =
        QDir(exportFolder_).filePath(surveyFileName(portName(), last_.startedAt, !note.isEmpty()));
    // A missing hook counts as a cancelled save dialog.
    const QString path = chooseSaveFile ? chooseSaveFile(this, proposed) : QString();
    if (path.isEmpty())
        return;
    xls::Workbook book;
    {
        // The busy cursor covers only building the workbook. Saving it comes after.
        BusyCursorScope building;
        SurveyWorkbook(book, table_, SurveyExport{portName(), last_.startedAt, note});
    }
    saveWorkbookShown(this, book, path, OpenFileCheck(path), path_);
}

void SurveyPage::showNotice(const QString& text)
{
    setValueText(notice_, text);
    notice_->show();
}

void SurveyPage::updateButtons()
{
    remove_->setEnabled(view_->selectionModel()->hasSelection());
    survey_->setEnabled(table_.rowCount() > 0);
    // Export needs a survey on this port. setPort clears surveyed_, which disables it.
    export_->setEnabled(surveyed_);
}

}  // namespace solvex
