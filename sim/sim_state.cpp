// The built-in meters and lines, and the journal records made up for them.
#include "sim/sim_state.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace solvex::sim {

namespace {

Zone zone(int hour, int minute, int tariff) { return Zone{hour, minute, tariff}; }

// Rounds to the nearest hundredth rather than truncating, so 567.89 is stored as 56789 even though
// its binary value falls a shade below that.
std::uint32_t hundredths(double kwh) { return static_cast<std::uint32_t>(std::llround(kwh * 100)); }

// Register 0 holds the sum of the tariff registers that follow it.
std::vector<std::uint32_t> withTotal(std::initializer_list<double> tariffs)
{
    // Register 0 starts at zero, and each tariff's hundredths are added to it as they are
    // appended. For {1234.56, 567.89, 0, 0, 0} the result is {180245, 123456, 56789, 0, 0, 0}, one
    // entry longer than the list.
    std::vector<std::uint32_t> out{0};
    for (double kwh : tariffs) {
        out.push_back(hundredths(kwh));
        out[0] += out.back();
    }
    return out;
}

void fillMonths(MeterState& m, std::array<std::uint8_t, 7> week)
{
    // Every month gets the same seven-entry week, and each entry is a daily schedule number.
    for (auto& month : m.months)
        month = week;
}

void setLcd(MeterState& m, std::initializer_list<LcdSlot> list)
{
    // All slots are reset first and the list is then copied in order from slot 0, so slots past
    // the end of the list stay value-initialised.
    m.lcd = {};
    int i = 0;
    for (const LcdSlot& slot : list)
        m.lcd[i++] = slot;
}

QDateTime wholeMinutes(const QDateTime& at)
{
    // Drops seconds and milliseconds and tags the result UTC, so power-journal times fall on whole
    // minutes.
    return QDateTime(at.date(), QTime(at.time().hour(), at.time().minute()), Qt::UTC);
}

}  // namespace

