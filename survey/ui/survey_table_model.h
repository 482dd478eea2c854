// The survey table (survey/survey_table.h) as a Qt item model for the page's
// grid: the texts of its columns, stale rows in grey, the full state as a
// tooltip, and after them the check column "Выбрать" that chooses the meters
// a line write goes to. The page tells it when the table changed.
#pragma once

#include "survey/survey_table.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>

#include <cstdint>

namespace solvex {

class SurveyTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SurveyTableModel(SurveyTable& table, QObject* parent = nullptr);

    // The check column, after the table's own columns.
    static constexpr int ColSelect = SurveyTable::ColumnCount;
    static inline const QString SelectTitle = QStringLiteral("Выбрать");

    SurveyTable& table() { return table_; }
    // The table changed wholly (rows added, removed or read). Meters no
    // longer listed leave the choice.
    void reload();

    // The meters ticked in "Выбрать", in the order of the list.
    QList<std::uint32_t> selectedFactoryNumbers() const;
    bool isSelected(int row) const;
    void setSelected(int row, bool selected);
    // Ticks (or clears) every listed meter.
    void selectAll(bool selected);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // The ticked meters changed.
    void selectionChanged();

private:
    SurveyTable& table_;
    QSet<std::uint32_t> selected_;
};

}  // namespace solvex
