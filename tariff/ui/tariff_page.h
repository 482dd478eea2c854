// Page 6 ("Rasp"): the tariff schedule, the holidays and the listing of
// the daily schedules in use.
//
// The page edits the window's TariffModel in place and runs its own
// operations: the read (the navigation button and "Перечитать ТР и
// праздники"), the write in the mode chosen in Message_SutTR, the fill from
// the selectors, the holiday sort, and saving and loading schedule files.
// The window binds the hooks that switch pages and write status panels.
#pragma once

#include "tariff/tariff_exchange.h"
#include "tariff/tariff_model.h"
#include "widgets/message_strip.h"
#include "widgets/result_note.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace solvex {

class HelpPanel;
class LampButton;
class MeterLink;
class WriteChoiceDialog;

namespace TariffPageText {
inline const QString SchedulePanel = QStringLiteral("Тарифное расписание счетчика");
inline const QString MonthColumn = QStringLiteral("Месяц");
inline const QStringList DayColumns{QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"),
                                    QStringLiteral("Чт"), QStringLiteral("Пт"), QStringLiteral("Сб"),
                                    QStringLiteral("Вс")};
inline const QString Write = QStringLiteral("Записать в счетчик");
inline const QString Fill = QStringLiteral("Заполнить таблицу");
inline const QString Save = QStringLiteral("Сохранить в файл");
inline const QString Load = QStringLiteral("Загрузить из файла");
inline const QStringList Modes{QStringLiteral("Все по таблице"), QStringLiteral("По дням недели"),
                               QStringLiteral("По месяцам")};
inline const QString HolidayPanel = QStringLiteral("Таблица праздничных дней");
inline const QString HolidayTitle = QStringLiteral("Дата и № тарифного расписания");
inline const QStringList HolidayColumns{QStringLiteral("Число"), QStringLiteral("Месяц"), QStringLiteral("№ т.р.")};
inline const QString Reread = QStringLiteral("Перечитать ТР и праздники");
inline const QString Sort = QStringLiteral("Упорядочить записи");
inline const QString HelpHint = QStringLiteral("Краткое пояснение");
inline const QString HideHint = QStringLiteral("Щелкните, чтобы скрыть");
inline const QStringList WeekdayLabels{QStringLiteral("Пон-к"), QStringLiteral("Вт-к"), QStringLiteral("Среда"),
                                       QStringLiteral("Чет-г"), QStringLiteral("Пятн."), QStringLiteral("Субб."),
                                       QStringLiteral("Воск.")};
inline const QStringList MonthLabels{QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"),
                                     QStringLiteral("Апрель"), QStringLiteral("Май."), QStringLiteral("Июнь"),
                                     QStringLiteral("Июль"), QStringLiteral("Август"), QStringLiteral("Сентябрь"),
                                     QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};
inline const QString Editor = QStringLiteral("Создание/Редакция\n\rсуточных расписаний");
inline const QString HelpTitle = QStringLiteral("Справка");
inline const QString Help = QStringLiteral(
    "Таблица праздников.\n\r\n\rВставка новой строки:\n\rклавиша \"Insert\" на любой\n\rстрочке или стрелка "
    "\"Вниз\"\n\rклавиатуры\n\rс последней записи.\n\r\n\rУдаление записи (строки):\n\rклавиши \"Ctrl\" + "
    "\"Delete\".\n\r\n\rПо кнопке \"Упорядочить \"\n\rзаписи сортируются по\n\rвозрастанию ");
inline const QString Written = QStringLiteral("Тарифное расписание записано");
inline const QString NotWritten = QStringLiteral("Тарифное расписание НЕ записано");
// How a part that was not read shows.
inline const QString NotRead = QStringLiteral("не считано");
inline const QString DeleteQuestion = QStringLiteral("Удалить запись?");
// "Сохранить в файл" while parts of the page were not read: a file would
// record empty or missing values for them (no holidays at all, say), and a
// later write from it would erase what the meter holds.
inline const QString SaveRefusedHead = QStringLiteral("Страница считана из счетчика не полностью, файл не сохранен.\n\r\n\rНе считаны: ");
inline const QString SaveRefusedTail = QStringLiteral(".\n\r\n\rПеречитайте ТР и праздники.");
// Why the LCD page cannot be used in this read/write session.
inline const QString LcdUnavailable = QStringLiteral("Страница ЖКИ недоступна, пока не известны тарифы в работе: %1.");
}  // namespace TariffPageText

