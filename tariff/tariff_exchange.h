// Reading the tariff page from a meter and writing it back.
//
// The read (`ReadSchedulePage`): 12 month reads, one holiday read, then one
// read of each daily schedule the two tables name (each read once), which
// become the listing. The write (`WriteSchedulePage`): 12 months, the daily
// schedules of the chosen mode from the listing, the holidays, and the LCD
// display list that shows the energy of each tariff in use.
//
// Both run through an OperationProgress: a step before each exchange, a
// cancel seen between exchanges. A meter gone silent ends the sequence. What
// failed or was not reached is reported, never shown as read or written.
#pragma once

#include "tariff/tariff_model.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace solvex {

class MeterLink;
class OperationProgress;

namespace TariffProgress {
inline const QString ReadTitle = QStringLiteral("Чтение тарифного расписания");
inline const QString WriteTitle = QStringLiteral("Запись тарифного расписания");
QString readMonth(int done);           // "Чтение тарифного расписания: 5 из 12 месяцев"
QString readHolidays();                // "Чтение праздничных дней"
QString readDaily(int number);         // "Чтение суточного расписания 3"
QString writeMonth(int done);          // "Запись тарифного расписания: 5 из 12 месяцев"
QString writeDaily(int number);        // "Запись суточного расписания 3"
QString writeHolidays();               // "Запись праздничных дней"
QString writeLcd();                    // "Запись списка ЖКИ"
}  // namespace TariffProgress

// ---- requests -------------------------------------------------------------------

QByteArray readMonthPayload(int month);           // month, 0x01
QByteArray readHolidaysPayload();                 // 00 14
// WriteDailySchedule: the number, then the records.
QByteArray dailySchedulePayload(int number, const QList<ZoneRecord>& zones);
// WriteHolidays: 00, the records of the rows whose Date is not empty, FF FF FF.
QByteArray holidaysPayload(const QList<HolidayEntry>& holidays);
// The LCD display list: 00, then (1, 0) and (k + 1, 10 or 0) for tariffs 1..4.
QByteArray lcdDisplayListPayload(const TariffsInUse& tariffs);
// The most holiday rows a frame of `maxFrameLength` bytes carries (16 for 64).
int holidayLimit(int maxFrameLength);

// ---- the read ----------------------------------------------------------------------

struct TariffReading {
    // Every exchange got a good reply and the read ran to its end.
    bool complete = false;
    bool cancelled = false;
    // The meter fell silent (or the port or its address was lost); the read
    // stopped there, for the reason in stopCause.
    bool meterSilent = false;
    QString stopCause;
    // The idle re-open found another meter: nothing of this read is kept.
    bool abandoned = false;
    QList<int> unreadMonths;      // 1..12
    bool holidaysUnread = false;
    QList<int> unreadSchedules;   // daily schedule numbers
};

// Replaces `model` with what the meter holds: month cells, holidays,
// UsedSchedules, the listing (origin Meter) and TariffsInUse. A month whose
// reply failed is left empty and marked unread; an unread holiday table is
// empty and marked unknown; an unread daily schedule's block holds the
// "не считано" line under its header and adds no tariff.
TariffReading ReadSchedulePage(MeterLink& link, TariffModel& model, OperationProgress& progress);
// What a read left unread, for the note under the page; empty when complete.
QString tariffReadNote(const TariffReading& reading);
// The parts of the page that do not hold what the meter has because their
// read failed ("месяцы Январь", "праздничные дни", "суточные расписания №
// 2"); empty when every part was read or filled in since.
QStringList unreadParts(const TariffModel& model);
// The start of a note on what a read left unread: why it stopped early
// ("Чтение отменено. ", or the stop cause and a full stop), or nothing.
QString unreadNoteHead(bool cancelled, bool meterSilent, const QString& stopCause);
// Empties the holiday table and fills it from one ReadHolidays, adding the
// numbers 1..30 to UsedSchedules. False (the table empty and unknown) when
// no good reply came.
bool Read_Happy(MeterLink& link, TariffModel& model);
// Rebuilds the listing and TariffsInUse by reading each daily schedule in
// UsedSchedules once, in ascending order; what it could not read goes into
// `reading`. Reads nothing more once `reading` is cancelled or the meter
// is silent.
void Write_Memo_STR(MeterLink& link, TariffModel& model, OperationProgress& progress, TariffReading& reading);

// ---- the write ---------------------------------------------------------------------

