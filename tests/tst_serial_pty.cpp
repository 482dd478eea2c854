// The real serial facility (Qt SerialPort) against the simulator program on
// a pseudo-terminal at 9600 baud, and the port numbering on Linux.
#include "link/meter_link.h"
#include "platform/port_map.h"
#include "platform/qt_serial_facility.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using namespace solvex;

namespace {

// Returns this process's user plus system processor time in milliseconds: whole seconds times
// 1000, plus microseconds over 1000. For example, 1 s of user time and 250000 µs of system time
// gives 1000 + 250 = 1250 ms.
double cpuMs()
{
    // Value-initialised so every field starts at zero before getrusage fills it in.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Both microsecond fields are added before the division, so a sum above one million simply
    // adds whole milliseconds in floating point.
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

// The simulator program serving one meter on ports/COMn of a folder.
class SimProgram {
public:
    // Runs the simulator with the given link path, 9600 baud and preset "a", with any extra
    // arguments appended. It returns true only once the program's standard output has contained
    // "ready": up to 5 s for the start, then up to 10 s per read.
    bool start(const QString& link, const QStringList& extra = {})
    {
        process_.setProgram(QStringLiteral(SOLVEX_SIM_PROGRAM));
        process_.setArguments(QStringList{QStringLiteral("--link"), link, QStringLiteral("--baud"),
                                          QStringLiteral("9600"), QStringLiteral("--preset"), QStringLiteral("a")} +
                              extra);
        process_.start();
        if (!process_.waitForStarted(5000))
            return false;
        QByteArray out;
        // Output is accumulated across reads because "ready" may arrive split over several chunks;
        // the loop also ends when a read wait times out.
        while (!out.contains("ready") && process_.waitForReadyRead(10000))
            out += process_.readAllStandardOutput();
        return out.contains("ready");
    }
    // Terminates the simulator and waits up to 5 s for it, so the program never outlives the test
    // that started it.
    ~SimProgram()
    {
        process_.terminate();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

}  // namespace

// Each private slot runs as one Qt test; numberingRule is run once for every row that
// numberingRule_data adds.
class TestSerialPty : public QObject {
    Q_OBJECT
private slots:
    void exchangeWithTheSimulatorProgram()
    {
        QTemporaryDir folder;
        // The simulator is given ports/COM1 inside this folder, so the ports folder is made first.
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("ports")));
        SimProgram sim;
        QVERIFY(sim.start(folder.filePath(QStringLiteral("ports/COM1"))));

        PortMap map(folder.path());
        // The simulator's link must be seen by the map as port 1 before the facility tries to open
        // it.
        QVERIFY(map.existingPorts(25).contains(1));

        QtSerialFacility port{map};
        port.setPortNumber(1);
        port.setBaudRate(9600);
        QString error;
        // On failure the facility's error text is printed with the test report.
        QVERIFY2(port.open(&error), qPrintable(error));

        MeterLink link(port);
        QStringList statuses;
        // Every status the link reports is collected, so later checks can look at the most recent
        // one.
        link.statusSink = [&](const QString& s) { statuses << s; };

        // Processor and wall clocks are started together and span the same three exchanges.
        const double cpu0 = cpuMs();
        QElapsedTimer wall;
        wall.start();
        // The broadcast link check finds the single meter; its reply payload gives the address
        // that the following requests use.
        link.requestBroadcast(Cmd::LinkCheck);
        // Each exchange keeps the same order: request, then CRCNew, then ReadCounter for the
        // outcome.
        link.CRCNew();
        QCOMPARE(link.ReadCounter(), ReceiveOutcome::Replied);
        const auto address = addressFromPayload(link.replyPayload());
        QVERIFY(address);
        link.setCurrentAddress(*address);

        link.request(Cmd::ReadIdentity);
        link.CRCNew();
        // Only the identity read needs this extra pause before the reply is read.
        link.pause(LinkTiming::IdentityAndFlagsPause);
        QCOMPARE(link.ReadCounter(), ReceiveOutcome::Replied);
        // Bytes 4 to 7 of the identity payload must match the fixed value the simulator's preset
        // "a" reports.
        QCOMPARE(link.replyPayload().mid(4, 4), QByteArray::fromHex("010B0101"));

        link.request(Cmd::ReadClock);
        link.CRCNew();
        QCOMPARE(link.ReadCounter(), ReceiveOutcome::Replied);
        // The clock decoded from the reply payload must be marked valid.
        QVERIFY(MeterClock::fromBytes(link.replyPayload())->timeValid());
        QCOMPARE(statuses.last(), QStringLiteral("Ошибок нет "));
        // The processor time used must stay under 30% of wall time; for example, 1000 ms of
        // waiting allows less than 300 ms of processor.
        const double wallMs = wall.elapsed();
        // Waiting blocks in the system: the processor stays nearly idle
        // (generous here, as sanitizers slow everything down).
        QVERIFY2(cpuMs() - cpu0 < 0.3 * wallMs, qPrintable(QString::number(cpuMs() - cpu0)));

        // A port closed under the link: nothing can be queued, the meter
        // stays silent, and the receive ends after its three attempts.
        wall.restart();
        // The request is prepared while the port is still open; the close comes before CRCNew and
        // the receive.
        link.request(Cmd::ReadClock);
        port.close();
        QVERIFY(!port.isOpen());
        link.CRCNew();
        QCOMPARE(link.ReadCounter(), ReceiveOutcome::NoAnswer);
        QCOMPARE(statuses.last(), LinkText::NoAnswer);
        // The three attempts together must take at least 2580 ms of real waiting, so the no-answer
        // outcome is not reported early.
        QVERIFY(wall.elapsed() >= 2580);
    }

    // Every refused open must name the port as "COM n". In an empty folder, number 3 has no link
    // under ports.
    void openFailuresNameThePort()
    {
        QTemporaryDir folder;
        QtSerialFacility port{PortMap(folder.path())};
        port.setPortNumber(3);
        QString error;
        QVERIFY(!port.open(&error));
        QVERIFY2(error.contains(QStringLiteral("COM 3")), qPrintable(error));

        // A link whose device is gone.
        QDir(folder.path()).mkpath(QStringLiteral("ports"));
        // The link's target does not exist, so the message must carry both the port name and the
        // missing target.
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("nowhere")), folder.filePath(QStringLiteral("ports/COM4"))));
        port.setPortNumber(4);
        QVERIFY(!port.open(&error));
        QVERIFY2(error.contains(QStringLiteral("COM 4")) && error.contains(QStringLiteral("nowhere")),
                 qPrintable(error));
        // A dangling link is not counted as an existing port.
        QVERIFY(!PortMap(folder.path()).existingPorts(25).contains(4));

        // A link to a device that is no serial port: the cause in Russian.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder.filePath(QStringLiteral("ports/COM5"))));
        port.setPortNumber(5);
        QVERIFY(!port.open(&error));
        // The whole message is compared, including the device path in parentheses.
        QCOMPARE(error, QStringLiteral("Порт COM 5 (/dev/null) не открыт: устройство не принимает настройки "
                                        "последовательного порта (это не последовательный порт?)."));
    }

    // While one facility holds COM2, a second facility for the same number must be refused with a
    // message naming the port.
    void busyPortIsReported()
    {
        QTemporaryDir folder;
        QDir(folder.path()).mkpath(QStringLiteral("ports"));
        SimProgram sim;
        QVERIFY(sim.start(folder.filePath(QStringLiteral("ports/COM2"))));
        QtSerialFacility first{PortMap(folder.path())};
        first.setPortNumber(2);
        QVERIFY(first.open());
        QtSerialFacility second{PortMap(folder.path())};
        second.setPortNumber(2);
        QString error;
        QVERIFY(!second.open(&error));
        QVERIFY2(error.contains(QStringLiteral("COM 2")), qPrintable(error));

        // The same line under a second name (a link to the link, as root
        // passes the terminal's exclusive flag): still one program at a time.
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("ports/COM2")), folder.filePath(QStringLiteral("ports/COM3"))));
        // COM3 reaches the same line only through the COM2 link, yet its refusal must still name
        // COM 3 and say the port is busy.
        QtSerialFacility third{PortMap(folder.path())};
        third.setPortNumber(3);
        QVERIFY(!third.open(&error));
        QVERIFY2(error.contains(QStringLiteral("COM 3")) && error.contains(QStringLiteral("порт занят")),
                 qPrintable(error));
        // Closing the port frees the line for the next program.
        first.close();
        // After the first holder closes the port, the same facility object that was refused can
        // open it.
        QVERIFY2(third.open(&error), qPrintable(error));
    }

    // The rows fix the rule: ttyS0–7 map to 1–8, ttyUSB0–7 to 9–16 and ttyACM0–7 to 17–24.
    // Anything else maps to 0; for example, ttyUSB7 gives 8 + 7 + 1 = 16.
    void numberingRule_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("number");
        QTest::newRow("ttyS0") << "ttyS0" << 1;
        QTest::newRow("ttyS7") << "ttyS7" << 8;
        QTest::newRow("ttyS8 has none") << "ttyS8" << 0;
        QTest::newRow("ttyUSB0") << "ttyUSB0" << 9;
        QTest::newRow("ttyUSB7") << "ttyUSB7" << 16;
        QTest::newRow("ttyACM0") << "ttyACM0" << 17;
        QTest::newRow("ttyACM7") << "ttyACM7" << 24;
        QTest::newRow("pts has none") << "pts/3" << 0;
        QTest::newRow("ttyUSB10 has none") << "ttyUSB10" << 0;
    }
    void numberingRule()
    {
        QFETCH(QString, device);
        QFETCH(int, number);
        QCOMPARE(PortMap::ruleNumber(device), number);
        // The reverse mapping is checked only for nonzero numbers, since 0 stands for "no port"
        // and has no device.
        if (number)
            QCOMPARE(PortMap::ruleDevice(number), device);
    }

    // A link under ports/COM9 overrides the rule device for 9, while number 10, which has no link,
    // still falls back to the rule device.
    void linkTakesPrecedence()
    {
        QTemporaryDir folder;
        QDir(folder.path()).mkpath(QStringLiteral("ports"));
        QFile target(folder.filePath(QStringLiteral("device")));
        QVERIFY(target.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(target.fileName(), folder.filePath(QStringLiteral("ports/COM9"))));
        PortMap map(folder.path());
        QCOMPARE(map.devicePath(9), target.fileName());
        QCOMPARE(map.devicePath(10), QStringLiteral("/dev/ttyUSB1"));
        QVERIFY(map.existingPorts(25).contains(9));
    }
};

// Generates a main function that runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestSerialPty)
#include "tst_serial_pty.moc"
