// Line commissioning benchmark: the clock run and the schedule-file run over
// a line of simulated meters (30 by default) served by the simulator program
// on a pseudo-terminal at 9600 baud, through the tool's own serial facility.
//
// For each run it prints the wall time, the protocol's minimum of the
// exchanges made (the link's pauses, the callers' pauses and the line time
// of the bytes no pause covers, from the simulator's frame log; for the
// clock write also the wait for its send window, which the write itself
// asks for) and the target 1.05 x minimum + 20 ms per meter, the processor
// time over the wall time, and the longest time the event loop did not turn
// (the window's liveness; target under 100 ms).
//
// Usage: solvex-commission-bench [--sim PATH] [--meters N]
#include "bench_support.h"
#include "group/line_commission.h"
#include "link/frame.h"
#include "link/meter_link.h"
#include "platform/operation_progress.h"
#include "platform/port_map.h"
#include "platform/qt_serial_facility.h"
#include "session/password_exchange.h"
#include "tariff/schedule_file.h"
#include "tariff/tariff_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace solvex;
using bench::Mandate;

namespace {

constexpr int kBaud = 9600;
const double kCharMs = 10000.0 / kBaud;

// The open-session exchange: the request, 50 ms, then the header and the
// checksum read as they come (no pause before the first read, none between
// header bytes, 5 ms after each checksum byte).
Mandate passwordExchange(int requestBytes)
{
    Mandate m;
    const int replyBytes = kHeaderSize + kCrcSize;
    m.pausesMs = requestBytes * LinkTiming::AfterByteWritten + LinkTiming::PasswordPause +
                 kCrcSize * LinkTiming::AfterPayloadByte;
    m.lineMs = (requestBytes + replyBytes) * kCharMs;
    double lineFree = 0;
    for (int i = 0; i < requestBytes; ++i)
        lineFree = std::max(lineFree, double(i * LinkTiming::AfterByteWritten)) + kCharMs;
    double t = requestBytes * LinkTiming::AfterByteWritten + LinkTiming::PasswordPause;
    for (int k = 0; k < replyBytes; ++k)
        t = std::max(t, lineFree + (k + 1) * kCharMs) + (k < kHeaderSize ? 0 : LinkTiming::AfterPayloadByte);
    m.uncoveredLineMs = t - m.pausesMs;
    return m;
}

// The mandated time of the exchanges in the simulator's frame log.
Mandate mandateOfLog(const QStringList& lines, int* exchanges)
{
    static const QRegularExpression re(QStringLiteral("^\\s*[0-9.]+ ([<>]) ([0-9A-F ]+)"));
    Mandate total;
    QByteArray request;
    int answerPause = 0;
    *exchanges = 0;
    for (const QString& line : lines) {
        const auto m = re.match(line);
        if (!m.hasMatch())
            continue;
        const QByteArray bytes = QByteArray::fromHex(m.captured(2).toLatin1());
        if (m.captured(1) == QLatin1String(">")) {
            request = bytes;
            continue;
        }
        if (request.size() < kHeaderSize || bytes.size() < kHeaderSize)
            continue;
        const CommandCode cmd{std::uint8_t(request.at(6)), std::uint8_t(request.at(7))};
        const int payload = std::uint8_t(bytes.at(4));
        ++*exchanges;
        if (cmd == Cmd::OpenSession) {
            total.add(passwordExchange(int(request.size())));
            request.clear();
            continue;
        }
        int pause = 0;
        if (cmd == Cmd::ReadIdentity)
            pause = LinkTiming::IdentityAndFlagsPause;
        else if (cmd == Cmd::WriteClock)
            pause = kClockWriteReplyPauseMs;
        else if (cmd == Cmd::ReadClock)
            pause = answerPause;
        else if (cmd == Cmd::WriteHolidays || cmd == Cmd::WriteLcdList)
            pause = 200;
        if (cmd == Cmd::ReadTiming && bytes.size() >= kHeaderSize + 5)
            answerPause = std::uint8_t(bytes.at(kHeaderSize + 3)) | (std::uint8_t(bytes.at(kHeaderSize + 4)) << 8);
        total.add(bench::answered(int(request.size()), payload, kCharMs, pause));
        request.clear();
    }
    return total;
}

// Passes everything to the port and adds up the pauses that follow a
// reading of the workstation clock before any byte is written: the clock
// write's wait for its send window.
class WindowWaitFacility final : public SerialFacility {
public:
    explicit WindowWaitFacility(SerialFacility& inner) : inner_(inner) {}
    void setPortNumber(int n) override { inner_.setPortNumber(n); }
    int portNumber() const override { return inner_.portNumber(); }
    void setBaudRate(int b) override { inner_.setBaudRate(b); }
    int baudRate() const override { return inner_.baudRate(); }
    bool open(QString* e = nullptr) override { return inner_.open(e); }
    void close() override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    QString deviceLostText() const override { return inner_.deviceLostText(); }
    bool writeByte(std::uint8_t b) override
    {
        clockRead = false;
        return inner_.writeByte(b);
    }
    std::optional<std::uint8_t> readByte() override { return inner_.readByte(); }
    void discardInput() override { inner_.discardInput(); }
    void discardOutput() override { inner_.discardOutput(); }
    std::int64_t nowMs() const override { return inner_.nowMs(); }
    bool waitForByte(std::int64_t deadline) override { return inner_.waitForByte(deadline); }
    void sleepMs(int ms) override
    {
        if (clockRead)
            windowWaitMs += ms;
        QElapsedTimer t;
        t.start();
        inner_.sleepMs(ms);
        overrunMs += t.nsecsElapsed() / 1e6 - ms;
    }
    bool clockRead = false;
    double windowWaitMs = 0;
    // How much longer the pauses took than they asked for (the system's
    // scheduling, worse on a loaded machine).
    double overrunMs = 0;

private:
    SerialFacility& inner_;
};

TariffModel scheduleModel()
{
    TariffModel m;
    CreateTable_TarRasp(m);
    CreateTable_Happy(m);
    for (int month = 0; month < kMonths; ++month)
        for (int d = 0; d < kWeekdays; ++d)
            m.schedule.cells[month][d] = QString::number(d < 5 ? 1 : 2);
    m.listing = QStringList{listingHeader(1),
                            listingZoneLine(QStringLiteral("00"), QStringLiteral("00"), 2),
                            listingZoneLine(QStringLiteral("07"), QStringLiteral("00"), 1),
                            listingZoneLine(QStringLiteral("23"), QStringLiteral("00"), 2),
                            listingHeader(2),
                            listingZoneLine(QStringLiteral("00"), QStringLiteral("00"), 2),
                            listingHeader(3),
                            listingZoneLine(QStringLiteral("00"), QStringLiteral("00"), 3)};
    const int days[][2] = {{1, 1}, {7, 1}, {23, 2}, {8, 3}, {1, 5}, {9, 5}, {12, 6}, {4, 11}};
    for (const auto& d : days) {
        HolidayEntry h;
        h.date = QStringLiteral("%1").arg(d[0], 2, 10, QLatin1Char('0'));
        h.monthInt = d[1];
        h.month = genitiveMonthNames().at(d[1] - 1);
        h.numbTR = 3;
        m.holidays.append(h);
    }
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString sim = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("solvex-meter-sim"));
    int count = 30;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--sim"))
            sim = args[++i];
        else if (args[i] == QLatin1String("--meters"))
            count = std::max(1, args[++i].toInt());
    }
    if (!QFileInfo::exists(sim)) {
        std::fprintf(stderr, "simulator program not found: %s\n", qPrintable(sim));
        return 2;
    }

    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("ports"));
    QString state = QStringLiteral("{\"meters\": [");
    QList<LineMeter> meters;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t factory = 30000001 + i;
        state += QStringLiteral("%1{\"preset\": \"A\", \"address\": %2, \"factoryNumber\": %3}")
                     .arg(i ? QStringLiteral(", ") : QString())
                     .arg(201 + i)
                     .arg(factory);
        meters.append({factory, QStringLiteral("11111111")});
    }
    state += QStringLiteral("]}");
    const QString statePath = dir.filePath(QStringLiteral("line.json"));
    QFile sf(statePath);
    if (!sf.open(QIODevice::WriteOnly))
        return 2;
    sf.write(state.toUtf8());
    sf.close();

    const QString trPath = dir.filePath(QStringLiteral("line.tr"));
    QFile tf(trPath);
    if (!tf.open(QIODevice::WriteOnly))
        return 2;
    tf.write(scheduleFileBytes(scheduleModel()));
    tf.close();
    QString error;
    const auto file = loadLineScheduleFile(trPath, &error);
    if (!file) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }

    bench::LoggedSimulator s;
    if (!s.start(sim, dir.filePath(QStringLiteral("ports/COM1")), kBaud, {QStringLiteral("--state"), statePath},
                 dir.filePath(QStringLiteral("sim.log")))) {
        std::fprintf(stderr, "simulator did not start\n");
        return 2;
    }
    QtSerialFacility port{PortMap(dir.path())};
    port.setBaudRate(kBaud);
    port.setPortNumber(1);
    if (!port.open(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    WindowWaitFacility facility(port);
    MeterLink link(facility);
    const PcClock pc = [&facility] {
        facility.clockRead = true;
        return QDateTime::currentDateTime();
    };

    // The event loop's liveness: the longest time between two ticks of a
    // 10 ms timer while a run lasts.
    QElapsedTimer sinceTick;
    double longestGapMs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });

    std::printf("%d meters on one line, 9600 baud\n", count);
    std::printf("%-10s %10s %12s %12s %8s %8s %12s %10s %6s\n", "run", "wall ms", "minimum ms", "limit ms", "ratio",
                "cpu %", "loop gap ms", "verified", "ok");
    bool allOk = true;
    for (const LineWriteKind kind : {LineWriteKind::Clock, LineWriteKind::Schedule}) {
        const int before = s.logLines().size();
        facility.windowWaitMs = 0;
        facility.overrunMs = 0;
        longestGapMs = 0;
        NoProgress none;
        const double cpu0 = bench::cpuMs();
        QElapsedTimer wall;
        sinceTick.start();
        ticker.start();
        wall.start();
        const LineRunResult run = kind == LineWriteKind::Clock
                                      ? RunLineClock(link, meters, QString(), pc, none)
                                      : RunLineSchedule(link, meters, QString(), *file, pc, none);
        const double wallMs = wall.nsecsElapsed() / 1e6;
        ticker.stop();
        const double cpu = bench::cpuMs() - cpu0;
        QCoreApplication::processEvents();
        int exchanges = 0;
        Mandate m = mandateOfLog(s.logLines().mid(std::max(0, before - 1)), &exchanges);
        m.pausesMs += facility.windowWaitMs;
        const double limit = 1.05 * m.minimum() + 20.0 * count;
        const bool ok = wallMs <= limit && run.verifiedCount() == count && longestGapMs < 100;
        allOk = allOk && ok;
        std::printf("%-10s %10.1f %12.1f %12.1f %8.3f %8.2f %12.1f %7d/%-2d %6s   (%d exchanges, send-window waits "
                    "%.0f ms, pauses overran by %.0f ms)\n",
                    kind == LineWriteKind::Clock ? "clock" : "schedule", wallMs, m.minimum(), limit,
                    wallMs / m.minimum(), 100.0 * cpu / wallMs, longestGapMs, run.verifiedCount(), count,
                    ok ? "yes" : "NO", exchanges, facility.windowWaitMs, facility.overrunMs);
        if (run.verifiedCount() != count)
            for (const LineMeterResult& r : run.meters)
                if (r.outcome != LineMeterResult::Outcome::Verified)
                    std::printf("  %u: %s\n", r.factoryNumber, qPrintable(r.stateText()));
    }
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        std::printf("\nload average over the last minute: %.2f\n", load[0]);
    std::printf("target: wall <= 1.05 x minimum + 20 ms per meter; event loop never still for 100 ms\n");
    return allOk ? 0 : 1;
}
