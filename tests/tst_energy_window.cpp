// The energy, measurements and group pages in the main window on simulated
// meters in virtual time: a technician's walk through them on a three-phase
// meter, and the write controls of a read-only session.
#include "shell/ui/main_window.h"

#include "energy/ui/energy_page.h"
#include "energy/ui/limit_spin_box.h"
#include "energy/ui/seven_segment_display.h"
#include "group/ui/group_page.h"
#include "link/ui/port_page.h"
#include "measurements/ui/measurements_page.h"
#include "widgets/lamp_button.h"
#include "probe_line.h"
#include "session/ui/password_dialog.h"
#include "shell/tool_files.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace solvex;
using namespace solvex::sim;
using solvex::testing::ProbeLine;
using Q = MeasurementsPage::Quantity;

namespace {

const QDateTime kMeterClock(QDate(2024, 5, 17), QTime(12, 0, 0), Qt::UTC);
const QString kPasswordB = QStringLiteral("22222222");
constexpr std::uint32_t kFactoryB = 20210002;

// Answers the next password dialog from the event loop it runs.
void answerPasswordDialog(std::function<void(PasswordDialog*)> act)
{
    // Parented to qApp so the poll outlives this call. It must be armed before the click that
    // opens the dialog, because that click returns only after the dialog's own event loop ends.
    auto* timer = new QTimer(qApp);
    // Polls every 5 ms until a PasswordDialog is the active modal widget; ticks that come before
    // the dialog appears just return.
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        auto* dialog = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The timer stops and deletes itself on the first hit, so any later dialog is left to the
        // next call.
        timer->stop();
        timer->deleteLater();
        // Queued, so the action runs after this slot returns, inside the dialog's event loop
        // rather than from within the timer's callback.
        QMetaObject::invokeMethod(dialog, [dialog, act] { act(dialog); }, Qt::QueuedConnection);
    });
    timer->start();
}

void typePassword(PasswordDialog* d, const QString& password)
{
    // Fills the field and clicks open, taking the same path as a user who types the password and
    // confirms it.
    d->passwordField()->setText(password);
    d->openButton()->click();
}

// The tool's files in a temporary folder and the window on a line of one
// simulated meter B (three-phase).
struct Rig {
    // Builds the stack from the bottom up: the bus on the preset state, the line on the bus, the
    // probe around the line, then the files, which are started before the window is built on the
    // probe and files.
    Rig()
    {
        QVERIFY(dir.isValid());
        // Creates an empty ports/COM1 file in the temporary folder before ToolFiles starts on it.
        QDir(dir.path()).mkpath(QStringLiteral("ports"));
        QFile port(dir.path() + QStringLiteral("/ports/COM1"));
        QVERIFY(port.open(QIODevice::WriteOnly));
        const auto state = presetLine(QStringLiteral("b"), kMeterClock);
        bus = std::make_unique<SimBus>(*state);
        line = std::make_unique<SimLine>(*bus);
        probe = std::make_unique<ProbeLine>(*line);
        files = std::make_unique<ToolFiles>(dir.path());
        files->start();
        window = std::make_unique<MainWindow>(*probe, *files);
        window->show();
    }

    MainWindow& w() { return *window; }
    // The first meter on the bus. The tests set its state directly and read back what the window's
    // writes stored.
    MeterState& meter() { return bus->meters().front().state(); }
    // Turns each logged request into "xx/yy" from frame bytes 6 and 7, each as two lowercase hex
    // digits; bytes 0x06 and 0x14 give "06/14".
    QStringList commands() const
    {
        QStringList out;
        for (const auto& r : bus->requests())
            out << QStringLiteral("%1/%2")
                       .arg(quint8(r.frame.at(6)), 2, 16, QLatin1Char('0'))
                       .arg(quint8(r.frame.at(7)), 2, 16, QLatin1Char('0'));
        return out;
    }

    // Runs the link check, arms the dialog answer, then clicks open. That last click returns only
    // once the dialog has been answered.
    void open(std::function<void(PasswordDialog*)> answer)
    {
        w().portPage()->linkCheckButton()->click();
        answerPasswordDialog(std::move(answer));
        w().openButton()->click();
    }

    // Members are destroyed in reverse order, so the window goes before the files, probe, line and
    // bus it was built on, and the folder is removed last.
    QTemporaryDir dir;
    std::unique_ptr<SimBus> bus;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<ProbeLine> probe;
    std::unique_ptr<ToolFiles> files;
    std::unique_ptr<MainWindow> window;
};

