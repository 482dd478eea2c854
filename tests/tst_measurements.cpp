// Network and load measurements: the phase and frequency/temperature
// decoders, the shortest decimal form, the layout chosen from the model row,
// and the page's three readings on simulated meters in virtual time,
// including a three-phase meter whose phase B fails.
#include "link/meter_link.h"
#include "fault_text.h"
#include "measurements/measurements_read.h"
#include "measurements/ui/measurements_page.h"
#include "probe_line.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QtTest>

using namespace solvex;
using namespace solvex::sim;
using solvex::testing::ProbeLine;
using Q = MeasurementsPage::Quantity;

namespace {

// A fixed UTC instant handed to every preset meter builder, so each rig is built from the same
// clock value rather than from the host's time.
const QDateTime kMeterClock(QDate(2024, 5, 17), QTime(12, 0, 0), Qt::UTC);

using testsupport::fault;

// Builds a model row whose identifier and display are fixed, so only the phase count and the six
// flags vary between cases. The flags are read by position 0 to 5 in the order temperature,
// frequency, power, current, voltage, phase shift, so the list must hold at least six entries.
MeterModel model(const QString& phases, QList<bool> flags /* temp, freq, P, I, U, phi */)
{
    MeterModel m;
    m.identifier = QStringLiteral("1.11.9.9");
    m.phases = phases;
    m.display = QStringLiteral("1");
    m.temperature = flags[0];
    m.frequency = flags[1];
    m.power = flags[2];
    m.current = flags[3];
    m.voltage = flags[4];
    m.phaseAngle = flags[5];
    return m;
}

// Chains a simulated bus, a line on that bus, a probe around the line, a link on the probe and the
// page on the link. Members are built in declaration order, so each one's reference to the member
// before it is already valid; reordering the fields would hand a constructor an unbuilt object.
struct Rig {
    explicit Rig(MeterState meter)
    {
        // The address is copied before the meter is moved into the bus, because the moved-from
        // state must not be read afterwards.
        const Address address = meter.address;
        bus.addMeter(SimMeter(std::move(meter)));
        line.open();
        link.setCurrentAddress(address);
        // The page is shown so that the isVisible checks below report real visibility; a widget
        // whose window was never shown reports invisible whatever its own state.
        page.show();
    }
    // Only one meter is ever added per rig, so the front one is the meter under test.
    MeterState& meter() { return bus.meters().front().state(); }
    // Renders each logged request as "xx/yy/payload": the bytes at offsets 6 and 7 in two hex
    // digits each, then the payload in hex, taken from just after the header with the length given
    // by byte 4. A request with bytes 06 and 15 and payload 01 00 reads "06/15/0100".
    QStringList commands() const
    {
        QStringList out;
        for (const RequestRecord& r : bus.requests())
            out << QStringLiteral("%1/%2/%3")
                       .arg(ReplyFrame::byteAt(r.frame, 6), 2, 16, QLatin1Char('0'))
                       .arg(ReplyFrame::byteAt(r.frame, 7), 2, 16, QLatin1Char('0'))
                       .arg(QString::fromLatin1(r.frame.mid(kHeaderSize, ReplyFrame::byteAt(r.frame, 4)).toHex()));
        return out;
    }

    SimBus bus;
    SimLine line{bus};
    // The probe sits between line and link so tests can hook onSleep and see each pause the link
    // asks for.
    ProbeLine probe{line};
    MeterLink link{probe};
    MeasurementsPage page{link};
};

// Collects the four field texts of one phase in quantity order; the cast Q(q) relies on the
// quantities being numbered 0 to QuantityCount-1.
QStringList phaseTexts(MeasurementsPage& page, int phase)
{
    QStringList out;
    for (int q = 0; q < MeasurementsPage::QuantityCount; ++q)
        out << page.phaseField(phase, Q(q))->text();
    return out;
}

// The same collection for the single-phase panel's four fields.
QStringList singleTexts(MeasurementsPage& page)
{
    QStringList out;
    for (int q = 0; q < MeasurementsPage::QuantityCount; ++q)
        out << page.singleField(Q(q))->text();
    return out;
}

// The Base palette role is the field background; comparing it shows whether a failed phase is
// marked.
QColor base(QWidget* w) { return w->palette().color(QPalette::Base); }

// Every capability flag set: temperature, frequency and all four phase quantities.
const QList<bool> kAll{true, true, true, true, true, true};

}  // namespace

