// Lines behind a network gateway: the tool's link through ser2net (raw TCP
// and Telnet RFC 2217) to the simulator program on a pseudo-terminal, the
// gateway files of `ports`, the Telnet filter and the port page's gateway
// entry. Everything runs on 127.0.0.1.
#include "link/meter_link.h"
#include "link/port_ops.h"
#include "link/ui/port_page.h"
#include "platform/operation_progress.h"
#include "platform/port_map.h"
#include "platform/routed_serial_facility.h"
#include "platform/telnet_com_port.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/socket.h>

using namespace solvex;

namespace {

const QString kSer2net = QStringLiteral("/usr/sbin/ser2net");

// A TCP port on loopback that nothing listens on right now.
int freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// The simulator program on a pseudo-terminal.
class SimProgram {
public:
    // The terminal's device, empty on failure.
    QString start(const QString& link, const QStringList& extra)
    {
        process_.setProgram(QStringLiteral(SOLVEX_SIM_PROGRAM));
        process_.setArguments(QStringList{QStringLiteral("--link"), link} + extra);
        process_.start();
        if (!process_.waitForStarted(5000))
            return {};
        QByteArray out;
        while (!out.contains('\n') && process_.waitForReadyRead(10000))
            out += process_.readAllStandardOutput();
        // "ready /dev/pts/N -> PATH"
        const QList<QByteArray> words = out.trimmed().split(' ');
        return words.size() >= 2 && words[0] == "ready" ? QString::fromLocal8Bit(words[1]) : QString();
    }
    ~SimProgram()
    {
        process_.terminate();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

// ser2net serving one terminal on two loopback ports: raw and RFC 2217,
// from its own configuration file.
class Ser2net {
public:
    bool start(const QString& folder, const QString& device, const QString& lineSettings = QStringLiteral("9600n81"))
    {
        rawPort = freePort();
        telnetPort = freePort();
        config_ = folder + QStringLiteral("/ser2net.yaml");
        QFile file(config_);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const auto connection = [&](const QString& name, const QString& accepter) {
            return QStringLiteral("connection: &%1\n"
                                  "    accepter: %2\n"
                                  "    connector: serialdev,%3,%4,local\n"
                                  "    options:\n"
                                  "      kickolduser: true\n")
                .arg(name, accepter, device, lineSettings);
        };
        file.write(("%YAML 1.1\n---\n" +
                    connection(QStringLiteral("raw"), QStringLiteral("tcp,127.0.0.1,%1").arg(rawPort)) +
                    connection(QStringLiteral("tn"), QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1").arg(telnetPort)))
                       .toUtf8());
        file.close();
        return restart();
    }
    // Starts it again on the same ports (after stop()).
    bool restart()
    {
        process_.setProgram(kSer2net);
        process_.setArguments({QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config_,
                               QStringLiteral("-P"), config_ + QStringLiteral(".pid")});
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start();
        if (!process_.waitForStarted(5000))
            return false;
        // Ready once both ports accept.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            if (accepts(rawPort) && accepts(telnetPort))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(5000);
    }
    ~Ser2net() { stop(); }

    int rawPort = 0;
    int telnetPort = 0;

private:
    // Listening: the port cannot be bound. (A probe connection would make
    // ser2net open the terminal and turn the next client away while it
    // closes it again.)
    static bool accepts(int port)
    {
        QTcpServer probe;
        return !probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
    }
    QProcess process_;
    QString config_;
};

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A gateway's misbehaviour between the tool and ser2net: a proxy on
// loopback that forwards both ways until told to hang (it then neither reads
// nor forwards, and keeps the connection, as a gateway whose kernel still
// acknowledges), to close the connection, or to flood the tool.
class FaultProxy : public QObject {
public:
    // `smallWindow`: connections take only a few kilobytes before the
    // proxy reads them, so a proxy that stops reading soon stops the sender.
    bool start(int upstreamPort, bool smallWindow = false)
    {
        upstreamPort_ = upstreamPort;
        connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
        if (!server_.listen(QHostAddress::LocalHost, 0))
            return false;
        smallWindow_ = smallWindow;
        if (smallWindow) {
            const int size = 4096;
            ::setsockopt(static_cast<int>(server_.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        return true;
    }
    int port() const { return server_.serverPort(); }
    void hang() { hanging_ = true; }
    void closeClient()
    {
        if (client_)
            client_->close();
        if (upstream_)
            upstream_->close();
    }
    // Sends without pause while the tool is idle; the bytes the system
    // took from the proxy so far.
    void flood()
    {
        connect(&flood_, &QTimer::timeout, this, [this] {
            const QByteArray chunk(64 * 1024, '\x55');
            while (client_ && client_->bytesToWrite() < 1024 * 1024 && written_ < 256LL * 1024 * 1024) {
                client_->write(chunk);
                written_ += chunk.size();
            }
        });
        flood_.start(1);
    }
    qint64 floodTaken() const { return client_ ? written_ - client_->bytesToWrite() : 0; }
    int connections = 0;

private:
    void accept()
    {
        client_ = server_.nextPendingConnection();
        ++connections;
        if (smallWindow_)
            client_->setReadBufferSize(4096);
        upstream_ = new QTcpSocket(client_);
        upstream_->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(upstreamPort_));
        QTcpSocket* client = client_;
        QTcpSocket* upstream = upstream_;
        connect(client, &QTcpSocket::readyRead, this, [this, client, upstream] {
            if (!hanging_)
                upstream->write(client->readAll());
        });
        connect(upstream, &QTcpSocket::readyRead, this, [this, client, upstream] {
            if (!hanging_)
                client->write(upstream->readAll());
        });
    }
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    QPointer<QTcpSocket> upstream_;
    QTimer flood_;
    qint64 written_ = 0;
    int upstreamPort_ = 0;
    bool hanging_ = false;
    bool smallWindow_ = false;
};

// The gateway editor's or the port's message box, accepted as soon as it
// shows (looked for every 20 ms, for at most 10 s); its text.
QString g_boxText;
void acceptBoxWhenShown(int triesLeft)
{
    QTimer::singleShot(20, [triesLeft] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                g_boxText = box->text();
                box->accept();
                return;
            }
        }
        if (triesLeft > 0)
            acceptBoxWhenShown(triesLeft - 1);
    });
}
void acceptErrorBoxSoon()
{
    g_boxText.clear();
    acceptBoxWhenShown(500);
}

// One exchange through the link; the outcome.
ReceiveOutcome exchange(MeterLink& link, CommandCode command, bool broadcast = false)
{
    if (broadcast)
        link.requestBroadcast(command);
    else
        link.request(command);
    link.CRCNew();
    return link.ReadCounter();
}

}  // namespace

class TestGateway : public QObject {
    Q_OBJECT

private slots:
    void linkThroughSer2net_data();
    void linkThroughSer2net();
    void gatewayFiles_data();
    void gatewayFiles();
    void telnetFilter_data();
    void telnetFilter();
    void portPageEditsTheEntry();
    void connectingReportsAndCancels();
    void networkFaults_data();
    void networkFaults();
    void editorNumberAndHost_data();
    void editorNumberAndHost();
    void unreadableFilesStayReadable();
};

void TestGateway::linkThroughSer2net_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("query");    // after the address
    QTest::addColumn<QByteArray>("state"); // the simulator's line state (JSON), or empty
    QTest::addColumn<int>("simBaud");
    QTest::addColumn<QString>("check");

    // A meter whose address and factory number hold 0xFF bytes: requests to
    // it and its replies carry them both ways.
    const QByteArray ffMeter =
        R"({"meters":[{"preset":"A","address":4278190335,"factoryNumber":4278255615}]})";
    QTest::newRow("raw: reads byte-exact") << "tcp" << "?allowance=100" << QByteArray() << 9600 << "read";
    QTest::newRow("rfc2217: reads byte-exact") << "rfc2217" << "" << QByteArray() << 9600 << "read";
    QTest::newRow("raw: 0xFF both ways") << "tcp" << "" << ffMeter << 9600 << "ff";
    QTest::newRow("rfc2217: 0xFF both ways") << "rfc2217" << "" << ffMeter << 9600 << "ff";
    QTest::newRow("rfc2217: speed set and changed at the far end")
        << "rfc2217" << "?allowance=0" << QByteArray() << 4800 << "speed";
    QTest::newRow("raw: gateway stopped mid-read, back again") << "tcp" << "" << QByteArray() << 9600 << "drop";
    QTest::newRow("rfc2217: gateway stopped mid-read, back again")
        << "rfc2217" << "" << QByteArray() << 9600 << "drop";
    QTest::newRow("nothing listens: refused, named") << "tcp" << "" << QByteArray() << 9600 << "refused";
    QTest::newRow("rfc2217 named for a raw gateway: bounded, named")
        << "rfc2217" << "?allowance=0" << QByteArray() << 9600 << "wrong mode";
}

void TestGateway::linkThroughSer2net()
{
    QFETCH(QString, scheme);
    QFETCH(QString, query);
    QFETCH(QByteArray, state);
    QFETCH(int, simBaud);
    QFETCH(QString, check);
    if (!QFile::exists(kSer2net))
        QSKIP("ser2net is not installed (Debian package ser2net)");

    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("ports")));
    QStringList simArgs{QStringLiteral("--baud"), QString::number(simBaud)};
    if (!state.isEmpty()) {
        writeText(folder.filePath(QStringLiteral("line.json")), state);
        simArgs << QStringLiteral("--state") << folder.filePath(QStringLiteral("line.json"));
    }
    SimProgram sim;
    const QString pty = sim.start(folder.filePath(QStringLiteral("sim-link")), simArgs);
    QVERIFY(!pty.isEmpty());
    Ser2net gateway;
    QVERIFY(gateway.start(folder.path(), pty));

