/*
 * Builds and runs the measurements page for the meter on the shared MeterLink. open() clears the
 * fields and applies measurementLayout for the model row. Each "Прочитать" button ends any
 * observation, then does one blocking exchange and shows its result. Observation is a chain of
 * single-shot timer ticks: startObserving prepares the chart window and a fresh record_,
 * takeReading reads and draws one sample and schedules the next on the line's clock, and
 * stopObserving ends the chain with a TrendEnd reason that the note and saveCsv use. observing_,
 * reading_ and pageLeft_ decide whether a stop takes effect at once or after the reading in
 * progress.
 */
#include "measurements/ui/measurements_page.h"

#include "link/meter_link.h"
#include "platform/atomic_file.h"
#include "platform/event_pump.h"
#include "platform/serial_facility.h"
#include "widgets/busy_cursor.h"
#include "widgets/chart_module.h"
#include "widgets/spreadsheet_save_dialog.h"
#include "widgets/field_background.h"
#include "widgets/field_flash.h"
#include "widgets/operation_gate.h"

#include <QDir>
#include <QGridLayout>
#include <QHideEvent>
#include <QScreen>
#include <QSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace solvex {

namespace {

// The group is kept so it can be enabled, disabled or hidden; the field is kept for its text.
struct ValueGroup {
    QGroupBox* group;
    QLineEdit* field;
};

// A titled group with a read-only value field and its unit at the right.
ValueGroup makeValueGroup(const QString& title, const QString& unit, const QString& initial,
                          const QString& accessibleName, QWidget* parent, int fieldWidth = 72)
{
    // Groups start disabled; open() enables them from the model row.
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
    // An empty unit, as for the phase shift, leaves the bare name with no trailing comma.
    return unit.isEmpty() ? name : name + QStringLiteral(", ") + unit;
}


}  // namespace

MeasurementsPage::MeasurementsPage(MeterLink& link, const QString& csvFolder, QWidget* parent)
    : QWidget(parent), link_(link), csvFolder_(csvFolder)
{
    setObjectName(QStringLiteral("P_I_U"));

    // Indexed by the Power, Current, Voltage and PhaseShift enumerators; the phase shift has no
    // unit.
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
    // The panel stays disabled until open() applies a model row.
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
        // Stored as phaseGroups_[phase][quantity], phase first.
        for (int phase = 0; phase < 3; ++phase) {
            const ValueGroup g = makeValueGroup(phaseTitles[phase], units[q], MeasureText::Initial,
                                                withUnit(columnTitles[q] + QLatin1Char(' ') + phaseTitles[phase], units[q]),
                                                column);
            phaseGroups_[phase][q] = g.group;
            phaseFields_[phase][q] = g.field;
            stack->addWidget(g.group);
        }
        // Only the power column gets the A+B+C total field.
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
    // Hidden until a three-phase row shows it.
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
    // Both phase panels sit in cell (0, 0); open() decides by visibility which one is seen.
    page->addWidget(singlePanel_, 0, 0, Qt::AlignTop);
    page->addWidget(threePanel_, 0, 0);
    page->addWidget(freqTempPanel_, 1, 0);

    // ---- observation: the buttons and how the last one went ----
    auto* trendBar = new QHBoxLayout;
    observe_ = new QPushButton(MeasureText::Observe, this);
    observe_->setObjectName(QStringLiteral("observe"));
    auto* intervalLabel = new QLabel(MeasureText::Interval, this);
    interval_ = new QSpinBox(this);
    interval_->setObjectName(QStringLiteral("interval"));
    interval_->setRange(kTrendMinIntervalS, kTrendMaxIntervalS);
    interval_->setValue(kTrendDefaultIntervalS);
    interval_->setAccessibleName(MeasureText::Interval);
    intervalLabel->setBuddy(interval_);
    stop_ = new QPushButton(MeasureText::Stop, this);
    stop_->setObjectName(QStringLiteral("stopObserving"));
    saveCsv_ = new QPushButton(MeasureText::SaveCsv, this);
    saveCsv_->setObjectName(QStringLiteral("saveCsv"));
    trendNote_ = new QLabel(this);
    trendNote_->setObjectName(QStringLiteral("trendNote"));
    trendNote_->setAccessibleName(QStringLiteral("Результат наблюдения"));
    trendNote_->setWordWrap(true);
    trendBar->addWidget(observe_);
    trendBar->addWidget(intervalLabel);
    trendBar->addWidget(interval_);
    trendBar->addWidget(stop_);
    trendBar->addWidget(saveCsv_);
    trendBar->addWidget(trendNote_, 1);
    page->addLayout(trendBar, 2, 0);
    page->setRowStretch(0, 1);

    // Single-shot: each reading schedules the next itself, so a reading that overruns never leaves
    // queued timeouts behind.
    readingTimer_.setSingleShot(true);
    readingTimer_.setTimerType(Qt::PreciseTimer);
    connect(&readingTimer_, &QTimer::timeout, this, &MeasurementsPage::takeReading);
    connect(observe_, &QPushButton::clicked, this, &MeasurementsPage::startObserving);
    connect(stop_, &QPushButton::clicked, this, [this] { stopObserving(TrendEnd::Stopped); });
    connect(saveCsv_, &QPushButton::clicked, this, &MeasurementsPage::saveCsv);
    // A replaceable function member; saveCsv calls it only when set, and an empty path from it
    // means no file.
    chooseCsvFile = solvex::chooseCsvFile;
    // Before open() no panel qualifies, so "observe" starts disabled.
    updateTrendControls();

    connect(singleRead_, &QPushButton::clicked, this, &MeasurementsPage::readSinglePhase);
    connect(threeRead_, &QPushButton::clicked, this, &MeasurementsPage::readThreePhases);
    connect(freqTempRead_, &QPushButton::clicked, this, &MeasurementsPage::readFreqTemp);
}

