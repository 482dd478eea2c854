/*
 * Builds a spreadsheet in memory and writes it as a BIFF8 workbook stream inside a single-stream
 * compound document. Each Sheet keeps, per row, cells sorted by column. Each cell points into that
 * sheet's list of distinct formats. A sheet also holds column widths, column and row template
 * formats, and merged ranges. `toBytes` runs WorkbookWriter, which first maps every sheet's local
 * formats onto shared XF indices and collects distinct texts into a shared string table. It then
 * writes the globals followed by one substream per sheet, patching stream positions once they are
 * known. `compoundDocument` wraps that stream, and `save` hands the bytes to the atomic file
 * writer.
 */
#include "platform/xls_workbook.h"

#include "platform/atomic_file.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace solvex::xls {

Sheet::Sheet(const QString& name) : name_(name) {}

const QString& Sheet::name() const { return name_; }

void Sheet::rename(const QString& name) { name_ = name; }

// Columns outside 0..kMaxColumns-1 are ignored. Each stored width later becomes one COLINFO
// record.
void Sheet::setColumnWidth(int column, double characters)
{
    if (column < 0 || column >= kMaxColumns)
        return;
    widths_[column] = characters;
}

// A template format affects only cells later set through the setText overload without a format;
// cells already present keep theirs.
void Sheet::setColumnFormat(int column, const Format& format)
{
    if (column < 0 || column >= kMaxColumns)
        return;
    columnFormats_[column] = format;
}

void Sheet::setRowFormat(int row, const Format& format)
{
    if (row < 0 || row >= kMaxRowsPerSheet)
        return;
    rowFormats_[row] = format;
}

// Starts from the column's format (a default Format when none was set) and overlays each row
// attribute that differs from the default. Example: column {Center, Center, border 3, colour 12}
// and row {General, Bottom, 3, -1} give the column's format unchanged, since only the equal border
// style overrides. A row can switch wrap on but never off.
Format Sheet::templateFormat(int row, int column) const
{
    Format f = columnFormats_.value(column);
    const auto r = rowFormats_.constFind(row);
    if (r != rowFormats_.constEnd()) {
        if (r->hAlign != HAlign::General)
            f.hAlign = r->hAlign;
        if (r->vAlign != VAlign::Bottom)
            f.vAlign = r->vAlign;
        if (r->borderStyle != 0)
            f.borderStyle = r->borderStyle;
        if (r->borderColour >= 0)
            f.borderColour = r->borderColour;
        if (r->wrap)
            f.wrap = true;
    }
    return f;
}

// Equal formats share one index through a linear search. The list only grows, and cells store
// indices into it.
int Sheet::formatIndex(const Format& format)
{
    const qsizetype i = formats_.indexOf(format);
    if (i >= 0)
        return int(i);
    formats_.append(format);
    return int(formats_.size() - 1);
}

// Binary search over the row's cells, which putCell keeps sorted by column. Returns nullptr for a
// row beyond rows_ or a column with no cell. The pointer is valid only until the next putCell on
// that row.
Sheet::Cell* Sheet::findCell(int row, int column)
{
    if (row < 0 || row >= int(rows_.size()))
        return nullptr;
    auto& cells = rows_[size_t(row)];
    auto it = std::lower_bound(cells.begin(), cells.end(), column,
                               [](const Cell& c, int col) { return c.column < col; });
    return it != cells.end() && it->column == column ? &*it : nullptr;
}

// Callers check the bounds; this only grows rows_ to reach `row`. Filling left to right takes the
// append path. Otherwise lower_bound finds the spot, and an existing column is replaced, so each
// column appears at most once per row.
void Sheet::putCell(int row, int column, const QString& text, int format)
{
    if (row >= int(rows_.size()))
        rows_.resize(size_t(row) + 1);
    auto& cells = rows_[size_t(row)];
    Cell cell{column, format, text};
    if (cells.empty() || cells.back().column < column) {
        cells.push_back(std::move(cell));
        return;
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), column,
                               [](const Cell& c, int col) { return c.column < col; });
    if (it != cells.end() && it->column == column)
        *it = std::move(cell);
    else
        cells.insert(it, std::move(cell));
}

void Sheet::setText(int row, int column, const QString& text)
{
    if (row < 0 || row >= kMaxRowsPerSheet || column < 0 || column >= kMaxColumns)
        return;
    putCell(row, column, text, formatIndex(templateFormat(row, column)));
}

void Sheet::setText(int row, int column, const QString& text, const Format& format)
{
    if (row < 0 || row >= kMaxRowsPerSheet || column < 0 || column >= kMaxColumns)
        return;
    putCell(row, column, text, formatIndex(format));
}

