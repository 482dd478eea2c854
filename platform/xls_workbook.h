// A small writer of Excel 97-2003 workbooks (.xls): a BIFF8 "Workbook" stream
// inside a compound document. It holds text cells only, with the few formats
// the tool's exports need: column widths, alignment, borders with a colour,
// merged ranges and several named sheets.
//
// Formats are templates: a cell takes the format its column and row have at
// the moment the cell is created (the column's format with the row's laid
// over it). Columns and rows themselves carry no format in the file, so empty
// cells stay plain.
#pragma once

#include "platform/atomic_file.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <vector>

namespace solvex::xls {

enum class HAlign { General = 0, Left = 1, Center = 2, Right = 3 };
enum class VAlign { Top = 0, Center = 1, Bottom = 2 };

// A cell format. borderStyle is the BIFF8 line style code used on all four
// sides (0 none, 1 thin, 3 dashed, ...); borderColour is a palette index
// (8..63), or -1 for "not set" (automatic).
struct Format {
    HAlign hAlign = HAlign::General;
    VAlign vAlign = VAlign::Bottom;
    int borderStyle = 0;
    int borderColour = -1;
    bool wrap = false;
    friend bool operator==(const Format&, const Format&) = default;
};

inline constexpr int kMaxRowsPerSheet = 65536;   // BIFF8 limit
inline constexpr int kMaxColumns = 256;          // BIFF8 limit

class Sheet {
public:
    // The name as given. In the file it is made acceptable to spreadsheet
    // programs: ':' '\' '/' '?' '*' '[' ']' and apostrophes at either end
    // become '_', it is cut to 31 characters, an empty name becomes "ЛистN"
    // and a name already taken (ignoring case) gets " (2)", " (3)", ...
    const QString& name() const;
    void rename(const QString& name);
    // Width in characters of the default font's digit; columns never set keep
    // the sheet's default width.
    void setColumnWidth(int column, double characters);
    void setColumnFormat(int column, const Format& format);
    void setRowFormat(int row, const Format& format);
    // A text cell. A cell created after its column or row was formatted takes
    // that format: the column's format, with whatever the row's format sets
    // (alignment other than General/Bottom, a border style, a colour) laid
    // over it. Writing a cell again replaces its text and format. Cells
    // outside the sheet (rows from kMaxRowsPerSheet, columns from kMaxColumns)
    // are ignored.
    void setText(int row, int column, const QString& text);
    void setText(int row, int column, const QString& text, const Format& format);
    // Merges the rectangular range and puts `text` into its first cell,
    // centred horizontally and vertically. Every cell of the range keeps the
    // border of the format it has (or would take); the other cells of the
    // range become empty. A merge replaces any earlier merge it overlaps.
    void merge(int firstRow, int firstColumn, int lastRow, int lastColumn, const QString& text);
    // 1 + the last row that holds a cell (0 when empty).
    int rowCount() const;

private:
    friend class Workbook;
    friend struct WorkbookWriter;
    explicit Sheet(const QString& name);

    struct Cell {
        int column = 0;
        int format = 0;       // index into formats_
        QString text;         // empty: a formatted empty cell
    };
    struct Range {
        int firstRow, firstColumn, lastRow, lastColumn;
    };

    Format templateFormat(int row, int column) const;
    int formatIndex(const Format& format);
    Cell* findCell(int row, int column);
    void putCell(int row, int column, const QString& text, int format);

    QString name_;
    std::vector<std::vector<Cell>> rows_;   // by row, each sorted by column
    QMap<int, double> widths_;
    QMap<int, Format> columnFormats_;
    QMap<int, Format> rowFormats_;
    QList<Format> formats_;                 // distinct formats used by the cells
    QList<Range> merges_;
};

class Workbook {
public:
    Workbook();                                    // one sheet, named "Лист1"
    ~Workbook();
    Workbook(Workbook&&) noexcept;              // sheets keep their addresses
    Workbook& operator=(Workbook&&) noexcept;
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    int sheetCount() const;
    Sheet& sheet(int index);
    const Sheet& sheet(int index) const;
    Sheet& addSheet(const QString& name);
    // The whole .xls file: BIFF8 workbook stream "Workbook" inside a compound
    // document.
    QByteArray toBytes() const;
    // Writes the file atomically (platform/atomic_file.h), owner-only with
    // `FileAccess::OwnerOnly`; false with a Russian message naming the file
    // on failure.
    bool save(const QString& path, FileAccess access, QString* error = nullptr) const;
    bool save(const QString& path, QString* error = nullptr) const { return save(path, FileAccess::Default, error); }

private:
    friend struct WorkbookWriter;
    std::vector<std::unique_ptr<Sheet>> sheets_;
};

// The frame of the tool's exported tables: the first `count` columns centred
// with a dashed border in palette colour 12 (blue), the first `count` rows
// with a dashed border of no set colour.
void frameTitleArea(Sheet& sheet, int count);

// The tool's exported tables put two title rows on a sheet and then at most
// 65528 data rows (rows 2..65529); further rows go on at row 2 of the next
// sheet.
inline constexpr int kExportFirstRow = 2;
inline constexpr int kExportRowsPerSheet = 65528;

}  // namespace solvex::xls