    // COM 5 stands for the gateway; the raw accepter with tcp://, the
    // Telnet one with rfc2217:// (except where the row names the wrong one).
    int tcpPort = scheme == QLatin1String("tcp") ? gateway.rawPort : gateway.telnetPort;
    if (check == QLatin1String("refused"))
        tcpPort = freePort();
    if (check == QLatin1String("wrong mode"))
        tcpPort = gateway.rawPort;
    writeText(folder.filePath(QStringLiteral("ports/COM5")),
              QStringLiteral("%1://127.0.0.1:%2%3\n").arg(scheme).arg(tcpPort).arg(query).toUtf8());
    const QString address = QStringLiteral("127.0.0.1:%1").arg(tcpPort);

    // The facility every front end makes; the link does not know it is remote.
    const std::unique_ptr<SerialFacility> port = createSerialFacility(folder.path());
    QVERIFY(PortMap(folder.path()).existingPorts(25).contains(5));
    MeterLink link(*port);
    QStringList statuses;
    link.statusSink = [&](const QString& s) { statuses << s; };
    QStringList lost;
    link.portLostSink = [&](const QString& s) { lost << s; };

    QElapsedTimer clock;
    clock.start();
    PortOutcome opened = ComPortOpen(*port, 5, 9600);

    if (check == QLatin1String("refused")) {
        QVERIFY(!opened.openMark);
        QCOMPARE(opened.panelText, QStringLiteral("Com-port 5  закрыт"));
        QCOMPARE(opened.error, gatewayNoLinkText(address, QStringLiteral("соединение отклонено")));
        QVERIFY(clock.elapsed() < 2000);
        return;
    }
    if (check == QLatin1String("wrong mode")) {
        // The raw gateway never negotiates: the open gives up at its bound
        // and says what to change.
        QVERIFY(!opened.openMark);
        QVERIFY2(opened.error.startsWith(QStringLiteral("Нет связи со шлюзом %1: шлюз не ответил на согласование RFC 2217").arg(address)),
                 qPrintable(opened.error));
        QVERIFY(opened.error.contains(QStringLiteral("tcp://")));
        QVERIFY2(clock.elapsed() >= 4900 && clock.elapsed() < 7000, qPrintable(QString::number(clock.elapsed())));
        return;
    }
    QVERIFY2(opened.openMark, qPrintable(opened.error));
    QCOMPARE(opened.panelText, QStringLiteral("Com-port 5  открыт"));
    QCOMPARE(link.allowanceMs(), query.isEmpty() ? kGatewayAllowanceDefault : query.section('=', 1).toInt());