// Corners may come in any order: merge(2, 3, 0, 1) covers rows 0..2 and columns 1..3. Every cell
// in the range is centred and keeps its other attributes. Only the top-left cell keeps the text;
// the others get empty text and are written as BLANK records.
void Sheet::merge(int firstRow, int firstColumn, int lastRow, int lastColumn, const QString& text)
{
    if (firstRow > lastRow)
        std::swap(firstRow, lastRow);
    if (firstColumn > lastColumn)
        std::swap(firstColumn, lastColumn);
    firstRow = std::max(firstRow, 0);
    firstColumn = std::max(firstColumn, 0);
    lastRow = std::min(lastRow, kMaxRowsPerSheet - 1);
    lastColumn = std::min(lastColumn, kMaxColumns - 1);
    if (firstRow > lastRow || firstColumn > lastColumn)
        return;
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = firstColumn; c <= lastColumn; ++c) {
            const Cell* existing = findCell(r, c);
            Format f = existing ? formats_[existing->format] : templateFormat(r, c);
            f.hAlign = HAlign::Center;
            f.vAlign = VAlign::Center;
            const bool first = r == firstRow && c == firstColumn;
            putCell(r, c, first ? text : QString(), formatIndex(f));
        }
    }
    // A single cell is only centred; no merge range is recorded.
    if (firstRow == lastRow && firstColumn == lastColumn)
        return;
    // An earlier range is dropped whole when it overlaps the new one on both axes, that is, when
    // each starts no later than the other ends.
    merges_.removeIf([&](const Range& m) {
        return m.firstRow <= lastRow && firstRow <= m.lastRow && m.firstColumn <= lastColumn
               && firstColumn <= m.lastColumn;
    });
    merges_.append({firstRow, firstColumn, lastRow, lastColumn});
}

// The index after the last row that holds a cell; 0 for a sheet with no cells.
int Sheet::rowCount() const
{
    for (int r = int(rows_.size()) - 1; r >= 0; --r)
        if (!rows_[size_t(r)].empty())
            return r + 1;
    return 0;
}

Workbook::Workbook()
{
    sheets_.push_back(std::unique_ptr<Sheet>(new Sheet(QStringLiteral("Лист1"))));
}

Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

int Workbook::sheetCount() const { return int(sheets_.size()); }

Sheet& Workbook::sheet(int index) { return *sheets_.at(size_t(index)); }

const Sheet& Workbook::sheet(int index) const { return *sheets_.at(size_t(index)); }

Sheet& Workbook::addSheet(const QString& name)
{
    sheets_.push_back(std::unique_ptr<Sheet>(new Sheet(name)));
    return *sheets_.back();
}

// ---------------------------------------------------------------------------
// The file. A workbook stream in the BIFF8 record format: the workbook globals
// (fonts, cell formats, sheet list, shared string table), then one worksheet
// substream per sheet. It is stored as the stream "Workbook" of a compound
// document (version 3, 512-byte sectors).

