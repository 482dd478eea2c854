/*
 * Switches a registered set of widgets between read-only and read/write. Each entry holds a
 * guarded widget pointer and its switch kind. apply walks the entries first, then runs the added
 * actions in the order they were added. Item views keep their former edit triggers in their entry
 * so the read/write switch can put them back. Column-level blocking is an action that swaps
 * delegates and remembers the ones it replaced.
 */
#include "shell/ui/write_controls.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTextEdit>

namespace solvex {

namespace {

// Shows a column's values as usual but never opens an editor on them.
class NoEditorDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return nullptr;
    }
};

void setEditable(QWidget* w, bool editable, int& savedTriggers)
{
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        if (!editable) {
            // Saved only while the view still has triggers: a second read-only switch finds
            // NoEditTriggers and keeps the first saved value.
            if (view->editTriggers() != QAbstractItemView::NoEditTriggers)
                savedTriggers = int(view->editTriggers());
            view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        } else if (savedTriggers >= 0) {
            // Only a view switched off before gets triggers back; -1 means none were saved, so an
            // untouched view keeps what it has.
            view->setEditTriggers(QAbstractItemView::EditTriggers(savedTriggers));
        }
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        line->setReadOnly(!editable);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        spin->setReadOnly(!editable);
    } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
        text->setReadOnly(!editable);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        plain->setReadOnly(!editable);
    } else {
        // Nothing to switch off editing on: disable the widget instead.
        w->setEnabled(editable);
    }
}

}  // namespace

void WriteControlRegistry::add(QWidget* widget, WriteSwitch how)
{
    if (!widget)
        return;
    for (auto& e : entries_) {
        // Re-adding keeps the entry's place in the list and its saved triggers; only the switch
        // kind changes.
        if (e.widget == widget) {
            e.how = how;
            return;
        }
    }
    entries_.append(Entry{widget, how, -1});
}

void WriteControlRegistry::addColumnsNoEdit(QAbstractItemView* view, QList<int> columns)
{
    if (!view)
        return;
    QPointer<QAbstractItemView> guarded(view);
    // Parented to the view, so it is deleted with it; one instance serves every listed column.
    auto* blocker = new NoEditorDelegate(view);
    // The delegates the columns had, put back by Write_Read.
    auto saved = std::make_shared<QList<QAbstractItemDelegate*>>();
    addAction([guarded, blocker, columns, saved](bool readWrite) {
        if (!guarded)
            return;
        if (!readWrite) {
            if (!saved->isEmpty())
                return;  // already switched
            for (int c : columns) {
                QAbstractItemDelegate* d = guarded->itemDelegateForColumn(c);
                saved->append(d);
                guarded->setItemDelegateForColumn(c, blocker);
            }
        } else if (!saved->isEmpty()) {
            // saved was filled in the order of columns, so index i pairs each column with its own
            // former delegate, which may be null.
            for (qsizetype i = 0; i < columns.size(); ++i)
                guarded->setItemDelegateForColumn(columns[i], saved->at(i));
            saved->clear();
        }
    });
}

void WriteControlRegistry::addAction(std::function<void(bool readWrite)> apply)
{
    if (apply)
        actions_.append(std::move(apply));
}

bool WriteControlRegistry::contains(const QWidget* widget) const
{
    for (const auto& e : entries_)
        if (e.widget == widget)
            return true;
    return false;
}

void WriteControlRegistry::OnlyRead() { apply(false); }

void WriteControlRegistry::Write_Read() { apply(true); }

void WriteControlRegistry::apply(bool readWrite)
{
    readWrite_ = readWrite;
    for (auto& e : entries_) {
        QWidget* w = e.widget;
        if (!w)
            continue;
        switch (e.how) {
        case WriteSwitch::Hide: w->setVisible(readWrite); break;
        case WriteSwitch::Disable: w->setEnabled(readWrite); break;
        case WriteSwitch::NoEdit: setEditable(w, readWrite, e.savedTriggers); break;
        }
    }
    for (const auto& action : actions_)
        action(readWrite);
}

}  // namespace solvex
