// The main window and a line of several meters: the page "Опрос линии"
// (page 12) and "Открыть счетчик" of the group page, which opens one meter of
// a shared line found by its factory number.
#include "shell/ui/main_window.h"

#include "group/ui/group_page.h"
#include "link/ui/port_page.h"
#include "shell/tool_files.h"
#include "survey/ui/line_write_actions.h"
#include "survey/ui/survey_page.h"
#include "widgets/operation_gate.h"

#include <QGroupBox>
#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>

namespace solvex {

void MainWindow::buildSurveyPage()
{
    surveyPage_ = new SurveyPage(link_, files_.models(), files_.meterRegister(), files_.folders().dataCounter(),
                                 files_.folders().journals());
    replacePage(PageSurvey, surveyPage_);
    surveyPage_->pcClock = [this] { return workstationClock(); };
    // The survey's read-only reads close whatever session a meter has open:
    // the window's session with the meter opened before ends with it.
    surveyPage_->beforeSurvey = [this] {
        if (session_.mode() == SessionMode::Closed)
            return;
        close_->setEnabled(false);
        restart_->setEnabled(false);
        setNavigationEnabled(false);
        accessLevel_->setEnabled(false);
        modeBox_->setEnabled(true);
        session_.close();
        showIndicator();
    };
    // Writing the clock or a schedule file to the ticked meters.
    new LineWriteActions(*surveyPage_, link_, files_.meterRegister(), files_.folders().schedules(),
                         files_.folders().journals());
    connect(groupPage_, &GroupPage::surveyRequested, this, &MainWindow::ShowSurvey);
    connect(groupPage_, &GroupPage::openMeterFound, this, &MainWindow::OpenFoundMeter);
}

void MainWindow::ShowSurvey()
{
    if (OperationGate::refused())
        return;
    surveyPage_->setPort(portPage_->selectedPortNumber());
    showPage(PageSurvey);
}

void MainWindow::OpenFoundMeter(std::uint32_t factoryNumber, std::uint32_t address)
{
    if (OperationGate::refused())
        return;
    openPending_ = false;
    // From here on the session's meter is reached at its own address only:
    // no link check, and an idle re-open finds it by its factory number.
    sharedLineMeter_ = addressFromNumber(address);
    link_.setCurrentAddress(*sharedLineMeter_);
    link_.setSessionFactoryNumber(factoryNumber);
    link_.setSharedLine(true);
    if (!askSession())
        return;
    if (!Read_Param())
        return;
    portSettings_->setEnabled(true);
    accessLevel_->setEnabled(true);
    // On a shared line the group page stays in reach: the switch shows one
    // meter open, and "Группа счетчиков" closes its session and goes back
    // to the line.
    {
        const QSignalBlocker quiet(modeGroup_);
        singleMode_->setChecked(true);
    }
    modeBox_->setEnabled(true);
}

}  // namespace solvex
