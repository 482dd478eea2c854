// Page 3 ("Led"): the list of parameters the meter's LCD shows and for how
// long each one stays on the display.
//
// The grid on the left holds the 18 parameters of the meter's model; one
// click on a row's "Вкл/Откл" cell (or Space) switches it on or off, and its
// time is chosen from a drop-down list. "ЖКИ" and "Перечитать" read the
// meter's list (`readClicked`); "Записать" checks the rows and writes the
// list (`writeClicked`). The page runs its own exchanges; the window only
// shows the waiting page and the LCD page through the hooks it binds, and
// tells which tariffs the tariff schedule uses.
#pragma once

#include "lcd/lcd_list.h"
#include "widgets/result_note.h"

#include <QWidget>

#include <functional>
#include <set>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace solvex {

class HelpPanel;
class LampButton;
class LcdTableModel;
class MeterLink;
class TwoLevelHeader;

namespace LcdPageText {
inline const QString Write = QStringLiteral("Записать");
inline const QString Reread = QStringLiteral("Перечитать");
inline const QString HelpHint = QStringLiteral("Щелкните, чтобы скрыть");
inline const QString Help = QStringLiteral(
    "  Отображаемые на ЖКИ параметры\n\rотмечены галочкой в левом столбце.\n\r\n\r"
    "Вкл/Откл  отображения  параметра \n\rпроизводится левой кнопкой мыши.\n\r\n\r"
    "Время отображение по умолчанию\n\rвыставляется равным 5 сек.\n\r"
    "Оно редактируется по щелчку левой\n\rкнопкой мыши и выбором из списка \n\r"
    "доступного значения.\n\r\n\r\n\r     Внимание! \n\r\n\rНе рекомендуется запрещать\n\r"
    " индикацию Ошибок 0 и 1.\n\r\n\rЭти данные выводятся на индикатор\n\rтолько при появлении ошибки.");
// "Записать" while the tariffs in use are not known, then why.
inline const QString TariffScheduleFirst = QStringLiteral(" Сначала считайте\n\rтарифное расписание.");
inline const QString TariffsUnknown = QStringLiteral("\n\r\n\rНе известны тарифы в работе: %1.");
// The meter's list names parameters the table has no row for.
inline const QString UnknownParameters = QStringLiteral(
    "В списке счетчика есть параметры, которых нет в таблице: № %1.\nЗапись заменит весь список счетчика.");
}  // namespace LcdPageText

class LcdPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kGridWidth = 425;
    static constexpr int kGridMaxHeight = 443;
    static constexpr int kWriteFlashMs = 800;
    static constexpr int kTimeListRows = 8;

    explicit LcdPage(MeterLink& link, QWidget* parent = nullptr);
    ~LcdPage() override;

    // ---- hooks bound by the window ----
    // The tariffs 1..4 that the daily schedules in use select; their energy
    // rows may not be switched off. Unset: none.
    std::function<std::set<int>()> tariffsInUse;
    // Why the list may not be written now (the tariffs in use are not
    // known: the message names why); empty when it may. Unset: allowed.
    std::function<QString()> writeRefusal;
    // Show the waiting page while the list is read, and this page after.
    std::function<void()> showWaiting;
    std::function<void()> showLcdPage;

    // ---- the table ----
    LcdParameter& table() { return table_; }
    // Rebuilds the rows for the display variant (after every parameters read).
    void FillTable_Led(const QString& lcdType);
    // Removes every row (a session was closed).
    void emptyTable();
    // Editing on in a read/write session, off in read-only.
    void setEditable(bool editable);

    // ---- operations of the controls ----
    // "ЖКИ" and "Перечитать": read the meter's list and show this page.
    void readClicked();
    // "Записать".
    void writeClicked();

    // ---- controls ----
    QTableView* grid() const { return grid_; }
    TwoLevelHeader* header() const { return header_; }
    LampButton* writeButton() const { return write_; }  // LEDButton: "Записать"
    QPushButton* rereadButton() const { return reread_; }
    HelpPanel* helpPanel() const { return help_; }
    // What the last read or write came to (empty when there is nothing to say).
    ResultNote* noteLabel() const { return note_; }

private:
    // Defines the grid's columns (titles, widths, pick list, row height).
    void CreateTable_Led();
    void fitGridHeight();
    void showNote(const QString& text, bool bad);
    void makeCurrent(int k);
    void updateWriteButton();
    void warn(const QString& text);

    MeterLink& link_;
    LcdParameter table_;
    LcdTableModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
    TwoLevelHeader* header_ = nullptr;
    LampButton* write_ = nullptr;
    QPushButton* reread_ = nullptr;
    HelpPanel* help_ = nullptr;
    ResultNote* note_ = nullptr;
    QTimer* flashEnd_ = nullptr;
};

}  // namespace solvex
