// One meter's reading for `solvex-read`: the shared per-meter read
// (survey/meter_read.h) rendered as the reader gives it out, a JSON object
// and CSV rows, with the outcome that decides the exit status.
#pragma once

#include "cli/json_value.h"
#include "cli/read_options.h"
#include "survey/meter_read.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace solvex {
class MeterLink;
class MeterRegister;
class ModelTable;
class OperationProgress;
}  // namespace solvex

namespace solvex::cli {

// Why something was not read.
using Failure = ReadFailure;

// A meter on the line.
struct Target {
    Addressing way = Addressing::LinkCheck;  // LinkCheck, Address or Factory
    std::uint32_t address = 0;
    std::uint32_t factoryNumber = 0;
};

struct ItemResult {
    ItemRequest request;
    bool read = false;
    Failure failure = Failure::None;
    QString cause;
    JsonValue json;               // "read", "cause", then the values
    QList<QStringList> csvRows;   // the item's table rows (no factory-number column)
};

// How a meter's reading ended, for its "result" and the exit status.
enum class MeterOutcome { Read, Partial, NoAnswer, Refused, WrongPassword };

struct MeterResult {
    Target target;
    std::optional<std::uint32_t> factoryNumber;
    std::optional<std::uint32_t> address;
    // Why the meter was not read at all (not found, wrong password, ...).
    Failure failure = Failure::None;
    QString cause;
    QString session;  // "read-only" or "password"; empty when none was opened
    // With --record: whether the register row was stored, and why not.
    std::optional<bool> recorded;
    QString recordError;
    QList<ItemResult> items;

    MeterOutcome outcome() const;
    // The meter as a JSON object.
    JsonValue json() const;
};

struct ReadContext {
    MeterLink& link;
    ModelTable& models;
    const ReadOptions& options;
    // Progress of long reads; its cancelRequested() is the interrupt.
    OperationProgress& progress;
    // With --record: the register to store the meter in, and its password
    // (by factory number, when known).
    MeterRegister* recordTo = nullptr;
    std::function<std::optional<QString>(std::optional<std::uint32_t>)> passwordFor;
    // Told before each item, for progress on a terminal.
    std::function<void(const QString&)> itemStarted;
};

MeterResult readMeter(ReadContext& context, const Target& target);

// ---- shared with the report -------------------------------------------------------

// "2026-03-16T10:00:00+03:00": a local date and time with the PC's offset
// at that moment.
QString isoLocal(const QDateTime& local);
QString failureName(Failure failure);
QString outcomeName(MeterOutcome outcome);

// CSV column titles of an item (the tool's own titles), without the
// factory-number column the report puts first.
QStringList csvTitles(const ItemRequest& request);

}  // namespace solvex::cli
