#include "tariff/tariff_exchange.h"

#include "link/meter_link.h"
#include "platform/operation_progress.h"

#include <algorithm>

namespace solvex {

namespace {

char ch(int v) { return static_cast<char>(static_cast<std::uint8_t>(v)); }

// Holidays asked for in one read.
constexpr int kHolidaysAsked = 0x14;
// The meter needs this long before it answers a holiday or display-list write.
constexpr int kSlowWritePauseMs = 200;
// Seconds each tariff's energy stays on the display.
constexpr int kLcdEnergySeconds = 10;
constexpr int kReadExchangesBeforeSchedules = kMonths + 1;

// Sends the request built on `link` and receives its reply.
void exchange(MeterLink& link, int pauseMs = 0)
{
    link.CRCNew();
    if (pauseMs > 0)
        link.pause(pauseMs);
    link.ReadCounter();
}

// The read and the write stop for good once the operator cancelled, the
// meter fell silent or another meter answers.
template <typename Outcome>
bool stopped(const Outcome& out)
{
    return out.cancelled || out.meterSilent || out.abandoned;
}

// Notes a cancel asked for since the last exchange; true while the sequence goes on.
template <typename Outcome>
bool mayGoOn(Outcome& out, OperationProgress& progress)
{
    if (!stopped(out) && progress.cancelRequested())
        out.cancelled = true;
    return !stopped(out);
}

// After an exchange that failed: notes whether the meter is gone, which stops the sequence.
template <typename Outcome>
void noteFailure(const MeterLink& link, Outcome& out)
{
    if (link.lastOutcome() == ReceiveOutcome::Abandoned && link.otherMeterFound())
        out.abandoned = true;
    else if (link.lineSilent()) {
        out.meterSilent = true;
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
    QStringList out;
    for (int m : months)
        out.append(monthNames().value(m - 1));
    return out.join(QStringLiteral(", "));
}

}  // namespace

namespace TariffProgress {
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
    QByteArray out;
    out.append(ch(month));
    out.append(ch(0x01));
    return out;
}

QByteArray readHolidaysPayload()
{
    QByteArray out;
    out.append(ch(0x00));
    out.append(ch(kHolidaysAsked));
    return out;
}

QByteArray dailySchedulePayload(int number, const QList<ZoneRecord>& zones)
{
    QByteArray out(1, ch(number));
    for (const ZoneRecord& z : zones)
        out.append(z.bytes());
    return out;
}

QByteArray holidaysPayload(const QList<HolidayEntry>& holidays)
{
    QByteArray out(1, ch(0x00));
    for (const HolidayEntry& h : holidays)
        if (!h.date.isEmpty())
            out.append(holidayRecord(h));
    out.append(QByteArray(3, ch(0xFF)));
    return out;
}

QByteArray lcdDisplayListPayload(const TariffsInUse& tariffs)
{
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
    return std::max(0, (maxFrameLength - kHeaderSize - kCrcSize - kFraming) / 3);
}

// ---- the read ------------------------------------------------------------------------

TariffReading ReadSchedulePage(MeterLink& link, TariffModel& model, OperationProgress& progress)
{
    TariffReading out;
    CreateTable_TarRasp(model);
    CreateTable_Happy(model);

    for (int m = 1; m <= kMonths; ++m) {
        if (!mayGoOn(out, progress)) {
            model.schedule.unread[m - 1] = true;
            out.unreadMonths.append(m);
            continue;
        }
        progress.step(TariffProgress::readMonth(m - 1), m - 1, kReadExchangesBeforeSchedules);
        link.request(Cmd::ReadMonth, readMonthPayload(m));
        exchange(link);
        if (!link.succeeded()) {
            model.schedule.unread[m - 1] = true;
            out.unreadMonths.append(m);
            noteFailure(link, out);
            continue;
        }
        const auto numbers = decodeMonthReply(link.replyPayload());
        bool whole = true;
        for (int d = 0; d < kWeekdays; ++d) {
            if (!numbers[d]) {
                whole = false;
                continue;
            }
            model.schedule.cells[m - 1][d] = QString::number(*numbers[d]);
            if (*numbers[d] >= 1 && *numbers[d] <= kMaxScheduleNumber)
                model.used.insert(*numbers[d]);
        }
        if (!whole) {
            model.schedule.unread[m - 1] = true;
            out.unreadMonths.append(m);
        }
    }

    if (mayGoOn(out, progress)) {
        progress.step(TariffProgress::readHolidays(), kMonths, kReadExchangesBeforeSchedules);
        if (!Read_Happy(link, model))
            noteFailure(link, out);
    } else {
        model.holidays.clear();
        model.holidaysKnown = false;
    }
    out.holidaysUnread = !model.holidaysKnown;

    Write_Memo_STR(link, model, progress, out);
    if (out.abandoned) {
        // Another meter answers now: nothing read belongs to it.
        CreateTable_TarRasp(model);
        CreateTable_Happy(model);
        model.holidaysKnown = false;
        for (bool& u : model.schedule.unread)
            u = true;
    }
    out.complete =
        !stopped(out) && out.unreadMonths.isEmpty() && !out.holidaysUnread && out.unreadSchedules.isEmpty();
    return out;
}

QString unreadNoteHead(bool cancelled, bool meterSilent, const QString& stopCause)
{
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
    return unreadNoteHead(r.cancelled, r.meterSilent, r.stopCause) + QStringLiteral("Не считаны: ") +
           parts.join(QStringLiteral("; "));
}

bool Read_Happy(MeterLink& link, TariffModel& model)
{
    model.holidays.clear();
    link.request(Cmd::ReadHolidays, readHolidaysPayload());
    exchange(link);
    model.holidaysKnown = link.succeeded();
    if (!model.holidaysKnown)
        return false;
    model.holidays = decodeHolidayReply(link.replyPayload());
    for (const HolidayEntry& h : model.holidays)
        if (h.numbTR >= 1 && h.numbTR <= kMaxScheduleNumber)
            model.used.insert(h.numbTR);
    return true;
}

void Write_Memo_STR(MeterLink& link, TariffModel& model, OperationProgress& progress, TariffReading& reading)
{
    model.listing.clear();
    model.tariffsInUse.clear();
    const int total = kReadExchangesBeforeSchedules + int(model.used.size());
    int done = kReadExchangesBeforeSchedules;
    for (int n : model.used) {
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
        const QList<ZoneRecord> zones = decodeZoneReply(link.replyPayload());
        model.listing.append(listingBlock(n, zones).mid(1));
        for (const ZoneRecord& z : zones)
            if (z.tariff >= 1 && z.tariff <= kMaxTariff)
                model.tariffsInUse.insert(z.tariff);
    }
}

// ---- the write -----------------------------------------------------------------------

std::optional<HolidayProblem> checkHolidays(const QList<HolidayEntry>& holidays)
{
    for (int i = 0; i < holidays.size(); ++i) {
        const HolidayEntry& h = holidays[i];
        const int day = cellNumber(h.date).value_or(0);
        if ((h.monthInt == 4 || h.monthInt == 6 || h.monthInt == 9 || h.monthInt == 11) && day > 30)
            return HolidayProblem{i, TariffText::ThirtyDays};
        if (h.monthInt == 2 && day > 28)
            return HolidayProblem{i, TariffText::February};
    }
    return std::nullopt;
}

bool TariffWriteResult::allWritten() const
{
    return !stopped(*this) && failedMonths.isEmpty() && incompleteMonths.isEmpty() &&
           failedSchedules.isEmpty() && missingSchedules.isEmpty() && unparsedSchedules.isEmpty() &&
           holidays == HolidayOutcome::Written && lcdWritten;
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
    switch (holidays) {
    case HolidayOutcome::Written: break;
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
    if (lcdBasisPartial)
        parts.append(QStringLiteral("список ЖКИ (тарифы в работе известны не полностью)"));
    else if (!lcdWritten)
        parts.append(QStringLiteral("список ЖКИ"));
    QString text = QStringLiteral("Не записано в счетчик: ") + parts.join(QStringLiteral("; "));
    if (cancelled)
        text += QStringLiteral(". Запись отменена");
    else if (meterSilent)
        text += QStringLiteral(". ") + stopCause;
    return text;
}

TariffWriteResult WriteSchedulePage(MeterLink& link, TariffModel& model, WriteMode mode,
                                    std::optional<int> maxFrameLength, OperationProgress& progress)
{
    TariffWriteResult out;

    // ---- what will be sent ----
    const ReferencedSchedules referenced = referencedSchedules(model);
    model.tariffsInUse.clear();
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
            if (!n || *n < 0 || *n > 255) {
                whole = false;
                continue;
            }
            numbers[d] = *n;
            if (*n >= 1 && *n <= kMaxScheduleNumber)
                model.used.insert(*n);
        }
        months.append({m, whole ? std::optional<QByteArray>(monthRecord(m, numbers)) : std::nullopt});
    }

