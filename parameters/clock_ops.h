// The meter clock: re-reading it and comparing it with the workstation's
// clock, and setting it from the workstation's clock with a time-zone
// correction.
//
// The workstation clock comes in as a function, so tests run it in the
// line's virtual time; every wait goes through the link's facility.
#pragma once

#include "parameters/read_param.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace solvex {

class MeterLink;

// The workstation's local date and time.
using PcClock = std::function<QDateTime()>;

// What "Записать в счетчик" writes; the values are the radio items' indexes.
enum class ClockWriteMode : int {
    Time = 0,      // "Время": seconds, minutes, hours
    DateTime = 1,  // "Дату / Время": seconds, minutes, hours, weekday, day, month, year
    Date = 2,      // "Дату": weekday, day, month, year
};

// Time-zone correction in whole hours.
inline constexpr int kMinCorrectionHours = -12;
inline constexpr int kMaxCorrectionHours = 12;
// The write's reply is read this long after the request.
inline constexpr int kClockWriteReplyPauseMs = 10;

namespace ClockText {
// Panel 2 when the workstation's date cannot be written (the meter keeps
// the year as two digits after 2000).
inline const QString PcDateOutOfRange =
    QStringLiteral("Дата компьютера вне 2000-2099 г.! Исправьте системную дату ");
}  // namespace ClockText

// The part of a second, in ms, in which a write of the time is sent: from
// `fromMs` up to but not including `toMs`.
struct SendWindow {
    int fromMs = 0;
    int toMs = 0;
};

// 500..700 ms for "Время", 300..500 ms for "Дату / Время"; none for "Дату".
std::optional<SendWindow> sendWindow(ClockWriteMode mode);

// The payload for `mode` from one reading of the workstation clock:
//   "Дату": the reading's date (the correction does not apply);
//   otherwise the reading plus `correctionHours` (possibly another day),
//   with the seconds one ahead of the reading's, or 59 at second 59.
// Each value goes as BCD, the weekday 1 (Monday) .. 7. Empty when the date
// to write lies outside 2000..2099.
std::optional<QByteArray> clockWritePayload(ClockWriteMode mode, const QDateTime& reading,
                                            int correctionHours);

// Sleeps on the link's clock until the workstation clock's millisecond lies
// in `window` and returns the reading taken inside it (after a few misses,
// as on a heavily loaded workstation, the last reading).
QDateTime waitForSendWindow(MeterLink& link, const PcClock& clock, SendWindow window);

enum class ClockWriteOutcome {
    Written,           // status 0
    AccessDenied,      // status 4: "Недостаточный уровень доступа "
    NotWritten,        // any other status, a bad checksum or no reply
    PcDateOutOfRange,  // nothing sent (ClockText::PcDateOutOfRange in panel 2)
};

// Sets the meter clock (0x03/0x1A). Hours, minutes, seconds and the date all
// come from one reading of the workstation clock taken after the wait for
// the send window, so a minute or day boundary cannot split them.
ClockWriteOutcome writeMeterClock(MeterLink& link, const PcClock& clock, ClockWriteMode mode,
                                  int correctionHours);

// Re-reads the meter clock (0x06/0x04, reply read after Тр2) and compares its
// time of day with the workstation's, taken right after the reply. Empty
// when no reply came (panel 2 tells why).
std::optional<ClockReading> rereadMeterClock(MeterLink& link, ParamReader& reader, const PcClock& clock);

}  // namespace solvex
