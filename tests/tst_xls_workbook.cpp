// The spreadsheet writer: every workbook is read back by independent readers.
// tests/xls_dump.py walks the compound document and the BIFF8 records
// strictly and hands the workbook to xlrd (with formatting information);
// where LibreOffice is installed, it converts the workbook headless as well.
#include "platform/xls_workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <utility>

using namespace solvex::xls;

// Registered so that Format can serve as a QTest data column in cellFormats_data.
Q_DECLARE_METATYPE(solvex::xls::Format)

namespace {

// ---------------------------------------------------------------------------
// Reading back

struct ReadCell {
    QString kind;   // "text" or "blank"
    QString text;
    // An index into ReadBook::xfs. It stays -1 for an absent cell, so formatOf returns a default
    // ReadFormat.
    int xf = -1;
};

// One sheet as reported by xls_dump.py.
struct ReadSheet {
    QString name;
    int rows = 0;
    int columns = 0;
    // Keyed by (row, column). The std::map keeps the cells ordered, and its size counts the
    // distinct cells read.
    std::map<std::pair<int, int>, ReadCell> cells;
    QList<QList<int>> merged;   // [firstRow, lastRow, firstColumn, lastColumn]
    QMap<int, int> widths;      // column -> width in 1/256 of a character

    // An absent cell yields a default ReadCell with empty kind and text, so comparing it fails the
    // test instead of reading outside the map.
    ReadCell cell(int row, int column) const
    {
        const auto it = cells.find({row, column});
        return it == cells.end() ? ReadCell{} : it->second;
    }
};

struct ReadFormat {
    // Alignment codes, compared with int(HAlign) and int(VAlign); -1 until the reader fills them.
    int h = -1;
    int v = -1;
    bool wrap = false;
    QList<int> lines;     // left, right, top, bottom
    // Checked against four equal entries when the border style is not 0.
    QList<int> colours;
};

struct ReadBook {
    QList<ReadSheet> sheets;
    QList<ReadFormat> xfs;
    QString place;        // "mini" or "regular": where the workbook stream lives
    // The fields from streamSize to difatSectors come from the "container" object; the sst counts
    // come from "records".
    qint64 streamSize = 0;
    int fatSectors = 0;
    int difatSectors = 0;
    int sstUnique = 0;
    int sstContinues = 0;

