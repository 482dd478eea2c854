/*
 * Gives grid cells a combo-box editor whose choices come from a callback. The callback is called
 * again each time an editor opens and each time a value is posted, so the list can change between
 * edits. createEditor builds the box. setEditorData selects the cell's text or, with typing
 * allowed, shows it as typed. setModelData passes the box's text through accepted and writes back
 * only a value that differs from the cell's.
 */
#include "tariff/ui/pick_list_delegate.h"

#include <QComboBox>
#include <QLineEdit>

namespace solvex {

PickListDelegate::PickListDelegate(std::function<QStringList()> list, bool typing, QObject* parent)
    : QStyledItemDelegate(parent), list_(std::move(list)), typing_(typing)
{
}

// Example: "7" with list {"1","3"} becomes "1"; "3" stays "3"; with an empty list nothing comes
// back and the cell keeps its value.
std::optional<QString> PickListDelegate::accepted(const QString& typed, const QStringList& list)
{
    if (list.contains(typed))
        return typed;
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

QWidget* PickListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* combo = new QComboBox(parent);
    const QStringList list = list_();
    combo->addItems(list);
    combo->setEditable(typing_);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The drop-down height is clamped to 1..kMaxRows, so an empty list still gets one row and a
    // list of 30 shows 20.
    combo->setMaxVisibleItems(std::max<int>(1, std::min<int>(kMaxRows, int(list.size()))));
    combo->setAccessibleName(index.model()->headerData(index.column(), Qt::Horizontal).toString());
    return combo;
}

void PickListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = static_cast<QComboBox*>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    const int i = combo->findText(text);
    if (i >= 0)
        combo->setCurrentIndex(i);
    else if (combo->isEditable())
        combo->setEditText(text);
    else
        combo->setCurrentIndex(-1);
}

void PickListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* combo = static_cast<QComboBox*>(editor);
    const QString typed = combo->isEditable() ? combo->currentText().trimmed() : combo->currentText();
    // A pick-only box with no current item has empty text, and then nothing is posted at all.
    if (!combo->isEditable() && typed.isEmpty())
        return;
    const auto value = accepted(typed, list_());
    if (value && *value != index.data(Qt::EditRole).toString())
        model->setData(index, *value, Qt::EditRole);
}

}  // namespace solvex