MeasurementsPage::~MeasurementsPage()
{
    // Stopping the timer keeps a pending tick from reaching a page being destroyed.
    readingTimer_.stop();
    observing_ = false;
}

void MeasurementsPage::open(const std::optional<MeterModel>& model)
{
    // Any observation ends before the fields it draws into are cleared.
    stopObserving(TrendEnd::OtherPage);
    for (QLineEdit* field : singleFields_)
        field->clear();
    for (const auto& phase : phaseFields_)
        for (QLineEdit* field : phase) {
            field->clear();
            // Also clears the red mark a failed phase may have left.
            setFieldBackground(field, std::nullopt);
        }
    total_->clear();
    frequency_->clear();
    temperature_->clear();
    // Read buttons stay disabled unless the layout enables them again, as with a "0" row.
    singleRead_->setEnabled(false);
    threeRead_->setEnabled(false);

    const MeasurementLayout layout = measurementLayout(model);
    // Each optional is applied only when set, so an unknown or absent row leaves panels as they
    // were.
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

    // Kept so readFreqTemp fills only the fields this model supports.
    temperatureOn_ = layout.temperature;
    frequencyOn_ = layout.frequency;
    temperatureGroup_->setEnabled(layout.temperature);
    frequencyGroup_->setEnabled(layout.frequency);
    freqTempPanel_->setEnabled(layout.freqTempEnabled());
    freqTempRead_->setEnabled(layout.freqTempEnabled());
    // trendLayout depends on the panel and button states just set, so observation availability is
    // recomputed last.
    updateTrendControls();
}

void MeasurementsPage::setPhaseColumns(const PhaseQuantities& columns)
{
    threeQuantities_ = columns;
    columns_[Power]->setEnabled(columns.power);
    columns_[Current]->setEnabled(columns.current);
    columns_[Voltage]->setEnabled(columns.voltage);
    // A disabled column in Qt also disables its children, so enabling every group below leaves the
    // column state alone in charge.
    columns_[PhaseShift]->setEnabled(columns.phaseShift);
    // The groups inside a column follow it.
    for (int q = 0; q < QuantityCount; ++q)
        for (int phase = 0; phase < 3; ++phase)
            phaseGroups_[phase][q]->setEnabled(true);
    // The total group sits in the power column and follows it the same way.
    totalGroup_->setEnabled(true);
}

