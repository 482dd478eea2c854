/*
 * Adds the line-write buttons to the survey page: select all, synchronise the clocks or write a
 * tariff schedule to the checked meters, and save the last run as a spreadsheet. Each write goes
 * through run, which asks for confirmation and a password and runs the body under a progress
 * window. It then puts each meter's result into the survey table, refreshes the register and shows
 * a summary under the grid. The last result stays in last_ for the report button.
 * chooseScheduleFile, confirm and chooseSaveFile are replaceable members, set to the real dialogs
 * here.
 */
#include "survey/ui/line_write_actions.h"

#include "journals/journal_workbook.h"
#include "platform/xls_workbook.h"
#include "register/meter_register.h"
#include "survey/ui/line_write_dialog.h"
#include "survey/ui/survey_page.h"
#include "survey/ui/survey_table_model.h"
#include "widgets/busy_cursor.h"
#include "widgets/error_box.h"
#include "widgets/operation_gate.h"
#include "widgets/progress_window.h"
#include "widgets/spreadsheet_save_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace solvex {

LineWriteActions::LineWriteActions(SurveyPage& page, MeterLink& link, MeterRegister& meterRegister,
                                   const QString& scheduleFolder, const QString& exportFolder)
    : QObject(&page),
      page_(page),
      link_(link),
      register_(meterRegister),
      scheduleFolder_(scheduleFolder),
      exportFolder_(exportFolder)
{
    selectAll_ = new QPushButton(LineWriteText::SelectAll, &page);
    clock_ = new QPushButton(LineWriteText::SyncClock, &page);
    schedule_ = new QPushButton(LineWriteText::WriteSchedule, &page);
    report_ = new QPushButton(LineWriteText::SaveReport, &page);
    path_ = new QLabel(&page);
    path_->hide();
    for (QPushButton* b : {selectAll_, clock_, schedule_, report_})
        page.addAction(b);
    connect(selectAll_, &QPushButton::clicked, this, &LineWriteActions::selectAllClicked);
    connect(clock_, &QPushButton::clicked, this, &LineWriteActions::syncClockClicked);
    connect(schedule_, &QPushButton::clicked, this, &LineWriteActions::writeScheduleClicked);
    connect(report_, &QPushButton::clicked, this, &LineWriteActions::saveReportClicked);
    // The buttons follow the page's model: a reset or a change of checked rows recomputes which
    // ones are enabled.
    connect(page.model(), &QAbstractItemModel::modelReset, this, &LineWriteActions::updateButtons);
    connect(page.model(), &SurveyTableModel::selectionChanged, this, &LineWriteActions::updateButtons);
    result_ = new QLabel(&page);
    result_->setObjectName(QStringLiteral("lineWriteResult"));
    result_->setWordWrap(true);
    // Hidden until the first run writes its summary.
    result_->hide();
    // Under the grid, above the action row (the page's last row).
    if (auto* column = qobject_cast<QBoxLayout*>(page.layout()))
        column->insertWidget(column->count() - 1, result_);
    else
        page.addAction(result_);

    // Only an existing file can be picked; cancelling yields an empty path, which
    // writeScheduleClicked takes as no action.
    chooseScheduleFile = [this](QWidget* parent) {
        QFileDialog dialog(parent, QString(), scheduleFolder_, ScheduleFileText::Filter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    confirm = [](LineWriteDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
    chooseSaveFile = [](QWidget* parent, const QString& proposed) { return chooseSpreadsheetFile(parent, proposed); };
    // Sets the starting enabled states before any selection or run.
    updateButtons();
}

void LineWriteActions::updateButtons()
{
    const bool any = !page_.model()->selectedFactoryNumbers().isEmpty();
    selectAll_->setEnabled(page_.table().rowCount() > 0);
    clock_->setEnabled(any);
    schedule_->setEnabled(any);
    // The report needs a finished run, not a selection.
    report_->setEnabled(last_.has_value());
}

QList<LineMeter> LineWriteActions::selectedMeters() const
{
    QList<LineMeter> out;
    for (std::uint32_t n : page_.model()->selectedFactoryNumbers()) {
        LineMeter m;
        m.factoryNumber = n;
        // Only a meter found in the register gets its stored password, trimmed.
        if (const auto row = register_.rowOf(QString::number(n)))
            m.registerPassword = row->value(MeterRegister::Password).trimmed();
        out.append(m);
    }
    return out;
}

void LineWriteActions::selectAllClicked()
{
    if (OperationGate::refused())
        return;
    page_.model()->selectAll(true);
}

bool LineWriteActions::run(const QList<LineMeter>& meters, const QString& what,
                           const std::function<LineRunResult(const QString&, OperationProgress&)>& body)
{
    LineWriteDialog dialog(meters, what, page_.window());
    // With no confirm function set, or the dialog declined, no meter is touched and false is
    // returned.
    if (!confirm || !confirm(dialog))
        return false;
    // Each meter's password session ends the window's session with it.
    if (page_.beforeSurvey)
        page_.beforeSurvey();
    LineRunResult result;
    {
        // The progress window lives only for the body's run, so it is closed before the results
        // are shown.
        ProgressWindow progress(page_.window(), LineText::Title);
        result = body(dialog.passwordForAll(), progress);
    }
    // The typed password is cleared as soon as the body has finished with it.
    dialog.passwordEdit()->clear();
    result.port = page_.portName();
    for (const LineMeterResult& r : result.meters)
        page_.table().applyWrite(r.factoryNumber, r.stateText(), r.address, r.meterTime, r.pcTime);
    page_.model()->reload();
    QString error;
    // An error from refreshing the register does not undo the run; it is appended to the summary.
    refreshRegisterAfterRun(register_, result, &error);
    QString summary = QStringLiteral("%1: записано и проверено %2 из %3 счетчиков")
                          .arg(result.kind == LineWriteKind::Clock ? LineText::KindClock : LineText::KindSchedule)
                          .arg(result.verifiedCount())
                          .arg(result.meters.size());
    if (result.cancelled)
        summary += QStringLiteral(". Запись отменена");
    else if (!result.stopCause.isEmpty())
        summary += QStringLiteral(". Запись остановлена: ") + result.stopCause;
    if (!error.isEmpty())
        summary += QStringLiteral(". ") + error;
    result_->setText(summary);
    result_->setAccessibleName(summary);
    result_->setToolTip(summary);
    result_->show();
    // The new result replaces the old one for the report, and path_ is hidden because this result
    // has not been saved yet.
    last_ = result;
    path_->hide();
    updateButtons();
    return true;
}

void LineWriteActions::syncClockClicked()
{
    if (OperationGate::refused())
        return;
    const QList<LineMeter> meters = selectedMeters();
    if (meters.isEmpty()) {
        page_.showNotice(LineWriteText::NothingSelected);
        return;
    }
    // Without a page clock, the PC's current time is used.
    const PcClock clock = page_.pcClock ? PcClock(page_.pcClock) : PcClock([] { return QDateTime::currentDateTime(); });
    // The lambda captures meters and clock by reference; run calls it before returning, while both
    // still exist.
    run(meters, LineWriteText::WhatClock, [&](const QString& password, OperationProgress& progress) {
        return RunLineClock(link_, meters, password, clock, progress);
    });
}

void LineWriteActions::writeScheduleClicked()
{
    if (OperationGate::refused())
        return;
    const QList<LineMeter> meters = selectedMeters();
    if (meters.isEmpty()) {
        page_.showNotice(LineWriteText::NothingSelected);
        return;
    }
    const QString path = chooseScheduleFile ? chooseScheduleFile(page_.window()) : QString();
    if (path.isEmpty())
        return;
    QString error;
    // Loaded and checked once, before any meter is touched.
    const auto file = loadLineScheduleFile(path, &error);
    // A bad file stops here with an error box, before the confirmation and before any meter is
    // written.
    if (!file) {
        showErrorBox(page_.window(), error);
        return;
    }
    const PcClock clock = page_.pcClock ? PcClock(page_.pcClock) : PcClock([] { return QDateTime::currentDateTime(); });
    run(meters,
        QStringLiteral("тарифное расписание, суточные расписания и праздничные дни из файла «%1»").arg(file->fileName),
        [&](const QString& password, OperationProgress& progress) {
            return RunLineSchedule(link_, meters, password, *file, clock, progress);
        });
}

void LineWriteActions::saveReportClicked()
{
    if (OperationGate::refused() || !last_)
        return;
    // The proposed file goes in the export folder, under the name lineRunFileName gives the last
    // run.
    const QString proposed = QDir(exportFolder_).filePath(lineRunFileName(*last_));
    const QString path = chooseSaveFile ? chooseSaveFile(page_.window(), proposed) : QString();
    if (path.isEmpty())
        return;
    xls::Workbook book;
    {
        // The busy cursor covers only building the book, not the save that follows.
        BusyCursorScope building;
        LineRunWorkbook(book, *last_);
    }
    saveWorkbookShown(page_.window(), book, path, OpenFileCheck(path), path_);
}

}  // namespace solvex