QDateTime wallClockNow()
{
    // Keeps the local date and time digits but labels them UTC. Later arithmetic on the meters'
    // clocks is then plain second counting, with no time-zone or daylight-saving shifts.
    const QDateTime local = QDateTime::currentDateTime();
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

Journal generatedJournal(int number, int total, int depth, const QDateTime& clock)
{
    Journal journal;
    // Clamped to the 16-bit counters: a negative count becomes 0, and one above 65535 becomes
    // 65535.
    journal.total = static_cast<std::uint16_t>(std::clamp(total, 0, 0xFFFF));
    journal.depth = static_cast<std::uint16_t>(std::clamp(depth, 0, 0xFFFF));
    // Power records are 10 bytes; energy records are 4 bytes longer than one 4-byte value per
    // energy register.
    journal.recordLength = number == kPowerJournal ? 10 : 4 + 4 * kMaxEnergyRegisters;
    journal.generated = true;
    // Only the newest min(total, depth) records are kept, numbered up to total. Total 250 with
    // depth 100 keeps sequence numbers 151 to 250, total 37 with depth 100 keeps 1 to 37, and a
    // total of 0 yields no records.
    const int kept = std::min<int>(journal.total, journal.depth);
    for (int seq = journal.total - kept + 1; seq <= journal.total; ++seq) {
        const int age = journal.total - seq;  // 0 for the newest record
        if (number == kPowerJournal) {
            // Power goes off (age × 31 + 6) hours plus (seq mod 53) minutes before the clock, so
            // even the newest record is at least six hours old. For seq 37 at age 0, it goes off 6
            // h 37 min before the clock.
            const QDateTime off = wholeMinutes(clock.addSecs(-(qint64(age) * 31 + 6) * 3600 - (seq % 53) * 60));
            // Power returns ((seq mod 7) + 1) × 9 minutes later, which is 9 to 63 minutes. With
            // the six-hour margin, every record therefore ends before the clock; seq 37 gives 27
            // minutes.
            journal.kept.push_back(powerRecord(off, off.addSecs(((seq % 7) + 1) * 9 * 60)));
            continue;
        }
        // Journal 7: one record per day written at midnight; journal 8: one
        // per month, written at midnight on the first day of the next month.
        const bool daily = number == kDailyJournal;
        const QDate today = clock.date();
        // Monthly records count back from the first day of the clock's month, so the newest is
        // stamped at midnight on that first day.
        const QDate written = daily ? today.addDays(-age) : QDate(today.year(), today.month(), 1).addMonths(-age);
        // Monthly values are thirty times the daily ones for the same sequence number.
        const int scale = daily ? 1 : 30;
        std::vector<std::uint32_t> energy(kMaxEnergyRegisters, 0);
        // Values depend only on the sequence number, so a journal rebuilt for another clock keeps
        // its values. Daily seq 1 gives 637, 271 and 53, making 961 in register 0.
        energy[1] = static_cast<std::uint32_t>(scale * (500 + (seq * 137) % 900));
        energy[2] = static_cast<std::uint32_t>(scale * (200 + (seq * 71) % 400));
        energy[3] = static_cast<std::uint32_t>(scale * ((seq * 53) % 300));
        energy[0] = energy[1] + energy[2] + energy[3];
        journal.kept.push_back(energyRecord(QDateTime(written, QTime(0, 0), Qt::UTC), energy));
    }
    return journal;
}

// ---- built-in meters ---------------------------------------------------------------

MeterState presetMeterA(const QDateTime& clock)
{
    MeterState m;
    m.name = QStringLiteral("A");
    m.address = addressFromNumber(101);
    m.factoryNumber = 20210001;
    m.subscriberNumber = 12345678;
    m.password = 11111111;
    m.firmware = {1, 11, 1, 1};
    m.phaseCount = 1;
    m.maxFrameLength = 255;
    m.autoCloseSeconds = 180;
    m.interbytePauseMs = 10;
    m.answerPauseMs = 20;
    m.clock = clock;
    m.flags0 = 0x01;
    m.manufactureDate = QDate(2021, 3, 15);
    m.initiation = QDateTime(QDate(2021, 4, 1), QTime(9, 30), Qt::UTC);
    m.constant = 3200;
    m.energies = withTotal({1234.56, 567.89, 0, 0, 0});
    m.powerLimit = 20000;
    m.phases = {{10341, 5000, 2298, 26, false}};
    m.frequencyWord = 5000;
    m.temperatureWord = 235;
    // Two tariffs: day (1) and night (2); weekends have a shorter day.
    fillMonths(m, {1, 1, 1, 1, 1, 2, 2});
    m.dailySchedules[1] = {zone(0, 0, 2), zone(7, 0, 1), zone(23, 0, 2)};
    m.dailySchedules[2] = {zone(0, 0, 2), zone(9, 0, 1), zone(21, 0, 2)};
    m.dailySchedules[3] = {zone(0, 0, 2)};
    m.holidays = {{1, 1, 3}, {7, 1, 3}, {23, 2, 3}, {8, 3, 3}, {1, 5, 3}, {9, 5, 3}, {12, 6, 3}, {4, 11, 3}};
    setLcd(m, {{1, 10}, {2, 5}, {3, 5}, {7, 5}, {10, 5}, {13, 5}, {15, 5}, {17, 5}, {18, 5}});
    // With these counts, journals 3 and 8 keep every record, while journal 7 keeps only its newest
    // 100 of 250.
    m.journals[kPowerJournal] = generatedJournal(kPowerJournal, 37, 100, clock);
    m.journals[kDailyJournal] = generatedJournal(kDailyJournal, 250, 100, clock);
    m.journals[kMonthlyJournal] = generatedJournal(kMonthlyJournal, 14, 36, clock);
    return m;
}

MeterState presetMeterB(const QDateTime& clock)
{
    MeterState m;
    m.name = QStringLiteral("B");
    m.address = addressFromNumber(102);
    m.factoryNumber = 20210002;
    m.subscriberNumber = 87654321;
    m.password = 22222222;
    m.firmware = {1, 11, 2, 1};
    m.phaseCount = 3;
    m.maxFrameLength = 128;
    m.autoCloseSeconds = 120;
    m.interbytePauseMs = 10;
    m.answerPauseMs = 20;
    m.clock = clock;
    m.flags0 = 0x13;
    m.manufactureDate = QDate(2020, 10, 20);
    m.initiation = QDateTime(QDate(2020, 11, 5), QTime(14, 0), Qt::UTC);
    m.constant = 1600;
    m.energies = withTotal({15234.78, 8120.05, 3020.40, 0, 12.34});
    m.powerLimit = 15000;
    m.phases = {{23456, 10500, 2301, 18, false}, {19870, 9000, 2295, 22, false}, {21012, 9600, 2310, 20, false}};
    m.frequencyWord = 4998;
    m.temperatureWord = 312;
    // Three tariffs: peak (1), half-peak (2), night (3).
    fillMonths(m, {1, 1, 1, 1, 1, 2, 2});
    m.dailySchedules[1] = {zone(0, 0, 3), zone(7, 0, 1), zone(10, 0, 2), zone(17, 0, 1), zone(21, 0, 2),
                           zone(23, 0, 3)};
    m.dailySchedules[2] = {zone(0, 0, 3), zone(8, 0, 2), zone(23, 0, 3)};
    m.dailySchedules[4] = {zone(0, 0, 3)};
    m.holidays = {{1, 1, 4}, {2, 1, 4}, {8, 3, 4}, {9, 5, 4}, {25, 12, 4}};
    setLcd(m, {{1, 10}, {2, 5}, {3, 5}, {4, 5}, {7, 5}, {8, 5}, {9, 5}, {10, 5}, {13, 5}, {15, 5}, {16, 5},
               {17, 5}, {18, 5}});
    m.journals[kPowerJournal] = generatedJournal(kPowerJournal, 250, 100, clock);
    m.journals[kDailyJournal] = generatedJournal(kDailyJournal, 45, 62, clock);
    m.journals[kMonthlyJournal] = generatedJournal(kMonthlyJournal, 40, 36, clock);
    return m;
}

MeterState presetMeterC(const QDateTime& clock)
{
    // Starts from meter B, so its firmware, phase count, constant, pauses, frequency, temperature
    // and other two phases carry over unless set below.
    MeterState m = presetMeterB(clock);
    m.name = QStringLiteral("C");
    m.address = addressFromNumber(103);
    m.factoryNumber = 20210003;
    m.subscriberNumber = 55555555;
    m.password = 33333333;
    m.maxFrameLength = 64;
    m.autoCloseSeconds = 0;
    m.flags0 = 0x00;
    m.manufactureDate = QDate(2022, 6, 1);
    m.initiation = QDateTime(QDate(2022, 7, 12), QTime(11, 15), Qt::UTC);
    m.energies = withTotal({431.20, 0, 0, 0});
    m.powerLimit = 20000;
    m.phases[1] = {0, 0, 0, 0, true};  // phase B's measuring channel is broken
    // One tariff all day, no holidays.
    fillMonths(m, {1, 1, 1, 1, 1, 1, 1});
    // B's schedules are cleared first, so its schedules 2 and 4 do not linger beside the new
    // schedule 1.
    m.dailySchedules.clear();
    m.dailySchedules[1] = {zone(0, 0, 1)};
    m.holidays.clear();
    setLcd(m, {{1, 10}, {2, 10}, {13, 5}, {15, 5}});
    // A total of 0 leaves journals 3 and 8 empty, while journal 7 keeps only its newest 10 of 15.
    m.journals[kPowerJournal] = generatedJournal(kPowerJournal, 0, 50, clock);
    m.journals[kDailyJournal] = generatedJournal(kDailyJournal, 15, 10, clock);
    m.journals[kMonthlyJournal] = generatedJournal(kMonthlyJournal, 0, 12, clock);
    return m;
}

QStringList presetNames()
{
    return {QStringLiteral("default"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("two"),
            QStringLiteral("three")};
}

std::optional<LineState> presetLine(const QString& name, const QDateTime& clock)
{
    LineState line;
    // Names match case-insensitively, and an empty name counts as the default. The line's own
    // settings keep their struct defaults.
    const QString n = name.toLower();
    // The default line holds one meter, so that the broadcast link check
    // gets one answer; lines of several meters are asked for by name.
    if (n == QLatin1String("default") || n.isEmpty() || n == QLatin1String("a"))
        line.meters = {presetMeterA(clock)};
    else if (n == QLatin1String("two"))
        line.meters = {presetMeterA(clock), presetMeterB(clock)};
    else if (n == QLatin1String("b"))
        line.meters = {presetMeterB(clock)};
    else if (n == QLatin1String("three"))
        line.meters = {presetMeterA(clock), presetMeterB(clock), presetMeterC(clock)};
    else
        return std::nullopt;
    return line;
}

}  // namespace solvex::sim
