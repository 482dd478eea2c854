/*
 * Builds the energy page and turns readings into its widgets. showReading passes each value to its
 * own widget: showEnergies, the current-tariff field, the limit field and showPenaltyFromRead.
 * Each of these has its own not-read look. The two control handlers use link_ directly and both
 * check OperationGate first: penaltyClicked switches the penalty flag and writeLimitClicked sends
 * the limit. The penalty state drives three widgets together: the box caption, the lamp colour and
 * whether the write button is enabled.
 */
#include "energy/ui/energy_page.h"

#include "energy/bcd_energy.h"
#include "energy/meter_flags.h"
#include "energy/ui/limit_spin_box.h"
#include "energy/ui/seven_segment_display.h"
#include "link/meter_link.h"
#include "widgets/busy_cursor.h"
#include "widgets/field_background.h"
#include "widgets/field_flash.h"
#include "widgets/help_panel.h"
#include "widgets/lamp_button.h"
#include "widgets/not_read_check_box.h"
#include "widgets/operation_gate.h"
#include "widgets/round_indicator.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace solvex {

namespace {

// A read-only centred field 48 px wide. Its accessible name is the caption trimmed and stripped of
// its last character, so "  Действующий тариф: " gives "Действующий тариф".
QLineEdit* makeValueField(const QString& caption, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFixedWidth(48);
    edit->setAccessibleName(caption.trimmed().chopped(1));  // without the colon
    return edit;
}


}  // namespace

