// The whole window on the real serial facility against the simulator
// program on a pseudo-terminal: link check, opening with the password and
// recording on, the parameters page, the register, and the settings written
// at close.
#include "link/ui/port_page.h"
#include "parameters/ui/parameters_page.h"
#include "platform/port_map.h"
#include "platform/qt_serial_facility.h"
#include "register/meter_register.h"
#include "session/ui/password_dialog.h"
#include "shell/tool_files.h"
#include "shell/ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace solvex;

namespace {

// Starts the simulator program with meter A on `link`; true once it is ready.
bool startSim(QProcess& sim, const QString& link, const QStringList& options = {})
{
    sim.setProgram(QStringLiteral(SOLVEX_SIM_PROGRAM));
    sim.setArguments(QStringList{QStringLiteral("--preset"), QStringLiteral("a"), QStringLiteral("--baud"),
                                 QStringLiteral("9600"), QStringLiteral("--link"), link} +
                     options);
    sim.start();
    if (!sim.waitForStarted(5000))
        return false;
    QByteArray out;
    while (!out.contains("ready") && sim.waitForReadyRead(10000))
        out += sim.readAllStandardOutput();
    return out.contains("ready");
}

// "Открыть" with the password typed, "Сохранять в файл" ticked; true when
// the dialog was answered.
bool openWithPassword(MainWindow& w, const QString& password)
{
    bool answered = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
        if (!dialog || answered)
            return;
        answered = true;
        dialog->saveToFileBox()->setChecked(true);
        dialog->passwordField()->setText(password);
        QMetaObject::invokeMethod(dialog->openButton(), &QAbstractButton::click, Qt::QueuedConnection);
    });
    poll.start();
    w.openButton()->click();
    poll.stop();
    return answered;
}

}  // namespace

class TestWindowPty : public QObject {
    Q_OBJECT
private slots:
    void walkThroughOnARealPort_data()
    {
        QTest::addColumn<QStringList>("simOptions");
        QTest::newRow("plain line") << QStringList();
        // A two-wire adapter that hands the tool's own bytes back first.
        QTest::newRow("echoing adapter") << QStringList{QStringLiteral("--echo")};
    }
    void walkThroughOnARealPort()
    {
        QFETCH(QStringList, simOptions);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("ports")));

        QProcess sim;
        QVERIFY(startSim(sim, folder.filePath(QStringLiteral("ports/COM1")), simOptions));

        {
            QtSerialFacility port{PortMap(folder.path())};
            ToolFiles files(folder.path());
            files.start();
            MainWindow w(port, files);
            w.show();

            // "Проверка обмена" on COM 1 learns the meter's address.
            w.portPage()->linkCheckButton()->click();
            QCOMPARE(w.statusPanel(0)->text(), QStringLiteral("Com-port 1  открыт"));
            QVERIFY(w.openButton()->isEnabled());

            // "Открыть": the password with "Сохранять в файл" ticked.
            QVERIFY(openWithPassword(w, QStringLiteral("11111111")));

            QCOMPARE(w.currentPage(), int(MainWindow::PagePar));
            QCOMPARE(w.statusPanel(1)->text(), QStringLiteral("Уровень доступа 1 "));
            ParametersPage* page = w.parametersPage();
            QCOMPARE(page->ESBPosEdit6()->text(), QStringLiteral("20210001"));
            QCOMPARE(page->networkAddressEdit()->text(), QStringLiteral("101"));
            QCOMPARE(page->subscriberEdit()->text(), QStringLiteral("12345678"));
            QCOMPARE(page->Edit8()->text(), QStringLiteral("1.11.1.1"));
            QVERIFY(page->meterTimeEdit()->text().contains(QLatin1Char(':')));

            // The meter is in the register at once, password included.
            MeterRegister stored;
            stored.open(folder.filePath(QStringLiteral("DataCounter")));
            QCOMPARE(stored.rows().size(), 1);
            w.close();
        }
        QSettings ini(folder.filePath(QStringLiteral("MyIni.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("Port/NumbPort")).toInt(), 1);

        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        QVERIFY(!QFileInfo(folder.filePath(QStringLiteral("ports/COM1"))).isSymLink());
    }

    // The adapter goes away in the middle of a session (the simulator
    // program ends, taking its pseudo-terminal with it) and comes back.
    void adapterPulledOutAndPluggedBack()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("ports")));
        const QString link = folder.filePath(QStringLiteral("ports/COM1"));
        QProcess sim;
        QVERIFY(startSim(sim, link));

        QtSerialFacility port{PortMap(folder.path())};
        ToolFiles files(folder.path());
        files.start();
        MainWindow w(port, files);
        w.show();
        w.portPage()->linkCheckButton()->click();
        QVERIFY(openWithPassword(w, QStringLiteral("11111111")));
        QCOMPARE(w.currentPage(), int(MainWindow::PagePar));

        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));

        // "Параметры": the operation ends at once, naming the port.
        QElapsedTimer timer;
        timer.start();
        w.navButton(MainWindow::NavParameters)->click();
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        const QString message = w.statusPanel(MainWindow::PanelExchange)->text();
        QVERIFY2(message.contains(QStringLiteral("COM 1")) && message.contains(QStringLiteral("отключено")),
                 qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("НЕ отвечает")));
        QCOMPARE(w.statusPanel(MainWindow::PanelPort)->text(), QStringLiteral("Com-port 1  закрыт"));
        QCOMPARE(w.currentPage(), int(MainWindow::PageCom));
        QVERIFY(!w.portPage()->portOpenMark());
        QCOMPARE(w.portPage()->colour(), PortColour::Red);
        QVERIFY(!w.openButton()->isEnabled());

        // Back again: "Проверка обмена" reopens the port, and the session
        // opens as usual.
        QProcess again;
        QVERIFY(startSim(again, link));
        w.portPage()->linkCheckButton()->click();
        QCOMPARE(w.statusPanel(MainWindow::PanelPort)->text(), QStringLiteral("Com-port 1  открыт"));
        QVERIFY(w.openButton()->isEnabled());
        QVERIFY(openWithPassword(w, QStringLiteral("11111111")));
        QCOMPARE(w.currentPage(), int(MainWindow::PagePar));
        QCOMPARE(w.parametersPage()->ESBPosEdit6()->text(), QStringLiteral("20210001"));

        // The register still holds the meter.
        MeterRegister stored;
        stored.open(folder.filePath(QStringLiteral("DataCounter")));
        QCOMPARE(stored.rows().size(), 1);
        w.close();
        again.terminate();
        QVERIFY(again.waitForFinished(5000));
    }
};

QTEST_MAIN(TestWindowPty)
#include "tst_window_pty.moc"