// Each _data slot fills a table and QtTest runs the slot of the same name once per row.
class TestMeasurements : public QObject {
    Q_OBJECT
private slots:
    void phaseReply_data();
    void phaseReply();
    void shortestDecimal_data();
    void shortestDecimal();
    void freqTempReply_data();
    void freqTempReply();
    void layoutFromModelRow_data();
    void layoutFromModelRow();
    void titlesAndStartState();
    void singlePhaseReading_data();
    void singlePhaseReading();
    void threePhaseWithFailedPhase();
    void threePhaseColumns_data();
    void threePhaseColumns();
    void freqTempReading_data();
    void freqTempReading();
};

// An empty expected list means the decoder must refuse the payload. The rows show that nine bytes
// are the minimum, a tenth byte is ignored, eight bytes are refused, and a nibble above 9 anywhere
// makes the whole reply invalid.
void TestMeasurements::phaseReply_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("single");  // power, current, voltage, phase shift; empty list: no reading
    QTest::newRow("example") << QByteArray::fromHex("452301005000982245") << QStringList{"1234.5", "5000", "229.8", "45"};
    QTest::newRow("all zeros") << QByteArray(9, '\0') << QStringList{"0", "0", "0", "0"};
    QTest::newRow("largest") << QByteArray::fromHex("999999999999999999")
                             << QStringList{"99999.9", "999999", "999.9", "99"};
    QTest::newRow("whole watts") << QByteArray::fromHex("100000010000000000") << QStringList{"1", "1", "0", "0"};
    QTest::newRow("longer reply") << QByteArray::fromHex("45230100500098224577") << QStringList{"1234.5", "5000", "229.8", "45"};
    QTest::newRow("8 bytes") << QByteArray::fromHex("4523010050009822") << QStringList{};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("nibble above 9") << QByteArray::fromHex("4523010050009822A5") << QStringList{};
}

void TestMeasurements::phaseReply()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, single);
    const auto reading = decodePhaseReading(payload);
    QCOMPARE(reading.has_value(), !single.isEmpty());
    if (!reading)
        return;
    // All four quantities are enabled so every text is produced and the decoder alone decides the
    // values.
    const PhaseTexts t = singlePhaseTexts(*reading, PhaseQuantities{true, true, true, true});
    QCOMPARE((QStringList{t.power, t.current, t.voltage, t.phaseShift}), single);
}

// The value counts units of ten to the minus "decimals"; trailing zeros and a bare point are
// dropped. So 5000 with 2 decimals gives "50", 4990 gives "49.9", 5 gives "0.05", and 65526 with 1
// decimal gives "6552.6", a 16-bit word taken as unsigned.
void TestMeasurements::shortestDecimal_data()
{
    QTest::addColumn<qulonglong>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("50 Hz") << 5000ull << 2 << "50";
    QTest::newRow("49.98 Hz") << 4998ull << 2 << "49.98";
    QTest::newRow("49.9 Hz") << 4990ull << 2 << "49.9";
    QTest::newRow("0.05") << 5ull << 2 << "0.05";
    QTest::newRow("1234.5 W") << 12345ull << 1 << "1234.5";
    QTest::newRow("zero") << 0ull << 1 << "0";
    QTest::newRow("unsigned word") << 65526ull << 1 << "6552.6";
    QTest::newRow("whole") << 5000ull << 0 << "5000";
    QTest::newRow("three-phase total") << 2999997ull << 1 << "299999.7";
}

void TestMeasurements::shortestDecimal()
{
    QFETCH(qulonglong, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(solvex::shortestDecimal(value, decimals), text);
}

// Four payload bytes carry frequency in hundredths of a hertz and temperature in tenths of a
// degree, judging by the field names and the 2 and 1 decimals used below; three bytes are refused.
// The temperature word is not sign-extended, hence "6552.6".
void TestMeasurements::freqTempReply_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("frequency");   // empty: no reading
    QTest::addColumn<QString>("temperature");
    QTest::newRow("50 Hz, 23.5") << QByteArray::fromHex("8813EB00") << "50" << "23.5";
    QTest::newRow("unsigned temperature") << QByteArray::fromHex("8613F6FF") << "49.98" << "6552.6";
    QTest::newRow("3 bytes") << QByteArray::fromHex("8813EB") << "" << "";
}