EnergyPage::EnergyPage(MeterLink& link, QWidget* parent) : QWidget(parent), link_(link)
{
    setObjectName(QStringLiteral("En"));

    // ---- top row: tariff count and tariff in force ----
    auto* countLabel = new QLabel(EnergyText::TariffCount, this);
    tariffCount_ = makeValueField(EnergyText::TariffCount, this);
    tariffCount_->setObjectName(QStringLiteral("tariffCount"));
    countLabel->setBuddy(tariffCount_);
    auto* currentLabel = new QLabel(EnergyText::CurrentTariff, this);
    currentTariff_ = makeValueField(EnergyText::CurrentTariff, this);
    currentTariff_->setObjectName(QStringLiteral("currentTariff"));
    currentLabel->setBuddy(currentTariff_);

    // ---- left: the six tariff displays ----
    energyPanel_ = new QGroupBox(EnergyText::EnergyPanel, this);
    energyPanel_->setObjectName(QStringLiteral("energyPanel"));
    auto* energyGrid = new QGridLayout(energyPanel_);
    energyGrid->setVerticalSpacing(6);
    for (int i = 0; i < kEnergyDisplays; ++i) {
        const QString caption = EnergyText::TariffRow.arg(i);
        auto* label = new QLabel(caption, energyPanel_);
        // Nine cells; when painted, a longer text keeps only its rightmost nine cells.
        auto* display = new SevenSegmentDisplay(9, energyPanel_);
        display->setObjectName(QStringLiteral("tariffDisplay%1").arg(i));
        display->setAccessibleName(caption);
        display->setText(EnergyText::Zero);
        display->setFixedHeight(34);
        display->setMinimumWidth(200);
        energyGrid->addWidget(label, i, 0);
        energyGrid->addWidget(display, i, 1);
        displays_[i] = display;
    }

    // ---- right: the penalty tariff ----
    penaltyPanel_ = new QGroupBox(EnergyText::PenaltyPanel, this);
    penaltyPanel_->setObjectName(QStringLiteral("penaltyPanel"));
    auto* penalty = new QGridLayout(penaltyPanel_);
    lamp_ = new RoundIndicator(penaltyPanel_);
    lamp_->setObjectName(QStringLiteral("penaltyLamp"));
    lamp_->setAccessibleName(QStringLiteral("Штрафной тариф"));
    // The lamp stays hidden until a read gives the penalty state, and beginRead hides it again.
    lamp_->hide();
    penaltyBox_ = new NotReadCheckBox(EnergyText::PenaltyBox, penaltyPanel_);
    penaltyBox_->setObjectName(QStringLiteral("penaltyBox"));
    penaltyBox_->setAccessibleName(EnergyText::PenaltyBox);
    penaltyBox_->setEnabled(false);
    auto* limitLabel = new QLabel(EnergyText::LimitLabel, penaltyPanel_);
    limit_ = new LimitSpinBox(penaltyPanel_);
    limit_->setObjectName(QStringLiteral("powerLimit"));
    limit_->setAccessibleName(EnergyText::LimitLabel);
    limit_->setFixedWidth(90);
    limitLabel->setBuddy(limit_);
    write_ = new LampButton(EnergyText::Write, LampColour::Fuchsia, penaltyPanel_);
    write_->setObjectName(QStringLiteral("LEDButton7"));
    write_->setAccessibleName(QStringLiteral("Записать предел 3-х минутной мощности"));
    // The button is enabled only by showPenaltyState(true) or by penaltyClicked when the box ends
    // up checked.
    write_->setEnabled(false);
    penalty->addWidget(lamp_, 0, 0, Qt::AlignCenter);
    penalty->addWidget(penaltyBox_, 0, 1, 1, 2);
    penalty->addWidget(limitLabel, 1, 0, 1, 3);
    penalty->addWidget(limit_, 2, 1);
    penalty->addWidget(write_, 2, 2);
    penalty->setColumnMinimumWidth(0, 20);
    penalty->setColumnStretch(2, 1);

    help_ = new HelpPanel(this);
    help_->setObjectName(QStringLiteral("penaltyHelp"));
    help_->setHelpText(EnergyText::Help);
    help_->setAccessibleName(QStringLiteral("Справка о штрафном тарифе"));

    // ---- centre ----
    reread_ = new QPushButton(EnergyText::Reread, this);
    reread_->setObjectName(QStringLiteral("reread"));
    reread_->setMinimumSize(96, 34);

    // ---- page ----
    auto* top = new QHBoxLayout;
    top->addWidget(countLabel);
    top->addWidget(tariffCount_);
    top->addStretch();
    top->addWidget(currentLabel);
    top->addWidget(currentTariff_);
    top->addSpacing(12);

    auto* centre = new QVBoxLayout;
    centre->addStretch();
    centre->addWidget(reread_);
    centre->addStretch();

    auto* right = new QVBoxLayout;
    right->addWidget(penaltyPanel_);
    right->addWidget(help_);
    right->addStretch(1);

    auto* body = new QHBoxLayout;
    body->addWidget(energyPanel_, 0, Qt::AlignTop);
    body->addLayout(centre);
    body->addLayout(right);

    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addLayout(body, 1);

    connect(reread_, &QPushButton::clicked, this, &EnergyPage::rereadClicked);
    // showPenaltyFromRead blocks the box's signals, so showing a read state never starts a flag
    // write.
    connect(penaltyBox_, &NotReadCheckBox::operatorToggled, this, &EnergyPage::penaltyClicked);
    connect(write_, &QPushButton::clicked, this, &EnergyPage::writeLimitClicked);
}

void EnergyPage::beginRead() { lamp_->hide(); }

void EnergyPage::showReading(const EnergyPageReading& reading)
{
    showEnergies(reading.energies);
    // The field is empty when the tariff was not read.
    currentTariff_->setText(reading.currentTariff ? QString::number(*reading.currentTariff) : QString());
    if (reading.powerLimit)
        limit_->showReading(*reading.powerLimit);
    else
        limit_->showNotRead();
    showPenaltyFromRead(reading.penaltyTariff);
}

