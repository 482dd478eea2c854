// The meter clock: write payloads at fixed workstation clocks, the wait for
// the millisecond window, the outcomes of the write, the re-read and its
// time-of-day comparison, and the dialog "Запись даты / времени " driven
// through the main window in virtual time.
#include "parameters/clock_ops.h"
#include "fault_text.h"

#include "link/meter_link.h"
#include "parameters/system_clock_settings.h"
#include "widgets/field_flash.h"
#include "widgets/lamp_button.h"
#include "session/password_exchange.h"
#include "window_rig.h"

#include <QFrame>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>

using namespace solvex;
using namespace solvex::sim;
using namespace rig;

// These declarations let QTest::addColumn and QFETCH carry the two enum types as data-table
// columns.
Q_DECLARE_METATYPE(solvex::ClockWriteMode)
Q_DECLARE_METATYPE(solvex::ClockWriteOutcome)

namespace {

// The time is built in UTC, so the expected payloads and differences do not depend on the test
// machine's time zone or daylight saving.
QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

using testsupport::fault;

// Meter A with a link and a workstation clock that runs with the line.
struct ClockRig {
    // Builds meter "a" with the given clock and opens the simulated line. The link is addressed to
    // meter A, and every status text the link reports is kept in panel2.
    explicit ClockRig(const QDateTime& meterClock = kMeterClock)
    {
        auto state = presetLine(QStringLiteral("a"), meterClock);
        bus = std::make_unique<SimBus>(*state);
        line = std::make_unique<SimLine>(*bus);
        line->open();
        link = std::make_unique<MeterLink>(*line);
        link->setCurrentAddress(addressFromNumber(kAddressA));
        link->statusSink = [this](const QString& text) { panel2 = text; };
        reader = std::make_unique<ParamReader>(*link);
        // Each clock reading records the line time and returns pcAtLineZero plus the line's
        // elapsed milliseconds. Workstation time therefore advances only when the line's virtual
        // clock does, and a test picks the workstation time by moving pcAtLineZero.
        clock = [this] {
            readings.append(line->nowMs());
            return pcAtLineZero.addMSecs(qint64(line->nowMs()));
        };
    }
    // QVERIFY inside this helper returns only from the helper. A refused password is recorded as a
    // failure, but the calling test keeps running.
    void openSession() { QVERIFY(sendOpenSession(*link, 11111111).accepted); }
    SimMeter& meter() { return bus->meters().front(); }
    // Only meaningful once the bus has heard at least one request; otherwise there is no last
    // frame.
    const QByteArray& lastFrame() const { return bus->requests().back().frame; }

    // By default the workstation and the meter agree at line time zero, until a test moves this
    // value.
    QDateTime pcAtLineZero = kMeterClock;
    QList<std::int64_t> readings;  // line times of the clock readings
    PcClock clock;
    QString panel2;
    std::unique_ptr<SimBus> bus;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<MeterLink> link;
    std::unique_ptr<ParamReader> reader;
};

}  // namespace

class TestClockWrite : public QObject {
    Q_OBJECT
private slots:
    void payloads_data();
    void payloads();
    void dateOutsideTheMetersCentury();
    void sendWindow_data();
    void sendWindow();
    void outcomes_data();
    void outcomes();
    void rereadComparison_data();
    void rereadComparison();
    void dialogSetsTheClockAndTheDifferenceShrinks();
    void dialogRefusals_data();
    void dialogRefusals();
    void dialogControls();
    void refreshButton();
    void settingsCandidates_data();
    void settingsCandidates();
};

