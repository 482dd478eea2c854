/*
 * Adapts a SurveyTable to a Qt table model with one more column than the table has, the check
 * column ColSelect. The checks are kept as a set of factory numbers, not of row indexes, so they
 * stay with a meter across list edits. reload drops the numbers that are no longer listed. setData
 * and selectAll both go through setSelected, which emits dataChanged for the check cell and then
 * selectionChanged. Grid cells other than the check column show the table's text, grey out values
 * from an earlier survey, and give the state text as a tooltip.
 */
#include "survey/ui/survey_table_model.h"

#include <QBrush>
#include <QColor>

namespace solvex {

SurveyTableModel::SurveyTableModel(SurveyTable& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

void SurveyTableModel::reload()
{
    beginResetModel();
    QSet<std::uint32_t> listed;
    for (std::uint32_t n : table_.factoryNumbers())
        if (selected_.contains(n))
            listed.insert(n);
    // For example, with checks {5, 7}, removing meter 7 leaves {5}. The set changed, so
    // selectionChanged is emitted after the reset.
    const bool changed = listed != selected_;
    selected_ = listed;
    endResetModel();
    if (changed)
        emit selectionChanged();
}

QList<std::uint32_t> SurveyTableModel::selectedFactoryNumbers() const
{
    QList<std::uint32_t> out;
    // The numbers follow the order of the list, not the order in which they were checked.
    for (std::uint32_t n : table_.factoryNumbers())
        if (selected_.contains(n))
            out.append(n);
    return out;
}

bool SurveyTableModel::isSelected(int row) const
{
    return row >= 0 && row < table_.rowCount() && selected_.contains(table_.row(row).factoryNumber);
}

void SurveyTableModel::setSelected(int row, bool selected)
{
    // An out-of-range row or an unchanged state does nothing, so selectAll emits signals only for
    // the rows that actually flip.
    if (row < 0 || row >= table_.rowCount() || isSelected(row) == selected)
        return;
    const std::uint32_t n = table_.row(row).factoryNumber;
    if (selected)
        selected_.insert(n);
    else
        selected_.remove(n);
    const QModelIndex cell = index(row, ColSelect);
    emit dataChanged(cell, cell, {Qt::CheckStateRole, Qt::AccessibleTextRole});
    emit selectionChanged();
}

void SurveyTableModel::selectAll(bool selected)
{
    for (int r = 0; r < table_.rowCount(); ++r)
        setSelected(r, selected);
}

Qt::ItemFlags SurveyTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == ColSelect)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool SurveyTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != ColSelect || role != Qt::CheckStateRole)
        return false;
    // Any value other than Checked clears the check, PartiallyChecked included.
    setSelected(index.row(), value.toInt() == Qt::Checked);
    return true;
}

int SurveyTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : table_.rowCount();
}

int SurveyTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : SurveyTable::ColumnCount + 1;
}

QVariant SurveyTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= table_.rowCount())
        return {};
    const SurveyRow& row = table_.row(index.row());
    if (index.column() == ColSelect) {
        if (role == Qt::CheckStateRole)
            return isSelected(index.row()) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
            return isSelected(index.row()) ? QStringLiteral("Выбран") : QStringLiteral("Не выбран");
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return table_.text(index.row(), index.column());
    case Qt::ToolTipRole:
        // On a stale row every cell's tooltip is the state text, which gives the reason the values
        // are old.
        if (index.column() == SurveyTable::ColState || row.stale)
            return table_.text(index.row(), SurveyTable::ColState);
        return {};
    case Qt::ForegroundRole:
        // Values of an earlier survey are shown, but never as current ones.
        if (row.stale && index.column() != SurveyTable::ColFactoryNumber && index.column() != SurveyTable::ColState)
            return QBrush(QColor(0x80, 0x80, 0x80));
        return {};
    case Qt::TextAlignmentRole:
        // State text is left-aligned and all other columns are centred.
        if (index.column() == SurveyTable::ColState)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignCenter);
    default:
        return {};
    }
}

QVariant SurveyTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The check column's title is the same for display and accessibility. The other columns'
    // accessible titles keep their one-line form.
    if (orientation == Qt::Horizontal && section == ColSelect &&
        (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return SelectTitle;
    if (orientation == Qt::Horizontal && role == Qt::AccessibleTextRole)
        return SurveyTable::columnTitles().value(section);
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        // Titles of several words take two lines, so the columns stay narrow.
        QString title = SurveyTable::columnTitles().value(section);
        const qsizetype space = title.indexOf(QLatin1Char(' '));
        // Only a title longer than 10 characters splits, at its first space. For example, a
        // two-word title of 15 characters takes two lines, while one of 9 stays whole. A space at
        // index 0 is never replaced.
        if (space > 0 && title.size() > 10)
            title[space] = QLatin1Char('\n');
        return title;
    }
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

}  // namespace solvex
