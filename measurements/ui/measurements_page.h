// Page 8 ("P_I_U"): instantaneous power, current, voltage and phase shift of
// a single-phase meter or of each phase of a three-phase meter, with mains
// frequency and temperature.
//
// `open` prepares the page from the meter's model row; the three
// "Прочитать" buttons read through the link and show what the reads return.
//
// Under the panels, "Наблюдать" reads the phases every "Интервал, с"
// seconds (1 to 60) into the same fields and draws voltage, current and
// active power per phase against time in the window "Наблюдение" beside the
// main window (the last ten minutes while it runs, everything once it
// stopped). Between readings the window is idle: other controls work. The
// observation stops with "Остановить", when another page or operation is
// chosen, when the session ends and when the meter stops answering (named
// under the buttons, the time without answer shaded on the chart).
// "Записать в CSV" writes what was observed.
#pragma once

#include "measurements/measurement_trend.h"
#include "measurements/measurements_read.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace solvex {

class MeterLink;
class TrendChart;

namespace MeasureText {
inline const QString SinglePanel = QStringLiteral("Однофазный счетчик");
inline const QString ThreePanel = QStringLiteral("Трехфазный счетчик");
inline const QString PhaseFrame = QStringLiteral("Параметры фаз");
inline const QString Read = QStringLiteral("Прочитать");
// Single-phase groups.
inline const QString Power = QStringLiteral("МОЩНОСТЬ");
inline const QString Current = QStringLiteral("ТОК");
inline const QString Voltage = QStringLiteral("НАПРЯЖЕНИЕ");
inline const QString PhaseShift = QStringLiteral("Фазовый сдвиг");
// Three-phase columns.
inline const QString PowerColumn = QStringLiteral("мощность");
inline const QString CurrentColumn = QStringLiteral("ток");
inline const QString VoltageColumn = QStringLiteral("напряжение");
inline const QString ShiftColumn = QStringLiteral("фаз.сдвиг");
// Groups of the power column: Latin letters.
inline const QString PA = QStringLiteral("PA");
inline const QString PB = QStringLiteral("PB");
inline const QString PC = QStringLiteral("PC");
inline const QString PABC = QStringLiteral("PABC");
// First group of the current, voltage and phase-shift columns: Cyrillic Р and А.
inline const QString CyrillicPA = QStringLiteral("\u0420\u0410");
inline const QString Frequency = QStringLiteral("ЧАСТОТА");
inline const QString Temperature = QStringLiteral("ТЕМПЕРАТУРА");
// Units.
inline const QString Watt = QStringLiteral("Вт");
inline const QString MilliAmp = QStringLiteral("мА");
inline const QString Volt = QStringLiteral("В");
inline const QString Hertz = QStringLiteral("Гц");
inline const QString Celsius = QStringLiteral("С");
// A phase field before the first reading.
inline const QString Initial = QStringLiteral("0.00");
// The power field of a phase that did not answer.
inline const QString FailedPhase = QStringLiteral("0");
// Observation.
inline const QString Observe = QStringLiteral("Наблюдать");
inline const QString Interval = QStringLiteral("Интервал, с");
inline const QString Stop = QStringLiteral("Остановить");
inline const QString SaveCsv = QStringLiteral("Записать в CSV");
inline const QString TrendTitle = QStringLiteral("Наблюдение");
inline const QString NoAnswer = QStringLiteral("нет ответа");
inline QString noChart(const QString& cause) { return QStringLiteral("График не показан: ") + cause; }
}  // namespace MeasureText

class MeasurementsPage : public QWidget {
    Q_OBJECT
public:
    enum Quantity { Power = 0, Current, Voltage, PhaseShift, QuantityCount };


    // `csvFolder`: where "Записать в CSV" proposes its file.
    explicit MeasurementsPage(MeterLink& link, const QString& csvFolder = {}, QWidget* parent = nullptr);
    ~MeasurementsPage() override;

    // The connected meter's factory number (for the CSV file's name).
    void setMeter(const QString& factoryNumber) { factoryNumber_ = factoryNumber; }

    // "Параметры сети и нагрузки": prepares the page for the meter's model
    // row (empty when the model table has no row for it). Every value field
    // is emptied, so nothing an earlier meter gave stays on the page.
    void open(const std::optional<MeterModel>& model);

    // ---- operations of the three "Прочитать" buttons ----
    void readSinglePhase();
    void readThreePhases();
    void readFreqTemp();

    // ---- observation ----
    // "Наблюдать": the first reading now, then one every interval.
    void startObserving();
    // Ends a running observation for `why` (nothing when none runs).
    void stopObserving(TrendEnd why);
    // "Записать в CSV".
    void saveCsv();
    bool observing() const { return observing_; }
    const TrendRecord& trend() const { return record_; }

