#include "platform/xls_workbook.h"

#include "platform/atomic_file.h"

#include <algorithm>

namespace solvex::xls {

Sheet::Sheet(const QString& name) : name_(name) {}

const QString& Sheet::name() const { return name_; }

void Sheet::rename(const QString& name) { name_ = name; }

void Sheet::setColumnWidth(int column, double characters)
{
    if (column < 0 || column >= kMaxColumns)
        return;
    widths_[column] = characters;
}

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

int Sheet::formatIndex(const Format& format)
{
    const qsizetype i = formats_.indexOf(format);
    if (i >= 0)
        return int(i);
    formats_.append(format);
    return int(formats_.size() - 1);
}

Sheet::Cell* Sheet::findCell(int row, int column)
{
    if (row < 0 || row >= int(rows_.size()))
        return nullptr;
    auto& cells = rows_[size_t(row)];
    auto it = std::lower_bound(cells.begin(), cells.end(), column,
                               [](const Cell& c, int col) { return c.column < col; });
    return it != cells.end() && it->column == column ? &*it : nullptr;
}

void Sheet::putCell(int row, int column, const QString& text, bool blank, int format)
{
    if (row >= int(rows_.size()))
        rows_.resize(size_t(row) + 1);
    auto& cells = rows_[size_t(row)];
    Cell cell{column, format, text, blank};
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
    putCell(row, column, text, false, formatIndex(templateFormat(row, column)));
}

void Sheet::setText(int row, int column, const QString& text, const Format& format)
{
    if (row < 0 || row >= kMaxRowsPerSheet || column < 0 || column >= kMaxColumns)
        return;
    putCell(row, column, text, false, formatIndex(format));
}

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
            putCell(r, c, first ? text : QString(), !first, formatIndex(f));
        }
    }
    if (firstRow != lastRow || firstColumn != lastColumn)
        merges_.append({firstRow, firstColumn, lastRow, lastColumn});
}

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

int Workbook::sheetCount() const { return int(sheets_.size()); }

Sheet& Workbook::sheet(int index) { return *sheets_.at(size_t(index)); }

const Sheet& Workbook::sheet(int index) const { return *sheets_.at(size_t(index)); }

Sheet& Workbook::addSheet(const QString& name)
{
    sheets_.push_back(std::unique_ptr<Sheet>(new Sheet(name)));
    return *sheets_.back();
}

QByteArray Workbook::toBytes() const
{
    return {};  // the file writer follows
}

bool Workbook::save(const QString& path, QString* error) const
{
    // The atomic writer's message already names the file and the cause.
    return writeFileAtomically(path, toBytes(), FileAccess::Default, error);
}

}  // namespace solvex::xls
