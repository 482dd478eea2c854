// The whole main-parameters read against simulated meters in virtual time:
// the requests in order with their pauses, the values handed to the link,
// a silent link check, steps without replies, unknown firmware, and the
// page bound as the window binds it.
#include "parameters/read_param.h"

#include "link/meter_link.h"
#include "parameters/model_table.h"
#include "parameters/ui/parameters_page.h"
#include "widgets/round_indicator.h"
#include "register/meter_register.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace solvex;
using namespace solvex::sim;

namespace {

const QDateTime kMeterClock(QDate(2024, 5, 17), QTime(12, 0, 0), Qt::UTC);  // a Friday

// The simulated line seen through the tool's serial facility, noting every
// sleep made after the last byte of a request was queued and before the
// first attempt to read its reply: the pauses between sending and receiving.
class RecordingLine : public SerialFacility {
public:
    explicit RecordingLine(SimLine& line) : line_(line) {}

    struct Gap {
        QByteArray request;   // the bytes written before the pauses
        QList<int> sleeps;    // sleeps between the last byte and the first read
    };
    QList<Gap> gaps;

    void setPortNumber(int n) override { line_.setPortNumber(n); }
    int portNumber() const override { return line_.portNumber(); }
    void setBaudRate(int b) override { line_.setBaudRate(b); }
    int baudRate() const override { return line_.baudRate(); }
    bool open(QString* e) override { return line_.open(e); }
    void close() override { line_.close(); }
    bool isOpen() const override { return line_.isOpen(); }
    bool writeByte(std::uint8_t b) override
    {
        if (!writing_) {
            gaps.append(Gap{});
            writing_ = true;
        }
        gaps.last().request.append(char(b));
        gaps.last().sleeps.clear();
        return line_.writeByte(b);
    }
    std::optional<std::uint8_t> readByte() override
    {
        writing_ = false;
        return line_.readByte();
    }
    void discardInput() override { line_.discardInput(); }
    void discardOutput() override { line_.discardOutput(); }
    std::int64_t nowMs() const override { return line_.nowMs(); }
    void sleepMs(int ms) override
    {
        if (writing_)
            gaps.last().sleeps.append(ms);
        line_.sleepMs(ms);
    }
    bool waitForByte(std::int64_t deadline) override
    {
        writing_ = false;
        return line_.waitForByte(deadline);
    }

private:
    SimLine& line_;
    bool writing_ = false;
};

// One line with one meter, a link and a reader, wired as the window does.
struct Rig {
    explicit Rig(MeterState meter)
    {
        bus.addMeter(SimMeter(std::move(meter)));
        line.open();
        reader.modelTable = &models;
        reader.pcTime = [this] {
            ++pcTimeCalls;
            return pcTimeOfDay;
        };
        reader.modelWarningSink = [this](const QString& text) { panel3 << text; };
        reader.rebuildLcdList = [this] { lcdRebuiltFor = models.locatedIdentifier(); };
    }

    // The (command, sub-command) of every frame the meters heard, in order.
    QList<QPair<int, int>> commands() const
    {
        QList<QPair<int, int>> out;
        for (const RequestRecord& r : bus.requests())
            out << qMakePair(int(ReplyFrame::byteAt(r.frame, 6)), int(ReplyFrame::byteAt(r.frame, 7)));
        return out;
    }

    SimBus bus;
    SimLine line{bus};
    RecordingLine recorder{line};
    MeterLink link{recorder};
    ModelTable models;
    ParamReader reader{link};
    QTime pcTimeOfDay = QTime(11, 0, 0);
    int pcTimeCalls = 0;
    QStringList panel3;
    QString lcdRebuiltFor = QStringLiteral("<not rebuilt>");
};

using Commands = QList<QPair<int, int>>;

const Commands kWholeRead = {
    {0x01, 0x01}, {0x02, 0x00}, {0x03, 0x32}, {0x06, 0x00}, {0x06, 0x02},
    {0x06, 0x04}, {0x06, 0x33}, {0x03, 0x03}, {0x06, 0x12}, {0x06, 0x07},
};

Fault fault(const char* text)
{
    QString error;
    const auto f = Fault::parse(QString::fromLatin1(text), &error);
    if (!f)
        qFatal("bad fault %s: %s", text, qPrintable(error));
    return *f;
}

}  // namespace

