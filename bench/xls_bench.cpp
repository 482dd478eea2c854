// Spreadsheet export benchmark: builds a journal-like workbook of 70 000 rows
// by 9 columns (two sheets of at most 65 528 data rows, titles and formats on
// the first) and a register-like one of 1 000 rows by 7 columns on sheets "0"
// to "4", and saves each. Prints, per workbook, the time to fill the sheets,
// to produce the file bytes and to write the file, and the file size, as wall
// time and as this process's processor time (the wall time grows with
// whatever else the machine runs).
// Target: the whole export (fill and save) well under 2 s per workbook.
//
// Usage: solvex-xls-bench [--keep DIR]   (keeps the two files in DIR)
#include "bench_support.h"
#include "platform/xls_workbook.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace solvex::xls;

namespace {

constexpr int kDataRowsPerSheet = 65528;

struct Clock {
    QElapsedTimer wall;
    double cpuStart = bench::cpuMs();
    Clock() { wall.start(); }
    double wallMs() const { return wall.nsecsElapsed() / 1e6; }
    double cpu() const { return bench::cpuMs() - cpuStart; }
};

Format centredFrame(int colour)
{
    Format f;
    f.hAlign = HAlign::Center;
    f.vAlign = VAlign::Center;
    f.borderStyle = 3;
    f.borderColour = colour;
    return f;
}

void fillJournal(Workbook& book, int rows)
{
    for (int s = 1; s <= rows / 65530 + 1; ++s)
        book.addSheet(QString::number(s));
    book.sheet(0).rename(QStringLiteral("0"));
    Sheet& first = book.sheet(0);
    first.setColumnWidth(1, 10);
    for (int c = 0; c <= 8; ++c)
        first.setColumnFormat(c, centredFrame(12));
    for (int r = 0; r <= 8; ++r)
        first.setRowFormat(r, centredFrame(-1));
    first.setText(0, 0, QStringLiteral("№ записи"));
    first.merge(0, 1, 0, 2, QStringLiteral("Записано"));
    first.merge(0, 3, 0, 8, QStringLiteral("Посуточная потребленная энергия по тарифам"));
    first.setText(1, 1, QStringLiteral("Дата"));
    first.setText(1, 2, QStringLiteral("Время"));
    for (int t = 0; t <= 5; ++t)
        first.setText(1, 3 + t, QStringLiteral("Тариф %1").arg(t));

    const QDate start(2020, 1, 1);
    for (int i = 0; i < rows; ++i) {
        Sheet& sheet = book.sheet(i / kDataRowsPerSheet);
        const int row = 2 + i % kDataRowsPerSheet;
        sheet.setText(row, 0, QString::number(i + 1));
        sheet.setText(row, 1, start.addDays(i % 3000).toString(QStringLiteral("dd.MM.yyyy")));
        sheet.setText(row, 2, QStringLiteral("%1:%2:00").arg(i % 24, 2, 10, QLatin1Char('0'))
                                  .arg(i % 60, 2, 10, QLatin1Char('0')));
        for (int t = 0; t <= 5; ++t)
            sheet.setText(row, 3 + t, QString::number(1000.0 + i * 1.37 + t * 0.01, 'f', 2));
    }
}

void fillRegister(Workbook& book, int rows)
{
    for (int s = 1; s <= 4; ++s)
        book.addSheet(QString::number(s));
    book.sheet(0).rename(QStringLiteral("0"));
    for (int s = 0; s <= 3; ++s) {
        Sheet& sheet = book.sheet(s);
        for (int c : {0, 1, 2, 3, 5})
            sheet.setColumnWidth(c, 11);
        sheet.setColumnWidth(4, 15);
        sheet.setColumnWidth(6, 15);
        for (int c = 0; c <= 6; ++c)
            sheet.setColumnFormat(c, centredFrame(12));
        for (int r = 0; r <= 6; ++r)
            sheet.setRowFormat(r, centredFrame(-1));
        sheet.merge(0, 0, 0, 1, QStringLiteral("№"));
        sheet.merge(0, 2, 0, 3, QStringLiteral("Дата "));
        sheet.merge(0, 4, 0, 6, QStringLiteral("Служебные"));
        const char16_t* titles[] = {u"счетчика", u"абонентский", u"выпуска", u"инициации",
                                    u"Сетевой адрес", u"Пароль", u"Версия прошивки"};
        for (int c = 0; c <= 6; ++c)
            sheet.setText(1, c, QString::fromUtf16(titles[c]));
    }
    Sheet& sheet = book.sheet(0);
    for (int i = 0; i < rows; ++i) {
        const int row = 2 + i;
        sheet.setText(row, 0, QString::number(20210000 + i));
        sheet.setText(row, 1, QString::number(500000 + i * 7));
        sheet.setText(row, 2, QStringLiteral("01.03.2021"));
        sheet.setText(row, 3, QStringLiteral("15.04.2021"));
        sheet.setText(row, 4, QString::number(i % 250 + 1));
        sheet.setText(row, 5, QStringLiteral("Недоступен"));
        sheet.setText(row, 6, QStringLiteral("1.11.%1.1").arg(i % 3 + 1));
    }
}

bool run(const char* title, void (*fill)(Workbook&, int), int rows, const QString& path)
{
    Workbook book;
    Clock fillClock;
    fill(book, rows);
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
    const bool ok = run("journal", fillJournal, 70000, folder + QStringLiteral("/journal.xls")) &&
                    run("register", fillRegister, 1000, folder + QStringLiteral("/register.xls"));
    return ok ? 0 : 1;
}
