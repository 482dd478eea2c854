// The energy page and its exchanges on simulated meters in virtual time:
// BcdEnergy texts, the tariff count, the penalty flag update, the page read
// with full, short, long and failed replies, the penalty check box and the
// limit write.
#include "energy/bcd_energy.h"
#include "fault_text.h"
#include "energy/energy_read.h"
#include "energy/meter_flags.h"
#include "energy/ui/energy_page.h"
#include "energy/ui/limit_spin_box.h"
#include "energy/ui/seven_segment_display.h"
#include "link/meter_link.h"
#include "widgets/lamp_button.h"
#include "widgets/round_indicator.h"
#include "probe_line.h"
#include "session/password_exchange.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

using namespace solvex;
using namespace solvex::sim;
using solvex::testing::ProbeLine;

namespace {

// A fixed clock for the preset meter, so every run builds the same simulated meter state.
const QDateTime kMeterClock(QDate(2024, 5, 17), QTime(12, 0, 0), Qt::UTC);

using testsupport::fault;

// One meter on a line, the link to it and the energy page on that link.
struct Rig {
    // Builds the chain bus, line, probe, link. The meter is registered, the line opened and the
    // link pointed at its address before any test sends a frame.
    explicit Rig(MeterState meter)
    {
        // Address and password are copied out first, because the meter is moved into the bus two
        // lines below and is not used after that.
        address = meter.address;
        password = meter.password;
        bus.addMeter(SimMeter(std::move(meter)));
        line.open();
        link.setCurrentAddress(address);
    }

    // The rig registers one meter, so front() is that meter. The reference lets a test change the
    // meter's state between reads, or check what a write left in it.
    MeterState& meter() { return bus.meters().front().state(); }

    // A password session, as the password dialog opens it.
    void openSession()
    {
        QVERIFY(sendOpenSession(link, password).accepted);
        // The access level is set by hand after the accepted session, as the dialog does, and the
        // log is cleared so commands() and flagWrites() see only the frames the test itself
        // causes.
        link.setAccessLevel(1);
        bus.clearLog();
    }

    // "CC/SS" of every frame the meter heard since the last clear.
    QStringList commands() const
    {
        // Bytes 6 and 7 of each frame are printed as two-digit lowercase hex, so a frame carrying
        // 0x06 and 0x14 reads "06/14", the form the expected lists use.
        QStringList out;
        for (const RequestRecord& r : bus.requests())
            out << QStringLiteral("%1/%2")
                       .arg(ReplyFrame::byteAt(r.frame, 6), 2, 16, QLatin1Char('0'))
                       .arg(ReplyFrame::byteAt(r.frame, 7), 2, 16, QLatin1Char('0'));
        return out;
    }
    // Payloads of the flags writes heard.
    QList<QByteArray> flagWrites() const
    {
        // Keeps only 05/06 frames and cuts out their payload, starting at kHeaderSize and as long
        // as byte 4 of the frame says.
        QList<QByteArray> out;
        for (const RequestRecord& r : bus.requests())
            if (ReplyFrame::byteAt(r.frame, 6) == 0x05 && ReplyFrame::byteAt(r.frame, 7) == 0x06)
                out << r.frame.mid(kHeaderSize, ReplyFrame::byteAt(r.frame, 4));
        return out;
    }

    Address address{};
    std::uint64_t password = 0;
    // Declaration order is construction order: line is built from bus, probe from line and link
    // from probe. Moving a field above the one it is built from would hand it an unconstructed
    // object.
    SimBus bus;
    SimLine line{bus};
    ProbeLine probe{line};
    MeterLink link{probe};
};

MeterState meterB() { return presetMeterB(kMeterClock); }

// Reads the kEnergyDisplays seven-segment texts in display order. The tests expect six of them.
QStringList displayTexts(EnergyPage& page)
{
    QStringList out;
    for (int i = 0; i < kEnergyDisplays; ++i)
        out << page.energyDisplay(i)->text();
    return out;
}

QList<bool> displaysLit(EnergyPage& page)
{
    QList<bool> out;
    for (int i = 0; i < kEnergyDisplays; ++i)
        out << page.energyDisplay(i)->isLit();
    return out;
}

// The Base palette colour is the field's background, which the limit write flashes green or red.
QColor base(QWidget* w) { return w->palette().color(QPalette::Base); }

}  // namespace

