/*
 * Reads one meter in a fixed order: find it on the line, open a read-only or password session,
 * read its parameters once, optionally store a register row, then read each requested item.
 * MeterReader fills a caller-owned MeterReading and keeps a sticky stop cause. Once the meter is
 * silent, replaced by another meter, or the read is interrupted, later items that need exchanges
 * take that cause without sending anything. Identity and clock items are judged from the
 * parameters read and from the steps it recorded as unread. readMeter wraps the reader and, for a
 * meter never reached, lists every asked item with the meter's cause.
 */
#include "survey/meter_read.h"

#include "group/group_commands.h"
#include "link/meter_link.h"
#include "link/port_ops.h"
#include "parameters/model_table.h"
#include "platform/operation_progress.h"
#include "register/meter_register.h"
#include "session/password_exchange.h"
#include "session/session_ops.h"
#include "tariff/tariff_exchange.h"
#include "tariff/tariff_model.h"

#include <QDate>

#include <map>

namespace solvex {

namespace {

// Why the last exchange did not give a value.
ReadFailure classify(const MeterLink& link)
{
    // A silent line wins. A reply with a nonzero status is a refusal. Anything else, such as a
    // reply with status 0 that still failed, is Other.
    if (link.lineSilent())
        return ReadFailure::Silent;
    if (link.lastOutcome() == ReceiveOutcome::Replied && link.replyStatus() != 0)
        return ReadFailure::Refused;
    return ReadFailure::Other;
}

struct Cause {
    ReadFailure failure = ReadFailure::None;
    QString text;
};

// Strict dd.MM.yyyy parsing, so an impossible day such as 31.02.2021 is rejected.
bool realDate(const QString& text)
{
    return QDate::fromString(text, QStringLiteral("dd.MM.yyyy")).isValid();
}

// Marks the item not read by `cause` unless it already is.
void fail(ItemReading& item, const Cause& cause)
{
    // The first cause wins: later failures on the same item do not overwrite it.
    if (item.failure != ReadFailure::None)
        return;
    // A None failure is turned into Other so the item cannot end up counted as read.
    item.failure = cause.failure == ReadFailure::None ? ReadFailure::Other : cause.failure;
    item.cause = cause.text;
}

// The read of one meter, item after item, stopping once the meter is gone.
class MeterReader {
public:
    // Holds references only: the context and the reading must outlive the reader.
    MeterReader(MeterReadContext& c, MeterReading& r) : c_(c), link_(c.link), r_(r) {}

    void run();

private:
    bool interrupted() const { return c_.progress.cancelRequested(); }
    // True when nothing more can be read from this meter: it fell silent, the
    // line holds another meter now, or the read was interrupted.
    bool stopped() const { return stop_.failure != ReadFailure::None; }
    // Once set, stop_ never changes. Among the conditions, interruption is checked first, then
    // another meter on the line, then silence.
    void noteStop()
    {
        if (stopped())
            return;
        if (interrupted())
            stop_ = {ReadFailure::Interrupted, c_.interruptedText};
        else if (link_.otherMeterFound())
            stop_ = {ReadFailure::Other, QStringLiteral("На линии другой счетчик")};
        else if (link_.lineSilent())
            stop_ = {ReadFailure::Silent, link_.stopCauseText()};
    }
    // A sticky stop explains everything after it. Otherwise the cause comes from the last exchange
    // on the link.
    Cause lastCause() const
    {
        if (stopped())
            return stop_;
        return {classify(link_), link_.failureText()};
    }

    bool locate();
    bool openSession();
    void readParameters();
    void record();
    ItemReading readItem(const ReadItemRequest& request);
    void identityItem(ItemReading& item);
    void clockItem(ItemReading& item);
    void energyItem(ItemReading& item);
    void measurementsItem(ItemReading& item);
    void journalItem(ItemReading& item);
    void tariffItem(ItemReading& item);