    if (check == QLatin1String("speed")) {
        // The meters listen at 4800: at 9600 they stay silent, and once the
        // speed list says 4800 the far end runs at it and they answer.
        QCOMPARE(exchange(link, Cmd::LinkCheck, true), ReceiveOutcome::NoAnswer);
        auto* net = static_cast<RoutedSerialFacility&>(*port).network();
        QVERIFY(net);
        QCOMPARE(net->reportedBaud(), 9600);
        port->setBaudRate(4800);
        QCOMPARE(exchange(link, Cmd::LinkCheck, true), ReceiveOutcome::Replied);
        QCOMPARE(net->reportedBaud(), 4800);
        QCOMPARE(statuses.last(), QStringLiteral("Ошибок нет "));
        return;
    }

    QCOMPARE(linkCheck(link).answered, true);
    if (check == QLatin1String("ff")) {
        QCOMPARE(link.currentAddress(), (Address{0xFF, 0x00, 0x00, 0xFF}));
        QCOMPARE(exchange(link, Cmd::ReadFactoryNumber), ReceiveOutcome::Replied);
        QCOMPARE(link.replyHeader().left(4), QByteArray::fromHex("FF0000FF"));
        QCOMPARE(link.replyPayload().left(4), QByteArray::fromHex("FFFF00FF"));
        return;
    }

    // A read of the identity and the factory number, byte-exact; the
    // exchange log notes the allowance in force on each request.
    ExchangeLog log;
    link.exchangeLog = &log;
    QCOMPARE(exchange(link, Cmd::ReadIdentity), ReceiveOutcome::Replied);
    QVERIFY2(log.at(0).meaning.endsWith(QStringLiteral("(допуск шлюза %1 мс)").arg(link.allowanceMs())),
             qPrintable(log.at(0).meaning));
    QCOMPARE(link.replyPayload().mid(4, 4), QByteArray::fromHex("010B0101"));
    QCOMPARE(exchange(link, Cmd::ReadFactoryNumber), ReceiveOutcome::Replied);
    QCOMPARE(readLe32(link.replyPayload(), 0).value_or(0), 20210001u);
    QCOMPARE(link.repeatCount(), 0);

