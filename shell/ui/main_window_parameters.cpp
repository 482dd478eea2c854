// The main window's handlers for what the operator changes from the
// parameters page: the identifiers through the dialog Abonent, the meter
// clock through the dialog Write_Date_Time, the seasonal flags and the error
// reset. The exchanges are the plain operations of parameters/; these
// handlers open the dialogs and show the results.
#include "shell/ui/main_window.h"

#include "energy/meter_flags.h"
#include "parameters/clock_ops.h"
#include "parameters/identifier_ops.h"
#include "parameters/service_ops.h"
#include "parameters/ui/abonent_dialog.h"
#include "parameters/ui/date_time_dialog.h"
#include "parameters/ui/parameters_page.h"
#include "register/meter_register.h"
#include "session/ui/password_dialog.h"
#include "shell/tool_files.h"
#include "widgets/field_flash.h"
#include "widgets/lamp_button.h"
#include "widgets/operation_gate.h"

#include <QLineEdit>

namespace solvex {

namespace {

// The meter time of the page shows lime this long after a re-read.
constexpr int kClockRefreshFlashMs = 300;

LampButton* identifierButton(ParametersPage* page, IdentifierPurpose purpose)
{
    switch (purpose) {
    case IdentifierPurpose::Subscriber: return page->changeSubscriberButton();
    case IdentifierPurpose::Address: return page->changeAddressButton();
    case IdentifierPurpose::Password: return page->changePasswordButton();
    }
    return nullptr;
}

// The page field that gives the dialog its starting value and takes the
// value written.
QLineEdit* identifierField(ParametersPage* page, IdentifierPurpose purpose)
{
    switch (purpose) {
    case IdentifierPurpose::Subscriber: return page->subscriberEdit();
    case IdentifierPurpose::Address: return page->networkAddressEdit();
    case IdentifierPurpose::Password: return page->passwordEdit();
    }
    return nullptr;
}

MeterRegister::Column registerColumn(IdentifierPurpose purpose)
{
    switch (purpose) {
    case IdentifierPurpose::Subscriber: return MeterRegister::Column::SubscriberNumber;
    case IdentifierPurpose::Address: return MeterRegister::Column::NetworkAddress;
    case IdentifierPurpose::Password: return MeterRegister::Column::Password;
    }
    return MeterRegister::Column::SubscriberNumber;
}

}  // namespace

void MainWindow::buildParameterDialogs()
{
    // Created once, in the start-up order (date/time before the identifier
    // dialog), with the window's look.
    dateTimeDialog_ = new DateTimeDialog(this);
    abonentDialog_ = new AbonentDialog(this);
    for (QDialog* dialog : {static_cast<QDialog*>(dateTimeDialog_), static_cast<QDialog*>(abonentDialog_)}) {
        dialog->setPalette(palette());
        dialog->setFont(font());
    }

    dateTimeDialog_->pcClock = [this] { return workstationClock(); };
    dateTimeDialog_->refreshClock = [this] { RefreshMeterClock(); };
    dateTimeDialog_->writeClock = [this](ClockWriteMode mode, int correctionHours) {
        return writeMeterClock(link_, workstationClock, mode, correctionHours);
    };

    abonentDialog_->writeValue = [this](IdentifierPurpose purpose, std::uint32_t value) {
        switch (purpose) {
        case IdentifierPurpose::Subscriber:
            return writeSubscriberNumber(link_, value);
        case IdentifierPurpose::Address: {
            // The write names the meter by the factory number on the page.
            bool known = false;
            const std::uint32_t factory = parametersPage_->ESBPosEdit6()->text().toUInt(&known);
            if (!known || factory == 0) {
                link_.showStatus(IdentifierText::FactoryUnknown);
                return false;
            }
            return changeNetworkAddress(link_, factory, value);
        }
        case IdentifierPurpose::Password:
            // The current password: the one the session runs with.
            return changeMeterPassword(link_, session_.shownPassword().toULongLong(), value);
        }
        return false;
    };

    // The parameters read compares the meter clock with the same clock.
    reader_.pcTime = [this] { return workstationClock().time(); };

    ParametersPage* par = parametersPage_;
    connect(par, &ParametersPage::changeSubscriberClicked, this,
            [this] { ChangeIdentifier(IdentifierPurpose::Subscriber); });
    connect(par, &ParametersPage::changeAddressClicked, this,
            [this] { ChangeIdentifier(IdentifierPurpose::Address); });
    connect(par, &ParametersPage::changePasswordClicked, this,
            [this] { ChangeIdentifier(IdentifierPurpose::Password); });
    connect(par, &ParametersPage::changeClockClicked, this, &MainWindow::ChangeMeterClock);
    connect(par, &ParametersPage::refreshClockClicked, this, &MainWindow::RefreshMeterClock);
    connect(par, &ParametersPage::seasonChangeClicked, this, &MainWindow::SwitchSeasonChange);
    connect(par, &ParametersPage::seasonClicked, this, &MainWindow::SwitchSeason);
    connect(par, &ParametersPage::resetErrorsClicked, this, &MainWindow::ResetErrors);

    // The address field is the dialog's starting value: no typing into it
    // in a read-only session.
    writeControls_.add(par->networkAddressEdit(), WriteSwitch::NoEdit);
}

void MainWindow::ChangeIdentifier(IdentifierPurpose purpose)
{
    if (OperationGate::refused())
        return;
    ParametersPage* par = parametersPage_;
    LampButton* button = identifierButton(par, purpose);
    QLineEdit* field = identifierField(par, purpose);

    button->setRunning(true);
    abonentDialog_->clearWritten(purpose);
    abonentDialog_->ask(purpose, field->text());
    button->setRunning(false);
    if (!abonentDialog_->written(purpose))
        return;

    const QString value = abonentDialog_->writtenText();
    if (purpose == IdentifierPurpose::Password) {
        // The session now runs with the new password: the next change sends
        // it as the current one, and the register stores it.
        session_.openReadWrite(value);
        par->setPasswordText(value);
    } else {
        field->setText(value);
    }

    if (!passwordDialog_->recordingOn())
        return;
    // Only the row of this meter's factory number; without one nothing changes.
    const QString factory = par->ESBPosEdit6()->text();
    if (factory.isEmpty())
        return;
    QString error;
    files_.meterRegister().updateColumn(factory, registerColumn(purpose), value, &error);
    if (!error.isEmpty())
        warn(error);
}

void MainWindow::RefreshMeterClock()
{
    if (OperationGate::refused())
        return;
    const std::optional<ClockReading> reading = rereadMeterClock(link_, reader_, workstationClock);
    const bool inDialog = dateTimeDialog_->isOpenMark();
    if (!reading) {
        // No reading: panel 2 says why, and no earlier clock is left
        // looking current.
        parametersPage_->showClockNotRead();
        dateTimeDialog_->showMeterTime(QString());
        dateTimeDialog_->showDifference(QString());
        return;
    }
    parametersPage_->showClockRefresh(*reading, !inDialog);
    if (inDialog)
        dateTimeDialog_->showMeterTime(reading->timeText);
    if (reading->difference)
        dateTimeDialog_->showDifference(*reading->difference);
    flashBackground(parametersPage_->meterTimeEdit(), FlashColour::Lime, kClockRefreshFlashMs);
}

void MainWindow::ChangeMeterClock()
{
    if (OperationGate::refused())
        return;
    LampButton* button = parametersPage_->changeClockButton();
    button->setRunning(true);
    dateTimeDialog_->ask();
    button->setRunning(false);
    RefreshMeterClock();
}

void MainWindow::SwitchSeasonChange(bool allowed)
{
    if (OperationGate::refused())
        return;
    const FlagSwitchResult result = switchClockFlag(link_, FlagMask::SeasonChange, allowed);
    if (result.written)
        parametersPage_->showSeasonChange(allowed);
    else if (result.flags)
        parametersPage_->showSeasonChange(result.flags->seasonChangeAllowed());
    else if (result.uncertain)
        parametersPage_->showSeasonChangeNotRead();
    else
        parametersPage_->restoreSeasonChangeBox();
}

void MainWindow::SwitchSeason(bool summer)
{
    if (OperationGate::refused())
        return;
    const FlagSwitchResult result = switchClockFlag(link_, FlagMask::Summer, summer);
    if (result.written)
        parametersPage_->showSeason(summer);
    else if (result.flags)
        parametersPage_->showSeason(result.flags->summer());
    else if (result.uncertain)
        parametersPage_->showSeasonNotRead();
    else
        parametersPage_->restoreSeasonBox();
}

void MainWindow::ResetErrors()
{
    if (OperationGate::refused())
        return;
    parametersPage_->showErrorResetResult(resetMeterErrors(link_));
    repaint();
}

}  // namespace solvex
