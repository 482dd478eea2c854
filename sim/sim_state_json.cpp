// Reading a line's state from JSON: every key optional, each applied over
// a built-in line or meter; the first wrong key is named in the error.
#include "sim/sim_state.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace solvex::sim {

namespace {

// More than a century in seconds: no shift within 2000..2099 needs more.
constexpr qint64 kMaxClockShiftSeconds = 200LL * 366 * 24 * 3600;

// Same rounding as the preset meters: to the nearest hundredth of a kWh.
std::uint32_t hundredths(double kwh) { return static_cast<std::uint32_t>(std::llround(kwh * 100)); }

// Reads values at a path ("meters[1].clock") and remembers the first error.
class Reader {
public:
    // Holds the first failure as "path: what", and stays empty while every value read so far is
    // good.
    QString error;

    bool failed() const { return !error.isEmpty(); }
    void fail(const QString& path, const QString& what)
    {
        // Only the first failure is kept, so checks may run on and call this freely without hiding
        // the key that went wrong first.
        if (error.isEmpty())
            error = path + QStringLiteral(": ") + what;
    }

    void checkKeys(const QJsonObject& object, const QString& path, const QStringList& known)
    {
        // Each key not in `known` is reported. At the root the path is empty and the key stands
        // alone; deeper down, the key is joined to the path with a dot.
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!known.contains(it.key()))
                fail(path.isEmpty() ? it.key() : path + QLatin1Char('.') + it.key(), QStringLiteral("unknown key"));
    }

    // A whole number within [min, max], given as a JSON number or as decimal
    // text (64-bit values such as passwords need the text for precision).
    template <typename T>
    bool integer(const QJsonValue& value, const QString& path, std::uint64_t min, std::uint64_t max, T& out)
    {
        // The upper bound is narrowed to what T can hold, and the message quotes the narrowed
        // bound. Asking for up to 4294967295 for a smaller field reports that field type's
        // maximum.
        max = std::min<std::uint64_t>(max, static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
        const QString range = QStringLiteral("must be a whole number from %1 to %2").arg(min).arg(max);
        std::uint64_t number = 0;
        if (value.isString()) {
            bool ok = false;
            // Text is trimmed and parsed as an unsigned 64-bit decimal, so values beyond 2^53
            // survive exactly.
            number = value.toString().trimmed().toULongLong(&ok);
            if (!ok) {
                fail(path, QStringLiteral("not a whole number"));
                return false;
            }
        } else if (value.isDouble()) {
            const double d = value.toDouble();
            // 2^64 is the first double beyond every 64-bit value; converting
            // it or anything larger would be undefined.
            if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d >= 18446744073709551616.0) {
                fail(path, range);
                return false;
            }
            // Here d is whole, non-negative and below 2^64, so the cast is exact: 3.0 gives 3,
            // while 3.5, -1 or 1e20 were refused above.
            number = static_cast<std::uint64_t>(d);
        } else {
            fail(path, QStringLiteral("not a number"));
            return false;
        }
        // Both forms face the same range, and out is left untouched on any failure.
        if (number < min || number > max) {
            fail(path, range);
            return false;
        }
        out = static_cast<T>(number);
        return true;
    }

    bool real(const QJsonValue& value, const QString& path, double min, double max, double& out)
    {
        // Only JSON numbers are accepted, never text. A missing key reads as undefined rather than
        // a double, so it fails here.
        if (!value.isDouble() || value.toDouble() < min || value.toDouble() > max) {
            fail(path, QStringLiteral("must be a number from %1 to %2").arg(min).arg(max));
            return false;
        }
        out = value.toDouble();
        return true;
    }