    if (check == QLatin1String("drop")) {
        // The gateway goes away while the link waits for the clock's reply.
        const QByteArray before = link.replyPayload();
        QElapsedTimer stopped;
        QTimer::singleShot(40, [&] {
            gateway.stop();
            stopped.start();
        });
        link.request(Cmd::ReadClock);
        link.CRCNew();
        // The reply may beat the stop; then the next request meets it.
        ReceiveOutcome outcome = link.ReadCounter();
        if (outcome == ReceiveOutcome::Replied) {
            QTRY_VERIFY(stopped.isValid());
            outcome = exchange(link, Cmd::ReadClock);
        }
        QCOMPARE(outcome, ReceiveOutcome::PortLost);
        QVERIFY(stopped.elapsed() < 1000);  // named at once, not after three attempts
        QVERIFY(link.noAnswer());
        QVERIFY(!link.hasFreshReply());
        const QString named =
            gatewayNoLinkText(address, QStringLiteral("соединение разорвано шлюзом"));
        QCOMPARE(statuses.last(), named);
        QCOMPARE(lost, QStringList{named});
        QCOMPARE(link.stopCauseText(), named);
        QVERIFY(!port->isOpen());
        QVERIFY(link.replyPayload() == before || outcome != ReceiveOutcome::Replied);

        // Back again: the link check's open connects anew.
        QVERIFY(gateway.restart());
        opened = ComPortOpen(*port, 5, 9600);
        QVERIFY2(opened.openMark, qPrintable(opened.error));
        QVERIFY(port->deviceLostText().isEmpty());
        QCOMPARE(linkCheck(link).answered, true);
        QCOMPARE(exchange(link, Cmd::ReadIdentity), ReceiveOutcome::Replied);
        QCOMPARE(link.replyPayload().mid(4, 4), QByteArray::fromHex("010B0101"));
    }
}

void TestGateway::gatewayFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");  // empty: a valid gateway

    QTest::newRow("raw") << QByteArray("tcp://10.0.0.5:4001\n") << "";
    QTest::newRow("rfc2217 with allowance, more lines after")
        << QByteArray("rfc2217://gw-7.example:2217?allowance=1500\nкомментарий\n") << "";
    QTest::newRow("ipv6") << QByteArray("tcp://[::1]:4001") << "";
    QTest::newRow("unknown scheme") << QByteArray("http://10.0.0.5:4001") << "неизвестная схема «http»";
    QTest::newRow("no scheme") << QByteArray("10.0.0.5:4001") << "не tcp://УЗЕЛ:ПОРТ";
    QTest::newRow("missing port") << QByteArray("tcp://10.0.0.5") << "не указан TCP-порт";
    QTest::newRow("empty port") << QByteArray("tcp://10.0.0.5:") << "не указан TCP-порт";
    QTest::newRow("non-numeric port") << QByteArray("tcp://10.0.0.5:telnet") << "TCP-порт «telnet» не число";
    QTest::newRow("port out of range") << QByteArray("tcp://10.0.0.5:70000") << "вне 1–65535";
    QTest::newRow("a path after the address") << QByteArray("tcp://10.0.0.5:4001/x") << "лишнее «/x»";
    QTest::newRow("another parameter") << QByteArray("tcp://10.0.0.5:4001?timeout=5") << "?allowance=МС";
    QTest::newRow("allowance too large") << QByteArray("tcp://10.0.0.5:4001?allowance=5001") << "от 0 до 5000";
    QTest::newRow("allowance not a number") << QByteArray("tcp://10.0.0.5:4001?allowance=fast") << "«fast»";
    QTest::newRow("blank first line") << QByteArray("\n") << "файл пуст";
}

void TestGateway::gatewayFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("ports")));
    writeText(folder.filePath(QStringLiteral("ports/COM7")), content);
    // A good gateway beside it is never affected.
    writeText(folder.filePath(QStringLiteral("ports/COM8")), "tcp://127.0.0.1:4002\n");
    const PortMap map(folder.path());

    QString why;
    const auto gateway = map.gateway(7, &why);
    QVERIFY(map.existingPorts(25).contains(8));
    QVERIFY(map.malformedFiles(25).size() == (reason.isEmpty() ? 0 : 1));
    if (reason.isEmpty()) {
        QVERIFY2(gateway, qPrintable(why));
        QVERIFY(map.existingPorts(25).contains(7));
        QVERIFY(map.devicePath(7).isEmpty());  // never opened as a serial device
        // What the page writes reads back the same.
        QCOMPARE(PortMap::parseGatewayLine(gateway->text(), nullptr)->address(), gateway->address());
        return;
    }
    QVERIFY(!gateway);
    QVERIFY2(why.contains(reason), qPrintable(why));
    QVERIFY(!map.existingPorts(25).contains(7));
    const MalformedPortFile bad = map.malformedFiles(25).value(0);
    QCOMPARE(bad.number, 7);
    QCOMPARE(bad.reason, why);
    // The routed facility refuses to open it, naming the file and the reason.
    RoutedSerialFacility port{map};
    port.setPortNumber(7);
    QString error;
    QVERIFY(!port.open(&error));
    QVERIFY2(error.contains(QStringLiteral("ports/COM7")) && error.contains(why), qPrintable(error));
}

