// Line survey benchmark: the survey the page "Опрос линии" runs (identity,
// clock and energy of every listed meter, each found by its factory number),
// in this process through the real serial facility, against the simulator
// program serving a line of N meters on a pseudo-terminal at 9600 baud.
//
// For N = 1, 10 and 30 it prints the wall time, the protocol's minimum of
// the exchanges made (the link's pauses, the callers' pauses and the line
// time no pause covers, from the simulator's frame log), the processor time
// of this process, and the longest the event loop went without turning (a
// 10 ms timer: how long a window would not answer). Targets for the full
// line (30 meters):
// wall <= 1.05 x minimum + 20 ms per meter, processor time <= 2 % of wall,
// no gap over 100 ms; the time per meter stays the same as N grows (linear,
// within 10 %), and the survey's own state grows by one row per meter.
//
// Usage: solvex-survey-bench [--sim PATH] [--meters N]
#include "bench_support.h"
#include "parameters/model_table.h"
#include "platform/operation_progress.h"
#include "platform/port_map.h"
#include "platform/qt_serial_facility.h"
#include "survey/line_survey.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace solvex;
using bench::Mandate;

namespace {

constexpr int kBaud = 9600;

struct SurveyRun {
    bool ok = false;
    int read = 0;
    double wallMs = 0;
    double cpuMs = 0;
    double longestGapMs = 0;
    int exchanges = 0;
    Mandate mandate;
    qsizetype stateBytes = 0;
};

// The survey's own state: the readings and the rows, roughly, in bytes.
qsizetype stateBytes(const LineSurvey& survey)
{
    qsizetype bytes = sizeof(LineSurvey);
    for (const SurveyReading& r : survey.readings) {
        bytes += sizeof(SurveyReading) + (r.firmware.size() + r.energy.size()) * 2;
        for (const QString& c : r.causes)
            bytes += c.size() * 2;
    }
    return bytes;
}

SurveyRun runSurvey(const QString& sim, int meters)
{
    SurveyRun run;
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("ports"));
    QString state = QStringLiteral("{\"meters\": [");
    QList<std::uint32_t> numbers;
    for (int i = 0; i < meters; ++i) {
        const std::uint32_t factory = 30000001 + i;
        numbers << factory;
        state += QStringLiteral("%1{\"preset\": \"%2\", \"address\": %3, \"factoryNumber\": %4}")
                     .arg(i ? QStringLiteral(", ") : QString())
                     .arg(i % 2 ? QStringLiteral("B") : QStringLiteral("A"))
                     .arg(201 + i)
                     .arg(factory);
    }
    state += QStringLiteral("]}");
    QFile f(dir.filePath(QStringLiteral("line.json")));
    if (!f.open(QIODevice::WriteOnly))
        return run;
    f.write(state.toUtf8());
    f.close();
    bench::LoggedSimulator s;
    if (!s.start(sim, dir.filePath(QStringLiteral("ports/COM1")), kBaud, {QStringLiteral("--state"), f.fileName()},
                 dir.filePath(QStringLiteral("sim.log"))))
        return run;

    QtSerialFacility port{PortMap(dir.path())};
    port.setPortNumber(1);
    port.setBaudRate(kBaud);
    if (!port.open())
        return run;
    MeterLink link(port);
    ModelTable models;
    NoProgress progress;

    // How long the event loop goes without turning while the survey runs.
    QElapsedTimer sinceTick;
    sinceTick.start();
    double longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    tick.start();

    const int before = s.logLines().size();
    const double cpu0 = bench::cpuMs();
    QElapsedTimer wall;
    wall.start();
    sinceTick.restart();
    const LineSurvey survey = surveyLine(link, models, numbers, progress, [] { return QDateTime::currentDateTime(); });
    run.wallMs = wall.nsecsElapsed() / 1e6;
    run.cpuMs = bench::cpuMs() - cpu0;
    longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
    tick.stop();
    run.longestGapMs = longest;
    // The log is written as the simulator serves: give it a moment to flush.
    QThread::msleep(200);
    run.mandate = bench::mandateOfLog(s.logLines().mid(std::max(0, before - 1)), kBaud, &run.exchanges);
    for (const SurveyReading& r : survey.readings)
        run.read += r.complete() ? 1 : 0;
    run.ok = survey.complete();
    run.stateBytes = stateBytes(survey);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString sim = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("solvex-meter-sim"));
    int largest = 30;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--sim"))
            sim = args[++i];
        else if (args[i] == QLatin1String("--meters"))
            largest = std::max(1, args[++i].toInt());
    }
    if (!QFileInfo::exists(sim)) {
        std::fprintf(stderr, "simulator not found: %s\n", qPrintable(sim));
        return 2;
    }
    bool allOk = true;
    std::printf("%-10s %9s %9s %9s %11s %7s %7s %8s %7s %9s %4s\n", "survey", "wall ms", "ms/meter", "minimum",
                "limit ms", "ratio", "cpu %", "gap ms", "exch.", "state B", "ok");
    QList<double> perMeter;
    QList<int> sizes{1, 10, largest};
    for (int n : sizes) {
        const SurveyRun r = runSurvey(sim, n);
        const double limit = 1.05 * r.mandate.minimum() + 20.0 * n;
        const double cpuShare = r.wallMs > 0 ? 100.0 * r.cpuMs / r.wallMs : 0;
        // Every line must be read whole with the window answering; the time
        // and processor targets are those of the full line (start-up costs
        // weigh more on a line of one).
        const bool gated = n == sizes.back();
        const bool ok = r.ok && r.read == n && r.longestGapMs <= 100.0 &&
                        (!gated || (r.wallMs <= limit && cpuShare <= 2.0));
        allOk = allOk && ok;
        perMeter.append(r.wallMs / n);
        std::printf("%2d meters  %9.1f %9.1f %9.1f %11.1f %7.3f %7.2f %8.1f %7d %9lld %4s\n", n, r.wallMs,
                    r.wallMs / n, r.mandate.minimum(), limit, r.mandate.minimum() > 0 ? r.wallMs / r.mandate.minimum() : 0,
                    cpuShare, r.longestGapMs, r.exchanges, static_cast<long long>(r.stateBytes), ok ? "yes" : "NO");
    }
    const double spread =
        *std::max_element(perMeter.begin(), perMeter.end()) / *std::min_element(perMeter.begin(), perMeter.end());
    const bool linear = spread <= 1.10;
    allOk = allOk && linear;
    std::printf("time per meter, largest over smallest: %.3f  [linear within 10 %%: %s]\n", spread,
                linear ? "yes" : "NO");
    std::printf("targets: wall <= 1.05 x minimum + 20 ms per meter; processor time <= 2 %% of wall; "
                "event loop never still over 100 ms\n");
    return allOk ? 0 : 1;
}