    // "now", "now+S", "now-S" (seconds) or "YYYY-MM-DDTHH:MM:SS".
    bool dateTime(const QJsonValue& value, const QString& path, const QDateTime& now, QDateTime& out)
    {
        const QString text = value.toString().trimmed();
        // Group 1 is the sign and group 2 the seconds. Plain "now" leaves both empty and yields
        // `now` itself; "now-3600" gives one hour before it.
        static const QRegularExpression relative(QStringLiteral("^now(?:([+-])(\\d+))?$"));
        const auto match = relative.match(text);
        QDateTime result;
        if (value.isString() && match.hasMatch()) {
            bool ok = true;
            // toLongLong fails on digit runs too long for 64 bits, and the cap bounds the shift
            // before addSecs. In either case result stays invalid and the value is refused.
            const qint64 seconds = match.captured(2).isEmpty() ? 0 : match.captured(2).toLongLong(&ok);
            // A meter's clock keeps the year within the century: anything
            // outside 2000..2099 (or beyond the date range) is refused.
            if (ok && seconds <= kMaxClockShiftSeconds)
                result = now.addSecs(match.captured(1) == QLatin1String("-") ? -seconds : seconds);
        } else if (value.isString()) {
            // The parsed date and time digits are kept and relabelled UTC, as wallClockNow does
            // for the current time.
            const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
            if (parsed.isValid())
                result = QDateTime(parsed.date(), parsed.time(), Qt::UTC);
        }
        // Every unparsed or out-of-range form leaves or makes result unusable, so all of them
        // reach this one message.
        if (!result.isValid() || result.date().year() < 2000 || result.date().year() > 2099) {
            fail(path, QStringLiteral("must be \"now\", \"now+SECONDS\", \"now-SECONDS\" or "
                                      "\"YYYY-MM-DDTHH:MM:SS\" within 2000..2099"));
            return false;
        }
        out = result;
        return true;
    }

    bool date(const QJsonValue& value, const QString& path, QDate& out)
    {
        // A non-string value yields an invalid date, and the year bounds match those of the clock
        // check.
        const QDate parsed = QDate::fromString(value.toString(), Qt::ISODate);
        if (!value.isString() || !parsed.isValid() || parsed.year() < 2000 || parsed.year() > 2099) {
            fail(path, QStringLiteral("must be a date \"YYYY-MM-DD\" in 2000..2099"));
            return false;
        }
        out = parsed;
        return true;
    }
};

// The only keys allowed at the root; any other root key is reported as unknown.
const QStringList kLineKeys{QStringLiteral("preset"), QStringLiteral("baud"), QStringLiteral("frameGapMs"),
                            QStringLiteral("replyDelayMs"), QStringLiteral("seed"), QStringLiteral("echo"),
                            QStringLiteral("faults"), QStringLiteral("meters")};

const QStringList kMeterKeys{
    QStringLiteral("preset"), QStringLiteral("name"), QStringLiteral("address"),
    QStringLiteral("factoryNumber"), QStringLiteral("subscriberNumber"), QStringLiteral("password"),
    QStringLiteral("firmware"), QStringLiteral("phaseCount"), QStringLiteral("maxFrameLength"),
    QStringLiteral("autoCloseSeconds"), QStringLiteral("interbytePauseMs"), QStringLiteral("answerPauseMs"),
    QStringLiteral("clock"), QStringLiteral("flags"), QStringLiteral("manufactureDate"),
    QStringLiteral("initiation"), QStringLiteral("constant"), QStringLiteral("energies"),
    QStringLiteral("currentTariff"), QStringLiteral("powerLimit"), QStringLiteral("phases"),
    QStringLiteral("frequency"), QStringLiteral("temperature"), QStringLiteral("months"),
    QStringLiteral("dailyScheduleCount"), QStringLiteral("dailySchedules"), QStringLiteral("holidays"),
    QStringLiteral("holidayCapacity"), QStringLiteral("lcd"), QStringLiteral("journals"),
    QStringLiteral("restartMs")};