void TestGateway::telnetFilter_data()
{
    QTest::addColumn<QByteArray>("in");       // from the gateway, '|' splits it into reads
    QTest::addColumn<QByteArray>("data");     // what the link may see
    QTest::addColumn<QByteArray>("answer");   // what goes back to the gateway

    QTest::newRow("plain bytes") << QByteArray::fromHex("0102037F") << QByteArray::fromHex("0102037F") << QByteArray();
    QTest::newRow("doubled 0xFF, split between reads")
        << QByteArray::fromHex("01FF|FF02FFFF") << QByteArray::fromHex("01FF02FF") << QByteArray();
    QTest::newRow("ser2net's greeting: SGA and binary taken, echo refused")
        << QByteArray::fromHex("FFFB03FFFD03FFFB01FFFE01FFFD00FFFB00FFFD2C")
        << QByteArray() << QByteArray::fromHex("FFFD03FFFB03FFFE01");
    QTest::newRow("unknown options refused politely, once each")
        << QByteArray::fromHex("FFFD18FFFB1FFFFC05") << QByteArray() << QByteArray::fromHex("FFFC18FFFE1F");
    QTest::newRow("speed report with a doubled IAC inside, between data")
        << QByteArray::fromHex("41FFFA2C65000025|80FFF042") << QByteArray("AB") << QByteArray();
    QTest::newRow("NOP and a line-state report never reach the link")
        << QByteArray::fromHex("10FFF111FFFA2C6A60FFF012") << QByteArray::fromHex("101112") << QByteArray();
}

void TestGateway::telnetFilter()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, answer);

    TelnetComPort telnet;
    telnet.greeting();
    QByteArray gotData;
    QByteArray gotAnswer;
    for (const QByteArray& part : in.split('|'))
        telnet.feed(part, gotData, gotAnswer);
    QCOMPARE(gotData.toHex(' '), data.toHex(' '));
    QCOMPARE(gotAnswer.toHex(' '), answer.toHex(' '));
    if (in.contains(QByteArray::fromHex("FFFD2C")))
        QCOMPARE(telnet.comPortAccepted(), std::optional<bool>(true));
    if (in.contains(QByteArray::fromHex("FFFA2C65")))
        QCOMPARE(telnet.reportedBaud(), 9600);

    // What goes out: a 0xFF data byte doubled; the settings as sub-negotiations.
    QByteArray out;
    TelnetComPort::appendData(out, 0xFF);
    TelnetComPort::appendData(out, 0x01);
    QCOMPARE(out, QByteArray::fromHex("FFFF01"));
    QCOMPARE(TelnetComPort::lineSettings(4800),
             QByteArray::fromHex("FFFA2C01000012C0FFF0" "FFFA2C0208FFF0" "FFFA2C0301FFF0" "FFFA2C0401FFF0"
                                 "FFFA2C0501FFF0"));
}

void TestGateway::portPageEditsTheEntry()
{
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("ports")));
    writeText(folder.filePath(QStringLiteral("ports/COM9")), "ftp://host:21\n");
    const PortMap map(folder.path());
    RoutedSerialFacility port{map};
    MeterLink link(port);
    PortPage page(port, link, map);

    // The malformed file is named with its reason; its number is not listed.
    QVERIFY(page.portList()->findText(QStringLiteral("COM 9")) < 0);
    QVERIFY(page.portFileNote()->text().contains(QStringLiteral("COM 9")));
    QVERIFY(page.portFileNote()->text().contains(QStringLiteral("неизвестная схема «ftp»")));
    QCOMPARE(page.portFileNote()->accessibleName(), page.portFileNote()->text());

    // Add COM 26 without a text editor.
    QVERIFY(!page.gatewayHost());  // built when first asked for
    page.gatewayOpenButton()->click();
    page.gatewayNumber()->setValue(26);
    page.gatewayHost()->setText(QStringLiteral("10.0.0.5"));
    page.gatewayTcpPort()->setValue(4001);
    page.gatewayMode()->setCurrentIndex(1);
    page.gatewayAllowance()->setValue(250);
    QVERIFY(page.gatewayHost()->accessibleName() == PortPageText::GatewayHost);
    page.gatewayWriteButton()->click();
    QFile file(folder.filePath(QStringLiteral("ports/COM26")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("rfc2217://10.0.0.5:4001?allowance=250\n"));
    file.close();
    const int index = page.portList()->findText(QStringLiteral("COM 26"));
    QVERIFY(index >= 0);
    QCOMPARE(page.portList()->currentIndex(), index);
    const QString description = QStringLiteral("Шлюз 10.0.0.5:4001, Telnet RFC 2217, допуск 250 мс");
    QCOMPARE(page.portList()->itemData(index, Qt::ToolTipRole).toString(), description);
    QCOMPARE(page.portList()->itemData(index, Qt::AccessibleDescriptionRole).toString(), description);
    QCOMPARE(page.portList()->accessibleDescription(), description);

    // Change it: the same file, replaced whole.
    page.gatewayMode()->setCurrentIndex(0);
    page.gatewayAllowance()->setValue(0);
    page.gatewayWriteButton()->click();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("tcp://10.0.0.5:4001?allowance=0\n"));
    file.close();

    // A host the file could not hold is refused, and nothing is written.
    page.gatewayHost()->setText(QStringLiteral("bad host"));
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("gatewayErrorBox") && w->isVisible())
                static_cast<QDialog*>(w)->accept();
    });
    QVERIFY(!page.writeGatewayEntry());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("tcp://10.0.0.5:4001?allowance=0\n"));
    file.close();

    // Remove it.
    page.gatewayNumber()->setValue(26);
    page.gatewayRemoveButton()->click();
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("ports/COM26"))));
    QVERIFY(page.portList()->findText(QStringLiteral("COM 26")) < 0);
}