namespace {

// Rows are written in blocks of kRowsPerBlock, each closed by a DBCELL record. XF 15 is the
// default cell format, and the sheets' own formats start at XF 16.
constexpr int kMaxRecordData = 8224;    // BIFF8 record body limit
constexpr int kMaxCellText = 32767;     // characters a cell holds
constexpr int kDefaultCellXf = 15;      // after the 15 style formats: the plain cell format
constexpr int kFirstCellXf = 16;
constexpr int kRowsPerBlock = 32;

// Record identifiers.
enum : quint16 {
    kBof = 0x0809, kEof = 0x000A, kContinue = 0x003C, kCodepage = 0x0042,
    kInterfaceHdr = 0x00E1, kMms = 0x00C1, kInterfaceEnd = 0x00E2, kDsf = 0x0161,
    kWindowProtect = 0x0019, kProtect = 0x0012, kPassword = 0x0013, kProt4Rev = 0x01AF,
    kProt4RevPass = 0x01BC, kWindow1 = 0x003D, kBackup = 0x0040, kHideObj = 0x008D,
    kDate1904 = 0x0022, kCalcPrecision = 0x000E, kRefreshAll = 0x01B7, kBookBool = 0x00DA,
    kFont = 0x0031, kXf = 0x00E0, kStyle = 0x0293, kBoundSheet = 0x0085, kSst = 0x00FC,
    kExtSst = 0x00FF, kIndex = 0x020B, kCalcMode = 0x000D, kCalcCount = 0x000C,
    kRefMode = 0x000F, kIteration = 0x0011, kDelta = 0x0010, kSaveRecalc = 0x005F,
    kPrintHeaders = 0x002A, kPrintGridlines = 0x002B, kGridSet = 0x0082, kGuts = 0x0080,
    kDefaultRowHeight = 0x0225, kWsBool = 0x0081, kDefColWidth = 0x0055, kColInfo = 0x007D,
    kDimensions = 0x0200, kRow = 0x0208, kLabelSst = 0x00FD, kBlank = 0x0201, kDbCell = 0x00D7,
    kWindow2 = 0x023E, kMergedCells = 0x00E5,
};

inline void put16(char* p, quint32 v)
{
    p[0] = char(v);
    p[1] = char(v >> 8);
}

inline void put32(char* p, quint32 v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

// A growing little-endian byte buffer.
class Out {
public:
    QByteArray data;

    qsizetype pos() const { return data.size(); }
    void u8(quint32 v) { data.append(char(v)); }
    void u16(quint32 v)
    {
        char b[2];
        put16(b, v);
        data.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        put32(b, v);
        data.append(b, 4);
    }
    void bytes(const char* p, qsizetype n) { data.append(p, n); }
    void zeros(qsizetype n) { data.append(n, '\0'); }
    void patch16(qsizetype at, quint32 v) { put16(data.data() + at, v); }
    void patch32(qsizetype at, quint32 v) { put32(data.data() + at, v); }

    // A record whose body is written by the caller; end() fills in its length.
    qsizetype begin(quint16 id)
    {
        u16(id);
        u16(0);
        return pos();
    }
    void end(qsizetype bodyStart)
    {
        const qsizetype length = pos() - bodyStart;
        // The record limit is checked by assertion only, so release builds do not stop an
        // oversized body.
        Q_ASSERT(length <= kMaxRecordData);
        patch16(bodyStart - 2, quint32(length));
    }
    void record16(quint16 id, quint32 value)
    {
        u16(id);
        u16(2);
        u16(value);
    }
};

// At most `length` UTF-16 units of `text`, never ending inside a surrogate pair.
QStringView cut(QStringView text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    if (length > 0 && text[length - 1].isHighSurrogate())
        --length;
    return text.left(length);
}

// Text that passes is stored one byte per character, halving its size.
bool fitsLatin1(QStringView text)
{
    for (QChar ch : text)
        if (ch.unicode() > 0xFF)
            return false;
    return true;
}

// The characters of `text` in the 8-bit (high bytes all zero) or 16-bit form.
void putCharacters(Out& out, QStringView text, bool wide)
{
    if (wide) {
        const qsizetype start = out.pos();
        // The wide form resizes the buffer once and writes the code units in place.
        out.data.resize(start + 2 * text.size());
        char* p = out.data.data() + start;
        for (QChar ch : text) {
            put16(p, ch.unicode());
            p += 2;
        }
    } else {
        for (QChar ch : text)
            out.u8(ch.unicode());
    }
}

// A string with an 8-bit length (sheet names, font names).
void putShortString(Out& out, QStringView text)
{
    const bool wide = !fitsLatin1(text);
    // The length is in characters. The flag byte 1 marks 16-bit characters.
    out.u8(quint32(text.size()));
    out.u8(wide ? 1 : 0);
    putCharacters(out, text, wide);
}

// BOF: BIFF8, the given substream type (0x0005 globals, 0x0010 worksheet).
void putBof(Out& out, quint16 type)
{
    const qsizetype b = out.begin(kBof);
    out.u16(0x0600);
    out.u16(type);
    out.u16(0x0DBB);       // build
    out.u16(0x07CC);       // year
    out.u32(0x00000001);   // written on Windows-compatible terms
    out.u32(0x00000006);   // lowest BIFF version able to read it: BIFF8
    out.end(b);
}

void putEof(Out& out)
{
    out.u16(kEof);
    out.u16(0);
}

// One XF record. Style formats (the 15 built-in ones) come first; cell
// formats name style 0 (Normal) as their parent and carry every attribute
// themselves.
void putXf(Out& out, bool style, bool ignoreAttributes, const Format& f)
{
    const qsizetype b = out.begin(kXf);
    out.u16(0);                                    // font 0
    out.u16(0);                                    // number format: General
    out.u16(style ? 0xFFF5 : 0x0001);              // locked; style: parent 0xFFF
    const int h = std::clamp(int(f.hAlign), 0, 7);
    const int v = std::clamp(int(f.vAlign), 0, 4);
    // Horizontal alignment sits in bits 0–2, wrap in bit 3 and vertical alignment in bits 4–6: h =
    // 2 with wrap and v = 1 gives 0x1A.
    out.u8(quint32(h | (f.wrap ? 0x08 : 0) | (v << 4)));
    out.u8(0);                                     // no rotation
    out.u8(0);                                     // no indent
    // Attribute-group flags. In a cell format a set bit means "this format's
    // own value"; in a style format it means "not part of the style".
    out.u8(style ? (ignoreAttributes ? 0xF4 : 0x00) : 0xFC);
    // One line style, clamped to 0..13, is used on all four sides, one nibble each. A colour is
    // set only when there is a line: palette indices 8..63 are kept, and anything else becomes 64.
    const quint32 line = quint32(std::clamp(f.borderStyle, 0, 13));
    quint32 colour = 0;
    if (line != 0)
        colour = f.borderColour >= 8 && f.borderColour <= 63 ? quint32(f.borderColour) : 64;
    // The colour goes into both the left-colour field (bits 16–22) and the right-colour field
    // (bits 23–29).
    out.u32(line | (line << 4) | (line << 8) | (line << 12) | (colour << 16) | (colour << 23));
    out.u32(colour | (colour << 7));               // top and bottom colour; no diagonal, no fill
    out.u16(64 | (65 << 7));                       // pattern colours: automatic
    out.end(b);
}

void putFont(Out& out)
{
    const qsizetype b = out.begin(kFont);
    out.u16(200);          // 10 points, in twentieths
    out.u16(0);            // no italic, strike-out, outline or shadow
    out.u16(0x7FFF);       // automatic colour
    out.u16(400);          // normal weight
    out.u16(0);            // no super/subscript
    out.u8(0);             // no underline
    out.u8(2);             // swiss family
    out.u8(204);           // Cyrillic character set
    out.u8(0);
    // writeGlobals writes this same font four times.
    putShortString(out, u"Arial");
    out.end(b);
}

// The shared string table, continued over CONTINUE records when it grows
// past the record limit. A string's header and first character always sit in
// one record; a string cut between records resumes with a byte giving its
// character width.
class SstWriter {
public:
    explicit SstWriter(Out& out) : out_(out) {}

    // `total` is the number of text cells and `unique` the number of distinct texts. A bucket
    // covers unique/128 + 1 strings, at least 8: 2000 strings give 16 per bucket, and 300 strings
    // give 8.
    void write(const std::vector<QStringView>& strings, quint32 total)
    {
        const quint32 unique = quint32(strings.size());
        const quint32 perBucket = std::max<quint32>(unique / 128 + 1, 8);
        recordStart_ = out_.pos();
        out_.u16(kSst);
        out_.u16(0);
        out_.u32(total);
        out_.u32(unique);
        for (quint32 i = 0; i < unique; ++i) {
            const QStringView text = strings[i];
            const bool wide = !fitsLatin1(text);
            const int charSize = wide ? 2 : 1;
            // A new CONTINUE starts unless the three header bytes plus one character fit, so a
            // string's header is never split from its first character.
            if (room() < 3 + (text.isEmpty() ? 0 : charSize))
                startContinue();
            // Every perBucket-th string is recorded for EXTSST with its stream position and its
            // offset within the current record.
            if (i % perBucket == 0)
                buckets_.push_back({quint32(out_.pos()), quint32(out_.pos() - recordStart_)});
            out_.u16(quint32(text.size()));
            out_.u8(wide ? 1 : 0);
            qsizetype done = 0;
            while (done < text.size()) {
                // As many characters as fit: 8 bytes of room hold 4 wide characters. When not even
                // one fits, a CONTINUE begins with the width flag repeated, then the loop retries.
                qsizetype n = std::min<qsizetype>(room() / charSize, text.size() - done);
                if (n == 0) {
                    startContinue();
                    out_.u8(wide ? 1 : 0);
                    continue;
                }
                putCharacters(out_, text.mid(done, n), wide);
                done += n;
            }
        }
        finishRecord();

        // EXTSST holds the bucket size, then 8 bytes per bucket: the position, the offset and two
        // reserved bytes.
        const qsizetype b = out_.begin(kExtSst);
        out_.u16(perBucket);
        for (const Bucket& bucket : buckets_) {
            out_.u32(bucket.streamPos);
            out_.u16(bucket.recordOffset);
            out_.u16(0);
        }
        out_.end(b);
    }

private:
    struct Bucket {
        quint32 streamPos;      // where the bucket's first string starts
        quint32 recordOffset;   // the same, from the start of its record (header included)
    };

    // Bytes still free in the current record's body; the 4-byte record header is not counted.
    qsizetype room() const { return kMaxRecordData - (out_.pos() - recordStart_ - 4); }
    void finishRecord() { out_.patch16(recordStart_ + 2, quint32(out_.pos() - recordStart_ - 4)); }
    void startContinue()
    {
        finishRecord();
        recordStart_ = out_.pos();
        out_.u16(kContinue);
        out_.u16(0);
    }

    Out& out_;
    qsizetype recordStart_ = 0;
    std::vector<Bucket> buckets_;
};

QString fileSheetName(const QString& given, int index, QSet<QString>& taken)
{
    QString name = given;
    for (QChar& ch : name)
        if (QStringView(u":\\/?*[]").contains(ch))
            ch = QLatin1Char('_');
    if (name.startsWith(QLatin1Char('\'')))
        name[0] = QLatin1Char('_');
    if (name.endsWith(QLatin1Char('\'')))
        name[name.size() - 1] = QLatin1Char('_');
    if (name.isEmpty())
        name = QStringLiteral("Лист%1").arg(index + 1);
    name = cut(name, 31).toString();
    QString unique = name;
    for (int n = 2; taken.contains(unique.toCaseFolded()); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        unique = cut(name, 31 - suffix.size()).toString() + suffix;
    }
    taken.insert(unique.toCaseFolded());
    return unique;
}

}  // namespace

// Formats and strings must be collected before writeGlobals, because the XF and SST records sit in
// the globals. Sheet positions are known only once each sheet is written, so the BOUNDSHEET fields
// are patched afterwards. nextString walks stringOfCell in the order collectStrings visited cells
// (sheet, row, column, skipping empty texts), which is the order writeSheet writes LABELSST
// records.
struct WorkbookWriter {
    explicit WorkbookWriter(const Workbook& workbook) : book(workbook) {}