void MeasurementsPage::readSinglePhase()
{
    if (OperationGate::refused())
        return;
    // A single read takes the line, so an observation running on it ends first.
    stopObserving(TrendEnd::OtherOperation);
    BusyCursorScope busy;
    // Clearing first means a failed read leaves the fields empty rather than showing an old value.
    for (QLineEdit* field : singleFields_)
        field->clear();
    // The single-phase meter is asked as phase 1.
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
        // A failed phase shows the failure text in its power field on red; its other fields keep
        // what they held, which readThreePhases has cleared beforehand.
        fields[Power]->setText(MeasureText::FailedPhase);
        setFieldBackground(fields[Power], FlashColour::Red);
    } else {
        const PhaseTexts texts = threePhaseTexts(*reading, threeQuantities_);
        fields[Power]->setText(texts.power);
        fields[Current]->setText(texts.current);
        fields[Voltage]->setText(texts.voltage);
        fields[PhaseShift]->setText(texts.phaseShift);
    }
    // repaint() paints at once, so each phase appears before the next exchange starts.
    repaint();
}

void MeasurementsPage::readThreePhases()
{
    if (OperationGate::refused())
        return;
    stopObserving(TrendEnd::OtherOperation);
    BusyCursorScope busy;
    for (const auto& phase : phaseFields_)
        for (QLineEdit* field : phase)
            field->clear();
    const ThreePhaseReading reading =
        ReadThreePhases(link_, [this](int phase, const std::optional<PhaseReading>& r) { showPhase(phase, r); });
    // Runs after ReadThreePhases' one-second pause, so red marks stay visible that long.
    for (const auto& phase : phaseFields_)
        for (QLineEdit* field : phase)
            setFieldBackground(field, std::nullopt);
    // When another meter was found the total stays empty.
    if (reading.abandoned)
        return;
    // Phases that failed add nothing: A 10005 and C 9995 tenths with B failed give 20000, shown as
    // "2000".
    total_->setText(shortestDecimal(reading.totalPowerTenthsW(), 1));
}

void MeasurementsPage::readFreqTemp()
{
    if (OperationGate::refused())
        return;
    stopObserving(TrendEnd::OtherOperation);
    BusyCursorScope busy;
    // The temperature comes in tenths of °C and the frequency in hundredths of Hz: 5000 shows as
    // "50".
    const std::optional<FreqTempReading> reading = ReadFreqTemp(link_);
    // Without a reading an enabled field is emptied rather than left with a
    // value of an earlier reading.
    if (temperatureOn_)
        temperature_->setText(reading ? shortestDecimal(reading->temperatureTenthsC, 1) : QString());
    if (frequencyOn_)
        frequency_->setText(reading ? shortestDecimal(reading->frequencyHundredthsHz, 2) : QString());
}

// ---- observation ---------------------------------------------------------------

TrendLayout MeasurementsPage::trendLayout() const
{
    TrendLayout layout;
    // isVisibleTo(this) judges visibility relative to the page, so the answer holds while the page
    // itself is hidden. The three-phase panel is checked first, and the single-phase one only when
    // three does not qualify.
    const bool three = threePanel_->isVisibleTo(this) && threePanel_->isEnabled() && threeRead_->isEnabled();
    const bool single = !three && singlePanel_->isVisibleTo(this) && singlePanel_->isEnabled() &&
                        singleRead_->isEnabled();
    if (!three && !single)
        return layout;
    layout.phases = three ? 3 : 1;
    // What the panel shows: on the three-phase panel the power always.
    const PhaseQuantities& q = three ? threeQuantities_ : singleQuantities_;
    if (q.voltage)
        layout.quantities << TrendQuantity::Voltage;
    if (q.current)
        layout.quantities << TrendQuantity::Current;
    if (q.power || three)
        layout.quantities << TrendQuantity::Power;
    return layout;
}

