#include "measurements/ui/measurements_page.h"

#include "link/meter_link.h"
#include "widgets/busy_cursor.h"
#include "widgets/field_background.h"
#include "widgets/field_flash.h"
#include "widgets/operation_gate.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace solvex {

namespace {

struct ValueGroup {
    QGroupBox* group;
    QLineEdit* field;
};

// A titled group with a read-only value field and its unit at the right.
ValueGroup makeValueGroup(const QString& title, const QString& unit, const QString& initial,
                          const QString& accessibleName, QWidget* parent, int fieldWidth = 72)
{
    auto* group = new QGroupBox(title, parent);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(6, 2, 6, 4);
    auto* field = new QLineEdit(initial, group);
    field->setReadOnly(true);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setMinimumWidth(fieldWidth);
    field->setAccessibleName(accessibleName);
    row->addWidget(field, 1);
    auto* unitLabel = new QLabel(unit, group);
    unitLabel->setMinimumWidth(18);
    row->addWidget(unitLabel);
    group->setEnabled(false);
    return {group, field};
}

QString withUnit(const QString& name, const QString& unit)
{
    return unit.isEmpty() ? name : name + QStringLiteral(", ") + unit;
}


}  // namespace

MeasurementsPage::MeasurementsPage(MeterLink& link, QWidget* parent) : QWidget(parent), link_(link)
{
    setObjectName(QStringLiteral("P_I_U"));

    const std::array<QString, QuantityCount> units{MeasureText::Watt, MeasureText::MilliAmp,
                                                   MeasureText::Volt, QString()};

    // ---- single-phase panel ----
    singlePanel_ = new QGroupBox(MeasureText::SinglePanel, this);
    singlePanel_->setObjectName(QStringLiteral("singlePhase"));
    auto* singleRow = new QHBoxLayout(singlePanel_);
    const std::array<QString, QuantityCount> singleTitles{MeasureText::Power, MeasureText::Current,
                                                          MeasureText::Voltage, MeasureText::PhaseShift};
    for (int q = 0; q < QuantityCount; ++q) {
        const ValueGroup g = makeValueGroup(singleTitles[q], units[q], MeasureText::Initial,
                                            withUnit(singleTitles[q], units[q]), singlePanel_, 96);
        singleGroups_[q] = g.group;
        singleFields_[q] = g.field;
        singleRow->addWidget(g.group, 0, Qt::AlignTop);
    }
    // The phase-shift group is never shown; its field is still filled.
    singleGroups_[PhaseShift]->hide();
    singleRead_ = new QPushButton(MeasureText::Read, singlePanel_);
    singleRead_->setObjectName(QStringLiteral("singleRead"));
    singleRead_->setAccessibleName(MeasureText::Read + QStringLiteral(" (однофазный)"));
    singleRow->addWidget(singleRead_, 0, Qt::AlignTop);
    singlePanel_->setEnabled(false);

    // ---- three-phase panel ----
    threePanel_ = new QGroupBox(MeasureText::ThreePanel, this);
    threePanel_->setObjectName(QStringLiteral("threePhase"));
    auto* threeBox = new QVBoxLayout(threePanel_);
    auto* frame = new QGroupBox(MeasureText::PhaseFrame, threePanel_);
    frame->setObjectName(QStringLiteral("phaseFrame"));
    auto* columnsRow = new QHBoxLayout(frame);
    const std::array<QString, QuantityCount> columnTitles{MeasureText::PowerColumn, MeasureText::CurrentColumn,
                                                          MeasureText::VoltageColumn, MeasureText::ShiftColumn};
    for (int q = 0; q < QuantityCount; ++q) {
        auto* column = new QGroupBox(columnTitles[q], frame);
        column->setObjectName(QStringLiteral("column%1").arg(q));
        column->setAlignment(Qt::AlignHCenter);
        auto* stack = new QVBoxLayout(column);
        stack->setSpacing(2);
        const std::array<QString, 3> phaseTitles{q == Power ? MeasureText::PA : MeasureText::CyrillicPA,
                                                 MeasureText::PB, MeasureText::PC};
        for (int phase = 0; phase < 3; ++phase) {
            const ValueGroup g = makeValueGroup(phaseTitles[phase], units[q], MeasureText::Initial,
                                                withUnit(columnTitles[q] + QLatin1Char(' ') + phaseTitles[phase], units[q]),
                                                column);
            phaseGroups_[phase][q] = g.group;
            phaseFields_[phase][q] = g.field;
            stack->addWidget(g.group);
        }
        if (q == Power) {
            const ValueGroup g = makeValueGroup(MeasureText::PABC, units[q], MeasureText::Initial,
                                                withUnit(columnTitles[q] + QLatin1Char(' ') + MeasureText::PABC, units[q]),
                                                column);
            totalGroup_ = g.group;
            total_ = g.field;
            stack->addWidget(g.group);
        }
        stack->addStretch();
        column->setEnabled(false);
        columns_[q] = column;
        columnsRow->addWidget(column, 1);
    }
    threeRead_ = new QPushButton(MeasureText::Read, threePanel_);
    threeRead_->setObjectName(QStringLiteral("threeRead"));
    threeRead_->setAccessibleName(MeasureText::Read + QStringLiteral(" (трехфазный)"));
    threeBox->addWidget(frame, 1);
    threeBox->addWidget(threeRead_, 0, Qt::AlignRight);
    threePanel_->setEnabled(false);
    threePanel_->hide();

    // ---- bottom panel: frequency and temperature ----
    freqTempPanel_ = new QGroupBox(this);
    freqTempPanel_->setObjectName(QStringLiteral("freqTemp"));
    auto* bottom = new QHBoxLayout(freqTempPanel_);
    const ValueGroup f = makeValueGroup(MeasureText::Frequency, MeasureText::Hertz, QString(),
                                        withUnit(MeasureText::Frequency, MeasureText::Hertz), freqTempPanel_, 96);
    frequencyGroup_ = f.group;
    frequency_ = f.field;
    const ValueGroup t = makeValueGroup(MeasureText::Temperature, MeasureText::Celsius, QString(),
                                        withUnit(MeasureText::Temperature, MeasureText::Celsius), freqTempPanel_, 96);
    temperatureGroup_ = t.group;
    temperature_ = t.field;
    freqTempRead_ = new QPushButton(MeasureText::Read, freqTempPanel_);
    freqTempRead_->setObjectName(QStringLiteral("freqTempRead"));
    freqTempRead_->setAccessibleName(MeasureText::Read + QStringLiteral(" (частота и температура)"));
    bottom->addWidget(frequencyGroup_);
    bottom->addWidget(temperatureGroup_);
    bottom->addStretch();
    bottom->addWidget(freqTempRead_, 0, Qt::AlignVCenter);
    freqTempPanel_->setEnabled(false);

    // ---- page: the two phase panels share one place, one shown at a time ----
    auto* page = new QGridLayout(this);
    page->addWidget(singlePanel_, 0, 0, Qt::AlignTop);
    page->addWidget(threePanel_, 0, 0);
    page->addWidget(freqTempPanel_, 1, 0);
    page->setRowStretch(0, 1);

    connect(singleRead_, &QPushButton::clicked, this, &MeasurementsPage::readSinglePhase);
    connect(threeRead_, &QPushButton::clicked, this, &MeasurementsPage::readThreePhases);
    connect(freqTempRead_, &QPushButton::clicked, this, &MeasurementsPage::readFreqTemp);
}

