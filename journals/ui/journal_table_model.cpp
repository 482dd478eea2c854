/*
 * A read-only Qt table model over a JournalTable held by reference. It serves the table's rows as
 * cells, its titles as the horizontal header and 1-based record numbers as the vertical header.
 * reload() is the only way to tell views that the table changed.
 */
#include "journals/ui/journal_table_model.h"

namespace solvex {

JournalTableModel::JournalTableModel(const JournalTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table)
{
}

// Resets the whole model with nothing between begin and end: the referenced table has already
// changed, and the reset makes the views ask again for counts and data.
void JournalTableModel::reload()
{
    beginResetModel();
    endResetModel();
}

int JournalTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(table_.rows.size());
}

int JournalTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : table_.fieldCount();
}

QVariant JournalTableModel::data(const QModelIndex& index, int role) const
{
    // Indices past the rows give no data, which guards against a view holding an index from before
    // a reload.
    if (!index.isValid() || index.row() >= table_.rows.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return table_.rows[index.row()].value(index.column());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

QVariant JournalTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (section < 0 || section >= table_.titles.size())
        return {};
    if (role == Qt::DisplayRole)
        return table_.titles[section];
    if (role == Qt::AccessibleTextRole) {
        QString spoken = table_.titles[section];
        spoken.replace(QLatin1Char('|'), QLatin1Char(' '));
        // The "upper|lower" title is spoken with a space in place of the bar, and an empty title
        // is spoken as "№ записи".
        return spoken.isEmpty() ? QStringLiteral("№ записи") : spoken;
    }
    return {};
}

}  // namespace solvex
