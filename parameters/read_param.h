// The main-parameters read: identity, numbers, dates, clock, exchange timing
// and flags of the connected meter.
//
// `ParamReader` runs the fixed sequence of exchanges through a `MeterLink`
// and returns what it read as a `MeterIdentity`; it never touches a widget.
// The parameters page shows each step's values as they arrive
// (`stepSink` bound to `ParametersPage::showStep`). Values the link needs (address, Таз, Тр2, the session factory number) are
// handed to the link by the read itself.
//
// Decoders are free functions over a payload; each one checks the payload's
// length and gives an empty value for a short reply.
#pragma once

#include "energy/meter_flags.h"
#include "link/frame.h"

#include <QString>
#include <QDate>
#include <QTime>

#include <cstdint>
#include <functional>
#include <optional>

namespace solvex {

class MeterLink;
class ModelTable;
struct MeterRecord;

namespace ParamText {
// Panel 3 of the status bar when the model row marks the identifier unknown.
inline const QString UnknownId = QStringLiteral("Неизвестный ID! ");
// Difference field when the meter's time of day is invalid.
inline const QString BadTime = QStringLiteral("Не коррект.");
// Appended to the meter's time text when it equals the PC's.
inline const QString SameTime = QStringLiteral(" 0");
}  // namespace ParamText

// The meter's clock as shown on the parameters page.
struct ClockReading {
    QString timeText;  // "hh:mm:ss", with " 0" appended when equal to the PC's
    QString dateText;  // "dd.mm.20yy" followed by the weekday suffix " (Пн)"
    bool timeValid = false;
    // The meter's time of day in ms since midnight; empty when invalid.
    std::optional<int> meterMsecs;
    // New text of the difference field; empty optional: leave it as it was.
    std::optional<QString> difference;
    // The meter's date, when its BCD day, month and year form a real date,
    // and its weekday byte (1 = Monday .. 7; other values as sent).
    std::optional<QDate> date;
    int weekday = 0;
};

// Exchange timing from 0x03/0x32.
struct ExchangeTiming {
    int autoCloseSeconds = 0;  // Таз
    int byteGapMs = 0;         // Тр1
    int answerPauseMs = 0;     // Тр2
};


// Everything the parameters read found. A value whose step got no reply is
// left empty (an empty optional or an empty text), so the page shows its
// field blank instead of something decoded from an earlier reply.
struct MeterIdentity {
    std::optional<Address> address;           // link check [0..3]
    QString firmware;                          // "1.11.1.1" from identity [4..7]
    std::optional<std::uint8_t> maxFrameLength;  // identity [10]: MaxFrameLength
    std::optional<ExchangeTiming> timing;
    std::optional<std::uint32_t> factoryNumber;
    std::optional<std::uint32_t> subscriberNumber;
    std::optional<ClockReading> clock;
    QString manufactureDate;                   // "dd.mm.20yy"
    QString initiationDate;                    // "dd.mm.20yy"
    std::optional<std::uint16_t> meterConstant;
    std::optional<MeterFlags> flags;
    // The model-table key chosen for this meter: the firmware identifier when
    // the table has it, "0.0.0.0" otherwise (empty without a model table).
    QString locatedId;
    // The located model row says "0" in its display-variant field.
    bool unknownModel = false;

    // Display texts of the numeric values ("" when the value is missing).
    QString addressText() const;
    QString factoryNumberText() const;
    QString subscriberNumberText() const;
    QString meterConstantText() const;
};

// The register row of a read meter (stored at the end of the read while
// recording is on). `password` only in a password session (access level 1).
MeterRecord registerRecord(const MeterIdentity& identity, const std::optional<QString>& password);

// ---- decoders ---------------------------------------------------------------

// Firmware identifier from identity payload bytes 4..7: "1.11.1.1".
QString decodeFirmware(const QByteArray& payload);
std::optional<std::uint8_t> decodeMaxFrameLength(const QByteArray& payload);
std::optional<ExchangeTiming> decodeTiming(const QByteArray& payload);

// Compares the meter's time of day with the PC's (to the millisecond; dates
// are not compared) and completes `reading`: " 0" appended to the time text
// when equal (difference left as it was), " - hh:mm:ss" when the meter is
// earlier, " + hh:mm:ss" when later, "Не коррект." when the meter time is
// invalid.
void compareWithPcClock(ClockReading& reading, const QTime& pcTime);

// The steps of the read, in order; each one fills some fields of the page.
enum class ParamStep {
    Address,          // "Сетевой адрес"
    Firmware,         // "Версия прошивки" (and MaxFrameLength)
    Timing,           // "Таз, сек", "Тр1, мс", "Тр2, мс"
    FactoryNumber,    // "Заводской №" (and the group page's field)
    Subscriber,       // "Абонентский №"
    Clock,            // "Время счетчика", "Дата счетчика", the difference
    ManufactureDate,  // "Дата выпуска "
    InitiationDate,   // "Дата инициации "
    Constant,         // "Постоянная счетчика"
    Flags,            // "Переход Зима/Лето", "Сезон Зима"/"Сезон Лето"
};

// ---- the read ---------------------------------------------------------------

class ParamReader {
public:
    explicit ParamReader(MeterLink& link);

    // ---- hooks bound by the window ----
    // The meter model table `T_ID`; the read selects the row of the
    // firmware read (`ModelTable::Locate_TableID`). Unset: no model lookup.
    ModelTable* modelTable = nullptr;
    // Rebuilds the LCD parameter list for the located model.
    std::function<void()> rebuildLcdList;
    // Called after each step with everything read so far, so the page shows
    // each value as it arrives (a repeat trace appended to "Версия прошивки"
    // by a later step then stays visible).
    std::function<void(const MeterIdentity&, ParamStep)> stepSink;
    // Panel 3 of the status bar.
    std::function<void(const QString&)> modelWarningSink;
    // The PC's time of day used by the clock comparison.
    std::function<QTime()> pcTime = [] { return QTime::currentTime(); };
    // Asked before each exchange; once it says true the read sends nothing
    // more and the values not yet read stay empty (a program without a
    // window stops this way between exchanges on an interrupt).
    std::function<bool()> stopRequested;

    // The exchanges of the whole read. Empty when the link check got no
    // answer (or a reply too short to carry an address): nothing else was
    // sent and the link's address stays forgotten. The window does the rest
    // around it: the waiting page and busy cursor before, and after a
    // successful read page 1 and the enabling of the session and navigation
    // buttons.
    std::optional<MeterIdentity> Read_Param();
    // The same read for a meter whose address is known already (given, or
    // found by its factory number on a line of several meters, where a link
    // check to 00 00 00 00 would make every meter answer at once): the
    // address becomes the current one and the steps after the link check run.
    MeterIdentity Read_ParamAt(const Address& address);
    // Identity, model lookup, timing and factory number (steps of Read_Param).
    void Read_ID_Time_NumbCounter(MeterIdentity& identity);
    // Decodes a clock reply (0x06/0x04). A weekday byte outside 1..7 repeats
    // the suffix of the previous decode. Empty for a short payload.
    std::optional<ClockReading> ReadDateTimeCounter(const QByteArray& payload);

private:
    void exchange(CommandCode command, int pauseMs = 0);
    // The steps after the link check, the address known and current.
    void readAfterAddress(MeterIdentity& identity);

    MeterLink& link_;
    QString lastWeekdaySuffix_;
    bool silent_ = false;  // the meter stopped answering during this read
};

}  // namespace solvex