void MeasurementsPage::open(const std::optional<MeterModel>& model)
{
    for (QLineEdit* field : singleFields_)
        field->clear();
    for (const auto& phase : phaseFields_)
        for (QLineEdit* field : phase) {
            field->clear();
            setFieldBackground(field, std::nullopt);
        }
    total_->clear();
    frequency_->clear();
    temperature_->clear();
    singleRead_->setEnabled(false);
    threeRead_->setEnabled(false);

    const MeasurementLayout layout = measurementLayout(model);
    if (layout.singleVisible)
        singlePanel_->setVisible(*layout.singleVisible);
    if (layout.singleEnabled)
        singlePanel_->setEnabled(*layout.singleEnabled);
    if (layout.threeVisible)
        threePanel_->setVisible(*layout.threeVisible);
    if (layout.threeEnabled)
        threePanel_->setEnabled(*layout.threeEnabled);
    if (layout.singleGroups) {
        singleQuantities_ = *layout.singleGroups;
        singleGroups_[Power]->setEnabled(singleQuantities_.power);
        singleGroups_[Current]->setEnabled(singleQuantities_.current);
        singleGroups_[Voltage]->setEnabled(singleQuantities_.voltage);
        singleGroups_[PhaseShift]->setEnabled(singleQuantities_.phaseShift);
        singleRead_->setEnabled(layout.singleReadEnabled);
    }
    if (layout.threeColumns) {
        setPhaseColumns(*layout.threeColumns);
        threeRead_->setEnabled(layout.threeReadEnabled);
    }

    temperatureOn_ = layout.temperature;
    frequencyOn_ = layout.frequency;
    temperatureGroup_->setEnabled(layout.temperature);
    frequencyGroup_->setEnabled(layout.frequency);
    freqTempPanel_->setEnabled(layout.freqTempEnabled());
    freqTempRead_->setEnabled(layout.freqTempEnabled());
}