    // ---- hooks (tests replace them) ----
    // The PC's clock, for the time of each reading.
    std::function<QDateTime()> pcClock = [] { return QDateTime::currentDateTime(); };
    // How long the window idles before the next reading, from the time left
    // on the line's clock; the line's own pause makes up the rest (tests on
    // the simulated line idle 0 ms and let the line's virtual time pass).
    std::function<int(int msLeft)> idleMs = [](int msLeft) { return msLeft; };
    // The save dialog: the chosen path, empty when cancelled.
    std::function<QString(QWidget* parent, const QString& proposedPath)> chooseCsvFile;

    // ---- controls ----
    QGroupBox* singlePanel() const { return singlePanel_; }
    QGroupBox* threePanel() const { return threePanel_; }
    QGroupBox* freqTempPanel() const { return freqTempPanel_; }
    QGroupBox* singleGroup(Quantity q) const { return singleGroups_.at(q); }
    QLineEdit* singleField(Quantity q) const { return singleFields_.at(q); }
    QGroupBox* threeColumn(Quantity q) const { return columns_.at(q); }
    // Phase 0..2 (A, B, C).
    QGroupBox* phaseGroup(int phase, Quantity q) const { return phaseGroups_.at(phase).at(q); }
    QLineEdit* phaseField(int phase, Quantity q) const { return phaseFields_.at(phase).at(q); }
    QGroupBox* totalGroup() const { return totalGroup_; }
    QLineEdit* totalField() const { return total_; }
    QGroupBox* frequencyGroup() const { return frequencyGroup_; }
    QGroupBox* temperatureGroup() const { return temperatureGroup_; }
    QLineEdit* frequencyField() const { return frequency_; }
    QLineEdit* temperatureField() const { return temperature_; }
    QPushButton* singleReadButton() const { return singleRead_; }
    QPushButton* threeReadButton() const { return threeRead_; }
    QPushButton* freqTempReadButton() const { return freqTempRead_; }
    QPushButton* observeButton() const { return observe_; }
    QSpinBox* intervalBox() const { return interval_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* saveCsvButton() const { return saveCsv_; }
    QLabel* trendNote() const { return trendNote_; }
    // The window "Наблюдение" and its chart; null before the first observation.
    QWidget* trendWindow() const { return trendWindow_; }
    QWidget* trendChartWidget() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void showPhase(int phase, const std::optional<PhaseReading>& reading);
    void setPhaseColumns(const PhaseQuantities& columns);
    // What the observation reads: the phases and quantities the open panel shows.
    TrendLayout trendLayout() const;
    // Shows the trend window (making it and its chart the first time).
    bool prepareTrendWindow();
    void takeReading();
    void showTrendSample(const TrendSample& sample);
    void setTrendNote(const QString& text);
    void updateTrendControls();

    MeterLink& link_;
    QString csvFolder_;
    QString factoryNumber_;
    // The quantities the model row allows, as `open` last set them.
    PhaseQuantities singleQuantities_;
    PhaseQuantities threeQuantities_;
    bool temperatureOn_ = false;
    bool frequencyOn_ = false;

    QGroupBox* singlePanel_ = nullptr;
    QGroupBox* threePanel_ = nullptr;
    QGroupBox* freqTempPanel_ = nullptr;
    std::array<QGroupBox*, QuantityCount> singleGroups_{};
    std::array<QLineEdit*, QuantityCount> singleFields_{};
    std::array<QGroupBox*, QuantityCount> columns_{};
    std::array<std::array<QGroupBox*, QuantityCount>, 3> phaseGroups_{};
    std::array<std::array<QLineEdit*, QuantityCount>, 3> phaseFields_{};
    QGroupBox* totalGroup_ = nullptr;
    QLineEdit* total_ = nullptr;
    QGroupBox* frequencyGroup_ = nullptr;
    QGroupBox* temperatureGroup_ = nullptr;
    QLineEdit* frequency_ = nullptr;
    QLineEdit* temperature_ = nullptr;
    QPushButton* singleRead_ = nullptr;
    QPushButton* threeRead_ = nullptr;
    QPushButton* freqTempRead_ = nullptr;

    QPushButton* observe_ = nullptr;
    QSpinBox* interval_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* saveCsv_ = nullptr;
    QLabel* trendNote_ = nullptr;
    QWidget* trendWindow_ = nullptr;
    std::unique_ptr<TrendChart> trendChart_;
    QTimer readingTimer_;
    TrendRecord record_;
    bool observing_ = false;
    bool reading_ = false;     // a reading's exchanges are under way
    bool pageLeft_ = false;    // the page was left during a reading
    std::int64_t startLineMs_ = 0;
    std::int64_t nextDueMs_ = 0;
    int readingsDue_ = 0;
};

}  // namespace solvex