// Each row gives clockWritePayload a mode, a single workstation reading and a correction in hours,
// and expects the exact payload bytes. The rows cover second 59, going back over midnight,
// crossing a year both ways, and landing on 29 February.
void TestClockWrite::payloads_data()
{
    QTest::addColumn<ClockWriteMode>("mode");
    QTest::addColumn<QDateTime>("reading");
    QTest::addColumn<int>("correction");
    QTest::addColumn<QByteArray>("expected");

    const auto T = ClockWriteMode::Time;
    const auto DT = ClockWriteMode::DateTime;
    const auto D = ClockWriteMode::Date;
    QTest::newRow("time 10:15:42.600 +3") << T << at(2014, 3, 5, 10, 15, 42, 600) << 3 << QByteArray::fromHex("431513");
    QTest::newRow("time at second 59 stays 59") << T << at(2014, 3, 5, 10, 15, 59, 600) << 0
                                                << QByteArray::fromHex("591510");
    QTest::newRow("time -12 back over midnight") << T << at(2015, 1, 1, 5, 0, 0, 600) << -12
                                                 << QByteArray::fromHex("010017");
    QTest::newRow("date 5 March 2014, correction ignored") << D << at(2014, 3, 5, 22, 0, 0) << 5
                                                           << QByteArray::fromHex("03050314");
    QTest::newRow("date on a Sunday") << D << at(2024, 5, 19, 0, 0, 0) << 0 << QByteArray::fromHex("07190524");
    QTest::newRow("date and time +2 into the new year") << DT << at(2014, 12, 31, 22, 30, 10, 400) << 2
                                                        << QByteArray::fromHex("11300004010115");
    QTest::newRow("date and time -1 back into the old year") << DT << at(2015, 1, 1, 0, 30, 0, 400) << -1
                                                             << QByteArray::fromHex("01302303311214");
    QTest::newRow("date and time 23:59:59 keeps the day") << DT << at(2024, 2, 28, 23, 59, 59, 400) << 0
                                                          << QByteArray::fromHex("59592303280224");
    QTest::newRow("date and time +12 onto 29 February") << DT << at(2024, 2, 28, 13, 0, 0, 400) << 12
                                                         << QByteArray::fromHex("01000104290224");
}

void TestClockWrite::payloads()
{
    QFETCH(ClockWriteMode, mode);
    QFETCH(QDateTime, reading);
    QFETCH(int, correction);
    QFETCH(QByteArray, expected);
    // The payload is optional. An empty one means nothing may be sent, as
    // dateOutsideTheMetersCentury shows.
    const auto payload = clockWritePayload(mode, reading, correction);
    QVERIFY(payload);
    // Both sides are printed as spaced uppercase hex, so a failure shows the two byte strings side
    // by side.
    QCOMPARE(payload->toHex(' ').toUpper(), expected.toHex(' ').toUpper());
}

void TestClockWrite::dateOutsideTheMetersCentury()
{
    // A workstation whose clock lost its date: nothing is sent with a date.
    QVERIFY(!clockWritePayload(ClockWriteMode::Date, at(1999, 12, 31, 12, 0, 0), 0));
    // Both ends of the range are refused, 1999 and 2099. Time mode still gives a payload for 1980
    // because it carries no date.
    QVERIFY(!clockWritePayload(ClockWriteMode::DateTime, at(2099, 12, 31, 23, 0, 0, 400), 1));
    QVERIFY(clockWritePayload(ClockWriteMode::Time, at(1980, 1, 1, 12, 0, 0, 600), 0));

    ClockRig r;
    r.openSession();
    // Moved after the session is opened, so the password exchange still runs at the default clock
    // and only the write sees the 1980 date.
    r.pcAtLineZero = at(1980, 1, 1, 12, 0, 0, 350);
    const int heard = r.bus->requestsSeen();
    QCOMPARE(writeMeterClock(*r.link, r.clock, ClockWriteMode::DateTime, 0), ClockWriteOutcome::PcDateOutOfRange);
    // The request count is unchanged, so the refusal happens before any frame goes out. The
    // operator sees the reason in panel2.
    QCOMPARE(r.bus->requestsSeen(), heard);
    QCOMPARE(r.panel2, ClockText::PcDateOutOfRange);
}

// pcStart is the workstation time when writeMeterClock starts. waitMs is how far the line clock
// must advance before the last clock reading. For example, the row at .700 waits 800 ms and reads
// at .500 of the next second.
void TestClockWrite::sendWindow_data()
{
    QTest::addColumn<ClockWriteMode>("mode");
    QTest::addColumn<QDateTime>("pcStart");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QByteArray>("payload");

    const auto T = ClockWriteMode::Time;
    const auto DT = ClockWriteMode::DateTime;
    QTest::newRow("time from .100") << T << at(2024, 5, 17, 10, 15, 42, 100) << 400 << QByteArray::fromHex("431510");
    QTest::newRow("time already at .650") << T << at(2024, 5, 17, 10, 15, 42, 650) << 0 << QByteArray::fromHex("431510");
    QTest::newRow("time from .700 waits for the next second")
        << T << at(2024, 5, 17, 10, 15, 42, 700) << 800 << QByteArray::fromHex("441510");
    // Hours, minutes and seconds from one reading after the wait: the minute
    // and the hour have turned by then.
    QTest::newRow("time across the hour") << T << at(2024, 5, 17, 10, 59, 59, 800) << 700
                                          << QByteArray::fromHex("010011");
    QTest::newRow("date and time from .100") << DT << at(2024, 5, 17, 10, 15, 42, 100) << 200
                                             << QByteArray::fromHex("43151005170524");
    QTest::newRow("date and time from .500") << DT << at(2024, 5, 17, 10, 15, 42, 500) << 800
                                             << QByteArray::fromHex("44151005170524");
    QTest::newRow("date and time across midnight") << DT << at(2024, 5, 17, 23, 59, 59, 900) << 400
                                                   << QByteArray::fromHex("01000006180524");
    QTest::newRow("date without waiting") << ClockWriteMode::Date << at(2024, 5, 17, 23, 59, 59, 900) << 0
                                          << QByteArray::fromHex("05170524");
}