void TestMeasurements::freqTempReply()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, frequency);
    QFETCH(QString, temperature);
    const auto r = decodeFreqTemp(payload);
    QCOMPARE(r.has_value(), !frequency.isEmpty());
    if (!r)
        return;
    // The decoder returns raw counts; formatting with 2 and 1 decimals is what turns them into
    // "50" and "23.5".
    QCOMPARE(solvex::shortestDecimal(r->frequencyHundredthsHz, 2), frequency);
    QCOMPARE(solvex::shortestDecimal(r->temperatureTenthsC, 1), temperature);
}

// "none" opens the page with no model row at all. The seven expected booleans follow the comment
// below.
void TestMeasurements::layoutFromModelRow_data()
{
    QTest::addColumn<QString>("phases");   // "none": no model row
    QTest::addColumn<QList<bool>>("flags");
    // Expected after opening: single shown/enabled, three shown/enabled,
    // single read, three read, freq/temp read.
    QTest::addColumn<QList<bool>>("state");

    QTest::newRow("single-phase") << "1" << kAll << QList<bool>{true, true, false, false, true, false, true};
    QTest::newRow("three-phase") << "3" << kAll << QList<bool>{false, false, true, true, false, true, true};
    QTest::newRow("single-phase, nothing readable")
        << "1" << QList<bool>{false, false, false, false, false, false}
        << QList<bool>{true, true, false, false, false, false, false};
    // Unlike the single-phase row with nothing readable, the three-phase read button stays usable
    // with only the phase shift flag set, and the frequency flag alone keeps the
    // frequency/temperature read usable.
    QTest::newRow("three-phase, shift only") << "3" << QList<bool>{false, true, false, false, false, true}
                                             << QList<bool>{false, false, true, true, false, true, true};
    // "0": both panels enabled, visibility as before (the single-phase
    // panel, shown at start), no phase reading.
    QTest::newRow("both") << "0" << kAll << QList<bool>{true, true, false, true, false, false, true};
    // A phase count other than 0, 1 or 3 leaves the single-phase panel shown but disabled, with no
    // phase reading; frequency and temperature can still be read.
    QTest::newRow("other value") << "2" << kAll << QList<bool>{true, false, false, false, false, false, true};
    // With no model row even the frequency/temperature read is unusable.
    QTest::newRow("no model row") << "none" << kAll << QList<bool>{true, false, false, false, false, false, false};
}

void TestMeasurements::layoutFromModelRow()
{
    QFETCH(QString, phases);
    QFETCH(QList<bool>, flags);
    QFETCH(QList<bool>, state);
    Rig rig(presetMeterB(kMeterClock));
    MeasurementsPage& p = rig.page;
    p.open(phases == QLatin1String("none") ? std::nullopt : std::optional<MeterModel>(model(phases, flags)));

    QCOMPARE(p.singlePanel()->isVisible(), state[0]);
    QCOMPARE(p.singlePanel()->isEnabled(), state[1]);
    QCOMPARE(p.threePanel()->isVisible(), state[2]);
    QCOMPARE(p.threePanel()->isEnabled(), state[3]);
    // A reading button counts as usable only while its panel is enabled too.
    QCOMPARE(p.singleReadButton()->isEnabled() && p.singlePanel()->isEnabled(), state[4]);
    QCOMPARE(p.threeReadButton()->isEnabled() && p.threePanel()->isEnabled(), state[5]);
    QCOMPARE(p.freqTempReadButton()->isEnabled() && p.freqTempPanel()->isEnabled(), state[6]);
    if (phases == QLatin1String("1")) {
        QCOMPARE(p.singleGroup(Q::Power)->isEnabled(), flags[2]);
        QCOMPARE(p.singleGroup(Q::Current)->isEnabled(), flags[3]);
        QCOMPARE(p.singleGroup(Q::Voltage)->isEnabled(), flags[4]);
        QCOMPARE(p.singleGroup(Q::PhaseShift)->isEnabled(), flags[5]);
    }
    if (phases == QLatin1String("3")) {
        // flags[2 + q] maps quantity q onto the power, current, voltage and phase shift flags,
        // which assumes quantities are numbered in that order.
        for (int q = 0; q < MeasurementsPage::QuantityCount; ++q)
            QCOMPARE(p.threeColumn(Q(q))->isEnabled(), flags[2 + q]);
    }
    if (phases != QLatin1String("none")) {
        QCOMPARE(p.temperatureGroup()->isEnabled(), flags[0]);
        QCOMPARE(p.frequencyGroup()->isEnabled(), flags[1]);
    }

    // Opening for a single-phase meter after a three-phase one swaps the
    // panels back.
    p.open(model(QStringLiteral("1"), kAll));
    QVERIFY(p.singlePanel()->isVisible());
    QVERIFY(p.threePanel()->isHidden());
}