    // QList::value returns a default ReadFormat for xf -1 or any other index out of range.
    ReadFormat formatOf(const ReadCell& cell) const { return xfs.value(cell.xf); }
};

// Tries /usr/bin/python3 and then the python3 on PATH, returning the first that can import xlrd,
// or an empty string. The function-static caches the answer, so the probes (up to 30 s each) run
// once per process.
QString pythonWithXlrd()
{
    static const QString found = [] {
        QStringList candidates{QStringLiteral("/usr/bin/python3")};
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (!onPath.isEmpty())
            candidates << onPath;
        for (const QString& python : candidates) {
            QProcess p;
            p.start(python, {QStringLiteral("-c"), QStringLiteral("import xlrd")});
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return python;
        }
        return QString();
    }();
    return found;
}

QList<int> intList(const QJsonValue& v)
{
    // Entries that are not integers become 0 through toInt.
    QList<int> out;
    for (const QJsonValue& x : v.toArray())
        out << x.toInt();
    return out;
}

// Turns one JSON object from xls_dump.py into a ReadBook. Problems from the container walk, the
// record walk and the xlrd log all fail the test in one message.
ReadBook parseBook(const QJsonObject& o)
{
    ReadBook book;
    const QJsonObject container = o[QLatin1String("container")].toObject();
    const QJsonObject records = o[QLatin1String("records")].toObject();
    QStringList problems;
    for (const QJsonValue& p : container[QLatin1String("problems")].toArray())
        problems << QStringLiteral("container: ") + p.toString();
    for (const QJsonValue& p : records[QLatin1String("problems")].toArray())
        problems << QStringLiteral("records: ") + p.toString();
    const QString log = o[QLatin1String("log")].toString();
    if (!log.isEmpty())
        problems << QStringLiteral("xlrd: ") + log;
    if (!problems.isEmpty())
        QTest::qFail(qPrintable(problems.join(QLatin1Char('\n'))), __FILE__, __LINE__);

    book.place = container[QLatin1String("place")].toString();
    book.streamSize = qint64(container[QLatin1String("stream_size")].toDouble());
    book.fatSectors = container[QLatin1String("fat_sectors")].toInt();
    book.difatSectors = container[QLatin1String("difat_sectors")].toInt();
    book.sstUnique = records[QLatin1String("sst_unique")].toInt();
    book.sstContinues = records[QLatin1String("sst_continues")].toInt();
    for (const QJsonValue& sv : o[QLatin1String("sheets")].toArray()) {
        const QJsonObject s = sv.toObject();
        ReadSheet sheet;
        sheet.name = s[QLatin1String("name")].toString();
        sheet.rows = s[QLatin1String("nrows")].toInt();
        sheet.columns = s[QLatin1String("ncols")].toInt();
        for (const QJsonValue& cv : s[QLatin1String("cells")].toArray()) {
            const QJsonArray c = cv.toArray();
            // Each cell arrives as [row, column, kind, text, xf].
            sheet.cells[{c[0].toInt(), c[1].toInt()}] = {c[2].toString(), c[3].toString(), c[4].toInt()};
        }
        for (const QJsonValue& m : s[QLatin1String("merged")].toArray())
            sheet.merged << intList(m);
        const QJsonObject widths = s[QLatin1String("widths")].toObject();
        for (auto it = widths.begin(); it != widths.end(); ++it)
            sheet.widths[it.key().toInt()] = it.value().toInt();
        book.sheets << sheet;
    }
    for (const QJsonValue& xv : o[QLatin1String("xfs")].toArray()) {
        const QJsonObject x = xv.toObject();
        // Fields in ReadFormat order: h, v, wrap, lines, colours.
        book.xfs << ReadFormat{x[QLatin1String("h")].toInt(), x[QLatin1String("v")].toInt(),
                               x[QLatin1String("wrap")].toInt() != 0, intList(x[QLatin1String("lines")]),
                               intList(x[QLatin1String("colours")])};
    }
    return book;
}

// Reads the files back; a fault any reader reports fails the test.
QList<ReadBook> readBack(const QStringList& paths)
{
    // A missing xlrd fails the test rather than skipping it, because nothing can be checked
    // without a reader.
    const QString python = pythonWithXlrd();
    if (python.isEmpty()) {
        QTest::qFail("python3 with xlrd is needed to read workbooks back (python3-xlrd, see scripts/deps.sh)",
                     __FILE__, __LINE__);
        return {};
    }
    QProcess p;
    // SOLVEX_SOURCE_DIR locates the script at build time. All paths go to a single run of it.
    p.start(python, QStringList{QStringLiteral(SOLVEX_SOURCE_DIR "/tests/xls_dump.py")} + paths);
    // Allows up to five minutes. A crash or a nonzero exit fails the test with the script's
    // stderr.
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QTest::qFail(qPrintable(QStringLiteral("xls_dump.py failed: ") +
                                QString::fromUtf8(p.readAllStandardError())),
                     __FILE__, __LINE__);
        return {};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    QList<ReadBook> books;
    // For one path the script prints a single object, for several an array with one object per
    // path, in the given order.
    if (paths.size() == 1) {
        books << parseBook(doc.object());
    } else {
        for (const QJsonValue& v : doc.array())
            books << parseBook(v.toObject());
    }
    return books;
}

ReadBook readBack(const QString& path)
{
    const QList<ReadBook> books = readBack(QStringList{path});
    // After a failed read the list is empty and value(0) gives an empty ReadBook.
    return books.value(0);
}

// Saves and reads back.
ReadBook roundTrip(const Workbook& book, const QTemporaryDir& dir, const QString& name = QStringLiteral("b.xls"))
{
    // A failed save fails the test with the writer's message and returns an empty book; callers
    // return early on currentTestFailed.
    const QString path = dir.filePath(name);
    QString error;
    if (!book.save(path, &error)) {
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return {};
    }
    return readBack(path);
}

// The size of the "Workbook" stream, from the compound document's directory.
qint64 workbookStreamSize(const QByteArray& file)
{
    // Reads a little-endian 32-bit value. It has no bounds check of its own; the size checks below
    // guard it.
    auto u32 = [&](qsizetype at) {
        return quint32(quint8(file[at])) | quint32(quint8(file[at + 1])) << 8 |
               quint32(quint8(file[at + 2])) << 16 | quint32(quint8(file[at + 3])) << 24;
    };
    // Smaller than the header sector plus one more sector, so there is no directory to read.
    if (file.size() < 1024)
        return -1;
    // Header offset 48 holds the directory's first sector number. With 512-byte sectors, sector n
    // starts at 512 + n·512; sector 3, for example, starts at byte 2048.
    const qsizetype directory = 512 + qsizetype(u32(48)) * 512;
    if (directory + 256 > file.size())
        return -1;
    // Directory entries are 128 bytes long, and an entry's stream size sits at byte 120 within it.
    // Only the low 32 bits are read.
    return u32(directory + 128 + 120);   // the entry after the root
}

Format frame(HAlign h, VAlign v, int style, int colour)
{
    // The alignment is set, and the same border style and colour serve all four lines; other
    // fields keep their defaults.
    Format f;
    f.hAlign = h;
    f.vAlign = v;
    f.borderStyle = style;
    f.borderColour = colour;
    return f;
}

const Format kColumnFrame = frame(HAlign::Center, VAlign::Center, 3, 12);
// Colour -1 means the border has no colour of its own, so compareFormat expects 64 for it.
const Format kRowFrame = frame(HAlign::General, VAlign::Bottom, 3, -1);

// What a reader must show for a cell of format `f`. A border without a colour
// of its own is drawn in the automatic colour, palette index 64.
void compareFormat(const ReadFormat& read, const Format& f)
{
    QCOMPARE(read.h, int(f.hAlign));
    QCOMPARE(read.v, int(f.vAlign));
    QCOMPARE(read.wrap, f.wrap);
    // Every one of the four lines must carry the same style. With style 0 no line is drawn, so the
    // colours are not compared.
    QCOMPARE(read.lines, QList<int>(4, f.borderStyle));
    if (f.borderStyle != 0)
        QCOMPARE(read.colours, QList<int>(4, f.borderColour >= 0 ? f.borderColour : 64));
}

QString repeated(const QString& piece, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

}  // namespace

class TestXlsWorkbook : public QObject {
    Q_OBJECT

private slots:
    void sheetsAndRows();
    void texts_data();
    void texts();
    void cellFormats_data();
    void cellFormats();
    void mergedTitles();
    void columnWidths();
    void sheetNames_data();
    void sheetNames();
    void cellsWrittenOutOfOrder();
    void fullSheet();
    void largeSharedStringTable();
    void containerLimits_data();
    void containerLimits();
    void libreOfficeRoundTrip();
    void saveFailures_data();
    void saveFailures();
    void saveReplacesAtomically();
};

void TestXlsWorkbook::sheetsAndRows()
{
    Workbook book;
    // A new workbook already holds one sheet with a default name.
    QCOMPARE(book.sheetCount(), 1);
    QCOMPARE(book.sheet(0).name(), QStringLiteral("Лист1"));
    {
        // A new workbook is a valid file already: one empty sheet.
        QTemporaryDir dir;
        const ReadBook read = roundTrip(book, dir);
        // After a failure the book is empty, and returning here avoids indexing sheets[0].
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(read.sheets.size(), 1);
        QCOMPARE(read.sheets[0].name, QStringLiteral("Лист1"));
        QCOMPARE(read.sheets[0].rows, 0);
    }
    Sheet& first = book.sheet(0);
    // These references are taken before 38 more sheets are added. The checks below require that
    // they still point at the same sheets.
    Sheet& second = book.addSheet(QStringLiteral("1"));
    for (int i = 2; i < 40; ++i)
        book.addSheet(QString::number(i));
    // References stay valid while sheets are added.
    first.rename(QStringLiteral("0"));
    QCOMPARE(book.sheet(0).name(), QStringLiteral("0"));
    QCOMPARE(&book.sheet(1), &second);
    QCOMPARE(book.sheetCount(), 40);

    QCOMPARE(first.rowCount(), 0);
    first.setText(9, 3, QStringLiteral("x"));
    // rowCount is the last used row plus one: a cell in row 9 gives 10.
    QCOMPARE(first.rowCount(), 10);
    first.merge(20, 0, 21, 2, QStringLiteral("t"));
    // The merge reaches row 21, so rowCount becomes 22.
    QCOMPARE(first.rowCount(), 22);
    // Cells outside the sheet are not kept.
    first.setText(kMaxRowsPerSheet, 0, QStringLiteral("lost"));
    first.setText(0, kMaxColumns, QStringLiteral("lost"));
    first.setText(-1, 0, QStringLiteral("lost"));
    QCOMPARE(first.rowCount(), 22);
    second.setText(kMaxRowsPerSheet - 1, 0, QStringLiteral("last"));
    // The last valid row makes rowCount equal to kMaxRowsPerSheet.
    QCOMPARE(second.rowCount(), kMaxRowsPerSheet);

    // A workbook handed on (returned from the function that built it) keeps its sheets.
    const Workbook moved = std::move(book);
    // The sheet must keep its address through the move.
    QCOMPARE(&moved.sheet(1), &second);
    QCOMPARE(moved.sheet(0).rowCount(), 22);
}

void TestXlsWorkbook::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // For most rows the text reads back unchanged, so expected repeats the input.
    auto row = [](const char* name, const QString& text) { QTest::newRow(name) << text << text; };
    row("cyrillic", QStringLiteral("Журнал №7 _счетчик № 12345678"));
    row("digits only", QStringLiteral("00012345.670"));
    row("latin-1 upper half", QStringLiteral("Zähler Größe ÿ ©"));
    row("mixed scripts", QStringLiteral("Тариф 1 – 5 € ½"));
    row("beyond the basic plane", QStringLiteral("Счётчик 🔌 ok"));
    row("line breaks and tabs", QStringLiteral("первая\nвторая\tтретья"));
    row("one character", QStringLiteral("Ё"));
    row("spaces kept", QStringLiteral("  Дата  "));
    // 1500 × 8 = 12000 characters.
    row("longer than a record", repeated(QStringLiteral("Энергия "), 1500));
    const QString longest = repeated(QStringLiteral("Ж"), 40000);
    // 40000 characters are cut to 32767, the most a cell keeps.
    QTest::newRow("longer than a cell holds") << longest << longest.left(32767);
    // 32766 characters followed by a surrogate pair. The pair would take positions 32767 and
    // 32768, so a cut at 32767 would split it; the whole pair and everything after it are dropped.
    const QString pairAtTheLimit = longest.left(32766) + QStringLiteral("🔌 конец");
    QTest::newRow("cut before a character it would split") << pairAtTheLimit << longest.left(32766);
}

