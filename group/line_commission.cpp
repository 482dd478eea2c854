/*
 * Writes the PC clock or a tariff schedule file into each meter of a line in turn, checks every
 * write by reading it back, and builds per-meter results and a spreadsheet report. runLine drives
 * the run: it keeps the window's own link state in a LinkStateKeeper and, for each meter with a
 * password, a MeterWriter finds it by factory number, checks its identity and opens a session, a
 * body (writeClock or writeSchedule) writes and verifies, and finish closes the session. Each
 * LineMeterResult collects the names of parts written and verified, an outcome and the first
 * cause. The run stops early on cancel, a lost port or a body that asks to stop.
 * loadLineScheduleFile checks the file before any meter is touched, and refreshRegisterAfterRun,
 * LineRunWorkbook and lineRunFileName consume the finished LineRunResult.
 */
#include "group/line_commission.h"

#include "group/group_commands.h"
#include "link/meter_link.h"
#include "parameters/read_param.h"
#include "platform/operation_progress.h"
#include "platform/xls_workbook.h"
#include "register/meter_register.h"
#include "session/password_exchange.h"
#include "session/session_ops.h"
#include "tariff/tariff_exchange.h"
#include "tariff/tariff_model.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace solvex {

namespace {

// The clock read back counts as set when it is this close to the PC's.
constexpr qint64 kClockToleranceMs = 2000;
// Used to fold a clock difference into half a day either side, so a read across midnight is not
// taken for a day's error.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Months are 1-based and take entry m-1 of monthNames. The shortcut tests only the count: twelve
// entries collapse into one range phrase.
QString monthList(const QList<int>& months)
{
    if (months.size() == kMonths)
        return QStringLiteral("месяцы Январь–Декабрь");
    QStringList names;
    for (int m : months)
        names << monthNames().value(m - 1);
    return QStringLiteral("месяцы ") + names.join(QStringLiteral(", "));
}

// For schedules {2, 5} this gives "суточные расписания № 2, 5".
QString scheduleList(const QList<int>& numbers)
{
    QStringList out;
    for (int n : numbers)
        out << QString::number(n);
    return QStringLiteral("суточные расписания № ") + out.join(QStringLiteral(", "));
}

// These part names appear both in the written and verified lists and inside failure texts, so the
// report matches them.
const QString kHolidays = QStringLiteral("праздничные дни");
const QString kLcd = QStringLiteral("список ЖКИ");
const QString kClock = QStringLiteral("часы");

// The link's state that belongs to the window's own session: the run moves
// from meter to meter and gives it back as it found it, the saved
// open-session request (with the password of the window's session) included.
class LinkStateKeeper {
public:
    // Snapshots every link field the run changes; it must be built before the first meter is
    // addressed, and its destructor restores them on every way out of runLine, breaks included.
    explicit LinkStateKeeper(MeterLink& link)
        : link_(link),
          address_(link.currentAddress()),
          addressKnown_(link.addressKnown()),
          accessLevel_(link.accessLevel()),
          factoryNumber_(link.sessionFactoryNumber()),
          openRequest_(link.savedOpenSessionRequest()),
          autoClose_(link.autoCloseSeconds()),
          answerPause_(link.answerPauseMs()),
          byteGap_(link.byteGapMs())
    {
        // The window's session may have idled out: a re-open in the middle
        // of the run would go to the window's meter, not this run's.
        link_.setAccessLevel(0);
    }
    ~LinkStateKeeper()
    {
        // The address is set before forgetAddress, so a link that had no known address ends
        // without one even though the run addressed other meters.
        link_.setCurrentAddress(address_);
        if (!addressKnown_)
            link_.forgetAddress();
        link_.setAccessLevel(accessLevel_);
        link_.setSessionFactoryNumber(factoryNumber_);
        link_.setSavedOpenSessionRequest(openRequest_);
        link_.setAutoCloseSeconds(autoClose_);
        link_.setAnswerPauseMs(answerPause_);
        link_.setByteGapMs(byteGap_);
    }

private:
    MeterLink& link_;
    Address address_;
    bool addressKnown_;
    int accessLevel_;
    std::uint32_t factoryNumber_;
    QByteArray openRequest_;
    int autoClose_;
    int answerPause_;
    int byteGap_;
};

// The progress of one meter's operations inside the run: "Счетчик 2 из 3
// (№ 20210002): " before each step's own text and count.
class MeterProgress final : public OperationProgress {
public:
    MeterProgress(OperationProgress& outer, int index, int count, std::uint32_t factoryNumber)
        : outer_(outer),
          prefix_(QStringLiteral("Счетчик %1 из %2 (№ %3): ").arg(index + 1).arg(count).arg(factoryNumber))
    {
    }
    // The outer count is passed through unchanged; only the text gains the meter prefix. Cancel is
    // asked of the outer progress, so one cancel reaches every meter's steps.
    void step(const QString& text, int done, int total) override { outer_.step(prefix_ + text, done, total); }
    bool cancelRequested() const override { return outer_.cancelRequested(); }

private:
    OperationProgress& outer_;
    QString prefix_;
};

// Any one sign counts: the last receive reported a lost port, the port holds a device-lost text,
// or it is closed. runLine and finish both use it to avoid talking to a port that is gone.
bool portGone(MeterLink& link)
{
    return link.lastOutcome() == ReceiveOutcome::PortLost || !link.port().deviceLostText().isEmpty() ||
           !link.port().isOpen();
}

// One meter of the run: reaching it, its session and its end.
class MeterWriter {
public:
    // r_ refers to an element of run.meters, which runLine fills before the loop and never
    // resizes, so the reference stays valid for the writer's life.
    MeterWriter(MeterLink& link, MeterProgress& progress, LineMeterResult& result)
        : link_(link), progress_(progress), r_(result)
    {
    }