void TestMeasurements::titlesAndStartState()
{
    Rig rig(presetMeterB(kMeterClock));
    MeasurementsPage& p = rig.page;
    // Latin P, A, B, C in the power column and in the total; Cyrillic Р and
    // А in the first group of the other columns.
    QCOMPARE(p.phaseGroup(0, Q::Power)->title(), QStringLiteral("PA"));
    // Comparing Latin-1 bytes proves the letters are Latin: a Cyrillic lookalike has no Latin-1
    // form and would not convert to "PA".
    QCOMPARE(p.phaseGroup(0, Q::Power)->title().toLatin1(), QByteArray("PA"));
    QCOMPARE(p.totalGroup()->title().toLatin1(), QByteArray("PABC"));
    for (int q : {Q::Current, Q::Voltage, Q::PhaseShift}) {
        QCOMPARE(p.phaseGroup(0, Q(q))->title(), QString::fromUtf8("\xD0\xA0\xD0\x90"));
        QCOMPARE(p.phaseGroup(1, Q(q))->title().toLatin1(), QByteArray("PB"));
        QCOMPARE(p.phaseGroup(2, Q(q))->title().toLatin1(), QByteArray("PC"));
    }
    // Every panel, group and reading button starts disabled; phase fields
    // show "0.00", frequency and temperature nothing.
    QVERIFY(!p.singlePanel()->isEnabled());
    QVERIFY(!p.threePanel()->isEnabled());
    QVERIFY(!p.freqTempPanel()->isEnabled());
    // Taken before any open, so every group box on the page, found among all its descendants, must
    // still be disabled.
    for (auto* g : p.findChildren<QGroupBox*>())
        QVERIFY2(!g->isEnabled(), qPrintable(g->title()));
    QCOMPARE(singleTexts(p), QStringList(4, QStringLiteral("0.00")));
    QCOMPARE(phaseTexts(p, 1), QStringList(4, QStringLiteral("0.00")));
    QCOMPARE(p.frequencyField()->text(), QString());
    // The single-phase phase shift is never shown.
    QVERIFY(p.singleGroup(Q::PhaseShift)->isHidden());
    // Every value field is read-only and named; the one input is the
    // observation's interval, a spin field named by its label.
    for (auto* field : p.findChildren<QLineEdit*>()) {
        // A spin box holds its own line edit as a child; that one is editable by design and is
        // skipped.
        if (field->parent() == p.intervalBox())
            continue;
        QVERIFY(field->isReadOnly());
        QVERIFY(!field->accessibleName().isEmpty());
    }
    QCOMPARE(p.intervalBox()->accessibleName(), QStringLiteral("Интервал, с"));
}

// An empty fault text means the meter answers normally. When the reading fails every field ends
// empty, even though a good reading filled it first.
void TestMeasurements::singlePhaseReading_data()
{
    QTest::addColumn<QList<bool>>("flags");
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("everything") << kAll << "" << QStringList{"1234.5", "5000", "229.8", "45"};
    QTest::newRow("power and current only") << QList<bool>{true, true, true, true, false, false} << ""
                                            << QStringList{"1234.5", "5000", "", ""};
    QTest::newRow("status 3") << kAll << "status:06/15:-1:3" << QStringList(4, QString());
    QTest::newRow("no answer") << kAll << "silence:06/15" << QStringList(4, QString());
    QTest::newRow("garbled") << kAll << "crc:06/15" << QStringList(4, QString());
}

