// Group commands on a line of three simulated meters in virtual time: the
// broadcast frames and their waits, finding and setting a meter's address
// by its factory number with the page's colours, notices and button, the
// zero factory number refused before anything is sent, replies too short to
// hold an address, and the help panels.
#include "group/group_commands.h"
#include "group/ui/group_page.h"
#include "link/meter_link.h"
#include "probe_line.h"
#include "widgets/help_panel.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using namespace solvex;
using namespace solvex::sim;
using solvex::testing::ProbeLine;
using solvex::testing::ScriptedLine;

namespace {

const QDateTime kMeterClock(QDate(2024, 5, 17), QTime(12, 0, 0), Qt::UTC);
constexpr std::uint32_t kFactoryA = 20210001;
constexpr std::uint32_t kFactoryC = 20210003;

// Meters A, B and C on one line, the link and the group page.
struct Rig {
    Rig()
    {
        const auto state = presetLine(QStringLiteral("three"), kMeterClock);
        bus = std::make_unique<SimBus>(*state);
        line = std::make_unique<SimLine>(*bus);
        probe = std::make_unique<ProbeLine>(*line);
        link = std::make_unique<MeterLink>(*probe);
        link->statusSink = [this](const QString& text) { panel2 = text; };
        line->open();
        page = std::make_unique<GroupPage>(*link);
        page->show();
    }

    MeterState& meter(int i) { return bus->meters().at(std::size_t(i)).state(); }
    MeterActivity activity(int i) const { return bus->meters().at(std::size_t(i)).activity(); }

    // The frames heard, without their checksums.
    QList<QByteArray> frames() const
    {
        QList<QByteArray> out;
        for (const RequestRecord& r : bus->requests())
            out << r.frame.left(r.frame.size() - kCrcSize);
        return out;
    }

    std::unique_ptr<SimBus> bus;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<ProbeLine> probe;
    std::unique_ptr<MeterLink> link;
    std::unique_ptr<GroupPage> page;
    QString panel2;
};

QColor base(QWidget* w) { return w->palette().color(QPalette::Base); }

// What the page shows during one pause of a given length.
struct Seen {
    bool pauseSeen = false;
    QColor addressColour;
    bool noticeVisible = false;
    QString notice;
    bool setEnabled = false;
    bool blinkEnabled = true;
};

void watchPause(Rig& rig, int ms, Seen& seen)
{
    rig.probe->onSleep = [&rig, ms, &seen](int pause) {
        if (pause != ms)
            return;
        seen.pauseSeen = true;
        seen.addressColour = base(rig.page->addressEdit());
        seen.noticeVisible = rig.page->noticeLabel()->isVisible();
        seen.notice = rig.page->noticeLabel()->text();
        seen.setEnabled = rig.page->setButton()->isEnabled();
        seen.blinkEnabled = rig.page->blinkButton()->isEnabled();
    };
}

const QColor kLime(0x00, 0xFF, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

}  // namespace

class TestGroup : public QObject {
    Q_OBJECT
private slots:
    void payloads_data();
    void payloads();
    void blink();
    void showAndHideFactoryNumber_data();
    void showAndHideFactoryNumber();
    void findByFactoryNumber_data();
    void findByFactoryNumber();
    void zeroFactoryNumberRefused_data();
    void zeroFactoryNumberRefused();
    void setAddressByFactoryNumber();
    void everyMeterTakesItsFactoryNumber();
    void shortAndOddReplies_data();
    void shortAndOddReplies();
    void copyAndFields();
    void helpPanels();
};

void TestGroup::payloads_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("15 minutes") << showFactoryNumberPayload(15) << QByteArray::fromHex("15");
    QTest::newRow("30 minutes") << showFactoryNumberPayload(30) << QByteArray::fromHex("30");
    QTest::newRow("10 minutes") << showFactoryNumberPayload(10) << QByteArray::fromHex("10");
    QTest::newRow("1 minute") << showFactoryNumberPayload(1) << QByteArray::fromHex("01");
    QTest::newRow("stop") << showFactoryNumberPayload(0) << QByteArray::fromHex("00");
    QTest::newRow("factory 12345678") << factoryAddressPayload(12345678) << QByteArray::fromHex("4E61BC00");
    QTest::newRow("factory and address")
        << factoryAddressPayload(12345678, 99999999) << QByteArray::fromHex("4E61BC00FFE0F505");
    QTest::newRow("every meter") << factoryAddressPayload(0, 0) << QByteArray(8, '\0');
}