class TariffPage : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kPanelGrey{215, 215, 215};
    static inline const QColor kUnread{0xFF, 0xD0, 0xD0};
    static constexpr int kFlashMs = 1000;

    TariffPage(MeterLink& link, TariffModel& model, QWidget* parent = nullptr);

    // ---- hooks bound by the window ----
    std::function<void()> showWaitingPage;
    // The read has filled the page: show it. `complete`: every part was read.
    std::function<void(bool complete)> showTariffPage;
    // MaxFrameLength of the meter, when the identity read gave it.
    std::function<std::optional<int>()> maxFrameLength;
    // Status-bar panel 3.
    std::function<void(const QString&)> resultPanel;
    // Asks for a file name (empty: cancelled). The default shows the file
    // dialog in `scheduleFolder`.
    std::function<QString(bool save)> chooseFile;
    QString scheduleFolder;
    // "Создание/Редакция суточных расписаний".
    std::function<void()> openEditor;
    // The model's tariffs in use may have changed (a read, a write, a file
    // load, starting over): the window lets "ЖКИ" follow them.
    std::function<void()> tariffsInUseChanged;

    // ---- operations ----
    // The read, from the navigation button and "Перечитать ТР и праздники".
    void ReadSchedulePage();
    // "Записать в счетчик".
    void WriteSchedulePage();
    // "Заполнить таблицу".
    void FillTable();
    // "Упорядочить записи".
    void SortHolidays();
    void SaveToFile();
    void LoadFromFile();
    // The fill mode 0, 1 or 2 and the panels it switches.
    void setFillMode(int mode);
    int fillMode() const;
    // Rebuilds the used-number list from the model's UsedSchedules and gives
    // it to the selectors and pick lists.
    void Create_List_STR();
    // Empty tables and lists, as for a meter not read yet.
    void startOver();
    // Shows the model's content: both grids, the listing and its heading.
    void showModel();
    // After the editor replaced the listing and UsedSchedules.
    void listingReplaced();
    // Why the LCD page is unavailable (empty: it is available); shown
    // under the page's result note.
    void setLcdReason(const QString& reason);

    // ---- controls ----
    QTableWidget* tariffGrid() const { return tariffGrid_; }
    QTableWidget* holidayGrid() const { return holidayGrid_; }
    QPlainTextEdit* listingView() const { return listing_; }
    QLabel* listingHeading() const { return heading_; }
    LampButton* writeButton() const { return write_; }
    QPushButton* fillButton() const { return fill_; }
    LampButton* saveButton() const { return save_; }
    QPushButton* loadButton() const { return load_; }
    QGroupBox* modeGroup() const { return modeBox_; }
    QRadioButton* modeButton(int mode) const { return modes_.at(mode); }
    QGroupBox* holidayPanel() const { return holidayPanel_; }
    QPushButton* rereadButton() const { return reread_; }
    QPushButton* sortButton() const { return sort_; }
    QPushButton* helpButton() const { return helpButton_; }
    HelpPanel* helpPanel() const { return help_; }
    QFrame* weekdayPanel() const { return weekdayPanel_; }
    QFrame* monthPanel() const { return monthPanel_; }
    QComboBox* weekdaySelector(int day) const { return weekdaySel_.at(day); }
    QComboBox* monthSelector(int month) const { return monthSel_.at(month); }
    QLabel* messageStrip() const { return strip_; }
    ResultNote* noteLabel() const { return note_; }
    QPushButton* editorButton() const { return editor_; }
    const QStringList& usedNumberList() const { return usedList_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSchedulePanel();
    void buildButtonPanel();
    void buildHolidayPanel();
    void buildSelectorPanels();
    void buildListingPanel();
    void showSchedule();
    void showHolidays();
    void showListing();
    void showHolidayRow(int row);
    void tariffCellEdited(int row, int column);
    void holidayCellEdited(int row, int column);
    void insertHoliday(int at);
    void deleteHoliday(int row);
    void showStrip(int row, const QString& text);
    void hideStrip();
    void showNote(const QString& text);
    void showNotes();
    void notifyTariffs();
    void growHolidayGrid();

    MeterLink& link_;
    TariffModel& model_;
    QStringList usedList_;
    bool filling_ = false;

    QGroupBox* schedulePanel_ = nullptr;
    QTableWidget* tariffGrid_ = nullptr;
    LampButton* write_ = nullptr;
    QPushButton* fill_ = nullptr;
    LampButton* save_ = nullptr;
    QPushButton* load_ = nullptr;
    QGroupBox* modeBox_ = nullptr;
    QButtonGroup* modeGroup_ = nullptr;
    std::array<QRadioButton*, 3> modes_{};
    QGroupBox* holidayPanel_ = nullptr;
    QTableWidget* holidayGrid_ = nullptr;
    QPushButton* reread_ = nullptr;
    QPushButton* sort_ = nullptr;
    QPushButton* helpButton_ = nullptr;
    HelpPanel* help_ = nullptr;
    QFrame* weekdayPanel_ = nullptr;
    QFrame* monthPanel_ = nullptr;
    std::array<QComboBox*, kWeekdays> weekdaySel_{};
    std::array<QComboBox*, kMonths> monthSel_{};
    MessageStrip* strip_ = nullptr;
    ResultNote* note_ = nullptr;
    QString result_;
    QString lcdReason_;
    QLabel* heading_ = nullptr;
    QPlainTextEdit* listing_ = nullptr;
    QPushButton* editor_ = nullptr;
    WriteChoiceDialog* choice_ = nullptr;
};

}  // namespace solvex
