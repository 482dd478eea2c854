// The window of the exchange log: a table of the line's frames that follows
// new entries, a filter by command, copying the selected rows, "Очистить"
// and "Сохранить" (a UTF-8 text file in the folder "Журналы").
//
// It is a top-level, non-modal dialog titled "Журнал обмена", so the
// desktop and assistive technology see a window of its own that can be
// reached, moved and closed like any other, beside the main window.
//
// The window never holds up an exchange: the log is filled by the link
// whether the window is open or not, and the window picks up new entries on
// a short timer while it is shown (the link's waits turn the event loop, so
// the table moves during a long read), inserting only the new rows.
#pragma once

#include "link/exchange_log.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;

namespace solvex {

namespace ExchangeLogText {
inline const QString Title = QStringLiteral("Журнал обмена");
inline const QString AllCommands = QStringLiteral("Все команды");
inline const QString Filter = QStringLiteral("Команда:");
inline const QString Copy = QStringLiteral("Копировать");
inline const QString Clear = QStringLiteral("Очистить");
inline const QString Save = QStringLiteral("Сохранить");
}  // namespace ExchangeLogText

// The log as table rows: one row per kept entry, oldest first.
class ExchangeLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColTime = 0, ColDirection, ColMeaning, ColBytes, ColumnCount };
    // The command key ("06/14") of a row, for the filter.
    static constexpr int CommandRole = Qt::UserRole + 1;

    explicit ExchangeLogModel(const ExchangeLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Brings the rows up to the log: removes the rows of dropped entries and
    // appends the new ones. Returns the number of rows appended.
    int sync();
    const ExchangeEntry* entry(int row) const;

private:
    const ExchangeLog& log_;
    // Sequence numbers of the first row and of the row after the last.
    std::uint64_t first_ = 0;
    std::uint64_t end_ = 0;
};

class ExchangeLogWindow : public QDialog {
    Q_OBJECT
public:
    // `journalsFolder` gives the folder for saved logs when "Сохранить" is pressed.
    ExchangeLogWindow(ExchangeLog& log, std::function<QString()> journalsFolder, QWidget* parent = nullptr);

    ExchangeLogModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    QComboBox* commandFilter() const { return filter_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* infoLabel() const { return info_; }
    // Rows shown after the filter.
    int shownRows() const;

    // Picks up new entries now (the timer does it while the window is shown).
    void refresh();
    // The selected rows (or every shown row when none is selected) as text,
    // one line per row; also put on the clipboard by "Копировать".
    QString selectedText() const;
    void copySelection();
    // "Сохранить": the whole log to "Журнал обмена <date time>.txt" in the
    // folder; returns the path written, or empty (the info line says why).
    QString save();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void filterChanged(int index);
    void showCount();

    ExchangeLog& log_;
    std::function<QString()> journalsFolder_;
    ExchangeLogModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QTableView* table_ = nullptr;
    QComboBox* filter_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* info_ = nullptr;
    QTimer* timer_ = nullptr;
    bool following_ = true;
};

}  // namespace solvex