void TestGroup::payloads()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    QCOMPARE(payload.toHex(' '), expected.toHex(' '));
}

void TestGroup::blink()
{
    Rig rig;
    Seen seen;
    watchPause(rig, GroupTiming::AfterBlink, seen);
    const std::int64_t start = rig.line->nowMs();

    rig.page->blinkButton()->click();

    QCOMPARE(rig.frames(), QList<QByteArray>{QByteArray::fromHex("0000000000800100")});
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rig.activity(i).blinks, 1);
    // The button stays disabled through the 3250 ms wait.
    QVERIFY(seen.pauseSeen);
    QVERIFY(!seen.blinkEnabled);
    QVERIFY(rig.page->blinkButton()->isEnabled());
    const std::int64_t spent = rig.line->nowMs() - start;
    QVERIFY2(spent >= 3250 && spent < 3400, qPrintable(QString::number(spent)));
}

void TestGroup::showAndHideFactoryNumber_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("default minute") << 1 << false << QByteArray::fromHex("000000000180033001");
    QTest::newRow("15 minutes") << 15 << false << QByteArray::fromHex("000000000180033015");
    QTest::newRow("30 minutes") << 30 << false << QByteArray::fromHex("000000000180033030");
    QTest::newRow("hide") << 15 << true << QByteArray::fromHex("000000000180033000");
}

void TestGroup::showAndHideFactoryNumber()
{
    QFETCH(int, minutes);
    QFETCH(bool, hide);
    QFETCH(QByteArray, frame);
    Rig rig;
    QCOMPARE(rig.page->minutesSpin()->value(), 1);
    QCOMPARE(rig.page->minutesSpin()->minimum(), 1);
    QCOMPARE(rig.page->minutesSpin()->maximum(), 30);
    rig.page->minutesSpin()->setValue(minutes);
    const std::int64_t start = rig.line->nowMs();

    (hide ? rig.page->hideNumberButton() : rig.page->showNumberButton())->click();
    // No wait beyond sending the frame.
    QVERIFY(rig.line->nowMs() - start < 50);

    // The meters take the frame once the line has been quiet for a while.
    rig.line->sleepMs(200);
    QCOMPARE(rig.frames(), QList<QByteArray>{frame});
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rig.activity(i).showFactoryMinutes, hide ? 0 : minutes);
}

void TestGroup::findByFactoryNumber_data()
{
    QTest::addColumn<std::uint32_t>("factory");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("address");
    QTest::newRow("meter C") << kFactoryC << true << "103";
    QTest::newRow("meter A") << kFactoryA << true << "101";
    QTest::newRow("no such meter") << std::uint32_t(12345678) << false << "0";
}

void TestGroup::findByFactoryNumber()
{
    QFETCH(std::uint32_t, factory);
    QFETCH(bool, found);
    QFETCH(QString, address);
    Rig rig;
    const QColor normal = base(rig.page->addressEdit());
    rig.page->showFactoryNumber(factory);
    Seen seen;
    watchPause(rig, GroupPage::kFindMarkMs, seen);

    rig.page->findButton()->click();

    QCOMPARE(rig.frames().value(0), QByteArray::fromHex("000000000480030F") + le32(factory));
    QCOMPARE(rig.page->addressEdit()->text(), address);
    QVERIFY(seen.pauseSeen);
    QCOMPARE(seen.addressColour, found ? kLime : kRed);
    QCOMPARE(seen.noticeVisible, !found);
    if (!found) {
        QCOMPARE(seen.notice, QStringLiteral("Счетчик с данным номером не отвечает"));
        QCOMPARE(rig.panel2, QStringLiteral("Счетчик НЕ отвечает! "));
        QCOMPARE(rig.frames().size(), 3);  // the link's two repeats
    }
    QCOMPARE(seen.setEnabled, found);
    QCOMPARE(rig.page->setButton()->isEnabled(), found);
    // After the second: window colour, notice hidden.
    QCOMPARE(base(rig.page->addressEdit()), normal);
    QVERIFY(rig.page->noticeLabel()->isHidden());

    // A failed search after a good one disables "Установить" again.
    if (found) {
        rig.page->ESBPosEdit11()->setText(QStringLiteral("87654321"));
        rig.page->findButton()->click();
        QVERIFY(!rig.page->setButton()->isEnabled());
    }
}

