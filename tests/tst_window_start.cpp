// The tool's start and end as the program runs them: a second copy is
// refused before anything is created, and a normal run shows the port page
// with the settings of MyIni.ini and writes them back when it closes.
#include "shell/ui/tool_start.h"

#include "link/ui/port_page.h"
#include "platform/single_instance.h"
#include "shell/ui/main_window.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace solvex;
using namespace solvex::sim;

namespace {

// Both tests hand this fixed clock to presetLine, so every run builds the simulated line from the
// same time.
const QDateTime kMeterClock(QDate(2024, 5, 17), QTime(12, 0, 0), Qt::UTC);
// Each test gives its own temporary lock folder with this key, so a lock taken in one test never
// reaches the other.
const QString kKey = QStringLiteral("tst_window_start-instance");

// Checks only the owner write bit, which is the bit the schedule file is made to lack before the
// run.
bool ownerCanWrite(const QString& path)
{
    return QFile::permissions(path) & QFileDevice::WriteOwner;
}

// Writes the file whole, truncating any earlier content; the default empty bytes give an empty
// file. On failure QVERIFY returns only from this helper, so the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes = {})
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

class TestWindowStart : public QObject {
    Q_OBJECT

private slots:
    void secondCopyRefused();
    void runAndClose();
};

void TestWindowStart::secondCopyRefused()
{
    QTemporaryDir tool, locks;
    // Takes the instance lock with the same key and lock folder that runTool gets below, so
    // runTool finds the lock already held.
    SingleInstance first(kKey, locks.path());
    QVERIFY(first.tryAcquire());

    auto state = presetLine(QStringLiteral("a"), kMeterClock);
    SimBus bus(*state);
    SimLine line(bus);

    QString shown;
    bool windowSeen = false;
    // Polls every 5 ms while runTool runs its event loop. It notes whether a MainWindow ever
    // became a top-level widget, and it accepts the modal message box so that runTool can return
    // instead of blocking on it.
    QTimer answer;
    answer.setInterval(5);
    connect(&answer, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            windowSeen = windowSeen || qobject_cast<MainWindow*>(w);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    answer.start();

    ToolStartOptions options;
    options.toolFolder = tool.path();
    options.instanceKey = kKey;
    options.lockDir = locks.path();
    options.port = &line;
    const int code = runTool(options);

    // Exit code 1 means the run was refused.
    QCOMPARE(code, 1);
    QCOMPARE(shown, QStringLiteral("Программма запущена"));
    QVERIFY(!windowSeen);
    // Nothing was created or written.
    QCOMPARE(QDir(tool.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The simulated line must not have been opened by the refused run.
    QVERIFY(!line.isOpen());
}

void TestWindowStart::runAndClose()
{
    QTemporaryDir tool, locks;
    const QDir dir(tool.path());
    dir.mkpath(QStringLiteral("ports"));
    writeFile(dir.filePath(QStringLiteral("ports/COM1")));
    writeFile(dir.filePath(QStringLiteral("ports/COM2")));
    // The port settings read at start: NumbPort=2 and SpeedPort=1 are shown below as "COM 2" and
    // "4800". After speed index 2 is chosen, the file reads SpeedPort=2, so the key holds the
    // speed list's index.
    writeFile(dir.filePath(QStringLiteral("MyIni.ini")), "[Port]\nNumbPort=2\nSpeedPort=1\n");
    dir.mkpath(QStringLiteral("Тарифные расписания"));
    const QString schedule = dir.filePath(QStringLiteral("Тарифные расписания/зима.tr"));
    writeFile(schedule, "AAAA\n");
    // The schedule starts owner-read-only. The callback finds it writable during the run, and the
    // final check finds it read-only again.
    QFile::setPermissions(schedule, QFileDevice::ReadOwner);

    auto state = presetLine(QStringLiteral("a"), kMeterClock);
    SimBus bus(*state);
    SimLine line(bus);

    // The callback overwrites these; a pageShown of -1 would mean it never ran.
    int pageShown = -1;
    bool groupVisible = false;
    QString portShown, speedShown;
    bool scheduleWritable = false;

    ToolStartOptions options;
    options.toolFolder = tool.path();
    options.instanceKey = kKey;
    options.lockDir = locks.path();
    options.port = &line;
    // Called with the shown window. It takes its snapshot before any operator action, so the
    // values are those of the start.
    options.windowShown = [&](MainWindow& w) {
        pageShown = w.currentPage();
        groupVisible = w.portPage()->portGroup()->isVisible();
        portShown = w.portPage()->portList()->currentText();
        speedShown = w.portPage()->speedList()->currentText();
        scheduleWritable = ownerCanWrite(schedule);
        // The operator checks the link at 9600, then leaves by "Выход".
        QTimer::singleShot(0, &w, [&w] {
            w.portPage()->speedList()->setCurrentIndex(2);
            w.portPage()->linkCheckButton()->click();
            w.exitButton()->click();
        });
    };
    const int code = runTool(options);

    // Exit code 0 for a normal close.
    QCOMPARE(code, 0);
    QCOMPARE(pageShown, int(MainWindow::PageCom));
    QVERIFY(groupVisible);
    // MyIni.ini chose COM2 at 4800; nothing was opened at start.
    QCOMPARE(portShown, QStringLiteral("COM 2"));
    QCOMPARE(speedShown, QStringLiteral("4800"));
    // Schedule files are writable while the tool runs ...
    QVERIFY(scheduleWritable);
    // The link check sent requests over the simulated bus.
    QVERIFY(bus.requestsSeen() > 0);

    // ... and read-only again after it closes; the port is closed and the
    // port settings are written.
    QVERIFY(!ownerCanWrite(schedule));
    QVERIFY(!line.isOpen());
    QSettings ini(dir.filePath(QStringLiteral("MyIni.ini")), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Port/NumbPort")).toInt(), 2);
    QCOMPARE(ini.value(QStringLiteral("Port/SpeedPort")).toInt(), 2);
    // The working folders exist.
    for (const QString& folder : {QStringLiteral("DataCounter"), QStringLiteral("Журналы"),
                                  QStringLiteral("Тарифные расписания"), QStringLiteral("Sys")})
        QVERIFY2(dir.exists(folder), qPrintable(folder));
}

QTEST_MAIN(TestWindowStart)
#include "tst_window_start.moc"
