/*
 * Sets the meter's clock from the workstation clock and reads it back. `writeMeterClock` takes the
 * millisecond window for the mode from `sendWindow`. It waits in `waitForSendWindow` until the PC
 * clock falls inside that window, or reads the clock once for a date-only write. It then builds
 * the BCD payload with `clockWritePayload`, sends it and sorts the reply into an outcome.
 * `rereadMeterClock` requests the clock, parses the fresh reply and compares it with the PC time.
 */
#include "parameters/clock_ops.h"

#include "link/meter_link.h"


namespace solvex {

namespace {

// Readings of the workstation clock before the write goes out anyway.
constexpr int kWindowAttempts = 4;

}  // namespace

std::optional<SendWindow> sendWindow(ClockWriteMode mode)
{
    switch (mode) {
    case ClockWriteMode::Time: return SendWindow{500, 700};
    case ClockWriteMode::DateTime: return SendWindow{300, 500};
    case ClockWriteMode::Date: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QByteArray> clockWritePayload(ClockWriteMode mode, const QDateTime& reading,
                                            int correctionHours)
{
    // The correction moves the wall-clock fields by whole hours; counting in
    // UTC keeps a daylight-saving change of the workstation out of it.
    QDateTime when(reading.date(), reading.time(), Qt::UTC);
    // A date-only write ignores the correction, so its date is that of the uncorrected reading.
    if (mode != ClockWriteMode::Date)
        when = when.addSecs(qint64(correctionHours) * 3600);

    QByteArray payload;
    auto add = [&payload](int value) { payload.append(static_cast<char>(toBcd(value))); };
    if (mode != ClockWriteMode::Date) {
        const QTime t = when.time();
        // The second sent is one ahead of the reading, so 41 goes out as 42. At 59 it stays 59, so
        // no 60 is written and minute and hour need no carry.
        add(t.second() == 59 ? 59 : t.second() + 1);
        add(t.minute());
        add(t.hour());
    }
    if (mode != ClockWriteMode::Time) {
        const QDate d = when.date();
        // The year is sent as two BCD digits, so years outside 2000..2099 give no payload and
        // `writeMeterClock` reports `PcDateOutOfRange`.
        if (d.year() < 2000 || d.year() > 2099)
            return std::nullopt;
        add(d.dayOfWeek());
        add(d.day());
        add(d.month());
        add(d.year() - 2000);
    }
    return payload;
}

QDateTime waitForSendWindow(MeterLink& link, const PcClock& clock, SendWindow window)
{
    QDateTime reading = clock();
    for (int attempt = 0; attempt < kWindowAttempts; ++attempt) {
        const int ms = reading.time().msec();
        if (ms >= window.fromMs && ms < window.toMs)
            return reading;
        // Pauses until the next window start. With a window of 500..700, a reading at 820 ms
        // pauses 680 ms and one at 100 ms pauses 400 ms. After `kWindowAttempts` misses, the last
        // reading is used outside the window.
        link.pause((window.fromMs - ms + 1000) % 1000);
        reading = clock();
    }
    return reading;
}

ClockWriteOutcome writeMeterClock(MeterLink& link, const PcClock& clock, ClockWriteMode mode,
                                  int correctionHours)
{
    const auto window = sendWindow(mode);
    const QDateTime reading = window ? waitForSendWindow(link, clock, *window) : clock();
    const auto payload = clockWritePayload(mode, reading, correctionHours);
    if (!payload) {
        link.showStatus(ClockText::PcDateOutOfRange);
        return ClockWriteOutcome::PcDateOutOfRange;
    }

    link.request(Cmd::WriteClock, *payload);
    link.CRCNew();
    link.pause(kClockWriteReplyPauseMs);
    link.ReadCounter();
    if (link.succeeded())
        return ClockWriteOutcome::Written;
    // Only a reply with the access-denied status counts as `AccessDenied`. No reply, or any other
    // status, gives `NotWritten`.
    if (link.lastOutcome() == ReceiveOutcome::Replied &&
        link.replyStatus() == static_cast<std::uint8_t>(MeterStatusCode::AccessDenied))
        return ClockWriteOutcome::AccessDenied;
    return ClockWriteOutcome::NotWritten;
}

std::optional<ClockReading> rereadMeterClock(MeterLink& link, ParamReader& reader, const PcClock& clock)
{
    link.request(Cmd::ReadClock);
    link.CRCNew();
    if (link.answerPauseMs() > 0)
        link.pause(link.answerPauseMs());
    link.ReadCounter();
    if (!link.hasFreshReply())
        return std::nullopt;
    auto reading = reader.ReadDateTimeCounter(link.replyPayload());
    if (reading)
        compareWithPcClock(*reading, clock().time());
    return reading;
}

}  // namespace solvex
