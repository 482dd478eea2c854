// The survey table (survey/survey_table.h) as a Qt item model for the page's
// grid: the texts of its columns, stale rows in grey, the full state as a
// tooltip. The page tells it when the table changed.
#pragma once

#include "survey/survey_table.h"

#include <QAbstractTableModel>

namespace solvex {

class SurveyTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SurveyTableModel(SurveyTable& table, QObject* parent = nullptr);

    SurveyTable& table() { return table_; }
    // The table changed wholly (rows added, removed or read).
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    SurveyTable& table_;
};

}  // namespace solvex