void EnergyPage::showEnergies(const std::optional<TariffEnergies>& energies)
{
    // Cleared first so that a hint left by an earlier reply with more registers does not outlive
    // it.
    tariffCount_->setToolTip(QString());
    if (!energies) {
        tariffCount_->clear();
        for (SevenSegmentDisplay* display : displays_) {
            display->setText(EnergyText::NotRead);
            display->setLit(false);
        }
        return;
    }
    tariffCount_->setText(QString::number(energies->count));
    // Example: a reply with 8 registers shows 8 in the field, tariffs 0 to 5 on the displays, and
    // a hint naming 8.
    if (energies->count > kEnergyDisplays)
        tariffCount_->setToolTip(EnergyText::MoreTariffs.arg(energies->count));
    for (int i = 0; i < kEnergyDisplays; ++i) {
        SevenSegmentDisplay* display = displays_[i];
        if (i >= energies->count) {
            // Not in this reply: the earlier text stays, dimmed.
            display->setLit(false);
            continue;
        }
        // Relies on texts holding an entry for each of the count registers; a register whose
        // nibbles were not digits shows NotRead, dimmed.
        const std::optional<QString>& text = energies->texts.at(i);
        display->setText(text ? energyDisplayText(*text) : EnergyText::NotRead);
        display->setLit(text.has_value());
    }
}

void EnergyPage::showPenaltyFromRead(const std::optional<bool>& inUse)
{
    const QSignalBlocker block(penaltyBox_);
    if (!inUse) {
        // Not read: neither state is claimed, the lamp stays out of sight
        // and no limit can be written until the operator decides.
        penaltyBox_->showNotRead();
        penaltyBox_->setText(EnergyText::PenaltyBox);
        lamp_->hide();
        write_->setEnabled(false);
        return;
    }
    // For a read state, the box, caption, lamp colour and write button all follow it, and the lamp
    // becomes visible.
    penaltyBox_->showState(*inUse);
    showPenaltyState(*inUse);
    lamp_->show();
}

void EnergyPage::showPenaltyState(bool inUse)
{
    penaltyBox_->setText(inUse ? EnergyText::PenaltyOn : EnergyText::PenaltyOff);
    lamp_->setColor(inUse ? FlashColour::Lime : FlashColour::Red);
    lamp_->setToolTip(inUse ? EnergyText::LampOn : EnergyText::LampOff);
    // The limit can be written only while the penalty tariff is shown as in use.
    write_->setEnabled(inUse);
}

void EnergyPage::penaltyClicked(bool checked)
{
    // When the gate refuses, nothing is sent and no widget is updated further.
    if (OperationGate::refused())
        return;
    bool done = false;
    {
        // The busy cursor lasts only for the flag read and write, not for the display updates.
        BusyCursorScope busy;
        done = SetMeterFlag(link_, FlagMask::PenaltyTariff, checked);
    }
    // A switch the meter did not confirm leaves the caption and the lamp
    // with the meter's state; the box keeps the operator's choice.
    if (done) {
        showPenaltyState(checked);
        lamp_->show();
    }
    // The button follows the box, not the meter. If the operator checks the box and the meter does
    // not confirm, the caption and lamp keep the old state while writing is enabled. A box in its
    // unknown state leaves writing disabled.
    write_->setEnabled(penaltyBox_->checkState() == Qt::Checked);
}

void EnergyPage::writeLimitClicked()
{
    if (OperationGate::refused())
        return;
    // The repaint shows the running state at once, before the link calls that follow.
    write_->setRunning(true);
    write_->repaint();
    if (limit_->isNotRead()) {
        // The field is blank after a failed read: there is no value the
        // operator has seen, so nothing is sent, and panel 2 says why.
        link_.showStatus(EnergyText::LimitNotRead);
        setFieldBackground(limit_, FlashColour::Red);
        limit_->repaint();
        // The red flash lasts kWriteFlashMs (500 ms) of link pause, then the field's background is
        // cleared.
        link_.pause(kWriteFlashMs);
        setFieldBackground(limit_, std::nullopt);
    } else if (WritePowerLimit(link_, std::uint32_t(limit_->value()))) {
        setFieldBackground(limit_, FlashColour::Lime);
        limit_->repaint();
        link_.pause(kWriteFlashMs);
        setFieldBackground(limit_, std::nullopt);
        // After a confirmed write the lamp turns lime.
        lamp_->setColor(FlashColour::Lime);
    }
    // Reached after each of the three outcomes, so the running state ends.
    write_->setRunning(false);
}

}  // namespace solvex
