#include "sim/sim_state.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <initializer_list>

namespace solvex::sim {

namespace {

Zone zone(int hour, int minute, int tariff) { return Zone{hour, minute, tariff}; }

std::uint32_t hundredths(double kwh) { return static_cast<std::uint32_t>(std::llround(kwh * 100)); }

// Register 0 holds the sum of the tariff registers that follow it.
std::vector<std::uint32_t> withTotal(std::initializer_list<double> tariffs)
{
    std::vector<std::uint32_t> out{0};
    for (double kwh : tariffs) {
        out.push_back(hundredths(kwh));
        out[0] += out.back();
    }
    return out;
}

void fillMonths(MeterState& m, std::array<std::uint8_t, 7> week)
{
    for (auto& month : m.months)
        month = week;
}

void setLcd(MeterState& m, std::initializer_list<LcdSlot> list)
{
    m.lcd = {};
    int i = 0;
    for (const LcdSlot& slot : list)
        m.lcd[i++] = slot;
}

QDateTime wholeMinutes(const QDateTime& at)
{
    return QDateTime(at.date(), QTime(at.time().hour(), at.time().minute()), Qt::UTC);
}

}  // namespace

QDateTime wallClockNow()
{
    const QDateTime local = QDateTime::currentDateTime();
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

Journal generatedJournal(int number, int total, int depth, const QDateTime& clock)
{
    Journal journal;
    journal.total = static_cast<std::uint16_t>(std::clamp(total, 0, 0xFFFF));
    journal.depth = static_cast<std::uint16_t>(std::clamp(depth, 0, 0xFFFF));
    journal.recordLength = number == kPowerJournal ? 10 : 4 + 4 * kMaxEnergyRegisters;
    journal.generated = true;
    const int kept = std::min<int>(journal.total, journal.depth);
    for (int seq = journal.total - kept + 1; seq <= journal.total; ++seq) {
        const int age = journal.total - seq;  // 0 for the newest record
        if (number == kPowerJournal) {
            const QDateTime off = wholeMinutes(clock.addSecs(-(qint64(age) * 31 + 6) * 3600 - (seq % 53) * 60));
            journal.kept.push_back(powerRecord(off, off.addSecs(((seq % 7) + 1) * 9 * 60)));
            continue;
        }
        // Journal 7: one record per day written at midnight; journal 8: one
        // per month, written at midnight on the first day of the next month.
        const bool daily = number == kDailyJournal;
        const QDate today = clock.date();
        const QDate written = daily ? today.addDays(-age) : QDate(today.year(), today.month(), 1).addMonths(-age);
        const int scale = daily ? 1 : 30;
        std::vector<std::uint32_t> energy(kMaxEnergyRegisters, 0);
        energy[1] = static_cast<std::uint32_t>(scale * (500 + (seq * 137) % 900));
        energy[2] = static_cast<std::uint32_t>(scale * (200 + (seq * 71) % 400));
        energy[3] = static_cast<std::uint32_t>(scale * ((seq * 53) % 300));
        energy[0] = energy[1] + energy[2] + energy[3];
        journal.kept.push_back(energyRecord(QDateTime(written, QTime(0, 0), Qt::UTC), energy));
    }
    return journal;
}

// ---- built-in meters ---------------------------------------------------------------

MeterState presetMeterA(const QDateTime& clock)
{
    MeterState m;
    m.name = QStringLiteral("A");
    m.address = addressFromNumber(101);
    m.factoryNumber = 20210001;
    m.subscriberNumber = 12345678;
    m.password = 11111111;
    m.firmware = {1, 11, 1, 1};
    m.phaseCount = 1;
    m.maxFrameLength = 255;
    m.autoCloseSeconds = 180;
    m.interbytePauseMs = 10;
    m.answerPauseMs = 20;
    m.clock = clock;
    m.flags0 = 0x01;
    m.manufactureDate = QDate(2021, 3, 15);
    m.initiation = QDateTime(QDate(2021, 4, 1), QTime(9, 30), Qt::UTC);
    m.constant = 3200;
    m.energies = withTotal({1234.56, 567.89, 0, 0, 0});
    m.powerLimit = 20000;
    m.phases = {{10341, 5000, 2298, 26, false}};
    m.frequencyWord = 5000;
    m.temperatureWord = 235;
    // Two tariffs: day (1) and night (2); weekends have a shorter day.
    fillMonths(m, {1, 1, 1, 1, 1, 2, 2});
    m.dailySchedules[1] = {zone(0, 0, 2), zone(7, 0, 1), zone(23, 0, 2)};
    m.dailySchedules[2] = {zone(0, 0, 2), zone(9, 0, 1), zone(21, 0, 2)};
    m.dailySchedules[3] = {zone(0, 0, 2)};
    m.holidays = {{1, 1, 3}, {7, 1, 3}, {23, 2, 3}, {8, 3, 3}, {1, 5, 3}, {9, 5, 3}, {12, 6, 3}, {4, 11, 3}};
    setLcd(m, {{1, 10}, {2, 5}, {3, 5}, {7, 5}, {10, 5}, {13, 5}, {15, 5}, {17, 5}, {18, 5}});
    m.journals[kPowerJournal] = generatedJournal(kPowerJournal, 37, 100, clock);
    m.journals[kDailyJournal] = generatedJournal(kDailyJournal, 250, 100, clock);
    m.journals[kMonthlyJournal] = generatedJournal(kMonthlyJournal, 14, 36, clock);
    return m;
}

MeterState presetMeterB(const QDateTime& clock)
{
    MeterState m;
    m.name = QStringLiteral("B");
    m.address = addressFromNumber(102);
    m.factoryNumber = 20210002;
    m.subscriberNumber = 87654321;
    m.password = 22222222;
    m.firmware = {1, 11, 2, 1};
    m.phaseCount = 3;
    m.maxFrameLength = 128;
    m.autoCloseSeconds = 120;
    m.interbytePauseMs = 10;
    m.answerPauseMs = 20;
    m.clock = clock;
    m.flags0 = 0x13;
    m.manufactureDate = QDate(2020, 10, 20);
    m.initiation = QDateTime(QDate(2020, 11, 5), QTime(14, 0), Qt::UTC);
    m.constant = 1600;
    m.energies = withTotal({15234.78, 8120.05, 3020.40, 0, 12.34});
    m.powerLimit = 15000;
    m.phases = {{23456, 10500, 2301, 18, false}, {19870, 9000, 2295, 22, false}, {21012, 9600, 2310, 20, false}};
    m.frequencyWord = 4998;
    m.temperatureWord = 312;
    // Three tariffs: peak (1), half-peak (2), night (3).
    fillMonths(m, {1, 1, 1, 1, 1, 2, 2});
    m.dailySchedules[1] = {zone(0, 0, 3), zone(7, 0, 1), zone(10, 0, 2), zone(17, 0, 1), zone(21, 0, 2),
                           zone(23, 0, 3)};
    m.dailySchedules[2] = {zone(0, 0, 3), zone(8, 0, 2), zone(23, 0, 3)};
    m.dailySchedules[4] = {zone(0, 0, 3)};
    m.holidays = {{1, 1, 4}, {2, 1, 4}, {8, 3, 4}, {9, 5, 4}, {25, 12, 4}};
    setLcd(m, {{1, 10}, {2, 5}, {3, 5}, {4, 5}, {7, 5}, {8, 5}, {9, 5}, {10, 5}, {13, 5}, {15, 5}, {16, 5},
               {17, 5}, {18, 5}});
    m.journals[kPowerJournal] = generatedJournal(kPowerJournal, 250, 100, clock);
    m.journals[kDailyJournal] = generatedJournal(kDailyJournal, 45, 62, clock);
    m.journals[kMonthlyJournal] = generatedJournal(kMonthlyJournal, 40, 36, clock);
    return m;
}

MeterState presetMeterC(const QDateTime& clock)
{
    MeterState m = presetMeterB(clock);
    m.name = QStringLiteral("C");
    m.address = addressFromNumber(103);
    m.factoryNumber = 20210003;
    m.subscriberNumber = 55555555;
    m.password = 33333333;
    m.maxFrameLength = 64;
    m.autoCloseSeconds = 0;
    m.flags0 = 0x00;
    m.manufactureDate = QDate(2022, 6, 1);
    m.initiation = QDateTime(QDate(2022, 7, 12), QTime(11, 15), Qt::UTC);
    m.energies = withTotal({431.20, 0, 0, 0});
    m.powerLimit = 20000;
    m.phases[1] = {0, 0, 0, 0, true};  // phase B's measuring channel is broken
    // One tariff all day, no holidays.
    fillMonths(m, {1, 1, 1, 1, 1, 1, 1});
    m.dailySchedules.clear();
    m.dailySchedules[1] = {zone(0, 0, 1)};
    m.holidays.clear();
    setLcd(m, {{1, 10}, {2, 10}, {13, 5}, {15, 5}});
    m.journals[kPowerJournal] = generatedJournal(kPowerJournal, 0, 50, clock);
    m.journals[kDailyJournal] = generatedJournal(kDailyJournal, 15, 10, clock);
    m.journals[kMonthlyJournal] = generatedJournal(kMonthlyJournal, 0, 12, clock);
    return m;
}

QStringList presetNames()
{
    return {QStringLiteral("default"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("three")};
}

std::optional<LineState> presetLine(const QString& name, const QDateTime& clock)
{
    LineState line;
    const QString n = name.toLower();
    if (n == QLatin1String("default") || n.isEmpty())
        line.meters = {presetMeterA(clock), presetMeterB(clock)};
    else if (n == QLatin1String("a"))
        line.meters = {presetMeterA(clock)};
    else if (n == QLatin1String("b"))
        line.meters = {presetMeterB(clock)};
    else if (n == QLatin1String("three"))
        line.meters = {presetMeterA(clock), presetMeterB(clock), presetMeterC(clock)};
    else
        return std::nullopt;
    return line;
}

// ---- JSON ------------------------------------------------------------------------

namespace {

// Reads values at a path ("meters[1].clock") and remembers the first error.
class Reader {
public:
    QString error;

    bool failed() const { return !error.isEmpty(); }
    void fail(const QString& path, const QString& what)
    {
        if (error.isEmpty())
            error = path + QStringLiteral(": ") + what;
    }

    void checkKeys(const QJsonObject& object, const QString& path, const QStringList& known)
    {
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!known.contains(it.key()))
                fail(path.isEmpty() ? it.key() : path + QLatin1Char('.') + it.key(), QStringLiteral("unknown key"));
    }

    template <typename T>
    bool integer(const QJsonValue& value, const QString& path, double min, double max, T& out)
    {
        double number = 0;
        if (value.isString()) {
            bool ok = false;
            number = static_cast<double>(value.toString().toULongLong(&ok));
            if (!ok) {
                fail(path, QStringLiteral("not a whole number"));
                return false;
            }
            // 64-bit values (passwords) may be given as decimal text for precision.
            if constexpr (sizeof(T) == 8) {
                out = static_cast<T>(value.toString().toULongLong());
                return true;
            }
        } else if (value.isDouble()) {
            number = value.toDouble();
        } else {
            fail(path, QStringLiteral("not a number"));
            return false;
        }
        if (number != std::floor(number) || number < min || number > max) {
            fail(path, QStringLiteral("must be a whole number from %1 to %2").arg(min, 0, 'f', 0).arg(max, 0, 'f', 0));
            return false;
        }
        out = static_cast<T>(number);
        return true;
    }

    bool real(const QJsonValue& value, const QString& path, double min, double max, double& out)
    {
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
        static const QRegularExpression relative(QStringLiteral("^now(?:([+-])(\\d+))?$"));
        const auto match = relative.match(text);
        if (match.hasMatch()) {
            const qint64 seconds = match.captured(2).toLongLong();
            out = now.addSecs(match.captured(1) == QLatin1String("-") ? -seconds : seconds);
            return true;
        }
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
        if (!value.isString() || !parsed.isValid()) {
            fail(path, QStringLiteral("must be \"now\", \"now+SECONDS\" or \"YYYY-MM-DDTHH:MM:SS\""));
            return false;
        }
        out = QDateTime(parsed.date(), parsed.time(), Qt::UTC);
        return true;
    }

    bool date(const QJsonValue& value, const QString& path, QDate& out)
    {
        const QDate parsed = QDate::fromString(value.toString(), Qt::ISODate);
        if (!value.isString() || !parsed.isValid() || parsed.year() < 2000 || parsed.year() > 2099) {
            fail(path, QStringLiteral("must be a date \"YYYY-MM-DD\" in 2000..2099"));
            return false;
        }
        out = parsed;
        return true;
    }
};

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
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{2})/(\\d)$"));
    out.clear();
    const QJsonArray zones = value.toArray();
    if (!value.isArray() || zones.isEmpty() || zones.size() > kMaxZones)
        return r.fail(path, QStringLiteral("must be a list of 1 to 8 zones \"HH:MM/T\""));
    for (int i = 0; i < zones.size(); ++i) {
        const auto match = form.match(zones[i].toString());
        const Zone z{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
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
    int total = journal.total;
    int depth = journal.depth;
    if (object.contains(QLatin1String("total")))
        r.integer(object.value(QLatin1String("total")), path + QStringLiteral(".total"), 0, 65535, total);
    if (object.contains(QLatin1String("depth")))
        r.integer(object.value(QLatin1String("depth")), path + QStringLiteral(".depth"), 0, 65535, depth);
    if (!object.contains(QLatin1String("records"))) {
        journal = generatedJournal(number, total, depth, clock);
        return;
    }
    const QJsonArray records = object.value(QLatin1String("records")).toArray();
    Journal given;
    for (int i = 0; i < records.size(); ++i) {
        const QString hex = records[i].toString().remove(QLatin1Char(' '));
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        if (bytes.isEmpty() || bytes.size() * 2 != hex.size() ||
            (given.recordLength != 0 && bytes.size() != given.recordLength))
            return r.fail(QStringLiteral("%1.records[%2]").arg(path).arg(i),
                          QStringLiteral("records are hex strings, all of one length"));
        given.recordLength = static_cast<std::uint8_t>(bytes.size());
        given.kept.push_back(bytes);
    }
    const int count = static_cast<int>(given.kept.size());
    given.total = static_cast<std::uint16_t>(object.contains(QLatin1String("total")) ? total : count);
    given.depth = static_cast<std::uint16_t>(object.contains(QLatin1String("depth")) ? depth : count);
    if (std::min<int>(given.total, given.depth) != count)
        return r.fail(path, QStringLiteral("the records must number the smaller of total and depth"));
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
    const QString preset = has("preset") ? at("preset").toString().toUpper() : QStringLiteral("A");
    bool found = false;
    for (const auto& [name, make] : presets) {
        if (preset == QLatin1String(name)) {
            m = make(now);
            found = true;
        }
    }
    if (!found)
        return r.fail(sub("preset"), QStringLiteral("must be \"A\", \"B\" or \"C\""));

    if (has("name"))
        m.name = at("name").toString();
    if (has("clock"))
        r.dateTime(at("clock"), sub("clock"), now, m.clock);
    std::uint32_t number = 0;
    if (has("address") && r.integer(at("address"), sub("address"), 1, 4294967295.0, number))
        m.address = addressFromNumber(number);
    if (has("factoryNumber"))
        r.integer(at("factoryNumber"), sub("factoryNumber"), 1, 4294967295.0, m.factoryNumber);
    if (has("subscriberNumber"))
        r.integer(at("subscriberNumber"), sub("subscriberNumber"), 0, 4294967295.0, m.subscriberNumber);
    if (has("password"))
        r.integer(at("password"), sub("password"), 0, 18446744073709551615.0, m.password);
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
        m.energies.clear();
        for (int i = 0; i < energies.size(); ++i) {
            double kwh = 0;
            r.real(energies[i], QStringLiteral("%1[%2]").arg(sub("energies")).arg(i), 0, 999999.99, kwh);
            m.energies.push_back(hundredths(kwh));
        }
    }
    if (has("currentTariff")) {
        int tariff = 0;
        if (r.integer(at("currentTariff"), sub("currentTariff"), 0, 255, tariff))
            m.fixedTariff = tariff;
    }
    if (has("powerLimit"))
        r.integer(at("powerLimit"), sub("powerLimit"), 0, 4294967295.0, m.powerLimit);
    if (has("phases")) {
        const QJsonArray phases = at("phases").toArray();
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
            values.powerDeciWatts = static_cast<std::uint32_t>(std::llround(power * 10));
            values.voltageDeciVolts = static_cast<std::uint32_t>(std::llround(voltage * 10));
            values.failed = phase.value(QLatin1String("failed")).toBool(false);
            m.phases.push_back(values);
        }
    }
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
        const bool single = months.size() == 7 && !months[0].isArray();
        if (!single && months.size() != 12)
            r.fail(sub("months"), QStringLiteral("must be 12 lists of 7 numbers, or one list of 7 for every month"));
        for (int month = 0; month < 12 && !r.failed(); ++month) {
            const QJsonArray week = single ? months : months[month].toArray();
            if (week.size() != 7)
                r.fail(QStringLiteral("%1[%2]").arg(sub("months")).arg(month), QStringLiteral("must hold 7 numbers"));
            for (int day = 0; day < 7 && !r.failed(); ++day)
                r.integer(week[day], QStringLiteral("%1[%2][%3]").arg(sub("months")).arg(month).arg(day), 0,
                          kMaxScheduleNumber, m.months[month][day]);
        }
    }
    if (has("dailyScheduleCount"))
        r.integer(at("dailyScheduleCount"), sub("dailyScheduleCount"), 1, kMaxScheduleNumber, m.dailyScheduleCount);
    if (has("dailySchedules")) {
        const QJsonObject schedules = at("dailySchedules").toObject();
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
    if (has("holidayCapacity"))
        r.integer(at("holidayCapacity"), sub("holidayCapacity"), 0, 81, m.holidayCapacity);
    if (has("holidays")) {
        static const QRegularExpression form(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})/(\\d{1,2})$"));
        const QJsonArray holidays = at("holidays").toArray();
        m.holidays.clear();
        for (int i = 0; i < holidays.size(); ++i) {
            const auto match = form.match(holidays[i].toString());
            const Holiday h{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
            if (!match.hasMatch() || h.month < 1 || h.month > 12 || h.day < 1 ||
                h.day > QDate(2000, h.month, 1).daysInMonth() || h.schedule < 1 || h.schedule > kMaxScheduleNumber)
                r.fail(QStringLiteral("%1[%2]").arg(sub("holidays")).arg(i),
                       QStringLiteral("a holiday is \"DD.MM/N\" with schedule N from 1 to 30"));
            m.holidays.push_back(h);
        }
        if (static_cast<int>(m.holidays.size()) > m.holidayCapacity)
            r.fail(sub("holidays"), QStringLiteral("more holidays than holidayCapacity"));
    }
    if (has("lcd")) {
        const QJsonArray pairs = at("lcd").toArray();
        if (pairs.size() > kLcdSlots)
            r.fail(sub("lcd"), QStringLiteral("at most 18 [parameter, seconds] pairs"));
        m.lcd = {};
        for (int i = 0; i < std::min<int>(kLcdSlots, pairs.size()); ++i) {
            const QJsonArray pair = pairs[i].toArray();
            const QString p = QStringLiteral("%1[%2]").arg(sub("lcd")).arg(i);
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
    r.checkKeys(journals, sub("journals"), {QStringLiteral("3"), QStringLiteral("7"), QStringLiteral("8")});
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

    const QString presetName = root.value(QLatin1String("preset")).toString(QStringLiteral("default"));
    auto line = presetLine(presetName, now);
    if (!line) {
        r.fail(QStringLiteral("preset"), QStringLiteral("must be one of: ") + presetNames().join(QStringLiteral(", ")));
        line = LineState{};
    }
    if (root.contains(QLatin1String("baud"))) {
        r.integer(root.value(QLatin1String("baud")), QStringLiteral("baud"), 0, 115200, line->baud);
        if (line->baud != 0 && line->baud != 2400 && line->baud != 4800 && line->baud != 9600)
            r.fail(QStringLiteral("baud"), QStringLiteral("must be 2400, 4800, 9600 or 0"));
    }
    if (root.contains(QLatin1String("frameGapMs")))
        r.real(root.value(QLatin1String("frameGapMs")), QStringLiteral("frameGapMs"), 1, 10000, line->frameGapMs);
    if (root.contains(QLatin1String("replyDelayMs")) && !root.value(QLatin1String("replyDelayMs")).isNull()) {
        double delay = 0;
        if (r.real(root.value(QLatin1String("replyDelayMs")), QStringLiteral("replyDelayMs"), 0, 60000, delay))
            line->replyDelayMs = delay;
    }
    if (root.contains(QLatin1String("seed")))
        r.integer(root.value(QLatin1String("seed")), QStringLiteral("seed"), 0, 9007199254740991.0, line->seed);
    if (root.contains(QLatin1String("echo")))
        line->echo = root.value(QLatin1String("echo")).toBool();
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
        line->meters.clear();
        for (int i = 0; i < meters.size(); ++i) {
            const QString path = QStringLiteral("meters[%1]").arg(i);
            if (!meters[i].isObject()) {
                r.fail(path, QStringLiteral("must be an object"));
                continue;
            }
            MeterState meter;
            readMeter(r, meters[i].toObject(), path, now, meter);
            line->meters.push_back(std::move(meter));
        }
    }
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