void TestGroup::zeroFactoryNumberRefused_data()
{
    QTest::addColumn<QString>("factoryText");
    QTest::addColumn<bool>("set");  // "Установить" rather than "Узнать"
    QTest::newRow("Узнать, empty") << "" << false;
    QTest::newRow("Узнать, 0") << "0" << false;
    QTest::newRow("Узнать, 00000000") << "00000000" << false;
    QTest::newRow("Установить, empty") << "" << true;
    QTest::newRow("Установить, 0") << "0" << true;
}

void TestGroup::zeroFactoryNumberRefused()
{
    QFETCH(QString, factoryText);
    QFETCH(bool, set);
    Rig rig;
    // A failed search first, so that the refusal's own text must replace
    // the search failure's.
    rig.page->showFactoryNumber(12345678);
    rig.page->findButton()->click();
    rig.page->setButton()->setEnabled(true);  // as after an earlier success
    rig.bus->clearLog();

    rig.page->ESBPosEdit11()->setText(factoryText);
    Seen seen;
    watchPause(rig, GroupPage::kNoticeMs, seen);
    (set ? rig.page->setButton() : rig.page->findButton())->click();

    QVERIFY(rig.bus->requests().empty());
    QVERIFY(seen.pauseSeen);
    QVERIFY(seen.noticeVisible);
    QCOMPARE(seen.notice, QStringLiteral("Заводской № не может быть нулевым"));
    QVERIFY(rig.page->noticeLabel()->isHidden());

    // The operations refuse 0 on their own too.
    QCOMPARE(FindAddressByFactoryNumber(*rig.link, 0).outcome, FactoryAddressResult::Outcome::ZeroRefused);
    QCOMPARE(SetAddressByFactoryNumber(*rig.link, 0, 5).outcome, FactoryAddressResult::Outcome::ZeroRefused);
    QVERIFY(rig.bus->requests().empty());
}

void TestGroup::setAddressByFactoryNumber()
{
    Rig rig;
    const QColor normal = base(rig.page->addressEdit());
    rig.page->showFactoryNumber(kFactoryC);
    rig.page->findButton()->click();
    QVERIFY(rig.page->setButton()->isEnabled());
    rig.page->addressEdit()->setText(QStringLiteral("555"));
    rig.bus->clearLog();
    Seen seen;
    watchPause(rig, GroupPage::kSetMarkMs, seen);
    QList<int> pauses;
    auto watch = rig.probe->onSleep;
    rig.probe->onSleep = [&](int ms) {
        if (ms >= 10)
            pauses << ms;
        watch(ms);
    };

    rig.page->setButton()->click();

    QCOMPARE(rig.frames(), QList<QByteArray>{QByteArray::fromHex("0000000008800310") + le32(kFactoryC) + le32(555)});
    // Reply read 100 ms after the request, then the 2 s mark.
    QCOMPARE(pauses, (QList<int>{100, 80, 2000}));
    QCOMPARE(addressNumber(rig.meter(2).address), 555u);
    QCOMPARE(seen.addressColour, kLime);
    QCOMPARE(base(rig.page->addressEdit()), normal);

    // Address 0 is refused by the meter (status 2): red.
    rig.page->addressEdit()->setText(QStringLiteral("0"));
    rig.page->setButton()->click();
    QCOMPARE(seen.addressColour, kRed);
    QCOMPARE(addressNumber(rig.meter(2).address), 555u);
}

void TestGroup::everyMeterTakesItsFactoryNumber()
{
    Rig rig;
    QList<int> pauses;
    rig.probe->onSleep = [&](int ms) {
        if (ms >= 10)
            pauses << ms;
    };

    rig.page->setAllButton()->click();

    QCOMPARE(rig.frames(), QList<QByteArray>{QByteArray::fromHex("0000000008800310") + QByteArray(8, '\0')});
    QCOMPARE(pauses, QList<int>{100});  // and no reply read
    for (int i = 0; i < 3; ++i)
        QCOMPARE(addressNumber(rig.meter(i).address), rig.meter(i).factoryNumber);
}

void TestGroup::shortAndOddReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("address");  // field after "Узнать"
    QTest::newRow("four bytes") << 0 << QByteArray::fromHex("67000000") << true << "103";
    QTest::newRow("longer reply") << 0 << QByteArray::fromHex("6700000099") << true << "103";
    QTest::newRow("three bytes") << 0 << QByteArray::fromHex("670000") << false << "7";
    QTest::newRow("one byte") << 0 << QByteArray::fromHex("67") << false << "7";
    QTest::newRow("empty") << 0 << QByteArray() << false << "7";
    QTest::newRow("error status") << 2 << QByteArray::fromHex("67000000") << false << "7";
}

