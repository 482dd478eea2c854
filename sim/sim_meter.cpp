/*
 * Plays one meter's part in the protocol. handle checks a request frame's length, the deaf window
 * after a restart and the meter's receive limit, splits the frame into address, command and
 * payload, and lets dispatch choose a handler by command code. Each handler reads or changes
 * state_ and returns an Answer, which handle turns into a reply frame or into silence. The meter's
 * clock is a stored reading plus the virtual time since clockBaseMs_, and its session ends by the
 * virtual time since lastActivityMs_. The free functions encode values the way replies and journal
 * records carry them.
 */
#include "sim/sim_meter.h"

#include <algorithm>

namespace solvex::sim {

namespace {

// Packs command and sub into one int so that commands can be case labels; 06/14 gives 0x0614.
constexpr int key(CommandCode code) { return (code.command << 8) | code.sub; }

std::uint8_t byteAt(const QByteArray& bytes, qsizetype index)
{
    return ReplyFrame::byteAt(bytes, index);
}

// A BCD byte whose two nibbles are decimal digits, as its value; empty otherwise.
std::optional<int> bcdValue(std::uint8_t byte)
{
    // Refuses bytes such as 0x1A or 0xA1, whose nibbles are not both decimal digits, so fromBcd
    // only ever sees valid BCD.
    if ((byte >> 4) > 9 || (byte & 0x0F) > 9)
        return std::nullopt;
    return fromBcd(byte);
}

char ch(int value) { return static_cast<char>(static_cast<std::uint8_t>(value)); }

}  // namespace

// ---- encodings -----------------------------------------------------------------

QByteArray bcdLe(std::uint64_t value, int digits)
{
    std::uint64_t limit = 1;
    for (int i = 0; i < digits; ++i)
        limit *= 10;
    // A value too large for the digits is clamped to all nines, so 8 digits cap at 99999999.
    value = std::min(value, limit - 1);
    QByteArray out;
    // Two digits go in each byte, least significant byte first: bcdLe(1234567, 8) gives 67 45 23
    // 01. An odd digit count rounds up to a whole byte.
    for (int i = 0; i < (digits + 1) / 2; ++i) {
        const int low = static_cast<int>(value % 10);
        const int high = static_cast<int>((value / 10) % 10);
        out.append(ch((high << 4) | low));
        value /= 100;
    }
    return out;
}

QByteArray clockBytes(const QDateTime& reading)
{
    const QDate d = reading.date();
    const QTime t = reading.time();
    QByteArray out;
    // Seven bytes from seconds up to a two-digit year, all BCD; the weekday is Qt's dayOfWeek, 1
    // for Monday to 7 for Sunday.
    out.append(ch(toBcd(t.second())));
    out.append(ch(toBcd(t.minute())));
    out.append(ch(toBcd(t.hour())));
    out.append(ch(d.dayOfWeek()));
    out.append(ch(toBcd(d.day())));
    out.append(ch(toBcd(d.month())));
    out.append(ch(toBcd(d.year() % 100)));
    return out;
}

namespace {
QByteArray moment(const QDateTime& at)
{
    QByteArray out;
    out.append(ch(toBcd(at.time().minute())));
    out.append(ch(toBcd(at.time().hour())));
    out.append(ch(toBcd(at.date().day())));
    out.append(ch(toBcd(at.date().month())));
    // The second remainder keeps the year in 0..99 for a negative year too, where % alone would
    // give a negative value.
    out.append(ch(toBcd((at.date().year() % 100 + 100) % 100)));
    return out;
}
}  // namespace

QByteArray powerRecord(const QDateTime& off, const QDateTime& on)
{
    // Two five-byte moments, off then on, make the ten-byte record that restart() writes to the
    // power journal.
    return moment(off) + moment(on);
}

QByteArray energyRecord(const QDateTime& written, const std::vector<std::uint32_t>& hundredthsKwh)
{
    QByteArray out;
    out.append(ch(toBcd(written.time().hour())));
    out.append(ch(toBcd(written.date().day())));
    out.append(ch(toBcd(written.date().month())));
    out.append(ch(toBcd((written.date().year() % 100 + 100) % 100)));
    // After the hour, day, month and year bytes, each value takes four BCD bytes, so two values
    // give 4 + 8 = 12 bytes.
    for (std::uint32_t value : hundredthsKwh)
        out.append(bcdLe(value, 8));
    return out;
}

void Journal::append(const QByteArray& record)
{
    kept.push_back(record);
    // The total stops at 0xFFFF, the largest value its 16-bit field can report, while kept holds
    // at most depth records, with the oldest dropped first.
    if (total < 0xFFFF)
        ++total;
    while (kept.size() > depth)
        kept.erase(kept.begin());
}

// ---- the meter -------------------------------------------------------------------

SimMeter::SimMeter(MeterState state) : state_(std::move(state)) {}

QDateTime SimMeter::clockAt(LineMs nowMs) const
{
    // The stored reading is what the clock showed at clockBaseMs_; the virtual time since then is
    // added, truncated to whole milliseconds.
    return state_.clock.addMSecs(static_cast<qint64>(nowMs - clockBaseMs_));
}

void SimMeter::setClock(const QDateTime& reading, LineMs nowMs)
{
    state_.clock = reading;
    clockBaseMs_ = nowMs;
}

bool SimMeter::sessionOpen(LineMs nowMs) const
{
    // With autoCloseSeconds 30, the session outlasts 30999 ms of idle time and ends at 31000 ms; 0
    // turns the timeout off.
    if (!sessionOpen_)
        return false;
    // Idle time counts in whole seconds from the end of the last reply (or
    // from the last request the meter left unanswered); the session ends
    // once more than Таз whole seconds have passed.
    return state_.autoCloseSeconds == 0 || nowMs - lastActivityMs_ < (state_.autoCloseSeconds + 1) * 1000.0;
}

void SimMeter::expireIdleSession(LineMs nowMs)
{
    // The flag is cleared here, so a request that arrives after the timeout cannot revive the
    // session by refreshing lastActivityMs_.
    if (!sessionOpen(nowMs))
        sessionOpen_ = false;
}

void SimMeter::noteReplyEnd(LineMs endMs)
{
    // max stops a reply that ended earlier from moving the idle timer back.
    lastActivityMs_ = std::max(lastActivityMs_, endMs);
}

int SimMeter::tariffInForce(LineMs nowMs) const
{
    // A fixed tariff overrides everything else; after that, when flags0 bit 0x10 is set, total
    // phase power above the limit selects tariff 5.
    if (state_.fixedTariff)
        return *state_.fixedTariff;
    if (state_.flags0 & 0x10) {
        std::uint64_t deciWatts = 0;
        for (const auto& phase : state_.phases)
            deciWatts += phase.powerDeciWatts;
        // The limit is multiplied by ten to compare it with tenths of a watt: with powerLimit
        // 5000, phases summing to 50001 give tariff 5, and 50000 do not.
        if (deciWatts > std::uint64_t(state_.powerLimit) * 10)
            return 5;
    }
    const QDateTime now = clockAt(nowMs);
    const QDate date = now.date();
    // The month row is indexed by Qt's weekday, Monday first; a holiday matching today's day and
    // month replaces that schedule, and the last match wins.
    int schedule = state_.months[date.month() - 1][date.dayOfWeek() - 1];
    for (const auto& holiday : state_.holidays)
        if (holiday.day == date.day() && holiday.month == date.month())
            schedule = holiday.schedule;
    const auto found = state_.dailySchedules.find(schedule);
    // A schedule that is missing or has no zones falls back to defaultTariff.
    if (found == state_.dailySchedules.end() || found->second.empty())
        return state_.defaultTariff;
    const auto& zones = found->second;
    const int minuteOfDay = now.time().hour() * 60 + now.time().minute();
    // Before the first zone starts, the last zone of the day is still in force.
    int tariff = zones.back().tariff;
    // The last zone that has started wins: with 07:00 tariff 1 and 23:00 tariff 2, 12:00 gives 1
    // and 03:00 gives 2.
    for (const auto& zone : zones)
        if (zone.hour * 60 + zone.minute <= minuteOfDay)
            tariff = zone.tariff;
    return tariff;
}

std::optional<QByteArray> SimMeter::handle(const QByteArray& frame, LineMs nowMs)
{
    // The frame must be exactly a header, as many payload bytes as byte 4 says, and the checksum;
    // the checksum's value is not checked here.
    if (frame.size() < kHeaderSize + kCrcSize || frame.size() != kHeaderSize + byteAt(frame, 4) + kCrcSize)
        return std::nullopt;
    // While restarting the meter hears nothing; a frame longer than its
    // receive buffer is lost.
    if (nowMs < deafUntilMs_ || frame.size() > state_.maxFrameLength)
        return std::nullopt;

    Address to{};
    for (int i = 0; i < 4; ++i)
        to[i] = byteAt(frame, i);
    const bool broadcast = to == kBroadcastAddress;
    // The address is bytes 0..3, and the command code is bytes 6 and 7.
    const CommandCode command{byteAt(frame, 6), byteAt(frame, 7)};
    const QByteArray payload = frame.mid(kHeaderSize, byteAt(frame, 4));

    // Every well-formed frame counts as a request, including those later answered with silence.
    ++activity_.requests;
    // The order matters: an idle session is expired against the old activity time before this
    // request becomes the new activity.
    expireIdleSession(nowMs);
    lastActivityMs_ = nowMs;

    const Answer answer = dispatch(command, payload, broadcast, nowMs);
    if (answer.silent)
        return std::nullopt;
    // Group commands to the broadcast address are carried out without a reply.
    if (broadcast && (command == Cmd::GroupBlink || command == Cmd::ShowFactoryNumber))
        return std::nullopt;
    // The reply carries the meter's current address, so after a setAddress it comes from the new
    // address.
    return ReplyFrame::make(state_.address, answer.status, command, answer.payload);
}

SimMeter::Answer SimMeter::dispatch(CommandCode command, const QByteArray& payload, bool broadcast,
                                    LineMs nowMs)
{
    // Commands that change the meter need a password session.
    const bool open = sessionOpen_;
    // Commands wrapped in guarded answer status 4 without a session and leave state_ untouched;
    // `open` was read once, before the switch.
    auto guarded = [&](auto&& write) -> Answer { return open ? write() : status(4); };

    switch (key(command)) {
    case key(Cmd::LinkCheck):
        // The link check echoes the meter's own four address bytes.
        return ok(QByteArray(reinterpret_cast<const char*>(state_.address.data()), 4));
    case key(Cmd::GroupBlink):
        ++activity_.blinks;
        return ok();
    case key(Cmd::ReadIdentity):
        return identity();
    case key(Cmd::OpenSession):
        return openSession(payload, nowMs);
    case key(Cmd::CloseSession):
        sessionOpen_ = false;
        return ok();
    case key(Cmd::RestartMeter):
        return guarded([&] { return restart(nowMs); });
    case key(Cmd::ReadInitiationDate):
        return ok(clockBytes(state_.initiation));
    case key(Cmd::ResetErrors):
        return guarded([&] {
            state_.errorFlags = 0;
            ++activity_.errorResets;
            return ok();
        });
    case key(Cmd::FindAddressByFactory): {
        const auto factory = readLe32(payload, 0);
        // readLe32 is empty when the payload is too short; a bad broadcast stays silent, so no
        // meter answers a broadcast with an error.
        if (payload.size() != 4 || !factory)
            return broadcast ? silence() : status(2);
        // A meter with another factory number stays silent, so only the meter asked for answers.
        if (*factory != state_.factoryNumber)
            return silence();
        return ok(QByteArray(reinterpret_cast<const char*>(state_.address.data()), 4));
    }
    case key(Cmd::SetAddressByFactory):
        return setAddress(payload, broadcast);
    case key(Cmd::WriteClock):
        return guarded([&] { return writeClock(payload, nowMs); });
    case key(Cmd::ShowFactoryNumber):
        return showFactoryNumber(payload, nowMs);
    case key(Cmd::ReadTiming):
        // One byte of auto-close seconds, then the inter-byte and answer pauses as 16-bit
        // little-endian values.
        return ok(QByteArray(1, ch(state_.autoCloseSeconds)) + le16(state_.interbytePauseMs) +
                  le16(state_.answerPauseMs));
    case key(Cmd::WritePowerLimit):
        return guarded([&] {
            if (payload.size() != 4)
                return status(2);
            // The size check comes first, so readLe32 always has four bytes to read here.
            state_.powerLimit = *readLe32(payload, 0);
            return ok();
        });
    case key(Cmd::WriteSubscriber):
        return guarded([&] {
            if (payload.size() != 8)
                return status(2);
            // Eight payload bytes are required, but only the first four are kept.
            state_.subscriberNumber = *readLe32(payload, 0);
            return ok();
        });
    case key(Cmd::ChangePassword):
        return guarded([&] {
            if (payload.size() != 16)
                return status(2);
            // The first eight bytes must repeat the current password; a mismatch answers status 4
            // and keeps the old password.
            if (*readLe64(payload, 0) != state_.password)
                return status(4);
            state_.password = *readLe64(payload, 8);
            return ok();
        });
    case key(Cmd::WriteHolidays):
        return guarded([&] { return writeHolidays(payload); });
    case key(Cmd::WriteFlags):
        return guarded([&] {
            if (payload.size() != 8)
                return status(2);
            // Only the first two of the eight flag bytes are stored; ReadFlags pads the other six
            // with zeros.
            state_.flags0 = byteAt(payload, 0);
            state_.flags1 = byteAt(payload, 1);
            return ok();
        });
    case key(Cmd::WriteDailySchedule):
        return guarded([&] { return writeDailySchedule(payload); });
    case key(Cmd::WriteMonth):
        return guarded([&] { return writeMonth(payload); });
    case key(Cmd::WriteLcdList):
        return guarded([&] { return writeLcd(payload); });
    case key(Cmd::ReadFactoryNumber):
        return ok(le32(state_.factoryNumber));
    case key(Cmd::ReadSubscriber):
        return ok(le32(state_.subscriberNumber));
    case key(Cmd::ReadClock):
        return ok(clockBytes(clockAt(nowMs)));
    case key(Cmd::ReadHolidays):
        return readHolidays(payload);
    case key(Cmd::ReadFlags):
        return ok(QByteArray(1, ch(state_.flags0)) + QByteArray(1, ch(state_.flags1)) + QByteArray(6, 0));
    case key(Cmd::ReadDailySchedule):
        return readDailySchedule(payload);
    case key(Cmd::ReadMonth):
        return readMonth(payload);
    case key(Cmd::ReadConstant):
        return ok(le16(state_.constant));
    case key(Cmd::ReadCurrentTariff):
        return ok(QByteArray(1, ch(tariffInForce(nowMs))));
    case key(Cmd::ReadEnergies):
        return readEnergies(payload);
    case key(Cmd::ReadPhase):
        return readPhase(payload);
    case key(Cmd::ReadFreqTemp):
        return ok(le16(state_.frequencyWord) + le16(state_.temperatureWord));
    case key(Cmd::ReadJournal):
        return readJournal(payload);
    case key(Cmd::ReadLcdList):
        return readLcd(payload);
    case key(Cmd::ReadManufactureDate): {
        const QDate d = state_.manufactureDate;
        QByteArray out;
        out.append(ch(toBcd(d.day())));
        out.append(ch(toBcd(d.month())));
        out.append(ch(toBcd(d.year() % 100)));
        return ok(out);
    }
    case key(Cmd::ReadPowerLimit):
        return ok(le32(state_.powerLimit));
    default:
        // Any command code not listed above gets status 1.
        return status(1);
    }
}

SimMeter::Answer SimMeter::identity() const
{
    // 0: phases, 1: energy registers, 4..7: firmware identifier,
    // 10: longest frame accepted; the other bytes are reserved.
    QByteArray out(12, 0);
    out[0] = ch(state_.phaseCount);
    out[1] = ch(static_cast<int>(state_.energies.size()));
    for (int i = 0; i < 4; ++i)
        out[4 + i] = ch(state_.firmware[i]);
    out[10] = ch(state_.maxFrameLength);
    return ok(out);
}

SimMeter::Answer SimMeter::openSession(const QByteArray& payload, LineMs nowMs)
{
    // Byte 0 is the access byte and bytes 1..8 are the password, little-endian.
    if (payload.size() != 9)
        return status(2);
    // A wrong password gets no answer at all, so that passwords cannot be
    // told apart by the reply.
    if (*readLe64(payload, 1) != state_.password)
        return silence();
    // This is checked only after the password, so the right password with a bad access byte gets
    // status 2, while a wrong password stays silent whatever the access byte.
    if (byteAt(payload, 0) != 0x01)
        return status(2);
    sessionOpen_ = true;
    // Opening starts the idle timer at this request.
    lastActivityMs_ = nowMs;
    return ok();
}

SimMeter::Answer SimMeter::restart(LineMs nowMs)
{
    // The meter answers, then switches off and on: the session ends, the
    // meter is deaf for a moment and the power journal gets a record.
    ++activity_.restarts;
    sessionOpen_ = false;
    // The deaf window starts after the answer pause, so the reply still goes out; pauses of 50 and
    // 2000 ms leave the meter deaf until 2050 ms after the request.
    deafUntilMs_ = nowMs + state_.answerPauseMs + state_.restartMs;
    const auto journal = state_.journals.find(kPowerJournal);
    // Only a power journal with ten-byte records, the size of powerRecord, gets the entry; its off
    // and on times are the meter's clock at the request and at the end of the deaf window.
    if (journal != state_.journals.end() && journal->second.recordLength == 10)
        journal->second.append(powerRecord(clockAt(nowMs), clockAt(deafUntilMs_)));
    return ok();
}

SimMeter::Answer SimMeter::setAddress(const QByteArray& payload, bool broadcast)
{
    const auto factory = readLe32(payload, 0);
    const auto wanted = readLe32(payload, 4);
    if (payload.size() != 8 || !factory || !wanted)
        return broadcast ? silence() : status(2);
    if (*factory == 0) {
        // Factory number 0 with address 0: every meter that hears it takes
        // its factory number as its address; nobody answers a broadcast.
        if (*wanted != 0)
            return broadcast ? silence() : status(2);
        state_.address = addressFromNumber(state_.factoryNumber);
        ++activity_.addressChanges;
        return broadcast ? silence() : ok(le32(state_.factoryNumber));
    }
    // A non-zero factory number addresses one meter; every other meter stays silent, even when
    // addressed directly.
    if (*factory != state_.factoryNumber)
        return silence();
    if (*wanted == 0)
        return status(2);  // 00 00 00 00 belongs to every meter
    // The new address is built from the number asked for and is echoed back in the reply.
    state_.address = addressFromNumber(*wanted);
    ++activity_.addressChanges;
    return ok(le32(*wanted));
}

SimMeter::Answer SimMeter::writeClock(const QByteArray& payload, LineMs nowMs)
{
    const int size = static_cast<int>(payload.size());
    // Three bytes set the time (seconds, minutes, hours), four set the date (weekday, day, month,
    // two-digit year), and seven set both, time first; every byte must be valid BCD.
    if (size != 3 && size != 4 && size != 7)
        return status(2);
    std::array<int, 7> v{};
    for (int i = 0; i < size; ++i) {
        const auto value = bcdValue(byteAt(payload, i));
        if (!value)
            return status(2);
        v[i] = *value;
    }
    // The part that is not written comes from the current reading, so a time-only write keeps the
    // meter's date.
    const QDateTime current = clockAt(nowMs);
    QTime time = current.time();
    QDate date = current.date();
    if (size != 4) {
        time = QTime(v[2], v[1], v[0]);
        if (v[2] > 23 || v[1] > 59 || v[0] > 59 || !time.isValid())
            return status(2);
    }
    if (size != 3) {
        const int base = size == 7 ? 3 : 0;
        const int weekday = v[base];
        // The year byte counts from 2000; the weekday only has to be in 1..7.
        date = QDate(2000 + v[base + 3], v[base + 2], v[base + 1]);
        if (weekday < 1 || weekday > 7 || !date.isValid())
            return status(2);
    }
    // The weekday is kept by the calendar, so a written weekday that does
    // not match the date changes nothing.
    setClock(QDateTime(date, time, Qt::UTC), nowMs);
    return ok();
}

SimMeter::Answer SimMeter::showFactoryNumber(const QByteArray& payload, LineMs nowMs)
{
    // Display time in minutes as BCD; 0 takes the number off the display.
    const auto minutes = payload.size() == 1 ? bcdValue(byteAt(payload, 0)) : std::nullopt;
    if (!minutes)
        return status(2);
    // One BCD byte of minutes: 0x15 shows the number for 15 minutes, until 900000 virtual ms
    // later.
    activity_.showFactoryMinutes = *minutes;
    activity_.showFactoryUntil = nowMs + *minutes * 60000.0;
    return ok();
}

SimMeter::Answer SimMeter::readEnergies(const QByteArray& payload) const
{
    // Byte 0 of the request asks for active energy (1), the only kind kept.
    if (byteAt(payload, 0) != 0x01)
        return status(2);
    // The reply repeats the kind byte, then gives four BCD bytes per register, so two registers
    // give 9 bytes.
    QByteArray out(1, 0x01);
    for (std::uint32_t value : state_.energies)
        out.append(bcdLe(value, 8));
    return ok(out);
}

SimMeter::Answer SimMeter::readPhase(const QByteArray& payload) const
{
    const int phase = byteAt(payload, 0);
    // Phases count from 1, and a phase must exist both within phaseCount and in the phases table.
    if (payload.isEmpty() || phase < 1 || phase > state_.phaseCount ||
        phase > static_cast<int>(state_.phases.size()))
        return status(2);
    const PhaseValues& values = state_.phases[phase - 1];
    if (values.failed)
        return status(3);
    // Power and current take 3 BCD bytes each, voltage 2 and phase shift 1, 9 bytes in all; larger
    // values are clamped to all nines.
    return ok(bcdLe(values.powerDeciWatts, 6) + bcdLe(values.currentMilliAmps, 6) +
              bcdLe(values.voltageDeciVolts, 4) + bcdLe(values.phaseShift, 2));
}

SimMeter::Answer SimMeter::readMonth(const QByteArray& payload) const
{
    const int month = byteAt(payload, 0);
    if (month < 1 || month > 12)
        return status(2);
    // The month number is followed by its seven schedule numbers, Monday first, in the same order
    // tariffInForce reads them.
    QByteArray out(1, ch(month));
    for (std::uint8_t schedule : state_.months[month - 1])
        out.append(ch(schedule));
    return ok(out);
}

SimMeter::Answer SimMeter::writeMonth(const QByteArray& payload)
{
    const int month = byteAt(payload, 0);
    if (payload.size() != 8 || month < 1 || month > 12)
        return status(2);
    std::array<std::uint8_t, 7> row{};
    for (int day = 0; day < 7; ++day) {
        row[day] = byteAt(payload, 1 + day);
        if (row[day] < 1 || row[day] > kMaxScheduleNumber)
            return status(2);
    }
    // All seven days are checked before the row is stored, so a bad byte leaves the month
    // unchanged.
    state_.months[month - 1] = row;
    return ok();
}

SimMeter::Answer SimMeter::readDailySchedule(const QByteArray& payload) const
{
    if (payload.isEmpty())
        return status(2);
    const int number = byteAt(payload, 0);
    // Number 0 asks how many schedules there are, not for a schedule.
    if (number == 0)
        return ok(QByteArray(1, ch(state_.dailyScheduleCount)));
    if (number > state_.dailyScheduleCount)
        return status(2);
    const auto found = state_.dailySchedules.find(number);
    if (found == state_.dailySchedules.end() || found->second.empty())
        return ok(QByteArray(3, ch(0xFF)));  // an empty slot: just the end mark
    QByteArray out;
    // Each zone is a BCD hour, a BCD minute and a tariff byte.
    for (const Zone& zone : found->second) {
        out.append(ch(toBcd(zone.hour)));
        out.append(ch(toBcd(zone.minute)));
        out.append(ch(zone.tariff));
    }
    return ok(out);
}

SimMeter::Answer SimMeter::writeDailySchedule(const QByteArray& payload)
{
    const int number = byteAt(payload, 0);
    const qsizetype zoneCount = (payload.size() - 1) / 3;
    // The payload is a schedule number followed by 1..kMaxZones three-byte zones; 01 07 00 01 23
    // 00 02 writes schedule 1 with 07:00 tariff 1 and 23:00 tariff 2.
    if (payload.size() < 4 || (payload.size() - 1) % 3 != 0 || zoneCount > kMaxZones)
        return status(2);
    if (number < 1 || number > state_.dailyScheduleCount)
        return status(2);
    std::vector<Zone> zones;
    for (qsizetype i = 0; i < zoneCount; ++i) {
        const auto hour = bcdValue(byteAt(payload, 1 + 3 * i));
        const auto minute = bcdValue(byteAt(payload, 2 + 3 * i));
        const int tariff = byteAt(payload, 3 + 3 * i);
        // Zones start on the hour or the half hour, select tariffs 1..4 and
        // follow each other in strictly ascending order.
        if (!hour || !minute || *hour > 23 || (*minute != 0 && *minute != 30) || tariff < 1 || tariff > 4)
            return status(2);
        if (!zones.empty() && zones.back().hour * 60 + zones.back().minute >= *hour * 60 + *minute)
            return status(2);
        zones.push_back({*hour, *minute, tariff});
    }
    // The schedule is replaced whole, and only after every zone has passed.
    state_.dailySchedules[number] = zones;
    return ok();
}

SimMeter::Answer SimMeter::readHolidays(const QByteArray& payload) const
{
    // Request: first record, most records wanted.
    const int first = byteAt(payload, 0);
    const int wanted = payload.size() > 1 ? byteAt(payload, 1) : state_.holidayCapacity;
    // room is how many three-byte records fit the payload of the longest frame the meter accepts.
    const int room = (state_.maxFrameLength - kHeaderSize - kCrcSize) / 3;
    QByteArray out;
    int sent = 0;
    for (int i = first; i < static_cast<int>(state_.holidays.size()) && sent < wanted && sent < room; ++i, ++sent) {
        const Holiday& h = state_.holidays[i];
        out.append(ch(toBcd(h.day)));
        out.append(ch(toBcd(h.month)));
        out.append(ch(h.schedule));
    }
    // The FF end mark follows only when the table ran out first: two holidays asked for from
    // record 0, with room for ten, give 2 records and FF FF FF, and a first index past the table
    // gives the end mark alone.
    if (sent < wanted && sent < room)
        out.append(QByteArray(3, ch(0xFF)));
    return ok(out);
}

SimMeter::Answer SimMeter::writeHolidays(const QByteArray& payload)
{
    if (payload.isEmpty())
        return status(2);
    const int first = byteAt(payload, 0);
    if (first > static_cast<int>(state_.holidays.size()))
        return status(2);
    // Records before `first` are kept, and everything from `first` on is replaced by the payload's
    // records, up to an FF end mark or the end of the payload.
    std::vector<Holiday> table(state_.holidays.begin(), state_.holidays.begin() + first);
    qsizetype pos = 1;
    while (pos < payload.size()) {
        if (byteAt(payload, pos) == 0xFF)
            break;  // end mark
        // A record cut short by the end of the payload is refused.
        if (pos + 3 > payload.size())
            return status(2);
        const auto day = bcdValue(byteAt(payload, pos));
        const auto month = bcdValue(byteAt(payload, pos + 1));
        const int schedule = byteAt(payload, pos + 2);
        // 29 February is a real day in leap years, so the meter keeps it.
        if (!day || !month || *month < 1 || *month > 12 || *day < 1 ||
            *day > QDate(2000, *month, 1).daysInMonth() || schedule < 1 || schedule > kMaxScheduleNumber)
            return status(2);
        table.push_back({*day, *month, schedule});
        pos += 3;
    }
    // The capacity is checked after parsing, and the table is stored only when every record has
    // passed.
    if (static_cast<int>(table.size()) > state_.holidayCapacity)
        return status(2);
    state_.holidays = std::move(table);
    return ok();
}

SimMeter::Answer SimMeter::readLcd(const QByteArray& payload) const
{
    // Request: first slot, number of slots.
    const int first = byteAt(payload, 0);
    const int wanted = payload.size() > 1 ? byteAt(payload, 1) : kLcdSlots;
    if (first >= kLcdSlots)
        return status(2);
    QByteArray out;
    // Reading stops at the last slot, so a count that runs past it is shortened rather than
    // refused.
    for (int i = first; i < std::min(kLcdSlots, first + wanted); ++i) {
        out.append(ch(state_.lcd[i].parameter));
        out.append(ch(state_.lcd[i].seconds));
    }
    return ok(out);
}

SimMeter::Answer SimMeter::writeLcd(const QByteArray& payload)
{
    // Byte 0: first slot written; then (parameter, seconds) pairs. Slots
    // after the written ones keep what they held.
    if (payload.isEmpty() || (payload.size() - 1) % 2 != 0)
        return status(2);
    const int first = byteAt(payload, 0);
    const int pairs = static_cast<int>((payload.size() - 1) / 2);
    if (first + pairs > kLcdSlots)
        return status(2);
    // Parameters are checked in a first pass, so a bad pair leaves every slot unchanged.
    for (int i = 0; i < pairs; ++i)
        if (byteAt(payload, 1 + 2 * i) > kLcdSlots)
            return status(2);
    for (int i = 0; i < pairs; ++i)
        state_.lcd[first + i] = {byteAt(payload, 1 + 2 * i), byteAt(payload, 2 + 2 * i)};
    return ok();
}

SimMeter::Answer SimMeter::readJournal(const QByteArray& payload) const
{
    // The request is the journal number, a 16-bit little-endian start position and a record count.
    if (payload.size() != 4)
        return status(2);
    const auto found = state_.journals.find(byteAt(payload, 0));
    if (found == state_.journals.end())
        return status(2);
    const Journal& journal = found->second;
    const int start = *readLe16(payload, 1);
    const int count = byteAt(payload, 3);
    // A count of 0 asks for the header: records ever written, depth and record length.
    if (count == 0)
        return ok(le16(journal.total) + le16(journal.depth) + QByteArray(1, ch(journal.recordLength)));
    // Positions count back from the newest record: start s and count c give
    // the kept records P-s+1 .. P-s+c, oldest first.
    const int kept = static_cast<int>(journal.kept.size());
    // Start must fall among the kept records, and the count may not run past the newest: with 10
    // kept, start 3 and count 2 return indices 7 and 8, the third and second newest.
    if (start < 1 || start > kept || count > start)
        return status(2);
    // The records asked for must also fit in one reply frame.
    if (count * journal.recordLength > state_.maxFrameLength - kHeaderSize - kCrcSize)
        return status(2);
    QByteArray out;
    for (int i = kept - start; i < kept - start + count; ++i)
        out.append(journal.kept[i]);
    return ok(out);
}

}  // namespace solvex::sim
