// The state of a simulated line: its meters, the line's own settings and
// faults, from a JSON file or a built-in preset. Keys and defaults are
// listed in sim/README.md.
#pragma once

#include "sim/sim_fault.h"
#include "sim/sim_meter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace solvex::sim {

struct LineState {
    int baud = 0;                        // the meters' speed; 0: they follow the tool's speed
    double frameGapMs = 50;              // a longer gap inside a request starts a new frame
    std::optional<double> replyDelayMs;  // empty: each meter answers after its Тр2
    std::uint64_t seed = 1;              // random noise
    bool echo = false;                   // the adapter echoes the tool's own bytes
    std::vector<MeterState> meters;
    std::vector<Fault> faults;
};

// The built-in meters. Their clocks read `clock` at line time 0 and their
// generated journals end just before it.
MeterState presetMeterA(const QDateTime& clock);  // single-phase 1.11.1.1
MeterState presetMeterB(const QDateTime& clock);  // three-phase 1.11.2.1
MeterState presetMeterC(const QDateTime& clock);  // three-phase 1.11.2.1, phase B broken

// Built-in lines: "default" and "a" (meter A alone), "b" (meter B alone),
// "two" (A and B), "three" (A, B and C). Empty for an unknown name.
std::optional<LineState> presetLine(const QString& name, const QDateTime& clock);
QStringList presetNames();

// The local wall-clock time now, as the meters keep it (kept as UTC).
QDateTime wallClockNow();

// Reads a line state; on failure returns nothing and a message naming the
// key that is wrong. `now` resolves "now" clocks.
std::optional<LineState> lineStateFromJson(const QByteArray& json, const QDateTime& now,
                                           QString* error = nullptr);
std::optional<LineState> loadLineState(const QString& path, const QDateTime& now,
                                       QString* error = nullptr);

// Made-up journal records ending just before `clock`: journal 3 (power
// off/on), 7 (daily energy) or 8 (monthly energy).
Journal generatedJournal(int number, int total, int depth, const QDateTime& clock);

}  // namespace solvex::sim
