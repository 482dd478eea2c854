#include "survey/meter_read.h"

#include "energy/bcd_energy.h"
#include "energy/energy_read.h"
#include "energy/meter_flags.h"
#include "group/group_commands.h"
#include "journals/journal_read.h"
#include "link/meter_link.h"
#include "link/port_ops.h"
#include "measurements/measurements_read.h"
#include "parameters/model_table.h"
#include "parameters/read_param.h"
#include "platform/operation_progress.h"
#include "register/meter_register.h"
#include "session/password_exchange.h"
#include "session/session_ops.h"
#include "tariff/tariff_exchange.h"
#include "tariff/tariff_model.h"

#include <map>

namespace solvex::cli {

namespace {

const QString kInterrupted = QStringLiteral("Чтение прервано сигналом");

using J = JsonValue;

// A quantity with its unit: {"value": 1234.5, "unit": "W"}.
J quantity(const QString& number, const QString& unit)
{
    return J::object().set(QStringLiteral("value"), J::decimal(number)).set(QStringLiteral("unit"), J::string(unit));
}

J optInt(const std::optional<std::int64_t>& v) { return v ? J::integer(*v) : J::null(); }
J optText(const QString& text) { return text.isEmpty() ? J::null() : J::string(text); }

// "dd.mm.20yy" as an ISO date "20yy-mm-dd"; null when it is no real date.
J isoDate(const QString& text)
{
    const QDate d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    return d.isValid() ? J::string(d.toString(Qt::ISODate)) : J::null();
}

// Why the last exchange did not give a value.
Failure classify(const MeterLink& link)
{
    if (link.lineSilent())
        return Failure::Silent;
    if (link.lastOutcome() == ReceiveOutcome::Replied && link.replyStatus() != 0)
        return Failure::Refused;
    return Failure::Other;
}

struct Cause {
    Failure failure = Failure::None;
    QString text;
};

// The read of one meter, item after item, stopping once the meter is gone.
class MeterReader {
public:
    MeterReader(ReadContext& c, MeterResult& r) : c_(c), link_(c.link), r_(r) {}

    void run();

private:
    bool interrupted() const { return c_.progress.cancelRequested(); }
    // True when nothing more can be read from this meter: it fell silent, the
    // line holds another meter now, or the program was interrupted.
    bool stopped() const { return stop_.failure != Failure::None; }
    void noteStop()
    {
        if (stopped())
            return;
        if (interrupted())
            stop_ = {Failure::Interrupted, kInterrupted};
        else if (link_.otherMeterFound())
            stop_ = {Failure::Other, QStringLiteral("На линии другой счетчик")};
        else if (link_.lineSilent())
            stop_ = {Failure::Silent, link_.stopCauseText()};
    }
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
    ItemResult readItem(const ItemRequest& request);
    void identityItem(ItemResult& item);
    void clockItem(ItemResult& item);
    void energyItem(ItemResult& item);
    void measurementsItem(ItemResult& item);
    void journalItem(ItemResult& item);
    void tariffItem(ItemResult& item);

