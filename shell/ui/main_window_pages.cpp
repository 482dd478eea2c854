// The main window's energy (page 2), measurements (page 8) and group
// (page 9) pages: building them, their navigation and their write controls.
#include "shell/ui/main_window.h"

#include "energy/energy_read.h"
#include "energy/ui/energy_page.h"
#include "energy/ui/limit_spin_box.h"
#include "group/ui/group_page.h"
#include "measurements/ui/measurements_page.h"
#include "parameters/model_table.h"
#include "shell/tool_files.h"
#include "widgets/busy_cursor.h"
#include "widgets/lamp_button.h"
#include "widgets/operation_gate.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStackedWidget>

namespace solvex {

void MainWindow::replacePage(int index, QWidget* page)
{
    QWidget* placeholder = pages_->widget(index);
    const QString name = placeholder->objectName();
    pages_->removeWidget(placeholder);
    delete placeholder;
    page->setObjectName(name);
    pages_->insertWidget(index, page);
}

void MainWindow::showWaitingPage()
{
    showPage(PageWait);
    pages_->repaint();
}

void MainWindow::buildFeaturePages()
{
    // The pages take the places of the empty pages built with the stack.
    energyPage_ = new EnergyPage(link_);
    replacePage(PageEn, energyPage_);
    measurementsPage_ = new MeasurementsPage(link_, files_.folders().journals());
    replacePage(PagePIU, measurementsPage_);
    groupPage_ = new GroupPage(link_);
    replacePage(PageGroup, groupPage_);

    connect(nav_[NavEnergy], &QPushButton::clicked, this, &MainWindow::EnergyClick);
    connect(energyPage_, &EnergyPage::rereadClicked, this, &MainWindow::EnergyClick);
    connect(nav_[NavMeasurements], &QPushButton::clicked, this, &MainWindow::MeasurementsClick);

    // Writes of these pages need a read/write session.
    writeControls_.add(energyPage_->penaltyBox(), WriteSwitch::Disable);
    writeControls_.add(energyPage_->limitEdit(), WriteSwitch::Disable);
    writeControls_.add(energyPage_->writeButton(), WriteSwitch::Hide);
    writeControls_.add(groupPage_->setButton(), WriteSwitch::Hide);

    // The group page's factory number follows the last meter read, and the
    // one an idle re-open found.
    auto shownByRead = reader_.stepSink;
    reader_.stepSink = [this, shownByRead](const MeterIdentity& identity, ParamStep step) {
        if (shownByRead)
            shownByRead(identity, step);
        if (step == ParamStep::FactoryNumber)
            groupPage_->showFactoryNumber(identity.factoryNumber);
    };
    factoryNumberShown = [this](std::uint32_t number) { groupPage_->showFactoryNumber(number); };
}

void MainWindow::EnergyClick()
{
    if (OperationGate::refused())
        return;
    BusyCursorScope busy;
    energyPage_->beginRead();
    showWaitingPage();

    const EnergyPageReading reading = ReadEnergyPage(link_);
    // Another meter was found on the line and the window went on to open
    // it: nothing of this read belongs to that meter.
    if (reading.abandoned)
        return;
    energyPage_->showReading(reading);
    showPage(PageEn);
}

void MainWindow::MeasurementsClick()
{
    if (OperationGate::refused())
        return;
    measurementsPage_->setMeter(identity_.factoryNumberText());
    measurementsPage_->open(files_.models().visibleModel());
    showPage(PagePIU);
}

}  // namespace solvex