    // Found, identified and opened under `password`; false with the
    // result's outcome and cause set otherwise.
    bool reach(const QString& password)
    {
        progress_.step(QStringLiteral("поиск по заводскому номеру"), 0, 0);
        const FactoryAddressResult found = FindAddressByFactoryNumber(link_, r_.factoryNumber);
        using O = FactoryAddressResult::Outcome;
        // NoAnswer uses the link's cause when one was set, else the meter's silence; the other
        // failing outcomes report the link's failure text.
        switch (found.outcome) {
        case O::Answered: break;
        case O::NoAnswer:
            return fail(found.cause.isEmpty() ? QStringLiteral("Счетчик с данным номером не отвечает") : found.cause);
        case O::Refused:
        case O::Garbled:
        case O::ZeroRefused:
            return fail(QStringLiteral("Поиск по заводскому номеру: %1").arg(link_.failureText()));
        }
        // The address is stored before the identity checks, so the report shows it even when a
        // later step fails.
        r_.address = found.address;
        // Every request from here on, the session included, goes to this address.
        link_.setCurrentAddress(addressFromNumber(*found.address));
        if (cancelled())
            return false;

        // Identity (the longest frame it takes), exchange timing (its reply
        // pause) and factory number, at the address it gave: a meter whose
        // replies are not all good is not written.
        progress_.step(QStringLiteral("чтение идентификатора"), 0, 0);
        ParamReader reader(link_);
        std::map<ParamStep, QString> faults;
        // Keeps only the first failure text per step. faults is ordered by ParamStep, so the cause
        // reported below is that of the lowest step, not necessarily the earliest in time.
        reader.stepSink = [this, &faults](const MeterIdentity&, ParamStep step) {
            if (!link_.succeeded() && !faults.count(step))
                faults[step] = link_.failureText();
        };
        // Lets a cancel cut the parameter reading short between its steps.
        reader.stopRequested = [this] { return progress_.cancelRequested(); };
        MeterIdentity identity;
        reader.Read_ID_Time_NumbCounter(identity);
        if (cancelled())
            return false;
        if (!faults.empty())
            return fail(QStringLiteral("Чтение параметров счетчика: %1").arg(faults.begin()->second));
        // All three values are needed: the frame length for the schedule write, the timing, and
        // the factory number for the check below.
        if (!identity.maxFrameLength || !identity.timing || !identity.factoryNumber)
            return fail(QStringLiteral("Чтение параметров счетчика: ответ счетчика неполон"));
        // A different number at the address the meter gave means two meters of the line answer at
        // one address, so neither can be written safely here.
        if (*identity.factoryNumber != r_.factoryNumber)
            return fail(QStringLiteral("По адресу %1 отвечает счетчик № %2: у счетчиков линии совпадают адреса")
                            .arg(*r_.address)
                            .arg(*identity.factoryNumber));
        r_.firmware = identity.firmware;
        // Kept for writeSchedule, which passes it to WriteSchedulePage.
        maxFrameLength_ = *identity.maxFrameLength;

        if (cancelled())
            return false;
        progress_.step(QStringLiteral("открытие сеанса"), 0, 0);
        bool isNumber = false;
        // The password must parse as a decimal unsigned 64-bit number; on failure nothing at all
        // goes to the meter. Empty passwords never get here: runLine skips them.
        const std::uint64_t secret = password.toULongLong(&isNumber);
        if (!isNumber)
            return fail(QStringLiteral("Пароль не число: в счетчик ничего не отправлено"));
        const OpenSessionResult open = sendOpenSession(link_, secret);
        switch (open.reply) {
        // Silence after the password is read as a wrong password only while the port is still
        // there.
        case PasswordReply::Silent:
            if (portGone(link_))
                return fail(link_.stopCauseText());
            return fail(QStringLiteral("Пароль не верный!"));
        case PasswordReply::NotSent: return fail(link_.stopCauseText());
        case PasswordReply::Cut: return fail(QStringLiteral("Ответ на пароль оборван"));
        case PasswordReply::Answered: break;
        }
        if (!open.accepted) {
            // A session may have opened all the same: it is closed.
            sessionOpen_ = link_.replyStatus() == 0;
            return fail(QStringLiteral("Открытие сеанса: %1").arg(link_.failureText()));
        }
        sessionOpen_ = true;
        // Marks the link's session as open for the commands that follow; finish sets it back to 0.
        link_.setAccessLevel(1);
        return true;
    }