    MeterReadContext& c_;
    MeterLink& link_;
    MeterReading& r_;
    Cause stop_;
    std::optional<QString> password_;
    // Steps of the parameters read whose value did not come from a good reply.
    std::map<ParamStep, Cause> unreadSteps_;
};

bool MeterReader::locate()
{
    const MeterTarget& t = r_.target;
    switch (t.way) {
    // The link check learns the address from whichever meter answers.
    case MeterFinding::LinkCheck: {
        const LinkCheckOutcome check = linkCheck(link_);
        // A damaged reply with a checksum mismatch is reported as Silent with a hint to pick the
        // meter by factory number or address.
        if (check.damaged && link_.lastOutcome() == ReceiveOutcome::CrcMismatch) {
            // Replies of several meters colliding arrive garbled; the link
            // check learnt no address from them.
            r_.failure = ReadFailure::Silent;
            r_.cause = QStringLiteral("Ответ на проверку обмена искажен (%1): на линии, видимо, несколько "
                                      "счетчиков; укажите --factory N или --address N")
                           .arg(link_.failureText());
            return false;
        }
        if (!check.answered) {
            r_.failure = link_.lineSilent() ? ReadFailure::Silent : ReadFailure::Other;
            r_.cause = link_.lineSilent() ? link_.stopCauseText()
                                          : QStringLiteral("Проверка обмена: %1").arg(link_.failureText());
            return false;
        }
        // Answered but refused: the reply's address cannot be trusted as a meter's, so it is
        // treated like the collision case above.
        if (!link_.succeeded()) {
            // A refusal to the link check: its address is no meter's answer.
            r_.failure = ReadFailure::Silent;
            r_.cause = QStringLiteral("Ответ на проверку обмена искажен (%1): на линии, видимо, несколько "
                                      "счетчиков; укажите --factory N или --address N")
                           .arg(link_.failureText());
            return false;
        }
        r_.address = addressNumber(*check.address);
        return true;
    }
    // No exchange here: the given address is used as is, and any error shows up on the first real
    // request.
    case MeterFinding::Address:
        link_.setCurrentAddress(addressFromNumber(t.address));
        r_.address = t.address;
        return true;
    case MeterFinding::FactoryNumber: {
        r_.factoryNumber = t.factoryNumber;
        // On success the found address becomes the link's current one, so all later requests go to
        // this meter.
        const FactoryAddressResult found = FindAddressByFactoryNumber(link_, t.factoryNumber);
        using O = FactoryAddressResult::Outcome;
        switch (found.outcome) {
        case O::Answered:
            link_.setCurrentAddress(addressFromNumber(*found.address));
            r_.address = found.address;
            return true;
        case O::Refused:
            r_.failure = ReadFailure::Refused;
            r_.cause = link_.failureText();
            return false;
        case O::NoAnswer:
            r_.failure = ReadFailure::Silent;
            // A default text is used when the search gave no cause of its own.
            r_.cause = found.cause.isEmpty() ? QStringLiteral("Счетчик с данным номером не отвечает") : found.cause;
            return false;
        case O::Garbled:
        case O::ZeroRefused:
            r_.failure = ReadFailure::Other;
            r_.cause = QStringLiteral("Поиск по заводскому номеру: %1").arg(link_.failureText());
            return false;
        }
        // Reached only for an outcome value not listed above.
        return false;
    }
    }
    return false;
}

bool MeterReader::openSession()
{
    // Without record the session is closed instead of opened, and only silence after that close
    // stops the read.
    if (!c_.record) {
        // Read-only, as the window opens it: the meter is asked to close any
        // password session first, so nothing of this call can write.
        closeMeterSession(link_);
        if (link_.lineSilent()) {
            r_.failure = ReadFailure::Silent;
            r_.cause = link_.stopCauseText();
            return false;
        }
        r_.session = MeterSession::ReadOnly;
        return true;
    }
    // r_.factoryNumber is set here only when the meter was found by factory number. For the other
    // ways the callback gets it unset.
    password_ = c_.passwordFor ? c_.passwordFor(r_.factoryNumber) : std::nullopt;
    if (!password_) {
        // Nothing was sent: no password was wrong.
        r_.failure = ReadFailure::Other;
        r_.cause = QStringLiteral("Нет пароля для этого счетчика");
        return false;
    }
    // QString::toULongLong gives 0 for text that is not a number.
    const OpenSessionResult open = sendOpenSession(link_, password_->toULongLong());
    switch (open.reply) {
    // No reply is taken as a wrong password unless the port reports the device lost.
    case PasswordReply::Silent:
        if (!link_.port().deviceLostText().isEmpty()) {
            r_.failure = ReadFailure::Silent;
            r_.cause = link_.stopCauseText();
        } else {
            r_.failure = ReadFailure::WrongPassword;
            r_.cause = QStringLiteral("Пароль не верный!");
        }
        return false;
    case PasswordReply::NotSent:
        r_.failure = ReadFailure::Silent;
        r_.cause = link_.stopCauseText();
        return false;
    case PasswordReply::Cut:
        r_.failure = ReadFailure::Other;
        r_.cause = QStringLiteral("Ответ на пароль оборван");
        return false;
    case PasswordReply::Answered:
        break;
    }
    if (!open.accepted) {
        r_.failure = link_.replyStatus() != 0 ? ReadFailure::Refused : ReadFailure::Other;
        r_.cause = link_.failureText();
        return false;
    }
    // Access level 1 only after an accepted password; run puts it back to 0 at the end.
    link_.setAccessLevel(1);
    r_.session = MeterSession::Password;
    return true;
}

void MeterReader::readParameters()
{
    ParamReader reader(link_);
    reader.modelTable = &c_.models;
    reader.stopRequested = [this] { return interrupted(); };
    // Samples the PC clock at the moment the parameters read asks for it, and keeps that sample in
    // pcAtClock beside the meter clock.
    reader.pcTime = [this] {
        r_.pcAtClock = c_.pcClock();
        return r_.pcAtClock.time();
    };
    // Runs after each step, while the link still holds that step's reply status. Later only this
    // map tells which values are untrustworthy.
    reader.stepSink = [this](const MeterIdentity&, ParamStep step) {
        // The address step sends nothing of its own.
        if (step == ParamStep::Address)
            return;
        // Once interrupted, a step's request may not have gone out at all,
        // and the link still holds the previous good reply.
        if (interrupted())
            unreadSteps_[step] = {ReadFailure::Interrupted, c_.interruptedText};
        else if (!link_.succeeded())
            unreadSteps_[step] = {classify(link_), link_.failureText()};
    };
    if (c_.itemStarted)
        c_.itemStarted(QStringLiteral("параметры"));
    MeterIdentity& id = r_.identity;
    // locate sets r_.address on every path that returns true, so the dereference follows a
    // successful locate.
    id = reader.Read_ParamAt(addressFromNumber(*r_.address));
    // A value from a reply that was not good (a checksum error, a refusal)
    // is not given out as read.
    for (const auto& [step, cause] : unreadSteps_) {
        switch (step) {
        case ParamStep::Firmware: id.firmware.clear(); id.maxFrameLength.reset(); break;
        case ParamStep::Timing: id.timing.reset(); break;
        case ParamStep::FactoryNumber: id.factoryNumber.reset(); break;
        case ParamStep::Subscriber: id.subscriberNumber.reset(); break;
        case ParamStep::Clock: id.clock.reset(); break;
        case ParamStep::ManufactureDate: id.manufactureDate.clear(); break;
        case ParamStep::InitiationDate: id.initiationDate.clear(); break;
        case ParamStep::Constant: id.meterConstant.reset(); break;
        case ParamStep::Flags: id.flags.reset(); break;
        case ParamStep::Address: break;
        }
    }
    // A factory number read from the meter replaces the one searched for.
    if (id.factoryNumber)
        r_.factoryNumber = id.factoryNumber;
    // Sets the stop before any item, so a meter lost during the parameters makes every later
    // exchange item fail at once.
    noteStop();
}

void MeterReader::record()
{
    if (!c_.recordTo || !c_.record)
        return;
    // Without a factory number no row is stored, and the reason goes to recordError.
    if (!r_.identity.factoryNumber) {
        r_.recorded = false;
        r_.recordError = QStringLiteral("Заводской номер не прочитан: строки для счетчика нет");
        return;
    }
    // As the window stores a meter read in a password session: the register
    // row of the identity, with the password typed to open the session.
    QString error;
    const auto result = c_.recordTo->WrFileTable(registerRecord(r_.identity, password_), &error);
    // Anything but Stored counts as not recorded. An empty error text gets a default one.
    r_.recorded = result == MeterRegister::StoreResult::Stored;
    if (!*r_.recorded)
        r_.recordError = error.isEmpty() ? QStringLiteral("Таблица счетчиков не записана") : error;
}

void MeterReader::run()
{
    // Steps stop at the first failure. Each failing step has already filled r_.failure and
    // r_.cause.
    if (!locate())
        return;
    // The interrupt is checked once before any session is opened.
    if (interrupted()) {
        r_.failure = ReadFailure::Interrupted;
        r_.cause = c_.interruptedText;
        return;
    }
    if (!openSession())
        return;
    readParameters();
    record();
    for (const ReadItemRequest& request : c_.items)
        r_.items.append(readItem(request));
    // A password session is not left open on the meter behind this call,
    // an interrupted one neither: only a silent meter or another meter on
    // the line is not asked.
    if (r_.session == MeterSession::Password &&
        (stop_.failure == ReadFailure::None || stop_.failure == ReadFailure::Interrupted))
        closeMeterSession(link_);
    // Reset even for a read-only session, so the link is left at level 0.
    link_.setAccessLevel(0);
}

ItemReading MeterReader::readItem(const ReadItemRequest& request)
{
    ItemReading item;
    item.request = request;
    // Identity and clock come from the parameters read already made; the
    // other items need the meter still there.
    const bool fromParameters = request.kind == ReadItemKind::Identity || request.kind == ReadItemKind::Clock;
    // Refreshed before every item, so a stop caused by the previous item's exchanges is seen here.
    noteStop();
    if (stopped() && !fromParameters) {
        item.failure = stop_.failure;
        item.cause = stop_.text;
        return item;
    }
    if (c_.itemStarted)
        c_.itemStarted(readItemKey(request));
    item.attempted = true;
    switch (request.kind) {
    case ReadItemKind::Identity: identityItem(item); break;
    case ReadItemKind::Clock: clockItem(item); break;
    case ReadItemKind::Energy: energyItem(item); break;
    case ReadItemKind::Measurements: measurementsItem(item); break;
    case ReadItemKind::Journal: journalItem(item); break;
    case ReadItemKind::Tariff: tariffItem(item); break;
    }
    // read is derived from failure alone. An item filled from stop_ above is neither attempted nor
    // read.
    item.read = item.failure == ReadFailure::None;
    return item;
}

void MeterReader::identityItem(ItemReading& item)
{
    const MeterIdentity& id = r_.identity;
    // The first unread step in this order gives the cause. Clock and Flags belong to the clock
    // item, not this one.
    for (ParamStep step : {ParamStep::Firmware, ParamStep::Timing, ParamStep::FactoryNumber, ParamStep::Subscriber,
                           ParamStep::ManufactureDate, ParamStep::InitiationDate, ParamStep::Constant}) {
        const auto it = unreadSteps_.find(step);
        if (it != unreadSteps_.end()) {
            fail(item, it->second);
            return;
        }
    }
    // Values that came but are no real dates.
    if ((!id.manufactureDate.isEmpty() && !realDate(id.manufactureDate)) ||
        (!id.initiationDate.isEmpty() && !realDate(id.initiationDate)))
        fail(item, {ReadFailure::Other, QStringLiteral("Дата счетчика не коррект.")});
}

void MeterReader::clockItem(ItemReading& item)
{
    for (ParamStep step : {ParamStep::Clock, ParamStep::Flags}) {
        const auto it = unreadSteps_.find(step);
        if (it != unreadSteps_.end()) {
            fail(item, it->second);
            return;
        }
    }
    // Even with both steps good, the clock can still lack a date, milliseconds or its valid flag.
    if (!r_.meterTime().isValid())
        fail(item, {ReadFailure::Other, QStringLiteral("Время счетчика: %1").arg(ParamText::BadTime)});
}

void MeterReader::energyItem(ItemReading& item)
{
    // The energy page's four reads, one by one, so an interrupt or a silent
    // meter ends the item between exchanges.
    auto step = [&](auto read, auto& value) {
        noteStop();
        if (stopped()) {
            fail(item, stop_);
            return;
        }
        value = read(link_);
        if (!value)
            fail(item, lastCause());
    };
    step(ReadTariffEnergies, item.energies);
    step(ReadCurrentTariff, item.currentTariff);
    step(ReadPowerLimit, item.powerLimit);
    step(ReadPenaltyTariff, item.penaltyTariff);
    noteStop();
    // Each register must have decoded. Example: with count 4 and text 2 missing, the item fails
    // naming tariff 2, unless an earlier step already failed it.
    if (item.energies)
        for (int i = 0; i < item.energies->count; ++i)
            if (!item.energies->texts.value(i))
                fail(item, {ReadFailure::Other, QStringLiteral("Энергия тарифа %1 не в BCD").arg(i)});
}

void MeterReader::measurementsItem(ItemReading& item)
{
    const auto model = c_.models.visibleModel();
    // The model's phase count must be exactly "1" or "3", or nothing is known about which values
    // to ask.
    if (r_.identity.firmware.isEmpty() || !model || model->isUnknown() ||
        (model->phases != QLatin1String("1") && model->phases != QLatin1String("3"))) {
        fail(item, {ReadFailure::Other,
                    QStringLiteral("Модель счетчика неизвестна (версия прошивки «%1»): какие измерения он дает, не "
                                   "известно")
                        .arg(r_.identity.firmware)});
        return;
    }
    item.model = model;
    const bool three = model->isThreePhase();
    const PhaseQuantities q = phaseQuantities(*model);
    // A three-phase model loops over phases 1 to 3 and always asks. A single-phase model asks
    // phase 1 only when its quantity table lists any.
    for (int phase = 1; phase <= (three ? 3 : 1); ++phase) {
        PhaseValues p;
        p.phase = phase;
        p.asked = q.any() || three;
        noteStop();
        if (stopped()) {
            fail(item, stop_);
        } else if (p.asked) {
            p.reading = ReadPhase(link_, phase);
            if (!p.reading)
                fail(item, lastCause());
        }
        // Each phase keeps its own cause: the stop text if stopped, else the link's failure text.
        if (!p.reading && p.asked)
            p.cause = stopped() ? stop_.text : link_.failureText();
        item.phases.append(p);
    }
    // Asked only when the model has frequency or temperature.
    if (model->frequency || model->temperature) {
        noteStop();
        if (stopped())
            fail(item, stop_);
        else if (!(item.freqTemp = ReadFreqTemp(link_)))
            fail(item, lastCause());
    }
    noteStop();
}

void MeterReader::journalItem(ItemReading& item)
{
    const int journal = item.request.journal;
    item.journalHeader = ReadJournalHeader(link_, journal);
    // Without a header nothing more is sent, and the stop is refreshed for the next item.
    if (!item.journalHeader) {
        fail(item, lastCause());
        noteStop();
        return;
    }
    const JournalHeader& header = *item.journalHeader;
    // The record reads are sized by the meter's frame length, so without it the journal is not
    // read.
    if (!r_.identity.maxFrameLength) {
        fail(item, {ReadFailure::Other, QStringLiteral("Длина кадра счетчика не прочитана: журнал не читается")});
        return;
    }
    // Only the newest K records: the meter counts its start positions back
    // from the newest, so a read of a journal K records deep asks exactly
    // those, numbered as they are.
    JournalHeader asked = header;
    // Example: a header depth of 200 with lastRecords 50 asks for the newest 50.
    if (c_.lastRecords)
        asked.depth = std::uint16_t(std::min<int>(asked.depth, *c_.lastRecords));
    item.journalTable = journal == kJournalPower ? JournalTable::PowerJournalTable()
                                                 : JournalTable::EnergyJournalTable();
    const JournalReadResult result = Read0_Book3(link_, journal, asked, *r_.identity.maxFrameLength,
                                                 r_.identity.factoryNumberText(), item.journalTable, c_.progress);
    switch (result.end) {
    case JournalReadEnd::Complete:
    case JournalReadEnd::NothingKept:
        // A read that ended normally but received fewer records than stored still fails. Example:
        // 48 of 50.
        if (result.received < result.plan.stored)
            fail(item, {classify(link_) == ReadFailure::Refused ? ReadFailure::Refused : ReadFailure::Other,
                        QStringLiteral("Получено %1 из %2 записей").arg(result.received).arg(result.plan.stored)});
        break;
    case JournalReadEnd::RecordTooLong:
        fail(item, {ReadFailure::Other, QStringLiteral("Запись журнала длиннее кадра счетчика")});
        break;
    case JournalReadEnd::UnknownLayout:
        fail(item, {ReadFailure::Other, QStringLiteral("Длина записи журнала %1 не известна").arg(header.recordLength)});
        break;
    case JournalReadEnd::Cancelled:
        fail(item, {ReadFailure::Interrupted, c_.interruptedText});
        break;
    case JournalReadEnd::MeterSilent:
        fail(item, {ReadFailure::Silent, result.stopCause});
        break;
    case JournalReadEnd::Abandoned:
        fail(item, {ReadFailure::Other, QStringLiteral("На линии другой счетчик")});
        break;
    }
    noteStop();
}

void MeterReader::tariffItem(ItemReading& item)
{
    // A new model per item, with both tables created before the page read fills them.
    item.tariff = std::make_shared<TariffModel>();
    TariffModel& model = *item.tariff;
    CreateTable_TarRasp(model);
    CreateTable_Happy(model);
    const TariffReading reading = ReadSchedulePage(link_, model, c_.progress);
    if (!reading.complete) {
        // The cause kind is picked in this order: cancel, then silence, then a refusal on the last
        // exchange, else Other.
        ReadFailure f = reading.cancelled     ? ReadFailure::Interrupted
                        : reading.meterSilent ? ReadFailure::Silent
                        : classify(link_) == ReadFailure::Refused ? ReadFailure::Refused
                                                                  : ReadFailure::Other;
        fail(item, {f, reading.abandoned ? QStringLiteral("На линии другой счетчик") : tariffReadNote(reading)});
    }
    noteStop();
}

}  // namespace

QDateTime MeterReading::meterTime() const
{
    const std::optional<ClockReading>& clock = identity.clock;
    // All four parts are needed. A missing one gives an invalid QDateTime, which the clock item
    // treats as a failure.
    if (!clock || !clock->timeValid || !clock->date || !clock->meterMsecs)
        return {};
    return QDateTime(*clock->date, QTime::fromMSecsSinceStartOfDay(*clock->meterMsecs));
}

MeterReading readMeter(MeterReadContext& context, const MeterTarget& target)
{
    MeterReading result;
    result.target = target;
    MeterReader reader(context, result);
    reader.run();
    // A meter not read at all still lists every item asked, each with the cause.
    if (result.failure != ReadFailure::None && result.items.isEmpty()) {
        for (const ReadItemRequest& request : context.items) {
            ItemReading item;
            item.request = request;
            item.failure = result.failure;
            item.cause = result.cause;
            result.items.append(item);
        }
    }
    return result;
}

QString readItemKey(const ReadItemRequest& request)
{
    switch (request.kind) {
    case ReadItemKind::Identity: return QStringLiteral("identity");
    case ReadItemKind::Clock: return QStringLiteral("clock");
    case ReadItemKind::Energy: return QStringLiteral("energy");
    case ReadItemKind::Measurements: return QStringLiteral("measurements");
    // The journal number is part of the key. Example: journal 3 gives "journal3".
    case ReadItemKind::Journal: return QStringLiteral("journal%1").arg(request.journal);
    case ReadItemKind::Tariff: return QStringLiteral("tariff");
    }
    return {};
}

}  // namespace solvex
