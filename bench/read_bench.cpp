// Reader benchmark: the solvex-read program against the simulator program on
// a pseudo-terminal, at 9600 baud, as a script runs it.
//
//  1. start-up: from starting the program to its first byte on the line
//     (a bare terminal the benchmark holds); target <= 50 ms;
//  2. identity + clock + energy of one meter: wall time against the
//     protocol's minimum for the exchanges made (the link's pauses, the
//     callers' pauses and the line time of the bytes no pause covers, taken
//     from the simulator's frame log), and the program's processor time;
//     targets: wall <= 1.05 x minimum + 20 ms, processor time <= 5 % of wall;
//  3. --all identity energy over a line of 1, 4 and 16 meters: the time per
//     meter should stay the same (linear growth).
//
// Usage: solvex-read-bench [--reader PATH] [--sim PATH] [--runs N]
#include "bench_support.h"
#include "link/frame.h"
#include "link/meter_link.h"
#include "register/meter_register.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace solvex;
using bench::Mandate;

namespace {

// Passed both to the simulator and to bench::mandateOfLog, which turns the logged bytes into line
// time at this rate.
constexpr int kBaud = 9600;

// Processor time of the children reaped so far, in ms.
double childCpuMs()
{
    // getrusage with RUSAGE_CHILDREN counts only children that have already been waited for, so a
    // reader's time shows up here only after waitForFinished has reaped it.
    rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    // Adds user and system time, turning seconds and microseconds into ms; for example, 1 s plus
    // 250000 µs gives 1250 ms.
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The result of one reader run. The code is -1 when the program did not exit normally, for example
// after a crash or a kill.
struct ReaderRun {
    int code = -1;
    double wallMs = 0;
    double cpuMs = 0;
};

// Starts the reader with its output thrown away and waits up to 600000 ms for it. The wall time
// runs from just before the start, so it includes the program's start-up. The processor time is
// the growth in reaped-children time across the run.
ReaderRun runReader(const QString& reader, const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // Sampled before the start, so the difference covers only children reaped after this point.
    const double cpu0 = childCpuMs();
    QElapsedTimer t;
    t.start();
    p.start(reader, args);
    p.waitForFinished(600000);
    ReaderRun r;
    r.wallMs = t.nsecsElapsed() / 1e6;
    r.cpuMs = childCpuMs() - cpu0;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// Takes a copy and sorts it. For an even count it returns the upper middle value, so {1, 2, 3, 4}
// gives index 2, which is 3. An empty list gives 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString here = QCoreApplication::applicationDirPath();
    QString reader = QDir(here).filePath(QStringLiteral("solvex-read"));
    QString sim = QDir(here).filePath(QStringLiteral("solvex-meter-sim"));
    int runs = 5;
    const QStringList args = app.arguments();
    // The bound i + 1 < size ensures each flag has a value after it, so a trailing flag with no
    // value is ignored. A --runs value that does not parse gives 0 and is raised to 1, which keeps
    // the time lists non-empty for max_element and min_element.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--reader"))
            reader = args[++i];
        else if (args[i] == QLatin1String("--sim"))
            sim = args[++i];
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
    }
    // Exit code 2 marks a setup failure, as opposed to 1, which marks a missed target.
    if (!QFileInfo::exists(reader) || !QFileInfo::exists(sim)) {
        std::fprintf(stderr, "programs not found: %s, %s\n", qPrintable(reader), qPrintable(sim));
        return 2;
    }
    bool allOk = true;
    QTemporaryDir folder;
    // The simulator's link in section 2 is created at ports/COM1 inside this folder. The reader is
    // given the same folder with --port COM1.
    QDir(folder.path()).mkpath(QStringLiteral("ports"));

    // ---- 1. start-up to the first byte on the line --------------------------------
    {
        QList<double> times;
        for (int i = 0; i < runs; ++i) {
            // Opens the master side of a fresh pseudo-terminal without blocking, and hands the
            // reader the path of its slave side. Nothing answers on the line, so the first byte
            // read here is the start of the reader's first request.
            const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
                return 2;
            const QString device = QString::fromLocal8Bit(ptsname(master));
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.setStandardErrorFile(QProcess::nullDevice());
            QElapsedTimer t;
            t.start();
            p.start(reader, {QStringLiteral("--folder"), folder.path(), QStringLiteral("--port"), device,
                             QStringLiteral("identity")});
            // Stays -1 if no byte arrives within 5000 ms. poll returns as soon as a byte is
            // readable, so the 5 ms timeout only paces the loop and does not limit the resolution.
            double first = -1;
            while (t.elapsed() < 5000) {
                pollfd pfd{master, POLLIN, 0};
                if (poll(&pfd, 1, 5) > 0 && (pfd.revents & POLLIN)) {
                    char b;
                    if (::read(master, &b, 1) == 1) {
                        first = t.nsecsElapsed() / 1e6;
                        break;
                    }
                }
            }
            // The reader would wait forever for an answer, so it is killed. waitForFinished then
            // reaps it before the master is closed.
            p.kill();
            p.waitForFinished(3000);
            ::close(master);
            times.append(first);
        }
        const double worst = *std::max_element(times.begin(), times.end());
        const double med = median(times);
        // The med > 0 check fails the target when timed-out runs (-1) make up the median.
        const bool ok = med > 0 && med <= 50.0;
        allOk = allOk && ok;
        std::printf("start-up to the first byte on the line (%d runs): median %.1f ms, max %.1f ms, min %.1f ms  "
                    "[target <= 50 ms: %s]\n",
                    runs, med, worst, *std::min_element(times.begin(), times.end()), ok ? "yes" : "NO");
    }

    // ---- 2. identity + clock + energy of one meter ------------------------------------
    {
        bench::LoggedSimulator s;
        const QString link = folder.filePath(QStringLiteral("ports/COM1"));
        if (!s.start(sim, link, kBaud, {QStringLiteral("--preset"), QStringLiteral("a")},
                     folder.filePath(QStringLiteral("sim1.log"))))
            return 2;
        std::printf("\n%-28s %9s %12s %8s %14s %8s %8s %6s\n", "identity clock energy", "wall ms", "minimum ms",
                    "ratio", "pauses+line ms", "ratio", "cpu %", "ok");
        // Makes at least 3 runs, or half of --runs when that is larger.
        for (int i = 0; i < std::max(3, runs / 2); ++i) {
            // Counts the log lines before the run, so the mandate is taken only from this run's
            // exchanges, starting one line before them.
            const int before = s.logLines().size();
            const ReaderRun r = runReader(reader, {QStringLiteral("--folder"), folder.path(), QStringLiteral("--port"),
                                                   QStringLiteral("COM1"), QStringLiteral("identity"),
                                                   QStringLiteral("clock"), QStringLiteral("energy")});
            int exchanges = 0;
            const Mandate m = bench::mandateOfLog(s.logLines().mid(before - 1), kBaud, &exchanges);
            // For example, 30 ms of processor time over 1200 ms of wall time gives 2.5 %.
            const double cpuShare = 100.0 * r.cpuMs / r.wallMs;
            // The wall limit comes from bench::wallLimitMs applied to this run's mandate. All
            // three conditions must hold for the run to pass.
            const bool ok = r.code == 0 && r.wallMs <= bench::wallLimitMs(m) && cpuShare <= 5.0;
            allOk = allOk && ok;
            std::printf("run %-24d %9.1f %12.1f %8.3f %14.1f %8.3f %8.2f %6s   (%d exchanges, exit %d)\n", i + 1,
                        r.wallMs, m.minimum(), r.wallMs / m.minimum(), m.pausesPlusLine(),
                        r.wallMs / m.pausesPlusLine(), cpuShare, ok ? "yes" : "NO", exchanges, r.code);
        }
    }

    // ---- 3. --all over 1, 4 and 16 meters -------------------------------------------------
    {
        std::printf("\n%-28s %9s %12s %12s %8s %8s\n", "--all identity energy", "wall ms", "ms/meter",
                    "minimum ms", "ratio", "cpu %");
        QList<double> perMeter;
        // Each line size gets its own temporary folder, simulator and register, so no state
        // carries over between sizes.
        for (int n : {1, 4, 16}) {
            QTemporaryDir dir;
            QDir(dir.path()).mkpath(QStringLiteral("ports"));
            QDir(dir.path()).mkpath(QStringLiteral("DataCounter"));
            QString state = QStringLiteral("{\"meters\": [");
            MeterRegister reg;
            reg.open(dir.filePath(QStringLiteral("DataCounter")));
            for (int i = 0; i < n; ++i) {
                // Factory numbers count up from 30000001 and addresses from 201. With n = 4, for
                // example, the state lists addresses 201 to 204 with factory numbers 30000001 to
                // 30000004.
                const int factory = 30000001 + i;
                state += QStringLiteral("%1{\"preset\": \"A\", \"address\": %2, \"factoryNumber\": %3}")
                             .arg(i ? QStringLiteral(", ") : QString())
                             .arg(201 + i)
                             .arg(factory);
                // The register in DataCounter gets one record per simulated meter, carrying the
                // same factory number as the simulator state.
                MeterRecord rec;
                rec.factoryNumber = QString::number(factory);
                reg.WrFileTable(rec);
            }
            state += QStringLiteral("]}");
            QFile f(dir.filePath(QStringLiteral("line.json")));
            if (!f.open(QIODevice::WriteOnly))
                return 2;
            f.write(state.toUtf8());
            f.close();
            bench::LoggedSimulator s;
            if (!s.start(sim, dir.filePath(QStringLiteral("ports/COM1")), kBaud,
                         {QStringLiteral("--state"), f.fileName()}, dir.filePath(QStringLiteral("sim.log"))))
                return 2;
            const int before = s.logLines().size();
            const ReaderRun r = runReader(reader, {QStringLiteral("--folder"), dir.path(), QStringLiteral("--port"),
                                                   QStringLiteral("COM1"), QStringLiteral("--all"),
                                                   QStringLiteral("identity"), QStringLiteral("energy")});
            int exchanges = 0;
            const Mandate m = bench::mandateOfLog(s.logLines().mid(before - 1), kBaud, &exchanges);
            // For example, 4 meters in 8000 ms give 2000 ms per meter.
            perMeter.append(r.wallMs / n);
            // For each size, only the exit code is checked. Timing is judged across sizes by the
            // spread below.
            const bool ok = r.code == 0;
            allOk = allOk && ok;
            std::printf("%2d meters %18s %9.1f %12.1f %12.1f %8.3f %8.2f   (%d exchanges, exit %d)\n", n, "",
                        r.wallMs, r.wallMs / n, m.minimum(), r.wallMs / m.minimum(), 100.0 * r.cpuMs / r.wallMs,
                        exchanges, r.code);
        }
        // For example, per-meter times of 2000 and 2150 ms give a spread of 1.075, which passes
        // the 1.10 limit.
        const double spread = *std::max_element(perMeter.begin(), perMeter.end()) /
                              *std::min_element(perMeter.begin(), perMeter.end());
        const bool linear = spread <= 1.10;
        allOk = allOk && linear;
        std::printf("time per meter, largest over smallest: %.3f  [linear within 10 %%: %s]\n", spread,
                    linear ? "yes" : "NO");
    }
    std::printf("\ntargets: start-up <= 50 ms; wall <= 1.05 x minimum + 20 ms; processor time <= 5 %% of wall\n");
    // Exits with 0 only when every target in all three sections was met.
    return allOk ? 0 : 1;
}