    const Workbook& book;
    Out out;
    QList<Format> xfFormats;                          // cell formats from XF 16 on
    std::vector<std::vector<quint16>> xfOfFormat;     // per sheet: local format -> XF index
    std::vector<QStringView> strings;                 // shared strings, by index
    std::vector<quint32> stringOfCell;                // shared string index of each text cell, in file order
    quint32 textCells = 0;

    QByteArray build()
    {
        collectFormats();
        collectStrings();
        std::vector<qsizetype> sheetPosFields = writeGlobals();
        const auto* nextString = stringOfCell.data();
        for (size_t i = 0; i < book.sheets_.size(); ++i) {
            out.patch32(sheetPosFields[i], quint32(out.pos()));
            writeSheet(*book.sheets_[i], xfOfFormat[i], i == 0, nextString);
        }
        return std::move(out.data);
    }

    // The default Format maps to XF 15. Other formats are shared across sheets and map to 16 plus
    // their place in xfFormats. Example: sheet formats [default, A] and [B, A] map to [15, 16] and
    // [17, 16].
    void collectFormats()
    {
        for (const auto& sheet : book.sheets_) {
            std::vector<quint16> map;
            for (const Format& f : sheet->formats_) {
                if (f == Format{}) {
                    map.push_back(kDefaultCellXf);
                    continue;
                }
                qsizetype i = xfFormats.indexOf(f);
                if (i < 0) {
                    xfFormats.append(f);
                    i = xfFormats.size() - 1;
                }
                map.push_back(quint16(kFirstCellXf + i));
            }
            xfOfFormat.push_back(std::move(map));
        }
    }