    ReadContext& c_;
    MeterLink& link_;
    MeterResult& r_;
    Cause stop_;
    std::optional<QString> password_;
    MeterIdentity identity_;
    // Steps of the parameters read whose value did not come from a good reply.
    std::map<ParamStep, Cause> unreadSteps_;
    QDateTime pcAtClock_;
};

bool MeterReader::locate()
{
    const Target& t = r_.target;
    switch (t.way) {
    case Addressing::LinkCheck: {
        const LinkCheckOutcome check = linkCheck(link_);
        if (!check.answered) {
            r_.failure = link_.lineSilent() ? Failure::Silent : Failure::Other;
            r_.cause = link_.lineSilent() ? link_.stopCauseText()
                                          : QStringLiteral("Проверка обмена: %1").arg(link_.failureText());
            return false;
        }
        if (!link_.succeeded()) {
            // Replies of several meters colliding arrive garbled; an address
            // taken from them would be nobody's.
            r_.failure = Failure::Silent;
            r_.cause = QStringLiteral("Ответ на проверку обмена искажен (%1): на линии, видимо, несколько "
                                      "счетчиков; укажите --factory N или --address N")
                           .arg(link_.failureText());
            return false;
        }
        r_.address = addressNumber(*check.address);
        return true;
    }
    case Addressing::Address:
        link_.setCurrentAddress(addressFromNumber(t.address));
        r_.address = t.address;
        return true;
    case Addressing::Factory:
    case Addressing::All: {
        r_.factoryNumber = t.factoryNumber;
        const FactoryAddressResult found = FindAddressByFactoryNumber(link_, t.factoryNumber);
        using O = FactoryAddressResult::Outcome;
        switch (found.outcome) {
        case O::Answered:
            link_.setCurrentAddress(addressFromNumber(*found.address));
            r_.address = found.address;
            return true;
        case O::Refused:
            r_.failure = Failure::Refused;
            r_.cause = link_.failureText();
            return false;
        case O::NoAnswer:
            r_.failure = Failure::Silent;
            r_.cause = found.cause.isEmpty() ? QStringLiteral("Счетчик с данным номером не отвечает") : found.cause;
            return false;
        case O::Garbled:
        case O::ZeroRefused:
            r_.failure = Failure::Other;
            r_.cause = QStringLiteral("Поиск по заводскому номеру: %1").arg(link_.failureText());
            return false;
        }
        return false;
    }
    }
    return false;
}

bool MeterReader::openSession()
{
    if (!c_.options.record) {
        // Read-only, as the window opens it: the meter is asked to close any
        // password session first, so nothing of this call can write.
        closeMeterSession(link_);
        if (link_.lineSilent()) {
            r_.failure = Failure::Silent;
            r_.cause = link_.stopCauseText();
            return false;
        }
        r_.session = QStringLiteral("read-only");
        return true;
    }
    password_ = c_.passwordFor ? c_.passwordFor(r_.factoryNumber) : std::nullopt;
    if (!password_) {
        // Nothing was sent: no password was wrong.
        r_.failure = Failure::Other;
        r_.cause = QStringLiteral("Нет пароля для этого счетчика");
        return false;
    }
    const OpenSessionResult open = sendOpenSession(link_, password_->toULongLong());
    switch (open.reply) {
    case PasswordReply::Silent:
        if (!link_.port().deviceLostText().isEmpty()) {
            r_.failure = Failure::Silent;
            r_.cause = link_.stopCauseText();
        } else {
            r_.failure = Failure::WrongPassword;
            r_.cause = QStringLiteral("Пароль не верный!");
        }
        return false;
    case PasswordReply::NotSent:
        r_.failure = Failure::Silent;
        r_.cause = link_.stopCauseText();
        return false;
    case PasswordReply::Cut:
        r_.failure = Failure::Other;
        r_.cause = QStringLiteral("Ответ на пароль оборван");
        return false;
    case PasswordReply::Answered:
        break;
    }
    if (!open.accepted) {
        r_.failure = link_.replyStatus() != 0 ? Failure::Refused : Failure::Other;
        r_.cause = link_.failureText();
        return false;
    }
    link_.setAccessLevel(1);
    r_.session = QStringLiteral("password");
    return true;
}

void MeterReader::readParameters()
{
    ParamReader reader(link_);
    reader.modelTable = &c_.models;
    reader.stopRequested = [this] { return interrupted(); };
    reader.pcTime = [this] {
        pcAtClock_ = QDateTime::currentDateTime();
        return pcAtClock_.time();
    };
    reader.stepSink = [this](const MeterIdentity&, ParamStep step) {
        // The address step sends nothing of its own.
        if (step == ParamStep::Address)
            return;
        // Once interrupted, a step's request may not have gone out at all,
        // and the link still holds the previous good reply.
        if (interrupted())
            unreadSteps_[step] = {Failure::Interrupted, kInterrupted};
        else if (!link_.succeeded())
            unreadSteps_[step] = {classify(link_), link_.failureText()};
    };
    if (c_.itemStarted)
        c_.itemStarted(QStringLiteral("параметры"));
    identity_ = reader.Read_ParamAt(addressFromNumber(*r_.address));
    // A value from a reply that was not good (a checksum error, a refusal)
    // is not given out as read.
    for (const auto& [step, cause] : unreadSteps_) {
        switch (step) {
        case ParamStep::Firmware: identity_.firmware.clear(); identity_.maxFrameLength.reset(); break;
        case ParamStep::Timing: identity_.timing.reset(); break;
        case ParamStep::FactoryNumber: identity_.factoryNumber.reset(); break;
        case ParamStep::Subscriber: identity_.subscriberNumber.reset(); break;
        case ParamStep::Clock: identity_.clock.reset(); break;
        case ParamStep::ManufactureDate: identity_.manufactureDate.clear(); break;
        case ParamStep::InitiationDate: identity_.initiationDate.clear(); break;
        case ParamStep::Constant: identity_.meterConstant.reset(); break;
        case ParamStep::Flags: identity_.flags.reset(); break;
        case ParamStep::Address: break;
        }
    }
    if (identity_.factoryNumber)
        r_.factoryNumber = identity_.factoryNumber;
    noteStop();
}

void MeterReader::record()
{
    if (!c_.recordTo || !c_.options.record)
        return;
    if (!identity_.factoryNumber) {
        r_.recorded = false;
        r_.recordError = QStringLiteral("Заводской номер не прочитан: строки для счетчика нет");
        return;
    }
    // As the window stores a meter read in a password session: the register
    // row of the identity, with the password typed to open the session.
    QString error;
    const auto result = c_.recordTo->WrFileTable(registerRecord(identity_, password_), &error);
    r_.recorded = result == MeterRegister::StoreResult::Stored;
    if (!*r_.recorded)
        r_.recordError = error.isEmpty() ? QStringLiteral("Таблица счетчиков не записана") : error;
}

void MeterReader::run()
{
    if (!locate())
        return;
    if (interrupted()) {
        r_.failure = Failure::Interrupted;
        r_.cause = kInterrupted;
        return;
    }
    if (!openSession())
        return;
    readParameters();
    record();
    for (const ItemRequest& request : c_.options.items)
        r_.items.append(readItem(request));
    // A password session is not left open on the meter behind this call,
    // an interrupted one neither: only a silent meter or another meter on
    // the line is not asked.
    if (r_.session == QLatin1String("password") &&
        (stop_.failure == Failure::None || stop_.failure == Failure::Interrupted))
        closeMeterSession(link_);
    link_.setAccessLevel(0);
}

ItemResult MeterReader::readItem(const ItemRequest& request)
{
    ItemResult item;
    item.request = request;
    item.json = J::object();
    // Identity and clock come from the parameters read already made; the
    // other items need the meter still there.
    const bool fromParameters = request.item == Item::Identity || request.item == Item::Clock;
    noteStop();
    if (stopped() && !fromParameters) {
        item.failure = stop_.failure;
        item.cause = stop_.text;
    } else {
        if (c_.itemStarted)
            c_.itemStarted(request.key());
        switch (request.item) {
        case Item::Identity: identityItem(item); break;
        case Item::Clock: clockItem(item); break;
        case Item::Energy: energyItem(item); break;
        case Item::Measurements: measurementsItem(item); break;
        case Item::Journal: journalItem(item); break;
        case Item::Tariff: tariffItem(item); break;
        }
        item.read = item.failure == Failure::None;
    }
    // "read" and "cause" first, then the values.
    J ordered = J::object();
    ordered.set(QStringLiteral("read"), J::boolean(item.read));
    if (!item.read)
        ordered.set(QStringLiteral("cause"), J::string(item.cause))
            .set(QStringLiteral("failure"), J::string(failureName(item.failure)));
    if (const J* values = item.json.member(QStringLiteral("values")); values && !values->isNull())
        ordered.merge(*values);
    item.json = ordered;
    return item;
}

// Marks the item not read by `cause` unless it already is.
void fail(ItemResult& item, const Cause& cause)
{
    if (item.failure != Failure::None)
        return;
    item.failure = cause.failure == Failure::None ? Failure::Other : cause.failure;
    item.cause = cause.text;
}

void MeterReader::identityItem(ItemResult& item)
{
    const MeterIdentity& id = identity_;
    J v = J::object();
    v.set(QStringLiteral("factoryNumber"), optInt(id.factoryNumber));
    v.set(QStringLiteral("networkAddress"), id.address ? J::integer(addressNumber(*id.address)) : J::null());
    v.set(QStringLiteral("subscriberNumber"), optInt(id.subscriberNumber));
    v.set(QStringLiteral("firmware"), optText(id.firmware));
    J model = J::null();
    if (!id.firmware.isEmpty()) {
        const auto row = c_.models.visibleModel();
        model = J::object();
        model.set(QStringLiteral("known"), J::boolean(row && !row->isUnknown()));
        if (row && !row->isUnknown()) {
            bool ok = false;
            const int phases = row->phases.toInt(&ok);
            model.set(QStringLiteral("phases"), ok ? J::integer(phases) : J::null());
            model.set(QStringLiteral("display"), J::string(row->display));
        }
    }
    v.set(QStringLiteral("model"), model);
    v.set(QStringLiteral("manufactureDate"), isoDate(id.manufactureDate));
    v.set(QStringLiteral("initiationDate"), isoDate(id.initiationDate));
    v.set(QStringLiteral("meterConstant"), optInt(id.meterConstant));
    v.set(QStringLiteral("maxFrameLength"), optInt(id.maxFrameLength));
    J timing = J::null();
    if (id.timing)
        timing = J::object()
                     .set(QStringLiteral("autoClose"), quantity(QString::number(id.timing->autoCloseSeconds),
                                                                QStringLiteral("s")))
                     .set(QStringLiteral("byteGap"), quantity(QString::number(id.timing->byteGapMs),
                                                              QStringLiteral("ms")))
                     .set(QStringLiteral("answerPause"), quantity(QString::number(id.timing->answerPauseMs),
                                                                  QStringLiteral("ms")));
    v.set(QStringLiteral("timing"), timing);
    item.json.set(QStringLiteral("values"), v);

    for (ParamStep step : {ParamStep::Firmware, ParamStep::Timing, ParamStep::FactoryNumber, ParamStep::Subscriber,
                           ParamStep::ManufactureDate, ParamStep::InitiationDate, ParamStep::Constant}) {
        const auto it = unreadSteps_.find(step);
        if (it != unreadSteps_.end()) {
            fail(item, it->second);
            return;
        }
    }
    // Values that came but are no real dates.
    if ((!id.manufactureDate.isEmpty() && isoDate(id.manufactureDate).isNull()) ||
        (!id.initiationDate.isEmpty() && isoDate(id.initiationDate).isNull()))
        fail(item, {Failure::Other, QStringLiteral("Дата счетчика не коррект.")});
}

void MeterReader::clockItem(ItemResult& item)
{
    J v = J::object();
    const std::optional<ClockReading>& clock = identity_.clock;
    const bool valid = clock && clock->timeValid && clock->date && clock->meterMsecs;
    QDateTime meter;
    if (valid)
        meter = QDateTime(*clock->date, QTime::fromMSecsSinceStartOfDay(*clock->meterMsecs));
    v.set(QStringLiteral("meterTime"), valid ? J::string(isoLocal(meter)) : J::null());
    v.set(QStringLiteral("weekday"),
          clock && clock->weekday >= 1 && clock->weekday <= 7 ? J::integer(clock->weekday) : J::null());
    v.set(QStringLiteral("pcTime"), clock && pcAtClock_.isValid() ? J::string(isoLocal(pcAtClock_)) : J::null());
    J difference = J::null();
    if (valid && pcAtClock_.isValid()) {
        // Whole seconds, the milliseconds dropped, as the window shows them.
        const qint64 ms = pcAtClock_.msecsTo(meter);
        difference = quantity(QString::number(ms / 1000), QStringLiteral("s"));
    }
    v.set(QStringLiteral("difference"), difference);
    // The window's own comparison of the times of day.
    v.set(QStringLiteral("differenceText"),
          clock && clock->difference ? J::string(*clock->difference) : J::null());
    const std::optional<MeterFlags>& flags = identity_.flags;
    v.set(QStringLiteral("season"), flags ? J::string(flags->summer() ? QStringLiteral("summer")
                                                                      : QStringLiteral("winter"))
                                          : J::null());
    v.set(QStringLiteral("seasonChangeAllowed"), flags ? J::boolean(flags->seasonChangeAllowed()) : J::null());
    item.json.set(QStringLiteral("values"), v);

    for (ParamStep step : {ParamStep::Clock, ParamStep::Flags}) {
        const auto it = unreadSteps_.find(step);
        if (it != unreadSteps_.end()) {
            fail(item, it->second);
            return;
        }
    }
    if (!valid)
        fail(item, {Failure::Other, QStringLiteral("Время счетчика: %1").arg(ParamText::BadTime)});
}

void MeterReader::energyItem(ItemResult& item)
{
    // The energy page's four reads, one by one, so an interrupt or a silent
    // meter ends the item between exchanges.
    std::optional<TariffEnergies> energies;
    std::optional<int> current;
    std::optional<std::uint32_t> limit;
    std::optional<bool> penalty;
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
    step(ReadTariffEnergies, energies);
    step(ReadCurrentTariff, current);
    step(ReadPowerLimit, limit);
    step(ReadPenaltyTariff, penalty);
    noteStop();

    J v = J::object();
    QStringList row;
    QStringList displays(kEnergyDisplays);
    J registers = J::array();
    J total = J::null();
    J penaltyEnergy = J::null();
    if (energies) {
        for (int i = 0; i < energies->count; ++i) {
            const std::optional<QString>& text = energies->texts[i];
            const QString shown = text ? energyDisplayText(*text) : QString();
            if (!text)
                fail(item, {Failure::Other, QStringLiteral("Энергия тарифа %1 не в BCD").arg(i)});
            registers.append(J::object()
                                 .set(QStringLiteral("tariff"), J::integer(i))
                                 .set(QStringLiteral("value"), J::decimal(shown))
                                 .set(QStringLiteral("unit"), J::string(QStringLiteral("kWh"))));
            if (i < kEnergyDisplays)
                displays[i] = shown;
            if (i == 0)
                total = quantity(shown, QStringLiteral("kWh"));
            if (i == kEnergyDisplays - 1)
                penaltyEnergy = quantity(shown, QStringLiteral("kWh"));
        }
    }
    v.set(QStringLiteral("tariffCount"), energies ? J::integer(energies->count) : J::null());
    v.set(QStringLiteral("total"), total);
    v.set(QStringLiteral("registers"), energies ? registers : J::null());
    v.set(QStringLiteral("currentTariff"), optInt(current));
    J pen = J::object();
    pen.set(QStringLiteral("inUse"), penalty ? J::boolean(*penalty) : J::null());
    pen.set(QStringLiteral("energy"), penaltyEnergy);
    pen.set(QStringLiteral("powerLimit"), limit ? quantity(QString::number(*limit), QStringLiteral("W")) : J::null());
    v.set(QStringLiteral("penaltyTariff"), pen);
    item.json.set(QStringLiteral("values"), v);

    row << (energies ? QString::number(energies->count) : QString())
        << (current ? QString::number(*current) : QString());
    row << displays;
    row << (penalty ? (*penalty ? QStringLiteral("Задействован") : QStringLiteral("Не задействован")) : QString())
        << (limit ? QString::number(*limit) : QString());
    item.csvRows.append(row);
}

void MeterReader::measurementsItem(ItemResult& item)
{
    const auto model = c_.models.visibleModel();
    if (identity_.firmware.isEmpty() || !model || model->isUnknown() ||
        (model->phases != QLatin1String("1") && model->phases != QLatin1String("3"))) {
        fail(item, {Failure::Other,
                    QStringLiteral("Модель счетчика неизвестна (версия прошивки «%1»): какие измерения он дает, не "
                                   "известно")
                        .arg(identity_.firmware)});
        item.json.set(QStringLiteral("values"), J::null());
        return;
    }
    const bool three = model->isThreePhase();
    const PhaseQuantities q = phaseQuantities(*model);
    J v = J::object();
    J phases = J::array();
    std::uint64_t totalPower = 0;
    bool allPhases = true;
    QList<QStringList> rows;
    for (int phase = 1; phase <= (three ? 3 : 1); ++phase) {
        J p = J::object().set(QStringLiteral("phase"), J::integer(phase));
        QStringList row{QString::number(phase), {}, {}, {}, {}};
        noteStop();
        std::optional<PhaseReading> reading;
        if (stopped()) {
            fail(item, stop_);
        } else if (q.any() || three) {
            reading = ReadPhase(link_, phase);
            if (!reading)
                fail(item, lastCause());
        }
        if (!reading) {
            allPhases = false;
            p.set(QStringLiteral("read"), J::boolean(false));
            if (q.any() || three)
                p.set(QStringLiteral("cause"), J::string(stopped() ? stop_.text : link_.failureText()));
        } else {
            totalPower += reading->powerTenthsW;
            p.set(QStringLiteral("read"), J::boolean(true));
            // The three-phase page always shows the power; otherwise the
            // model row says which values the meter gives.
            if (q.power || three) {
                row[1] = shortestDecimal(reading->powerTenthsW, 1);
                p.set(QStringLiteral("power"), quantity(row[1], QStringLiteral("W")));
            }
            if (q.current) {
                row[2] = shortestDecimal(reading->currentMilliA, 0);
                p.set(QStringLiteral("current"), quantity(row[2], QStringLiteral("mA")));
            }
            if (q.voltage) {
                row[3] = shortestDecimal(reading->voltageTenthsV, 1);
                p.set(QStringLiteral("voltage"), quantity(row[3], QStringLiteral("V")));
            }
            if (q.phaseShift) {
                row[4] = shortestDecimal(reading->phaseShift, 0);
                p.set(QStringLiteral("phaseShift"), J::decimal(row[4]));
            }
        }
        phases.append(p);
        rows.append(row);
    }
    v.set(QStringLiteral("phaseCount"), J::integer(three ? 3 : 1));
    v.set(QStringLiteral("phases"), phases);
    if (three)
        v.set(QStringLiteral("totalPower"),
              allPhases ? quantity(shortestDecimal(totalPower, 1), QStringLiteral("W")) : J::null());

    QString frequency, temperature;
    if (model->frequency || model->temperature) {
        noteStop();
        std::optional<FreqTempReading> ft;
        if (stopped())
            fail(item, stop_);
        else if (!(ft = ReadFreqTemp(link_)))
            fail(item, lastCause());
        if (ft && model->frequency)
            frequency = shortestDecimal(ft->frequencyHundredthsHz, 2);
        if (ft && model->temperature)
            temperature = shortestDecimal(ft->temperatureTenthsC, 1);
    }
    if (model->frequency)
        v.set(QStringLiteral("frequency"), frequency.isEmpty() ? J::null() : quantity(frequency, QStringLiteral("Hz")));
    if (model->temperature)
        v.set(QStringLiteral("temperature"),
              temperature.isEmpty() ? J::null() : quantity(temperature, QStringLiteral("°C")));
    for (QStringList& row : rows)
        item.csvRows.append(row << frequency << temperature);
    item.json.set(QStringLiteral("values"), v);
    noteStop();
}

// A journal-3 moment: date "05.03.2012" and time "13.45" as ISO local time.
J journalMoment(const QString& date, const QString& time)
{
    const QDate d = QDate::fromString(date, QStringLiteral("dd.MM.yyyy"));
    const QTime t = QTime::fromString(time, QStringLiteral("HH.mm"));
    if (!d.isValid() || !t.isValid())
        return J::null();
    return J::string(isoLocal(QDateTime(d, t)));
}

void MeterReader::journalItem(ItemResult& item)
{
    const int journal = item.request.journal;
    J v = J::object().set(QStringLiteral("journal"), J::integer(journal));
    auto finish = [&] { item.json.set(QStringLiteral("values"), v); };

    std::optional<JournalHeader> header = ReadJournalHeader(link_, journal);
    if (!header) {
        fail(item, lastCause());
        noteStop();
        finish();
        return;
    }
    v.set(QStringLiteral("total"), J::integer(header->total));
    v.set(QStringLiteral("depth"), J::integer(header->depth));
    v.set(QStringLiteral("recordLength"), J::integer(header->recordLength));
    if (!identity_.maxFrameLength) {
        fail(item, {Failure::Other, QStringLiteral("Длина кадра счетчика не прочитана: журнал не читается")});
        finish();
        return;
    }
    // Only the newest K records: the meter counts its start positions back
    // from the newest, so a read of a journal K records deep asks exactly
    // those, numbered as they are.
    JournalHeader asked = *header;
    if (c_.options.lastRecords)
        asked.depth = std::uint16_t(std::min<int>(asked.depth, *c_.options.lastRecords));
    JournalTable table = journal == kJournalPower ? JournalTable::PowerJournalTable()
                                                  : JournalTable::EnergyJournalTable();
    const JournalReadResult result = Read0_Book3(link_, journal, asked, *identity_.maxFrameLength,
                                                 identity_.factoryNumberText(), table, c_.progress);
    switch (result.end) {
    case JournalReadEnd::Complete:
    case JournalReadEnd::NothingKept:
        if (result.received < result.plan.stored)
            fail(item, {classify(link_) == Failure::Refused ? Failure::Refused : Failure::Other,
                        QStringLiteral("Получено %1 из %2 записей").arg(result.received).arg(result.plan.stored)});
        break;
    case JournalReadEnd::RecordTooLong:
        fail(item, {Failure::Other, QStringLiteral("Запись журнала длиннее кадра счетчика")});
        break;
    case JournalReadEnd::UnknownLayout:
        fail(item, {Failure::Other, QStringLiteral("Длина записи журнала %1 не известна").arg(header->recordLength)});
        break;
    case JournalReadEnd::Cancelled:
        fail(item, {Failure::Interrupted, kInterrupted});
        break;
    case JournalReadEnd::MeterSilent:
        fail(item, {Failure::Silent, result.stopCause});
        break;
    case JournalReadEnd::Abandoned:
        fail(item, {Failure::Other, QStringLiteral("На линии другой счетчик")});
        break;
    }
    noteStop();

    J records = J::array();
    const int values = journal == kJournalPower ? 0 : energyValueCount(header->recordLength);
    for (const QStringList& row : table.rows) {
        auto field = [&](int i) { return i < row.size() ? row[i] : QString(); };
        J rec = J::object().set(QStringLiteral("number"), J::decimal(field(0)));
        if (journal == kJournalPower) {
            rec.set(QStringLiteral("powerOff"), journalMoment(field(1), field(2)));
            rec.set(QStringLiteral("powerOn"), journalMoment(field(3), field(4)));
        } else {
            const QString hour = field(2).left(2);
            rec.set(QStringLiteral("recorded"), journalMoment(field(1), hour + QStringLiteral(".00")));
            J energy = J::array();
            for (int t = 0; t < values; ++t)
                energy.append(J::object()
                                  .set(QStringLiteral("tariff"), J::integer(t))
                                  .set(QStringLiteral("value"), J::decimal(field(3 + t)))
                                  .set(QStringLiteral("unit"), J::string(QStringLiteral("kWh"))));
            rec.set(QStringLiteral("energy"), energy);
        }
        records.append(rec);
        item.csvRows.append(row);
    }
    v.set(QStringLiteral("records"), records);
    finish();
}

void MeterReader::tariffItem(ItemResult& item)
{
    TariffModel model;
    CreateTable_TarRasp(model);
    CreateTable_Happy(model);
    const TariffReading reading = ReadSchedulePage(link_, model, c_.progress);
    if (!reading.complete) {
        Failure f = reading.cancelled ? Failure::Interrupted
                    : reading.meterSilent ? Failure::Silent
                                          : classify(link_) == Failure::Refused ? Failure::Refused : Failure::Other;
        fail(item, {f, reading.abandoned ? QStringLiteral("На линии другой счетчик") : tariffReadNote(reading)});
    }
    noteStop();

    J v = J::object();
    J months = J::array();
    for (int m = 0; m < kMonths; ++m) {
        J days = J::array();
        for (const QString& cell : model.schedule.cells[m]) {
            const auto n = cellNumber(cell);
            days.append(n ? J::integer(*n) : J::null());
        }
        months.append(J::object()
                          .set(QStringLiteral("month"), J::integer(m + 1))
                          .set(QStringLiteral("name"), J::string(monthNames()[m]))
                          .set(QStringLiteral("read"), J::boolean(!model.schedule.unread[m]))
                          .set(QStringLiteral("dailySchedules"), days));
    }
    v.set(QStringLiteral("months"), months);
    J holidays = J::array();
    for (const HolidayEntry& h : model.holidays)
        holidays.append(J::object()
                            .set(QStringLiteral("day"), J::integer(h.date.toInt()))
                            .set(QStringLiteral("month"), J::integer(h.monthInt))
                            .set(QStringLiteral("dailySchedule"), J::integer(h.numbTR)));
    v.set(QStringLiteral("holidaysRead"), J::boolean(model.holidaysKnown));
    v.set(QStringLiteral("holidays"), model.holidaysKnown ? holidays : J::null());

    // The daily schedules from the listing the read built.
    J schedules = J::array();
    J current;
    J zones;
    bool open = false;
    auto close = [&] {
        if (open)
            schedules.append(current.set(QStringLiteral("zones"), zones));
        open = false;
    };
    for (const QString& line : model.listing) {
        if (isHeaderLine(line)) {
            close();
            const auto number = headerNumber(line);
            current = J::object().set(QStringLiteral("number"), number ? J::integer(*number) : J::null());
            current.set(QStringLiteral("read"), J::boolean(true));
            zones = J::array();
            open = true;
        } else if (open && line == TariffText::NotReadLine) {
            current.set(QStringLiteral("read"), J::boolean(false));
        } else if (open) {
            if (const auto zone = parseZoneLine(line))
                zones.append(J::object()
                                 .set(QStringLiteral("start"),
                                      J::string(bcdDigits(zone->hour) + QLatin1Char(':') + bcdDigits(zone->minute)))
                                 .set(QStringLiteral("tariff"), J::integer(zone->tariff)));
        }
    }
    close();
    v.set(QStringLiteral("dailySchedules"), schedules);
    J tariffs = J::array();
    for (int t : model.tariffsInUse)
        tariffs.append(J::integer(t));
    v.set(QStringLiteral("tariffsInUse"), tariffs);
    item.json.set(QStringLiteral("values"), v);
}

}  // namespace

// ---- results --------------------------------------------------------------------

MeterOutcome MeterResult::outcome() const
{
    if (failure == Failure::WrongPassword)
        return MeterOutcome::WrongPassword;
    if (failure != Failure::None)
        return failure == Failure::Refused ? MeterOutcome::Refused
               : failure == Failure::Silent ? MeterOutcome::NoAnswer
                                            : MeterOutcome::Partial;
    int read = 0;
    bool silent = true, refused = false, other = false;
    for (const ItemResult& item : items) {
        if (item.read) {
            ++read;
            continue;
        }
        silent = silent && item.failure == Failure::Silent;
        refused = refused || item.failure == Failure::Refused;
        other = other || (item.failure != Failure::Silent && item.failure != Failure::Refused);
    }
    if (read == items.size())
        return recorded.value_or(true) ? MeterOutcome::Read : MeterOutcome::Partial;
    if (read > 0 || other)
        return MeterOutcome::Partial;
    if (refused)
        return MeterOutcome::Refused;
    return silent ? MeterOutcome::NoAnswer : MeterOutcome::Partial;
}

JsonValue MeterResult::json() const
{
    J m = J::object();
    QString found;
    switch (target.way) {
    case Addressing::LinkCheck: found = QStringLiteral("link-check"); break;
    case Addressing::Address: found = QStringLiteral("address"); break;
    case Addressing::Factory:
    case Addressing::All: found = QStringLiteral("factory-number"); break;
    }
    m.set(QStringLiteral("found"), J::string(found));
    m.set(QStringLiteral("factoryNumber"), optInt(factoryNumber));
    m.set(QStringLiteral("networkAddress"), optInt(address));
    m.set(QStringLiteral("result"), J::string(outcomeName(outcome())));
    if (failure != Failure::None)
        m.set(QStringLiteral("cause"), J::string(cause)).set(QStringLiteral("failure"), J::string(failureName(failure)));
    m.set(QStringLiteral("session"), session.isEmpty() ? J::null() : J::string(session));
    if (recorded) {
        J reg = J::object().set(QStringLiteral("recorded"), J::boolean(*recorded));
        if (!recordError.isEmpty())
            reg.set(QStringLiteral("cause"), J::string(recordError));
        m.set(QStringLiteral("register"), reg);
    }
    J items_ = J::object();
    for (const ItemResult& item : items)
        items_.set(item.request.key(), item.json);
    m.set(QStringLiteral("items"), items_);
    return m;
}

MeterResult readMeter(ReadContext& context, const Target& target)
{
    MeterResult result;
    result.target = target;
    MeterReader reader(context, result);
    reader.run();
    // A meter not read at all still lists every item asked, each with the cause.
    if (result.failure != Failure::None && result.items.isEmpty()) {
        for (const ItemRequest& request : context.options.items) {
            ItemResult item;
            item.request = request;
            item.failure = result.failure;
            item.cause = result.cause;
            item.json = J::object()
                            .set(QStringLiteral("read"), J::boolean(false))
                            .set(QStringLiteral("cause"), J::string(result.cause))
                            .set(QStringLiteral("failure"), J::string(failureName(result.failure)));
            result.items.append(item);
        }
    }
    return result;
}

QString isoLocal(const QDateTime& local)
{
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString failureName(Failure failure)
{
    switch (failure) {
    case Failure::None: return QStringLiteral("none");
    case Failure::Silent: return QStringLiteral("no-answer");
    case Failure::Refused: return QStringLiteral("refused");
    case Failure::WrongPassword: return QStringLiteral("wrong-password");
    case Failure::Interrupted: return QStringLiteral("interrupted");
    case Failure::Other: return QStringLiteral("bad-reply");
    }
    return {};
}

QString outcomeName(MeterOutcome outcome)
{
    switch (outcome) {
    case MeterOutcome::Read: return QStringLiteral("read");
    case MeterOutcome::Partial: return QStringLiteral("partial");
    case MeterOutcome::NoAnswer: return QStringLiteral("no-answer");
    case MeterOutcome::Refused: return QStringLiteral("refused");
    case MeterOutcome::WrongPassword: return QStringLiteral("wrong-password");
    }
    return {};
}

QStringList csvTitles(const ItemRequest& request)
{
    auto fromTable = [](const JournalTable& table) {
        QStringList titles;
        for (const QString& t : table.titles)
            titles << QString(t).replace(QLatin1Char('|'), QLatin1Char(' '));
        // The energy journals' number column has no title on the page; it
        // carries the same numbers as journal 3's "№ записи".
        if (!titles.isEmpty() && titles[0].isEmpty())
            titles[0] = JournalTable::PowerJournalTable().titles.value(0);
        return titles;
    };
    switch (request.item) {
    case Item::Energy: {
        QStringList t{QStringLiteral("Максимальное число тарифов"), QStringLiteral("Действующий тариф")};
        for (int i = 0; i < kEnergyDisplays; ++i)
            t << QStringLiteral("Тариф № %1").arg(i);
        t << QStringLiteral("5-й тариф") << QStringLiteral("Предел 3-х минутной мощности, Вт/ч");
        return t;
    }
    case Item::Measurements:
        return {QStringLiteral("Фаза"), QStringLiteral("МОЩНОСТЬ, Вт"), QStringLiteral("ТОК, мА"),
                QStringLiteral("НАПРЯЖЕНИЕ, В"), QStringLiteral("Фазовый сдвиг"), QStringLiteral("ЧАСТОТА, Гц"),
                QStringLiteral("ТЕМПЕРАТУРА, С")};
    case Item::Journal:
        return fromTable(request.journal == kJournalPower ? JournalTable::PowerJournalTable()
                                                          : JournalTable::EnergyJournalTable());
    default:
        return {};
    }
}

}  // namespace solvex::cli