void TestXlsWorkbook::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    Workbook book;
    book.sheet(0).setText(2, 1, text);
    // The cell right below must still read "next", so a long or cut text must not disturb what
    // follows it.
    book.sheet(0).setText(3, 1, QStringLiteral("next"));
    const ReadBook read = roundTrip(book, dir);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(read.sheets.size(), 1);
    const ReadCell cell = read.sheets[0].cell(2, 1);
    QCOMPARE(cell.kind, QStringLiteral("text"));
    QCOMPARE(cell.text, expected);
    QCOMPARE(read.sheets[0].cell(3, 1).text, QStringLiteral("next"));
}

void TestXlsWorkbook::cellFormats_data()
{
    QTest::addColumn<bool>("hasColumn");
    QTest::addColumn<Format>("column");
    QTest::addColumn<bool>("hasRow");
    QTest::addColumn<Format>("row");
    QTest::addColumn<bool>("formatAfterCell");   // column and row formatted only after the cell was written
    QTest::addColumn<bool>("hasExplicit");
    QTest::addColumn<Format>("explicitFormat");
    QTest::addColumn<Format>("expected");

    const Format none;
    const Format rightTopThin = frame(HAlign::Right, VAlign::Top, 1, 10);
    Format wrapped = frame(HAlign::Left, VAlign::Center, 2, 17);
    wrapped.wrap = true;

    // Each row gives the column and row formats with flags saying whether they apply, the order of
    // formatting, an optional explicit format and the format expected on cell (3, 2).
    QTest::newRow("no format") << false << none << false << none << false << false << none << none;
    QTest::newRow("column frame") << true << kColumnFrame << false << none << false << false << none
                                  << kColumnFrame;
    // kRowFrame has no colour of its own, so the reader should show the automatic colour.
    QTest::newRow("row frame: automatic colour") << false << none << true << kRowFrame << false << false
                                                 << none << kRowFrame;
    // The row frame sets the line but no colour: the column's colour stays.
    QTest::newRow("column and row frame") << true << kColumnFrame << true << kRowFrame << false << false
                                          << none << kColumnFrame;
    // rightTopThin sets alignment, line and colour, and all three replace the column's.
    QTest::newRow("row alignment, line and colour over the column")
        << true << kColumnFrame << true << rightTopThin << false << false << none << rightTopThin;
    // The row's General and Bottom leave the column's Right and Top in place, while the row's line
    // style 5 and colour 8 replace the column's none.
    QTest::newRow("row's general alignment keeps the column's")
        << true << frame(HAlign::Right, VAlign::Top, 0, -1) << true << frame(HAlign::General, VAlign::Bottom, 5, 8)
        << false << false << none << frame(HAlign::Right, VAlign::Top, 5, 8);
    QTest::newRow("wrap from the row") << true << kColumnFrame << true << wrapped << false << false << none
                                       << wrapped;
    // Formats set only after setText do not reach the existing cell, which stays plain.
    QTest::newRow("formatted after the cell was written")
        << true << kColumnFrame << true << kRowFrame << true << false << none << none;
    QTest::newRow("explicit format wins") << true << kColumnFrame << true << kRowFrame << false << true
                                          << rightTopThin << rightTopThin;
    // An explicit default Format still beats the column frame.
    QTest::newRow("explicit plain format") << true << kColumnFrame << false << none << false << true << none
                                           << none;
}

