// Instantaneous values of the meter: power, current, voltage and phase shift
// of one phase (0x06/0x15), mains frequency and temperature (0x06/0x16), and
// which of them the page shows for the meter's model row.
//
// Reads return an empty value when no good reply came (silence, a garbled
// checksum, an error status, a payload too short or with a nibble that is
// not a decimal digit), so a failed phase can never pass for a reading.
#pragma once

#include "parameters/model_table.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace solvex {

class MeterLink;

// The four values of one phase, as sent (packed BCD, least significant
// byte first).
struct PhaseReading {
    std::uint32_t powerTenthsW = 0;    // bytes 0-2, 6 digits: power x 10, W
    std::uint32_t currentMilliA = 0;   // bytes 3-5, 6 digits: current, mA
    std::uint32_t voltageTenthsV = 0;  // bytes 6-7, 4 digits: voltage x 10, V
    std::uint32_t phaseShift = 0;      // byte 8, 2 digits
};

inline constexpr int kPhaseReplySize = 9;

// Empty when the payload is shorter than 9 bytes or not decimal BCD.
std::optional<PhaseReading> decodePhaseReading(const QByteArray& payload);

// Frequency and temperature words, unsigned 16-bit little-endian.
struct FreqTempReading {
    std::uint16_t frequencyHundredthsHz = 0;  // bytes 0-1: frequency x 100, Hz
    std::uint16_t temperatureTenthsC = 0;     // bytes 2-3: temperature x 10, °C
};

// Empty when the payload is shorter than 4 bytes.
std::optional<FreqTempReading> decodeFreqTemp(const QByteArray& payload);

// `value` / 10^`decimals` in the shortest decimal form: '.' as separator, no
// trailing zeros, no point for whole numbers (5000, 2 -> "50"; 4998, 2 ->
// "49.98"; 12345, 1 -> "1234.5").
QString shortestDecimal(std::uint64_t value, int decimals);

// The quantities the model row says the meter can read (fields "6".."9").
struct PhaseQuantities {
    bool power = false;
    bool current = false;
    bool voltage = false;
    bool phaseShift = false;
    bool any() const { return power || current || voltage || phaseShift; }
};

// The texts of one phase's four fields.
struct PhaseTexts {
    QString power;
    QString current;
    QString voltage;
    QString phaseShift;
};

// Single-phase panel: each enabled quantity gets its value (power / 10,
// current, voltage / 10, phase shift); a disabled one stays empty.
PhaseTexts singlePhaseTexts(const PhaseReading& reading, const PhaseQuantities& enabled);
// Three-phase panel: power / 10 always; current, voltage / 10 and phase shift
// when their column is enabled, "0" otherwise.
PhaseTexts threePhaseTexts(const PhaseReading& reading, const PhaseQuantities& enabled);

// How opening the page sets its panels from the model row. An empty optional
// leaves that property as it was.
struct MeasurementLayout {
    std::optional<bool> singleVisible;
    std::optional<bool> singleEnabled;
    std::optional<bool> threeVisible;
    std::optional<bool> threeEnabled;
    // Groups of the single-phase panel, or columns of the three-phase one.
    std::optional<PhaseQuantities> singleGroups;
    std::optional<PhaseQuantities> threeColumns;
    bool singleReadEnabled = false;
    bool threeReadEnabled = false;
    bool temperature = false;  // "ТЕМПЕРАТУРА"
    bool frequency = false;    // "ЧАСТОТА"
    // The panel holding both, and its "Прочитать".
    bool freqTempEnabled() const { return temperature || frequency; }
};

// Field "2" of the row: "1" single-phase, "3" three-phase, "0" both panels
// enabled with no reading button, anything else (or no row) changes no panel.
MeasurementLayout measurementLayout(const std::optional<MeterModel>& model);
PhaseQuantities phaseQuantities(const MeterModel& model);

// 0x06/0x15 with [phase, 0x00], reply read 10 ms after the request.
std::optional<PhaseReading> ReadPhase(MeterLink& link, int phase);
// 0x06/0x16, reply read 10 ms after the request.
std::optional<FreqTempReading> ReadFreqTemp(MeterLink& link);

struct ThreePhaseReading {
    std::array<std::optional<PhaseReading>, 3> phases;  // A, B, C; empty: failed
    bool abandoned = false;  // the idle re-open found another meter
    // A + B + C power, x 10 W; a failed phase counts as 0.
    std::uint64_t totalPowerTenthsW() const;
};

// Reads phases 1, 2 and 3 in turn and hands each result to `phaseRead`
// (phase index 0..2) at once, so the page shows it before the next
// exchange; then pauses 1 s. Stops early only when abandoned.
ThreePhaseReading ReadThreePhases(
    MeterLink& link, const std::function<void(int phase, const std::optional<PhaseReading>&)>& phaseRead);

inline constexpr int kFailedPhaseMarkMs = 1000;

}  // namespace solvex
