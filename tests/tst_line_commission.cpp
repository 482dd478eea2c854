// Writing the clock and a schedule file to the meters of a line, on the
// simulated line of three meters in virtual time: a silent meter, a refused
// holiday write, a damaged reply to a month write and a cancel in the middle
// of a meter, each meter's state looked at on the simulator afterwards, the
// register refreshed only for verified meters, and the report read back.
#include "group/line_commission.h"
#include "survey/ui/line_write_actions.h"
#include "survey/ui/line_write_dialog.h"
#include "survey/ui/survey_page.h"
#include "survey/ui/survey_table_model.h"
#include "parameters/model_table.h"
#include "link/meter_link.h"
#include "probe_line.h"
#include "platform/operation_progress.h"
#include "platform/xls_workbook.h"
#include "register/meter_register.h"
#include "sim/sim_bus.h"
#include "sim/sim_fault.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"
#include "tariff/schedule_file.h"
#include "tariff/tariff_model.h"
#include "xls_readback.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace solvex;
using namespace solvex::sim;

namespace {

// The simulated meters start their clocks at this UTC instant; the checks below compare meter time
// and workstation time by date and time alone, ignoring the time spec.
const QDateTime kMeterClock(QDate(2024, 5, 17), QTime(12, 0, 0), Qt::UTC);
// The workstation is 1 h 23 min 45.1 s ahead of the meters.
const QDateTime kPcStart(QDate(2024, 5, 17), QTime(13, 23, 45, 100));
// Factory numbers of the three meters of the preset line, in the order the bus holds them (A, B,
// C); the fault texts, the cancel text and the report cells name them.
constexpr std::uint32_t kA = 20210001;
constexpr std::uint32_t kB = 20210002;
constexpr std::uint32_t kC = 20210003;

// Each layer takes the one built before it: the bus from the preset, the line over the bus, the
// link over the line. Because the members are declared in that order, they are destroyed in
// reverse, so the link goes before the line and the line before the bus it refers to.
struct Rig {
    Rig()
    {
        bus = std::make_unique<SimBus>(*presetLine(QStringLiteral("three"), kMeterClock));
        line = std::make_unique<SimLine>(*bus);
        link = std::make_unique<MeterLink>(*line);
        // The line is opened once here, so every run in a test finds the port already open.
        line->open();
        // Each entry pairs a factory number with its register password; tests clear or replace
        // these to make a meter be skipped or to vary the passwords.
        meters = {{kA, QStringLiteral("11111111")}, {kB, QStringLiteral("22222222")}, {kC, QStringLiteral("33333333")}};
    }
    // Index i follows the bus order, so 0, 1 and 2 are A, B and C. The returned state is mutable,
    // and the tests read it after a run to see what actually reached the meter.
    MeterState& meter(int i) { return bus->meters().at(std::size_t(i)).state(); }
    const SimMeter& sim(int i) const { return bus->meters().at(std::size_t(i)); }
    // A fault added here stays on the bus for the rest of the rig's life, so it also affects any
    // later run in the same test.
    void fault(const QString& text) { bus->addFault(*Fault::parse(text)); }
    // The workstation clock runs with the line's virtual clock.
    PcClock pc() const
    {
        // The lambda captures this, so the clock must not outlive the Rig. Example: after 2500 ms
        // of virtual line time it returns 13:23:47.600 on 17.05.2024.
        return [this] { return kPcStart.addMSecs(qint64(line->now())); };
    }

