/*
 * Turns one meter's typed reading into the reader's result. readMeter copies the command-line
 * options into the shared MeterReadContext, runs the shared read, then builds an object for each
 * requested item: "read", and when unread also "cause" and "failure", followed by the values
 * Renderer gives. The same rendering fills the item's CSV rows. MeterResult::outcome folds the
 * meter-level and item-level failures into one outcome, and json() assembles the per-meter
 * document. Values pass through JsonValue::decimal as text, so a value with no number text comes
 * out as null.
 */
#include "cli/meter_result.h"

#include "energy/bcd_energy.h"
#include "parameters/model_table.h"
#include "tariff/tariff_exchange.h"
#include "tariff/tariff_model.h"

namespace solvex::cli {

namespace {

// Passed to the shared read as the cause for items stopped by the stop signal.
const QString kInterrupted = QStringLiteral("Чтение прервано сигналом");

using J = JsonValue;

// A quantity with its unit: {"value": 1234.5, "unit": "W"}.
J quantity(const QString& number, const QString& unit)
{
    // The value goes through decimal, so an empty or non-numeric text gives null while the unit
    // stays. For example, quantity("", "W") gives {"value": null, "unit": "W"}.
    return J::object().set(QStringLiteral("value"), J::decimal(number)).set(QStringLiteral("unit"), J::string(unit));
}

// Absent optionals and empty texts become null instead of 0 or "".
J optInt(const std::optional<std::int64_t>& v) { return v ? J::integer(*v) : J::null(); }
J optText(const QString& text) { return text.isEmpty() ? J::null() : J::string(text); }

// "dd.mm.20yy" as an ISO date "20yy-mm-dd"; null when it is no real date.
J isoDate(const QString& text)
{
    // For example, "05.03.2012" becomes "2012-03-05". An impossible date such as "31.02.2012"
    // fails the parse and gives null.
    const QDate d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    return d.isValid() ? J::string(d.toString(Qt::ISODate)) : J::null();
}

// Each command-line item maps to the shared kind with the same name, and the journal number is
// copied for all kinds.
ReadItemRequest sharedRequest(const ItemRequest& request)
{
    ReadItemRequest r;
    r.journal = request.journal;
    switch (request.item) {
    case Item::Identity: r.kind = ReadItemKind::Identity; break;
    case Item::Clock: r.kind = ReadItemKind::Clock; break;
    case Item::Energy: r.kind = ReadItemKind::Energy; break;
    case Item::Measurements: r.kind = ReadItemKind::Measurements; break;
    case Item::Journal: r.kind = ReadItemKind::Journal; break;
    case Item::Tariff: r.kind = ReadItemKind::Tariff; break;
    }
    return r;
}

// Renders the typed readings of one meter as the reader's JSON and CSV.
class Renderer {
public:
    // The renderer holds only references, so it must not outlive the model table or the reading.
    // readMeter builds it right after the read and drops it before returning.
    Renderer(const ModelTable& models, const MeterReading& m) : models_(models), m_(m) {}

