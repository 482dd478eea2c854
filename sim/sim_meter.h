// One simulated meter: everything it stores and how it answers a request.
//
// SimMeter takes whole request frames that reached it (the bus has already
// checked the checksum and the address) together with the line's time, and
// returns the reply frame, or nothing when the meter keeps silent. Its clock
// runs with the line's clock, so a meter on a virtual line ages in virtual
// time and one served in real time ages in real time.
#pragma once

#include "link/frame.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace solvex::sim {

// Milliseconds on the line's clock (virtual or steady); fractions matter
// for character timing.
using LineMs = double;

inline constexpr int kLcdSlots = 18;
inline constexpr int kMaxZones = 8;
inline constexpr int kMaxScheduleNumber = 30;
inline constexpr int kMaxEnergyRegisters = 6;

// One time zone of a daily schedule: it starts at hour:minute and selects a tariff.
struct Zone {
    int hour = 0;
    int minute = 0;
    int tariff = 1;
    friend bool operator==(const Zone&, const Zone&) = default;
};

// A special day of the year with the daily schedule that applies on it.
struct Holiday {
    int day = 1;
    int month = 1;
    int schedule = 1;
    friend bool operator==(const Holiday&, const Holiday&) = default;
};

// One slot of the LCD list: parameter number (0 = empty slot) and seconds.
struct LcdSlot {
    std::uint8_t parameter = 0;
    std::uint8_t seconds = 0;
    friend bool operator==(const LcdSlot&, const LcdSlot&) = default;
};

// Instantaneous values of one phase, in the units the meter counts in.
struct PhaseValues {
    std::uint32_t powerDeciWatts = 0;  // 6 BCD digits on the wire, W x 10
    std::uint32_t currentMilliAmps = 0; // 6 BCD digits, mA
    std::uint32_t voltageDeciVolts = 0; // 4 BCD digits, V x 10
    std::uint8_t phaseShift = 0;        // 2 BCD digits
    bool failed = false;                // the measuring channel is broken: status 3
};

// An event journal: records oldest first, at most `depth` of them kept.
struct Journal {
    std::uint16_t total = 0;         // records ever written
    std::uint16_t depth = 0;         // records the meter keeps
    std::uint8_t recordLength = 0;   // bytes per record
    std::vector<QByteArray> kept;    // min(total, depth) records, oldest first
    bool generated = false;          // made up from the clock, not given explicitly

    // Appends a record, dropping the oldest beyond the depth.
    void append(const QByteArray& record);
};

// Journal numbers on the wire.
inline constexpr int kPowerJournal = 3;
inline constexpr int kDailyJournal = 7;
inline constexpr int kMonthlyJournal = 8;

struct MeterState {
    QString name;                         // label for traces and the README
    Address address{};
    std::uint32_t factoryNumber = 0;
    std::uint32_t subscriberNumber = 0;
    std::uint64_t password = 0;
    std::array<std::uint8_t, 4> firmware{};
    int phaseCount = 1;                   // 1 or 3
    std::uint8_t maxFrameLength = 255;
    std::uint8_t autoCloseSeconds = 180;  // Таз; 0: a session never falls idle
    std::uint16_t interbytePauseMs = 10;  // Тр1, reported only
    std::uint16_t answerPauseMs = 20;     // Тр2: pause before the meter answers

    // The meter's clock reading at line time 0. Wall-clock fields, kept with
    // UTC timing so that no daylight-saving rule bends the arithmetic.
    QDateTime clock;
    std::uint8_t flags0 = 0;              // 0x01 seasonal change, 0x02 summer, 0x10 penalty tariff
    std::uint8_t flags1 = 0;
    QDate manufactureDate;
    QDateTime initiation;
    std::uint16_t constant = 3200;

    std::vector<std::uint32_t> energies;  // hundredths of kWh, register 0 first
    std::optional<int> fixedTariff;       // when set, the tariff in force is this
    int defaultTariff = 1;                // when no schedule covers the moment
    std::uint32_t powerLimit = 20000;
    std::vector<PhaseValues> phases;      // phaseCount entries
    std::uint16_t frequencyWord = 5000;   // Hz x 100
    std::uint16_t temperatureWord = 235;  // degrees x 10, two's complement below zero

