/*
 * Presents the `LcdParameter` table to Qt views as three columns, mapping view row r to the
 * table's 1-based row k = r + 1 and reading every value from the table on each query, so the model
 * holds no copy of the rows. Changes from the view go through `setData`, which applies them with
 * the table's `toggle` and `setTime` and then emits `dataChanged` for each row the table reports.
 * Whether a cell can change is decided in `flags` from the editable switch, whether the table
 * holds a list read from the meter and, for times, whether the row is on. `setFlash` lays one
 * background over every row until it is cleared.
 */
#include "lcd/ui/lcd_table_model.h"

namespace solvex {

namespace {

const QString kUpperTitle = QStringLiteral("Параметр и его время вывода на ЖКИ");
const std::array<QString, LcdTableModel::ColumnCount> kColumnTitles{
    QStringLiteral("Вкл/Откл"), QStringLiteral("Параметр"), QStringLiteral("Время, сек")};

}  // namespace

LcdTableModel::LcdTableModel(LcdParameter& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

// A reset with nothing in between is enough, because the view then asks `rowCount` and `data`
// again and gets them straight from the table.
void LcdTableModel::reload()
{
    beginResetModel();
    endResetModel();
}

// `k` is 1-based, so row 3 refreshes view row 2 across all three columns; a `k` outside
// 1..rowCount is ignored.
void LcdTableModel::rowChanged(int k)
{
    if (k < 1 || k > rowCount())
        return;
    emit dataChanged(index(k - 1, 0), index(k - 1, ColumnCount - 1));
}

// Nothing is emitted when the switch is unchanged; otherwise every cell is reported so the view
// repaints it with the new flags.
void LcdTableModel::setEditable(bool editable)
{
    if (editable_ == editable)
        return;
    editable_ = editable;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// Only the background role is reported; passing no colour removes the flash and brings back the
// grey of rows that are off.
void LcdTableModel::setFlash(const std::optional<QColor>& colour)
{
    flash_ = colour;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::BackgroundRole});
}

int LcdTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : table_.rowCount();
}

int LcdTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant LcdTableModel::data(const QModelIndex& index, int role) const
{
    // A row past the table's end can be asked for while rows are being rebuilt; it yields no data.
    if (!index.isValid() || index.row() >= table_.rowCount())
        return {};
    const int k = index.row() + 1;
    const LcdEntry& e = table_.row(k);
    const bool known = table_.isRead();

    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == ColumnParam)
            return e.param;
        if (index.column() == ColumnTime)
            return known ? QVariant(QString::number(e.time)) : QVariant(QString());
        return {};
    case Qt::EditRole:
        if (index.column() == ColumnTime)
            return e.time;
        if (index.column() == ColumnParam)
            return e.param;
        return {};
    case Qt::CheckStateRole:
        if (index.column() == ColumnVisible && known)
            return e.visible ? Qt::Checked : Qt::Unchecked;
        return {};
    // Before a read, the check box and time cells are blank to the eye, so their accessible text
    // states that instead of giving nothing.
    case Qt::AccessibleTextRole:
        // A blank cell of a list not read says so.
        if (!known && index.column() != ColumnParam)
            return QStringLiteral("не считано");
        if (index.column() == ColumnVisible)
            return e.visible ? QStringLiteral("Вкл") : QStringLiteral("Откл");
        return data(index, Qt::DisplayRole);
    case Qt::TextAlignmentRole:
        if (index.column() == ColumnTime)
            return int(Qt::AlignCenter);
        if (index.column() == ColumnVisible)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // The flash wins over the grey of rows that are off, so during a write's result every row
        // has one colour.
        if (flash_)
            return *flash_;
        if (known && !e.visible)
            return kOffRow;
        return {};
    default: return {};
    }
}

bool LcdTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Cells that are not enabled take no change, and `flags` gives no flags for an invalid index.
    if (!index.isValid() || !(flags(index) & Qt::ItemIsEnabled))
        return false;
    const int k = index.row() + 1;
    if (role == Qt::CheckStateRole && index.column() == ColumnVisible) {
        if (!(flags(index) & Qt::ItemIsUserCheckable))
            return false;
        const bool wanted = value.toInt() == Qt::Checked;
        // Setting the state the row already has reports success without calling `toggle` or the
        // `toggled` hook.
        if (wanted == table_.row(k).visible)
            return true;
        // `toggle` returns each row it changed, which can include rows other than `k`, and each of
        // them is refreshed.
        for (int changed : table_.toggle(k))
            rowChanged(changed);
        if (toggled)
            toggled();
        return true;
    }
    if (role == Qt::EditRole && index.column() == ColumnTime) {
        if (!(flags(index) & Qt::ItemIsEditable))
            return false;
        bool ok = false;
        const int seconds = value.toInt(&ok);
        // A value that is not an integer, or one the table's `setTime` refuses, leaves the row
        // unchanged and unrefreshed.
        if (!ok || !table_.setTime(k, seconds))
            return false;
        rowChanged(k);
        return true;
    }
    return false;
}

Qt::ItemFlags LcdTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Nothing is changeable in a read-only session or before a list has been read from the meter.
    const bool changeable = editable_ && table_.isRead();
    if (index.column() == ColumnVisible && changeable)
        f |= Qt::ItemIsUserCheckable;
    // The time of a row that is off is 0 by definition; switch it on first.
    if (index.column() == ColumnTime && changeable && table_.row(index.row() + 1).visible)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant LcdTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header shows row numbers from 1, matching the table's 1-based rows.
    if (orientation == Qt::Vertical) {
        // Record numbers in the indicator column.
        if (role == Qt::DisplayRole)
            return section + 1;
        return {};
    }
    if (section < 0 || section >= ColumnCount)
        return {};
    // The display title is the shared upper title and the column's own title joined by '|';
    // accessible text gets only the column's own title.
    if (role == Qt::DisplayRole)
        return kUpperTitle + QLatin1Char('|') + kColumnTitles[section];
    if (role == Qt::AccessibleTextRole)
        return kColumnTitles[section];
    return {};
}

}  // namespace solvex