class TestParametersRead : public QObject {
    Q_OBJECT
private slots:
    void wholeReadInOrderWithPauses();
    void valuesHandedToTheLink();
    void silentLinkCheckStopsEverything();
    void unknownFirmware_data();
    void unknownFirmware();
    void stepWithoutReplyShowsEmpty();
    void pageBoundAsTheWindowBindsIt();
};

void TestParametersRead::wholeReadInOrderWithPauses()
{
    MeterState meter = presetMeterA(kMeterClock);
    // The timing reply B4 0A 00 64 00: Таз 180 s, Тр1 10 ms, Тр2 100 ms.
    meter.autoCloseSeconds = 180;
    meter.interbytePauseMs = 10;
    meter.answerPauseMs = 100;
    Rig rig(std::move(meter));
    rig.link.setAnswerPauseMs(0);

    const auto identity = rig.reader.Read_Param();
    QVERIFY(identity);
    QCOMPARE(rig.commands(), kWholeRead);

    // The link check goes to 00 00 00 00 with control byte A0; every other
    // request to the address it learned, with control byte 80.
    const auto& requests = rig.bus.requests();
    QCOMPARE(requests.front().frame.left(4), QByteArray(4, '\0'));
    QCOMPARE(ReplyFrame::byteAt(requests.front().frame, 5), std::uint8_t(0xA0));
    for (std::size_t i = 1; i < requests.size(); ++i) {
        QCOMPARE(requests[i].frame.left(4), QByteArray("\x65\x00\x00\x00", 4));  // 101
        QCOMPARE(ReplyFrame::byteAt(requests[i].frame, 5), std::uint8_t(0x80));
        QVERIFY(requests[i].crcOk);
    }

    // Pauses between sending and receiving: 1 ms after the last byte, then
    // the caller's pause (10 ms for identity and flags, Тр2 just read for the
    // constant), then the receive's own 80 ms.
    QCOMPARE(rig.recorder.gaps.size(), kWholeRead.size());
    const QList<QList<int>> expected = {
        {1, 80}, {1, 10, 80}, {1, 80}, {1, 80}, {1, 80},
        {1, 80}, {1, 80},     {1, 80}, {1, 100, 80}, {1, 10, 80},
    };
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(rig.recorder.gaps[i].sleeps, expected[i]);

    QCOMPARE(identity->timing->autoCloseSeconds, 180);
    QCOMPARE(identity->timing->byteGapMs, 10);
    QCOMPARE(identity->timing->answerPauseMs, 100);
}

void TestParametersRead::valuesHandedToTheLink()
{
    MeterState meter = presetMeterA(kMeterClock);
    meter.autoCloseSeconds = 90;
    meter.answerPauseMs = 30;
    meter.maxFrameLength = 64;
    meter.flags0 = 0x03;
    Rig rig(std::move(meter));
    rig.pcTimeOfDay = QTime(11, 0, 0);

    const auto id = rig.reader.Read_Param();
    QVERIFY(id);
    QCOMPARE(id->addressText(), QStringLiteral("101"));
    QCOMPARE(id->firmware, QStringLiteral("1.11.1.1"));
    QCOMPARE(id->maxFrameLength, std::optional<std::uint8_t>(64));
    QCOMPARE(id->factoryNumberText(), QStringLiteral("20210001"));
    QCOMPARE(id->subscriberNumberText(), QStringLiteral("12345678"));
    QCOMPARE(id->manufactureDate, QStringLiteral("15.03.2021"));
    QCOMPARE(id->initiationDate, QStringLiteral("01.04.2021"));
    QCOMPARE(id->meterConstantText(), QStringLiteral("3200"));
    QVERIFY(id->flags && id->flags->seasonChangeAllowed() && id->flags->summer());
    QVERIFY(id->clock);
    QCOMPARE(id->clock->dateText, QStringLiteral("17.05.2024 (Пт)"));
    QVERIFY(id->clock->timeText.startsWith(QStringLiteral("12:00:0")));
    // The meter runs an hour ahead of the PC clock used (plus the read's time).
    QVERIFY(id->clock->difference && id->clock->difference->startsWith(QStringLiteral(" + 01:00:0")));
    QCOMPARE(rig.pcTimeCalls, 1);

    // What the link keeps for later exchanges.
    QVERIFY(rig.link.addressKnown());
    QCOMPARE(addressNumber(rig.link.currentAddress()), 101u);
    QCOMPARE(rig.link.autoCloseSeconds(), 90);
    QCOMPARE(rig.link.answerPauseMs(), 30);
    QCOMPARE(rig.link.sessionFactoryNumber(), 20210001u);
    // The model row was located before the LCD list was rebuilt.
    QCOMPARE(id->locatedId, QStringLiteral("1.11.1.1"));
    QCOMPARE(rig.lcdRebuiltFor, QStringLiteral("1.11.1.1"));
    // A known meter clears panel 3 of an earlier meter's warning.
    QCOMPARE(rig.panel3, QStringList{QString()});

    // Recording the meter: a second read refreshes its one row; the password
    // only goes in from a password session.
    MeterRegister meters;
    meters.WrFileTable(registerRecord(*id, QStringLiteral("11111111")));
    meters.WrFileTable(registerRecord(*rig.reader.Read_Param(), std::nullopt));
    QCOMPARE(meters.rows(), (QList<QStringList>{{"20210001", "12345678", "15.03.2021", "01.04.2021",
                                                 "101", "11111111", "1.11.1.1", "", "", "", ""}}));
}