void TestXlsWorkbook::cellFormats()
{
    QFETCH(bool, hasColumn);
    QFETCH(Format, column);
    QFETCH(bool, hasRow);
    QFETCH(Format, row);
    QFETCH(bool, formatAfterCell);
    QFETCH(bool, hasExplicit);
    QFETCH(Format, explicitFormat);
    QFETCH(Format, expected);

    QTemporaryDir dir;
    Workbook book;
    Sheet& sheet = book.sheet(0);
    // Wrapped in a lambda so the same formatting can run either before or after the cell is
    // written.
    auto formatColumnAndRow = [&] {
        if (hasColumn)
            sheet.setColumnFormat(2, column);
        if (hasRow)
            sheet.setRowFormat(3, row);
    };
    if (!formatAfterCell)
        formatColumnAndRow();
    if (hasExplicit)
        sheet.setText(3, 2, QStringLiteral("ячейка"), explicitFormat);
    else
        sheet.setText(3, 2, QStringLiteral("ячейка"));
    if (formatAfterCell)
        formatColumnAndRow();
    // A neighbour outside the formatted column and row stays plain.
    sheet.setText(4, 3, QStringLiteral("сосед"));

    const ReadBook read = roundTrip(book, dir);
    if (QTest::currentTestFailed())
        return;
    const ReadSheet& s = read.sheets.value(0);
    QCOMPARE(s.cell(3, 2).text, QStringLiteral("ячейка"));
    compareFormat(read.formatOf(s.cell(3, 2)), expected);
    // The neighbour at (4, 3) lies outside column 2 and row 3, so it must read back with the
    // default Format.
    compareFormat(read.formatOf(s.cell(4, 3)), Format{});
}

// The journal's first sheet: framed columns and rows, titles merged over two
// and over six columns, data below.
void TestXlsWorkbook::mergedTitles()
{
    QTemporaryDir dir;
    Workbook book;
    Sheet& sheet = book.sheet(0);
    // Columns 0 to 8 and rows 0 to 8 get the frames, so every title below falls inside them.
    for (int c = 0; c <= 8; ++c)
        sheet.setColumnFormat(c, kColumnFrame);
    for (int r = 0; r <= 8; ++r)
        sheet.setRowFormat(r, kRowFrame);
    sheet.setText(0, 0, QStringLiteral("№ записи"));
    // The arguments are first row, first column, last row, last column and text, as the expected
    // merge list below shows.
    sheet.merge(0, 1, 0, 2, QStringLiteral("Записано"));
    sheet.merge(0, 3, 0, 8, QStringLiteral("Посуточная потребленная энергия по тарифам"));
    sheet.setText(1, 1, QStringLiteral("Дата"));
    sheet.setText(2, 1, QStringLiteral("01.02.2026"));
    // Outside the framed columns a merged range keeps plain borders, centred.
    sheet.merge(12, 10, 13, 11, QStringLiteral("без рамки"));
    // A later merge replaces an earlier one it overlaps; corners may come in any order.
    sheet.merge(20, 0, 21, 1, QStringLiteral("старое"));
    // The corners arrive reversed and are read as rows 21–22, columns 1–2. That range overlaps the
    // earlier 20–21/0–1 merge, which disappears from the file.
    sheet.merge(22, 2, 21, 1, QStringLiteral("новое"));
    // A single cell: centred, nothing to merge.
    sheet.merge(30, 0, 30, 0, QStringLiteral("одна"));

    const ReadBook read = roundTrip(book, dir);
    if (QTest::currentTestFailed())
        return;
    const ReadSheet& s = read.sheets.value(0);
    // Entries are [firstRow, lastRow, firstColumn, lastColumn]. The replaced merge is gone and the
    // single cell adds none.
    const QList<QList<int>> expectedMerges{{0, 0, 1, 2}, {0, 0, 3, 8}, {12, 13, 10, 11}, {21, 22, 1, 2}};
    QCOMPARE(s.merged, expectedMerges);

    // kColumnFrame is already centred, so a title merged inside framed columns keeps that frame
    // unchanged.
    const Format centredFrame = kColumnFrame;
    const Format centredPlain = frame(HAlign::Center, VAlign::Center, 0, -1);
    struct Expect {
        int row, column;
        const char* kind;
        QString text;
        Format format;
    };
    // The first cell of a merge holds the text and the rest are blank, all carrying the same
    // format. Cell (30, 0) lies in framed column 0, so it expects the frame.
    const QList<Expect> expected{
        {0, 0, "text", QStringLiteral("№ записи"), centredFrame},
        {0, 1, "text", QStringLiteral("Записано"), centredFrame},
        {0, 2, "blank", QString(), centredFrame},
        {0, 3, "text", QStringLiteral("Посуточная потребленная энергия по тарифам"), centredFrame},
        {0, 8, "blank", QString(), centredFrame},
        {1, 1, "text", QStringLiteral("Дата"), centredFrame},
        {2, 1, "text", QStringLiteral("01.02.2026"), centredFrame},
        {12, 10, "text", QStringLiteral("без рамки"), centredPlain},
        {13, 11, "blank", QString(), centredPlain},
        {21, 1, "text", QStringLiteral("новое"), centredFrame},
        {22, 2, "blank", QString(), centredFrame},
        {30, 0, "text", QStringLiteral("одна"), centredFrame},
    };
    for (const Expect& e : expected) {
        const ReadCell cell = s.cell(e.row, e.column);
        // The kind check names the cell, because a missing cell and a blank one differ only in
        // kind.
        QVERIFY2(cell.kind == QLatin1String(e.kind), qPrintable(QStringLiteral("cell %1,%2").arg(e.row).arg(e.column)));
        QCOMPARE(cell.text, e.text);
        compareFormat(read.formatOf(cell), e.format);
    }
}