    struct SchedulePlan {
        int number = 0;
        QList<ZoneRecord> zones;
    };
    QList<SchedulePlan> schedules;
    for (int n : model.used) {
        const auto block = findBlock(model.listing, n);
        if (!block) {
            out.missingSchedules.append(n);
            continue;
        }
        SchedulePlan plan{n, {}};
        bool parsed = !block->isEmpty();
        for (const QString& line : *block) {
            const auto zone = parseZoneLine(line);
            if (!zone) {
                parsed = false;
                break;
            }
            plan.zones.append(*zone);
        }
        if (!parsed) {
            out.unparsedSchedules.append(n);
            continue;
        }
        if (referenced.count(n))
            for (const ZoneRecord& z : plan.zones)
                if (z.tariff >= 1 && z.tariff <= kMaxTariff)
                    model.tariffsInUse.insert(z.tariff);
        schedules.append(plan);
    }

    // ---- sending ----
    for (const MonthPlan& plan : months) {
        if (!plan.record) {
            out.incompleteMonths.append(plan.month);
            continue;
        }
        if (!mayGoOn(out, progress)) {
            out.failedMonths.append(plan.month);
            continue;
        }
        progress.step(TariffProgress::writeMonth(plan.month - 1), plan.month - 1, kMonths);
        link.request(Cmd::WriteMonth, *plan.record);
        exchange(link);
        if (!link.confirmed(Cmd::WriteMonth)) {
            out.failedMonths.append(plan.month);
            noteFailure(link, out);
        }
    }