void MeasurementsPage::updateTrendControls()
{
    const bool can = !trendLayout().quantities.isEmpty();
    // "observe" needs at least one quantity; the interval is locked during a run; saving needs a
    // stopped run with samples.
    observe_->setEnabled(can && !observing_);
    interval_->setEnabled(!observing_);
    stop_->setEnabled(observing_);
    saveCsv_->setEnabled(!observing_ && !record_.samples.isEmpty());
}

void MeasurementsPage::setTrendNote(const QString& text)
{
    trendNote_->setText(text);
    // The accessible description repeats the text so screen readers announce the note.
    trendNote_->setAccessibleDescription(text);
}

QWidget* MeasurementsPage::trendChartWidget() const { return trendChart_ ? trendChart_->widget() : nullptr; }

bool MeasurementsPage::prepareTrendWindow()
{
    // The window and chart are created once and reused by later runs.
    if (!trendWindow_) {
        // A window of its own beside the main window: the page keeps its
        // fields in view, the chart gets room for three plots.
        trendWindow_ = new QWidget(this, Qt::Window);
        trendWindow_->setObjectName(QStringLiteral("trendWindow"));
        trendWindow_->resize(640, 720);
        auto* box = new QVBoxLayout(trendWindow_);
        box->setContentsMargins(2, 2, 2, 2);
        QString error;
        trendChart_ = createTrendChart(trendWindow_, &error);
        // When the chart cannot be made the window is dropped, the note gives the reason, and
        // startObserving returns without observing.
        if (!trendChart_) {
            delete trendWindow_;
            trendWindow_ = nullptr;
            setTrendNote(MeasureText::noChart(error));
            return false;
        }
        QWidget* chart = trendChart_->widget();
        chart->setObjectName(QStringLiteral("trendChart"));
        chart->setAccessibleName(MeasureText::TrendTitle);
        box->addWidget(chart);
        // Beside the main window when the screen has room, else at its right edge.
        const QWidget* main = window();
        // With no screen known, a fixed 1920x1080 area is assumed.
        const QRect screen = main->screen() ? main->screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
        const QRect frame = main->frameGeometry();
        // Example: screen right edge 1919, main frame right 1500: x = 1508, but 1508 + 640 > 1919,
        // so x = 1919 - 640 = 1279, never left of the screen.
        int x = frame.right() + 8;
        if (x + trendWindow_->width() > screen.right())
            x = std::max(screen.left(), screen.right() - trendWindow_->width());
        trendWindow_->move(x, std::max(screen.top(), frame.top()));
    }
    // The title is set on every start, so it names the meter currently open.
    const QString meter = factoryNumber_.isEmpty() ? QString() : QStringLiteral(" — счетчик № ") + factoryNumber_;
    trendWindow_->setWindowTitle(MeasureText::TrendTitle + meter);
    trendWindow_->show();
    trendWindow_->raise();
    return true;
}

void MeasurementsPage::startObserving()
{
    if (OperationGate::refused() || observing_)
        return;
    const TrendLayout layout = trendLayout();
    if (layout.quantities.isEmpty())
        return;
    if (!prepareTrendWindow())
        return;
    // A new run discards the previous record, including samples not yet saved.
    record_ = TrendRecord();
    record_.layout = layout;
    record_.intervalS = interval_->value();
    QList<TrendPlot> plots;
    for (TrendQuantity q : layout.quantities) {
        TrendPlot plot;
        plot.title = TrendLayout::title(q);
        for (int phase = 0; phase < layout.phases; ++phase)
            plot.lineNames << (layout.phases == 1 ? TrendLayout::name(q) : layout.phaseName(phase));
        plots << plot;
    }
    trendChart_->reset(plots);
    trendChart_->setVisibleSpan(kTrendVisibleS);
    // The description is set now, so it reads "показаний нет" before the first sample.
    trendChart_->widget()->setAccessibleDescription(trendDescription(record_));

    observing_ = true;
    pageLeft_ = false;
    // Times are taken on the line's clock; due times are start + n * interval, and the first
    // reading is due at once.
    startLineMs_ = link_.port().nowMs();
    nextDueMs_ = startLineMs_;
    readingsDue_ = 0;
    setTrendNote(trendEndText(record_));
    updateTrendControls();
    takeReading();
}