void TestClockWrite::sendWindow()
{
    QFETCH(ClockWriteMode, mode);
    QFETCH(QDateTime, pcStart);
    QFETCH(int, waitMs);
    QFETCH(QByteArray, payload);

    ClockRig r;
    r.openSession();
    // Subtracts the line time already spent opening the session, so that pcAtLineZero + nowMs
    // equals pcStart at this moment.
    r.pcAtLineZero = pcStart.addMSecs(-qint64(r.line->nowMs()));
    const std::int64_t start = r.line->nowMs();
    // Only the readings taken by writeMeterClock itself count from here on.
    r.readings.clear();

    QCOMPARE(writeMeterClock(*r.link, r.clock, mode, 0), ClockWriteOutcome::Written);

    // The payload comes from the last reading, taken inside the window.
    QVERIFY(!r.readings.isEmpty());
    // The last reading lands exactly waitMs after the start. In the ".100" row, 100 + 400 puts the
    // payload's reading at .500.
    QCOMPARE(r.readings.last() - start, std::int64_t(waitMs));
    // Modes for which sendWindow gives no window skip this range check.
    if (const auto window = solvex::sendWindow(mode)) {
        // Worked example from the "across the hour" row: 10:59:59.800 + 700 ms is 11:00:00.500, so
        // ms is 500, and that must fall in [fromMs, toMs).
        const int ms = pcStart.addMSecs(waitMs).time().msec();
        QVERIFY2(ms >= window->fromMs && ms < window->toMs, qPrintable(QString::number(ms)));
    }
    const QByteArray& frame = r.lastFrame();
    // Bytes 5 to 7 of the frame must be the same fixed bytes on every clock write; the payload
    // starts at byte 8.
    QCOMPARE(frame.mid(5, 3), QByteArray::fromHex("80031A"));
    QCOMPARE(frame.mid(8, payload.size()).toHex(' ').toUpper(), payload.toHex(' ').toUpper());
    // The simulated meter took the clock it was sent.
    const QDateTime set = r.meter().state().clock;
    // For modes that carry a time, the meter's new clock as HHmmss must equal payload bytes 2, 1
    // and 0, each printed as two hex digits.
    if (mode != ClockWriteMode::Date)
        QCOMPARE(set.time().toString(QStringLiteral("HHmmss")),
                 QString::asprintf("%02x%02x%02x", quint8(payload[2]), quint8(payload[1]), quint8(payload[0])));
}

// Rows without a session expect the meter to refuse with access denied. Each fault names the
// command it hits, "03/1A". panel2 is the status text the link reports, including its trailing
// space.
void TestClockWrite::outcomes_data()
{
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<ClockWriteOutcome>("outcome");
    QTest::addColumn<QString>("panel2");
    QTest::newRow("written") << true << QString() << ClockWriteOutcome::Written << "Ошибок нет ";
    QTest::newRow("no session: status 4") << false << QString() << ClockWriteOutcome::AccessDenied
                                          << "Недостаточный уровень доступа ";
    QTest::newRow("status 2") << true << "status:03/1A:1:2" << ClockWriteOutcome::NotWritten
                              << "Недопустимый параметр команды ";
    QTest::newRow("silent") << true << "silence:03/1A" << ClockWriteOutcome::NotWritten << "Счетчик НЕ отвечает! ";
    // With no session the meter would answer status 4, but a bad checksum decides the outcome:
    // NotWritten with the CRC text, not AccessDenied.
    QTest::newRow("status 4 with a bad checksum") << false << "crc:03/1A" << ClockWriteOutcome::NotWritten
                                                  << "Ошибка CRC! ";
}