void TestMeasurements::singlePhaseReading()
{
    QFETCH(QList<bool>, flags);
    QFETCH(QString, faultText);
    QFETCH(QStringList, texts);
    MeterState m = presetMeterA(kMeterClock);
    // One phase: power 12345 is shown as "1234.5" and voltage 2298 as "229.8", one decimal each,
    // while current and phase shift appear as whole numbers.
    m.phases = {{12345, 5000, 2298, 45, false}};
    Rig rig(std::move(m));
    rig.page.open(model(QStringLiteral("1"), flags));
    // Without this first reading a failed one would leave the fields empty anyway, and the failure
    // rows would not prove that fields are cleared.
    rig.page.readSinglePhase();  // a first good reading fills the fields
    if (!faultText.isEmpty())
        rig.bus.addFault(fault(faultText));
    // Clearing the log makes commands() list only what the button click sends.
    rig.bus.clearLog();
    QList<int> pauses;
    // Sleeps shorter than 10 ms are left out so only the link's deliberate pauses are recorded.
    rig.probe.onSleep = [&](int ms) {
        if (ms >= 10)
            pauses << ms;
    };

    rig.page.singleReadButton()->click();

    // Phase 1 asked for; its reply read 10 ms after the request.
    QCOMPARE(rig.commands().value(0), QStringLiteral("06/15/0100"));
    QCOMPARE(pauses.mid(0, 2), (QList<int>{10, 80}));
    QCOMPARE(singleTexts(rig.page), texts);
}

void TestMeasurements::threePhaseWithFailedPhase()
{
    // Meter C: phase B's channel is broken (status 3).
    MeterState m = presetMeterC(kMeterClock);
    m.phases[0] = {12345, 5000, 2298, 18, false};
    m.phases[2] = {20001, 9600, 2310, 20, false};
    Rig rig(std::move(m));
    MeasurementsPage& p = rig.page;
    p.open(model(QStringLiteral("3"), kAll));
    // Taken before the reading, as the reference for an unmarked field.
    const QColor normal = base(p.phaseField(0, Q::Power));

    // What the page shows during the 1 s pause that follows the third phase.
    QStringList bDuringPause, cDuringPause;
    QColor pbColourDuringPause, paColourDuringPause;
    int marks = 0;
    // The snapshot is taken only inside the failed-phase pause, while phase B is still marked and
    // before the backgrounds are restored.
    rig.probe.onSleep = [&](int ms) {
        if (ms != kFailedPhaseMarkMs)
            return;
        ++marks;
        bDuringPause = phaseTexts(p, 1);
        cDuringPause = phaseTexts(p, 2);
        pbColourDuringPause = base(p.phaseField(1, Q::Power));
        paColourDuringPause = base(p.phaseField(0, Q::Power));
    };
    // Simulated time, read from the line, so the pause can be measured without real waiting.
    const std::int64_t start = rig.line.nowMs();

    p.threeReadButton()->click();

    // All three phases are still requested, in order, even though B fails; only the first payload
    // byte changes.
    QCOMPARE(rig.commands(), (QStringList{"06/15/0100", "06/15/0200", "06/15/0300"}));
    QCOMPARE(marks, 1);
    QCOMPARE(bDuringPause, (QStringList{"0", "", "", ""}));
    // Only the failed phase's field turns pure red; phase A keeps its normal background.
    QCOMPARE(pbColourDuringPause, QColor(0xFF, 0x00, 0x00));
    QCOMPARE(paColourDuringPause, normal);
    QCOMPARE(cDuringPause, (QStringList{"2000.1", "9600", "231", "20"}));
    // At least the 1 s pause has passed in simulated time.
    QVERIFY(rig.line.nowMs() - start >= 1000);
    // After the pause every field has its normal background again.
    for (int phase = 0; phase < 3; ++phase)
        for (int q = 0; q < MeasurementsPage::QuantityCount; ++q)
            QCOMPARE(base(p.phaseField(phase, Q(q))), normal);
    QCOMPARE(phaseTexts(p, 0), (QStringList{"1234.5", "5000", "229.8", "18"}));
    QCOMPARE(phaseTexts(p, 1), (QStringList{"0", "", "", ""}));
    // The total leaves the failed phase out: 1234.5 + 2000.1.
    QCOMPARE(p.totalField()->text(), QStringLiteral("3234.6"));
}

