// Module ShablonTR: the daily-schedule editor. It reads every daily
// schedule of the meter into panels, loads one into the edit table, checks
// and writes it under its own or another number, and on closing after a
// read puts all of them into the main page's listing.
#pragma once

#include "tariff/daily_editor.h"
#include "widgets/message_strip.h"
#include "widgets/result_note.h"

#include <QDialog>
#include <QList>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;

namespace solvex {

class LampButton;
class MeterLink;
class WriteNumberDialog;

namespace EditorUiText {
inline const QString Caption = QStringLiteral("Суточные расписания временных зон: редактирование, сохранение в файл");
inline const QString MeterPanel = QStringLiteral("Суточные расписания в счетчике");
inline const QString EditPanel = QStringLiteral("Суточное расписание для редактирования");
inline const QString EditHeading = QStringLiteral("Суточное расписание № ");
inline const QString ZoneTitle = QStringLiteral("Временная зона - тариф");
inline const QStringList EditColumns{QStringLiteral("Час"), QStringLiteral("Мин"), QStringLiteral("№ тар")};
inline const QString PanelLabel = QStringLiteral("ТР № ");
inline const QString Edit = QStringLiteral("Редакт. -->");
inline const QString Write = QStringLiteral("Записать в счетчик");
inline const QString Read = QStringLiteral("Считать из счетчика");
inline const QString Close = QStringLiteral("Закрыть окно ");
inline const QString NotRead = QStringLiteral("не считано");
inline const QString NoPanel = QStringLiteral("Записано расписание № %1; в счетчике %2 расписаний, его панели нет");
inline const QString NoSchedules = QStringLiteral("В счетчике нет суточных расписаний.");
// A write whose reply came back damaged, settled by reading the schedule back.
inline const QString Unconfirmed =
    QStringLiteral("Запись суточного расписания № %1 не подтверждена: %2; перечитать его не удалось.");
inline const QString ReadBackDiffers = QStringLiteral(
    "Суточное расписание № %1 не записано: %2, а перечитанное расписание отличается от записываемого.");
}  // namespace EditorUiText

class DailyEditorDialog : public QDialog {
    Q_OBJECT
public:
    DailyEditorDialog(MeterLink& link, TariffModel& model, QWidget* parent = nullptr);

    // Opens the editor modally; true when closing it replaced the listing.
    bool run();

    // ---- operations ----
    void readClicked();       // "Считать из счетчика"
    void editClicked(int n);  // "Редакт. -->" of panel n
    void writeClicked();      // "Записать в счетчик"

    int panelCount() const { return int(panels_.size()); }
    QTableWidget* panelGrid(int n) const;
    QPushButton* editButton(int n) const;
    QTableWidget* editGrid() const { return editGrid_; }
    // What the last read left unread and why; hidden when all was read.
    ResultNote* readNote() const { return readNote_; }
    // Why the last write did not reach the meter; hidden after a confirmed one.
    ResultNote* writeNote() const { return writeNote_; }
    LampButton* writeButton() const { return write_; }
    QPushButton* readButton() const { return read_; }
    QPushButton* closeButton() const { return close_; }
    QLabel* messageStrip() const { return strip_; }
    int editedNumber() const { return edited_; }

    // Every way of closing ("Закрыть окно ", the close box, Esc) ends here.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Panel {
        QWidget* frame = nullptr;
        QLabel* label = nullptr;
        QTableWidget* grid = nullptr;
        QPushButton* edit = nullptr;
        std::optional<QList<PanelRow>> rows;  // empty: not read
    };
    void addPanel(int n);
    void fillPanel(int n, const std::optional<QList<ZoneRecord>>& zones);
    void clearPanels();
    QList<EditRow> editRows() const;
    void showStrip(int row, const QString& text);
    void finish();
    // A panel of `n` shows what was just read of the meter (after a write).
    void refreshPanel(int n, const std::optional<QList<ZoneRecord>>& zones, const QColor& flash);

    MeterLink& link_;
    TariffModel& model_;
    QList<Panel> panels_;
    QWidget* panelHost_ = nullptr;
    QVBoxLayout* panelColumn_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* cover_ = nullptr;
    QTableWidget* editGrid_ = nullptr;
    QLabel* heading_ = nullptr;
    LampButton* write_ = nullptr;
    QPushButton* read_ = nullptr;
    QPushButton* close_ = nullptr;
    MessageStrip* strip_ = nullptr;
    ResultNote* readNote_ = nullptr;
    ResultNote* writeNote_ = nullptr;
    WriteNumberDialog* numberDialog_ = nullptr;
    int edited_ = 0;
    int count_ = 0;
    bool readDone_ = false;
    bool replaced_ = false;
};

}  // namespace solvex