void TestParametersRead::silentLinkCheckStopsEverything()
{
    Rig rig(presetMeterA(kMeterClock));
    rig.bus.addFault(fault("silence:01/01"));
    rig.link.setCurrentAddress(addressFromNumber(101));
    int steps = 0;
    rig.reader.stepSink = [&](const MeterIdentity&, ParamStep) { ++steps; };

    QVERIFY(!rig.reader.Read_Param());
    // Only link checks went out (the first and its repeats), nothing shown.
    QVERIFY(!rig.commands().isEmpty());
    for (const auto& c : rig.commands())
        QCOMPARE(c, qMakePair(0x01, 0x01));
    QCOMPARE(steps, 0);
    QCOMPARE(rig.lcdRebuiltFor, QStringLiteral("<not rebuilt>"));

    // The address is forgotten: a request to it is refused, not sent.
    QVERIFY(!rig.link.addressKnown());
    const int heard = rig.bus.requestsSeen();
    rig.link.request(Cmd::ReadFlags);
    QVERIFY(!rig.link.CRCNew());
    rig.line.sleepMs(500);
    QCOMPARE(rig.bus.requestsSeen(), heard);

    // The next successful link check makes it known again.
    rig.bus.clearFaults();
    QVERIFY(rig.reader.Read_Param());
    QVERIFY(rig.link.addressKnown());
}

void TestParametersRead::unknownFirmware_data()
{
    QTest::addColumn<QStringList>("extraRows");  // "identifier:display"
    QTest::addColumn<QString>("located");
    QTest::addColumn<bool>("warned");
    // With only the built-in rows nothing is visible and nothing is said.
    QTest::newRow("built-in rows only") << QStringList{} << "0.0.0.0" << false;
    QTest::newRow("catch-all row says 0") << QStringList{"0.0.0.0:0"} << "0.0.0.0" << true;
    QTest::newRow("own row says 0") << QStringList{"1.11.9.9:0"} << "1.11.9.9" << true;
    QTest::newRow("own row known") << QStringList{"1.11.9.9:2", "0.0.0.0:0"} << "1.11.9.9" << false;
}

void TestParametersRead::unknownFirmware()
{
    QFETCH(QStringList, extraRows);
    QFETCH(QString, located);
    QFETCH(bool, warned);

    MeterState meter = presetMeterA(kMeterClock);
    meter.firmware = {1, 11, 9, 9};
    Rig rig(std::move(meter));

    if (!extraRows.isEmpty()) {
        QTemporaryDir sys;
        QVERIFY(sys.isValid());
        TableFile file(ModelTable::fieldDefs());
        ModelTable::fillBuiltIn(file);
        for (const QString& row : extraRows) {
            const QStringList parts = row.split(QLatin1Char(':'));
            file.appendRow({QString(), parts[0], QStringLiteral("1"), parts[1], true, true, true,
                            true, true, false});
        }
        QVERIFY(file.save(QDir(sys.path()).filePath(ModelTable::kFileName)));
        QCOMPARE(rig.models.open(sys.path()).outcome, TableOpenResult::Outcome::Loaded);
    }

    const auto id = rig.reader.Read_Param();
    QVERIFY(id);
    QCOMPARE(id->firmware, QStringLiteral("1.11.9.9"));
    QCOMPARE(id->locatedId, located);
    QCOMPARE(id->unknownModel, warned);
    QCOMPARE(rig.panel3, QStringList{warned ? QStringLiteral("Неизвестный ID! ") : QString()});
    // The read goes on to its end either way.
    QCOMPARE(rig.commands(), kWholeRead);
}