// A gateway that accepts the connection and never negotiates: the open
// reports its progress while the window's events keep flowing, and stops
// when the operator cancels.
void TestGateway::connectingReportsAndCancels()
{
    QTcpServer mute;
    QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("ports")));
    writeText(folder.filePath(QStringLiteral("ports/COM3")),
              QStringLiteral("rfc2217://127.0.0.1:%1\n").arg(mute.serverPort()).toUtf8());
    const std::unique_ptr<SerialFacility> port = createSerialFacility(folder.path());

    struct CancelAtSecond final : OperationProgress {
        QStringList texts;
        void step(const QString& text, int, int) override { texts << text; }
        bool cancelRequested() const override { return texts.size() >= 2; }
    } progress;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);

    QElapsedTimer clock;
    clock.start();
    const PortOutcome outcome = ComPortOpen(*port, 3, 9600, &progress);
    QVERIFY(!outcome.openMark);
    QCOMPARE(outcome.error, gatewayNoLinkText(QStringLiteral("127.0.0.1:%1").arg(mute.serverPort()),
                                              QStringLiteral("соединение прервано оператором")));
    QCOMPARE(progress.texts.value(0), QStringLiteral("Соединение со шлюзом 127.0.0.1:%1 (COM 3)").arg(mute.serverPort()));
    QVERIFY(clock.elapsed() < 1500);
    QVERIFY(ticks >= 5);  // the event loop turned while it waited
    QVERIFY(!port->isOpen());
}

void TestGateway::networkFaults_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause");  // after "Нет связи со шлюзом H:P: "; empty: the meter is named
    QTest::addColumn<bool>("openAfter"); // panel 0 afterwards
    QTest::addColumn<int>("withinMs");   // from the fault to the cause shown

    QTest::newRow("rfc2217: gateway hangs, its kernel still acknowledging")
        << "rfc2217" << "hang" << "шлюз не подтверждает прием" << false << 1500;
    // Three attempts with the allowance take about 2.9 s; the speed
    // questions to a live gateway add next to nothing.
    QTest::newRow("rfc2217: gateway alive, no meter at the address")
        << "rfc2217" << "no meter" << "" << true << 3500;
    QTest::newRow("raw: gateway stops taking bytes")
        << "tcp" << "full" << "шлюз не подтверждает прием" << false << 1500;
    QTest::newRow("raw: gateway closes the idle connection")
        << "tcp" << "idle close" << "соединение разорвано шлюзом" << false << 500;
    QTest::newRow("raw: gateway floods while idle") << "tcp" << "flood" << "" << true << 0;
    QTest::newRow("tcp:// for an RFC 2217 gateway")
        << "tcp" << "telnet" << "шлюз говорит по RFC 2217: укажите rfc2217:// вместо tcp://" << false << 1500;
}