    J identity() const;
    J clock() const;
    J energy(const ItemReading& item, QList<QStringList>& rows) const;
    J measurements(const ItemReading& item, QList<QStringList>& rows) const;
    J journal(const ItemReading& item, QList<QStringList>& rows) const;
    J tariff(const ItemReading& item) const;

private:
    const ModelTable& models_;
    const MeterReading& m_;
};

J Renderer::identity() const
{
    const MeterIdentity& id = m_.identity;
    J v = J::object();
    v.set(QStringLiteral("factoryNumber"), optInt(id.factoryNumber));
    // The address is written as the number addressNumber derives from it.
    v.set(QStringLiteral("networkAddress"), id.address ? J::integer(addressNumber(*id.address)) : J::null());
    v.set(QStringLiteral("subscriberNumber"), optInt(id.subscriberNumber));
    v.set(QStringLiteral("firmware"), optText(id.firmware));
    J model = J::null();
    // The model object is built only when firmware was read. It takes the table's visible row,
    // which the read has just set for this meter. "known" is false when there is no row or the row
    // is unknown, and phases is null when the row's text is not an integer.
    if (!id.firmware.isEmpty()) {
        const auto row = models_.visibleModel();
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
    // Auto-close is in seconds, and the byte gap and answer pause are in milliseconds. The whole
    // object is null when timing was not read.
    if (id.timing)
        timing = J::object()
                     .set(QStringLiteral("autoClose"), quantity(QString::number(id.timing->autoCloseSeconds),
                                                                QStringLiteral("s")))
                     .set(QStringLiteral("byteGap"), quantity(QString::number(id.timing->byteGapMs),
                                                              QStringLiteral("ms")))
                     .set(QStringLiteral("answerPause"), quantity(QString::number(id.timing->answerPauseMs),
                                                                  QStringLiteral("ms")));
    v.set(QStringLiteral("timing"), timing);
    return v;
}

J Renderer::clock() const
{
    J v = J::object();
    const std::optional<ClockReading>& clock = m_.identity.clock;
    const QDateTime meter = m_.meterTime();
    const QDateTime& pc = m_.pcAtClock;
    v.set(QStringLiteral("meterTime"), meter.isValid() ? J::string(isoLocal(meter)) : J::null());
    v.set(QStringLiteral("weekday"),
          clock && clock->weekday >= 1 && clock->weekday <= 7 ? J::integer(clock->weekday) : J::null());
    // The PC time is given only when a clock reading exists, because it was taken at that reading.
    v.set(QStringLiteral("pcTime"), clock && pc.isValid() ? J::string(isoLocal(pc)) : J::null());
    J difference = J::null();
    if (meter.isValid() && pc.isValid()) {
        // Whole seconds, the milliseconds dropped, as the window shows them.
        const qint64 ms = pc.msecsTo(meter);
        difference = quantity(QString::number(ms / 1000), QStringLiteral("s"));
    }
    v.set(QStringLiteral("difference"), difference);
    // The window's own comparison of the times of day.
    v.set(QStringLiteral("differenceText"),
          clock && clock->difference ? J::string(*clock->difference) : J::null());
    const std::optional<MeterFlags>& flags = m_.identity.flags;
    // Both season fields are null when the flags were not read.
    v.set(QStringLiteral("season"), flags ? J::string(flags->summer() ? QStringLiteral("summer")
                                                                      : QStringLiteral("winter"))
                                          : J::null());
    v.set(QStringLiteral("seasonChangeAllowed"), flags ? J::boolean(flags->seasonChangeAllowed()) : J::null());
    return v;
}

J Renderer::energy(const ItemReading& item, QList<QStringList>& rows) const
{
    const std::optional<TariffEnergies>& energies = item.energies;
    J v = J::object();
    QStringList row;
    // The list starts with kEnergyDisplays empty strings, so the CSV row has the same width
    // whether or not the energies were read.
    QStringList displays(kEnergyDisplays);
    J registers = J::array();
    J total = J::null();
    J penaltyEnergy = J::null();
    if (energies) {
        // Index i is the tariff number. Index 0 also gives "total", and index kEnergyDisplays - 1
        // gives the penalty energy. A tariff with no text gets an empty display, which becomes a
        // null value. Tariffs beyond kEnergyDisplays appear in the JSON registers but not in the
        // CSV.
        for (int i = 0; i < energies->count; ++i) {
            const std::optional<QString> text = energies->texts.value(i);
            const QString shown = text ? energyDisplayText(*text) : QString();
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
    // With no energies, registers is null instead of an empty array.
    v.set(QStringLiteral("registers"), energies ? registers : J::null());
    v.set(QStringLiteral("currentTariff"), optInt(item.currentTariff));
    J pen = J::object();
    pen.set(QStringLiteral("inUse"), item.penaltyTariff ? J::boolean(*item.penaltyTariff) : J::null());
    pen.set(QStringLiteral("energy"), penaltyEnergy);
    pen.set(QStringLiteral("powerLimit"),
            item.powerLimit ? quantity(QString::number(*item.powerLimit), QStringLiteral("W")) : J::null());
    v.set(QStringLiteral("penaltyTariff"), pen);

    // The CSV row order is tariff count, current tariff, the kEnergyDisplays values, the penalty
    // state in the window's words, and the power limit. That is 2 + kEnergyDisplays + 2 cells, the
    // same count as the energy titles in csvTitles.
    row << (energies ? QString::number(energies->count) : QString())
        << (item.currentTariff ? QString::number(*item.currentTariff) : QString());
    row << displays;
    row << (item.penaltyTariff ? (*item.penaltyTariff ? QStringLiteral("Задействован")
                                                      : QStringLiteral("Не задействован"))
                               : QString())
        << (item.powerLimit ? QString::number(*item.powerLimit) : QString());
    rows.append(row);
    return v;
}

J Renderer::measurements(const ItemReading& item, QList<QStringList>& csvRows) const
{
    // Without a model, nothing is rendered and no CSV row is added.
    if (!item.model)
        return J::null();
    const MeterModel& model = *item.model;
    const bool three = model.isThreePhase();
    const PhaseQuantities q = phaseQuantities(model);
    J v = J::object();
    J phases = J::array();
    // The phase powers are summed in the same tenths-of-watt units each phase reports. The sum is
    // formatted with the same precision argument as each phase's power.
    std::uint64_t totalPower = 0;
    bool allPhases = true;
    QList<QStringList> rows;
    for (const PhaseValues& pv : item.phases) {
        J p = J::object().set(QStringLiteral("phase"), J::integer(pv.phase));
        // The cells are phase, power, current, voltage and shift. Values that were not read or not
        // shown stay empty.
        QStringList row{QString::number(pv.phase), {}, {}, {}, {}};
        if (!pv.reading) {
            allPhases = false;
            p.set(QStringLiteral("read"), J::boolean(false));
            // A cause is given only for a phase that was actually asked.
            if (pv.asked)
                p.set(QStringLiteral("cause"), J::string(pv.cause));
        } else {
            const PhaseReading& reading = *pv.reading;
            totalPower += reading.powerTenthsW;
            p.set(QStringLiteral("read"), J::boolean(true));
            // The three-phase page always shows the power; otherwise the
            // model row says which values the meter gives.
            if (q.power || three) {
                row[1] = shortestDecimal(reading.powerTenthsW, 1);
                p.set(QStringLiteral("power"), quantity(row[1], QStringLiteral("W")));
            }
            if (q.current) {
                row[2] = shortestDecimal(reading.currentMilliA, 0);
                p.set(QStringLiteral("current"), quantity(row[2], QStringLiteral("mA")));
            }
            if (q.voltage) {
                row[3] = shortestDecimal(reading.voltageTenthsV, 1);
                p.set(QStringLiteral("voltage"), quantity(row[3], QStringLiteral("V")));
            }
            if (q.phaseShift) {
                row[4] = shortestDecimal(reading.phaseShift, 0);
                p.set(QStringLiteral("phaseShift"), J::decimal(row[4]));
            }
        }
        phases.append(p);
        rows.append(row);
    }
    v.set(QStringLiteral("phaseCount"), J::integer(three ? 3 : 1));
    v.set(QStringLiteral("phases"), phases);
    // Total power exists only on three-phase models. It is null unless every listed phase was
    // read.
    if (three)
        v.set(QStringLiteral("totalPower"),
              allPhases ? quantity(shortestDecimal(totalPower, 1), QStringLiteral("W")) : J::null());

    // Frequency and temperature are worked out once and appended to every phase row. Each CSV row
    // therefore has seven cells, in the order of the Measurements titles.
    QString frequency, temperature;
    if (item.freqTemp && model.frequency)
        frequency = shortestDecimal(item.freqTemp->frequencyHundredthsHz, 2);
    if (item.freqTemp && model.temperature)
        temperature = shortestDecimal(item.freqTemp->temperatureTenthsC, 1);
    // These keys appear only when the model gives the value. They are null when the model gives it
    // but the read did not.
    if (model.frequency)
        v.set(QStringLiteral("frequency"), frequency.isEmpty() ? J::null() : quantity(frequency, QStringLiteral("Hz")));
    if (model.temperature)
        v.set(QStringLiteral("temperature"),
              temperature.isEmpty() ? J::null() : quantity(temperature, QStringLiteral("°C")));
    for (QStringList& row : rows)
        csvRows.append(row << frequency << temperature);
    return v;
}

// A journal-3 moment: date "05.03.2012" and time "13.45" as ISO local time.
J journalMoment(const QString& date, const QString& time)
{
    // For example, "05.03.2012" and "13.45" give isoLocal of 13:45 on that day with its UTC
    // offset. If either part is invalid, the result is null.
    const QDate d = QDate::fromString(date, QStringLiteral("dd.MM.yyyy"));
    const QTime t = QTime::fromString(time, QStringLiteral("HH.mm"));
    if (!d.isValid() || !t.isValid())
        return J::null();
    return J::string(isoLocal(QDateTime(d, t)));
}

J Renderer::journal(const ItemReading& item, QList<QStringList>& rows) const
{
    const int journal = item.request.journal;
    J v = J::object().set(QStringLiteral("journal"), J::integer(journal));
    // Without a header, only the journal number is reported, and no CSV rows are added.
    if (!item.journalHeader)
        return v;
    const JournalHeader& header = *item.journalHeader;
    v.set(QStringLiteral("total"), J::integer(header.total));
    v.set(QStringLiteral("depth"), J::integer(header.depth));
    v.set(QStringLiteral("recordLength"), J::integer(header.recordLength));
    // Without the frame length no record was asked.
    if (!m_.identity.maxFrameLength)
        return v;

    J records = J::array();
    // The power journal records carry no energy values. For the other journals, the count is
    // derived from the record length.
    const int values = journal == kJournalPower ? 0 : energyValueCount(header.recordLength);
    for (const QStringList& row : item.journalTable.rows) {
        // Missing cells read as empty, so their decimals become null instead of going out of
        // range.
        auto field = [&](int i) { return i < row.size() ? row[i] : QString(); };
        J rec = J::object().set(QStringLiteral("number"), J::decimal(field(0)));
        // In the power journal, columns 1 and 2 hold the power-off date and time, and columns 3
        // and 4 hold the power-on date and time.
        if (journal == kJournalPower) {
            rec.set(QStringLiteral("powerOff"), journalMoment(field(1), field(2)));
            rec.set(QStringLiteral("powerOn"), journalMoment(field(3), field(4)));
        } else {
            // Only the first two characters of the time cell are used, as the hour, and the
            // minutes are set to 00. For example, a cell starting "14" gives 14:00 on the record's
            // date.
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
        // The table row goes into the CSV unchanged, with the same columns as the journal's
        // titles.
        rows.append(row);
    }
    v.set(QStringLiteral("records"), records);
    return v;
}

J Renderer::tariff(const ItemReading& item) const
{
    if (!item.tariff)
        return J::null();
    const TariffModel& model = *item.tariff;
    J v = J::object();
    J months = J::array();
    for (int m = 0; m < kMonths; ++m) {
        J days = J::array();
        // Each day cell becomes its daily-schedule number, or null when cellNumber cannot parse
        // it.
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
    // The day is the date text read as an integer, which gives 0 for non-numeric text. The list is
    // reported only when the holidays were read; otherwise it is null.
    for (const HolidayEntry& h : model.holidays)
        holidays.append(J::object()
                            .set(QStringLiteral("day"), J::integer(h.date.toInt()))
                            .set(QStringLiteral("month"), J::integer(h.monthInt))
                            .set(QStringLiteral("dailySchedule"), J::integer(h.numbTR)));
    v.set(QStringLiteral("holidaysRead"), J::boolean(model.holidaysKnown));
    v.set(QStringLiteral("holidays"), model.holidaysKnown ? holidays : J::null());

    // The daily schedules from the listing the read built.
    J schedules = J::array();
    // The listing is parsed in order. A header line opens a schedule, the not-read line marks the
    // open schedule unread, and other lines are taken as zones. Lines before the first header are
    // ignored. close appends the open schedule, so the call after the loop is needed to keep the
    // last one.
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
            // Lines that do not parse as zones are skipped. The start time is the zone's BCD hour
            // and minute digits joined as "HH:MM".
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
    return v;
}

}  // namespace

MeterResult readMeter(ReadContext& context, const Target& target)
{
    const ReadOptions& options = context.options;
    // The command-line choices are copied into the shared read context, so the shared read does
    // the same work as the window's pages.
    MeterReadContext shared{context.link, context.models, context.progress};
    for (const ItemRequest& request : options.items)
        shared.items.append(sharedRequest(request));
    shared.lastRecords = options.lastRecords;
    shared.record = options.record;
    shared.recordTo = context.recordTo;
    shared.passwordFor = context.passwordFor;
    shared.itemStarted = context.itemStarted;
    shared.interruptedText = kInterrupted;

    MeterTarget where;
    where.address = target.address;
    where.factoryNumber = target.factoryNumber;
    switch (target.way) {
    case Addressing::LinkCheck: where.way = MeterFinding::LinkCheck; break;
    case Addressing::Address: where.way = MeterFinding::Address; break;
    case Addressing::Factory:
    case Addressing::All: where.way = MeterFinding::FactoryNumber; break;
    }
    // The model table's visible row is the one of this meter until the next
    // meter is read: the rendering below comes right after the read.
    const MeterReading m = solvex::readMeter(shared, where);

    MeterResult result;
    result.target = target;
    result.factoryNumber = m.factoryNumber;
    result.address = m.address;
    result.failure = m.failure;
    result.cause = m.cause;
    // Session kinds other than these two give an empty text, which json() writes as null.
    result.session = m.session == MeterSession::ReadOnly   ? QStringLiteral("read-only")
                     : m.session == MeterSession::Password ? QStringLiteral("password")
                                                           : QString();
    result.recorded = m.recorded;
    result.recordError = m.recordError;

    const Renderer render(context.models, m);
    const bool meterRead = m.failure == Failure::None;
    // Readings and requests are paired by index, stopping at whichever list is shorter.
    for (int i = 0; i < m.items.size() && i < options.items.size(); ++i) {
        const ItemReading& reading = m.items[i];
        ItemResult item;
        item.request = options.items[i];
        item.read = reading.read;
        item.failure = reading.failure;
        item.cause = reading.cause;
        // "read" and "cause" first, then the values.
        J json = J::object();
        json.set(QStringLiteral("read"), J::boolean(item.read));
        if (!item.read)
            json.set(QStringLiteral("cause"), J::string(item.cause))
                .set(QStringLiteral("failure"), J::string(failureName(item.failure)));
        // An item that was read (or tried) has its values, what came of
        // them; an item skipped because the meter had gone has none.
        J values = J::null();
        // Values come only when the meter itself answered and this item was attempted. An
        // attempted item that failed still carries whatever its renderer makes of the partial
        // reading. merge places the values after "read" and "cause".
        if (meterRead && reading.attempted) {
            switch (item.request.item) {
            case Item::Identity: values = render.identity(); break;
            case Item::Clock: values = render.clock(); break;
            case Item::Energy: values = render.energy(reading, item.csvRows); break;
            case Item::Measurements: values = render.measurements(reading, item.csvRows); break;
            case Item::Journal: values = render.journal(reading, item.csvRows); break;
            case Item::Tariff: values = render.tariff(reading); break;
            }
        }
        if (!values.isNull())
            json.merge(values);
        item.json = json;
        result.items.append(item);
    }
    return result;
}

// ---- results --------------------------------------------------------------------

MeterOutcome MeterResult::outcome() const
{
    // A meter-level failure decides first. WrongPassword, Refused and Silent map to their own
    // outcomes, and any other failure, such as an interruption or a bad reply, gives Partial.
    if (failure == Failure::WrongPassword)
        return MeterOutcome::WrongPassword;
    if (failure != Failure::None)
        return failure == Failure::Refused ? MeterOutcome::Refused
               : failure == Failure::Silent ? MeterOutcome::NoAnswer
                                            : MeterOutcome::Partial;
    // When every item was read, the result is Read, unless a register write was attempted and
    // failed. Any read item, or any failure that is neither silence nor a refusal, gives Partial.
    // Otherwise a refusal gives Refused. For example, one Refused item with one Silent item gives
    // Refused. An empty item list counts as all read.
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
    // The search way is named as it was asked. --all is reported as factory-number, the way each
    // of its meters is found.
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
    // The register object appears only when a register write was attempted, and its cause only
    // when the write failed.
    if (recorded) {
        J reg = J::object().set(QStringLiteral("recorded"), J::boolean(*recorded));
        if (!recordError.isEmpty())
            reg.set(QStringLiteral("cause"), J::string(recordError));
        m.set(QStringLiteral("register"), reg);
    }
    J items_ = J::object();
    // Items are keyed by their request key, so a key requested twice keeps its first position and
    // holds the later result.
    for (const ItemResult& item : items)
        items_.set(item.request.key(), item.json);
    m.set(QStringLiteral("items"), items_);
    return m;
}


QString isoLocal(const QDateTime& local)
{
    // The offset is in seconds and becomes signed hours and minutes. For example, +10800 gives
    // "+03:00", and -12600 is 210 minutes, which gives "-03:30". Milliseconds are not written.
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
    // A value outside the listed enumerators gives an empty name.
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
    // Journal titles come from the window's table, with '|' replaced by a space.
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
        // The titles follow the same order and count as the energy row: 2 + kEnergyDisplays + 2
        // columns.
        QStringList t{QStringLiteral("Максимальное число тарифов"), QStringLiteral("Действующий тариф")};
        for (int i = 0; i < kEnergyDisplays; ++i)
            t << QStringLiteral("Тариф № %1").arg(i);
        t << QStringLiteral("5-й тариф") << QStringLiteral("Предел 3-х минутной мощности, Вт/ч");
        return t;
    }
    case Item::Measurements:
        // Seven titles, matching the five phase cells followed by frequency and temperature.
        return {QStringLiteral("Фаза"), QStringLiteral("МОЩНОСТЬ, Вт"), QStringLiteral("ТОК, мА"),
                QStringLiteral("НАПРЯЖЕНИЕ, В"), QStringLiteral("Фазовый сдвиг"), QStringLiteral("ЧАСТОТА, Гц"),
                QStringLiteral("ТЕМПЕРАТУРА, С")};
    case Item::Journal:
        return fromTable(request.journal == kJournalPower ? JournalTable::PowerJournalTable()
                                                          : JournalTable::EnergyJournalTable());
    // Identity, clock and tariff have no CSV titles, and their renderers add no CSV rows.
    default:
        return {};
    }
}

}  // namespace solvex::cli
