// Page 8 ("P_I_U"): instantaneous power, current, voltage and phase shift of
// a single-phase meter or of each phase of a three-phase meter, with mains
// frequency and temperature.
//
// `open` prepares the page from the meter's model row; the three
// "Прочитать" buttons read through the link and show what the reads return.
#pragma once

#include "measurements/measurements_read.h"

#include <QWidget>

#include <array>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace solvex {

class MeterLink;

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
}  // namespace MeasureText

class MeasurementsPage : public QWidget {
    Q_OBJECT
public:
    enum Quantity { Power = 0, Current, Voltage, PhaseShift, QuantityCount };


    explicit MeasurementsPage(MeterLink& link, QWidget* parent = nullptr);

    // "Параметры сети и нагрузки": prepares the page for the meter's model
    // row (empty when the model table has no row for it). Every value field
    // is emptied, so nothing an earlier meter gave stays on the page.
    void open(const std::optional<MeterModel>& model);

    // ---- operations of the three "Прочитать" buttons ----
    void readSinglePhase();
    void readThreePhases();
    void readFreqTemp();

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

private:
    void showPhase(int phase, const std::optional<PhaseReading>& reading);
    void setPhaseColumns(const PhaseQuantities& columns);

    MeterLink& link_;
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
};

}  // namespace solvex
