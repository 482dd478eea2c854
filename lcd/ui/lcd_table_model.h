// The LCD grid's view of the `LcdParameter` table: three columns "Вкл/Откл"
// (check box), "Параметр" and "Время, сек", one row per parameter.
//
// A row's check box toggles through `setData(..., Qt::CheckStateRole)`,
// which applies the table's rules (time 5 or 0, rows 13 and 14 exclusive)
// and refreshes every row they changed. Rows that are off lie on light
// grey. While the table does not hold a list read from the meter, the check
// boxes and times are blank and nothing can be changed.
#pragma once

#include "lcd/lcd_list.h"

#include <QAbstractTableModel>
#include <QColor>

#include <functional>
#include <optional>

namespace solvex {

class LcdTableModel final : public QAbstractTableModel {
public:
    enum Column { ColumnVisible = 0, ColumnParam = 1, ColumnTime = 2, ColumnCount = 3 };
    static inline const QColor kOffRow{221, 221, 221};

    explicit LcdTableModel(LcdParameter& table, QObject* parent = nullptr);

    // Rows were rebuilt or removed, or the whole table changed.
    void reload();
    // Row `k` (1..18) changed.
    void rowChanged(int k);
    // Editing on (read/write session) or off (read-only).
    void setEditable(bool editable);
    bool editable() const { return editable_; }
    // Every row lies on `colour` (a write's result) until cleared.
    void setFlash(const std::optional<QColor>& colour);

    // Called after the operator toggled a row.
    std::function<void()> toggled;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    LcdParameter& table_;
    bool editable_ = true;
    std::optional<QColor> flash_;
};

}  // namespace solvex
