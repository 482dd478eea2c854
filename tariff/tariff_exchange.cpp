/*
 * Runs the tariff page's exchanges with a meter. The read asks for each month, then the holiday
 * table, then each daily schedule those tables name. The write sends the months, the daily
 * schedules, the holidays and the LCD display list, in that order. Each exchange builds a request
 * on the MeterLink and takes the reply through `exchange`, and an outcome struct collects what
 * failed. Between exchanges `mayGoOn` checks the operator's cancel and the stop flags that
 * `noteFailure` sets, so parts after a stop are recorded as not read or not reached instead of
 * being tried. A write whose reply arrives damaged is settled by reading the same part back and
 * comparing.
 */
#include "tariff/tariff_exchange.h"

#include "link/meter_link.h"
#include "platform/operation_progress.h"

#include <algorithm>

namespace solvex {

namespace {

// Keeps only the low eight bits of `v` as one byte, so 0x1FF becomes 0xFF and 3 stays 0x03.
char ch(int v) { return static_cast<char>(static_cast<std::uint8_t>(v)); }

// Holidays asked for in one read.
constexpr int kHolidaysAsked = 0x14;
// The meter needs this long before it answers a holiday or display-list write.
constexpr int kSlowWritePauseMs = 200;
// Seconds each tariff's energy stays on the display.
constexpr int kLcdEnergySeconds = 10;
// One progress step per month read plus one for the holiday read, so the daily-schedule steps in
// Write_Memo_STR are counted on from this number.
constexpr int kReadExchangesBeforeSchedules = kMonths + 1;

// Sends the request built on `link` and receives its reply.
void exchange(MeterLink& link, int pauseMs = 0)
{
    // The request is finished with CRCNew before any pause, and the reply is taken only once the
    // pause has passed.
    link.CRCNew();
    // With the default of zero the reply is read straight away; the slow holiday and display-list
    // writes pass kSlowWritePauseMs.
    if (pauseMs > 0)
        link.pause(pauseMs);
    link.ReadCounter();
}

// The read and the write stop for good once the operator cancelled, the
// meter fell silent or another meter answers.
template <typename Outcome>
bool stopped(const Outcome& out)
{
    // Nothing in this file clears these flags, so a sequence that has stopped stays stopped.
    return out.cancelled || out.meterSilent || out.abandoned;
}

// Notes a cancel asked for since the last exchange; true while the sequence goes on.
template <typename Outcome>
bool mayGoOn(Outcome& out, OperationProgress& progress)
{
    // A cancel is recorded only when no other stop came first, so a sequence already stopped by
    // silence keeps meterSilent as its reason and is not also marked cancelled.
    if (!stopped(out) && progress.cancelRequested())
        out.cancelled = true;
    return !stopped(out);
}

// After an exchange that failed: notes whether the meter is gone, which stops the sequence.
template <typename Outcome>
void noteFailure(const MeterLink& link, Outcome& out)
{
    // Another meter answering is checked before silence. A failure that is neither, such as a bad
    // checksum on a line that still answers, sets nothing, and the sequence goes on to the next
    // part.
    if (link.lastOutcome() == ReceiveOutcome::Abandoned && link.otherMeterFound())
        out.abandoned = true;
    else if (link.lineSilent()) {
        out.meterSilent = true;
        // The cause text is taken at the moment of failure, for the note shown with meterSilent.
        out.stopCause = link.stopCauseText();
    }
}

// "1, 4, 7" and "Январь, Март" (months 1..12), for the notes on what was
// not read or written.
QString joinNumbers(const QList<int>& numbers)
{
    QStringList out;
    for (int n : numbers)
        out.append(QString::number(n));
    return out.join(QStringLiteral(", "));
}

QString joinMonths(const QList<int>& months)
{
    // Month m uses entry m - 1 of monthNames() through value(), so a number outside the list gives
    // an empty name instead of an out-of-range read.
    QStringList out;
    for (int m : months)
        out.append(monthNames().value(m - 1));
    return out.join(QStringLiteral(", "));
}

}  // namespace

namespace TariffProgress {
// The count shown is the months already done, so the read of the first month reports 0.
QString readMonth(int done)
{
    return QStringLiteral("Чтение тарифного расписания: %1 из 12 месяцев").arg(done);
}
QString readHolidays() { return QStringLiteral("Чтение праздничных дней"); }
QString readDaily(int number) { return QStringLiteral("Чтение суточного расписания %1").arg(number); }
QString writeMonth(int done)
{
    return QStringLiteral("Запись тарифного расписания: %1 из 12 месяцев").arg(done);
}
QString writeDaily(int number) { return QStringLiteral("Запись суточного расписания %1").arg(number); }
QString writeHolidays() { return QStringLiteral("Запись праздничных дней"); }
QString writeLcd() { return QStringLiteral("Запись списка ЖКИ"); }
}  // namespace TariffProgress

// ---- requests ----------------------------------------------------------------------

QByteArray readMonthPayload(int month)
{
    // The month number as one byte, followed by a constant 0x01 byte.
    QByteArray out;
    out.append(ch(month));
    out.append(ch(0x01));
    return out;
}

QByteArray readHolidaysPayload()
{
    // A zero byte, then kHolidaysAsked, the number of holidays asked for in one read.
    QByteArray out;
    out.append(ch(0x00));
    out.append(ch(kHolidaysAsked));
    return out;
}

QByteArray dailySchedulePayload(int number, const QList<ZoneRecord>& zones)
{
    // The schedule number comes first, then each zone's bytes in list order; an empty zone list
    // sends the number alone.
    QByteArray out(1, ch(number));
    for (const ZoneRecord& z : zones)
        out.append(z.bytes());
    return out;
}

QByteArray holidaysPayload(const QList<HolidayEntry>& holidays)
{
    // Only dated rows are sent, which matches the row count that WriteSchedulePage compares with
    // holidayLimit. The three 0xFF bytes end the table even when no row is sent.
    QByteArray out(1, ch(0x00));
    for (const HolidayEntry& h : holidays)
        if (!h.date.isEmpty())
            out.append(holidayRecord(h));
    out.append(QByteArray(3, ch(0xFF)));
    return out;
}

QByteArray lcdDisplayListPayload(const TariffsInUse& tariffs)
{
    // Three fixed bytes 00 01 00, then one pair per tariff 1..kMaxTariff: the byte k + 1 and the
    // seconds that tariff stays shown, or zero for a tariff not in `tariffs`. For example, with
    // tariffs {1, 3} and kMaxTariff 4 the pairs are 02 0A, 03 00, 04 0A, 05 00.
    QByteArray out;
    out.append(ch(0x00));
    out.append(ch(1));
    out.append(ch(0));
    for (int k = 1; k <= kMaxTariff; ++k) {
        out.append(ch(k + 1));
        out.append(ch(tariffs.count(k) ? kLcdEnergySeconds : 0));
    }
    return out;
}

int holidayLimit(int maxFrameLength)
{
    // Besides the header and the checksum, the frame carries the leading
    // 0x00 and the end mark FF FF FF: a table that fills the rest exactly
    // still fits in one frame.
    constexpr int kFraming = 1 + 3;
    // Each holiday record takes three bytes. Integer division drops a partial record, and max
    // turns a frame too short even for the framing into zero. For example, if header and checksum
    // take 12 bytes together, a 64-byte frame leaves 64 - 12 - 4 = 48 bytes, which is 16 records.
    return std::max(0, (maxFrameLength - kHeaderSize - kCrcSize - kFraming) / 3);
}

// ---- the read ------------------------------------------------------------------------

TariffReading ReadSchedulePage(MeterLink& link, TariffModel& model, OperationProgress& progress)
{
    TariffReading out;
    CreateTable_TarRasp(model);
    CreateTable_Happy(model);

    // Once the sequence has stopped, the remaining months are still walked, without any exchange,
    // so each one is marked unread and listed.
    for (int m = 1; m <= kMonths; ++m) {
        if (!mayGoOn(out, progress)) {
            model.schedule.unread[m - 1] = true;
            out.unreadMonths.append(m);
            continue;
        }
        // The step shows the months done so far out of kReadExchangesBeforeSchedules, which leaves
        // the last step for the holiday read.
        progress.step(TariffProgress::readMonth(m - 1), m - 1, kReadExchangesBeforeSchedules);
        link.request(Cmd::ReadMonth, readMonthPayload(m));
        exchange(link);
        if (!link.succeeded()) {
            model.schedule.unread[m - 1] = true;
            out.unreadMonths.append(m);
            // The month is marked unread before noteFailure decides whether the whole sequence
            // stops; a failure that is not silence lets the next month be tried.
            noteFailure(link, out);
            continue;
        }
        // Each weekday's number is optional. A missing one leaves that cell as it was and marks
        // the whole month unread, while the other weekdays are still stored.
        const auto numbers = decodeMonthReply(link.replyPayload());
        bool whole = true;
        for (int d = 0; d < kWeekdays; ++d) {
            if (!numbers[d]) {
                whole = false;
                continue;
            }
            model.schedule.cells[m - 1][d] = QString::number(*numbers[d]);
            // Only numbers in 1..kMaxScheduleNumber join model.used and so get read as daily
            // schedules; any other value is shown in the cell but not followed.
            if (*numbers[d] >= 1 && *numbers[d] <= kMaxScheduleNumber)
                model.used.insert(*numbers[d]);
        }
        if (!whole) {
            model.schedule.unread[m - 1] = true;
            out.unreadMonths.append(m);
        }
    }

    // The holiday read gets a step of its own. When the sequence has already stopped, the table is
    // emptied and marked unknown with no exchange, so holidaysUnread below covers both paths.
    if (mayGoOn(out, progress)) {
        progress.step(TariffProgress::readHolidays(), kMonths, kReadExchangesBeforeSchedules);
        if (!Read_Happy(link, model))
            noteFailure(link, out);
    } else {
        model.holidays.clear();
        model.holidaysKnown = false;
    }
    out.holidaysUnread = !model.holidaysKnown;

    // This runs even after a stop: Write_Memo_STR still walks model.used and records each schedule
    // as not read, so the listing keeps a header for every named schedule.
    Write_Memo_STR(link, model, progress, out);
    if (out.abandoned) {
        // Another meter answers now: nothing read belongs to it.
        CreateTable_TarRasp(model);
        CreateTable_Happy(model);
        model.holidaysKnown = false;
        // Every month is marked unread so that unreadParts reports the whole page as not holding
        // this meter's data.
        for (bool& u : model.schedule.unread)
            u = true;
        // Returned with complete still false; on this path neither the referenced schedules nor
        // the tariffs in use are refreshed.
        return out;
    }
    // What the meter's months and holidays name is known only when all of
    // them were read; the zones of each schedule read are known either way.
    if (out.unreadMonths.isEmpty() && !out.holidaysUnread)
        model.meter.referenced = model.used;
    else
        model.meter.referencedUnknown = TariffText::ReadIncomplete;
    refreshTariffsInUse(model);
    // A failure that did not stop the sequence still leaves its part in one of the lists, so
    // complete stays false.
    out.complete =
        !stopped(out) && out.unreadMonths.isEmpty() && !out.holidaysUnread && out.unreadSchedules.isEmpty();
    return out;
}

QStringList unreadParts(const TariffModel& model)
{
    // Works from the model and not from a reading, so parts filled in since the read drop out.
    // Months are taken from their unread flag, holidays from holidaysKnown, and schedules from a
    // listing block that still contains the not-read line.
    QStringList parts;
    QList<int> months;
    for (int m = 1; m <= kMonths; ++m)
        if (model.schedule.unread[m - 1])
            months.append(m);
    if (!months.isEmpty())
        parts.append(QStringLiteral("месяцы %1").arg(joinMonths(months)));
    if (!model.holidaysKnown)
        parts.append(QStringLiteral("праздничные дни"));
    QList<int> schedules;
    // Only schedules the listing names are checked, each block looked up by its number.
    for (int n : usedFromListing(model.listing))
        if (const auto block = findBlock(model.listing, n); block && block->contains(TariffText::NotReadLine))
            schedules.append(n);
    if (!schedules.isEmpty())
        parts.append(QStringLiteral("суточные расписания № %1").arg(joinNumbers(schedules)));
    return parts;
}

QString unreadNoteHead(bool cancelled, bool meterSilent, const QString& stopCause)
{
    // Cancel is checked before silence, so it names the reason when both are set.
    if (cancelled)
        return QStringLiteral("Чтение отменено. ");
    if (meterSilent)
        return stopCause + QStringLiteral(". ");
    return {};
}

QString tariffReadNote(const TariffReading& r)
{
    if (r.complete)
        return {};
    QStringList parts;
    if (!r.unreadMonths.isEmpty())
        parts.append(QStringLiteral("месяцы %1").arg(joinMonths(r.unreadMonths)));
    if (r.holidaysUnread)
        parts.append(QStringLiteral("праздничные дни"));
    if (!r.unreadSchedules.isEmpty())
        parts.append(QStringLiteral("суточные расписания № %1").arg(joinNumbers(r.unreadSchedules)));
    // The head gives why the read stopped, then the parts follow joined by semicolons, as in
    // "Чтение отменено. Не считаны: месяцы Март; праздничные дни".
    return unreadNoteHead(r.cancelled, r.meterSilent, r.stopCause) + QStringLiteral("Не считаны: ") +
           parts.join(QStringLiteral("; "));
}

bool Read_Happy(MeterLink& link, TariffModel& model)
{
    // The table is cleared first, so a failed read leaves it empty as well as unknown. The caller
    // passes the failure to noteFailure.
    model.holidays.clear();
    link.request(Cmd::ReadHolidays, readHolidaysPayload());
    exchange(link);
    // A reply that ends inside a record is not the meter's whole table.
    const auto holidays = link.succeeded() ? decodeHolidayReply(link.replyPayload()) : std::nullopt;
    // holidaysKnown follows only the decode result, so a good reply that decodeHolidayReply
    // rejects counts the same as no reply.
    model.holidaysKnown = holidays.has_value();
    if (!holidays)
        return false;
    model.holidays = *holidays;
    // Schedule numbers named by holidays join model.used just as month cells do, so Write_Memo_STR
    // reads those schedules too.
    for (const HolidayEntry& h : model.holidays)
        if (h.numbTR >= 1 && h.numbTR <= kMaxScheduleNumber)
            model.used.insert(h.numbTR);
    return true;
}

void Write_Memo_STR(MeterLink& link, TariffModel& model, OperationProgress& progress, TariffReading& reading)
{
    // The listing and the known zone tariffs are rebuilt from nothing, so schedules no longer
    // named drop out of both.
    model.listing.clear();
    model.meter.zoneTariffs.clear();
    // The progress total adds one step per named schedule to the month and holiday steps already
    // counted.
    const int total = kReadExchangesBeforeSchedules + int(model.used.size());
    int done = kReadExchangesBeforeSchedules;
    for (int n : model.used) {
        // The header goes in first in every case, so each named schedule gets a block whether it
        // is read or marked with NotReadLine.
        model.listing.append(listingHeader(n));
        if (!mayGoOn(reading, progress)) {
            model.listing.append(TariffText::NotReadLine);
            reading.unreadSchedules.append(n);
            continue;
        }
        progress.step(TariffProgress::readDaily(n), done++, total);
        link.request(Cmd::ReadDailySchedule, QByteArray(1, ch(n)));
        exchange(link);
        if (!link.succeeded()) {
            model.listing.append(TariffText::NotReadLine);
            reading.unreadSchedules.append(n);
            noteFailure(link, reading);
            continue;
        }
        const auto zones = decodeZoneReply(link.replyPayload());
        if (!zones) {
            // The reply ends inside a zone: the block is not the meter's.
            model.listing.append(TariffText::NotReadLine);
            reading.unreadSchedules.append(n);
            // No noteFailure here: the meter did answer, so the next schedule is still tried.
            continue;
        }
        // mid(1) skips the block's first line, because the header was already appended above.
        model.listing.append(listingBlock(n, *zones).mid(1));
        // Only a schedule decoded whole records its zone tariffs, so a schedule that was not read
        // adds no tariff.
        model.meter.zoneTariffs[n] = zoneTariffs(*zones);
    }
    refreshTariffsInUse(model);
}

// ---- the write -----------------------------------------------------------------------

std::optional<HolidayProblem> checkHolidays(const QList<HolidayEntry>& holidays)
{
    // Returns the first problem in row order; the messages count rows from 1.
    for (int i = 0; i < holidays.size(); ++i) {
        const HolidayEntry& h = holidays[i];
        // A row with a day goes out whole or not at all: the meter refuses
        // a holiday without a month or a daily schedule.
        if (!h.date.isEmpty()) {
            if (h.monthInt < 1 || h.monthInt > kMonths)
                return HolidayProblem{i, TariffText::noMonth(i + 1)};
            if (h.numbTR < 1 || h.numbTR > kMaxScheduleNumber)
                return HolidayProblem{i, TariffText::noSchedule(i + 1)};
        }
        // The day checks run on undated rows too. An empty or non-numeric date counts as day 0 and
        // always passes.
        const int day = cellNumber(h.date).value_or(0);
        // For example, month 4 with day 31 stops at ThirtyDays, and month 2 with day 29 stops at
        // February.
        if ((h.monthInt == 4 || h.monthInt == 6 || h.monthInt == 9 || h.monthInt == 11) && day > 30)
            return HolidayProblem{i, TariffText::ThirtyDays};
        if (h.monthInt == 2 && day > 28)
            return HolidayProblem{i, TariffText::February};
    }
    return std::nullopt;
}

QString TariffText::noMonth(int row) { return QStringLiteral("Строка %1: не выбран месяц ").arg(row); }
QString TariffText::noSchedule(int row)
{
    return QStringLiteral("Строка %1: не выбран № т.р. ").arg(row);
}

bool writeReplyDamaged(const MeterLink& link)
{
    // Only the three damaged-reply outcomes return true; a value outside the named cases falls to
    // the false after the switch.
    switch (link.lastOutcome()) {
    case ReceiveOutcome::CrcMismatch:
    case ReceiveOutcome::Truncated:
    case ReceiveOutcome::LateHeader: return true;
    // A good reply tells what the meter did; silence or a request never
    // sent leaves the sequence to stop on the line.
    case ReceiveOutcome::Replied:
    case ReceiveOutcome::NoAnswer:
    case ReceiveOutcome::Abandoned:
    case ReceiveOutcome::PortLost: return false;
    }
    return false;
}

QString unconfirmedCause(const MeterLink& link)
{
    // Outcomes without a cause of their own fall back to the link's failure text.
    switch (link.lastOutcome()) {
    case ReceiveOutcome::CrcMismatch: return QStringLiteral("ответ счетчика искажен (ошибка CRC)");
    case ReceiveOutcome::Truncated: return QStringLiteral("ответ счетчика оборван");
    case ReceiveOutcome::LateHeader: return QStringLiteral("ответ счетчика запаздывает");
    case ReceiveOutcome::NoAnswer: return QStringLiteral("счетчик не ответил");
    case ReceiveOutcome::Replied:
    case ReceiveOutcome::Abandoned:
    case ReceiveOutcome::PortLost: break;
    }
    return link.failureText();
}

bool TariffWriteResult::allWritten() const
{
    // Needs no stop, every list empty, holidays Written and the display list confirmed. An
    // Unconfirmed holiday table or a damaged LCD reply therefore still counts as not written.
    return !stopped(*this) && failedMonths.isEmpty() && incompleteMonths.isEmpty() &&
           unconfirmedMonths.isEmpty() && failedSchedules.isEmpty() && unconfirmedSchedules.isEmpty() &&
           missingSchedules.isEmpty() && unparsedSchedules.isEmpty() && holidays == HolidayOutcome::Written &&
           lcdWritten;
}

QString TariffWriteResult::failureText() const
{
    if (allWritten())
        return {};
    QStringList parts;
    if (!failedMonths.isEmpty())
        parts.append(QStringLiteral("месяцы %1").arg(joinMonths(failedMonths)));
    if (!incompleteMonths.isEmpty())
        parts.append(QStringLiteral("месяцы с незаполненными ячейками %1").arg(joinMonths(incompleteMonths)));
    if (!failedSchedules.isEmpty())
        parts.append(QStringLiteral("суточные расписания № %1").arg(joinNumbers(failedSchedules)));
    if (!missingSchedules.isEmpty())
        parts.append(QStringLiteral("суточные расписания № %1 (их нет в списке справа)").arg(joinNumbers(missingSchedules)));
    if (!unparsedSchedules.isEmpty())
        parts.append(QStringLiteral("суточные расписания № %1 (не считаны или без временных зон)")
                         .arg(joinNumbers(unparsedSchedules)));
    // Unconfirmed and Unanswered holidays are left out of this sentence because each is reported
    // in its own sentence below.
    switch (holidays) {
    case HolidayOutcome::Written:
    case HolidayOutcome::Unconfirmed:
    case HolidayOutcome::Unanswered: break;
    case HolidayOutcome::Refused:
    case HolidayOutcome::NotReached: parts.append(QStringLiteral("праздничные дни")); break;
    case HolidayOutcome::TooMany:
        parts.append(QStringLiteral("праздничные дни (записей %1, счетчик принимает не более %2)")
                         .arg(holidayRows)
                         .arg(holidayLimit));
        break;
    case HolidayOutcome::FrameUnknown:
        parts.append(QStringLiteral("праздничные дни (не известна длина кадра счетчика)"));
        break;
    case HolidayOutcome::Unknown:
        parts.append(QStringLiteral("праздничные дни (таблица праздников не считана)"));
        break;
    }
    // The display list is named once: with the partial-basis reason if that applies, otherwise
    // plainly, unless it is already reported as unconfirmed or as the part sent when the meter
    // fell silent.
    if (lcdBasisPartial)
        parts.append(QStringLiteral("список ЖКИ (тарифы в работе известны не полностью)"));
    else if (!lcdWritten && !lcdUnconfirmed && unanswered != QLatin1String("список ЖКИ"))
        parts.append(QStringLiteral("список ЖКИ"));

    // Sent, with a damaged reply, and not confirmed by reading back either:
    // the meter may hold them or not.
    QStringList unconfirmed;
    if (!unconfirmedMonths.isEmpty())
        unconfirmed.append(QStringLiteral("месяцы %1").arg(joinMonths(unconfirmedMonths)));
    if (!unconfirmedSchedules.isEmpty())
        unconfirmed.append(QStringLiteral("суточные расписания № %1").arg(joinNumbers(unconfirmedSchedules)));
    if (holidays == HolidayOutcome::Unconfirmed)
        unconfirmed.append(QStringLiteral("праздничные дни"));
    if (lcdUnconfirmed)
        unconfirmed.append(QStringLiteral("список ЖКИ"));

    QStringList sentences;
    if (!parts.isEmpty())
        sentences.append(QStringLiteral("Не записано в счетчик: ") + parts.join(QStringLiteral("; ")));
    if (!unconfirmed.isEmpty())
        sentences.append(TariffText::UnconfirmedHead + unconfirmed.join(QStringLiteral("; ")));
    if (!unanswered.isEmpty())
        sentences.append(TariffText::UnansweredHead + unanswered);
    // The sentences are joined by a full stop, and the cancel or stop cause is appended last.
    QString text = sentences.join(QStringLiteral(". "));
    if (cancelled)
        text += QStringLiteral(". Запись отменена");
    else if (meterSilent)
        text += QStringLiteral(". ") + stopCause;
    return text;
}

namespace {

// How one write came out, a damaged reply settled by reading back.
enum class Sent { Confirmed, Refused, Unconfirmed, Unanswered };

// After a write whose reply was damaged (bad checksum, cut, late) the meter
// may have taken it or not: `readBack` reads what it holds now and says
// whether that is what was sent (empty: the read got no usable reply).
template <typename ReadBack>
Sent settle(MeterLink& link, CommandCode command, ReadBack readBack)
{
    // A good confirming reply settles the write without any read-back.
    if (link.confirmed(command))
        return Sent::Confirmed;
    // Silence through every attempt: the request may have reached the meter
    // and only its replies been lost. The sequence stops on the silent line,
    // so nothing is read back.
    if (link.lastOutcome() == ReceiveOutcome::NoAnswer)
        return Sent::Unanswered;
    // Any other failure that is not a damaged reply is taken as a refusal, without reading back.
    if (!writeReplyDamaged(link))
        return Sent::Refused;
    // readBack runs only here, after a damaged reply. Its own exchange replaces the link's last
    // outcome, which the callers then pass to noteFailure.
    const std::optional<bool> same = readBack();
    if (!same)
        return Sent::Unconfirmed;
    return *same ? Sent::Confirmed : Sent::Refused;
}

std::optional<bool> monthReadBack(MeterLink& link, const QByteArray& record)
{
    // Byte 0 of the record gives the month to read, and byte 1 + d is compared with weekday d of
    // the reply.
    link.request(Cmd::ReadMonth, readMonthPayload(ReplyFrame::byteAt(record, 0)));
    exchange(link);
    if (!link.succeeded())
        return std::nullopt;
    const auto numbers = decodeMonthReply(link.replyPayload());
    // A weekday missing from the reply makes the result unknown rather than different; the first
    // weekday that differs gives false.
    for (int d = 0; d < kWeekdays; ++d)
        if (!numbers[d])
            return std::nullopt;
        else if (*numbers[d] != ReplyFrame::byteAt(record, 1 + d))
            return false;
    return true;
}

}  // namespace

std::optional<QList<ZoneRecord>> readDailyZonesBack(MeterLink& link, int number)
{
    // The same request the read uses in Write_Memo_STR, so a reply that ends inside a zone also
    // yields empty through decodeZoneReply.
    link.request(Cmd::ReadDailySchedule, QByteArray(1, ch(number)));
    exchange(link);
    if (!link.succeeded())
        return std::nullopt;
    return decodeZoneReply(link.replyPayload());
}

std::optional<QList<HolidayEntry>> readHolidaysBack(MeterLink& link)
{
    link.request(Cmd::ReadHolidays, readHolidaysPayload());
    exchange(link);
    if (!link.succeeded())
        return std::nullopt;
    return decodeHolidayReply(link.replyPayload());
}

TariffWriteResult WriteSchedulePage(MeterLink& link, TariffModel& model, WriteMode mode,
                                    std::optional<int> maxFrameLength, OperationProgress& progress,
                                    WriteStop stop)
{
    TariffWriteResult out;
    // The first part not confirmed by the meter's own good reply.
    const auto noteFault = [&out](const QString& part, const QString& cause) {
        if (out.firstFault.isEmpty())
            out.firstFault = part + QStringLiteral(": ") + cause;
    };
    // Under AtFirstFault, any fault noted so far stops the next part, including faults noted
    // during planning before anything was sent. Otherwise only a cancel or the stop flags do.
    const auto goOn = [&]() {
        if (stop == WriteStop::AtFirstFault && !out.firstFault.isEmpty()) {
            out.stoppedAtFault = true;
            return false;
        }
        return mayGoOn(out, progress);
    };

    // ---- what will be sent ----
    const ReferencedSchedules referenced = referencedSchedules(model);
    // UsedOnly starts from an empty set, so only schedules the month cells name are sent. All
    // starts from every schedule in the listing and adds the months' numbers to it.
    if (mode == WriteMode::UsedOnly)
        model.used.clear();
    else
        model.used = usedFromListing(model.listing);

    struct MonthPlan {
        int month = 0;
        std::optional<QByteArray> record;  // empty: a cell is empty or not a number
    };
    QList<MonthPlan> months;
    for (int m = 1; m <= kMonths; ++m) {
        std::array<int, kWeekdays> numbers{};
        bool whole = true;
        for (int d = 0; d < kWeekdays; ++d) {
            const auto n = cellNumber(model.schedule.cells[m - 1][d]);
            // A cell must hold 0..255 to fit one byte. A cell outside that range, or not a number,
            // makes the whole month unsendable, while the month's valid numbers still join
            // model.used.
            if (!n || *n < 0 || *n > 255) {
                whole = false;
                continue;
            }
            numbers[d] = *n;
            if (*n >= 1 && *n <= kMaxScheduleNumber)
                model.used.insert(*n);
        }
        // A month gets a record only when every weekday was valid.
        months.append({m, whole ? std::optional<QByteArray>(monthRecord(m, numbers)) : std::nullopt});
    }

    struct SchedulePlan {
        int number = 0;
        QList<ZoneRecord> zones;
    };
    QList<SchedulePlan> schedules;
    for (int n : model.used) {
        // A named schedule with no block is reported missing and one whose block does not parse is
        // reported unparsed; neither is sent.
        if (!findBlock(model.listing, n)) {
            out.missingSchedules.append(n);
            continue;
        }
        const auto zones = blockZones(model.listing, n);
        if (!zones) {
            out.unparsedSchedules.append(n);
            continue;
        }
        schedules.append({n, *zones});
    }
    // These faults are noted before any exchange, so under AtFirstFault every month and schedule
    // then fails goOn and nothing is sent.
    if (!out.missingSchedules.isEmpty())
        noteFault(QStringLiteral("суточные расписания № %1").arg(joinNumbers(out.missingSchedules)),
                  QStringLiteral("их нет в списке суточных расписаний"));
    if (!out.unparsedSchedules.isEmpty())
        noteFault(QStringLiteral("суточные расписания № %1").arg(joinNumbers(out.unparsedSchedules)),
                  QStringLiteral("строка, не описывающая временную зону"));

    // The display list shows the energy of every tariff that a schedule the
    // tables name selects, whether or not this mode sends that schedule (a
    // schedule named only by holidays is used on those days all the same):
    // its zones as listed, or as the meter is known to hold them.
    TariffsInUse displayed;
    QList<int> zonesUnknown;
    // Zones come from the listing when its block parses, or else from what the meter is known to
    // hold. A referenced schedule with neither makes lcdBasisPartial true below and keeps the list
    // from being sent.
    for (int n : referenced) {
        if (const auto zones = blockZones(model.listing, n)) {
            const TariffsInUse t = zoneTariffs(*zones);
            displayed.insert(t.begin(), t.end());
        } else if (const auto it = model.meter.zoneTariffs.find(n); it != model.meter.zoneTariffs.end()) {
            displayed.insert(it->second.begin(), it->second.end());
        } else {
            zonesUnknown.append(n);
        }
    }

    // ---- sending ----
    bool tablesSent = false;  // a month or holiday request went out
    for (const MonthPlan& plan : months) {
        const QString part = QStringLiteral("месяц %1").arg(joinMonths({plan.month}));
        // An incomplete month is reported before goOn is asked, so it is never counted as failed.
        if (!plan.record) {
            out.incompleteMonths.append(plan.month);
            noteFault(part, QStringLiteral("ячейка пуста или не число"));
            continue;
        }
        if (!goOn()) {
            out.failedMonths.append(plan.month);
            continue;
        }
        progress.step(TariffProgress::writeMonth(plan.month - 1), plan.month - 1, kMonths);
        link.request(Cmd::WriteMonth, *plan.record);
        exchange(link);
        // Set as soon as a request goes out, whatever its reply, so the meter's referenced state
        // is marked unknown below unless everything is confirmed.
        tablesSent = true;
        // The first fault records a failed direct reply even when reading back later confirms the
        // month.
        if (!link.confirmed(Cmd::WriteMonth))
            noteFault(part, link.failureText());
        switch (settle(link, Cmd::WriteMonth, [&] { return monthReadBack(link, *plan.record); })) {
        case Sent::Confirmed: out.confirmedMonths.append(plan.month); break;
        case Sent::Refused:
            out.failedMonths.append(plan.month);
            noteFailure(link, out);
            break;
        case Sent::Unconfirmed:
            out.unconfirmedMonths.append(plan.month);
            noteFailure(link, out);
            break;
        case Sent::Unanswered:
            // unanswered holds a single part's name; a later silent part would overwrite it.
            out.unanswered = QStringLiteral("месяцы %1").arg(joinMonths({plan.month}));
            noteFailure(link, out);
            break;
        }
    }

    for (int i = 0; i < schedules.size(); ++i) {
        const SchedulePlan& plan = schedules[i];
        if (!goOn()) {
            out.failedSchedules.append(plan.number);
            continue;
        }
        progress.step(TariffProgress::writeDaily(plan.number), i, int(schedules.size()));
        link.request(Cmd::WriteDailySchedule, dailySchedulePayload(plan.number, plan.zones));
        exchange(link);
        if (!link.confirmed(Cmd::WriteDailySchedule))
            noteFault(QStringLiteral("суточное расписание № %1").arg(plan.number), link.failureText());
        // Kept outside the lambda so that the Refused case can record what the meter actually
        // holds.
        std::optional<QList<ZoneRecord>> readBack;
        const Sent sent = settle(link, Cmd::WriteDailySchedule, [&]() -> std::optional<bool> {
            readBack = readDailyZonesBack(link, plan.number);
            if (!readBack)
                return std::nullopt;
            return *readBack == plan.zones;
        });
        switch (sent) {
        case Sent::Confirmed:
            // The confirmed zones are noted as the meter's. The cases below pass nullopt where the
            // meter may or may not hold the new zones.
            noteScheduleOnMeter(model, plan.number, plan.zones);
            out.confirmedSchedules.append(plan.number);
            break;
        case Sent::Refused:
            out.failedSchedules.append(plan.number);
            // Read back, the meter's zones are known as they are; after
            // silence the meter may have taken the new ones or not.
            if (readBack)
                noteScheduleOnMeter(model, plan.number, readBack);
            noteFailure(link, out);
            break;
        case Sent::Unanswered:
            // The meter may have taken the new zones or not.
            out.unanswered = QStringLiteral("суточные расписания № %1").arg(plan.number);
            noteScheduleOnMeter(model, plan.number, std::nullopt);
            noteFailure(link, out);
            break;
        case Sent::Unconfirmed:
            out.unconfirmedSchedules.append(plan.number);
            noteScheduleOnMeter(model, plan.number, std::nullopt);
            noteFailure(link, out);
            break;
        }
    }

    // WriteHolidays.
    // Rows without a date are not sent, so they take no room.
    for (const HolidayEntry& h : model.holidays)
        if (!h.date.isEmpty())
            ++out.holidayRows;
    // Without a frame length holidayLimit stays 0, but FrameUnknown is chosen before the row count
    // is compared.
    if (maxFrameLength)
        out.holidayLimit = holidayLimit(*maxFrameLength);
    const QString holidayPart = QStringLiteral("праздничные дни");
    // The order of the checks decides the outcome: an unread table is never written over, then an
    // unknown frame, then too many rows, and only after that are the cancel and fault rules asked.
    if (!model.holidaysKnown) {
        out.holidays = HolidayOutcome::Unknown;
        noteFault(holidayPart, QStringLiteral("таблица праздников не считана"));
    } else if (!maxFrameLength) {
        out.holidays = HolidayOutcome::FrameUnknown;
        noteFault(holidayPart, QStringLiteral("не известна длина кадра счетчика"));
    } else if (out.holidayRows > out.holidayLimit) {
        out.holidays = HolidayOutcome::TooMany;
        noteFault(holidayPart, QStringLiteral("записей %1, счетчик принимает не более %2")
                                   .arg(out.holidayRows)
                                   .arg(out.holidayLimit));
    } else if (goOn()) {
        progress.step(TariffProgress::writeHolidays(), 0, 1);
        link.request(Cmd::WriteHolidays, holidaysPayload(model.holidays));
        exchange(link, kSlowWritePauseMs);
        tablesSent = true;
        if (!link.confirmed(Cmd::WriteHolidays))
            noteFault(holidayPart, link.failureText());
        // Compares the records held and the records sent as sorted lists, so the meter may return
        // holidays in any order, but duplicates must match in number.
        const auto same = [&]() -> std::optional<bool> {
            const auto back = readHolidaysBack(link);
            if (!back)
                return std::nullopt;
            QList<QByteArray> held;
            QList<QByteArray> sentRecords;
            for (const HolidayEntry& h : *back)
                held.append(holidayRecord(h));
            for (const HolidayEntry& h : model.holidays)
                if (!h.date.isEmpty())
                    sentRecords.append(holidayRecord(h));
            std::sort(held.begin(), held.end());
            std::sort(sentRecords.begin(), sentRecords.end());
            return held == sentRecords;
        };
        switch (settle(link, Cmd::WriteHolidays, same)) {
        case Sent::Confirmed: out.holidays = HolidayOutcome::Written; break;
        case Sent::Refused: out.holidays = HolidayOutcome::Refused; break;
        case Sent::Unconfirmed: out.holidays = HolidayOutcome::Unconfirmed; break;
        case Sent::Unanswered:
            out.holidays = HolidayOutcome::Unanswered;
            out.unanswered = QStringLiteral("праздничные дни");
            break;
        }
        // Any outcome other than Written lets noteFailure decide whether the meter has gone.
        if (out.holidays != HolidayOutcome::Written)
            noteFailure(link, out);
    }

    // The display list is held back when a month was not sent for bad cells, the holidays were
    // never read, or a referenced schedule has unknown zones.
    out.lcdBasisPartial = !out.incompleteMonths.isEmpty() || !model.holidaysKnown || !zonesUnknown.isEmpty();
    if (out.lcdBasisPartial)
        noteFault(QStringLiteral("список ЖКИ"), QStringLiteral("тарифы в работе известны не полностью"));
    else if (goOn()) {
        progress.step(TariffProgress::writeLcd(), 0, 1);
        link.request(Cmd::WriteLcdList, lcdDisplayListPayload(displayed));
        exchange(link, kSlowWritePauseMs);
        out.lcdWritten = link.confirmed(Cmd::WriteLcdList);
        if (!out.lcdWritten)
            noteFault(QStringLiteral("список ЖКИ"), link.failureText());
        // lcdUnconfirmed is set only for a damaged reply; the display list is never read back.
        out.lcdUnconfirmed = !out.lcdWritten && writeReplyDamaged(link);
        // Only silence is passed to noteFailure here. A refused or damaged display-list reply
        // stops nothing, since it is the last part.
        if (!out.lcdWritten && link.lastOutcome() == ReceiveOutcome::NoAnswer) {
            out.unanswered = QStringLiteral("список ЖКИ");
            noteFailure(link, out);
        }
    }

    // What the meter's months and holidays now name is known when every one
    // of them was confirmed; a write that sent none of them left them as
    // they were.
    const bool tablesConfirmed = out.incompleteMonths.isEmpty() && out.failedMonths.isEmpty() &&
                                 out.unconfirmedMonths.isEmpty() && out.holidays == HolidayOutcome::Written;
    // referenced was computed from the page's tables before sending, so it is what the confirmed
    // months and holidays now name.
    if (tablesConfirmed) {
        model.meter.referenced = referenced;
        model.meter.referencedUnknown.clear();
    } else if (tablesSent) {
        model.meter.referenced.reset();
        model.meter.referencedUnknown = TariffText::WriteUnconfirmed;
    }
    // Runs after every meter-state change above, so the tariffs in use reflect the schedules just
    // noted and the referenced set just settled.
    refreshTariffsInUse(model);
    out.displayed = displayed;
    return out;
}

}  // namespace solvex