void TestGateway::networkFaults()
{
    QFETCH(QString, scheme);
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    QFETCH(bool, openAfter);
    QFETCH(int, withinMs);
    if (!QFile::exists(kSer2net))
        QSKIP("ser2net is not installed (Debian package ser2net)");

    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("ports")));
    SimProgram sim;
    const QString pty = sim.start(folder.filePath(QStringLiteral("sim-link")), {});
    QVERIFY(!pty.isEmpty());
    Ser2net gateway;
    QVERIFY(gateway.start(folder.path(), pty));
    FaultProxy proxy;
    const bool telnetBehind = scheme == QLatin1String("rfc2217") || fault == QLatin1String("telnet");
    QVERIFY(proxy.start(telnetBehind ? gateway.telnetPort : gateway.rawPort, fault == QLatin1String("full")));
    writeText(folder.filePath(QStringLiteral("ports/COM5")),
              QStringLiteral("%1://127.0.0.1:%2\n").arg(scheme).arg(proxy.port()).toUtf8());
    const QString named =
        cause.isEmpty() ? QString() : gatewayNoLinkText(QStringLiteral("127.0.0.1:%1").arg(proxy.port()), cause);

    // The window's wiring: the page, the link, panel 0 and panel 2.
    const std::unique_ptr<SerialFacility> port = createSerialFacility(folder.path());
    const PortMap map(folder.path());
    MeterLink link(*port);
    PortPage page(*port, link, map);
    QString panel0;
    QObject::connect(&page, &PortPage::portStateText, [&](const QString& t) { panel0 = t; });
    bool answered = false;
    QObject::connect(&page, &PortPage::linkCheckSucceeded, [&] { answered = true; });
    QStringList statuses;
    link.statusSink = [&](const QString& s) { statuses << s; };
    link.portLostSink = [&](const QString&) { page.portLost(); };
    page.portList()->setCurrentIndex(page.portList()->findText(QStringLiteral("COM 5")));
    const QString open = portPanelText(5, true);
    const QString closed = portPanelText(5, false);
    QElapsedTimer clock;

    if (fault == QLatin1String("telnet")) {
        clock.start();
        acceptErrorBoxSoon();
        page.ComPortOpen();
        QCOMPARE(g_boxText, named);
        QCOMPARE(panel0, closed);
        QVERIFY2(clock.elapsed() < withinMs, qPrintable(QString::number(clock.elapsed())));
        return;
    }

    page.runLinkCheck();
    QVERIFY(answered);
    QCOMPARE(panel0, open);
    answered = false;

    if (fault == QLatin1String("idle close")) {
        clock.start();
        proxy.closeClient();
        QTRY_COMPARE_WITH_TIMEOUT(panel0, closed, 3000);
        QVERIFY2(clock.elapsed() < withinMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(statuses.last(), named);
        // The first "Проверка обмена" connects again and reaches the meter.
        page.runLinkCheck();
        QVERIFY(answered);
        QCOMPARE(panel0, open);
        QCOMPARE(proxy.connections, 2);
        return;
    }
    if (fault == QLatin1String("flood")) {
        // What the tool takes is bounded: the gateway is held back by flow
        // control (the system's buffers), not taken into memory.
        proxy.flood();
        QTest::qWait(1500);
        QVERIFY2(proxy.floodTaken() < 24 * 1024 * 1024, qPrintable(QString::number(proxy.floodTaken())));
        QVERIFY(proxy.floodTaken() > 0);
        QCOMPARE(panel0, open);
        QVERIFY(port->isOpen());
        return;
    }
    if (fault == QLatin1String("hang"))
        proxy.hang();
    if (fault == QLatin1String("full")) {
        // The gateway stops reading: what the tool sends fills its small
        // window and then stays in the tool's queue, unacknowledged.
        proxy.hang();
        QElapsedTimer filling;
        filling.start();
        int refused = 0;
        for (int sent = 0; sent < 256 * 1024 && refused < 100 && filling.elapsed() < 3000;) {
            if (port->writeByte(0x55)) {
                ++sent;
                refused = 0;
            } else {
                ++refused;
                port->sleepMs(2);
            }
        }
    }
    if (fault == QLatin1String("no meter"))
        link.setCurrentAddress(Address{0x12, 0x34, 0x56, 0x78});

    clock.start();
    const ReceiveOutcome outcome = exchange(link, Cmd::ReadIdentity);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed < withinMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(panel0, openAfter ? open : closed);
    if (named.isEmpty()) {
        QCOMPARE(outcome, ReceiveOutcome::NoAnswer);
        QCOMPARE(statuses.last(), LinkText::NoAnswer);
        QCOMPARE(link.stopCauseText(), QStringLiteral("Счетчик не отвечает"));
        QVERIFY(port->isOpen());
        return;
    }
    QCOMPARE(outcome, ReceiveOutcome::PortLost);
    QCOMPARE(statuses.last(), named);
    QCOMPARE(link.stopCauseText(), named);
    QVERIFY(!port->isOpen());
}

void TestGateway::editorNumberAndHost_data()
{
    QTest::addColumn<QString>("files");     // ports/COMn before: "25=link" (to /dev/null), "25=empty", "7=gw"
    QTest::addColumn<int>("proposed");      // the number the editor opens at
    QTest::addColumn<int>("number");        // the number written to
    QTest::addColumn<QString>("host");      // as typed
    QTest::addColumn<QString>("written");   // the file's first line, or empty: refused
    QTest::addColumn<QString>("refusal");   // a part of the refusal

    QTest::newRow("first number no rule reaches") << "" << 25 << 25 << "10.0.0.5" << "tcp://10.0.0.5:4001?allowance=100" << "";
    QTest::newRow("a link holds 25: 26 proposed, 25 refused")
        << "25=link" << 26 << 25 << "10.0.0.5" << "" << "COM 25 уже ведет к устройству /dev/null";
    QTest::newRow("an empty stand-in holds 25: kept")
        << "25=empty" << 26 << 25 << "10.0.0.5" << "" << "Свободный номер: COM 26";
    QTest::newRow("the selected gateway is proposed for a change")
        << "7=gw" << 7 << 7 << "gw-7.example" << "tcp://gw-7.example:4001?allowance=100" << "";
    QTest::newRow("IPv6 without brackets") << "" << 25 << 30 << "::1" << "tcp://[::1]:4001?allowance=100" << "";
    QTest::newRow("IPv6 in brackets") << "" << 25 << 30 << " [fe80::1%eth0] " << "tcp://[fe80::1%eth0]:4001?allowance=100" << "";
    QTest::newRow("host with a port refused")
        << "" << 25 << 30 << "10.0.0.5:4001" << "" << "двоеточие допустимо только в адресе IPv6";
    QTest::newRow("not an IPv6 address in brackets") << "" << 25 << 30 << "[10.0.0.5:4001]" << "" << "«[10.0.0.5:4001]»";
    QTest::newRow("blank host") << "" << 25 << 30 << "  " << "" << "не указан узел шлюза";
    if (QFileInfo::exists(QStringLiteral("/dev/ttyS0")))
        QTest::newRow("COM 1 reaches /dev/ttyS0 by the rule")
            << "" << 25 << 1 << "10.0.0.5" << "" << "COM 1 уже ведет к устройству /dev/ttyS0";
}