void TestXlsWorkbook::columnWidths()
{
    QTemporaryDir dir;
    Workbook book;
    Sheet& sheet = book.sheet(0);
    const QList<std::pair<int, double>> widths{{0, 11}, {1, 10}, {4, 15}, {7, 8.5}, {9, 0.25}, {255, 40}};
    for (const auto& [column, characters] : widths)
        sheet.setColumnWidth(column, characters);
    sheet.setColumnWidth(3, 20);
    // Setting column 3 twice leaves 12 characters.
    sheet.setColumnWidth(3, 12);   // the last width set counts
    sheet.setText(0, 0, QStringLiteral("ширина"));

    const ReadBook read = roundTrip(book, dir);
    if (QTest::currentTestFailed())
        return;
    // Widths come in 1/256 of a character; columns never set are not listed.
    const QMap<int, int> expected{{0, 2816}, {1, 2560}, {3, 3072}, {4, 3840}, {7, 2176}, {9, 64}, {255, 10240}};
    QCOMPARE(read.sheets.value(0).widths, expected);
}

void TestXlsWorkbook::sheetNames_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("inFile");
    const QStringList numbered{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                               QStringLiteral("4")};
    QTest::newRow("numbered sheets") << numbered << numbered;
    QTest::newRow("cyrillic") << QStringList{QStringLiteral("Журнал"), QStringLiteral("Таблица счетчиков")}
                              << QStringList{QStringLiteral("Журнал"), QStringLiteral("Таблица счетчиков")};
    QTest::newRow("characters a sheet name cannot hold")
        << QStringList{QStringLiteral("a:b\\c/d?e*f[g]"), QStringLiteral("'кавычки'"), QStringLiteral("it's")}
        << QStringList{QStringLiteral("a_b_c_d_e_f_g_"), QStringLiteral("_кавычки_"), QStringLiteral("it's")};
    // Names equal apart from case get " (2)" and " (3)" in the file.
    QTest::newRow("same name ignoring case")
        << QStringList{QStringLiteral("Журнал"), QStringLiteral("журнал"), QStringLiteral("ЖУРНАЛ")}
        << QStringList{QStringLiteral("Журнал"), QStringLiteral("журнал (2)"), QStringLiteral("ЖУРНАЛ (3)")};
    const QString longName = repeated(QStringLiteral("Счетчик"), 6);   // 42 characters
    // The first name is cut to 31 characters. The duplicate is cut to 27 so that " (2)" brings it
    // back to 31.
    QTest::newRow("too long") << QStringList{longName, longName}
                              << QStringList{longName.left(31), longName.left(27) + QStringLiteral(" (2)")};
    // An empty name for the second sheet is written as Лист2.
    QTest::newRow("empty") << QStringList{QStringLiteral("0"), QString()}
                           << QStringList{QStringLiteral("0"), QStringLiteral("Лист2")};
}

void TestXlsWorkbook::sheetNames()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, inFile);
    QTemporaryDir dir;
    Workbook book;
    // The other sheets are added before sheet 0 is renamed, so sheet 0's name is the one the later
    // names must avoid.
    for (int i = 1; i < given.size(); ++i)
        book.addSheet(given[i]).setText(0, 0, QString::number(i));
    book.sheet(0).rename(given[0]);
    book.sheet(0).setText(0, 0, QStringLiteral("0"));
    // An extra sheet with no cells must read back with zero rows.
    book.addSheet(QStringLiteral("пустой"));   // a sheet without cells

    const ReadBook read = roundTrip(book, dir);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(read.sheets.size(), given.size() + 1);
    for (int i = 0; i < given.size(); ++i) {
        QCOMPARE(book.sheet(i).name(), given[i]);   // the workbook keeps the name as given
        QCOMPARE(read.sheets[i].name, inFile[i]);
        QCOMPARE(read.sheets[i].cell(0, 0).text, QString::number(i));
    }
    QCOMPARE(read.sheets.last().name, QStringLiteral("пустой"));
    QCOMPARE(read.sheets.last().rows, 0);
}