void MeasurementsPage::takeReading()
{
    if (!observing_)
        return;
    // The reading came due while another operation waits for the meter:
    // that operation was chosen, and the line is its.
    if (EventPump::insideWait()) {
        stopObserving(TrendEnd::OtherOperation);
        return;
    }
    SerialFacility& line = link_.port();
    // The window idled until about now; the line's clock decides, and its
    // pause makes up whatever is left (all of it on a simulated line).
    const std::int64_t left = nextDueMs_ - line.nowMs();
    if (left > 0)
        line.sleepMs(int(left));
    // If the observation stopped during the pause, no reading is taken.
    if (!observing_)
        return;

    // While reading_ is set, leaving the page only sets pageLeft_; the stop comes after the
    // reading.
    reading_ = true;
    bool silent = false;
    bool otherMeter = false;
    const TrendLayout& layout = record_.layout;
    const TrendSample sample =
        ReadTrendSample(link_, layout, pcClock(), &silent, &otherMeter,
                        [this, &layout](int phase, const std::optional<PhaseReading>& reading) {
                            // The latest values in the page's own fields.
                            if (layout.phases == 3) {
                                showPhase(phase, reading);
                            } else if (reading) {
                                const PhaseTexts texts = singlePhaseTexts(*reading, singleQuantities_);
                                singleFields_[Power]->setText(texts.power);
                                singleFields_[Current]->setText(texts.current);
                                singleFields_[Voltage]->setText(texts.voltage);
                                singleFields_[PhaseShift]->setText(texts.phaseShift);
                            } else {
                                for (QLineEdit* field : singleFields_)
                                    field->clear();
                            }
                        });
    reading_ = false;
    // The observation may have been stopped during the exchange; the sample is then dropped.
    if (!observing_)
        return;
    // Checked before anything is recorded, so no value from the other meter enters the record.
    if (otherMeter) {
        // The window goes on to open the other meter: nothing of it is this meter's.
        stopObserving(TrendEnd::OtherMeter);
        return;
    }
    if (layout.phases == 3) {
        // There is no one-second pause here, so red marks from failed phases are cleared as soon
        // as the reading ends.
        for (const auto& phase : phaseFields_)
            for (QLineEdit* field : phase)
                setFieldBackground(field, std::nullopt);
        // A + B + C power of the phases that answered, as "Прочитать" shows it.
        std::uint64_t totalTenths = 0;
        bool any = false;
        // powerRow is -1 when Power is absent; with three phases trendLayout always adds it.
        const int powerRow = int(layout.quantities.indexOf(TrendQuantity::Power));
        for (int phase = 0; phase < 3 && powerRow >= 0; ++phase) {
            const double v = sample.values[powerRow][phase];
            if (!std::isnan(v)) {
                // llround turns watts back into whole tenths, e.g. 229.5 W gives 2295, so the sum
                // adds integers just as the total after "Прочитать" does.
                totalTenths += std::uint64_t(std::llround(v * 10));
                any = true;
            }
        }
        total_->setText(any ? shortestDecimal(totalTenths, 1) : QString());
    }
    // The silent sample is also kept, so the record and the CSV end with the unanswered reading.
    record_.samples.append(sample);
    showTrendSample(sample);

    if (silent) {
        record_.silenceCause = link_.stopCauseText();
        record_.silentAt = sample.pcTime;
        // Searches backwards for the latest sample with any read value; lastAnswer stays invalid
        // when none answered.
        for (int i = int(record_.samples.size()) - 1; i >= 0; --i) {
            bool answered = false;
            for (const QList<double>& row : record_.samples[i].values)
                for (double v : row)
                    answered = answered || !std::isnan(v);
            if (answered) {
                record_.lastAnswer = record_.samples[i].pcTime;
                break;
            }
        }
        // The silence is marked from the last answer, or from the first sample when the meter
        // never answered.
        const QDateTime from = record_.lastAnswer.isValid() ? record_.lastAnswer : record_.samples.first().pcTime;
        trendChart_->markSilence(from.toMSecsSinceEpoch(), sample.pcTime.toMSecsSinceEpoch(), MeasureText::NoAnswer);
        stopObserving(TrendEnd::MeterSilent);
        return;
    }
    // Checked after the silence test, so a meter that stopped answering is reported in preference
    // to the page change.
    if (pageLeft_) {
        stopObserving(TrendEnd::OtherPage);
        return;
    }

    // The next reading one interval after the last one due; a reading that
    // took longer than the interval skips the times it overran.
    const std::int64_t now = line.nowMs();
    const std::int64_t interval = std::int64_t(record_.intervalS) * 1000;
    do {
        ++readingsDue_;
        nextDueMs_ = startLineMs_ + readingsDue_ * interval;
    } while (nextDueMs_ <= now);
    setTrendNote(trendEndText(record_));
    // The timer delay is never negative; any time left when it fires is made up on the line's
    // clock at the start of takeReading.
    readingTimer_.start(std::max(0, idleMs(int(nextDueMs_ - now))));
}