    // Every distinct text once, in order of first use. An open-addressing
    // table of string numbers keeps this fast for hundreds of thousands of
    // cells.
    void collectStrings()
    {
        size_t cells = 0;
        size_t stringUnits = 0;
        for (const auto& sheet : book.sheets_)
            for (const auto& row : sheet->rows_)
                cells += row.size();
        // Capacity is a power of two at least twice the cell count, so the table is at most half
        // full under linear probing: 100 cells give 256 slots.
        size_t capacity = 16;
        while (capacity < 2 * cells)
            capacity *= 2;
        const size_t mask = capacity - 1;
        std::vector<quint32> buckets(capacity, 0);   // string number + 1; 0: empty
        std::vector<size_t> hashes;
        stringOfCell.reserve(cells);
        for (const auto& sheet : book.sheets_)
            for (const auto& row : sheet->rows_)
                for (const Sheet::Cell& cell : row) {
                    if (cell.text.isEmpty())
                        continue;
                    // Texts are cut to the cell limit before hashing, so texts that agree up to
                    // the cut share one string.
                    const QStringView text = cut(cell.text, kMaxCellText);
                    const size_t hash = textHash(text);
                    size_t i = hash & mask;
                    for (;;) {
                        const quint32 slot = buckets[i];
                        if (slot == 0) {
                            stringUnits += size_t(text.size());
                            strings.push_back(text);
                            hashes.push_back(hash);
                            buckets[i] = quint32(strings.size());
                            stringOfCell.push_back(quint32(strings.size() - 1));
                            break;
                        }
                        // The stored hash is compared first, so most text comparisons are skipped.
                        if (hashes[slot - 1] == hash && strings[slot - 1] == text) {
                            stringOfCell.push_back(slot - 1);
                            break;
                        }
                        i = (i + 1) & mask;
                    }
                }
        textCells = quint32(stringOfCell.size());
        // The output buffer is reserved from the text size and cell count to limit reallocations.
        out.data.reserve(qsizetype(2 * stringUnits + 24 * cells + 65536));
    }

    // A multiply-and-xor hash over the UTF-16 units. The final shift folds high bits into the low
    // bits that the mask keeps.
    static size_t textHash(QStringView text)
    {
        quint64 h = 0xcbf29ce484222325ull;
        for (QChar ch : text) {
            h ^= ch.unicode();
            h *= 0x100000001b3ull;
        }
        return size_t(h ^ (h >> 29));
    }

    // Returns the places of the sheets' stream positions, filled in later.
    std::vector<qsizetype> writeGlobals()
    {
        putBof(out, 0x0005);
        out.record16(kInterfaceHdr, 1200);
        out.u16(kMms);
        out.u16(2);
        out.u16(0);
        out.u16(kInterfaceEnd);
        out.u16(0);
        out.record16(kCodepage, 1200);                   // strings are UTF-16
        out.record16(kDsf, 0);
        out.record16(kWindowProtect, 0);
        out.record16(kProtect, 0);
        out.record16(kPassword, 0);
        out.record16(kProt4Rev, 0);
        out.record16(kProt4RevPass, 0);

        const qsizetype w = out.begin(kWindow1);
        out.u16(0x0168);                                 // window position and size, in twips
        out.u16(0x001E);
        out.u16(0x4000);
        out.u16(0x2580);
        out.u16(0x0038);                                 // horizontal and vertical scroll bars, sheet tabs
        out.u16(0);                                      // active sheet
        out.u16(0);                                      // first tab shown
        out.u16(1);                                      // one sheet selected
        out.u16(0x0258);                                 // tab bar width, in thousandths
        out.end(w);

        out.record16(kBackup, 0);
        out.record16(kHideObj, 0);
        out.record16(kDate1904, 0);
        out.record16(kCalcPrecision, 1);
        out.record16(kRefreshAll, 0);
        out.record16(kBookBool, 0);

        for (int i = 0; i < 4; ++i)
            putFont(out);
        // Fifteen style XFs come first; all but the first are flagged as ignoring attributes. Next
        // comes the default cell XF 15, then the collected formats from XF 16, matching the
        // indices given out by collectFormats.
        for (int i = 0; i < 15; ++i)
            putXf(out, true, i != 0, Format{});
        putXf(out, false, false, Format{});              // XF 15: the default cell format
        for (const Format& f : xfFormats)
            putXf(out, false, false, f);

        const qsizetype s = out.begin(kStyle);
        out.u16(0x8000);                                 // built-in style on XF 0
        out.u8(0);                                       // "Normal"
        out.u8(0xFF);
        out.end(s);

        std::vector<qsizetype> positions;
        QSet<QString> taken;
        for (size_t i = 0; i < book.sheets_.size(); ++i) {
            const qsizetype b = out.begin(kBoundSheet);
            // Recorded after begin(), so this is the body start, where the sheet's position is
            // patched later.
            positions.push_back(out.pos());
            out.u32(0);                                  // the sheet's BOF position
            out.u8(0);                                   // visible
            out.u8(0);                                   // worksheet
            putShortString(out, fileSheetName(book.sheets_[i]->name_, int(i), taken));
            out.end(b);
        }

        // The SST follows the sheet list. Its total counts text cells and its unique count is the
        // number of distinct texts.
        SstWriter(out).write(strings, textCells);
        putEof(out);
        return positions;
    }