// Cells written in any order and overwritten read back as last written, and
// the row index that locates them stays right (checked by the record walk).
void TestXlsWorkbook::cellsWrittenOutOfOrder()
{
    QTemporaryDir dir;
    Workbook book;
    Sheet& sheet = book.sheet(0);
    std::map<std::pair<int, int>, QString> expected;
    quint32 seed = 12345;
    // A linear congruential generator with a fixed seed, so every run writes the same cells. The
    // >> 8 drops the low bits.
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % quint32(range));
    };
    for (int i = 0; i < 3000; ++i) {
        // Rows are mostly 0–199, but one time in three they are multiplied by 37, up to 199 × 37 =
        // 7363. Columns reach up to 11 × 20 = 220.
        const int row = next(200) * (next(3) == 0 ? 37 : 1);
        const int column = next(12) * (next(5) == 0 ? 20 : 1);
        const QString text = QStringLiteral("%1/%2 №%3").arg(row).arg(column).arg(i);
        sheet.setText(row, column, text);
        // A repeated position overwrites its entry, so the map holds the last text written to each
        // cell.
        expected[{row, column}] = text;
    }
    const ReadBook read = roundTrip(book, dir);
    if (QTest::currentTestFailed())
        return;
    const ReadSheet& s = read.sheets.value(0);
    // Only distinct positions count, so cells that were overwritten must not appear twice.
    QCOMPARE(s.cells.size(), expected.size());
    for (const auto& [at, text] : expected)
        QCOMPARE(s.cell(at.first, at.second).text, text);
}

// Every row of a sheet, up to the format's last one.
void TestXlsWorkbook::fullSheet()
{
    QTemporaryDir dir;
    Workbook book;
    Sheet& sheet = book.sheet(0);
    sheet.setColumnFormat(0, kColumnFrame);
    // One numbered cell in column 0 of every row, all inside the framed column.
    for (int r = 0; r < kMaxRowsPerSheet; ++r)
        sheet.setText(r, 0, QString::number(r));
    sheet.setText(kMaxRowsPerSheet - 1, 5, QStringLiteral("последняя"));
    // A cell one row beyond the limit must be dropped.
    sheet.setText(kMaxRowsPerSheet, 0, QStringLiteral("за пределом"));
    book.addSheet(QStringLiteral("1")).setText(2, 0, QStringLiteral("продолжение"));

    const ReadBook read = roundTrip(book, dir);
    if (QTest::currentTestFailed())
        return;
    const ReadSheet& s = read.sheets.value(0);
    QCOMPARE(s.rows, kMaxRowsPerSheet);
    // kMaxRowsPerSheet numbered cells plus the one at column 5 of the last row.
    QCOMPARE(s.cells.size(), size_t(kMaxRowsPerSheet + 1));
    for (int r = 0; r < kMaxRowsPerSheet; ++r) {
        // Reports only the first row that differs instead of comparing every row.
        if (s.cell(r, 0).text != QString::number(r))
            QFAIL(qPrintable(QStringLiteral("row %1 reads \"%2\"").arg(r).arg(s.cell(r, 0).text)));
    }
    QCOMPARE(s.cell(kMaxRowsPerSheet - 1, 5).text, QStringLiteral("последняя"));
    // The last row still carries the column frame.
    compareFormat(read.formatOf(s.cell(kMaxRowsPerSheet - 1, 0)), kColumnFrame);
    QCOMPARE(read.sheets.value(1).cell(2, 0).text, QStringLiteral("продолжение"));
}

// Tens of thousands of distinct texts, 8-bit and 16-bit ones mixed, a few of
// them longer than a record, many cells sharing a text: the table runs over
// many CONTINUE records and every cut must be read back whole.
void TestXlsWorkbook::largeSharedStringTable()
{
    QTemporaryDir dir;
    Workbook book;
    Sheet& sheet = book.sheet(0);
    std::map<std::pair<int, int>, QString> expected;
    QSet<QString> distinct;
    // 30000 cells fill 5000 rows of 6 columns.
    for (int i = 0; i < 30000; ++i) {
        QString text;
        switch (i % 4) {
        case 0: text = QStringLiteral("Запись %1").arg(i); break;
        case 1: text = QStringLiteral("record %1 ").arg(i) + repeated(QStringLiteral("x"), i % 37); break;
        case 2: text = QString::number(1000.0 + i * 0.37, 'f', 2); break;
        // Here i ≡ 3 mod 4, so i % 6 runs through 3, 1, 5 (i = 3, 7, 11, …): only three texts,
        // each shared by many cells.
        default: text = QStringLiteral("Тариф %1").arg(i % 6); break;   // shared by many cells
        }
        // Hits i = 17, 5017, …, 25017, giving six texts of 9000 to 9250 characters, each longer
        // than a record.
        if (i % 5000 == 17)
            text = repeated(i % 2 ? QStringLiteral("ё") : QStringLiteral("q"), 9000 + i / 100);
        const int row = i / 6;
        const int column = i % 6;
        sheet.setText(row, column, text);
        expected[{row, column}] = text;
        // A text used by many cells counts once, matching one shared table entry.
        distinct.insert(text);
    }
    const ReadBook read = roundTrip(book, dir);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(read.sstUnique, int(distinct.size()));
    // Shows the table was split across many records.
    QVERIFY2(read.sstContinues > 50, qPrintable(QString::number(read.sstContinues)));
    const ReadSheet& s = read.sheets.value(0);
    QCOMPARE(s.cells.size(), expected.size());
    for (const auto& [at, text] : expected) {
        if (s.cell(at.first, at.second).text != text)
            QFAIL(qPrintable(QStringLiteral("cell %1,%2 differs").arg(at.first).arg(at.second)));
    }
}