    // Closes the session (also after a cancel: the meter is not left open),
    // unless the meter or the port is gone.
    void finish()
    {
        // A silent line is not sent a close either; the flag and the access level are reset in all
        // cases, so the next meter starts from a closed state.
        if (sessionOpen_ && !portGone(link_) && !link_.lineSilent())
            closeMeterSession(link_);
        sessionOpen_ = false;
        link_.setAccessLevel(0);
    }

    // Sets Cancelled with its text and returns true; callers return at once, so the result keeps
    // that state.
    bool cancelled()
    {
        if (!progress_.cancelRequested())
            return false;
        r_.outcome = LineMeterResult::Outcome::Cancelled;
        r_.cause = LineText::Cancelled;
        return true;
    }

    // Only the first cause is kept; later calls still set Failed but leave the text, so the report
    // shows what went wrong first. Always returns false, which callers return directly.
    bool fail(const QString& cause)
    {
        r_.outcome = LineMeterResult::Outcome::Failed;
        if (r_.cause.isEmpty())
            r_.cause = cause;
        return false;
    }

    int maxFrameLength() const { return maxFrameLength_; }

private:
    MeterLink& link_;
    MeterProgress& progress_;
    LineMeterResult& r_;
    int maxFrameLength_ = 0;
    bool sessionOpen_ = false;
};

// ---- clock -------------------------------------------------------------------------------

// True when the run must stop (the workstation's date cannot be written).
bool writeClock(MeterLink& link, MeterWriter& w, MeterProgress& progress, LineMeterResult& r,
                const PcClock& clock, QString& stopCause)
{
    // Two steps: the write, then the read back.
    progress.step(QStringLiteral("запись даты и времени"), 0, 2);
    switch (writeMeterClock(link, clock, ClockWriteMode::DateTime, 0)) {
    case ClockWriteOutcome::Written: break;
    // A PC date the meter cannot take would fail on every meter alike, so this is the only case
    // that returns true and stops the run.
    case ClockWriteOutcome::PcDateOutOfRange:
        stopCause = ClockText::PcDateOutOfRange.trimmed();
        w.fail(stopCause);
        return true;
    // Failures here return false: the run goes on to the next meter.
    case ClockWriteOutcome::AccessDenied:
    case ClockWriteOutcome::NotWritten:
        w.fail(QStringLiteral("Запись часов: %1").arg(link.failureText()));
        return false;
    }
    // Recorded as written once the write is confirmed, even if the check below then fails.
    r.written << kClock;
    if (w.cancelled())
        return false;

    progress.step(QStringLiteral("чтение часов для проверки"), 1, 2);
    ParamReader reader(link);
    QDateTime pcAtRead;
    // Stores the PC time at the moment rereadMeterClock asks for it, so the difference is taken
    // against the PC time of the read itself, not of the write.
    const PcClock tap = [&] { return pcAtRead = clock(); };
    const std::optional<ClockReading> back = rereadMeterClock(link, reader, tap);
    if (!back || !link.succeeded() || !pcAtRead.isValid()) {
        w.fail(QStringLiteral("Проверка часов: %1").arg(link.failureText()));
        return false;
    }
    if (!back->timeValid || !back->meterMsecs) {
        r.differenceText = ParamText::BadTime;
        w.fail(QStringLiteral("Проверка часов: время счетчика не корректно"));
        return false;
    }
    // Example: meter 00:00:01 (1000 ms), PC 23:59:59 (86 399 000 ms) gives -86 398 000, which is
    // at or below -43 200 000, so a day is added and the difference becomes +2000 ms.
    qint64 diff = *back->meterMsecs - pcAtRead.time().msecsSinceStartOfDay();
    if (diff > kDayMs / 2)
        diff -= kDayMs;
    else if (diff <= -kDayMs / 2)
        diff += kDayMs;
    r.differenceMs = diff;
    r.pcTime = pcAtRead;
    if (back->date)
        r.meterTime = QDateTime(*back->date, QTime::fromMSecsSinceStartOfDay(int(*back->meterMsecs)));
    r.differenceText = back->difference.value_or(ParamText::SameTime);
    // The bound is inclusive: exactly 2000 ms passes.
    if (std::abs(diff) > kClockToleranceMs) {
        w.fail(QStringLiteral("Проверка часов: после записи часы расходятся с ПК на%1").arg(r.differenceText));
        return false;
    }
    // The meter's midnight may fall between the write and the read.
    const QDate pcDate = pcAtRead.date();
    // The meter may be one day ahead when its clock runs ahead, or one day behind when it lags or
    // matches; in the worked example (+2000 ms) the meter shows the next day and is accepted.
    if (!back->date || (*back->date != pcDate && *back->date != pcDate.addDays(diff > 0 ? 1 : -1))) {
        w.fail(QStringLiteral("Проверка часов: дата счетчика %1, на ПК %2")
                   .arg(back->date ? back->date->toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("не корректна"),
                        pcDate.toString(QStringLiteral("dd.MM.yyyy"))));
        return false;
    }
    r.verified << kClock;
    r.outcome = LineMeterResult::Outcome::Verified;
    // Returns false on success too: only a stop of the whole run returns true.
    return false;
}

// ---- schedule ------------------------------------------------------------------------------

std::array<int, kWeekdays> monthNumbers(const ScheduleFileContent& content, int month)
{
    // A cell that holds no number becomes -1.
    std::array<int, kWeekdays> out{};
    for (int d = 0; d < kWeekdays; ++d)
        out[d] = cellNumber(content.cells[month - 1][d]).value_or(-1);
    return out;
}

// Entries with an empty date are left out and the records are sorted, so the file and the meter
// compare equal whatever the order of their entries.
QList<QByteArray> holidayRecords(const QList<HolidayEntry>& holidays)
{
    QList<QByteArray> out;
    for (const HolidayEntry& h : holidays)
        if (!h.date.isEmpty())
            out.append(holidayRecord(h));
    std::sort(out.begin(), out.end());
    return out;
}

void writeSchedule(MeterLink& link, MeterWriter& w, MeterProgress& progress, LineMeterResult& r,
                   const LineScheduleFile& file)
{
    // What the meter holds now: the write keeps on the LCD every tariff its
    // schedules select, and needs to know them.
    TariffModel model;
    // The model's tables are created before the read fills them.
    CreateTable_TarRasp(model);
    CreateTable_Happy(model);
    const TariffReading reading = ReadSchedulePage(link, model, progress);
    if (reading.cancelled) {
        w.cancelled();
        return;
    }
    // Without a complete reading nothing is written, since the write depends on what the meter
    // holds.
    if (!reading.complete) {
        w.fail(QStringLiteral("Чтение расписаний счетчика перед записью: %1").arg(tariffReadNote(reading)));
        return;
    }

    applyScheduleFile(model, file.content);
    // Stops at the first fault, with the frame length read in reach.
    const TariffWriteResult out =
        WriteSchedulePage(link, model, WriteMode::All, w.maxFrameLength(), progress, WriteStop::AtFirstFault);
    // Parts the meter confirmed are recorded before the outcome checks, so a write that fails
    // half-way still reports what reached the meter.
    if (!out.confirmedMonths.isEmpty())
        r.written << monthList(out.confirmedMonths);
    if (!out.confirmedSchedules.isEmpty())
        r.written << scheduleList(out.confirmedSchedules);
    if (out.holidays == HolidayOutcome::Written)
        r.written << kHolidays;
    if (out.lcdWritten)
        r.written << kLcd;
    if (out.cancelled) {
        w.cancelled();
        return;
    }
    if (out.abandoned) {
        w.fail(QStringLiteral("На линии ответил другой счетчик"));
        return;
    }
    // The first fault is preferred as the cause; when the meter fell silent, the stop cause is
    // appended unless the text already contains it.
    if (!out.firstFault.isEmpty() || !out.allWritten()) {
        QString cause = out.firstFault.isEmpty() ? out.failureText() : out.firstFault;
        if (out.meterSilent && !cause.contains(out.stopCause))
            cause += QStringLiteral(" (%1)").arg(out.stopCause);
        w.fail(QStringLiteral("Запись: %1").arg(cause));
        return;
    }

    // Every part read back and compared with the file.
    const auto readFails = [&](const QString& part) {
        if (w.cancelled())
            return true;
        if (!link.succeeded())
            return !w.fail(QStringLiteral("Проверка: %1: %2").arg(part, link.failureText()));
        return false;
    };
    const auto differs = [&](const QString& part) {
        w.fail(QStringLiteral("Проверка: %1 в счетчике не такие, как в файле").arg(part));
    };
    // Months are checked in order; at the first mismatch the months already found equal are
    // recorded as verified, then the meter fails.
    QList<int> monthsSame;
    for (int m = 1; m <= kMonths; ++m) {
        if (w.cancelled())
            return;
        progress.step(QStringLiteral("проверка: месяц %1 из 12").arg(m), m - 1, kMonths);
        // Sent to the meter's own address, unlike the broadcast search.
        link.request(Cmd::ReadMonth, readMonthPayload(m));
        link.CRCNew();
        link.ReadCounter();
        const QString part = QStringLiteral("месяц %1").arg(monthNames().value(m - 1));
        if (readFails(part))
            return;
        const auto got = decodeMonthReply(link.replyPayload());
        const auto want = monthNumbers(file.content, m);
        // A day missing from the reply counts as a mismatch.
        for (int d = 0; d < kWeekdays; ++d)
            if (!got[d] || *got[d] != want[d]) {
                if (!monthsSame.isEmpty())
                    r.verified << monthList(monthsSame);
                differs(QStringLiteral("месяц %1: номера суточных расписаний").arg(monthNames().value(m - 1)));
                return;
            }
        monthsSame << m;
    }
    r.verified << monthList(monthsSame);

    // Only the schedules the meter confirmed are read back; at this point the write reported every
    // part written.
    QList<int> numbers = out.confirmedSchedules;
    QList<int> schedulesSame;
    // Records the schedules already matched; called on every way out of the loop, so the report
    // keeps them.
    const auto noteSchedules = [&] {
        if (!schedulesSame.isEmpty())
            r.verified << scheduleList(schedulesSame);
    };
    for (int i = 0; i < numbers.size(); ++i) {
        const int n = numbers[i];
        if (w.cancelled())
            return noteSchedules();
        progress.step(QStringLiteral("проверка: суточное расписание %1").arg(n), i, int(numbers.size()));
        const auto zones = readDailyZonesBack(link, n);
        const QString part = QStringLiteral("суточное расписание № %1").arg(n);
        if (readFails(part))
            return noteSchedules();
        if (!zones || *zones != blockZones(file.content.listing, n)) {
            noteSchedules();
            w.fail(QStringLiteral("Проверка: %1 в счетчике не такое, как в файле").arg(part));
            return;
        }
        schedulesSame << n;
    }
    noteSchedules();

    if (w.cancelled())
        return;
    progress.step(QStringLiteral("проверка: праздничные дни"), 0, 1);
    const auto holidays = readHolidaysBack(link);
    if (readFails(kHolidays))
        return;
    // Both sides go through holidayRecords, so empty dates are dropped and order does not matter.
    if (!holidays || holidayRecords(*holidays) != holidayRecords(file.content.holidays)) {
        differs(kHolidays);
        return;
    }
    r.verified << kHolidays;
    // Verified only once months, schedules and holidays all match the file.
    r.outcome = LineMeterResult::Outcome::Verified;
}

// Body writes one reached meter and returns true when the whole run must stop.
template <typename Body>
LineRunResult runLine(MeterLink& link, LineWriteKind kind, const QList<LineMeter>& meters,
                      const QString& passwordForAll, const PcClock& clock, OperationProgress& progress, Body body)
{
    LineRunResult run;
    run.kind = kind;
    run.startedPc = clock();
    // Every meter gets a row first, so the report lists all of them; rows never reached keep their
    // default outcome.
    for (const LineMeter& m : meters) {
        LineMeterResult r;
        r.factoryNumber = m.factoryNumber;
        run.meters.append(r);
    }

    LinkStateKeeper keeper(link);
    for (int i = 0; i < meters.size(); ++i) {
        LineMeterResult& r = run.meters[i];
        // The password check comes before the cancel check, so a meter without a password is
        // marked Skipped even when a cancel is pending.
        const QString password = linePasswordFor(meters[i], passwordForAll);
        if (password.isEmpty()) {
            r.outcome = LineMeterResult::Outcome::Skipped;
            r.cause = LineText::NoPassword;
            continue;
        }
        if (progress.cancelRequested()) {
            run.cancelled = true;
            break;
        }
        MeterProgress meterProgress(progress, i, int(meters.size()), meters[i].factoryNumber);
        MeterWriter writer(link, meterProgress, r);
        bool stopRun = false;
        if (writer.reach(password))
            stopRun = body(writer, meterProgress, r);
        // Runs whether reach or the body succeeded, failed or was cancelled, so an opened session
        // is closed before the next meter.
        writer.finish();
        if (r.outcome == LineMeterResult::Outcome::Cancelled)
            run.cancelled = true;
        // A lost port ends the run; the current meter, unless verified, gets the stop cause, which
        // fail keeps only when no cause was set yet.
        if (portGone(link)) {
            run.stopCause = link.stopCauseText();
            if (r.outcome != LineMeterResult::Outcome::Verified)
                writer.fail(run.stopCause);
            break;
        }
        if (stopRun) {
            run.stopCause = r.cause;
            break;
        }
        if (run.cancelled)
            break;
    }
    // After an early end, the rows never reached get the NotStarted text as their cause.
    if (!run.stopCause.isEmpty() || run.cancelled)
        for (LineMeterResult& r : run.meters)
            if (r.outcome == LineMeterResult::Outcome::NotStarted)
                r.cause = LineText::NotStarted;
    run.finishedPc = clock();
    return run;
}

}  // namespace

