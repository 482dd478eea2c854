// A read-only grid model over a journal table: its text fields as columns,
// its titles ("upper|lower") as the header, record numbers 1..N in the
// vertical header.
#pragma once

#include "journals/journal_read.h"

#include <QAbstractTableModel>

namespace solvex {

class JournalTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    JournalTableModel(const JournalTable& table, QObject* parent = nullptr);

    // The table's rows were replaced.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const JournalTable& table_;
};

}  // namespace solvex
