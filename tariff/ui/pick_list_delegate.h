// A grid column edited through a drop-down pick list. With typing allowed,
// a typed text that is not in the list is replaced by the list's first
// entry; with an empty list the cell keeps what it had.
#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace solvex {

class PickListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The drop-down shows this many rows at most.
    static constexpr int kMaxRows = 20;

    PickListDelegate(std::function<QStringList()> list, bool typing, QObject* parent = nullptr);


    // The value a typed text becomes; empty when the cell is to keep its value.
    static std::optional<QString> accepted(const QString& typed, const QStringList& list);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    std::function<QStringList()> list_;
    bool typing_ = true;
};

}  // namespace solvex