// Background colour of a field, used to catch the mark the group page paints during its set pause.
QColor base(QWidget* w) { return w->palette().color(QPalette::Base); }

}  // namespace

class TestEnergyWindow : public QObject {
    Q_OBJECT
private slots:
    void technicianWalk();
    void readOnlySession();
};

void TestEnergyWindow::technicianWalk()
{
    Rig rig;
    MainWindow& w = rig.w();
    rig.meter().flags0 = 0x03;  // penalty tariff not in use
    rig.meter().powerLimit = 15000;
    rig.open([](PasswordDialog* d) { typePassword(d, kPasswordB); });
    QCOMPARE(w.currentPage(), int(MainWindow::PagePar));
    QCOMPARE(w.groupPage()->ESBPosEdit11()->text(), QString::number(kFactoryB));

    // "Расход по тарифам": the waiting page while the meter is read, then
    // the energy page.
    EnergyPage* energy = w.energyPage();
    // The probe's sleep hook fires while the meter is being read, so this set collects every page
    // shown during the read.
    QSet<int> pagesDuringRead;
    rig.probe->onSleep = [&](int) { pagesDuringRead << w.currentPage(); };
    // Clearing the log first leaves commands() holding only the four requests of the energy read.
    rig.bus->clearLog();
    w.navButton(MainWindow::NavEnergy)->click();
    // Reset so that later sleeps no longer write into pagesDuringRead, whose reference would
    // otherwise stay captured.
    rig.probe->onSleep = nullptr;
    QCOMPARE(pagesDuringRead, QSet<int>{MainWindow::PageWait});
    QCOMPARE(rig.commands(), (QStringList{"06/14", "06/13", "06/35", "06/07"}));
    QCOMPARE(w.currentPage(), int(MainWindow::PageEn));
    QCOMPARE(w.page(MainWindow::PageEn)->objectName(), QStringLiteral("En"));
    QCOMPARE(energy->tariffCountEdit()->text(), QStringLiteral("6"));
    QCOMPARE(energy->energyDisplay(1)->text(), QStringLiteral("15234.78"));
    QCOMPARE(energy->limitEdit()->value(), 15000);
    QCOMPARE(energy->penaltyBox()->text(), QStringLiteral("5-й тариф Не Задействован"));
    QVERIFY(energy->penaltyBox()->isEnabled());
    QVERIFY(!energy->writeButton()->isEnabled());

    // Switch the penalty tariff on, then write a limit of 30000.
    QTest::mouseClick(energy->penaltyBox(), Qt::LeftButton);
    // The click writes at once: flags0 goes from 0x03 to 0x13, adding only bit 0x10, and the write
    // button becomes enabled.
    QCOMPARE(rig.meter().flags0, std::uint8_t(0x13));
    QCOMPARE(energy->penaltyBox()->text(), QStringLiteral("5-й тариф Задействован"));
    QVERIFY(energy->writeButton()->isEnabled());
    // Selecting all first makes the typed digits replace 15000 instead of being appended to it.
    energy->limitEdit()->selectAll();
    QTest::keyClicks(energy->limitEdit(), QStringLiteral("30000"));
    energy->writeButton()->click();
    QCOMPARE(rig.meter().powerLimit, 30000u);

    // "Перечитать" shows what the meter now has.
    energy->rereadButton()->click();
    QCOMPARE(energy->limitEdit()->text(), QStringLiteral("30000"));
    QVERIFY(energy->penaltyBox()->isChecked());

    // "Параметры сети и нагрузки": the built-in three-phase row.
    MeasurementsPage* m = w.measurementsPage();
    w.navButton(MainWindow::NavMeasurements)->click();
    QCOMPARE(w.currentPage(), int(MainWindow::PagePIU));
    // Meter B is three-phase, so the three-phase panel is shown and the single-phase one stays
    // hidden.
    QVERIFY(m->threePanel()->isVisible());
    QVERIFY(m->singlePanel()->isHidden());
    QVERIFY(m->threeReadButton()->isEnabled());
    m->threeReadButton()->click();
    QCOMPARE(m->phaseField(0, Q::Power)->text(), QStringLiteral("2345.6"));
    QCOMPARE(m->phaseField(1, Q::Voltage)->text(), QStringLiteral("229.5"));
    QCOMPARE(m->phaseField(2, Q::PhaseShift)->text(), QStringLiteral("0"));  // no "phi" in the row
    QCOMPARE(m->totalField()->text(), QStringLiteral("6433.8"));
    m->freqTempReadButton()->click();
    QCOMPARE(m->temperatureField()->text(), QStringLiteral("31.2"));
    QCOMPARE(m->frequencyField()->text(), QString());  // not in the row

    // Close the session (its password dialog closed without a choice), then
    // "Группа счетчиков".
    answerPasswordDialog([](PasswordDialog* d) { d->close(); });
    w.closeButton()->click();
    QVERIFY(w.modeSwitch()->isEnabled());
    w.groupMode()->click();
    QCOMPARE(w.currentPage(), int(MainWindow::PageGroup));
    GroupPage* group = w.groupPage();
    QCOMPARE(group->ESBPosEdit11()->text(), QString::number(kFactoryB));

    // Find fills in the address of the one meter on the line, 102, and enables the set button.
    group->findButton()->click();
    QCOMPARE(group->addressEdit()->text(), QStringLiteral("102"));
    QVERIFY(group->setButton()->isEnabled());
    group->addressEdit()->setText(QStringLiteral("777"));
    QList<QColor> marks;
    // Records the field colour only on sleeps of kSetMarkMs, so the list gets one entry per mark;
    // the check below expects exactly one, in green.
    rig.probe->onSleep = [&](int ms) {
        if (ms == GroupPage::kSetMarkMs)
            marks << base(group->addressEdit());
    };
    group->setButton()->click();
    // The stored address is read back through addressNumber, so the 777 typed comes back as 777.
    QCOMPARE(addressNumber(rig.meter().address), 777u);
    QCOMPARE(marks, QList<QColor>{QColor(0x00, 0xFF, 0x00)});
}

