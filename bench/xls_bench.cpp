// Spreadsheet export benchmark: builds the tool's workbooks of a 70 000-row
// daily-energy journal (two sheets of at most 65 528 data rows, titles and
// formats on the first) and of a 1 000-meter register (sheets "0" to "4"),
// and saves each. Prints, per workbook, the time to fill the sheets,
// to produce the file bytes and to write the file, and the file size, as wall
// time and as this process's processor time (the wall time grows with
// whatever else the machine runs).
// Target: the whole export (fill and save) well under 2 s per workbook.
//
// Usage: solvex-xls-bench [--keep DIR]   (keeps the two files in DIR)
#include "bench_support.h"
#include "journals/journal_workbook.h"
#include "platform/xls_workbook.h"
#include "register/register_workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace solvex::xls;

namespace {

struct Clock {
    QElapsedTimer wall;
    double cpuStart = bench::cpuMs();
    Clock() { wall.start(); }
    double wallMs() const { return wall.nsecsElapsed() / 1e6; }
    double cpu() const { return bench::cpuMs() - cpuStart; }
};

bool run(const char* title, const std::function<void(Workbook&)>& fill, int rows, const QString& path)
{
    Workbook book;
    Clock fillClock;
    fill(book);
    const double fillWall = fillClock.wallMs(), fillCpu = fillClock.cpu();

    Clock bytesClock;
    const qsizetype size = book.toBytes().size();
    const double bytesWall = bytesClock.wallMs(), bytesCpu = bytesClock.cpu();

    Clock saveClock;
    QString error;
    if (!book.save(path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    const double saveWall = saveClock.wallMs(), saveCpu = saveClock.cpu();

    std::printf("%-8s %6d rows, %9lld bytes\n", title, rows, static_cast<long long>(size));
    std::printf("  fill the sheets      %7.1f ms wall %7.1f ms cpu\n", fillWall, fillCpu);
    std::printf("  produce the bytes    %7.1f ms wall %7.1f ms cpu\n", bytesWall, bytesCpu);
    std::printf("  save (bytes + file)  %7.1f ms wall %7.1f ms cpu\n", saveWall, saveCpu);
    std::printf("  export = fill + save %7.1f ms wall %7.1f ms cpu\n", fillWall + saveWall,
                fillCpu + saveCpu);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    QString folder = temp.path();
    const QStringList args = app.arguments();
    const qsizetype keep = args.indexOf(QStringLiteral("--keep"));
    if (keep > 0 && keep + 1 < args.size()) {
        folder = args[keep + 1];
        QDir().mkpath(folder);
    }
    // The tables as a read leaves them, made before the clock starts.
    const solvex::JournalTable journal = bench::bigJournal(70000);
    const QList<QStringList> meters = bench::bigRegister(1000);
    const bool ok =
        run("journal", [&](Workbook& book) { solvex::JournalWorkbook(book, journal); }, 70000,
            folder + QStringLiteral("/journal.xls")) &&
        run("register", [&](Workbook& book) { solvex::RegisterWorkbook(book, meters, true); }, 1000,
            folder + QStringLiteral("/register.xls"));
    return ok ? 0 : 1;
}