// The holiday check before the write: the first row whose day is beyond its
// month's length, with its message; empty when every row passes.
struct HolidayProblem {
    int row = 0;
    QString message;
};
std::optional<HolidayProblem> checkHolidays(const QList<HolidayEntry>& holidays);
namespace TariffText {
inline const QString ThirtyDays = QStringLiteral("В этом месяце 30 дней ");
inline const QString February = QStringLiteral("В феврале 28 дней ");
// A dated holiday row without a month or a daily schedule number, by its
// row number from 1.
QString noMonth(int row);
QString noSchedule(int row);
// What was sent and neither confirmed by the reply nor by reading it back.
inline const QString UnconfirmedHead = QStringLiteral("Запись не подтверждена (ответ счетчика искажен): ");
// What was sent when the meter fell silent: the request may have reached it
// and only the replies been lost.
inline const QString UnansweredHead = QStringLiteral("Запись не подтверждена (счетчик не ответил): ");
}  // namespace TariffText

// The reply to a write arrived damaged (bad checksum, cut off, late): the
// meter heard the request and may have carried it out or not.
bool writeReplyDamaged(const MeterLink& link);
// Why a write that got no good reply is not confirmed, for a sentence:
// "ответ счетчика искажен (ошибка CRC)", "ответ счетчика оборван",
// "ответ счетчика запаздывает", "счетчик не ответил".
QString unconfirmedCause(const MeterLink& link);
// One daily schedule or the holiday table read again after such a write;
// empty when no whole, good reply came.
std::optional<QList<ZoneRecord>> readDailyZonesBack(MeterLink& link, int number);
std::optional<QList<HolidayEntry>> readHolidaysBack(MeterLink& link);

enum class WriteMode { UsedOnly = 0, All = 1 };

// Whether the write goes on past a part the meter did not confirm. The page
// sends everything and reports what failed; a run over many meters stops a
// meter's write at its first fault, so the meter is never left with later
// parts written over an earlier one that did not take.
enum class WriteStop { Never, AtFirstFault };

enum class HolidayOutcome {
    Written,
    Refused,        // sent, refused (or read back unchanged)
    Unconfirmed,    // sent, the reply damaged and the read-back failed
    TooMany,        // more rows than a frame carries: not sent
    FrameUnknown,   // the meter's frame length was not read: not sent
    Unknown,        // the holiday table was not read: the meter's table left alone
    NotReached,     // cancelled or the meter fell silent before
    Unanswered,     // sent, and the meter fell silent: may have taken it or not
};

struct TariffWriteResult {
    bool cancelled = false;
    bool meterSilent = false;
    QString stopCause;                // why the meter was not reached, with meterSilent
    bool abandoned = false;
    QList<int> failedMonths;          // sent and refused, or not reached
    QList<int> unconfirmedMonths;     // sent, damaged reply, not confirmed by reading back
    QList<int> incompleteMonths;      // a cell empty or not a number 1..255: not sent
    QList<int> failedSchedules;       // sent and refused, or not reached
    QList<int> unconfirmedSchedules;  // sent, damaged reply, not confirmed by reading back
    QList<int> missingSchedules;      // named, but no block in the listing: not sent
    QList<int> unparsedSchedules;     // block with a line that is no zone line: not sent
    HolidayOutcome holidays = HolidayOutcome::NotReached;
    int holidayRows = 0;
    int holidayLimit = 0;
    bool lcdWritten = false;
    bool lcdUnconfirmed = false;      // sent, the reply damaged
    // The part sent when the meter fell silent ("месяцы Март"): the sequence
    // stops there, so at most one; empty otherwise.
    QString unanswered;
    // The tariffs whose energy the display list shows.
    TariffsInUse displayed;
    // Parts the meter confirmed (by its reply, or by reading back after a
    // damaged reply), in the order sent.
    QList<int> confirmedMonths;
    QList<int> confirmedSchedules;
    // The first part the meter did not confirm by a good reply of its own,
    // with the cause: "месяц Март: Ошибка CRC в ответе счетчика". Set
    // whatever the stop rule; with WriteStop::AtFirstFault nothing was sent
    // after it (`stoppedAtFault`).
    QString firstFault;
    bool stoppedAtFault = false;
    // The display list was not sent because the tariffs in use are not all
    // known: a month not sent, the holidays never read, or a daily schedule
    // that the tables name not sent. The meter keeps what it has there, and
    // a list made without them could hide a tariff's energy on its display.
    bool lcdBasisPartial = false;

    // Every request was confirmed and nothing was left out.
    bool allWritten() const;
    // What did not reach the meter, in one text for the operator; empty
    // when everything did.
    QString failureText() const;
};

// Steps 6-13 of the write: ReferencedSchedules, UsedSchedules by `mode`,
// months, daily schedules, holidays, the LCD display list. A write whose
// reply came back damaged is settled by reading the same part back. What
// the meter is known to hold afterwards gives TariffsInUse and whether they
// are known. `maxFrameLength` empty when the identity read did not give it.
TariffWriteResult WriteSchedulePage(MeterLink& link, TariffModel& model, WriteMode mode,
                                    std::optional<int> maxFrameLength, OperationProgress& progress,
                                    WriteStop stop = WriteStop::Never);

}  // namespace solvex