    // Finds the used range: first and last rows with cells, the smallest first column and the
    // largest last column. It also lists the distinct 32-row blocks holding cells, in ascending
    // order: cells in rows 5 and 70 give blocks 0 and 2.
    void writeSheet(const Sheet& sheet, const std::vector<quint16>& xf, bool active,
                    const quint32*& nextString)
    {
        const auto& rows = sheet.rows_;
        int firstRow = -1;
        int lastRow = -1;
        int firstColumn = kMaxColumns;
        int lastColumn = -1;
        for (int r = 0; r < int(rows.size()); ++r) {
            if (rows[size_t(r)].empty())
                continue;
            if (firstRow < 0)
                firstRow = r;
            lastRow = r;
            firstColumn = std::min(firstColumn, rows[size_t(r)].front().column);
            lastColumn = std::max(lastColumn, rows[size_t(r)].back().column);
        }
        std::vector<int> blocks;   // row blocks holding at least one cell
        for (int r = std::max(firstRow, 0); r <= lastRow; ++r)
            if (!rows[size_t(r)].empty() && (blocks.empty() || blocks.back() != r / kRowsPerBlock))
                blocks.push_back(r / kRowsPerBlock);

        putBof(out, 0x0010);

        // INDEX: where DEFCOLWIDTH and every DBCELL are, filled in as they are written.
        const qsizetype index = out.begin(kIndex);
        out.u32(0);
        out.u32(firstRow < 0 ? 0 : quint32(firstRow));
        out.u32(firstRow < 0 ? 0 : quint32(lastRow + 1));
        const qsizetype defColWidthField = out.pos();
        out.u32(0);
        const qsizetype dbCellFields = out.pos();
        out.zeros(qsizetype(4 * blocks.size()));
        out.end(index);

        out.record16(kCalcMode, 1);
        out.record16(kCalcCount, 100);
        out.record16(kRefMode, 1);
        out.record16(kIteration, 0);
        // DELTA is an 8-byte IEEE double written low word first.
        const qsizetype d = out.begin(kDelta);
        const double delta = 0.001;
        quint64 deltaBits;
        std::memcpy(&deltaBits, &delta, sizeof deltaBits);
        out.u32(quint32(deltaBits));
        out.u32(quint32(deltaBits >> 32));
        out.end(d);
        out.record16(kSaveRecalc, 1);
        out.record16(kPrintHeaders, 0);
        out.record16(kPrintGridlines, 0);
        out.record16(kGridSet, 1);
        const qsizetype g = out.begin(kGuts);
        out.zeros(8);
        out.end(g);
        const qsizetype h = out.begin(kDefaultRowHeight);
        out.u16(0);
        out.u16(0x00FF);
        out.end(h);
        out.record16(kWsBool, 0x04C1);
        // Patched just before DEFCOLWIDTH is written, so INDEX points at that record.
        out.patch32(defColWidthField, quint32(out.pos()));
        out.record16(kDefColWidth, 8);

        for (auto it = sheet.widths_.constBegin(); it != sheet.widths_.constEnd(); ++it) {
            const qsizetype c = out.begin(kColInfo);
            out.u16(quint32(it.key()));
            out.u16(quint32(it.key()));
            // A width that is not finite becomes 8, and other widths are clamped to 0..255. The
            // value is stored in 1/256 of a character: 12.5 becomes 3200.
            const double characters = std::isfinite(it.value()) ? std::clamp(it.value(), 0.0, 255.0) : 8.0;
            out.u16(quint32(qRound(characters * 256.0)));   // in 1/256 of a character
            out.u16(15);                                // no format of the column's own
            out.u16(0);
            out.u16(0);
            out.end(c);
        }

        // The last row and last column are stored one past the end. An empty sheet writes all
        // zeros.
        const qsizetype dim = out.begin(kDimensions);
        if (firstRow < 0) {
            out.zeros(12);
        } else {
            out.u32(quint32(firstRow));
            out.u32(quint32(lastRow + 1));
            out.u16(quint32(firstColumn));
            out.u16(quint32(lastColumn + 1));
            out.u16(0);
        }
        out.end(dim);

        // Each block writes the ROW records of its non-empty rows, then their cells, then a
        // DBCELL. `to` is clipped to the rows that exist.
        for (size_t b = 0; b < blocks.size(); ++b) {
            const int from = blocks[b] * kRowsPerBlock;
            const int to = std::min(from + kRowsPerBlock, int(rows.size()));
            const qsizetype firstRowRecord = out.pos();
            int rowRecords = 0;
            for (int r = from; r < to; ++r) {
                const auto& cells = rows[size_t(r)];
                if (cells.empty())
                    continue;
                char rec[20];
                put16(rec, kRow);
                put16(rec + 2, 16);
                put16(rec + 4, quint32(r));
                put16(rec + 6, quint32(cells.front().column));
                put16(rec + 8, quint32(cells.back().column + 1));
                put16(rec + 10, 0x00FF);                // default height
                put16(rec + 12, 0);
                put16(rec + 14, 0);
                put32(rec + 16, 0x000F0100);
                out.bytes(rec, sizeof rec);
                ++rowRecords;
            }
            std::vector<qsizetype> firstCellOfRow;
            for (int r = from; r < to; ++r) {
                const auto& cells = rows[size_t(r)];
                if (cells.empty())
                    continue;
                firstCellOfRow.push_back(out.pos());
                for (const Sheet::Cell& cell : cells) {
                    char rec[14];
                    put16(rec + 4, quint32(r));
                    put16(rec + 6, quint32(cell.column));
                    put16(rec + 8, xf[size_t(cell.format)]);
                    // An empty text becomes BLANK, which carries only a format, in the first 10
                    // bytes of rec. Other texts become LABELSST with the next shared-string index.
                    if (cell.text.isEmpty()) {
                        put16(rec, kBlank);
                        put16(rec + 2, 6);
                        out.bytes(rec, 10);
                    } else {
                        put16(rec, kLabelSst);
                        put16(rec + 2, 10);
                        put32(rec + 10, *nextString++);
                        out.bytes(rec, 14);
                    }
                }
            }
            const qsizetype dbCell = out.pos();
            // The DBCELL's own position goes into this block's INDEX slot. Its body first gives
            // the distance back to the block's first ROW record.
            out.patch32(dbCellFields + qsizetype(4 * b), quint32(dbCell));
            const qsizetype body = out.begin(kDbCell);
            out.u32(quint32(dbCell - firstRowRecord));
            // Each row's first cell: the first counted from the end of the
            // block's first ROW record, the others from the previous row's.
            qsizetype previous = firstRowRecord + 20;
            // Example: ROW records at 1000 and 1020, first-row cells at 1040 and second-row cells
            // at 1068 give offsets 20 and 28.
            for (int i = 0; i < rowRecords; ++i) {
                out.u16(quint32(firstCellOfRow[size_t(i)] - previous));
                previous = firstCellOfRow[size_t(i)];
            }
            out.end(body);
        }

        const qsizetype w2 = out.begin(kWindow2);
        out.u16(active ? 0x06B6 : 0x00B6);              // grid, headers, zeros, outline symbols; selected and shown
        out.u16(0);                                      // top row
        out.u16(0);                                      // left column
        out.u32(64);                                     // grid line colour: automatic
        out.u16(0);
        out.u16(0);
        out.u32(0);
        out.end(w2);

        // At most 1026 ranges per MERGEDCELLS record: 2 + 1026 × 8 = 8210 bytes, within the record
        // limit.
        for (qsizetype i = 0; i < sheet.merges_.size(); i += 1026) {
            const qsizetype n = std::min<qsizetype>(1026, sheet.merges_.size() - i);
            const qsizetype m = out.begin(kMergedCells);
            out.u16(quint32(n));
            for (qsizetype k = i; k < i + n; ++k) {
                const Sheet::Range& range = sheet.merges_[k];
                out.u16(quint32(range.firstRow));
                out.u16(quint32(range.lastRow));
                out.u16(quint32(range.firstColumn));
                out.u16(quint32(range.lastColumn));
            }
            out.end(m);
        }
        putEof(out);
    }
};

namespace {

// ---------------------------------------------------------------------------
// The compound document holding one stream. Sector numbers in the allocation
// table; a stream under 4096 bytes lives in the mini stream (64-byte sectors)
// as the format requires.

constexpr quint32 kFreeSector = 0xFFFFFFFF;
// Special values in the allocation table: free, end of chain, and sectors holding the table itself
// or DIFAT. kNoStream marks an absent directory link.
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kDifatSector = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr int kSector = 512;
constexpr int kMiniSector = 64;
constexpr int kMiniStreamCutoff = 4096;
constexpr int kHeaderDifat = 109;
constexpr int kIdsPerSector = kSector / 4;

// Rounds up: 1000 bytes need 2 sectors of 512.
qsizetype sectorsFor(qsizetype bytes, int sectorSize) { return (bytes + sectorSize - 1) / sectorSize; }

// Writes one 128-byte directory entry. The UTF-16 name is padded to 64 bytes, followed by the
// name's byte length with its terminator ("Workbook" gives 18), type, colour, siblings, child,
// class id, state, times, start, size and four zero bytes.
void putDirectoryEntry(Out& out, QStringView name, quint8 type, quint32 child, quint32 start,
                       quint32 size, bool excelClass)
{
    const qsizetype at = out.pos();
    putCharacters(out, name, true);
    out.zeros(64 - (out.pos() - at));
    out.u16(quint32(2 * (name.size() + 1)));
    out.u8(type);
    out.u8(1);                                           // black: the tree is a single node per level
    out.u32(kNoStream);                                  // left sibling
    out.u32(kNoStream);                                  // right sibling
    out.u32(child);
    if (excelClass) {
        static const char clsid[16] = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       char(0xC0), 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
        out.bytes(clsid, 16);
    } else {
        out.zeros(16);
    }
    out.u32(0);                                          // state bits
    out.zeros(16);                                       // creation and modification times
    out.u32(start);
    out.u32(size);
    out.u32(0);
}

// Sector layout: allocation table from sector 0, then DIFAT, one directory sector, the mini
// allocation table, then the stream. Example: a 3000-byte stream takes 47 mini sectors, one
// mini-table sector and 6 sectors for the mini stream, so 8 data sectors and one table sector.
QByteArray compoundDocument(const QByteArray& stream)
{
    const bool mini = stream.size() < kMiniStreamCutoff;
    const qsizetype miniSectors = mini ? sectorsFor(stream.size(), kMiniSector) : 0;
    const qsizetype miniFatSectors = mini ? sectorsFor(miniSectors * 4, kSector) : 0;
    const qsizetype streamSectors = sectorsFor(mini ? miniSectors * kMiniSector : stream.size(), kSector);
    const qsizetype dataSectors = 1 + miniFatSectors + streamSectors;   // directory, mini FAT, the stream

    // Enough allocation-table sectors to describe every sector, themselves and
    // the DIFAT sectors that list those beyond the header's 109 included.
    qsizetype fat = 1;
    qsizetype difat = 0;
    // Grows the table until its entries cover every sector, including its own and the DIFAT's.
    // Example: 20000 data sectors give 158 table sectors and one DIFAT sector, since 158 × 128 =
    // 20224 ≥ 20159, while 157 falls short.
    for (;;) {
        difat = fat > kHeaderDifat ? sectorsFor(fat - kHeaderDifat, kIdsPerSector - 1) : 0;
        if (fat * kIdsPerSector >= dataSectors + fat + difat)
            break;
        ++fat;
    }
    const qsizetype total = fat + difat + dataSectors;
    const quint32 firstDifat = quint32(fat);
    const quint32 directory = quint32(fat + difat);
    const quint32 firstMiniFat = directory + 1;
    const quint32 firstStream = firstMiniFat + quint32(miniFatSectors);

    // The table holds fat × 128 entries; those past the last sector stay free.
    std::vector<quint32> table(size_t(fat * kIdsPerSector), kFreeSector);
    for (qsizetype i = 0; i < fat; ++i)
        table[size_t(i)] = kFatSector;
    for (qsizetype i = 0; i < difat; ++i)
        table[size_t(firstDifat + i)] = kDifatSector;
    // Links `count` consecutive sectors, the last ending the chain.
    auto chain = [&](quint32 first, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i)
            table[size_t(first + i)] = i + 1 < count ? quint32(first + i + 1) : kEndOfChain;
    };
    chain(directory, 1);
    chain(firstMiniFat, miniFatSectors);
    chain(firstStream, streamSectors);