void MeasurementsPage::setPhaseColumns(const PhaseQuantities& columns)
{
    threeQuantities_ = columns;
    columns_[Power]->setEnabled(columns.power);
    columns_[Current]->setEnabled(columns.current);
    columns_[Voltage]->setEnabled(columns.voltage);
    columns_[PhaseShift]->setEnabled(columns.phaseShift);
    // The groups inside a column follow it.
    for (int q = 0; q < QuantityCount; ++q)
        for (int phase = 0; phase < 3; ++phase)
            phaseGroups_[phase][q]->setEnabled(true);
    totalGroup_->setEnabled(true);
}

void MeasurementsPage::readSinglePhase()
{
    if (OperationGate::refused())
        return;
    BusyCursorScope busy;
    for (QLineEdit* field : singleFields_)
        field->clear();
    const std::optional<PhaseReading> reading = ReadPhase(link_, 1);
    if (!reading)
        return;  // the status bar tells why; the fields stay empty
    const PhaseTexts texts = singlePhaseTexts(*reading, singleQuantities_);
    singleFields_[Power]->setText(texts.power);
    singleFields_[Current]->setText(texts.current);
    singleFields_[Voltage]->setText(texts.voltage);
    singleFields_[PhaseShift]->setText(texts.phaseShift);
}

void MeasurementsPage::showPhase(int phase, const std::optional<PhaseReading>& reading)
{
    auto& fields = phaseFields_[phase];
    if (!reading) {
        fields[Power]->setText(MeasureText::FailedPhase);
        setFieldBackground(fields[Power], FlashColour::Red);
    } else {
        const PhaseTexts texts = threePhaseTexts(*reading, threeQuantities_);
        fields[Power]->setText(texts.power);
        fields[Current]->setText(texts.current);
        fields[Voltage]->setText(texts.voltage);
        fields[PhaseShift]->setText(texts.phaseShift);
    }
    repaint();
}

void MeasurementsPage::readThreePhases()
{
    if (OperationGate::refused())
        return;
    BusyCursorScope busy;
    for (const auto& phase : phaseFields_)
        for (QLineEdit* field : phase)
            field->clear();
    const ThreePhaseReading reading =
        ReadThreePhases(link_, [this](int phase, const std::optional<PhaseReading>& r) { showPhase(phase, r); });
    for (const auto& phase : phaseFields_)
        for (QLineEdit* field : phase)
            setFieldBackground(field, std::nullopt);
    if (reading.abandoned)
        return;
    total_->setText(shortestDecimal(reading.totalPowerTenthsW(), 1));
}

void MeasurementsPage::readFreqTemp()
{
    if (OperationGate::refused())
        return;
    BusyCursorScope busy;
    const std::optional<FreqTempReading> reading = ReadFreqTemp(link_);
    // Without a reading an enabled field is emptied rather than left with a
    // value of an earlier reading.
    if (temperatureOn_)
        temperature_->setText(reading ? shortestDecimal(reading->temperatureTenthsC, 1) : QString());
    if (frequencyOn_)
        frequency_->setText(reading ? shortestDecimal(reading->frequencyHundredthsHz, 2) : QString());
}

}  // namespace solvex