    // Tariff schedule: daily schedule numbers per month (0 = January) and
    // weekday (0 = Monday).
    std::array<std::array<std::uint8_t, 7>, 12> months{};
    int dailyScheduleCount = 12;          // slots 1..count can be read and written
    std::map<int, std::vector<Zone>> dailySchedules;
    std::vector<Holiday> holidays;
    int holidayCapacity = 20;
    std::array<LcdSlot, kLcdSlots> lcd{};
    std::map<int, Journal> journals;      // keyed by journal number 3, 7, 8
    std::uint16_t errorFlags = 0;         // cleared by the error reset
    int restartMs = 500;                  // deaf time after a restart
};

// What the meter was told to do that has no reply of its own; for tests
// and the program's log.
struct MeterActivity {
    int requests = 0;            // requests that reached this meter
    int blinks = 0;              // LED blink commands
    int showFactoryMinutes = 0;  // last display time asked for (0: stopped)
    LineMs showFactoryUntil = 0;
    int restarts = 0;
    int errorResets = 0;
    int addressChanges = 0;
};

class SimMeter {
public:
    explicit SimMeter(MeterState state);

    const MeterState& state() const { return state_; }
    MeterState& state() { return state_; }
    Address address() const { return state_.address; }
    std::uint32_t factoryNumber() const { return state_.factoryNumber; }
    const MeterActivity& activity() const { return activity_; }

    // Handles one whole request frame that reached this meter, checksum
    // already checked, and returns the reply frame or nothing (silence).
    std::optional<QByteArray> handle(const QByteArray& frame, LineMs nowMs);
    // The meter finished sending its reply: its idle clock starts again.
    void noteReplyEnd(LineMs endMs);

    bool sessionOpen(LineMs nowMs) const;
    // The clock reading at a line time; setClock moves it.
    QDateTime clockAt(LineMs nowMs) const;
    void setClock(const QDateTime& reading, LineMs nowMs);
    // Tariff in force: a fixed one, else the penalty tariff 5 while it is in
    // use and the load exceeds the limit, else the schedule's zone tariff.
    int tariffInForce(LineMs nowMs) const;

private:
    struct Answer {
        bool silent = false;
        std::uint8_t status = 0;
        QByteArray payload;
    };
    static Answer ok(QByteArray payload = {}) { return {false, 0, std::move(payload)}; }
    static Answer status(std::uint8_t code) { return {false, code, {}}; }
    static Answer silence() { return {true, 0, {}}; }

    Answer dispatch(CommandCode command, const QByteArray& payload, bool broadcast, LineMs nowMs);
    bool needsSession(CommandCode command) const;
    void expireIdleSession(LineMs nowMs);

    Answer identity() const;
    Answer openSession(const QByteArray& payload, LineMs nowMs);
    Answer restart(LineMs nowMs);
    Answer setAddress(const QByteArray& payload, bool broadcast);
    Answer writeClock(const QByteArray& payload, LineMs nowMs);
    Answer showFactoryNumber(const QByteArray& payload, LineMs nowMs);
    Answer readEnergies(const QByteArray& payload) const;
    Answer readPhase(const QByteArray& payload) const;
    Answer readMonth(const QByteArray& payload) const;
    Answer writeMonth(const QByteArray& payload);
    Answer readDailySchedule(const QByteArray& payload) const;
    Answer writeDailySchedule(const QByteArray& payload);
    Answer readHolidays(const QByteArray& payload) const;
    Answer writeHolidays(const QByteArray& payload);
    Answer readLcd(const QByteArray& payload) const;
    Answer writeLcd(const QByteArray& payload);
    Answer readJournal(const QByteArray& payload) const;

    MeterState state_;
    MeterActivity activity_;
    LineMs clockBaseMs_ = 0;     // line time at which state_.clock was the reading
    bool sessionOpen_ = false;
    LineMs lastActivityMs_ = 0;
    LineMs deafUntilMs_ = -1;
};

// ---- encodings the meter uses (shared with the state loader and tests) ----

// `digits` decimal digits of `value` as packed BCD, least significant byte first.
QByteArray bcdLe(std::uint64_t value, int digits);
// A 7-byte clock (seconds .. year) of a wall-clock reading; weekday 1 = Monday.
QByteArray clockBytes(const QDateTime& reading);
// A journal-3 record: power-off and power-on moments (minutes, hours, day, month, year).
QByteArray powerRecord(const QDateTime& off, const QDateTime& on);
// A journal-7/8 record: hour, day, month, year, then one BcdEnergy per register.
QByteArray energyRecord(const QDateTime& written, const std::vector<std::uint32_t>& hundredthsKwh);

}  // namespace solvex::sim
