// Journal benchmark: the spreadsheet exports of a large journal and a large
// register, and a 600-record journal read from the simulator program on a
// pseudo-terminal through the real serial facility.
//
// Exports: a journal table of 70 000 rows (two sheets) and a register of
// 1 000 meters, each built and written to a file; target: well under 2 s
// each. Read: journal 3 of a meter keeping 600 of 1000 records (header and
// 25 batches of 24 records at 9600 baud); target: wall time within
// 1.05 x the protocol's minimum + 20 ms, the minimum being the pauses the
// link and the batches must make plus the line time of the bytes no pause
// covers (bench_support.h). The sum of the pauses and every byte's line
// time is printed beside it.
//
// Usage: solvex-journal-bench [--sim PATH] [--baud N]
#include "bench_support.h"
#include "journals/journal_read.h"
#include "journals/journal_workbook.h"
#include "link/meter_link.h"
#include "platform/operation_progress.h"
#include "platform/port_map.h"
#include "platform/qt_serial_facility.h"
#include "platform/xls_workbook.h"
#include "register/register_workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace solvex;

namespace {

using bench::answered;
using bench::Mandate;

double elapsedMs(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString sim = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("solvex-meter-sim"));
    int baud = 9600;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--sim") && i + 1 < args.size())
            sim = args[++i];
        else if (args[i] == QLatin1String("--baud") && i + 1 < args.size())
            baud = args[++i].toInt();
    }
    QTemporaryDir folder;
    bool allOk = true;

    // ---- exports ----
    std::printf("\n%-34s %10s %10s %10s %10s %6s\n", "export", "fill ms", "build ms", "write ms", "total ms", "ok");
    {
        QElapsedTimer t;
        t.start();
        const JournalTable table = bench::bigJournal(70000);
        const double fill = elapsedMs(t);
        t.restart();
        xls::Workbook book;
        JournalWorkbook(book, table);
        const double build = elapsedMs(t);
        t.restart();
        const QString path = folder.filePath(journalFileName(kJournalDaily, table.factoryNumber));
        QString error;
        const bool saved = OpenFileCheck(path).isEmpty() && book.save(path, &error);
        const double write = elapsedMs(t);
        const bool ok = saved && build + write < 2000;
        allOk = allOk && ok;
        std::printf("%-34s %10.1f %10.1f %10.1f %10.1f %6s\n", "journal 7, 70000 rows, 3 sheets", fill, build, write,
                    build + write, ok ? "yes" : "NO");
        std::printf("  file size %lld bytes\n", static_cast<long long>(QFileInfo(path).size()));
    }
    {
        QElapsedTimer t;
        t.start();
        const QList<QStringList> rows = bench::bigRegister(1000);
        const double fill = elapsedMs(t);
        t.restart();
        xls::Workbook book;
        RegisterWorkbook(book, rows, true);
        const double build = elapsedMs(t);
        t.restart();
        const bool saved = book.save(folder.filePath(QStringLiteral("Таблица счетчиков.xls")), FileAccess::OwnerOnly);
        const double write = elapsedMs(t);
        const bool ok = saved && build + write < 2000;
        allOk = allOk && ok;
        std::printf("%-34s %10.1f %10.1f %10.1f %10.1f %6s\n", "register, 1000 meters", fill, build, write,
                    build + write, ok ? "yes" : "NO");
    }

    // ---- read over a pseudo-terminal ----
    if (!QFileInfo::exists(sim)) {
        std::fprintf(stderr, "simulator program not found: %s\n", qPrintable(sim));
        return 2;
    }
    QDir(folder.path()).mkpath(QStringLiteral("ports"));
    const QString state = folder.filePath(QStringLiteral("line.json"));
    {
        QFile f(state);
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        f.write(R"({"preset": "a", "meters": [{"preset": "A", "journals": {"3": {"total": 1000, "depth": 600}}}]})");
    }
    bench::SimulatorProcess meter;
    if (!meter.start(sim, folder.filePath(QStringLiteral("ports/COM1")), baud, {QStringLiteral("--state"), state})) {
        std::fprintf(stderr, "simulator did not start\n");
        return 2;
    }
    QtSerialFacility port{PortMap(folder.path())};
    port.setBaudRate(baud);
    port.setPortNumber(1);
    QString error;
    if (!port.open(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    bench::TimedFacility timed(port);
    MeterLink link(timed);
    link.setCurrentAddress(addressFromNumber(101));
    const double charMs = port.charTimeMs();
    constexpr int kRequestBytes = kHeaderSize + 4 + kCrcSize;

    QElapsedTimer wall;
    wall.start();
    const auto header = ReadJournalHeader(link, kJournalPower);
    if (!header) {
        std::fprintf(stderr, "no journal header\n");
        return 2;
    }
    JournalTable table = JournalTable::PowerJournalTable();
    NoProgress progress;
    const JournalReadResult result = Read0_Book3(link, kJournalPower, *header, 255, QStringLiteral("20210001"), table, progress);
    const double wallMs = elapsedMs(wall);

    Mandate mandate = answered(kRequestBytes, 5, charMs, 0);
    for (const JournalBatch& b : result.plan.batches)
        mandate.add(answered(kRequestBytes, b.count * header->recordLength, charMs, kJournalBatchPauseMs));
    const double limit = bench::wallLimitMs(mandate);
    const bool complete = result.end == JournalReadEnd::Complete && result.received == 600 &&
                          table.rows.first().first() == QLatin1String("401") &&
                          table.rows.last().first() == QLatin1String("1000");
    const bool ok = complete && wallMs <= limit;
    allOk = allOk && ok;
    std::printf("\n%-34s %9s %9s %9s %9s %9s %7s %11s %7s %4s\n", "read", "wall ms", "pauses", "line",
                "uncovered", "minimum", "ratio", "pause+line", "ratio", "ok");
    std::printf("%-34s %9.1f %9.1f %9.1f %9.1f %9.1f %7.3f %11.1f %7.3f %4s\n", "journal 3, 600 records, 9600 baud",
                wallMs, mandate.pausesMs, mandate.lineMs, mandate.uncoveredLineMs, mandate.minimum(),
                wallMs / mandate.minimum(), mandate.pausesPlusLine(), wallMs / mandate.pausesPlusLine(),
                ok ? "yes" : "NO");
    std::printf("  %d batches, %d rows (%s..%s), limit %.1f ms (1.05 x minimum + 20 ms)\n",
                int(result.plan.batches.size()), result.received, qPrintable(table.rows.value(0).value(0)),
                qPrintable(table.rows.isEmpty() ? QString() : table.rows.last().first()), limit);
    // Where the time beyond the minimum went: pauses that overran what they
    // asked for, and everything between them (reading, decoding, logging).
    std::printf("  %d pauses asked %.1f ms and took %.1f ms (%.3f ms over each); between them %.1f ms\n",
                timed.pauses, timed.askedMs, timed.tookMs, (timed.tookMs - timed.askedMs) / std::max(1, timed.pauses),
                wallMs - timed.tookMs);
    std::printf("\ntargets: each export well under 2000 ms; read wall <= 1.05 x minimum + 20 ms\n");
    return allOk ? 0 : 1;
}