// Each *_data slot feeds rows to the slot of the same name, which QtTest runs once per row.
class TestEnergy : public QObject {
    Q_OBJECT
private slots:
    void bcdEnergy_data();
    void bcdEnergy();
    void tariffCount_data();
    void tariffCount();
    void penaltyFlagUpdate_data();
    void penaltyFlagUpdate();
    void flagUpdateNeedsAGoodRead_data();
    void flagUpdateNeedsAGoodRead();
    void pageReadShowsEverythingAndWritesNothing();
    void shorterReplyKeepsLaterDisplaysDimmed();
    void moreThanSixTariffs();
    void failedReads_data();
    void failedReads();
    void penaltyBoxClick_data();
    void penaltyBoxClick();
    void penaltyBoxFromUnknownState();
    void writeLimit_data();
    void writeLimit();
    void sevenSegmentGlyphs();
};

void TestEnergy::bcdEnergy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");     // empty: no reading
    QTest::addColumn<QString>("display");

    // The four bytes are BCD with the lowest byte first: 45 23 01 00 reversed gives 00 01 23 45,
    // that is 000123.45. The display form drops the leading zeros but keeps one digit before the
    // point.
    QTest::newRow("123.45") << QByteArray::fromHex("45230100") << 0 << "000123.45" << "123.45";
    QTest::newRow("largest") << QByteArray::fromHex("99999999") << 0 << "999999.99" << "999999.99";
    QTest::newRow("five hundredths") << QByteArray::fromHex("05000000") << 0 << "000000.05" << "0.05";
    QTest::newRow("zero") << QByteArray::fromHex("00000000") << 0 << "000000.00" << "0.00";
    QTest::newRow("hundred thousand") << QByteArray::fromHex("00000010") << 0 << "100000.00" << "100000.00";
    QTest::newRow("ten, no decimals") << QByteArray::fromHex("00100000") << 0 << "000010.00" << "10.00";
    // From offset 1 the four bytes are 78 34 52 01. Reversed they give 01 52 34 78, so 015234.78.
    QTest::newRow("at an offset") << QByteArray::fromHex("01783452015500") << 1 << "015234.78" << "15234.78";
    // Fewer than four bytes from the offset, or a nibble above 9, gives no reading in either form.
    // Five bytes from offset 2 leave only three.
    QTest::newRow("three bytes") << QByteArray::fromHex("452301") << 0 << "" << "";
    QTest::newRow("past the end") << QByteArray::fromHex("0145230100") << 2 << "" << "";
    QTest::newRow("nibble A") << QByteArray::fromHex("4A230100") << 0 << "" << "";
    QTest::newRow("nibble F high") << QByteArray::fromHex("452301F0") << 0 << "" << "";
}

void TestEnergy::bcdEnergy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, offset);
    QFETCH(QString, text);
    QFETCH(QString, display);

    const auto decoded = bcdEnergyText(bytes, offset);
    QCOMPARE(decoded.value_or(QString()), text);
    // The text form and its presence are checked separately, so an empty string that is present
    // cannot pass as no reading.
    QCOMPARE(decoded.has_value(), !text.isEmpty());
    QCOMPARE(bcdEnergyDisplay(bytes, offset).value_or(QString()), display);
}

void TestEnergy::tariffCount_data()
{
    // The rows fit a count of (length − 1) / 4 in integer division: one leading byte, then four
    // per tariff, with any partial tail dropped. 28 bytes give 27 / 4 = 6 and 29 give 7.
    QTest::addColumn<int>("payloadLength");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("1 byte") << 1 << 0;
    QTest::newRow("4 bytes") << 4 << 0;
    QTest::newRow("5 bytes") << 5 << 1;
    QTest::newRow("9 bytes") << 9 << 2;
    QTest::newRow("25 bytes") << 25 << 6;
    QTest::newRow("26 bytes") << 26 << 6;
    QTest::newRow("28 bytes") << 28 << 6;
    QTest::newRow("29 bytes") << 29 << 7;
}