// The compound document around streams of exactly chosen sizes: under 4096
// bytes the workbook goes to the mini stream; past 109 allocation-table
// sectors the table's further sectors are listed in DIFAT sectors of 127
// entries each.
void TestXlsWorkbook::containerLimits_data()
{
    QTest::addColumn<qint64>("streamSize");
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("fatSectors");
    QTest::addColumn<int>("difatSectors");
    // Sectors the table describes: itself, DIFAT sectors, the directory and the stream.
    QTest::newRow("largest mini stream") << qint64(4095) << QStringLiteral("mini") << 1 << 0;
    QTest::newRow("smallest regular stream") << qint64(4096) << QStringLiteral("regular") << 1 << 0;
    // 109 × 128 = 13952 sectors, and 109 table sectors + 1 directory sector + 13842 stream sectors
    // = 13952 exactly, so the header's 109 slots hold the whole table.
    QTest::newRow("109 table sectors, the header lists all") << qint64(13842) * 512 << QStringLiteral("regular")
                                                             << 109 << 0;
    // One byte more needs a 13843rd stream sector. That takes a 110th table sector, which only a
    // DIFAT sector can list.
    QTest::newRow("110 table sectors, one DIFAT sector") << qint64(13842) * 512 + 1 << QStringLiteral("regular")
                                                         << 110 << 1;
    // 236 × 128 = 30208 = 236 + 1 DIFAT + 1 directory + 29970 stream sectors. The header's 109
    // slots plus 127 in the DIFAT sector make exactly 236.
    QTest::newRow("236 table sectors, DIFAT sector full") << qint64(29970) * 512 << QStringLiteral("regular")
                                                          << 236 << 1;
    // A 237th table sector no longer fits the 109 + 127 slots, so a second DIFAT sector is needed.
    QTest::newRow("237 table sectors, two DIFAT sectors") << qint64(29970) * 512 + 1
                                                          << QStringLiteral("regular") << 237 << 2;
}

void TestXlsWorkbook::containerLimits()
{
    QFETCH(qint64, streamSize);
    QFETCH(QString, place);
    QFETCH(int, fatSectors);
    QFETCH(int, difatSectors);

    // Long 16-bit texts bring the stream near the size, an 8-bit text of
    // adjustable length brings it to the byte (a second short text shifts
    // where the string table is cut when a record boundary is in the way).
    auto bulkText = [](int i) { return QString(6000, QChar(0x0410 + i % 32)) + QString::number(i); };
    auto streamOf = [](const Workbook& b) { return workbookStreamSize(b.toBytes()); };
    qint64 base = 0;
    qint64 perBulkCell = 0;
    {
        // The probe measures the stream with just the two short texts in row 64, then adds 64 bulk
        // texts and takes the average growth per text.
        constexpr int kProbeCells = 64;
        Workbook probe;
        probe.sheet(0).setText(kProbeCells, 1, QStringLiteral("a"));
        probe.sheet(0).setText(kProbeCells, 2, QStringLiteral("z"));
        base = streamOf(probe);
        for (int i = 0; i < kProbeCells; ++i)
            probe.sheet(0).setText(i, 0, bulkText(i));
        perBulkCell = (streamOf(probe) - base) / kProbeCells;
    }
    // The bulk texts fill to about 4000 bytes short of the target, and the adjustable 'a' text
    // covers the rest. The count is clamped to zero when the target lies within 4000 bytes of the
    // base.
    const int bulkCells = int(std::max<qint64>(0, streamSize - base - 4000) / perBulkCell);

    Workbook book;
    Sheet& sheet = book.sheet(0);
    for (int i = 0; i < bulkCells; ++i)
        sheet.setText(i, 0, bulkText(i));
    QByteArray file;
    // The length carries over from one shift to the next, so each shift starts from the best
    // estimate so far.
    int length = 1;
    // The file starts empty, so workbookStreamSize gives -1 and the loop runs at least once. Each
    // shift lengthens the 'z' text, which changes where the string table is cut, whenever 12
    // attempts at the 'a' length miss the size.
    for (int shift = 1; shift <= 8 && workbookStreamSize(file) != streamSize; ++shift) {
        sheet.setText(bulkCells, 2, QString(shift, QLatin1Char('z')));
        for (int attempt = 0; attempt < 12; ++attempt) {
            sheet.setText(bulkCells, 1, QString(length, QLatin1Char('a')));
            file = book.toBytes();
            const qint64 size = workbookStreamSize(file);
            if (size == streamSize)
                break;
            // Moves the length by the byte difference: a stream 100 bytes short adds 100 'a's. It
            // is kept within 1 and 32767, the longest text a cell keeps.
            length = int(std::clamp<qint64>(length + (streamSize - size), 1, 32767));
        }
    }
    QCOMPARE(workbookStreamSize(file), streamSize);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sized.xls"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The exact bytes measured above are written, bypassing save.
    QCOMPARE(out.write(file), file.size());
    out.close();
    const ReadBook read = readBack(path);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(read.streamSize, streamSize);
    QCOMPARE(read.place, place);
    QCOMPARE(read.fatSectors, fatSectors);
    QCOMPARE(read.difatSectors, difatSectors);
    const ReadSheet& s = read.sheets.value(0);
    // length holds the last value tried, the one that produced the measured file.
    QCOMPARE(s.cell(bulkCells, 1).text, QString(length, QLatin1Char('a')));
    for (int i = 0; i < bulkCells; ++i) {
        if (s.cell(i, 0).text != bulkText(i))
            QFAIL(qPrintable(QStringLiteral("long text %1 differs").arg(i)));
    }
}

