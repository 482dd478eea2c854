// Module VR71_glav: the tool's main window.
//
// Regions, in the design layout's pixels: the top bar (0, 0, 916 x 46), the
// left panel with the mode switch "Режим работы" and the navigation buttons
// (0, 47, 159 x 516), the session panel (159, 47, 757 x 61), the page area
// (159, 105, 757 x 458: twelve pages, tabs hidden) and the status bar of four
// panels (150, 150, 300, 50 pixels).
//
// The window owns the link, the session state, the parameters reader, the
// password dialog and every page; it takes the serial facility and the tool's
// files from its creator, so the program gives it the real port and the
// tests a simulated line in virtual time.
//
// Handlers call plain operations and show what they return. Feature pages
// that switch with the session add their write controls to
// `writeControls()` (see shell/ui/write_controls.h).
#pragma once

#include "link/meter_link.h"
#include "parameters/read_param.h"
#include "platform/port_map.h"
#include "session/session_state.h"
#include "shell/ui/write_controls.h"
#include "tariff/tariff_model.h"

#include <QDateTime>
#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <set>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;

namespace solvex {

class AbonentDialog;
class ExchangeLog;
class ExchangeLogWindow;
class DateTimeDialog;
enum class IdentifierPurpose : int;
class EnergyPage;
class GroupPage;
class LcdPage;
class JournalPage;
class MeasurementsPage;
class ParametersPage;
class PasswordDialog;
class PortPage;
class RegisterPage;
class SurveyPage;
class SerialFacility;
class TariffPage;
class ToolFiles;

namespace MainText {
inline const QString Caption = QStringLiteral(
    "Программа для просмотра и настройки параметров счетчиков электроэнергии фирмы \"Сольвекс\"");
}  // namespace MainText

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Pages of the page area, by index.
    enum Page {
        PageCom = 0,        // port settings
        PagePar = 1,        // main parameters
        PageEn = 2,         // energy by tariff
        PageLed = 3,        // LCD list
        PageHappy = 4,      // empty, never shown
        PageWait = 5,       // "Застав": blank while a page is read
        PageRasp = 6,       // tariff schedule
        PageJourn = 7,      // journals
        PagePIU = 8,        // network and load measurements
        PageGroup = 9,      // group commands
        PagePassw = 10,     // empty, never shown
        PageFileTable = 11, // meter register
        PageSurvey = 12,    // the line survey ("Опрос линии")
        PageCount = 13,
    };

    // Navigation buttons of the left panel, top to bottom.
    enum Nav {
        NavParameters = 0,  // "Параметры"
        NavEnergy,          // "Расход по тарифам"
        NavTariff,          // "Тарифное расписание"
        NavLcd,             // "ЖКИ"
        NavJournals,        // "Журналы"
        NavMeasurements,    // "Параметры сети и нагрузки"
        NavCount,
    };

    // Status bar panels.
    enum Panel { PanelPort = 0, PanelAccess = 1, PanelExchange = 2, PanelModel = 3 };