void TestClockWrite::outcomes()
{
    QFETCH(bool, session);
    QFETCH(QString, faultText);
    QFETCH(ClockWriteOutcome, outcome);
    QFETCH(QString, panel2);
    ClockRig r;
    if (session)
        r.openSession();
    if (!faultText.isEmpty())
        r.bus->addFault(fault(faultText));
    r.pcAtLineZero = at(2024, 5, 17, 15, 0, 0);
    QCOMPARE(writeMeterClock(*r.link, r.clock, ClockWriteMode::Time, 0), outcome);
    // panel2 was filled by the link's statusSink during the write.
    QCOMPARE(r.panel2, panel2);
}

// Only the time of day is compared, and workstation milliseconds are dropped. The sign is "-" when
// the meter is behind.
void TestClockWrite::rereadComparison_data()
{
    QTest::addColumn<QDateTime>("meter");
    QTest::addColumn<QDateTime>("pc");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("difference");  // "<kept>": left as it was

    // Worked example: the meter at 12:00:05 against the workstation at 12:00:07.400 gives 2 s
    // behind; the .400 is dropped.
    QTest::newRow("meter behind") << at(2024, 5, 17, 12, 0, 5) << at(2024, 5, 17, 12, 0, 7, 400) << "12:00:05"
                                  << "17.05.2024 (Пт)" << " - 00:00:02";
    QTest::newRow("meter ahead") << at(2024, 5, 17, 12, 0, 9) << at(2024, 5, 17, 12, 0, 7, 400) << "12:00:09"
                                 << "17.05.2024 (Пт)" << " + 00:00:01";
    // When the two times agree the difference is an empty optional, which this table writes as
    // "<kept>".
    QTest::newRow("equal") << at(2024, 5, 17, 12, 0, 5) << at(2024, 5, 17, 12, 0, 5, 0) << "12:00:05 0"
                           << "17.05.2024 (Пт)" << "<kept>";
    // Dates play no part, so 23:59:59 against 00:00:01 gives 23:59:58 ahead, not 2 s.
    QTest::newRow("meter before midnight, pc after") << at(2024, 5, 17, 23, 59, 59) << at(2024, 5, 18, 0, 0, 1)
                                                     << "23:59:59" << "17.05.2024 (Пт)" << " + 23:59:58";
    QTest::newRow("meter after midnight, pc before") << at(2024, 5, 18, 0, 0, 1) << at(2024, 5, 17, 23, 59, 59)
                                                     << "00:00:01" << "18.05.2024 (Сб)" << " - 23:59:58";
    // Dropping .999 matters here: 12:00:07.999 against 12:00:05 gives 2 s, not 3.
    QTest::newRow("other dates play no part") << at(2020, 1, 1, 12, 0, 5) << at(2024, 5, 17, 12, 0, 7, 999)
                                              << "12:00:05" << "01.01.2020 (Ср)" << " - 00:00:02";
}

void TestClockWrite::rereadComparison()
{
    QFETCH(QDateTime, meter);
    QFETCH(QDateTime, pc);
    QFETCH(QString, timeText);
    QFETCH(QString, dateText);
    QFETCH(QString, difference);

    ClockRig r(meter);
    r.link->setAnswerPauseMs(20);
    const int heard = r.bus->requestsSeen();
    // The workstation clock is fixed at pc, whatever the line time is.
    const auto reading = rereadMeterClock(*r.link, *r.reader, [pc] { return pc; });
    QVERIFY(reading);
    // The re-read sends exactly one request.
    QCOMPARE(r.bus->requestsSeen(), heard + 1);
    QCOMPARE(r.lastFrame().mid(5, 3), QByteArray::fromHex("800604"));
    QCOMPARE(reading->timeText, timeText);
    QCOMPARE(reading->dateText, dateText);
    QCOMPARE(reading->difference.value_or(QStringLiteral("<kept>")), difference);

    // No answer: nothing to show.
    r.bus->addFault(fault(QStringLiteral("silence:06/04")));
    // When the meter is silent the re-read returns an empty optional rather than stale fields.
    QVERIFY(!rereadMeterClock(*r.link, *r.reader, [pc] { return pc; }));
}