// LibreOffice opens the workbook: every sheet converted to CSV holds the
// texts where they were written, and its own format keeps the merged titles
// and the coloured dashed frame.
void TestXlsWorkbook::libreOfficeRoundTrip()
{
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        QSKIP("LibreOffice is not installed (see README.md)");

    QTemporaryDir dir;
    Workbook book;
    book.addSheet(QStringLiteral("1"));
    book.addSheet(QStringLiteral("2"));
    book.sheet(0).rename(QStringLiteral("0"));
    Sheet& first = book.sheet(0);
    first.setColumnWidth(1, 10);
    for (int c = 0; c <= 4; ++c)
        first.setColumnFormat(c, kColumnFrame);
    for (int r = 0; r <= 4; ++r)
        first.setRowFormat(r, kRowFrame);
    first.setText(0, 0, QStringLiteral("№ записи"));
    first.merge(0, 1, 0, 2, QStringLiteral("Отключение"));
    first.merge(0, 3, 0, 4, QStringLiteral("Включение"));
    const QStringList titles{QString(), QStringLiteral("Дата"), QStringLiteral("Время"), QStringLiteral("Дата"),
                             QStringLiteral("Время")};
    for (int c = 1; c <= 4; ++c)
        first.setText(1, c, titles[c]);
    for (int i = 0; i < 40; ++i) {
        first.setText(2 + i, 0, QString::number(i + 1));
        first.setText(2 + i, 1, QStringLiteral("%1.03.2026").arg(i % 28 + 1, 2, 10, QLatin1Char('0')));
        first.setText(2 + i, 2, QStringLiteral("10:%1:00").arg(i, 2, 10, QLatin1Char('0')));
    }
    book.sheet(1).setText(2, 0, QStringLiteral("вторая, \"лист\""));
    const QString path = dir.filePath(QStringLiteral("Журнал №3 _счетчик № 12345678.xls"));
    QString error;
    QVERIFY2(book.save(path, &error), qPrintable(error));

    auto convert = [&](const QString& filter, const QString& outDir) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        // The UserInstallation option points LibreOffice at a profile inside the temporary folder.
        p.start(office, {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                         QStringLiteral("--headless"), QStringLiteral("--convert-to"), filter,
                         QStringLiteral("--outdir"), outDir, path});
        // Allows up to four minutes per conversion.
        return p.waitForFinished(240000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // UTF-8, comma-separated, every sheet to its own file.
    const QString csvDir = dir.filePath(QStringLiteral("csv"));
    QVERIFY(convert(QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"),
                    csvDir));
    auto sheetCsv = [&](const QString& sheet) {
        // Each sheet's CSV is named after the workbook, a dash and the sheet's name.
        QFile f(QDir(csvDir).filePath(QStringLiteral("Журнал №3 _счетчик № 12345678-%1.csv").arg(sheet)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))
                                           : QStringList();
    };
    const QStringList lines = sheetCsv(QStringLiteral("0"));
    // On failure, lists the files the conversion did produce.
    QVERIFY2(lines.size() >= 42, qPrintable(QDir(csvDir).entryList().join(QLatin1Char(' '))));
    // Merged titles: the text sits in the range's first cell and the second is empty.
    QCOMPARE(lines[0], QStringLiteral("№ записи,Отключение,,Включение,"));
    QCOMPARE(lines[1], QStringLiteral(",Дата,Время,Дата,Время"));
    QCOMPARE(lines[2], QStringLiteral("1,01.03.2026,10:00:00,,"));
    // For i = 39: 39 % 28 + 1 = 12 gives the date, and 39 gives the minutes.
    QCOMPARE(lines[41], QStringLiteral("40,12.03.2026,10:39:00,,"));
    const QStringList second = sheetCsv(QStringLiteral("1"));
    // A text containing a comma is quoted, and its own quotes are doubled.
    QCOMPARE(second.value(2), QStringLiteral("\"вторая, \"\"лист\"\"\""));
    // The third sheet has no cells, so its CSV holds nothing but whitespace.
    QVERIFY(sheetCsv(QStringLiteral("2")).join(QString()).trimmed().isEmpty());

    const QString odsDir = dir.filePath(QStringLiteral("fods"));
    QVERIFY(convert(QStringLiteral("fods"), odsDir));
    QFile ods(QDir(odsDir).filePath(QStringLiteral("Журнал №3 _счетчик № 12345678.fods")));
    QVERIFY(ods.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(ods.readAll());
    QVERIFY2(xml.contains(QStringLiteral("dashed #0000ff")), "the blue dashed frame");
    // Two ranges span two columns each: the two titles merged in row 0.
    QCOMPARE(xml.count(QStringLiteral("table:number-columns-spanned=\"2\"")), 2);
}

void TestXlsWorkbook::saveFailures_data()
{
    QTest::addColumn<QString>("relativePath");
    // save does not create a missing folder.
    QTest::newRow("missing folder") << QStringLiteral("нет такой папки/Журнал.xls");
    // The target path is an existing folder.
    QTest::newRow("a folder in the way") << QStringLiteral("Журналы");
}

void TestXlsWorkbook::saveFailures()
{
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Журналы")));
    Workbook book;
    book.sheet(0).setText(0, 0, QStringLiteral("данные"));
    const QString path = dir.filePath(relativePath);
    QString error;
    QVERIFY(!book.save(path, &error));
    // The message names the path in native separators.
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.startsWith(QStringLiteral("Не удалось")), qPrintable(error));
    // Passing no error pointer still returns false.
    QVERIFY(!book.save(path));   // no message wanted: still false
}

void TestXlsWorkbook::saveReplacesAtomically()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Таблица счетчиков.xls"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // An existing file that save must replace.
        old.write("an older file, longer than nothing");
    }
    Workbook book;
    book.sheet(0).setText(0, 0, QStringLiteral("новая"));
    QString error;
    QVERIFY2(book.save(path, &error), qPrintable(error));
    // Hidden files are listed as well, so a leftover temporary file would show up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The saved file holds exactly what toBytes returns.
    QCOMPARE(saved.readAll(), book.toBytes());
    const ReadBook read = readBack(path);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(read.sheets.value(0).cell(0, 0).text, QStringLiteral("новая"));
    // A workbook this small stays under 4096 bytes and goes to the mini stream.
    QCOMPARE(read.place, QStringLiteral("mini"));
}

QTEST_GUILESS_MAIN(TestXlsWorkbook)
#include "tst_xls_workbook.moc"