    Out out;
    // The header counts as one extra sector.
    out.data.reserve((1 + total) * kSector);

    // Header.
    static const char signature[8] = {char(0xD0), char(0xCF), 0x11, char(0xE0),
                                      char(0xA1), char(0xB1), 0x1A, char(0xE1)};
    out.bytes(signature, 8);
    out.zeros(16);                                        // class id
    out.u16(0x003E);                                      // minor version
    out.u16(0x0003);                                      // major version 3: 512-byte sectors
    out.u16(0xFFFE);                                      // little-endian
    out.u16(9);                                           // sector size 2^9
    out.u16(6);                                           // mini sector size 2^6
    out.zeros(6);
    out.u32(0);                                           // directory sectors: not counted in version 3
    out.u32(quint32(fat));
    out.u32(directory);
    out.u32(0);                                           // no transactions
    out.u32(kMiniStreamCutoff);
    // Without a mini stream there is no mini table, so the start is end-of-chain.
    out.u32(miniFatSectors ? firstMiniFat : kEndOfChain);
    out.u32(quint32(miniFatSectors));
    out.u32(difat ? firstDifat : kEndOfChain);
    out.u32(quint32(difat));
    // The table occupies sectors 0..fat-1, so header entry i is simply i.
    for (qsizetype i = 0; i < kHeaderDifat; ++i)
        out.u32(i < fat ? quint32(i) : kFreeSector);