void TestEnergy::tariffCount()
{
    QFETCH(int, payloadLength);
    QFETCH(int, count);
    // Register i holds i.i1 kWh (e.g. 02 02 00 00 -> 2.02).
    QByteArray payload(payloadLength, '\0');
    // The loop writes only registers whose four bytes fit after the leading byte. Register i takes
    // bytes 1+4i to 4+4i, and its two lowest bytes get toBcd(i).
    for (int i = 0; i * 4 + 4 < payloadLength; ++i)
        payload[1 + i * 4] = char(toBcd(i)), payload[2 + i * 4] = char(toBcd(i));
    const TariffEnergies energies = decodeTariffEnergies(payload);
    QCOMPARE(energies.count, count);
    QCOMPARE(energies.texts.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(energyDisplayText(*energies.texts[i]), QStringLiteral("%1.0%1").arg(i));
}

void TestEnergy::penaltyFlagUpdate_data()
{
    QTest::addColumn<int>("byte0");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("written");
    // The penalty tariff is bit 0x10 of flags byte 0: 0x03 | 0x10 = 0x13, and 0xF1 with 0x10
    // cleared is 0xE1. All other bits pass through.
    QTest::newRow("on from 0x03") << 0x03 << true << 0x13;
    QTest::newRow("off from 0x13") << 0x13 << false << 0x03;
    QTest::newRow("on when already on") << 0x13 << true << 0x13;
    QTest::newRow("off keeps other high bits") << 0xF1 << false << 0xE1;
}

void TestEnergy::penaltyFlagUpdate()
{
    QFETCH(int, byte0);
    QFETCH(bool, on);
    QFETCH(int, written);
    MeterState m = meterB();
    m.flags0 = std::uint8_t(byte0);
    // A non-zero flags byte 1 shows that the write copies byte 1 from the read rather than zeroing
    // it.
    m.flags1 = 0xA5;
    Rig rig(std::move(m));
    rig.openSession();
    QList<int> pauses;  // the caller's pauses and the receives' own 80 ms
    // Pauses under 10 ms are dropped, so only the request-to-reply delays and each receive's own
    // 80 ms wait are recorded.
    rig.probe.onSleep = [&](int ms) {
        if (ms >= 10)
            pauses << ms;
    };

    // The update is read-modify-write: flags are read with 06/07, then the changed bytes are sent
    // with 05/06. The command list checks that order.
    QVERIFY(SetMeterFlag(rig.link, FlagMask::PenaltyTariff, on));

    QCOMPARE(rig.commands(), (QStringList{"06/07", "05/06"}));
    // New byte 0, byte 1 as read, six zero bytes.
    QCOMPARE(rig.flagWrites(), QList<QByteArray>{QByteArray::fromHex("00A5000000000000").replace(0, 1, QByteArray(1, char(written)))});
    QCOMPARE(rig.meter().flags0, std::uint8_t(written));
    QCOMPARE(rig.meter().flags1, std::uint8_t(0xA5));
    // Flags reply read 10 ms after the request, the write's 100 ms after.
    QCOMPARE(pauses, (QList<int>{10, 80, 100, 80}));
}

void TestEnergy::flagUpdateNeedsAGoodRead_data()
{
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<bool>("writeSent");
    // Any failed flags read stops the update before the write. A failed write is still sent, but
    // the update reports failure.
    QTest::newRow("flags read silent") << "silence:06/07" << false;
    QTest::newRow("flags read garbled") << "crc:06/07" << false;
    QTest::newRow("flags read refused") << "status:06/07:-1:3" << false;
    QTest::newRow("flags write refused") << "status:05/06:-1:3" << true;
    QTest::newRow("flags write silent") << "silence:05/06" << true;
}

void TestEnergy::flagUpdateNeedsAGoodRead()
{
    QFETCH(QString, faultText);
    QFETCH(bool, writeSent);
    MeterState m = meterB();
    m.flags0 = 0x03;
    Rig rig(std::move(m));
    rig.openSession();
    rig.bus.addFault(fault(faultText));

    // In every row the call returns false, whether the failure came from the read or from the
    // write.
    QVERIFY(!SetMeterFlag(rig.link, FlagMask::PenaltyTariff, true));
    QCOMPARE(rig.flagWrites().isEmpty(), !writeSent);
}

void TestEnergy::pageReadShowsEverythingAndWritesNothing()
{
    MeterState m = meterB();
    // Energies are in hundredths of a kWh, so 2638757 shows as 26387.57 and 5 as 0.05.
    m.energies = {2638757, 1523478, 812005, 302040, 0, 5};
    m.fixedTariff = 2;
    m.powerLimit = 15000;
    m.flags0 = 0x13;
    Rig rig(std::move(m));
    EnergyPage page(rig.link);
    page.show();
    // Before any read the page shows zeros, a hidden lamp, a disabled box and a limit of 20000.
    QCOMPARE(displayTexts(page), QStringList(6, QStringLiteral("0.00")));
    QVERIFY(page.penaltyLamp()->isHidden());
    QVERIFY(!page.penaltyBox()->isEnabled());
    QCOMPARE(page.limitEdit()->value(), 20000);

    page.beginRead();
    page.showReading(ReadEnergyPage(rig.link));

    // One page read runs energies, current tariff, power limit and flags, in that order, with no
    // writes.
    QCOMPARE(rig.commands(), (QStringList{"06/14", "06/13", "06/35", "06/07"}));
    // The first request, the energies read, carries a single payload byte 0x01.
    QCOMPARE(rig.bus.requests().front().frame.mid(kHeaderSize, 1), QByteArray(1, 0x01));
    QCOMPARE(page.tariffCountEdit()->text(), QStringLiteral("6"));
    QCOMPARE(displayTexts(page),
             (QStringList{"26387.57", "15234.78", "8120.05", "3020.40", "0.00", "0.05"}));
    QCOMPARE(displaysLit(page), QList<bool>(6, true));
    QCOMPARE(page.currentTariffEdit()->text(), QStringLiteral("2"));
    QCOMPARE(page.limitEdit()->value(), 15000);
    QCOMPARE(page.limitEdit()->text(), QStringLiteral("15000"));
    QVERIFY(page.penaltyBox()->isChecked());
    QCOMPARE(page.penaltyBox()->text(), QStringLiteral("5-й тариф Задействован"));
    QVERIFY(page.penaltyLamp()->isVisible());
    QCOMPARE(page.penaltyLamp()->color(), QColor(0x00, 0xFF, 0x00));
    QCOMPARE(page.penaltyLamp()->toolTip(), QStringLiteral("Штрафной тариф задействован"));
    // With the penalty tariff on, the write button is enabled. The second read below, with the
    // tariff off, disables it.
    QVERIFY(page.writeButton()->isEnabled());

    // Penalty tariff off: the other look. Setting the box from the read
    // sends no flags write.
    rig.meter().flags0 = 0x03;
    page.showReading(ReadEnergyPage(rig.link));
    QVERIFY(!page.penaltyBox()->isChecked());
    QCOMPARE(page.penaltyBox()->text(), QStringLiteral("5-й тариф Не Задействован"));
    QCOMPARE(page.penaltyLamp()->color(), QColor(0xFF, 0x00, 0x00));
    QCOMPARE(page.penaltyLamp()->toolTip(), QStringLiteral("Штрафной тариф не задействован"));
    QVERIFY(!page.writeButton()->isEnabled());
    QVERIFY(rig.flagWrites().isEmpty());
    QVERIFY(!rig.commands().contains(QStringLiteral("04/13")));
}

void TestEnergy::shorterReplyKeepsLaterDisplaysDimmed()
{
    MeterState m = meterB();
    // Six tariffs fill the displays, so the dimming below can be told apart from text that was
    // never set.
    m.energies = {100, 200, 300, 400, 500, 600};
    Rig rig(std::move(m));
    EnergyPage page(rig.link);
    page.showReading(ReadEnergyPage(rig.link));
    QCOMPARE(displayTexts(page), (QStringList{"1.00", "2.00", "3.00", "4.00", "5.00", "6.00"}));

    // A reply of 9 payload bytes: two tariffs. Displays 3 to 6 keep their
    // text but are dimmed, as no longer part of the reading.
    rig.meter().energies = {12345, 99999999};
    page.showReading(ReadEnergyPage(rig.link));
    QCOMPARE(page.tariffCountEdit()->text(), QStringLiteral("2"));
    QCOMPARE(displayTexts(page), (QStringList{"123.45", "999999.99", "3.00", "4.00", "5.00", "6.00"}));
    QCOMPARE(displaysLit(page), (QList<bool>{true, true, false, false, false, false}));
}

void TestEnergy::moreThanSixTariffs()
{
    MeterState m = meterB();
    // Seven energies make a 29-byte payload, one more tariff than the page has displays.
    m.energies = {100, 200, 300, 400, 500, 600, 700};
    Rig rig(std::move(m));
    EnergyPage page(rig.link);
    page.showReading(ReadEnergyPage(rig.link));

    // The count is the meter's; the six displays show tariffs 0 to 5 and the
    // count field's hint says the rest are not shown.
    QCOMPARE(page.tariffCountEdit()->text(), QStringLiteral("7"));
    QCOMPARE(displayTexts(page), (QStringList{"1.00", "2.00", "3.00", "4.00", "5.00", "6.00"}));
    QCOMPARE(displaysLit(page), QList<bool>(6, true));
    // The tooltip is only checked to mention the meter's count of 7.
    QVERIFY(page.tariffCountEdit()->toolTip().contains(QStringLiteral("7")));
}

void TestEnergy::failedReads_data()
{
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("energiesShown");
    QTest::addColumn<bool>("tariffShown");
    QTest::addColumn<bool>("limitShown");
    QTest::addColumn<bool>("flagsShown");

    // Energies, tariff, limit and flags reads, in the order of a full page read.
    const QStringList all{"06/14", "06/13", "06/35", "06/07"};
    // A silent meter: only the first request (with its two repeats) is sent.
    QTest::newRow("meter silent") << "silence" << QStringList(3, QStringLiteral("06/14")) << false << false
                                  << false << false;
    // A refused or garbled reply loses only its own value. The read goes on to the remaining
    // requests.
    QTest::newRow("energies refused") << "status:06/14:-1:2" << all << false << true << true << true;
    QTest::newRow("energies garbled") << "crc:06/14" << all << false << true << true << true;
    QTest::newRow("tariff refused") << "status:06/13:-1:1" << all << true << false << true << true;
    // A meter that falls silent later ends the read there.
    QTest::newRow("limit silent") << "silence:06/35" << QStringList{"06/14", "06/13", "06/35", "06/35", "06/35"}
                                  << true << true << false << false;
    // A cut-short limit reply loses the limit only, and the flags read still follows.
    QTest::newRow("limit cut short") << "cut:06/35:-1:10" << all << true << true << false << true;
    QTest::newRow("flags refused") << "status:06/07:-1:3" << all << true << true << true << false;
}

void TestEnergy::failedReads()
{
    QFETCH(QString, faultText);
    QFETCH(QStringList, commands);
    QFETCH(bool, energiesShown);
    QFETCH(bool, tariffShown);
    QFETCH(bool, limitShown);
    QFETCH(bool, flagsShown);

    MeterState m = meterB();
    m.energies = {100, 200, 300, 400, 500, 600};
    m.fixedTariff = 3;
    m.powerLimit = 15000;
    m.flags0 = 0x13;
    Rig rig(std::move(m));
    EnergyPage page(rig.link);
    page.show();
    // A good read first, so that every value shown before can be told from
    // a value the failed read left in place.
    page.showReading(ReadEnergyPage(rig.link));
    // The good read's frames are cleared, and the fault is added only afterwards, so only the
    // failed read meets it and only its frames are compared.
    rig.bus.clearLog();
    rig.bus.addFault(fault(faultText));

    page.beginRead();
    const EnergyPageReading reading = ReadEnergyPage(rig.link);
    page.showReading(reading);

    QCOMPARE(rig.commands(), commands);
    // In every row, including the silent meter, the reading comes back not abandoned.
    QVERIFY(!reading.abandoned);
    if (energiesShown) {
        QCOMPARE(page.tariffCountEdit()->text(), QStringLiteral("6"));
        QCOMPARE(displaysLit(page), QList<bool>(6, true));
    } else {
        // Not a reading: no count, dashes on dimmed displays.
        QCOMPARE(page.tariffCountEdit()->text(), QString());
        // A failed energies read replaces the earlier values with dashes on dimmed displays,
        // rather than leaving stale numbers.
        QCOMPARE(displayTexts(page), QStringList(6, QStringLiteral("-.--")));
        QCOMPARE(displaysLit(page), QList<bool>(6, false));
    }
    QCOMPARE(page.currentTariffEdit()->text(), tariffShown ? QStringLiteral("3") : QString());
    QCOMPARE(page.limitEdit()->text(), limitShown ? QStringLiteral("15000") : QString());
    // The limit field tracks whether it was read apart from its text, and the write uses this (see
    // writeLimit).
    QCOMPARE(page.limitEdit()->isNotRead(), !limitShown);
    if (flagsShown) {
        QCOMPARE(page.penaltyBox()->checkState(), Qt::Checked);
        QVERIFY(page.penaltyLamp()->isVisible());
    } else {
        // Neither state claimed: third state, no lamp, nothing to write.
        QCOMPARE(page.penaltyBox()->checkState(), Qt::PartiallyChecked);
        QCOMPARE(page.penaltyBox()->text(), QStringLiteral("Задействовать 5-й тариф"));
        QVERIFY(page.penaltyLamp()->isHidden());
        QVERIFY(!page.writeButton()->isEnabled());
    }
}

void TestEnergy::penaltyBoxClick_data()
{
    QTest::addColumn<int>("byte0");
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<int>("written");      // -1: the reply refuses the write
    // Expected byte 0 is byte0 with bit 0x10 flipped. A refused write leaves the meter's byte
    // unchecked.
    QTest::newRow("switch on") << 0x03 << "" << 0x13;
    QTest::newRow("switch off") << 0x13 << "" << 0x03;
    QTest::newRow("switch on refused") << 0x03 << "status:05/06:-1:3" << -1;
    QTest::newRow("switch off refused") << 0x13 << "status:05/06:-1:3" << -1;
}

void TestEnergy::penaltyBoxClick()
{
    QFETCH(int, byte0);
    QFETCH(QString, faultText);
    QFETCH(int, written);
    MeterState m = meterB();
    m.flags0 = std::uint8_t(byte0);
    Rig rig(std::move(m));
    rig.openSession();
    EnergyPage page(rig.link);
    // The page starts with the box disabled, so the test enables it as a read/write session would.
    page.penaltyBox()->setEnabled(true);  // a read/write session
    page.show();
    page.showReading(ReadEnergyPage(rig.link));
    // The starting penalty state, taken from bit 0x10 of the preset byte.
    const bool wasOn = byte0 & 0x10;
    const QString captionBefore = page.penaltyBox()->text();
    const QColor lampBefore = page.penaltyLamp()->color();
    // The fault is added before the log is cleared, and the refused rows still see it at the
    // click, so clearing the log leaves faults in place.
    if (!faultText.isEmpty())
        rig.bus.addFault(fault(faultText));
    rig.bus.clearLog();

    // One click sends a fresh flags read and then the write, as the command list checks.
    QTest::mouseClick(page.penaltyBox(), Qt::LeftButton);

    QCOMPARE(rig.commands(), (QStringList{"06/07", "05/06"}));
    // The box keeps the state the operator clicked even when the meter refuses. Only the caption
    // and lamp wait for an accepted write.
    QCOMPARE(page.penaltyBox()->isChecked(), !wasOn);  // the operator's state in every case
    QCOMPARE(page.writeButton()->isEnabled(), !wasOn);  // follows the box in every case
    if (written >= 0) {
        QCOMPARE(int(rig.meter().flags0), written);
        QCOMPARE(page.penaltyBox()->text(), wasOn ? QStringLiteral("5-й тариф Не Задействован")
                                                  : QStringLiteral("5-й тариф Задействован"));
        QCOMPARE(page.penaltyLamp()->color(), wasOn ? QColor(0xFF, 0, 0) : QColor(0, 0xFF, 0));
        QCOMPARE(page.penaltyLamp()->toolTip(), wasOn ? QStringLiteral("Штрафной тариф не задействован")
                                                      : QStringLiteral("Штрафной тариф задействован"));
    } else {
        // The meter's reply refused the write: caption and lamp unchanged.
        QCOMPARE(page.penaltyBox()->text(), captionBefore);
        QCOMPARE(page.penaltyLamp()->color(), lampBefore);
    }
}

void TestEnergy::penaltyBoxFromUnknownState()
{
    MeterState m = meterB();
    m.flags0 = 0x03;
    Rig rig(std::move(m));
    rig.openSession();
    EnergyPage page(rig.link);
    page.penaltyBox()->setEnabled(true);
    page.show();
    // This fault makes the page read's flags request fail, so the box starts in its third state.
    // The flags read made by the click below still succeeds.
    rig.bus.addFault(fault(QStringLiteral("status:06/07:1:3")));
    page.showReading(ReadEnergyPage(rig.link));
    QCOMPARE(page.penaltyBox()->checkState(), Qt::PartiallyChecked);

    // A click from the unknown state switches the penalty tariff on.
    QTest::mouseClick(page.penaltyBox(), Qt::LeftButton);
    QCOMPARE(page.penaltyBox()->checkState(), Qt::Checked);
    QCOMPARE(int(rig.meter().flags0), 0x13);
    QVERIFY(page.penaltyLamp()->isVisible());
    QVERIFY(page.writeButton()->isEnabled());
    // And the box is a two-state box again.
    QTest::mouseClick(page.penaltyBox(), Qt::LeftButton);
    QCOMPARE(page.penaltyBox()->checkState(), Qt::Unchecked);
    QCOMPARE(int(rig.meter().flags0), 0x03);
}

void TestEnergy::writeLimit_data()
{
    QTest::addColumn<bool>("session");
    QTest::addColumn<bool>("limitRead");
    QTest::addColumn<bool>("accepted");
    // Without a session the meter answers the write with status 4. With no limit read the page
    // sends nothing.
    QTest::newRow("written") << true << true << true;
    QTest::newRow("no session: status 4") << false << true << false;
    QTest::newRow("limit not read: nothing sent") << true << false << false;
}

void TestEnergy::writeLimit()
{
    QFETCH(bool, session);
    QFETCH(bool, limitRead);
    QFETCH(bool, accepted);
    MeterState m = meterB();
    m.flags0 = 0x13;
    m.powerLimit = 15000;
    Rig rig(std::move(m));
    if (session)
        rig.openSession();
    EnergyPage page(rig.link);
    page.limitEdit()->setEnabled(true);
    page.show();
    if (!limitRead)
        rig.bus.addFault(fault(QStringLiteral("status:06/35:1:3")));
    page.showReading(ReadEnergyPage(rig.link));
    // 1 is no value the test writes, so if it is still there afterwards, no write reached the
    // meter.
    rig.meter().powerLimit = 1;  // tells a write from none
    rig.bus.clearLog();
    if (limitRead) {
        // Two steps take 15000 to 17000, so one step is 1000.
        page.limitEdit()->stepBy(2);  // 17000, as the operator's arrows would
        QCOMPARE(page.limitEdit()->value(), 17000);
    }

    // The field's colour and the button's lamp during every pause.
    QList<QColor> fieldDuringFlash;
    QList<QColor> lampDuringWrite;
    // Every pause records the button's lamp, and pauses of exactly kWriteFlashMs also record the
    // field's colour, so the flash is seen while it is shown.
    rig.probe.onSleep = [&](int ms) {
        lampDuringWrite << page.writeButton()->lampColor();
        if (ms == EnergyPage::kWriteFlashMs)
            fieldDuringFlash << base(page.limitEdit());
    };
    const QColor normal = base(page.limitEdit());
    page.writeButton()->click();

    QVERIFY(!lampDuringWrite.isEmpty());
    for (const QColor& c : lampDuringWrite)
        QCOMPARE(c, QColor(0xFF, 0x00, 0x00));
    // During the write the lamp is red. Afterwards it is fuchsia, and the field is back to its
    // normal colour.
    QCOMPARE(page.writeButton()->lampColor(), QColor(0xFF, 0x00, 0xFF));  // off: fuchsia
    QCOMPARE(base(page.limitEdit()), normal);
    if (accepted) {
        QCOMPARE(rig.commands(), QStringList{"04/13"});
        // The limit is sent as four little-endian bytes: 17000 = 0x4268 gives 68 42 00 00.
        QCOMPARE(rig.bus.requests().front().frame.mid(kHeaderSize, 4), QByteArray::fromHex("68420000"));
        QCOMPARE(rig.meter().powerLimit, 17000u);
        QCOMPARE(fieldDuringFlash, QList<QColor>{QColor(0x00, 0xFF, 0x00)});
        QCOMPARE(page.penaltyLamp()->color(), QColor(0x00, 0xFF, 0x00));
    } else if (limitRead) {
        QCOMPARE(rig.commands(), QStringList{"04/13"});
        // A refused write flashes nothing and leaves the meter's limit at 1.
        QVERIFY(fieldDuringFlash.isEmpty());  // only the link's status text tells
        QCOMPARE(rig.meter().powerLimit, 1u);
    } else {
        QVERIFY(rig.commands().isEmpty());
        // With the limit not read, the field flashes red and no frame goes out.
        QCOMPARE(fieldDuringFlash, QList<QColor>{QColor(0xFF, 0x00, 0x00)});
    }
    // 20000 = 0x4E20, so the payload is 20 4E 00 00.
    QCOMPARE(powerLimitPayload(20000), QByteArray::fromHex("204E0000"));
}

void TestEnergy::sevenSegmentGlyphs()
{
    // Every character the page shows lights a distinct pattern; a point has
    // no segments of its own.
    QSet<int> seen;
    for (QChar c : QStringLiteral("0123456789-"))
        seen.insert(SevenSegmentDisplay::segmentsOf(c));
    // Eleven characters give eleven distinct patterns, so no two digits, nor a digit and the dash,
    // look alike.
    QCOMPARE(seen.size(), 11);
    // '8' lights all seven segments, the low seven bits 0x7F.
    QCOMPARE(SevenSegmentDisplay::segmentsOf(QLatin1Char('8')), 0x7F);
    QCOMPARE(SevenSegmentDisplay::segmentsOf(QLatin1Char('.')), 0);

    // The display draws its text right-aligned: a grab shows lit segments.
    SevenSegmentDisplay display(9);
    // Without a size the grab would have no pixels to count.
    display.resize(display.sizeHint());
    display.setText(QStringLiteral("8.88"));
    const QImage lit = display.grab().toImage();
    // Dimmed, the display must have no pixel in the exact lit green. With it lit, more than 50
    // such pixels must show.
    display.setLit(false);
    const QImage dim = display.grab().toImage();
    auto countColour = [](const QImage& image, const QColor& colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    };
    QVERIFY(countColour(lit, QColor(0x00, 0xFF, 0x00)) > 50);
    QCOMPARE(countColour(dim, QColor(0x00, 0xFF, 0x00)), 0);
}

// QTEST_MAIN supplies main() with an application object, which the widgets need. The .moc include
// is required because the Q_OBJECT test class lives in this .cpp.
QTEST_MAIN(TestEnergy)
#include "tst_energy.moc"