void TestGateway::editorNumberAndHost()
{
    QFETCH(QString, files);
    QFETCH(int, proposed);
    QFETCH(int, number);
    QFETCH(QString, host);
    QFETCH(QString, written);
    QFETCH(QString, refusal);

    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("ports")));
    const QString path = folder.filePath(QStringLiteral("ports/COM%1").arg(number));
    if (files == QLatin1String("25=link"))
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder.filePath(QStringLiteral("ports/COM25"))));
    if (files == QLatin1String("25=empty"))
        writeText(folder.filePath(QStringLiteral("ports/COM25")), QByteArray());
    if (files == QLatin1String("7=gw"))
        writeText(folder.filePath(QStringLiteral("ports/COM7")), "tcp://10.0.0.7:4001\n");
    const PortMap map(folder.path());
    RoutedSerialFacility port{map};
    MeterLink link(port);
    PortPage page(port, link, map);
    if (files == QLatin1String("7=gw"))
        page.portList()->setCurrentIndex(page.portList()->findText(QStringLiteral("COM 7")));

    page.gatewayOpenButton()->click();
    QCOMPARE(page.gatewayNumber()->value(), proposed);
    page.gatewayNumber()->setValue(number);
    page.gatewayHost()->setText(host);
    page.gatewayTcpPort()->setValue(4001);
    page.gatewayMode()->setCurrentIndex(0);
    page.gatewayAllowance()->setValue(100);
    const QFileInfo before(path);
    const bool existed = before.exists() || before.isSymLink();
    if (!refusal.isEmpty())
        acceptErrorBoxSoon();
    const bool ok = page.writeGatewayEntry();
    if (written.isEmpty()) {
        QVERIFY(!ok);
        QVERIFY2(g_boxText.contains(refusal), qPrintable(g_boxText));
        // Nothing of someone else's changed: a link stays a link, a stand-in
        // stays empty, and no file appears.
        const QFileInfo after(path);
        QCOMPARE(after.exists() || after.isSymLink(), existed);
        QCOMPARE(after.isSymLink(), before.isSymLink());
        if (after.isFile() && !after.isSymLink())
            QCOMPARE(after.size(), 0);
        return;
    }
    QVERIFY(ok);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), written + QLatin1Char('\n'));
    // Listed and selected, whatever the list's limit after a refresh.
    page.refreshButton()->click();
    QVERIFY(page.portList()->findText(QStringLiteral("COM %1").arg(number)) >= 0);
}

// Malformed gateway files whose content is no short text: the notes quote a
// short, escaped excerpt, stay whole for a screen reader, and scroll.
void TestGateway::unreadableFilesStayReadable()
{
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("ports")));
    writeText(folder.filePath(QStringLiteral("ports/COM30")), QByteArray("\x7F" "ELF\x02\x01\x00\x00\xFF\xFE", 10));
    writeText(folder.filePath(QStringLiteral("ports/COM31")), QByteArray(5 * 1024 * 1024, 'x'));
    for (int n = 32; n < 40; ++n)
        writeText(folder.filePath(QStringLiteral("ports/COM%1").arg(n)), "ftp://host:21\n");
    const PortMap map(folder.path());

    QString why;
    QVERIFY(!map.gateway(30, &why));
    QVERIFY2(why.contains(QStringLiteral("«\\x7FELF\\x02\\x01\\x00\\x00\\xFF\\xFE»")), qPrintable(why));
    QVERIFY(!map.gateway(31, &why));
    QVERIFY2(why.contains(QStringLiteral("«") + QString(40, QLatin1Char('x')) + QStringLiteral("…»")), qPrintable(why));
    QVERIFY(why.size() < 200);

    RoutedSerialFacility port{map};
    MeterLink link(port);
    PortPage page(port, link, map);
    page.resize(800, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QString note = page.portFileNote()->text();
    QCOMPARE(note.count(QLatin1Char('\n')), 9);
    QVERIFY(!note.contains(QChar(0)) && !note.contains(QChar::ReplacementCharacter));
    QCOMPARE(page.portFileNote()->accessibleName(), note);
    QCOMPARE(page.portFileNote()->toolTip(), note);
    // Ten notes do not fit: the area scrolls to the last one.
    auto* area = page.findChild<QScrollArea*>(QStringLiteral("portFileNoteArea"));
    QVERIFY(area && area->isVisible());
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
}

QTEST_MAIN(TestGateway)
#include "tst_gateway.moc"