    // `files` must have been started (ToolFiles::start); both outlive the window.
    MainWindow(SerialFacility& port, ToolFiles& files, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- owners ----
    MeterLink& link() { return link_; }
    SessionState& session() { return session_; }
    ParamReader& paramReader() { return reader_; }
    WriteControlRegistry& writeControls() { return writeControls_; }
    ToolFiles& files() { return files_; }
    PasswordDialog* passwordDialog() const { return passwordDialog_; }

    // ---- regions and controls ----
    QStackedWidget* pages() const { return pages_; }
    QWidget* page(int index) const;
    int currentPage() const;
    PortPage* portPage() const { return portPage_; }
    ParametersPage* parametersPage() const { return parametersPage_; }
    RegisterPage* registerPage() const { return registerPage_; }
    QLabel* statusPanel(int panel) const { return panels_.at(panel); }
    QLabel* sessionIndicator() const { return indicator_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* restartButton() const { return restart_; }
    QPushButton* accessLevelButton() const { return accessLevel_; }
    QPushButton* portSettingsButton() const { return portSettings_; }
    QPushButton* registerButton() const { return register_; }
    QPushButton* exitButton() const { return exit_; }
    QPushButton* navButton(int nav) const { return nav_.at(nav); }
    QGroupBox* modeSwitch() const { return modeBox_; }
    QRadioButton* singleMeterMode() const { return singleMode_; }
    QRadioButton* groupMode() const { return groupMode_; }
    QLabel* clockDateLabel() const { return clockDate_; }
    QLabel* clockTimeLabel() const { return clockTime_; }
    QWidget* topBar() const { return topBar_; }
    QWidget* leftPanel() const { return leftPanel_; }
    QWidget* sessionPanel() const { return sessionPanel_; }

    // The window size by the fitting rule: the right edge of the session
    // panel plus 5, the bottom edge of the left panel plus 60 (921 x 623 in
    // the design layout, frame included).
    QSize fittedSize() const;

    // ---- hooks for pages built later ----
    // Empties the LCD parameter table (the close operation calls it).
    std::function<void()> emptyLcdTable;
    // The factory number read during an idle re-open, for pages besides the
    // parameters page (the group page's factory-number field).
    std::function<void(std::uint32_t)> factoryNumberShown;

    // ---- operations of the controls ----
    void showPage(int index);
    // "Открыть".
    void Open();
    // "Открыть" once the operation running now has returned (the idle
    // re-open found another meter): never inside a link wait or a modal
    // dialog, and only once however often it is asked for before it runs.
    void OpenWhenIdle();
    bool openPending() const { return openPending_; }
    // "Закрыть".
    void Close();
    // "Перезапуск".
    void Restart();
    // "Уровень доступа".
    void ChangeAccessLevel();
    // "Параметры": the parameters read, then page 1.
    void ParametersClick();
    // The parameters read with its window steps; false when the meter did
    // not answer the link check (the read stopped on the waiting page).
    bool Read_Param();
    // The read-only and read/write windows.
    void OnlyRead();
    void Write_Read();
    // "База счетчиков".
    void ShowRegister();
    // "Настройки Сом-порта".
    void ShowPortSettings();

    // ---- changes from the parameters page (main_window_parameters.cpp) ----
    AbonentDialog* abonentDialog() const { return abonentDialog_; }
    DateTimeDialog* dateTimeDialog() const { return dateTimeDialog_; }
    // The workstation's clock for the clock comparison, the clock write and
    // the date/time dialog's caption; tests put it in the line's virtual time.
    std::function<QDateTime()> workstationClock = [] { return QDateTime::currentDateTime(); };
    // "Изменить" of the subscriber number, the network address or the password.
    void ChangeIdentifier(IdentifierPurpose purpose);
    // "Обновить" (and after the date/time dialog): re-read and compare the clock.
    void RefreshMeterClock();
    // "Изменить" of the clock: the date/time dialog.
    void ChangeMeterClock();
    // The operator clicked "Переход Зима/Лето" or the season box.
    void SwitchSeasonChange(bool allowed);
    void SwitchSeason(bool summer);
    // "Обнулить".
    void ResetErrors();

    // ---- energy, measurements and group pages (main_window_pages.cpp) ----
    EnergyPage* energyPage() const { return energyPage_; }
    MeasurementsPage* measurementsPage() const { return measurementsPage_; }
    GroupPage* groupPage() const { return groupPage_; }
    // ---- the line survey and opening a meter of a line (main_window_survey.cpp) ----
    SurveyPage* surveyPage() const { return surveyPage_; }
    // "Опрос линии" on the group page: the survey page of the selected port.
    void ShowSurvey();
    // "Открыть счетчик" found the meter with `factoryNumber` at `address`:
    // the password dialog as for "Открыть", then the parameters read at that
    // address, without the link check.
    void OpenFoundMeter(std::uint32_t factoryNumber, std::uint32_t address);
    // "Расход по тарифам" and "Перечитать": the energy page read, then page 2.
    void EnergyClick();
    // "Параметры сети и нагрузки": prepares page 8 for the meter's model.
    void MeasurementsClick();

    // ---- tariff page (main_window_tariff.cpp) ----
    TariffPage* tariffPage() const { return tariffPage_; }
    TariffModel& tariffModel() { return tariff_; }
    // The tariffs 1..4 that the daily schedules in use select.
    const TariffsInUse& tariffsInUse() const { return tariff_.tariffsInUse; }
    // ---- LCD page (main_window_lcd.cpp) ----
    LcdPage* lcdPage() const { return lcdPage_; }
    // "ЖКИ" follows the tariff model: in a read/write session it is enabled
    // only while the tariffs in use are known, and the tariff page says why
    // it is not; in read-only it only reads and is always enabled.
    void updateLcdButton();
    // ---- journal page (main_window_journals.cpp) ----
    JournalPage* journalPage() const { return journalPage_; }
    // What the last parameters read found of the connected meter (empty
    // fields before a read, or after a read that got no answer).
    const MeterIdentity& identity() const { return identity_; }
    // ---- the exchange log (main_window_log.cpp) ----
    ExchangeLog& exchangeLog() { return *exchangeLog_; }
    ExchangeLogWindow* exchangeLogWindow() const { return exchangeLogWindow_; }
    QPushButton* exchangeLogButton() const { return exchangeLogButton_; }
    // The small button at the right of the top bar: shows the log window
    // (beside the main window when it was hidden) and brings it to the front.
    void ShowExchangeLog();
    // F12: the same, or hides the log window when it is in front.
    void ToggleExchangeLog();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildTopBar(QWidget* central);
    void buildLeftPanel(QWidget* central);
    void buildSessionPanel(QWidget* central);
    void buildPages(QWidget* central);
    void buildStatusBar();
    void buildFeaturePages();
    // Puts `page` where the empty page of that index stood, under its name.
    void replacePage(int index, QWidget* page);
    // The waiting page, painted at once: a read is about to start.
    void showWaitingPage();
    void registerWriteControls();
    void bindLink();
    void setNavigationEnabled(bool enabled);
    void showIndicator();
    void refreshClock();
    void modeChanged(int id, bool checked);
    void linkCheckSucceeded();
    void recordMeter(const MeterIdentity& identity);
    void warn(const QString& text);
    void buildParameterDialogs();
    void runPendingOpen();
    void buildTariffPage();
    void buildLcdPage();
    void buildJournalPage();
    void buildExchangeLog();
    void buildSurveyPage();
    // The password dialog and the session it chose; false when the operator
    // closed it without a choice.
    bool askSession();

    SerialFacility& port_;
    ToolFiles& files_;
    PortMap portMap_;
    MeterLink link_;
    SessionState session_;
    ParamReader reader_;
    WriteControlRegistry writeControls_;

    QWidget* topBar_ = nullptr;
    QWidget* leftPanel_ = nullptr;
    QWidget* sessionPanel_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    PortPage* portPage_ = nullptr;
    ParametersPage* parametersPage_ = nullptr;
    RegisterPage* registerPage_ = nullptr;
    PasswordDialog* passwordDialog_ = nullptr;
    DateTimeDialog* dateTimeDialog_ = nullptr;
    AbonentDialog* abonentDialog_ = nullptr;

    QPushButton* register_ = nullptr;
    QPushButton* portSettings_ = nullptr;
    QPushButton* accessLevel_ = nullptr;
    QGroupBox* modeBox_ = nullptr;
    QRadioButton* singleMode_ = nullptr;
    QRadioButton* groupMode_ = nullptr;
    QButtonGroup* modeGroup_ = nullptr;
    std::array<QPushButton*, NavCount> nav_{};
    QLabel* indicator_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* restart_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* exit_ = nullptr;
    QLabel* clockDate_ = nullptr;
    QLabel* clockTime_ = nullptr;
    QTimer* clockTimer_ = nullptr;
    std::array<QLabel*, 4> panels_{};
    EnergyPage* energyPage_ = nullptr;
    MeasurementsPage* measurementsPage_ = nullptr;
    GroupPage* groupPage_ = nullptr;
    SurveyPage* surveyPage_ = nullptr;
    // The session's meter shares its line with others and was found by its
    // factory number at this address: the parameters read goes there without
    // the link check. Empty after a link check of the port page.
    std::optional<Address> sharedLineMeter_;
    bool openPending_ = false;
    TariffModel tariff_;
    TariffPage* tariffPage_ = nullptr;
    LcdPage* lcdPage_ = nullptr;
    JournalPage* journalPage_ = nullptr;
    MeterIdentity identity_;
    std::unique_ptr<ExchangeLog> exchangeLog_;
    ExchangeLogWindow* exchangeLogWindow_ = nullptr;
    QPushButton* exchangeLogButton_ = nullptr;
};

}  // namespace solvex