QString linePasswordFor(const LineMeter& meter, const QString& passwordForAll)
{
    // A common password overrides the register's: with "" the meter's own registerPassword is
    // used, with "123" every meter gets "123".
    return passwordForAll.isEmpty() ? meter.registerPassword : passwordForAll;
}

std::optional<LineScheduleFile> loadLineScheduleFile(const QString& path, QString* error)
{
    QString why;
    const auto content = readScheduleFile(path, &why);
    const QString name = QFileInfo(path).fileName();
    // Sets the error only when the caller gave a place for it.
    const auto refuse = [&](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (!content)
        return refuse(why);

    // Whole before any meter is touched: the write sends every month, every
    // daily schedule of the file and the holidays.
    for (int m = 1; m <= kMonths; ++m)
        for (int d = 0; d < kWeekdays; ++d) {
            const auto n = cellNumber(content->cells[m - 1][d]);
            // Every month's cell for every weekday must hold a number 0 to 255; a gap refuses the
            // whole file.
            if (!n || *n < 0 || *n > 255)
                return refuse(QStringLiteral("Файл %1: в строке месяца %2 не заполнены номера суточных расписаний")
                                  .arg(name, monthNames().value(m - 1)));
        }
    TariffModel model;
    applyScheduleFile(model, *content);
    // Each schedule in the listing needs time zones, and each schedule the month table names must
    // be in the listing.
    for (int n : usedFromListing(content->listing))
        if (!blockZones(content->listing, n))
            return refuse(QStringLiteral("Файл %1: суточное расписание № %2 без временных зон").arg(name).arg(n));
    for (int n : referencedSchedules(model))
        if (!blockZones(content->listing, n))
            return refuse(QStringLiteral("Файл %1: нет суточного расписания № %2, названного в таблице").arg(name).arg(n));
    // The holiday row is shown 1-based.
    if (const auto problem = checkHolidays(model.holidays))
        return refuse(QStringLiteral("Файл %1, праздничные дни, строка %2: %3")
                          .arg(name)
                          .arg(problem->row + 1)
                          .arg(problem->message.trimmed()));

    // The file is opened again to hash its raw bytes; the SHA-256 goes into the report to identify
    // exactly what was written.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("Файл %1 не читается: %2").arg(name, f.errorString()));
    LineScheduleFile out;
    out.path = path;
    out.fileName = name;
    out.checksum = QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    out.content = *content;
    return out;
}

// Failed and Cancelled append what already reached the meter; the other outcomes have fixed texts.
QString LineMeterResult::stateText() const
{
    const QString reached = written.isEmpty()
                                ? QStringLiteral("в счетчик ничего не записано")
                                : QStringLiteral("в счетчик записаны: ") + written.join(QStringLiteral("; "));
    switch (outcome) {
    case Outcome::Verified: return LineText::Verified;
    case Outcome::NotStarted: return LineText::NotStarted;
    case Outcome::Skipped: return LineText::NoPassword;
    case Outcome::Failed: return cause + QStringLiteral("; ") + reached;
    case Outcome::Cancelled: return LineText::Cancelled + QStringLiteral("; ") + reached;
    }
    return {};
}

int LineRunResult::verifiedCount() const
{
    return int(std::count_if(meters.begin(), meters.end(), [](const LineMeterResult& r) {
        return r.outcome == LineMeterResult::Outcome::Verified;
    }));
}

LineRunResult RunLineClock(MeterLink& link, const QList<LineMeter>& meters, const QString& passwordForAll,
                           const PcClock& clock, OperationProgress& progress)
{
    // A stop cause also reaches the run through r.cause, which writeClock sets via fail and
    // runLine takes as run.stopCause.
    return runLine(link, LineWriteKind::Clock, meters, passwordForAll, clock, progress,
                   [&](MeterWriter& w, MeterProgress& p, LineMeterResult& r) {
                       QString stop;
                       return writeClock(link, w, p, r, clock, stop);
                   });
}

LineRunResult RunLineSchedule(MeterLink& link, const QList<LineMeter>& meters, const QString& passwordForAll,
                              const LineScheduleFile& file, const PcClock& clock, OperationProgress& progress)
{
    // The schedule body never asks to stop the run; file name and checksum are copied for the
    // report.
    LineRunResult run = runLine(link, LineWriteKind::Schedule, meters, passwordForAll, clock, progress,
                                [&](MeterWriter& w, MeterProgress& p, LineMeterResult& r) {
                                    writeSchedule(link, w, p, r, file);
                                    return false;
                                });
    run.fileName = file.fileName;
    run.fileChecksum = file.checksum;
    return run;
}

// Updates only verified meters that already have a row in the register, and returns how many were
// stored; error takes the first failure only.
int refreshRegisterAfterRun(MeterRegister& reg, const LineRunResult& run, QString* error)
{
    int stored = 0;
    for (const LineMeterResult& r : run.meters) {
        if (r.outcome != LineMeterResult::Outcome::Verified)
            continue;
        const QString number = QString::number(r.factoryNumber);
        if (!reg.rowOf(number))
            continue;
        MeterRecord record;
        record.factoryNumber = number;
        if (r.address)
            record.networkAddress = QString::number(*r.address);
        record.firmware = r.firmware;
        QString why;
        if (reg.WrFileTable(record, &why) == MeterRegister::StoreResult::Stored)
            ++stored;
        else if (error && error->isEmpty())
            *error = why.isEmpty() ? QStringLiteral("Таблица счетчиков не записана") : why;
    }
    return stored;
}

// ---- the report ------------------------------------------------------------------------------

namespace {

QString outcomeText(LineMeterResult::Outcome outcome)
{
    switch (outcome) {
    case LineMeterResult::Outcome::Verified: return LineText::Verified;
    case LineMeterResult::Outcome::Failed: return QStringLiteral("не записано полностью");
    case LineMeterResult::Outcome::Cancelled: return QStringLiteral("отменено");
    case LineMeterResult::Outcome::NotStarted: return LineText::NotStarted;
    case LineMeterResult::Outcome::Skipped: return QStringLiteral("пропущен");
    }
    return {};
}

// A cancel takes precedence over a stop cause.
QString unfinishedText(const LineRunResult& run)
{
    if (run.cancelled)
        return QStringLiteral("Запись не завершена: отменена оператором");
    if (!run.stopCause.isEmpty())
        return QStringLiteral("Запись не завершена: ") + run.stopCause;
    return {};
}

}  // namespace

// Header lines come first, the port and the file lines only when they apply, then a blank row and
// a seven-column table with one row per meter.
void LineRunWorkbook(xls::Workbook& book, const LineRunResult& run)
{
    xls::Sheet& sheet = book.sheet(0);
    sheet.rename(QStringLiteral("Отчет"));
    const QString time = QStringLiteral("dd.MM.yyyy hh:mm:ss");
    int row = 0;
    sheet.setText(row++, 0, LineText::Title);
    sheet.setText(row++, 0, run.kind == LineWriteKind::Clock ? LineText::KindClock : LineText::KindSchedule);
    if (!run.port.isEmpty())
        sheet.setText(row++, 0, QStringLiteral("Порт: ") + run.port);
    if (run.kind == LineWriteKind::Schedule) {
        sheet.setText(row++, 0, QStringLiteral("Файл: ") + run.fileName);
        sheet.setText(row++, 0, QStringLiteral("Контрольная сумма файла (SHA-256): ") + run.fileChecksum);
    }
    sheet.setText(row++, 0,
                  QStringLiteral("Время ПК: начало %1, окончание %2")
                      .arg(run.startedPc.toString(time), run.finishedPc.toString(time)));
    sheet.setText(row++, 0,
                  QStringLiteral("Счетчиков: %1, записано и проверено: %2")
                      .arg(run.meters.size())
                      .arg(run.verifiedCount()));
    if (const QString mark = unfinishedText(run); !mark.isEmpty())
        sheet.setText(row++, 0, mark);
    ++row;

    const QStringList titles{QStringLiteral("Заводской №"), QStringLiteral("Сетевой адрес"),
                             QStringLiteral("Результат"),   QStringLiteral("Записано"),
                             QStringLiteral("Проверено"),   QStringLiteral("Расхождение с ПК"),
                             QStringLiteral("Причина")};
    // One width per title, in the same order.
    const QList<double> widths{14, 14, 22, 50, 50, 18, 60};
    xls::Format title;
    title.hAlign = xls::HAlign::Center;
    title.borderStyle = 1;
    xls::Format cell;
    cell.borderStyle = 1;
    cell.wrap = true;
    cell.vAlign = xls::VAlign::Top;
    for (int c = 0; c < titles.size(); ++c) {
        sheet.setColumnWidth(c, widths[c]);
        sheet.setText(row, c, titles[c], title);
    }
    ++row;
    for (const LineMeterResult& r : run.meters) {
        // The cause column is left empty for verified meters.
        const QStringList values{QString::number(r.factoryNumber),
                                 r.address ? QString::number(*r.address) : QString(),
                                 outcomeText(r.outcome),
                                 r.written.join(QStringLiteral("; ")),
                                 r.verified.join(QStringLiteral("; ")),
                                 r.differenceText.trimmed(),
                                 r.outcome == LineMeterResult::Outcome::Verified ? QString() : r.cause};
        for (int c = 0; c < values.size(); ++c)
            sheet.setText(row, c, values[c], cell);
        ++row;
    }
}

QString lineRunFileName(const LineRunResult& run)
{
    // Hyphens stand in for colons in the time; a run that did not finish is marked in the name.
    QString name = LineText::Title + QLatin1Char(' ') +
                   run.startedPc.toString(QStringLiteral("dd.MM.yyyy hh-mm"));
    if (!run.finished())
        name += QStringLiteral(" (не завершена)");
    return name + QStringLiteral(".xls");
}

}  // namespace solvex
