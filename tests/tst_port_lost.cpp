// Long sequences that stop because the adapter vanished say so, instead of
// blaming a silent meter, and the link names each cause a sequence stops on.
#include "group/group_commands.h"
#include "group/ui/group_page.h"
#include "journals/journal_read.h"
#include "journals/ui/journal_page.h"
#include "lcd/lcd_list.h"
#include "link/meter_link.h"
#include "platform/operation_progress.h"
#include "probe_line.h"
#include "tariff/tariff_exchange.h"

#include <QtTest>

using namespace solvex;

namespace {

// Wording a lost adapter must produce: sequencesNameTheLostPort accepts either this text or the
// longer "устройство порта отключено", and it rejects any "не отвечает".
constexpr auto kDeviceGone = "устройство отключено";

}  // namespace

// Data-driven QtTest case. Each *_data slot adds named rows, and QFETCH reads them in the slot of
// the same name, so every row runs and reports as a test of its own.
class TestPortLost : public QObject {
    Q_OBJECT
private slots:
    void stopCause_data();
    void stopCause();
    void sequencesNameTheLostPort_data();
    void sequencesNameTheLostPort();
};

// Each row pairs a situation keyword, matched in stopCause, with the exact stop-cause text
// expected. Only the "lost" row expects the device path "/dev/ttyUSB0" after the port name.
void TestPortLost::stopCause_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("cause");
    QTest::newRow("silent meter") << "silent" << "Счетчик не отвечает";
    QTest::newRow("address forgotten") << "noAddress" << "Адрес счетчика неизвестен, нужна проверка обмена";
    QTest::newRow("adapter pulled out") << "lost" << "Порт COM 1 (/dev/ttyUSB0): устройство отключено";
    QTest::newRow("port closed") << "closed" << "Порт COM 1 закрыт, нужна проверка обмена";
}

void TestPortLost::stopCause()
{
    QFETCH(QString, situation);
    QFETCH(QString, cause);
    testing::VanishingLine line;
    // Only "lost" sets vanishAt to 1. The other rows use 1000, far above the three requests sent
    // below, so their cause has to come from the forgotten address, the closed line or plain
    // silence.
    line.vanishAt = situation == QLatin1String("lost") ? 1 : 1000;
    MeterLink link(line);
    link.setCurrentAddress(Address{0, 0, 0, 5});
    if (situation == QLatin1String("noAddress"))
        link.forgetAddress();
    if (situation == QLatin1String("closed"))
        line.close();
    // Three different requests follow, and after them the cause text must still match the row. All
    // four situations must leave lineSilent() true.
    link.request(Cmd::ReadFactoryNumber);
    link.CRCNew();
    link.ReadCounter();
    QVERIFY(link.lineSilent());
    QCOMPARE(link.stopCauseText(), cause);
}

// One row per long operation. The slot below runs each of them on a line that vanishes at its
// first request.
void TestPortLost::sequencesNameTheLostPort_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("tariff read") << "tariffRead";
    QTest::newRow("tariff write") << "tariffWrite";
    QTest::newRow("journal read") << "journalRead";
    QTest::newRow("LCD read") << "lcdRead";
    QTest::newRow("LCD write") << "lcdWrite";
    QTest::newRow("address by factory number") << "findAddress";
}

void TestPortLost::sequencesNameTheLostPort()
{
    QFETCH(QString, operation);
    testing::VanishingLine line;
    // With vanishAt at 1 the first request already finds the adapter gone, which the final check
    // of exactly one request relies on.
    line.vanishAt = 1;
    MeterLink link(line);
    link.setCurrentAddress(Address{0, 0, 0, 5});
    NoProgress progress;

    QString shown;
    if (operation == QLatin1String("tariffRead")) {
        TariffModel model;
        const TariffReading r = ReadSchedulePage(link, model, progress);
        // The tariff read must report silence, stay incomplete and list all 12 months as unread.
        QVERIFY(r.meterSilent && !r.complete);
        QCOMPARE(r.unreadMonths.size(), 12);
        shown = r.stopCause;
    } else if (operation == QLatin1String("tariffWrite")) {
        TariffModel model;
        // Every cell gets schedule "1" and the listing holds one zone, so usedFromListing marks
        // something as used and WriteMode::UsedOnly has at least one write to attempt.
        for (auto& row : model.schedule.cells)
            row.fill(QStringLiteral("1"));
        model.listing = {listingHeader(1), listingZoneLine(QStringLiteral("00"), QStringLiteral("00"), 1)};
        model.used = usedFromListing(model.listing);
        const TariffWriteResult r = WriteSchedulePage(link, model, WriteMode::UsedOnly, 64, progress);
        QVERIFY(!r.allWritten());
        shown = r.failureText();
    } else if (operation == QLatin1String("journalRead")) {
        JournalTable table;
        const JournalReadResult r =
            Read0_Book3(link, kJournalPower, JournalHeader{100, 100, std::uint8_t(kPowerRecordLength)}, 64, QStringLiteral("1"), table, progress);
        // MeterSilent with 0 records received: the line vanished before the first batch came back.
        QCOMPARE(r.end, JournalReadEnd::MeterSilent);
        QCOMPARE(r.received, 0);
        shown = JournalPageText::silent(r.received, r.plan.stored, r.stopCause);
    } else if (operation == QLatin1String("lcdRead")) {
        const LcdReadResult r = ReadLcdList(link);
        // LCD reads and writes have a PortLost outcome of their own. The address search ends as
        // NoAnswer, so there only its text can name the lost port.
        QCOMPARE(r.outcome, LcdExchange::PortLost);
        shown = lcdReadFailureText(r);
    } else if (operation == QLatin1String("findAddress")) {
        const FactoryAddressResult r = FindAddressByFactoryNumber(link, 20210001);
        QCOMPARE(r.outcome, FactoryAddressResult::Outcome::NoAnswer);
        shown = findFailureText(r);
    } else {
        const LcdWriteResult r = WriteLcdList(link, QByteArray(36, '\0'));
        QCOMPARE(r.outcome, LcdExchange::PortLost);
        shown = lcdWriteResultText(r);
    }
    QVERIFY2(shown.contains(QString::fromUtf8(kDeviceGone)) || shown.contains(QStringLiteral("устройство порта отключено")),
             qPrintable(shown));
    // The check is case-insensitive, so a capitalised "Не отвечает" at the start of a sentence
    // also fails the row.
    QVERIFY2(!shown.contains(QStringLiteral("не отвечает"), Qt::CaseInsensitive), qPrintable(shown));
    // The sequence stopped at its first request: no repeats, nothing more.
    QCOMPARE(line.requests.size(), 1);
}

QTEST_GUILESS_MAIN(TestPortLost)
#include "tst_port_lost.moc"