    std::unique_ptr<SimBus> bus;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<MeterLink> link;
    QList<LineMeter> meters;
};

// A schedule none of the three meters holds: two daily schedules in the
// months, a third one named only by a holiday.
TariffModel fileModel()
{
    // The tables are created first, so that the month cells and the listing below have their
    // structure to fill.
    TariffModel m;
    CreateTable_TarRasp(m);
    CreateTable_Happy(m);
    // Weekday columns 0 to 4 get schedule 2 and columns 5 and 6 get schedule 3, which gives the
    // week 2,2,2,2,2,3,3 held in kFileWeek.
    for (int month = 0; month < kMonths; ++month)
        for (int d = 0; d < kWeekdays; ++d)
            m.schedule.cells[month][d] = QString::number(d < 5 ? 2 : 3);
    // A header for each schedule number is followed by its zone lines (hour, minute, tariff).
    // Schedule 2 gets the three zones of kZones2, while schedules 3 and 5 get one zone each, for
    // tariffs 3 and 4.
    m.listing = QStringList{listingHeader(2), listingZoneLine(QStringLiteral("00"), QStringLiteral("00"), 1),
                            listingZoneLine(QStringLiteral("07"), QStringLiteral("30"), 2),
                            listingZoneLine(QStringLiteral("22"), QStringLiteral("00"), 1), listingHeader(3),
                            listingZoneLine(QStringLiteral("00"), QStringLiteral("00"), 3), listingHeader(5),
                            listingZoneLine(QStringLiteral("00"), QStringLiteral("00"), 4)};
    // One holiday, the 8th of the third month, runs on schedule 5; this is the only place that
    // schedule is named. On the meter it appears as Holiday{8, 3, 5}.
    HolidayEntry h;
    h.date = QStringLiteral("08");
    h.month = genitiveMonthNames().at(2);
    h.monthInt = 3;
    h.numbTR = 5;
    m.holidays = {h};
    return m;
}

// What the file puts on a meter, as the simulator keeps it.
const std::vector<Zone> kZones2{{0, 0, 1}, {7, 30, 2}, {22, 0, 1}};
// The week every month must hold on a meter once it has been written, in the model's weekday
// column order.
const std::array<std::uint8_t, 7> kFileWeek{2, 2, 2, 2, 2, 3, 3};

// The bytes go through the same loader the window uses, so the run gets a file parsed exactly as
// in production; the file name is what the run reports as fileName.
LineScheduleFile writeFile(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("Линия.tr"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(scheduleFileBytes(fileModel()));
    f.close();
    QString error;
    const auto file = loadLineScheduleFile(path, &error);
    if (!file)
        qWarning() << error;
    return *file;
}

// Cancels once a step's text contains `at`.
class CancelAt final : public OperationProgress {
public:
    explicit CancelAt(QString at) : at_(std::move(at)) {}
    // Every step text is recorded. Once a text matches, the flag stays set for the rest of the
    // run, since nothing clears it; an empty at_ never cancels.
    void step(const QString& text, int, int) override
    {
        steps << text;
        if (!at_.isEmpty() && text.contains(at_))
            cancel_ = true;
    }
    bool cancelRequested() const override { return cancel_; }
    QStringList steps;

private:
    QString at_;
    bool cancel_ = false;
};

using Outcome = LineMeterResult::Outcome;

// The adapter vanishes once the bus has heard `vanishAfter` requests.
class LosingLine final : public solvex::testing::ProbeLine {
public:
    // The count comes from the requests the bus has heard, not from the bytes written. Example:
    // with 10, the first byte written after the tenth request fails, and so does every byte after
    // it.
    LosingLine(SimLine& line, SimBus& bus, int vanishAfter) : ProbeLine(line), bus_(bus), vanishAfter_(vanishAfter) {}
    bool writeByte(std::uint8_t b) override
    {
        if (lost_.isEmpty() && int(bus_.requests().size()) >= vanishAfter_)
            lost_ = QStringLiteral("Порт COM 3 (/dev/ttyUSB0): устройство отключено. ");
        // Once lost_ is set it is never cleared, and the short-circuit keeps any further byte from
        // reaching the real line.
        return lost_.isEmpty() && ProbeLine::writeByte(b);
    }
    // Waiting fails at once after the loss, so a read does not sit until its deadline.
    bool waitForByte(std::int64_t deadline) override { return lost_.isEmpty() && ProbeLine::waitForByte(deadline); }
    // The link takes a non-empty text as a lost device; the test looks for its "COM 3" part in the
    // meter's cause.
    QString deviceLostText() const override { return lost_; }

private:
    SimBus& bus_;
    int vanishAfter_;
    QString lost_;
};

}  // namespace

// Every slot builds its own Rig, so faults, clocks and meter states do not carry over from one
// test to the next.
class TestLineCommission : public QObject {
    Q_OBJECT
private slots:
    void clockRunWithSilentMeter();
    void scheduleRunWithRefusalAndDamagedReply();
    void cancelInTheMiddleOfAMeter();
    void filesRefusedBeforeAnyMeter_data();
    void filesRefusedBeforeAnyMeter();
    void lostPortStopsTheRun();
    void confirmationDialog();
    void surveyPageRunsTheTickedMeters();
};

void TestLineCommission::clockRunWithSilentMeter()
{
    Rig rig;
    rig.fault(QStringLiteral("silence:any@20210002"));
    // Meter C has no password in the register and none is typed: skipped.
    rig.meters[2].registerPassword.clear();
    // Read before the run, so that C's clock can afterwards be shown to have only moved with
    // virtual time.
    const QDateTime cBefore = rig.sim(2).clockAt(rig.line->now());
    NoProgress none;
    // An empty password means nobody typed one, so each meter uses its register password, and C,
    // with none, is skipped.
    const LineRunResult run = RunLineClock(*rig.link, rig.meters, QString(), rig.pc(), none);

    QVERIFY(run.finished());
    QCOMPARE(run.meters.size(), 3);
    const LineMeterResult& a = run.meters[0];
    QCOMPARE(a.outcome, Outcome::Verified);
    QCOMPARE(a.stateText(), QStringLiteral("записано и проверено"));
    // 101 is the network address A answers with on the preset line; the schedule test expects the
    // same value in the register.
    QCOMPARE(a.address, std::optional<std::uint32_t>(101));
    QVERIFY(a.differenceMs && std::abs(*a.differenceMs) <= 1000);
    QCOMPARE(a.verified, QStringList{QStringLiteral("часы")});
    // On the meter: the workstation's time, to the second.
    const QDateTime pcNow = rig.pc()();
    const QDateTime aClock = rig.sim(0).clockAt(rig.line->now());
    // Both sides are rebuilt without their time spec, so the UTC meter clock and the local
    // workstation time are compared by their wall values.
    QVERIFY2(std::abs(QDateTime(aClock.date(), aClock.time()).msecsTo(QDateTime(pcNow.date(), pcNow.time()))) <= 1000,
             qPrintable(aClock.toString() + QLatin1Char(' ') + pcNow.toString()));
    // The session was closed.
    QVERIFY(!rig.sim(0).sessionOpen(rig.line->now()));

    const LineMeterResult& b = run.meters[1];
    QCOMPARE(b.outcome, Outcome::Failed);
    QVERIFY(b.written.isEmpty());
    QVERIFY2(b.stateText().contains(QStringLiteral("не отвечает")), qPrintable(b.stateText()));
    QVERIFY(b.stateText().contains(QStringLiteral("ничего не записано")));

    const LineMeterResult& c = run.meters[2];
    QCOMPARE(c.outcome, Outcome::Skipped);
    QCOMPARE(c.stateText(), QStringLiteral("пропущен: нет пароля"));
    // Neither B's nor C's clock moved with the write (the run took seconds).
    QVERIFY(std::abs(rig.sim(2).clockAt(rig.line->now()).secsTo(cBefore)) < 60);

    // The link is given back as the window left it.
    QCOMPARE(rig.link->accessLevel(), 0);
    // A run must leave no saved open-session request behind, so a later idle re-open cannot repeat
    // one of its sessions.
    QVERIFY(rig.link->savedOpenSessionRequest().isEmpty());
}

void TestLineCommission::scheduleRunWithRefusalAndDamagedReply()
{
    QTemporaryDir dir;
    Rig rig;
    const LineScheduleFile file = writeFile(dir);
    // Snapshots taken before the run, against which B's LCD list and C's later months are shown to
    // be unchanged.
    const auto lcdB = rig.meter(1).lcd;
    const auto monthsC = rig.meter(2).months;
    // B refuses the holiday write; C's reply to its third month write is damaged.
    rig.fault(QStringLiteral("status:05/04@20210002:-1:3"));
    rig.fault(QStringLiteral("crc:05/08@20210003+2:1"));
    MeterRegister reg;
    for (std::uint32_t n : {kA, kB, kC}) {
        MeterRecord stale;
        stale.factoryNumber = QString::number(n);
        stale.networkAddress = QStringLiteral("999");
        stale.firmware = QStringLiteral("0.0.0.0");
        reg.WrFileTable(stale);
    }

    NoProgress none;
    const LineRunResult run = RunLineSchedule(*rig.link, rig.meters, QString(), file, rig.pc(), none);
    QVERIFY(run.finished());
    QCOMPARE(run.fileName, QStringLiteral("Линия.tr"));
    QCOMPARE(run.fileChecksum.size(), 64);

    // A: everything, read back equal.
    const LineMeterResult& a = run.meters[0];
    QCOMPARE(a.outcome, Outcome::Verified);
    QCOMPARE(a.verified, (QStringList{QStringLiteral("месяцы Январь–Декабрь"), QStringLiteral("суточные расписания № 2, 3, 5"),
                                      QStringLiteral("праздничные дни")}));
    // All twelve months of A must hold the file's week.
    for (const auto& week : rig.meter(0).months)
        QCOMPARE(week, kFileWeek);
    QCOMPARE(rig.meter(0).dailySchedules.at(2), kZones2);
    QCOMPARE(rig.meter(0).holidays, (std::vector<Holiday>{{8, 3, 5}}));
    // The LCD shows tariffs 1 to 4: 2 and 3 in the months, 4 on the holiday.
    QCOMPARE(rig.meter(0).lcd[4].parameter, 5);
    QVERIFY(rig.meter(0).lcd[4].seconds > 0);

    // B: months and daily schedules reached it, the refused holidays stopped
    // it before the LCD list.
    const LineMeterResult& b = run.meters[1];
    QCOMPARE(b.outcome, Outcome::Failed);
    QVERIFY2(b.cause.contains(QStringLiteral("праздничные дни")) && b.cause.contains(QStringLiteral("отказал")),
             qPrintable(b.cause));
    QCOMPARE(b.written, (QStringList{QStringLiteral("месяцы Январь–Декабрь"), QStringLiteral("суточные расписания № 2, 3, 5")}));
    QVERIFY(b.verified.isEmpty());
    // B's LCD list equals the snapshot, which shows the run stopped before that part.
    QVERIFY(rig.meter(1).lcd == lcdB);
    QVERIFY(!rig.sim(1).sessionOpen(rig.line->now()));

    // C: January to March reached it (March proved by reading it back), then
    // nothing more was sent.
    const LineMeterResult& c = run.meters[2];
    QCOMPARE(c.outcome, Outcome::Failed);
    QVERIFY2(c.cause.contains(QStringLiteral("месяц Март")) && c.cause.contains(QStringLiteral("CRC")), qPrintable(c.cause));
    QCOMPARE(c.written, QStringList{QStringLiteral("месяцы Январь, Февраль, Март")});
    QVERIFY(c.stateText().contains(QStringLiteral("в счетчик записаны: месяцы Январь, Февраль, Март")));
    // Months 0 to 2 hold the file's week; months 3 to 11 keep the values C had before the run.
    for (int m = 0; m < kMonths; ++m)
        QCOMPARE(rig.meter(2).months[m], m < 3 ? kFileWeek : monthsC[m]);
    // No schedule 2 exists on C, so the daily schedules were never sent after the month failure.
    QVERIFY(!rig.meter(2).dailySchedules.count(2));

    // Only A's register row takes the values read back.
    QCOMPARE(refreshRegisterAfterRun(reg, run), 1);
    QCOMPARE(reg.rowOf(QString::number(kA))->at(MeterRegister::NetworkAddress), QStringLiteral("101"));
    QCOMPARE(reg.rowOf(QString::number(kA))->at(MeterRegister::Firmware), QStringLiteral("1.11.1.1"));
    QCOMPARE(reg.rowOf(QString::number(kB))->at(MeterRegister::NetworkAddress), QStringLiteral("999"));
    QCOMPARE(reg.rowOf(QString::number(kC))->at(MeterRegister::Firmware), QStringLiteral("0.0.0.0"));

    // The report, read back by an independent reader.
    xls::Workbook book;
    LineRunWorkbook(book, run);
    // A finished run gets no "(не завершена)" suffix in its file name.
    QCOMPARE(lineRunFileName(run).endsWith(QStringLiteral("(не завершена).xls")), false);
    const QString path = dir.filePath(lineRunFileName(run));
    QVERIFY(book.save(path));
    const QJsonObject sheet = testsupport::sheetAt(testsupport::readBack(path), 0);
    QCOMPARE(testsupport::cellText(sheet, 1, 0), QStringLiteral("Запись тарифного расписания из файла"));
    QCOMPARE(testsupport::cellText(sheet, 2, 0), QStringLiteral("Файл: Линия.tr"));
    QVERIFY(testsupport::cellText(sheet, 3, 0).endsWith(run.fileChecksum));
    QCOMPARE(testsupport::cellText(sheet, 7, 0), QStringLiteral("Заводской №"));
    // With the column header in row 7, rows 8, 9 and 10 hold A, B and C; row 10 therefore carries
    // C's written parts and its cause.
    QCOMPARE(testsupport::cellText(sheet, 8, 2), QStringLiteral("записано и проверено"));
    QCOMPARE(testsupport::cellText(sheet, 10, 0), QStringLiteral("20210003"));
    QCOMPARE(testsupport::cellText(sheet, 10, 3), QStringLiteral("месяцы Январь, Февраль, Март"));
    QCOMPARE(testsupport::cellText(sheet, 10, 6), c.cause);
}

void TestLineCommission::cancelInTheMiddleOfAMeter()
{
    QTemporaryDir dir;
    Rig rig;
    const LineScheduleFile file = writeFile(dir);
    const auto monthsB = rig.meter(1).months;
    const auto monthsC = rig.meter(2).months;
    CancelAt progress(QStringLiteral("Счетчик 2 из 3 (№ 20210002): Запись тарифного расписания: 4 из 12"));
    const LineRunResult run = RunLineSchedule(*rig.link, rig.meters, QString(), file, rig.pc(), progress);

    QVERIFY(run.cancelled);
    QVERIFY(!run.finished());
    // A is finished before the cancel text for meter 2 appears, so A ends verified.
    QCOMPARE(run.meters[0].outcome, Outcome::Verified);
    const LineMeterResult& b = run.meters[1];
    QCOMPARE(b.outcome, Outcome::Cancelled);
    // The step that saw the cancel was already under way: January to May.
    QCOMPARE(b.written, QStringList{QStringLiteral("месяцы Январь, Февраль, Март, Апрель, Май")});
    for (int m = 0; m < kMonths; ++m)
        QCOMPARE(rig.meter(1).months[m], m < 5 ? kFileWeek : monthsB[m]);
    QVERIFY(!rig.sim(1).sessionOpen(rig.line->now()));
    // C is never contacted, so its months equal the snapshot.
    QCOMPARE(run.meters[2].outcome, Outcome::NotStarted);
    QVERIFY(rig.meter(2).months == monthsC);
    // Progress counts the meters and the parts.
    QVERIFY(progress.steps.contains(QStringLiteral("Счетчик 1 из 3 (№ 20210001): проверка: праздничные дни")));

    xls::Workbook book;
    LineRunWorkbook(book, run);
    QVERIFY(lineRunFileName(run).endsWith(QStringLiteral(" (не завершена).xls")));
    const QString path = dir.filePath(lineRunFileName(run));
    QVERIFY(book.save(path));
    const QJsonObject sheet = testsupport::sheetAt(testsupport::readBack(path), 0);
    QCOMPARE(testsupport::cellText(sheet, 6, 0), QStringLiteral("Запись не завершена: отменена оператором"));
    QCOMPARE(testsupport::cellText(sheet, 10, 2), QStringLiteral("отменено"));
    QCOMPARE(testsupport::cellText(sheet, 11, 2), QStringLiteral("не начато"));
}

void TestLineCommission::filesRefusedBeforeAnyMeter_data()
{
    // An empty message matches any error text, because QString::contains with an empty string
    // returns true.
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty month cell") << 0 << QStringLiteral("Январь");
    QTest::newRow("named schedule without a block") << 1 << QStringLiteral("№ 9");
    QTest::newRow("not a schedule file") << 2 << QString();
}

void TestLineCommission::filesRefusedBeforeAnyMeter()
{
    QFETCH(int, damage);
    QFETCH(QString, message);
    QTemporaryDir dir;
    TariffModel model = fileModel();
    QByteArray bytes;
    // Clearing January's fourth weekday cell leaves a month with an empty day, and the error must
    // name Январь.
    if (damage == 0)
        model.schedule.cells[0][3].clear();
    // July's first weekday now names schedule 9, which has no block in the listing.
    if (damage == 1)
        model.schedule.cells[6][0] = QStringLiteral("9");
    // Plain text that is not in the schedule file format at all.
    bytes = damage == 2 ? QByteArray("не файл расписаний\r\n") : scheduleFileBytes(model);
    const QString path = dir.filePath(QStringLiteral("x.tr"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QString error;
    // The file is refused while loading, so no link or meter is involved.
    QVERIFY(!loadLineScheduleFile(path, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TestLineCommission::lostPortStopsTheRun()
{
    Rig rig;
    // A takes 8 requests (find, 3 reads, password, write, read back, close);
    // the adapter goes during B's reads.
    LosingLine losing(*rig.line, *rig.bus, 10);
    // A separate link over the losing line; rig.link plays no part in this run.
    MeterLink link(losing);
    NoProgress none;
    const LineRunResult run = RunLineClock(link, rig.meters, QString(), rig.pc(), none);
    QVERIFY(!run.finished());
    QVERIFY2(run.stopCause.contains(QStringLiteral("устройство отключено")), qPrintable(run.stopCause));
    QCOMPARE(run.meters[0].outcome, Outcome::Verified);
    QCOMPARE(run.meters[1].outcome, Outcome::Failed);
    QVERIFY2(run.meters[1].cause.contains(QStringLiteral("COM 3")), qPrintable(run.meters[1].cause));
    QCOMPARE(run.meters[2].outcome, Outcome::NotStarted);
    // A stopped run is named as unfinished, just like a cancelled one.
    QVERIFY(lineRunFileName(run).endsWith(QStringLiteral(" (не завершена).xls")));
}

void TestLineCommission::confirmationDialog()
{
    // Only A has a register password, so before anything is typed the dialog counts 1 of 3 and
    // lists B and C as skipped.
    const QList<LineMeter> meters{{kA, QStringLiteral("11111111")}, {kB, QString()}, {kC, QString()}};
    LineWriteDialog dialog(meters, QStringLiteral("дата и время компьютера"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Запись в счетчики линии"));
    QCOMPARE(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.passwordEdit()->accessibleName(), QStringLiteral("Пароль для всех"));
    QVERIFY(dialog.countLabel()->text().contains(QStringLiteral("1 из 3")));
    QVERIFY(dialog.skippedLabel()->text().contains(QStringLiteral("20210002, 20210003")));
    QCOMPARE(dialog.runButton()->text(), QStringLiteral("Выполнить"));

    // One password for all: nobody is skipped.
    QTest::keyClicks(dialog.passwordEdit(), QStringLiteral("2222x2222"));
    // The typed non-digit is not kept in the password for all.
    QCOMPARE(dialog.passwordForAll(), QStringLiteral("22222222"));
    QVERIFY(dialog.countLabel()->text().contains(QStringLiteral("3 из 3")));
    QVERIFY(dialog.skipped().isEmpty());
    QVERIFY(!dialog.skippedLabel()->text().contains(QStringLiteral("2021")));

    // Nobody has a password: nothing to run.
    LineWriteDialog none({{kB, QString()}}, QStringLiteral("дата и время компьютера"));
    QVERIFY(!none.runButton()->isEnabled());
}

void TestLineCommission::surveyPageRunsTheTickedMeters()
{
    QTemporaryDir dir;
    Rig rig;
    rig.fault(QStringLiteral("silence:any@20210002"));
    ModelTable models;
    MeterRegister reg;
    // The register rows carry the rig's passwords, so all three ticked meters could be written
    // without a typed password.
    for (const LineMeter& m : rig.meters) {
        MeterRecord rec;
        rec.factoryNumber = QString::number(m.factoryNumber);
        rec.password = m.registerPassword;
        reg.WrFileTable(rec);
    }
    SurveyPage page(*rig.link, models, reg, dir.path(), dir.path());
    // The page's workstation clock is replaced by the virtual one, so the difference column stays
    // within a second.
    page.pcClock = rig.pc();
    // Port 3 reaches the saved report as "Порт: COM3".
    page.setPort(3);
    for (std::uint32_t n : {kA, kB, kC})
        page.table().add(n);
    page.model()->reload();
    LineWriteActions actions(page, *rig.link, reg, dir.path(), dir.path());
    int confirmations = 0;
    // Stands in for the modal dialog: the write goes ahead only when the dialog counts exactly two
    // meters, which are A and B as ticked below.
    actions.confirm = [&](LineWriteDialog& dialog) {
        ++confirmations;
        return dialog.writtenCount() == 2;
    };
    QString savedTo;
    // Accepts the proposed name and keeps it, so the test can open the file that was saved.
    actions.chooseSaveFile = [&](QWidget*, const QString& proposed) { return savedTo = proposed; };
    SurveyTableModel* model = page.model();
    QCOMPARE(model->headerData(SurveyTableModel::ColSelect, Qt::Horizontal).toString(), QStringLiteral("Выбрать"));
    // With no meter ticked, the clock button stays off.
    QVERIFY(!actions.syncClockButton()->isEnabled());

    // Ticked as assistive technology ticks it, then all of them and C off again.
    QVERIFY(model->setData(model->index(1, SurveyTableModel::ColSelect), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model->selectedFactoryNumbers(), QList<std::uint32_t>{kB});
    QVERIFY(actions.syncClockButton()->isEnabled());
    actions.selectAllButton()->click();
    model->setSelected(2, false);
    QCOMPARE(model->selectedFactoryNumbers(), (QList<std::uint32_t>{kA, kB}));
    // Saving the report stays off until a run has produced one.
    QVERIFY(!actions.saveReportButton()->isEnabled());

    // C's state before the run, to show that an unticked meter's row is not touched.
    const QString cState = page.table().text(2, SurveyTable::ColState);
    actions.syncClockButton()->click();
    QCOMPARE(confirmations, 1);
    QCOMPARE(page.table().text(0, SurveyTable::ColState), QStringLiteral("записано и проверено"));
    QVERIFY(!page.table().text(0, SurveyTable::ColDifference).isEmpty());
    QVERIFY(page.table().row(0).differenceSeconds && std::abs(*page.table().row(0).differenceSeconds) <= 1);
    QVERIFY(page.table().text(1, SurveyTable::ColState).contains(QStringLiteral("не отвечает")));
    QCOMPARE(page.table().text(2, SurveyTable::ColState), cState);
    // B did not answer, so one of the two ticked meters is verified.
    QVERIFY(actions.resultLabel()->text().contains(QStringLiteral("записано и проверено 1 из 2")));

    actions.saveReportButton()->click();
    QVERIFY(QFile::exists(savedTo));
    QVERIFY(savedTo.contains(QStringLiteral("Запись в счетчики линии")));
    const QJsonObject sheet = testsupport::sheetAt(testsupport::readBack(savedTo), 0);
    QCOMPARE(testsupport::cellText(sheet, 2, 0), QStringLiteral("Порт: COM3"));
}

QTEST_MAIN(TestLineCommission)
#include "tst_line_commission.moc"