void readZones(Reader& r, const QJsonValue& value, const QString& path, std::vector<Zone>& out)
{
    // An hour of one or two digits, two-digit minutes and one tariff digit: "7:00/1" becomes {7,
    // 0, 1}.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{2})/(\\d)$"));
    out.clear();
    const QJsonArray zones = value.toArray();
    // The same message covers a non-array, an empty list and a list longer than kMaxZones.
    if (!value.isArray() || zones.isEmpty() || zones.size() > kMaxZones)
        return r.fail(path, QStringLiteral("must be a list of 1 to 8 zones \"HH:MM/T\""));
    for (int i = 0; i < zones.size(); ++i) {
        const auto match = form.match(zones[i].toString());
        // Built before the match is checked. On a failed match the captures are empty and read as
        // 0, which the hasMatch test then rejects.
        const Zone z{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
        // Zones must rise strictly in minutes since midnight. "7:00/1" after "7:00/2" fails, and
        // so does "7:15/1" for not being on the hour or half hour.
        if (!match.hasMatch() || z.hour > 23 || (z.minute != 0 && z.minute != 30) || z.tariff < 1 ||
            z.tariff > 4 || (!out.empty() && out.back().hour * 60 + out.back().minute >= z.hour * 60 + z.minute))
            return r.fail(QStringLiteral("%1[%2]").arg(path).arg(i),
                          QStringLiteral("a zone is \"HH:MM/T\": ascending, on the hour or half hour, tariff 1..4"));
        out.push_back(z);
    }
}

void readJournal(Reader& r, const QJsonValue& value, const QString& path, int number, const QDateTime& clock,
                 Journal& journal)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject())
        return r.fail(path, QStringLiteral("must be an object"));
    r.checkKeys(object, path, {QStringLiteral("total"), QStringLiteral("depth"), QStringLiteral("records")});
    // Starting from the journal already on the meter means an omitted total or depth keeps the
    // preset's value.
    int total = journal.total;
    int depth = journal.depth;
    if (object.contains(QLatin1String("total")))
        r.integer(object.value(QLatin1String("total")), path + QStringLiteral(".total"), 0, 65535, total);
    if (object.contains(QLatin1String("depth")))
        r.integer(object.value(QLatin1String("depth")), path + QStringLiteral(".depth"), 0, 65535, depth);
    // Without records the journal is rebuilt from the counts, stamped against the meter's clock.
    if (!object.contains(QLatin1String("records"))) {
        journal = generatedJournal(number, total, depth, clock);
        return;
    }
    const QJsonArray records = object.value(QLatin1String("records")).toArray();
    Journal given;
    for (int i = 0; i < records.size(); ++i) {
        // Spaces are dropped first. fromHex skips other non-hex characters, so the length check
        // below catches them as well as odd lengths; "0A 1B" gives 2 bytes from 4 hex digits.
        const QString hex = records[i].toString().remove(QLatin1Char(' '));
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        // A record travels in one reply, so it is 1 to 255 bytes long.
        if (bytes.isEmpty() || bytes.size() > 255 || bytes.size() * 2 != hex.size() ||
            (given.recordLength != 0 && bytes.size() != given.recordLength))
            return r.fail(QStringLiteral("%1.records[%2]").arg(path).arg(i),
                          QStringLiteral("records are hex strings of 1 to 255 bytes, all of one length"));
        given.recordLength = static_cast<std::uint8_t>(bytes.size());
        given.kept.push_back(bytes);
    }
    const int count = static_cast<int>(given.kept.size());
    // An omitted total or depth defaults to the number of records given.
    given.total = static_cast<std::uint16_t>(object.contains(QLatin1String("total")) ? total : count);
    given.depth = static_cast<std::uint16_t>(object.contains(QLatin1String("depth")) ? depth : count);
    // The records must number min(total, depth): total 40 with depth 36 needs exactly 36 strings,
    // while an empty list fits a total of 0.
    if (std::min<int>(given.total, given.depth) != count)
        return r.fail(path, QStringLiteral("the records must number the smaller of total and depth"));
    // The journal is replaced only after every record and count passed.
    journal = given;
}