    // Allocation table.
    for (quint32 id : table)
        out.u32(id);

    // DIFAT sectors: the allocation-table sectors past the first 109, 127 a
    // sector, each sector ending with the next one's number.
    for (qsizetype s = 0; s < difat; ++s) {
        // Each DIFAT sector lists 127 table sectors and ends with a link: with 158 table sectors,
        // one DIFAT sector lists 109..157 and then free entries.
        for (qsizetype k = 0; k < kIdsPerSector - 1; ++k) {
            const qsizetype n = kHeaderDifat + s * (kIdsPerSector - 1) + k;
            out.u32(n < fat ? quint32(n) : kFreeSector);
        }
        out.u32(s + 1 < difat ? quint32(firstDifat + s + 1) : kEndOfChain);
    }

    // Directory: the root (owning the mini stream) and the workbook stream.
    putDirectoryEntry(out, u"Root Entry", 5, 1, mini ? firstStream : kEndOfChain,
                      quint32(mini ? miniSectors * kMiniSector : 0), true);
    // Starts at mini sector 0 when mini, otherwise at firstStream. The size is always the exact
    // stream length.
    putDirectoryEntry(out, u"Workbook", 2, kNoStream, mini ? 0 : firstStream, quint32(stream.size()),
                      false);
    // Two unused entries fill the directory sector's remaining 256 bytes.
    for (int i = 0; i < 2; ++i) {
        out.zeros(68);
        out.u32(kNoStream);
        out.u32(kNoStream);
        out.u32(kNoStream);
        out.zeros(128 - 80);
    }

    // Mini allocation table: the workbook as one chain from mini sector 0.
    if (mini) {
        for (qsizetype i = 0; i < miniFatSectors * kIdsPerSector; ++i)
            out.u32(i < miniSectors ? (i + 1 < miniSectors ? quint32(i + 1) : kEndOfChain) : kFreeSector);
    }

    // In both cases the bytes start at firstStream. When mini, they form the root's mini stream.
    out.bytes(stream.constData(), stream.size());
    // Pads the file to the header plus every counted sector.
    out.zeros((1 + total) * kSector - out.pos());
    return std::move(out.data);
}

}  // namespace

QByteArray Workbook::toBytes() const
{
    return compoundDocument(WorkbookWriter(*this).build());
}

bool Workbook::save(const QString& path, FileAccess access, QString* error) const
{
    // The atomic writer's message already names the file and the cause.
    return writeFileAtomically(path, toBytes(), access, error);
}

// Sets column templates (centred, border style 3, colour 12) and row templates (border style 3
// only) for the first `count` columns and rows. Cells set afterwards with setText inside the count
// × count corner get centring and the border. Cells further down those columns get the column
// format, and cells anywhere along those rows get at least the border.
void frameTitleArea(Sheet& sheet, int count)
{
    const Format column{HAlign::Center, VAlign::Center, 3, 12, false};
    const Format row{HAlign::General, VAlign::Bottom, 3, -1, false};
    for (int c = 0; c < count; ++c)
        sheet.setColumnFormat(c, column);
    for (int r = 0; r < count; ++r)
        sheet.setRowFormat(r, row);
}

}  // namespace solvex::xls