// Each row lists phase A's four texts. A disabled voltage or phase shift column shows "0", while a
// disabled power column is still filled.
void TestMeasurements::threePhaseColumns_data()
{
    QTest::addColumn<QList<bool>>("flags");
    QTest::addColumn<QStringList>("phaseA");
    QTest::newRow("voltage column disabled") << QList<bool>{true, false, true, true, false, true}
                                             << QStringList{"2345.6", "10500", "0", "18"};
    QTest::newRow("power column disabled: still filled") << QList<bool>{true, false, false, true, true, false}
                                                         << QStringList{"2345.6", "10500", "230.1", "0"};
    QTest::newRow("built-in three-phase row") << QList<bool>{true, false, true, true, true, false}
                                              << QStringList{"2345.6", "10500", "230.1", "0"};
}

void TestMeasurements::threePhaseColumns()
{
    QFETCH(QList<bool>, flags);
    QFETCH(QStringList, phaseA);
    Rig rig(presetMeterB(kMeterClock));
    rig.page.open(model(QStringLiteral("3"), flags));
    // Called directly rather than through the button, so the reading runs even if that button's
    // state changes.
    rig.page.readThreePhases();
    QCOMPARE(phaseTexts(rig.page, 0), phaseA);
    // B's power 1987, C's 2101.2: the total of all three.
    QCOMPARE(rig.page.totalField()->text(), QStringLiteral("6433.8"));
    // With the voltage flag off every phase's voltage shows "0", not only phase A's.
    if (!flags[4])
        for (int phase = 0; phase < 3; ++phase)
            QCOMPARE(rig.page.phaseField(phase, Q::Voltage)->text(), QStringLiteral("0"));
}

// "<earlier>" as an expected text means the field must keep the sentinel set before the reading,
// because its flag is off.
void TestMeasurements::freqTempReading_data()
{
    QTest::addColumn<QList<bool>>("flags");
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QString>("temperature");
    QTest::newRow("both") << kAll << "" << "50" << "23.5";
    QTest::newRow("temperature only: frequency left as it was")
        << QList<bool>{true, false, true, true, true, false} << "" << "<earlier>" << "23.5";
    QTest::newRow("no answer: enabled fields emptied") << kAll << "silence:06/16" << "" << "";
}

void TestMeasurements::freqTempReading()
{
    QFETCH(QList<bool>, flags);
    QFETCH(QString, faultText);
    QFETCH(QString, frequency);
    QFETCH(QString, temperature);
    MeterState m = presetMeterA(kMeterClock);
    // The raw words the meter reports; the "both" row expects them shown as "50" and "23.5".
    m.frequencyWord = 0x1388;
    m.temperatureWord = 0x00EB;
    Rig rig(std::move(m));
    rig.page.open(model(QStringLiteral("1"), flags));
    // Sentinel texts show which fields the reading wrote: a field left unwritten keeps
    // "<earlier>".
    rig.page.frequencyField()->setText(QStringLiteral("<earlier>"));
    rig.page.temperatureField()->setText(QStringLiteral("<earlier>"));
    if (!faultText.isEmpty())
        rig.bus.addFault(fault(faultText));
    QList<int> pauses;
    rig.probe.onSleep = [&](int ms) {
        if (ms >= 10)
            pauses << ms;
    };

    rig.page.freqTempReadButton()->click();

    // The frequency/temperature request carries no payload, so nothing follows the second slash.
    QCOMPARE(rig.commands().value(0), QStringLiteral("06/16/"));
    // The same two pauses as the single-phase reading: 10 ms, then 80 ms.
    QCOMPARE(pauses.mid(0, 2), (QList<int>{10, 80}));
    QCOMPARE(rig.page.frequencyField()->text(), frequency);
    QCOMPARE(rig.page.temperatureField()->text(), temperature);
}

// QTEST_MAIN supplies main, which creates the application and runs every slot; the moc include is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMeasurements)
#include "tst_measurements.moc"
