#include "survey/ui/survey_table_model.h"

#include <QBrush>
#include <QColor>

namespace solvex {

SurveyTableModel::SurveyTableModel(SurveyTable& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

void SurveyTableModel::reload()
{
    beginResetModel();
    endResetModel();
}

int SurveyTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : table_.rowCount();
}

int SurveyTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : SurveyTable::ColumnCount;
}

QVariant SurveyTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= table_.rowCount())
        return {};
    const SurveyRow& row = table_.row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return table_.text(index.row(), index.column());
    case Qt::ToolTipRole:
        if (index.column() == SurveyTable::ColState || row.stale)
            return table_.text(index.row(), SurveyTable::ColState);
        return {};
    case Qt::ForegroundRole:
        // Values of an earlier survey are shown, but never as current ones.
        if (row.stale && index.column() != SurveyTable::ColFactoryNumber && index.column() != SurveyTable::ColState)
            return QBrush(QColor(0x80, 0x80, 0x80));
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == SurveyTable::ColState)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignCenter);
    default:
        return {};
    }
}

QVariant SurveyTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return SurveyTable::columnTitles().value(section);
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

}  // namespace solvex