void TestClockWrite::dialogSetsTheClockAndTheDifferenceShrinks()
{
    // The meter runs 9:44:18 ahead of the workstation; the operator writes
    // the workstation clock with +3 hours.
    WindowRig r([](LineState& line) { line.meters.front().clock = at(2024, 5, 17, 20, 0, 0); });
    r.pcAtLineZero = at(2024, 5, 17, 10, 15, 42);
    r.openWithPassword();
    ParametersPage* par = r.page();
    // 20:00:00 minus 10:15:42 is 9:44:18, so the page's difference starts " + 09:".
    QCOMPARE(par->clockDifferenceEdit()->text().left(6), QStringLiteral(" + 09:"));
    const QString pageTimeBefore = par->meterTimeEdit()->text();

    DateTimeDialog* dialog = r.w().dateTimeDialog();
    QCOMPARE(dialog->objectName(), QStringLiteral("Write_Date_Time"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Запись даты / времени "));

    bool openMark = false, clockRunning = false;
    QString dialogTime, dialogDifference, pageTimeWhileOpen, title;
    QColor lamp, fieldAfterWrite;
    const int heard = r.heard();
    ModalScript script;
    // Once the re-read of the opening has filled the dialog and the caption
    // clock has ticked: "Время", +3, "Запись".
    script.then(when<DateTimeDialog>(
        [](DateTimeDialog* d) {
            // Waits until the opening re-read has filled the meter time and the caption clock has
            // replaced the fixed caption.
            return !d->meterTimeField()->text().isEmpty() && d->windowTitle() != DateTimeText::Caption;
        },
        [&](DateTimeDialog* d) {
            openMark = d->isOpenMark();
            clockRunning = d->captionClock()->isActive();
            dialogTime = d->meterTimeField()->text();
            dialogDifference = d->differenceField()->text();
            pageTimeWhileOpen = par->meterTimeEdit()->text();
            title = d->windowTitle();
            lamp = par->changeClockButton()->lampColor();
            d->modeButton(ClockWriteMode::Time)->click();
            d->correctionSpin()->setValue(3);
            // Queued, so the click is handled after this script step returns, inside the dialog's
            // own event loop.
            queuedClick(d->writeButton());
        }));
    // This second step runs on the dialog after the write and captures the field colour before it
    // fades.
    script.then(on<DateTimeDialog>([&](DateTimeDialog* d) { fieldAfterWrite = backgroundOf(d->meterTimeField()); }));
    par->changeClockButton()->click();  // returns after the dialog closed by itself
    QVERIFY(script.done());
    QVERIFY(script.unexpected.isEmpty());

    QVERIFY(openMark);
    QVERIFY(clockRunning);
    // The lamp is red while the dialog is open and turns magenta after it closes.
    QCOMPARE(lamp, QColor(0xFF, 0x00, 0x00));
    QCOMPARE(par->changeClockButton()->lampColor(), QColor(0xFF, 0x00, 0xFF));
    // While open, the re-read put the meter time into the dialog, not the page.
    QVERIFY(dialogTime.startsWith(QStringLiteral("20:00:")));
    QCOMPARE(pageTimeWhileOpen, pageTimeBefore);
    QCOMPARE(dialogDifference.left(6), QStringLiteral(" + 09:"));
    // The title is the date, a weekday and the running workstation time. Only a few virtual
    // seconds pass, so it reads 10:1x.
    QVERIFY2(QRegularExpression(QStringLiteral("^  17\\.05\\.2024 \\S+   10:1\\d:\\d\\d$")).match(title).hasMatch(),
             qPrintable(title));
    QCOMPARE(fieldAfterWrite, FlashColour::Lime);
    QVERIFY(!dialog->isOpenMark());
    QVERIFY(!dialog->captionClock()->isActive());

    // Opening re-read, the write, the re-read after closing.
    QCOMPARE(r.commands(heard), (QStringList{"06/04", "03/1a", "06/04"}));
    // Byte 4 is the frame's length byte, as ScriptedLine reads frames. A value of 3 means a
    // time-only payload.
    QCOMPARE(r.lastFrame(QStringLiteral("03/1a")).at(4), char(3));
    // The meter now runs the workstation's time plus 3 hours, to the second.
    const QString diff = par->clockDifferenceEdit()->text();
    // One second of slack is allowed because the comparison drops milliseconds on the workstation
    // side.
    QVERIFY2(diff == QStringLiteral(" + 03:00:00") || diff == QStringLiteral(" + 02:59:59"), qPrintable(diff));
    QCOMPARE(dialog->differenceField()->text(), diff);
    QCOMPARE(backgroundOf(par->meterTimeEdit()), FlashColour::Lime);  // the re-read's 300 ms mark

    // "Обновить" later: still three hours.
    r.line->sleepMs(5000);
    par->refreshClockButton()->click();
    QVERIFY(par->clockDifferenceEdit()->text().startsWith(QStringLiteral(" + 0")));
}

// red means the meter time field flashed red; clockRestarted means the caption clock runs again
// after the refusal. Of these rows, only status 4 expects both.
void TestClockWrite::dialogRefusals_data()
{
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<bool>("red");
    QTest::addColumn<bool>("clockRestarted");
    QTest::addColumn<QString>("panel2");
    QTest::newRow("status 4") << "status:03/1A:1:4" << true << true << "Недостаточный уровень доступа ";
    QTest::newRow("status 2") << "status:03/1A:1:2" << false << false << "Недопустимый параметр команды ";
    QTest::newRow("no answer") << "silence:03/1A" << false << false << "Счетчик НЕ отвечает! ";
}

void TestClockWrite::dialogRefusals()
{
    QFETCH(QString, faultText);
    QFETCH(bool, red);
    QFETCH(bool, clockRestarted);
    QFETCH(QString, panel2);

    WindowRig r;
    r.openWithPassword();
    r.bus->addFault(fault(faultText));

    bool stillOpen = false, running = true;
    QColor colour;
    QString seenPanel, hint;
    ModalScript script;
    script.then(when<DateTimeDialog>([](DateTimeDialog* d) { return !d->meterTimeField()->text().isEmpty(); },
                                     [](DateTimeDialog* d) { queuedClick(d->writeButton()); }));
    script.then(on<DateTimeDialog>([&](DateTimeDialog* d) {
        stillOpen = d->isVisible() && d->isOpenMark();
        running = d->captionClock()->isActive();
        colour = backgroundOf(d->meterTimeField());
        seenPanel = r.panel(MainWindow::PanelExchange);
        hint = d->writeButton()->toolTip();
        // The window's close box.
        QMetaObject::invokeMethod(d, &QWidget::close, Qt::QueuedConnection);
    }));
    r.page()->changeClockButton()->click();
    QVERIFY(script.done());

    QVERIFY(stillOpen);
    QCOMPARE(running, clockRestarted);
    QCOMPARE(colour == FlashColour::Red, red);
    // A refused or unanswered write never shows the success colour.
    QVERIFY(colour != FlashColour::Lime);
    QCOMPARE(seenPanel, panel2);
    // The hint of "Запись" appears once the button has been released.
    QCOMPARE(hint, QStringLiteral("Запись системных\nдаты/времени\nв счетчик"));
    // Closed by its close box: mark cleared, caption clock stopped.
    QVERIFY(!r.w().dateTimeDialog()->isOpenMark());
    QVERIFY(!r.w().dateTimeDialog()->captionClock()->isActive());
}

void TestClockWrite::dialogControls()
{
    WindowRig r;
    r.openWithPassword();
    DateTimeDialog* d = r.w().dateTimeDialog();
    QCOMPARE(d->modeGroup()->title(), QStringLiteral("Записать в счетчик"));
    QCOMPARE(d->modeButton(ClockWriteMode::Time)->text(), QStringLiteral("Время"));
    QCOMPARE(d->modeButton(ClockWriteMode::DateTime)->text(), QStringLiteral("Дату / Время"));
    QCOMPARE(d->modeButton(ClockWriteMode::Date)->text(), QStringLiteral("Дату"));
    // The defaults are Time mode and correction 0, with the correction limited to -12 to 12 hours.
    QCOMPARE(d->mode(), ClockWriteMode::Time);
    QCOMPARE(d->correctionSpin()->minimum(), -12);
    QCOMPARE(d->correctionSpin()->maximum(), 12);
    QCOMPARE(d->correctionSpin()->value(), 0);
    QCOMPARE(d->systemSettingsButton()->text(), QStringLiteral("Редактировать\nсистемные\nдату/время"));
    QCOMPARE(d->meterTimeField()->toolTip(), QStringLiteral("Время счетчика"));
    QVERIFY(d->differenceField()->font().bold());
    QVERIFY(d->writeButton()->toolTip().isEmpty());
    QVERIFY(d->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    for (QLineEdit* field : d->findChildren<QLineEdit*>())
        if (!qobject_cast<QAbstractSpinBox*>(field->parentWidget()))  // the spin box's own editor
            QVERIFY(!field->accessibleName().isEmpty());
    QVERIFY(!d->correctionSpin()->accessibleName().isEmpty());

    // "Дату" disables the correction, any other mode enables it.
    d->modeButton(ClockWriteMode::Date)->click();
    QVERIFY(!d->correctionPanel()->isEnabled());
    d->modeButton(ClockWriteMode::DateTime)->click();
    QVERIFY(d->correctionPanel()->isEnabled());

    // The system settings: where there are none, the operator is told so.
    d->openSystemSettings = [](QString* message) {
        *message = SystemClockText::NoSettings;
        return false;
    };
    QString boxTitle, boxText;
    ModalScript script;
    script.then(when<DateTimeDialog>([](DateTimeDialog* dlg) { return !dlg->meterTimeField()->text().isEmpty(); },
                                     [](DateTimeDialog* dlg) {
                                         dlg->correctionSpin()->setValue(-5);
                                         queuedClick(dlg->systemSettingsButton());
                                     }));
    script.then(on<QMessageBox>([&](QMessageBox* box) {
        boxTitle = box->windowTitle();
        boxText = box->text();
        queuedClick(box->button(QMessageBox::Ok));
    }));
    script.then(on<DateTimeDialog>(
        [](DateTimeDialog* dlg) { QMetaObject::invokeMethod(dlg, &QWidget::close, Qt::QueuedConnection); }));
    r.page()->changeClockButton()->click();
    QVERIFY(script.done());
    QCOMPARE(boxTitle, QStringLiteral("Ошибка"));
    QCOMPARE(boxText, SystemClockText::NoSettings);

    // Mode and correction stay from one opening to the next.
    QCOMPARE(d->mode(), ClockWriteMode::DateTime);
    QCOMPARE(d->correctionHours(), -5);
}

void TestClockWrite::refreshButton()
{
    // "Обновить" works in a read-only session too.
    WindowRig r([](LineState& line) { line.meters.front().clock = at(2024, 5, 17, 11, 59, 50); });
    r.openReadOnly();
    ParametersPage* par = r.page();
    QVERIFY(!par->refreshClockButton()->isHidden());
    QVERIFY(par->changeClockButton()->isHidden());
    // Meter and workstation both advance with the line, so after three seconds the meter shows
    // 11:59:5x and the difference stays at 10 s behind.
    r.line->sleepMs(3000);
    const int heard = r.heard();
    par->refreshClockButton()->click();
    QCOMPARE(r.commands(heard), QStringList{"06/04"});
    QVERIFY(par->meterTimeEdit()->text().startsWith(QStringLiteral("11:59:5")));
    QCOMPARE(par->clockDifferenceEdit()->text(), QStringLiteral(" - 00:00:10"));
    QCOMPARE(par->meterDateEdit()->text(), QStringLiteral("17.05.2024 (Пт)"));
    QCOMPARE(backgroundOf(par->meterTimeEdit()), FlashColour::Lime);
    // QTRY polls while running the event loop, so the lime mark must fade within 2 s.
    QTRY_VERIFY_WITH_TIMEOUT(backgroundOf(par->meterTimeEdit()) != FlashColour::Lime, 2000);
}

void TestClockWrite::settingsCandidates_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("first");
    // A colon-separated desktop value that includes GNOME is still recognised. An empty value
    // falls back to the same first program as GNOME.
    QTest::newRow("GNOME") << "ubuntu:GNOME" << "gnome-control-center";
    QTest::newRow("Plasma") << "KDE" << "kcmshell6";
    QTest::newRow("MATE") << "MATE" << "mate-time-admin";
    QTest::newRow("unknown") << "" << "gnome-control-center";
}

void TestClockWrite::settingsCandidates()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    // The skip comes before QFETCH, so these platforms never read the data rows.
    QSKIP("one system settings program on this platform");
#endif
    QFETCH(QString, desktop);
    QFETCH(QString, first);
    const auto candidates = systemClockSettingsCandidates(desktop);
    // Besides the first program, the list must offer at least five candidates to try in turn.
    QVERIFY(candidates.size() >= 5);
    QCOMPARE(candidates.first().program, first);
}

QTEST_MAIN(TestClockWrite)
#include "tst_clock_write.moc"
