// Link benchmark: the real serial facility against the simulator program on a
// pseudo-terminal, at 9600 baud.
//
// For each scenario it prints the wall time, the protocol's minimum (the
// pauses the link must make plus the line time of the bytes no pause
// covers, bench_support.h) and their ratio, the pauses plus every byte's
// line time and that ratio, and the processor time of this process over the
// wall time. Targets: wall <= 1.05 x minimum + 20 ms; processor time <= 5 %
// of wall.
//
// The link records into an exchange log as it does in the tool; --no-log
// measures it without one.
//
// Each scenario runs several times (--runs N, 5 by default) and is reported
// by its best and its worst run; the worst must meet the target, and its
// slowest exchange is named.
//
// Usage: solvex-link-bench [--sim PATH] [--baud N] [--runs N] [--trace] [--no-log]
#include "bench_support.h"
#include "link/meter_link.h"
#include "platform/port_map.h"
#include "platform/qt_serial_facility.h"
#include "platform/routed_serial_facility.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <QFile>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace solvex;

namespace {

using bench::answered;
using bench::Mandate;

// A request nobody answers: three attempts with two repeats. Each request
// leaves the line while the link pauses after its bytes and waits out the
// window: nothing of the line time is uncovered.
Mandate silent(int requestBytes, double charMs)
{
    Mandate m;
    const int writes = LinkTiming::SilentAttempts;
    m.pausesMs = writes * requestBytes * LinkTiming::AfterByteWritten + LinkTiming::BeforeFirstRead +
                 LinkTiming::FirstWindow + (writes - 1) * (LinkTiming::BeforeRepeat + LinkTiming::RepeatWindow);
    m.lineMs = writes * requestBytes * charMs;
    return m;
}

// One scenario over several runs: the best and the worst of them, each with
// its own mandate (a run where a meter fell silent owes other pauses).
struct Run {
    double wallMs = 0;
    Mandate mandate;
    double cpuMs = 0;
    // The exchange that overran its own minimum the most, for a slow run to
    // say where its time went.
    QString slowest;
};
struct Row {
    QString name;
    Run best;
    Run worst;
};

// Set by a scenario while it runs: its slowest exchange so far.
QString g_slowest;
double g_slowestOverMs = -1;
void noteExchange(const char* name, double wallMs, const Mandate& m)
{
    const double over = wallMs - m.minimum();
    if (over > g_slowestOverMs) {
        g_slowestOverMs = over;
        g_slowest = QStringLiteral("%1: %2 ms, %3 ms over its minimum")
                        .arg(QLatin1String(name))
                        .arg(wallMs, 0, 'f', 1)
                        .arg(over, 0, 'f', 1);
    }
}

int g_runs = 5;

bool g_trace = false;

void trace(MeterLink& link, const char* what)
{
    if (!g_trace)
        return;
    std::printf("  %-22s > %s\n", what, qPrintable(hexText(link.currentRequest())));
    if (link.noAnswer())
        std::printf("  %-22s < (no answer)\n", "");
    else
        std::printf("  %-22s < %s | %s\n", "", qPrintable(hexText(link.replyHeader())),
                    qPrintable(hexText(link.replyPayload())));
}

// Runs the scenario `g_runs` times; the best and the worst run by their
// ratio to their own minimum.
Row measure(const QString& name, const std::function<Mandate()>& run)
{
    Row row{name, {}, {}};
    bool first = true;
    for (int i = 0; i < g_runs; ++i) {
        g_slowest.clear();
        g_slowestOverMs = -1;
        const double cpu0 = bench::cpuMs();
        QElapsedTimer wall;
        wall.start();
        Run r;
        r.mandate = run();
        r.wallMs = wall.nsecsElapsed() / 1e6;
        r.cpuMs = bench::cpuMs() - cpu0;
        r.slowest = g_slowest;
        const auto ratio = [](const Run& x) { return x.wallMs / x.mandate.minimum(); };
        if (first || ratio(r) < ratio(row.best))
            row.best = r;
        if (first || ratio(r) > ratio(row.worst))
            row.worst = r;
        first = false;
    }
    return row;
}

// ---- the network path ------------------------------------------------------
//
// The same 20-exchange read on the pseudo-terminal directly and through
// ser2net on loopback (raw TCP and Telnet RFC 2217), through the facility the
// tool makes. Target: wall through the gateway <= 1.02 x the direct wall +
// 20 ms, processor time <= 5 % of wall. Then an open connection left idle
// for two seconds, whose processor time should be nil.

int freeLoopbackPort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// A 20-exchange read as the pages make it; false when any went unanswered.
bool readTwenty(MeterLink& link)
{
    const CommandCode commands[] = {Cmd::ReadIdentity,  Cmd::ReadTiming,         Cmd::ReadFactoryNumber,
                                    Cmd::ReadSubscriber, Cmd::ReadClock,         Cmd::ReadManufactureDate,
                                    Cmd::ReadInitiationDate, Cmd::ReadConstant,  Cmd::ReadFlags,
                                    Cmd::ReadCurrentTariff};
    bool all = true;
    for (int i = 0; i < 20; ++i) {
        link.request(commands[i % 10]);
        link.CRCNew();
        all = link.ReadCounter() == ReceiveOutcome::Replied && all;
    }
    return all;
}

int networkPath(const QString& sim, int baud)
{
    const QString ser2net = QStringLiteral("/usr/sbin/ser2net");
    std::printf("\nnetwork path (ser2net on 127.0.0.1)\n");
    if (!QFileInfo::exists(ser2net)) {
        std::printf("  ser2net not installed: skipped\n");
        return 0;
    }
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("ports"));
    const QString direct = folder.filePath(QStringLiteral("ports/COM1"));
    bench::SimulatorProcess meter;
    if (!meter.start(sim, direct, baud, {QStringLiteral("--preset"), QStringLiteral("a")})) {
        std::fprintf(stderr, "simulator did not start\n");
        return 2;
    }
    const QString pty = QFileInfo(direct).symLinkTarget();
    const int rawPort = freeLoopbackPort();
    const int telnetPort = freeLoopbackPort();
    const QString config = folder.filePath(QStringLiteral("ser2net.yaml"));
    {
        QFile f(config);
        f.open(QIODevice::WriteOnly);
        const QString line = QStringLiteral("%1n81").arg(baud);
        f.write(QStringLiteral("%YAML 1.1\n---\n"
                               "connection: &raw\n    accepter: tcp,127.0.0.1,%1\n"
                               "    connector: serialdev,%3,%4,local\n"
                               "connection: &tn\n    accepter: telnet(rfc2217),tcp,127.0.0.1,%2\n"
                               "    connector: serialdev,%3,%4,local\n")
                    .arg(rawPort)
                    .arg(telnetPort)
                    .arg(pty, line)
                    .toUtf8());
    }
    QProcess gateway;
    gateway.setProgram(ser2net);
    gateway.setArguments({QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config, QStringLiteral("-P"),
                          folder.filePath(QStringLiteral("ser2net.pid"))});
    gateway.setStandardOutputFile(QProcess::nullDevice());
    gateway.setStandardErrorFile(QProcess::nullDevice());
    gateway.start();
    gateway.waitForStarted(5000);
    // Ready once its ports cannot be bound (a probe connection would make it
    // open the terminal and turn the next client away while it closes it).
    for (int i = 0; i < 100; ++i) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, static_cast<quint16>(telnetPort)))
            break;
        probe.close();
        QThread::msleep(50);
    }
    const auto gatewayFile = [&](int number, const char* scheme, int tcpPort) {
        QFile f(folder.filePath(QStringLiteral("ports/COM%1").arg(number)));
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("%1://127.0.0.1:%2\n").arg(QLatin1String(scheme)).arg(tcpPort).toUtf8());
    };
    gatewayFile(3, "tcp", rawPort);
    gatewayFile(4, "rfc2217", telnetPort);

    const std::unique_ptr<SerialFacility> port = createSerialFacility(folder.path());
    port->setBaudRate(baud);
    MeterLink link(*port);
    ExchangeLog log;
    link.exchangeLog = &log;

    struct Result {
        double wallMs = 0;
        double cpuMs = 0;
        bool answered = false;
    };
    const auto run = [&](int number) {
        port->close();
        port->setPortNumber(number);
        QString error;
        if (!port->open(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return Result{};
        }
        link.requestBroadcast(Cmd::LinkCheck);
        link.CRCNew();
        link.ReadCounter();
        link.setCurrentAddress(addressFromPayload(link.replyPayload()).value_or(kBroadcastAddress));
        Result r;
        const double cpu0 = bench::cpuMs();
        QElapsedTimer wall;
        wall.start();
        r.answered = readTwenty(link);
        r.wallMs = wall.nsecsElapsed() / 1e6;
        r.cpuMs = bench::cpuMs() - cpu0;
        return r;
    };

    const Result pty1 = run(1);
    const Result raw = run(3);
    const Result telnet = run(4);
    const Result pty2 = run(1);
    const double directMs = std::min(pty1.wallMs, pty2.wallMs);

    std::printf("%-26s %10s %10s %8s %8s %6s\n", "20-exchange read", "wall ms", "limit ms", "ratio", "cpu %", "ok");
    bool allOk = true;
    const auto row = [&](const char* name, const Result& r, bool gated) {
        const double limit = gated ? 1.02 * directMs + 20.0 : 0;
        const double cpuShare = r.wallMs > 0 ? 100.0 * r.cpuMs / r.wallMs : 0;
        const bool ok = r.answered && cpuShare <= 5.0 && (!gated || r.wallMs <= limit);
        allOk = allOk && ok;
        std::printf("%-26s %10.1f %10s %8.3f %8.2f %6s\n", name, r.wallMs,
                    gated ? qPrintable(QString::number(limit, 'f', 1)) : "-", r.wallMs / directMs, cpuShare,
                    ok ? "yes" : "NO");
    };
    row("pseudo-terminal, first", pty1, false);
    row("pseudo-terminal, again", pty2, false);
    row("ser2net raw", raw, true);
    row("ser2net RFC 2217", telnet, true);

    // An open connection left alone: the event loop sleeps until something comes.
    port->close();
    port->setPortNumber(4);
    QString error;
    if (port->open(&error)) {
        const double cpu0 = bench::cpuMs();
        QElapsedTimer wall;
        wall.start();
        port->sleepMs(2000);
        const double idleCpu = bench::cpuMs() - cpu0;
        std::printf("idle RFC 2217 connection: %.0f ms wall, %.2f ms processor time\n", wall.nsecsElapsed() / 1e6,
                    idleCpu);
        allOk = allOk && idleCpu < 0.005 * 2000;
    }
    port->close();
    gateway.terminate();
    gateway.waitForFinished(3000);
    std::printf("targets: wall through the gateway <= 1.02 x pseudo-terminal + 20 ms, processor time <= 5 %% of wall\n");
    return allOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString sim = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("solvex-meter-sim"));
    int baud = 9600;
    bool withLog = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--sim") && i + 1 < args.size())
            sim = args[++i];
        else if (args[i] == QLatin1String("--baud") && i + 1 < args.size())
            baud = args[++i].toInt();
        else if (args[i] == QLatin1String("--trace"))
            g_trace = true;
        else if (args[i] == QLatin1String("--no-log"))
            withLog = false;
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            g_runs = std::max(1, args[++i].toInt());
    }
    if (!QFileInfo::exists(sim)) {
        std::fprintf(stderr, "simulator program not found: %s\n", qPrintable(sim));
        return 2;
    }

    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("ports"));
    const QString comLive = folder.filePath(QStringLiteral("ports/COM1"));
    const QString comDead = folder.filePath(QStringLiteral("ports/COM2"));

    bench::SimulatorProcess live;
    if (!live.start(sim, comLive, baud, {QStringLiteral("--preset"), QStringLiteral("a")})) {
        std::fprintf(stderr, "simulator did not start\n");
        return 2;
    }
    // A line with no meter: a bare pseudo-terminal that nobody answers on.
    const int deadMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (deadMaster < 0 || grantpt(deadMaster) != 0 || unlockpt(deadMaster) != 0 ||
        ::symlink(ptsname(deadMaster), QFile::encodeName(comDead).constData()) != 0) {
        std::fprintf(stderr, "no pseudo-terminal for the silent line\n");
        return 2;
    }

    QtSerialFacility port{PortMap(folder.path())};
    port.setBaudRate(baud);
    MeterLink link(port);
    ExchangeLog log;
    if (withLog)
        link.exchangeLog = &log;
    const double charMs = port.charTimeMs();

    auto openPort = [&](int number) {
        port.close();
        port.setPortNumber(number);
        QString error;
        if (!port.open(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            std::exit(2);
        }
    };

    QList<Row> rows;

    openPort(1);
    rows.append(measure(QStringLiteral("link check"), [&] {
        link.requestBroadcast(Cmd::LinkCheck);
        link.CRCNew();
        link.ReadCounter();
        trace(link, "link check");
        if (!link.noAnswer())
            link.setCurrentAddress(addressFromPayload(link.replyPayload()).value_or(kBroadcastAddress));
        return answered(10, link.replyPayload().size(), charMs);
    }));

    // A read sequence as the pages make it: identity, timing, numbers, clock,
    // dates, constant, flags, energies, tariff, limit, phases, frequency.
    struct Step {
        CommandCode command;
        QByteArray payload;
        const char* name;
    };
    const QList<Step> steps = {
        {Cmd::ReadIdentity, {}, "identity"},
        {Cmd::ReadTiming, {}, "timing"},
        {Cmd::ReadFactoryNumber, {}, "factory number"},
        {Cmd::ReadSubscriber, {}, "subscriber number"},
        {Cmd::ReadClock, {}, "clock"},
        {Cmd::ReadManufactureDate, {}, "manufacture date"},
        {Cmd::ReadInitiationDate, {}, "initiation date"},
        {Cmd::ReadConstant, {}, "constant"},
        {Cmd::ReadFlags, {}, "flags"},
        {Cmd::ReadEnergies, QByteArray(1, '\x01'), "energies"},
        {Cmd::ReadCurrentTariff, {}, "current tariff"},
        {Cmd::ReadPowerLimit, {}, "power limit"},
        {Cmd::ReadPhase, QByteArray("\x01\x00", 2), "phase 1"},
        {Cmd::ReadFreqTemp, {}, "frequency"},
        {Cmd::ReadClock, {}, "clock"},
        {Cmd::ReadFlags, {}, "flags"},
        {Cmd::ReadFactoryNumber, {}, "factory number"},
        {Cmd::ReadSubscriber, {}, "subscriber number"},
        {Cmd::ReadManufactureDate, {}, "manufacture date"},
        {Cmd::ReadConstant, {}, "constant"},
    };
    int answeredCount = 0;
    rows.append(measure(QStringLiteral("20-exchange read"), [&] {
        Mandate total;
        answeredCount = 0;
        for (const Step& s : steps) {
            QElapsedTimer one;
            one.start();
            link.request(s.command, s.payload);
            link.CRCNew();
            link.ReadCounter();
            const double oneMs = one.nsecsElapsed() / 1e6;
            trace(link, s.name);
            if (!link.noAnswer())
                ++answeredCount;
            const Mandate m = link.noAnswer() ? silent(10 + s.payload.size(), charMs)
                                              : answered(10 + s.payload.size(), link.replyPayload().size(), charMs);
            noteExchange(s.name, oneMs, m);
            total.add(m);
        }
        return total;
    }));

    openPort(2);
    rows.append(measure(QStringLiteral("link check, no meter"), [&] {
        link.requestBroadcast(Cmd::LinkCheck);
        link.CRCNew();
        link.ReadCounter();
        trace(link, "link check (no meter)");
        return silent(10, charMs);
    }));

    std::printf("\n%d runs of each scenario: the best and the worst by their ratio to the minimum; a scenario "
                "passes when its worst run does\n",
                g_runs);
    std::printf("%-28s %9s %9s %9s %9s %9s %7s %11s %7s %7s %4s\n", "scenario", "wall ms", "pauses", "line",
                "uncovered", "minimum", "ratio", "pause+line", "ratio", "cpu %", "ok");
    bool allOk = true;
    for (const Row& row : rows) {
        for (const bool worst : {false, true}) {
            const Run& r = worst ? row.worst : row.best;
            const double cpuShare = 100.0 * r.cpuMs / r.wallMs;
            const bool ok = r.wallMs <= bench::wallLimitMs(r.mandate) && cpuShare <= 5.0;
            allOk = allOk && ok;
            const QString name = row.name + (worst ? QStringLiteral(", worst") : QStringLiteral(", best"));
            std::printf("%-28s %9.1f %9.1f %9.1f %9.1f %9.1f %7.3f %11.1f %7.3f %7.2f %4s\n", qPrintable(name),
                        r.wallMs, r.mandate.pausesMs, r.mandate.lineMs, r.mandate.uncoveredLineMs,
                        r.mandate.minimum(), r.wallMs / r.mandate.minimum(), r.mandate.pausesPlusLine(),
                        r.wallMs / r.mandate.pausesPlusLine(), cpuShare, ok ? "yes" : "NO");
        }
        if (!row.worst.slowest.isEmpty())
            std::printf("  slowest exchange of the worst run: %s\n", qPrintable(row.worst.slowest));
    }
    std::printf("\nexchange log: %s\n", withLog ? qPrintable(QStringLiteral("%1 entries").arg(log.size())) : "off");
    {
        // The log's own share, measured alone: recording the request and the
        // reply of an energy read.
        ExchangeLog probe;
        const QByteArray request =
            RequestFrame{addressFromNumber(101), Cmd::ReadEnergies, QByteArray(1, '\x01')}.finished();
        const QByteArray reply = ReplyFrame::make(addressFromNumber(101), 0, Cmd::ReadEnergies, QByteArray(25, '\x11'));
        constexpr int n = 20000;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i) {
            probe.record(LineEvent::Request, request);
            probe.record(LineEvent::Reply, reply);
        }
        std::printf("exchange log alone: %.1f us per answered exchange\n", t.nsecsElapsed() / 1e3 / n);
    }
    std::printf("answered in the read sequence: %d of %lld\n", answeredCount, static_cast<long long>(steps.size()));
    std::printf("targets: wall <= 1.05 x minimum + 20 ms, processor time <= 5 %% of wall\n");
    const int network = networkPath(sim, baud);
    return allOk && network == 0 ? 0 : 1;
}