void MeasurementsPage::showTrendSample(const TrendSample& sample)
{
    QList<QList<double>> values;
    for (const QList<double>& row : sample.values) {
        QList<double> line;
        // Missing values are handed to the chart as its own kNotRead rather than as NaN.
        for (double v : row)
            line << (std::isnan(v) ? kNotRead : v);
        values << line;
    }
    trendChart_->append(sample.pcTime.toMSecsSinceEpoch(), values);
    trendChart_->widget()->setAccessibleDescription(trendDescription(record_));
}

void MeasurementsPage::stopObserving(TrendEnd why)
{
    // Calling it while not observing does nothing, so every caller may call it freely.
    if (!observing_)
        return;
    // Deferred: takeReading ends the run after the reading, as MeterSilent, OtherMeter or
    // OtherPage.
    if (why == TrendEnd::OtherPage && reading_) {
        // Left during a reading: the reading ends first and says why it
        // stopped when it was the meter (silence, a lost port).
        pageLeft_ = true;
        return;
    }
    observing_ = false;
    readingTimer_.stop();
    // end is set before the note is written, so trendEndText words the reason.
    record_.end = why;
    setTrendNote(trendEndText(record_));
    // Everything observed is in view once it ended.
    if (trendChart_)
        trendChart_->setVisibleSpan(0);
    updateTrendControls();
}

void MeasurementsPage::hideEvent(QHideEvent* event)
{
    // Another page took this one's place (a minimised window hides nothing).
    if (!event->spontaneous())
        stopObserving(TrendEnd::OtherPage);
    QWidget::hideEvent(event);
}

void MeasurementsPage::saveCsv()
{
    if (OperationGate::refused() || observing_ || record_.samples.isEmpty())
        return;
    // The file is proposed in csvFolder_, or in the home folder when none is set, and named after
    // the first sample's time.
    const QString proposed = QDir(csvFolder_.isEmpty() ? QDir::homePath() : csvFolder_)
                                 .filePath(trendCsvFileName(factoryNumber_, record_.samples.first().pcTime));
    const QString path = chooseCsvFile ? chooseCsvFile(this, proposed) : QString();
    // An empty path means the choice was cancelled or no chooser is set.
    if (path.isEmpty())
        return;
    QString error;
    // writeFileAtomically reports failure through error, which is then shown and leaves the note
    // unchanged.
    if (!writeFileAtomically(path, trendCsv(record_), FileAccess::Default, &error)) {
        showExportError(this, error);
        return;
    }
    setTrendNote(QStringLiteral("Записано: ") + QDir::toNativeSeparators(path));
}

}  // namespace solvex
