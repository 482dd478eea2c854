// Reading one meter of a line, item by item, for both front ends: the
// window's line survey and `solvex-read`. The meter is found (by the link
// check, at a given address, or by its factory number), the session is
// opened as the window opens it (read-only, or with a password to record
// the meter), and the items asked are read through the operations the pages
// use; what was not read is marked with its cause.
//
// The results are typed values, as the operations give them; rendering them
// (JSON, CSV, a table row) is the front end's business. Nothing here is a
// second decoder or a second link: the values come from the parameters read,
// the energy, measurement, journal and tariff operations and the group
// commands, through the one MeterLink.
#pragma once

#include "energy/energy_read.h"
#include "journals/journal_read.h"
#include "measurements/measurements_read.h"
#include "parameters/read_param.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace solvex {

class MeterLink;
class MeterRegister;
class ModelTable;
class OperationProgress;
struct TariffModel;

// Why something was not read.
enum class ReadFailure {
    None,
    Silent,         // the meter did not answer (or the port was lost)
    Refused,        // the meter answered with a refusal status
    WrongPassword,  // the meter stayed silent to the password
    Interrupted,    // the operator or a signal stopped the read before it
    Other,          // a garbled, late or cut reply, a value that made no sense
};

enum class ReadItemKind { Identity, Clock, Energy, Measurements, Journal, Tariff };

struct ReadItemRequest {
    ReadItemKind kind = ReadItemKind::Identity;
    int journal = 0;  // 3, 7 or 8 for a journal
};

// How the meter is found on the line.
enum class MeterFinding {
    LinkCheck,      // the only meter of the line: the link check learns its address
    Address,        // at a given address
    FactoryNumber,  // the address asked by the factory number (a shared line)
};

struct MeterTarget {
    MeterFinding way = MeterFinding::LinkCheck;
    std::uint32_t address = 0;
    std::uint32_t factoryNumber = 0;
};

// One phase of a measurements read.
struct PhaseValues {
    int phase = 1;
    // The model gives values of this phase, so it was asked for.
    bool asked = false;
    std::optional<PhaseReading> reading;
    QString cause;  // why an asked phase was not read
};

struct ItemReading {
    ReadItemRequest request;
    bool read = false;
    // The item's read ran (false: skipped, the meter had gone before it).
    bool attempted = false;
    ReadFailure failure = ReadFailure::None;
    QString cause;

    // Identity and clock: the meter's identity of the parameters read
    // (MeterReading::identity), values of unread steps cleared.

    // Energy.
    std::optional<TariffEnergies> energies;
    std::optional<int> currentTariff;
    std::optional<std::uint32_t> powerLimit;
    std::optional<bool> penaltyTariff;

    // Measurements (the model was known when `model` is set).
    std::optional<MeterModel> model;
    QList<PhaseValues> phases;
    std::optional<FreqTempReading> freqTemp;

    // Journal.
    std::optional<JournalHeader> journalHeader;
    JournalTable journalTable;

    // Tariff schedule.
    std::shared_ptr<TariffModel> tariff;
};

enum class MeterSession { None, ReadOnly, Password };

struct MeterReading {
    MeterTarget target;
    std::optional<std::uint32_t> factoryNumber;
    std::optional<std::uint32_t> address;
    // Why the meter was not read at all (not found, wrong password, ...).
    ReadFailure failure = ReadFailure::None;
    QString cause;
    MeterSession session = MeterSession::None;
    // With recording: whether the register row was stored, and why not.
    std::optional<bool> recorded;
    QString recordError;
    bool recordWriteFailed = false;  // the register's file could not be written
    // Stored, but with something to say about the register's file (a
    // damaged file another program left was kept aside).
    QString recordNotice;
    // The parameters read; values whose reply was not good are cleared.
    MeterIdentity identity;
    // The PC's clock when the meter's clock was read.
    QDateTime pcAtClock;
    // One per item asked, in the order asked (also when the meter was not
    // read at all: each then carries the meter's cause).
    QList<ItemReading> items;

    // The meter's clock as a date and time; invalid when not read.
    QDateTime meterTime() const;
};

struct MeterReadContext {
    MeterLink& link;
    ModelTable& models;
    // Progress of long reads; its cancelRequested() is the interrupt.
    OperationProgress& progress;
    QList<ReadItemRequest> items{};
    // Only the newest K records of a journal.
    std::optional<int> lastRecords{};
    // Open a password session and store the meter in `recordTo`, with the
    // password `passwordFor` gives (by factory number, when known).
    bool record = false;
    MeterRegister* recordTo = nullptr;
    std::function<std::optional<QString>(std::optional<std::uint32_t>)> passwordFor{};
    // Told before each item ("параметры", then the items' keys).
    std::function<void(const QString&)> itemStarted{};
    // The text of an interrupted item ("Чтение прервано сигналом").
    QString interruptedText = QStringLiteral("Чтение прервано");
    // The PC's clock (the simulated line's virtual time in tests).
    std::function<QDateTime()> pcClock = [] { return QDateTime::currentDateTime(); };
};

MeterReading readMeter(MeterReadContext& context, const MeterTarget& target);

// The item's key: "identity", "clock", "energy", "measurements",
// "journal3", "tariff".
QString readItemKey(const ReadItemRequest& request);

}  // namespace solvex