void readMeter(Reader& r, const QJsonObject& o, const QString& path, const QDateTime& now, MeterState& m)
{
    r.checkKeys(o, path, kMeterKeys);
    auto has = [&](const char* key) { return o.contains(QLatin1String(key)); };
    auto at = [&](const char* key) { return o.value(QLatin1String(key)); };
    auto sub = [&](const char* key) { return path + QLatin1Char('.') + QLatin1String(key); };

    const std::array<std::pair<const char*, MeterState (*)(const QDateTime&)>, 3> presets{
        {{"A", presetMeterA}, {"B", presetMeterB}, {"C", presetMeterC}}};
    // The meter starts as preset A unless named otherwise, and the name is upper-cased so "b"
    // picks meter B. Every later key overrides a field of that preset, whose clock starts at
    // `now`.
    const QString preset = has("preset") ? at("preset").toString().toUpper() : QStringLiteral("A");
    bool found = false;
    for (const auto& [name, make] : presets) {
        if (preset == QLatin1String(name)) {
            m = make(now);
            found = true;
        }
    }
    // An unknown preset ends this meter: none of its other keys are read.
    if (!found)
        return r.fail(sub("preset"), QStringLiteral("must be \"A\", \"B\" or \"C\""));

    if (has("name"))
        m.name = at("name").toString();
    // The clock is read early, but its effect on generated journals is applied only at the end.
    if (has("clock"))
        r.dateTime(at("clock"), sub("clock"), now, m.clock);
    std::uint32_t number = 0;
    // The address is converted only when the number is valid, so a bad value leaves the preset's
    // address in place.
    if (has("address") && r.integer(at("address"), sub("address"), 1, 4294967295u, number))
        m.address = addressFromNumber(number);
    if (has("factoryNumber"))
        r.integer(at("factoryNumber"), sub("factoryNumber"), 1, 4294967295u, m.factoryNumber);
    if (has("subscriberNumber"))
        r.integer(at("subscriberNumber"), sub("subscriberNumber"), 0, 4294967295u, m.subscriberNumber);
    if (has("password"))
        r.integer(at("password"), sub("password"), 0, std::numeric_limits<std::uint64_t>::max(), m.password);
    if (has("firmware")) {
        const QStringList parts = at("firmware").toString().split(QLatin1Char('.'));
        bool good = parts.size() == 4;
        for (int i = 0; good && i < 4; ++i) {
            const int value = parts[i].toInt(&good);
            good = good && value >= 0 && value <= 255;
            m.firmware[i] = static_cast<std::uint8_t>(value);
        }
        if (!good)
            r.fail(sub("firmware"), QStringLiteral("must be four numbers 0..255 joined by dots"));
    }
    // After the 1..3 range check passes, 2 is refused separately.
    if (has("phaseCount") && r.integer(at("phaseCount"), sub("phaseCount"), 1, 3, m.phaseCount) &&
        m.phaseCount == 2)
        r.fail(sub("phaseCount"), QStringLiteral("must be 1 or 3"));
    if (has("maxFrameLength"))
        r.integer(at("maxFrameLength"), sub("maxFrameLength"), 16, 255, m.maxFrameLength);
    if (has("autoCloseSeconds"))
        r.integer(at("autoCloseSeconds"), sub("autoCloseSeconds"), 0, 255, m.autoCloseSeconds);
    if (has("interbytePauseMs"))
        r.integer(at("interbytePauseMs"), sub("interbytePauseMs"), 0, 65535, m.interbytePauseMs);
    if (has("answerPauseMs"))
        r.integer(at("answerPauseMs"), sub("answerPauseMs"), 0, 65535, m.answerPauseMs);
    if (has("flags")) {
        const QJsonArray flags = at("flags").toArray();
        // Needs exactly two entries, and byte 1 is read only if byte 0 was valid.
        if (flags.size() != 2)
            r.fail(sub("flags"), QStringLiteral("must be [byte0, byte1]"));
        else if (r.integer(flags[0], sub("flags") + QStringLiteral("[0]"), 0, 255, m.flags0))
            r.integer(flags[1], sub("flags") + QStringLiteral("[1]"), 0, 255, m.flags1);
    }
    if (has("manufactureDate"))
        r.date(at("manufactureDate"), sub("manufactureDate"), m.manufactureDate);
    if (has("initiation"))
        r.dateTime(at("initiation"), sub("initiation"), now, m.initiation);
    if (has("constant"))
        r.integer(at("constant"), sub("constant"), 0, 65535, m.constant);
    if (has("energies")) {
        const QJsonArray energies = at("energies").toArray();
        if (!at("energies").isArray() || energies.size() > kMaxEnergyRegisters)
            r.fail(sub("energies"), QStringLiteral("must be a list of at most 6 values in kWh"));
        // The list replaces all registers and is stored as given, so register 0 is not summed as
        // withTotal does. Each kWh becomes hundredths, and the largest allowed value, 999999.99,
        // gives 99999999.
        m.energies.clear();
        for (int i = 0; i < energies.size(); ++i) {
            double kwh = 0;
            r.real(energies[i], QStringLiteral("%1[%2]").arg(sub("energies")).arg(i), 0, 999999.99, kwh);
            m.energies.push_back(hundredths(kwh));
        }
    }
    if (has("currentTariff")) {
        int tariff = 0;
        // fixedTariff is set only for a valid value; without this key the preset's setting stays.
        if (r.integer(at("currentTariff"), sub("currentTariff"), 0, 255, tariff))
            m.fixedTariff = tariff;
    }
    if (has("powerLimit"))
        r.integer(at("powerLimit"), sub("powerLimit"), 0, 4294967295u, m.powerLimit);
    if (has("phases")) {
        const QJsonArray phases = at("phases").toArray();
        // Given phases replace the preset's list. Power, current, voltage and shift must all be
        // present, because missing values fail the number checks, while failed defaults to false.
        m.phases.clear();
        for (int i = 0; i < phases.size(); ++i) {
            const QString p = QStringLiteral("%1[%2]").arg(sub("phases")).arg(i);
            const QJsonObject phase = phases[i].toObject();
            r.checkKeys(phase, p,
                        {QStringLiteral("power"), QStringLiteral("current"), QStringLiteral("voltage"),
                         QStringLiteral("shift"), QStringLiteral("failed")});
            double power = 0, voltage = 0;
            PhaseValues values;
            r.real(phase.value(QLatin1String("power")), p + QStringLiteral(".power"), 0, 99999.9, power);
            r.integer(phase.value(QLatin1String("current")), p + QStringLiteral(".current"), 0, 999999,
                      values.currentMilliAmps);
            r.real(phase.value(QLatin1String("voltage")), p + QStringLiteral(".voltage"), 0, 999.9, voltage);
            r.integer(phase.value(QLatin1String("shift")), p + QStringLiteral(".shift"), 0, 99, values.phaseShift);
            // Power and voltage are given with one decimal and stored in tenths: a voltage of
            // 229.8 becomes 2298.
            values.powerDeciWatts = static_cast<std::uint32_t>(std::llround(power * 10));
            values.voltageDeciVolts = static_cast<std::uint32_t>(std::llround(voltage * 10));
            values.failed = phase.value(QLatin1String("failed")).toBool(false);
            m.phases.push_back(values);
        }
    }
    // This runs whether or not phases was given, so raising phaseCount above a preset's phase list
    // without listing phases is refused.
    if (static_cast<int>(m.phases.size()) < m.phaseCount)
        r.fail(sub("phases"), QStringLiteral("must give values for each of the meter's phases"));
    double value = 0;
    if (has("frequency") && r.real(at("frequency"), sub("frequency"), 0, 655.35, value))
        m.frequencyWord = static_cast<std::uint16_t>(std::llround(value * 100));
    // Below zero the temperature word is the two's complement of tenths.
    if (has("temperature") && r.real(at("temperature"), sub("temperature"), -3276.8, 3276.7, value))
        m.temperatureWord = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::llround(value * 10)));
    if (has("months")) {
        const QJsonArray months = at("months").toArray();
        // A single list applies its seven numbers to every month. It is told apart from 12 lists
        // by having seven entries whose first is not an array.
        const bool single = months.size() == 7 && !months[0].isArray();
        if (!single && months.size() != 12)
            r.fail(sub("months"), QStringLiteral("must be 12 lists of 7 numbers, or one list of 7 for every month"));
        // The loops stop at the first failure, which also keeps them from reading past a list of
        // the wrong size.
        for (int month = 0; month < 12 && !r.failed(); ++month) {
            const QJsonArray week = single ? months : months[month].toArray();
            if (week.size() != 7)
                r.fail(QStringLiteral("%1[%2]").arg(sub("months")).arg(month), QStringLiteral("must hold 7 numbers"));
            for (int day = 0; day < 7 && !r.failed(); ++day)
                r.integer(week[day], QStringLiteral("%1[%2][%3]").arg(sub("months")).arg(month).arg(day), 0,
                          kMaxScheduleNumber, m.months[month][day]);
        }
    }
    // Read before dailySchedules, so schedule numbers are checked against the new count whatever
    // the key order in the JSON.
    if (has("dailyScheduleCount"))
        r.integer(at("dailyScheduleCount"), sub("dailyScheduleCount"), 1, kMaxScheduleNumber, m.dailyScheduleCount);
    if (has("dailySchedules")) {
        const QJsonObject schedules = at("dailySchedules").toObject();
        // Given schedules replace all of the preset's. Keys are schedule numbers as text, "1" up
        // to dailyScheduleCount.
        m.dailySchedules.clear();
        for (auto it = schedules.begin(); it != schedules.end(); ++it) {
            const QString p = sub("dailySchedules") + QLatin1Char('.') + it.key();
            bool good = false;
            const int n = it.key().toInt(&good);
            if (!good || n < 1 || n > m.dailyScheduleCount) {
                r.fail(p, QStringLiteral("schedule numbers run from 1 to dailyScheduleCount"));
                continue;
            }
            readZones(r, it.value(), p, m.dailySchedules[n]);
        }
    }
    // Read before holidays, so the list is checked against the new capacity whatever the key order
    // in the JSON.
    if (has("holidayCapacity"))
        r.integer(at("holidayCapacity"), sub("holidayCapacity"), 0, 81, m.holidayCapacity);
    if (has("holidays")) {
        static const QRegularExpression form(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})/(\\d{1,2})$"));
        const QJsonArray holidays = at("holidays").toArray();
        m.holidays.clear();
        for (int i = 0; i < holidays.size(); ++i) {
            const auto match = form.match(holidays[i].toString());
            const Holiday h{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
            // Days are checked against year 2000, a leap year, so a holiday on 29 February is
            // allowed.
            if (!match.hasMatch() || h.month < 1 || h.month > 12 || h.day < 1 ||
                h.day > QDate(2000, h.month, 1).daysInMonth() || h.schedule < 1 || h.schedule > kMaxScheduleNumber)
                r.fail(QStringLiteral("%1[%2]").arg(sub("holidays")).arg(i),
                       QStringLiteral("a holiday is \"DD.MM/N\" with schedule N from 1 to 30"));
            m.holidays.push_back(h);
        }
        // The count is checked once, after every entry has been read.
        if (static_cast<int>(m.holidays.size()) > m.holidayCapacity)
            r.fail(sub("holidays"), QStringLiteral("more holidays than holidayCapacity"));
    }
    if (has("lcd")) {
        const QJsonArray pairs = at("lcd").toArray();
        if (pairs.size() > kLcdSlots)
            r.fail(sub("lcd"), QStringLiteral("at most 18 [parameter, seconds] pairs"));
        // Slots are reset first, so those beyond the given pairs stay empty; pairs past kLcdSlots
        // are not read.
        m.lcd = {};
        for (int i = 0; i < std::min<int>(kLcdSlots, pairs.size()); ++i) {
            const QJsonArray pair = pairs[i].toArray();
            const QString p = QStringLiteral("%1[%2]").arg(sub("lcd")).arg(i);
            // The seconds are read only when the parameter was valid.
            if (pair.size() != 2)
                r.fail(p, QStringLiteral("must be [parameter, seconds]"));
            else if (r.integer(pair[0], p, 0, kLcdSlots, m.lcd[i].parameter))
                r.integer(pair[1], p, 0, 255, m.lcd[i].seconds);
        }
    }
    if (has("restartMs"))
        r.integer(at("restartMs"), sub("restartMs"), 0, 60000, m.restartMs);

    // Journals last: generated records follow the meter's final clock.
    const QJsonObject journals = at("journals").toObject();
    // A missing journals key reads as an empty object, so only the rebuilding below can apply.
    r.checkKeys(journals, sub("journals"), {QStringLiteral("3"), QStringLiteral("7"), QStringLiteral("8")});
    // Walks the meter's own journals. A given key replaces that journal; otherwise a generated
    // journal is rebuilt with its total and depth, and only when this meter set its clock, while
    // journals read from records stay as they are.
    for (auto& [number, journal] : m.journals) {
        const QString key = QString::number(number);
        if (journals.contains(key))
            readJournal(r, journals.value(key), sub("journals") + QLatin1Char('.') + key, number, m.clock, journal);
        else if (journal.generated && has("clock"))
            journal = generatedJournal(number, journal.total, journal.depth, m.clock);
    }
}

}  // namespace