    for (int i = 0; i < schedules.size(); ++i) {
        const SchedulePlan& plan = schedules[i];
        if (!mayGoOn(out, progress)) {
            out.failedSchedules.append(plan.number);
            continue;
        }
        progress.step(TariffProgress::writeDaily(plan.number), i, int(schedules.size()));
        link.request(Cmd::WriteDailySchedule, dailySchedulePayload(plan.number, plan.zones));
        exchange(link);
        if (!link.confirmed(Cmd::WriteDailySchedule)) {
            out.failedSchedules.append(plan.number);
            noteFailure(link, out);
        }
    }

    // WriteHolidays.
    // Rows without a date are not sent, so they take no room.
    for (const HolidayEntry& h : model.holidays)
        if (!h.date.isEmpty())
            ++out.holidayRows;
    if (maxFrameLength)
        out.holidayLimit = holidayLimit(*maxFrameLength);
    if (!model.holidaysKnown) {
        out.holidays = HolidayOutcome::Unknown;
    } else if (!maxFrameLength) {
        out.holidays = HolidayOutcome::FrameUnknown;
    } else if (out.holidayRows > out.holidayLimit) {
        out.holidays = HolidayOutcome::TooMany;
    } else if (mayGoOn(out, progress)) {
        progress.step(TariffProgress::writeHolidays(), 0, 1);
        link.request(Cmd::WriteHolidays, holidaysPayload(model.holidays));
        exchange(link, kSlowWritePauseMs);
        out.holidays = link.confirmed(Cmd::WriteHolidays) ? HolidayOutcome::Written : HolidayOutcome::Refused;
        if (out.holidays != HolidayOutcome::Written)
            noteFailure(link, out);
    }

    const auto unsentReferenced = [&](const QList<int>& numbers) {
        return std::any_of(numbers.begin(), numbers.end(), [&](int n) { return referenced.count(n) > 0; });
    };
    out.lcdBasisPartial = !out.incompleteMonths.isEmpty() || !model.holidaysKnown ||
                          unsentReferenced(out.missingSchedules) || unsentReferenced(out.unparsedSchedules);
    if (!out.lcdBasisPartial && mayGoOn(out, progress)) {
        progress.step(TariffProgress::writeLcd(), 0, 1);
        link.request(Cmd::WriteLcdList, lcdDisplayListPayload(model.tariffsInUse));
        exchange(link, kSlowWritePauseMs);
        out.lcdWritten = link.confirmed(Cmd::WriteLcdList);
    }
    return out;
}

}  // namespace solvex