void TestGroup::shortAndOddReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, payload);
    QFETCH(bool, found);
    QFETCH(QString, address);
    ScriptedLine line;
    MeterLink link(line);
    GroupPage page(link);
    page.show();
    page.showFactoryNumber(kFactoryC);
    page.addressEdit()->setText(QStringLiteral("7"));
    const Address from = addressFromNumber(103);
    QList<QColor> marks;  // the address field's colour during each mark
    line.onSleep = [&](int ms) {
        if (ms == GroupPage::kFindMarkMs || ms == GroupPage::kSetMarkMs)
            marks << base(page.addressEdit());
    };

    // "Узнать": only a reply with all four address bytes finds the meter.
    line.replies.push_back(ReplyFrame::make(from, std::uint8_t(status), Cmd::FindAddressByFactory, payload));
    page.findButton()->click();
    QCOMPARE(page.addressEdit()->text(), address);
    QCOMPARE(page.setButton()->isEnabled(), found);
    QCOMPARE(marks, QList<QColor>{found ? kLime : kRed});
    QCOMPARE(page.noticeLabel()->text().isEmpty(), found);

    // "Установить" with the same reply: lime only when it confirms the
    // address asked for.
    marks.clear();
    page.setButton()->setEnabled(true);
    page.addressEdit()->setText(QStringLiteral("103"));
    line.replies.push_back(ReplyFrame::make(from, std::uint8_t(status), Cmd::SetAddressByFactory, payload));
    page.setButton()->click();
    QCOMPARE(marks, QList<QColor>{found ? kLime : kRed});

    // A meter that answers with another address than the one asked for: red.
    marks.clear();
    line.replies.push_back(ReplyFrame::make(from, 0, Cmd::SetAddressByFactory, le32(999)));
    page.setButton()->click();
    QCOMPARE(marks, QList<QColor>{kRed});
    QCOMPARE(line.requests.size(), 3);
}

void TestGroup::copyAndFields()
{
    Rig rig;
    GroupPage& p = *rig.page;
    // Initial values: factory number 1, "Установить" disabled, notice hidden.
    QCOMPARE(p.ESBPosEdit11()->text(), QStringLiteral("1"));
    QVERIFY(!p.setButton()->isEnabled());
    QVERIFY(p.noticeLabel()->isHidden());
    QCOMPARE(p.setButton()->toolTip(), QStringLiteral("Установить сетевой адрес\n      равный\nзаводскому номеру"));
    QCOMPARE(p.ESBPosEdit11()->toolTip(), QStringLiteral("Введите заводской номер"));

    // Digits only, up to the ten of a 32-bit number, in both fields.
    p.ESBPosEdit11()->clear();
    QTest::keyClicks(p.ESBPosEdit11(), QStringLiteral("12345678901x"));
    QCOMPARE(p.ESBPosEdit11()->text(), QStringLiteral("1234567890"));
    p.addressEdit()->clear();
    QTest::keyClicks(p.addressEdit(), QStringLiteral("a99999999999"));
    QCOMPARE(p.addressEdit()->text(), QStringLiteral("9999999999"));
    // A factory number read whole is shown whole; one not read leaves the
    // field empty.
    p.showFactoryNumber(4000000000u);
    QCOMPARE(p.ESBPosEdit11()->text(), QStringLiteral("4000000000"));
    p.showFactoryNumber(std::nullopt);
    QCOMPARE(p.ESBPosEdit11()->text(), QString());
    p.showFactoryNumber(12345678);

    // "------->" copies the factory number into the address field.
    p.copyButton()->click();
    QCOMPARE(p.addressEdit()->text(), QStringLiteral("12345678"));
    QVERIFY(rig.bus->requests().empty());
}

void TestGroup::helpPanels()
{
    Rig rig;
    GroupPage& p = *rig.page;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(p.helpPanel(i)->isVisible());
        QCOMPARE(p.helpPanel(i)->toolTip(), QStringLiteral("Щелкните, чтобы скрыть"));
        QVERIFY(!p.helpPanel(i)->text().contains(QLatin1Char('\r')));
    }
    QCOMPARE(p.helpPanel(0)->text().count(QLatin1Char('\n')), 11);  // twelve lines

    // A click on the lowest panel hides the upper one and leaves itself.
    QTest::mouseClick(p.helpPanel(2), Qt::LeftButton);
    QVERIFY(p.helpPanel(0)->isHidden());
    QVERIFY(p.helpPanel(1)->isVisible());
    QVERIFY(p.helpPanel(2)->isVisible());
}

QTEST_MAIN(TestGroup)
#include "tst_group.moc"