std::optional<LineState> lineStateFromJson(const QByteArray& json, const QDateTime& now, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A parse error is reported with its offset. Valid JSON that is not an object, such as an
    // array, gets the second message.
    if (!document.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError
                         ? QStringLiteral("not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset)
                         : QStringLiteral("the state must be a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    Reader r;
    r.checkKeys(root, {}, kLineKeys);

    // Without a preset key, the "default" line is used.
    const QString presetName = root.value(QLatin1String("preset")).toString(QStringLiteral("default"));
    auto line = presetLine(presetName, now);
    // An unknown preset is recorded and an empty line stands in, so the remaining keys can still
    // be read. The whole state is refused at the end regardless.
    if (!line) {
        r.fail(QStringLiteral("preset"), QStringLiteral("must be one of: ") + presetNames().join(QStringLiteral(", ")));
        line = LineState{};
    }
    if (root.contains(QLatin1String("baud"))) {
        r.integer(root.value(QLatin1String("baud")), QStringLiteral("baud"), 0, 115200, line->baud);
        // The range check rejects non-numbers and out-of-range values. After it, only 0 and the
        // three listed speeds pass, so 1200 fails here.
        if (line->baud != 0 && line->baud != 2400 && line->baud != 4800 && line->baud != 9600)
            r.fail(QStringLiteral("baud"), QStringLiteral("must be 2400, 4800, 9600 or 0"));
    }
    if (root.contains(QLatin1String("frameGapMs")))
        r.real(root.value(QLatin1String("frameGapMs")), QStringLiteral("frameGapMs"), 1, 10000, line->frameGapMs);
    // A null replyDelayMs counts as absent, which keeps the preset line's setting.
    if (root.contains(QLatin1String("replyDelayMs")) && !root.value(QLatin1String("replyDelayMs")).isNull()) {
        double delay = 0;
        if (r.real(root.value(QLatin1String("replyDelayMs")), QStringLiteral("replyDelayMs"), 0, 60000, delay))
            line->replyDelayMs = delay;
    }
    if (root.contains(QLatin1String("seed")))
        r.integer(root.value(QLatin1String("seed")), QStringLiteral("seed"), 0, 9007199254740991ULL, line->seed);
    if (root.contains(QLatin1String("echo")))
        line->echo = root.value(QLatin1String("echo")).toBool();
    // Each fault is a string given to Fault::parse, whose reason becomes the message; parsed
    // faults are appended to the line's faults.
    const QJsonArray faults = root.value(QLatin1String("faults")).toArray();
    for (int i = 0; i < faults.size(); ++i) {
        QString why;
        const auto fault = Fault::parse(faults[i].toString(), &why);
        if (!fault)
            r.fail(QStringLiteral("faults[%1]").arg(i), why);
        else
            line->faults.push_back(*fault);
    }
    if (root.contains(QLatin1String("meters"))) {
        const QJsonArray meters = root.value(QLatin1String("meters")).toArray();
        if (meters.isEmpty())
            r.fail(QStringLiteral("meters"), QStringLiteral("must be a non-empty list of meters"));
        // Given meters replace the preset line's meters. Each starts from its own meter preset,
        // not from the line preset.
        line->meters.clear();
        for (int i = 0; i < meters.size(); ++i) {
            const QString path = QStringLiteral("meters[%1]").arg(i);
            if (!meters[i].isObject()) {
                r.fail(path, QStringLiteral("must be an object"));
                // A non-object entry is skipped once its failure has been noted.
                continue;
            }
            MeterState meter;
            readMeter(r, meters[i].toObject(), path, now, meter);
            line->meters.push_back(std::move(meter));
        }
    }
    // Any recorded failure refuses the whole state, so a partly read line is never returned.
    if (r.failed()) {
        if (error)
            *error = r.error;
        return std::nullopt;
    }
    return line;
}

std::optional<LineState> loadLineState(const QString& path, const QDateTime& now, QString* error)
{
    QFile file(path);
    // A file that cannot be opened gets Qt's reason. A parse failure is prefixed with the path
    // instead.
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QString why;
    auto line = lineStateFromJson(file.readAll(), now, &why);
    if (!line && error)
        *error = path + QStringLiteral(": ") + why;
    return line;
}

}  // namespace solvex::sim