void TestEnergyWindow::readOnlySession()
{
    Rig rig;
    MainWindow& w = rig.w();
    EnergyPage* energy = w.energyPage();
    GroupPage* group = w.groupPage();
    // Before any session: the check box disabled.
    QVERIFY(!energy->penaltyBox()->isEnabled());

    // Choosing read-only in the dialog opens the session without a password.
    rig.open([](PasswordDialog* d) { d->readOnlyButton()->click(); });
    QCOMPARE(w.session().mode(), SessionMode::OpenReadOnly);
    QVERIFY(!energy->penaltyBox()->isEnabled());
    QVERIFY(!energy->limitEdit()->isEnabled());
    QVERIFY(energy->writeButton()->isHidden());
    QVERIFY(group->setButton()->isHidden());
    // Uses isVisibleTo(group) because the group page is not the current page, so isVisible would
    // return false for the button.
    QVERIFY(group->setAllButton()->isVisibleTo(group));

    // Reading works without a password: the page fills, and the box set by
    // the read stays disabled.
    w.navButton(MainWindow::NavEnergy)->click();
    QCOMPARE(w.currentPage(), int(MainWindow::PageEn));
    QCOMPARE(energy->tariffCountEdit()->text(), QStringLiteral("6"));
    // The read checks the box from the meter's preset flags, yet the box stays disabled in a
    // read-only session.
    QVERIFY(energy->penaltyBox()->isChecked());
    QVERIFY(!energy->penaltyBox()->isEnabled());
    w.navButton(MainWindow::NavMeasurements)->click();
    w.measurementsPage()->threeReadButton()->click();
    QCOMPARE(w.measurementsPage()->totalField()->text(), QStringLiteral("6433.8"));

    // A password through "Уровень доступа": the controls come back.
    answerPasswordDialog([](PasswordDialog* d) { typePassword(d, kPasswordB); });
    // The access-level button brings up the password dialog again. The right password moves the
    // session to read-write, and the hidden or disabled write controls come back.
    w.accessLevelButton()->click();
    QCOMPARE(w.session().mode(), SessionMode::OpenReadWrite);
    QVERIFY(energy->penaltyBox()->isEnabled());
    QVERIFY(energy->limitEdit()->isEnabled());
    QVERIFY(!energy->writeButton()->isHidden());
    QVERIFY(!group->setButton()->isHidden());
}

// Creates the QApplication that qApp and the modal dialogs need, then runs both slots in turn,
// each on a fresh Rig.
QTEST_MAIN(TestEnergyWindow)
#include "tst_energy_window.moc"