void TestParametersRead::stepWithoutReplyShowsEmpty()
{
    // A step whose reply is cut off shows nothing of an earlier reply, and
    // the read goes on: the meter is there.
    {
        Rig rig(presetMeterA(kMeterClock));
        rig.bus.addFault(fault("cut:06/02:-1:10"));
        const auto id = rig.reader.Read_Param();
        QVERIFY(id);
        QVERIFY(!id->subscriberNumber);
        QVERIFY(id->clock);
        QCOMPARE(id->manufactureDate, QStringLiteral("15.03.2021"));
        QVERIFY(id->flags);
        QCOMPARE(rig.commands().last(), qMakePair(0x06, 0x07));
    }
    // A meter that falls silent ends the read there: the rest is not read
    // (empty) instead of costing 2.6 s per remaining step.
    {
        Rig rig(presetMeterA(kMeterClock));
        rig.bus.addFault(fault("silence:06/02"));
        const auto id = rig.reader.Read_Param();
        QVERIFY(id);
        QVERIFY(!id->subscriberNumber);
        QVERIFY(!id->clock);
        QCOMPARE(rig.pcTimeCalls, 0);
        QVERIFY(id->manufactureDate.isEmpty());
        QVERIFY(!id->meterConstant);
        QVERIFY(!id->flags);
        // Three attempts at the subscriber number, then nothing more.
        QCOMPARE(rig.commands().last(), qMakePair(0x06, 0x02));
        QCOMPARE(rig.commands().count(qMakePair(0x06, 0x02)), 3);
    }
}

void TestParametersRead::pageBoundAsTheWindowBindsIt()
{
    MeterState meter = presetMeterA(kMeterClock);
    meter.flags0 = 0x03;
    Rig rig(std::move(meter));
    // One silent attempt on the factory number: one repeat, traced in
    // "Версия прошивки" after that field was filled.
    rig.bus.addFault(fault("silence:06/00:1"));

    ParametersPage page;
    rig.link.repeatTraceSink = [&](int repeat) { page.appendRepeatTrace(repeat); };
    rig.reader.stepSink = [&](const MeterIdentity& id, ParamStep step) { page.showStep(id, step); };
    // A flag click would write the flags; the read must not cause one.
    QObject::connect(&page, &ParametersPage::seasonChangeClicked, [&] {
        rig.link.request(Cmd::WriteFlags, QByteArray(8, '\0'));
        rig.link.CRCNew();
    });
    QObject::connect(&page, &ParametersPage::seasonClicked, [&] {
        rig.link.request(Cmd::WriteFlags, QByteArray(8, '\0'));
        rig.link.CRCNew();
    });

    QVERIFY(rig.reader.Read_Param());
    QCOMPARE(page.Edit8()->text(), QStringLiteral("1.11.1.11"));
    QCOMPARE(page.ESBPosEdit6()->text(), QStringLiteral("20210001"));
    QCOMPARE(page.networkAddressEdit()->text(), QStringLiteral("101"));
    QVERIFY(page.seasonChangeBox()->isChecked());
    QVERIFY(page.seasonBox()->isChecked());
    QCOMPARE(page.seasonBox()->text(), QStringLiteral("Сезон Лето"));
    QCOMPARE(page.seasonChangeIndicator()->color(), QColor(0x00, 0xFF, 0x00));
    QCOMPARE(page.seasonIndicator()->color(), QColor(0xFF, 0xFF, 0x00));
    QVERIFY(!rig.commands().contains(qMakePair(0x05, 0x06)));
}

QTEST_MAIN(TestParametersRead)
#include "tst_parameters_read.moc"
