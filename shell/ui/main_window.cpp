#include "shell/ui/main_window.h"

#include "link/port_ops.h"
#include "link/ui/exchange_log_window.h"
#include "link/ui/port_page.h"
#include "parameters/ui/parameters_page.h"
#include "platform/serial_facility.h"
#include "register/ui/register_page.h"
#include "session/session_ops.h"
#include "session/ui/password_dialog.h"
#include "shell/tool_files.h"
#include "tariff/ui/tariff_page.h"
#include "widgets/busy_cursor.h"
#include "widgets/operation_gate.h"
#include "widgets/ui_text.h"
#include "widgets/error_box.h"
#include "widgets/full_text_tip.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

namespace solvex {

namespace {

// Design layout of the regions, in pixels.
constexpr QRect kTopBar(0, 0, 916, 46);
constexpr QRect kLeftPanel(0, 47, 159, 516);
constexpr QRect kSessionPanel(159, 47, 757, 61);
constexpr QRect kPageArea(159, 105, 757, 458);
constexpr int kStatusBarHeight = 29;
constexpr std::array<int, 4> kPanelWidths{150, 150, 300, 50};
// The fitting rule's margins.
constexpr int kFitRight = 5;
constexpr int kFitBottom = 60;
// Space between the lowest region and the status bar.
constexpr int kBottomGap = 4;

const QColor kWindowGrey(215, 215, 215);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);

constexpr int kClockPeriodMs = 800;
// How often a pending "Открыть" looks whether the window is free again.
constexpr int kPendingOpenRetryMs = 50;

struct ButtonText {
    QString caption;
    QString hint;
};

const std::array<ButtonText, MainWindow::NavCount> kNavTexts{{
    {QStringLiteral("Параметры"), QStringLiteral("Основные\n\r данные\n\rсчетчика")},
    {QStringLiteral("Расход по тарифам"),
     QStringLiteral("Текущие показания\n\rэлектроэнергии по\n\r     тарифам")},
    {QStringLiteral("Тарифное\n\rрасписание\n\r/праздники"),
     QStringLiteral("Чтение/Запись тарифного расписания,\n\r     расписания праздников\n\r     и суточных расписаний")},
    {QStringLiteral("ЖКИ"), QStringLiteral("Чтение/Запись параметров,\n\r    выводимых на ЖКИ.")},
    {QStringLiteral("Журналы"), QStringLiteral("Чтение журналов")},
    {QStringLiteral("Параметры сети\n\rи нагрузки"), QStringLiteral("Чтение P, U, I")},
}};
const char* const kNavNames[MainWindow::NavCount] = {"Parametry", "Rashod", "TarRasp",
                                                     "Lcd", "Journals", "PIU"};

const ButtonText kRegisterText{QStringLiteral("База счетчиков"),
                               QStringLiteral("Просмотр/Сохранение в файл\n\r      базы счетчиков")};
const ButtonText kPortSettingsText{QStringLiteral("Настройки Сом-порта"),
                                   QStringLiteral("Проверка связи\n\r со счетчиком")};
const ButtonText kAccessLevelText{QStringLiteral("Уровень доступа"),
                                  QStringLiteral("  Сменить уровень\n\rдоступа к счетчику")};
const ButtonText kOpenText{QStringLiteral("Открыть"), QStringLiteral("Открыть счетчик\n\r  для обмена")};
const ButtonText kCloseText{QStringLiteral("Закрыть"),
                            QStringLiteral("Закрыть сеанс счетчика\n\r   для подключения\n\r  другого счетчика")};
const ButtonText kRestartText{QStringLiteral("Перезапуск"),
                              QStringLiteral("Отключение и включение счетчика\n\r   с перечтением параметров")};
const ButtonText kExitText{QStringLiteral("Выход"), QStringLiteral("  Закрыть \n\rпрограмму")};

const QString kModeTitle = QStringLiteral("Режим работы");
const QString kSingleMode = QStringLiteral("Один счетчик");
const QString kGroupMode = QStringLiteral("Группа счетчиков");

// Hints of "ЖКИ" after a parameters read.
const QString kLcdHintReadOnly = QStringLiteral("Чтение параметров,\n\r выводимых на ЖКИ.");
const QString kLcdHintReadWrite = QStringLiteral(" Сначала считайте\n\rтарифное расписание.");

// Object names of the pages, by index: the pages' own captions.
const char* const kPageNames[MainWindow::PageCount] = {
    "Com", "Par", "En", "Led", "Happy", "Застав", "Rasp", "Журн", "P_I_U", "Group", "Passw", "FileTable", "Опрос линии"};

QPushButton* makeButton(const ButtonText& text, QWidget* parent, const char* name)
{
    auto* b = new QPushButton(uiText(text.caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    b->setToolTip(uiText(text.hint));
    // A multi-line caption is read as one phrase.
    if (b->text().contains(QLatin1Char('\n')))
        b->setAccessibleName(b->text().split(QLatin1Char('\n')).join(QLatin1Char(' ')));
    return b;
}

QFrame* makePanel(QWidget* parent, const QRect& geometry, const char* name)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromUtf8(name));
    f->setFrameShape(QFrame::Panel);
    f->setFrameShadow(QFrame::Raised);
    f->setGeometry(geometry);
    return f;
}

}  // namespace

MainWindow::MainWindow(SerialFacility& port, ToolFiles& files, QWidget* parent)
    : QMainWindow(parent),
      port_(port),
      files_(files),
      portMap_(files.folders().toolDir()),
      link_(port),
      session_(link_),
      reader_(link_)
{
    setObjectName(QStringLiteral("VR71_glav"));
    setWindowTitle(MainText::Caption);
    // The link's waits keep the window painting; the gate keeps the
    // operator's input out of it meanwhile.
    OperationGate::install();
    // Single fixed border with the system menu only: no maximise, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSize(8);
    setFont(font);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowGrey);
    pal.setColor(QPalette::Button, kWindowGrey);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);

    buildPages(central);
    buildTopBar(central);
    buildLeftPanel(central);
    buildSessionPanel(central);
    buildStatusBar();
    // The session panel lies over the top edge of the page area.
    sessionPanel_->raise();

    // Start-up state: only "База счетчиков" and "Выход" work until a link
    // check succeeds.
    open_->setEnabled(false);
    close_->setEnabled(false);
    restart_->setEnabled(false);
    accessLevel_->setEnabled(false);
    portSettings_->setEnabled(false);
    modeBox_->setEnabled(false);
    setNavigationEnabled(false);

    // MyIni.ini: port and speed; the port is not opened here.
    portPage_->applySettings(files_.settings().numbPort(), files_.settings().speedPort());

    showIndicator();
    refreshClock();
    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(kClockPeriodMs);
    connect(clockTimer_, &QTimer::timeout, this, &MainWindow::refreshClock);
    clockTimer_->start();

    // Fitted size: the regions plus the status bar; the frame adds the rest
    // of fittedSize().
    const int clientHeight = kLeftPanel.bottom() + 1 + kBottomGap + kStatusBarHeight;
    setFixedSize(kTopBar.width(), clientHeight);
    // Centred on the screen, its top left corner kept on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        QRect frame(QPoint(), fittedSize());
        frame.moveCenter(area.center());
        move(qMax(frame.left(), area.left()), qMax(frame.top(), area.top()));
    }

    // The password dialog lives as long as the window.
    passwordDialog_ = new PasswordDialog(link_, files_.settings().base(), this);
    passwordDialog_->setPalette(pal);
    passwordDialog_->setFont(font);
    passwordDialog_->storeSaveToFile = [this](bool on) {
        QString error;
        if (!files_.settings().storeBase(on, &error))
            warn(error);
    };
    // Recording turned on: a register whose file could not be read at start
    // is tried again; while it still cannot be read nothing is recorded,
    // and the operator hears why each time recording is turned on.
    passwordDialog_->prepareRecording = [this] {
        QString why;
        files_.meterRegister().reopen(&why);
        if (!why.isEmpty())
            warn(why);
    };
    // The date/time and identifier dialogs, wired to the parameters page.
    buildParameterDialogs();

    bindLink();
    buildExchangeLog();
    registerWriteControls();
    // Pages 2, 8 and 9 with their navigation and write controls.
    buildFeaturePages();
    // Page 6: the tariff schedule.
    buildTariffPage();
    // Page 3 with "ЖКИ" and its write controls.
    buildLcdPage();
    buildJournalPage();
    // Page 12: the line survey, reached from the group page.
    buildSurveyPage();

    showPage(PageWait);
}

MainWindow::~MainWindow() { link_.exchangeLog = nullptr; }

// ---- building ---------------------------------------------------------------

void MainWindow::buildTopBar(QWidget* central)
{
    auto* bar = makePanel(central, kTopBar, "topBar");
    topBar_ = bar;
    register_ = makeButton(kRegisterText, bar, "RzBitBtn7");
    register_->setGeometry(6, 6, 140, 34);
    portSettings_ = makeButton(kPortSettingsText, bar, "portSettings");
    portSettings_->setGeometry(152, 6, 150, 34);
    accessLevel_ = makeButton(kAccessLevelText, bar, "accessLevel");
    accessLevel_->setGeometry(308, 6, 130, 34);

    connect(register_, &QPushButton::clicked, this, &MainWindow::ShowRegister);
    connect(portSettings_, &QPushButton::clicked, this, &MainWindow::ShowPortSettings);
    connect(accessLevel_, &QPushButton::clicked, this, &MainWindow::ChangeAccessLevel);
}

void MainWindow::buildLeftPanel(QWidget* central)
{
    auto* panel = makePanel(central, kLeftPanel, "leftPanel");
    leftPanel_ = panel;

    modeBox_ = new QGroupBox(kModeTitle, panel);
    modeBox_->setObjectName(QStringLiteral("modeSwitch"));
    modeBox_->setGeometry(6, 4, 147, 66);
    singleMode_ = new QRadioButton(kSingleMode, modeBox_);
    singleMode_->setObjectName(QStringLiteral("singleMeter"));
    singleMode_->setGeometry(10, 20, 130, 20);
    groupMode_ = new QRadioButton(kGroupMode, modeBox_);
    groupMode_->setObjectName(QStringLiteral("groupMeters"));
    groupMode_->setGeometry(10, 42, 130, 20);
    singleMode_->setChecked(true);
    modeGroup_ = new QButtonGroup(this);
    modeGroup_->addButton(singleMode_, 0);
    modeGroup_->addButton(groupMode_, 1);
    connect(modeGroup_, &QButtonGroup::idToggled, this, &MainWindow::modeChanged);

    constexpr int top = 82;
    constexpr int step = 62;
    for (int i = 0; i < NavCount; ++i) {
        nav_[i] = makeButton(kNavTexts[i], panel, kNavNames[i]);
        nav_[i]->setGeometry(8, top + i * step, 143, 54);
    }
    connect(nav_[NavParameters], &QPushButton::clicked, this, &MainWindow::ParametersClick);
}

void MainWindow::buildSessionPanel(QWidget* central)
{
    auto* panel = makePanel(central, kSessionPanel, "sessionPanel");
    sessionPanel_ = panel;

    indicator_ = new QLabel(panel);
    indicator_->setObjectName(QStringLiteral("sessionIndicator"));
    indicator_->setAlignment(Qt::AlignCenter);
    indicator_->setGeometry(6, 6, 64, 48);
    QFont bold = indicator_->font();
    bold.setBold(true);
    indicator_->setFont(bold);

    open_ = makeButton(kOpenText, panel, "open");
    open_->setGeometry(74, 9, 96, 42);
    restart_ = makeButton(kRestartText, panel, "restart");
    restart_->setGeometry(200, 9, 100, 42);
    close_ = makeButton(kCloseText, panel, "close");
    close_->setGeometry(306, 9, 96, 42);

    clockDate_ = new QLabel(panel);
    clockDate_->setObjectName(QStringLiteral("clockDate"));
    clockDate_->setAlignment(Qt::AlignCenter);
    clockDate_->setGeometry(450, 9, 180, 20);
    clockTime_ = new QLabel(panel);
    clockTime_->setObjectName(QStringLiteral("clockTime"));
    clockTime_->setAlignment(Qt::AlignCenter);
    clockTime_->setGeometry(450, 31, 180, 20);
    QFont clockFont = clockTime_->font();
    clockFont.setPointSize(10);
    clockFont.setBold(true);
    clockDate_->setFont(clockFont);
    clockTime_->setFont(clockFont);
    // Assistive technology reads the label's own text (the date, the time);
    // the description tells what it is.
    clockDate_->setAccessibleDescription(QStringLiteral("Дата"));
    clockTime_->setAccessibleDescription(QStringLiteral("Время"));

    exit_ = makeButton(kExitText, panel, "exit");
    exit_->setGeometry(kSessionPanel.width() - 6 - 86, 9, 86, 42);

    connect(open_, &QPushButton::clicked, this, &MainWindow::Open);
    connect(close_, &QPushButton::clicked, this, &MainWindow::Close);
    connect(restart_, &QPushButton::clicked, this, &MainWindow::Restart);
    connect(exit_, &QPushButton::clicked, this, &QWidget::close);
}

void MainWindow::buildPages(QWidget* central)
{
    pages_ = new QStackedWidget(central);
    pages_->setObjectName(QStringLiteral("PageControl"));
    pages_->setGeometry(kPageArea);

    for (int i = 0; i < PageCount; ++i) {
        QWidget* page = nullptr;
        switch (i) {
        case PageCom:
            portPage_ = new PortPage(port_, link_, portMap_);
            page = portPage_;
            break;
        case PagePar:
            parametersPage_ = new ParametersPage;
            page = parametersPage_;
            break;
        case PageFileTable:
            registerPage_ = new RegisterPage;
            page = registerPage_;
            break;
        default:
            page = new QWidget;
            break;
        }
        page->setObjectName(QString::fromUtf8(kPageNames[i]));
        pages_->addWidget(page);
    }

    connect(portPage_, &PortPage::portStateText, this,
            [this](const QString& text) { panels_[PanelPort]->setText(text); });
    connect(portPage_, &PortPage::portOpenFailed, this, [this] { open_->setEnabled(false); });
    connect(portPage_, &PortPage::linkCheckSucceeded, this, &MainWindow::linkCheckSucceeded);
    connect(portPage_, &PortPage::linkCheckDamaged, this, [this] {
        // The group page can open a meter of the line by its factory number;
        // "Открыть" has no meter's address to go to.
        open_->setEnabled(false);
        modeBox_->setEnabled(true);
    });
}

void MainWindow::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(kStatusBarHeight);
    const char* names[] = {"panelPort", "panelAccess", "panelExchange", "panelModel"};
    const QString accessible[] = {QStringLiteral("Состояние порта"), QStringLiteral("Уровень доступа"),
                                  QStringLiteral("Результат обмена"), QStringLiteral("Модель счетчика")};
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(bar);
        label->setObjectName(QString::fromUtf8(names[i]));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        // The last panel reaches the bar's right edge, as status bars do, so
        // a whole message ("Тарифное расписание НЕ записано") can be read in it.
        const bool last = i == 3;
        if (last)
            label->setMinimumWidth(kPanelWidths[i]);
        else
            label->setFixedWidth(kPanelWidths[i]);
        // No accessible name of its own: the panel is read by its text
        // ("Com-port 3  открыт"), and the description says which panel it is.
        label->setAccessibleDescription(accessible[i]);
        // A long message (a gateway's address and the cause) may not fit.
        showFullTextOnHover(label);
        bar->addWidget(label, last ? 1 : 0);
        panels_[i] = label;
    }
}

void MainWindow::bindLink()
{
    link_.statusSink = [this](const QString& text) {
        panels_[PanelExchange]->setText(text);
        // The window does not repaint during an exchange; show the result now.
        panels_[PanelExchange]->repaint();
    };
    link_.repeatTraceSink = [this](int repeat) { parametersPage_->appendRepeatTrace(repeat); };
    link_.factoryNumberSink = [this](std::uint32_t number) {
        parametersPage_->showFactoryNumber(number);
        if (factoryNumberShown)
            factoryNumberShown(number);
    };
    // The operation that met the other meter is abandoned; the meter is
    // opened after it has unwound, so no dialog is shown inside another.
    link_.meterChangedHandler = [this] {
        showPage(PageCom);
        OpenWhenIdle();
    };
    // The adapter vanished: the port page shows the port closed, ready to
    // open it again once the adapter is back.
    link_.portLostSink = [this](const QString&) {
        portPage_->portLost();
        showPage(PageCom);
    };

    reader_.stepSink = [this](const MeterIdentity& identity, ParamStep step) {
        parametersPage_->showStep(identity, step);
    };
    reader_.modelWarningSink = [this](const QString& text) { panels_[PanelModel]->setText(text); };
    reader_.modelTable = &files_.models();
}

void MainWindow::registerWriteControls()
{
    ParametersPage* par = parametersPage_;
    for (QWidget* button : par->writeButtons())
        writeControls_.add(button, WriteSwitch::Hide);
    writeControls_.add(par->passwordEdit(), WriteSwitch::Hide);
    writeControls_.add(par->passwordLabel(), WriteSwitch::Hide);
    writeControls_.add(par->errorResetGroup(), WriteSwitch::Hide);
    writeControls_.add(par->seasonChangePanel(), WriteSwitch::Disable);
    writeControls_.add(par->seasonPanel(), WriteSwitch::Disable);
    writeControls_.add(portPage_->linkCheckButton(), WriteSwitch::Hide);
    // In a read/write session "ЖКИ" waits for the tariff schedule to be read,
    // and the error-reset results of an earlier session are put away.
    writeControls_.addAction([this](bool readWrite) {
        updateLcdButton();
        if (!readWrite)
            return;
        parametersPage_->hideErrorResetResult();
    });
}

// ---- regions ---------------------------------------------------------------

QWidget* MainWindow::page(int index) const { return pages_->widget(index); }

int MainWindow::currentPage() const { return pages_->currentIndex(); }

void MainWindow::showPage(int index) { pages_->setCurrentIndex(index); }

QSize MainWindow::fittedSize() const
{
    return {sessionPanel_->geometry().right() + 1 + kFitRight, leftPanel_->geometry().bottom() + 1 + kFitBottom};
}

void MainWindow::setNavigationEnabled(bool enabled)
{
    for (QPushButton* b : nav_)
        b->setEnabled(enabled);
}

void MainWindow::showIndicator()
{
    const SessionIndicator look = session_.indicator();
    indicator_->setText(uiText(look.text));
    QPalette pal = indicator_->palette();
    pal.setColor(QPalette::WindowText, look.colour == SessionIndicator::Colour::Green ? kGreen : kBlue);
    indicator_->setPalette(pal);
}

void MainWindow::refreshClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The day name as the system's regional settings abbreviate it.
    // Day names in Russian like the rest of the window, whatever the
    // system locale of the workstation is.
    clockDate_->setText(QLocale(QLocale::Russian, QLocale::Russia).toString(now.date(), QStringLiteral("dd.MM.yyyy ddd")));
    clockTime_->setText(now.time().toString(QStringLiteral("HH:mm:ss")));
}

void MainWindow::warn(const QString& text)
{
    showErrorBox(this, text);
}

// ---- window events ---------------------------------------------------------

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    showPage(PageCom);
    portPage_->showPortGroup();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    clockTimer_->stop();
    if (exchangeLogWindow_)
        exchangeLogWindow_->close();
    const QString error = files_.close(portPage_->selectedPortNumber(), portPage_->speedPosition());
    if (port_.isOpen())
        port_.close();
    if (!error.isEmpty())
        warn(error);
    event->accept();
}

// ---- mode switch and port page ------------------------------------------------

void MainWindow::modeChanged(int id, bool checked)
{
    if (OperationGate::refused())
        return;
    if (!checked)
        return;
    if (id == 1) {
        // Back to the line from a meter opened by its factory number: the
        // meter's session is closed first, as "Закрыть" closes it.
        if (session_.mode() != SessionMode::Closed) {
            closeMeterSession(link_);
            accessLevel_->setEnabled(false);
            session_.close();
            showIndicator();
        }
        open_->setEnabled(false);
        close_->setEnabled(false);
        restart_->setEnabled(false);
        setNavigationEnabled(false);
        showPage(PageGroup);
    } else {
        showPage(PageCom);
        open_->setEnabled(true);
    }
}

void MainWindow::linkCheckSucceeded()
{
    // One meter answered the link check: the line is no shared one.
    sharedLineMeter_.reset();
    link_.setSharedLine(false);
    open_->setEnabled(true);
    modeBox_->setEnabled(true);
}

void MainWindow::ShowPortSettings()
{
    if (OperationGate::refused())
        return;
    showPage(PageCom);
    portPage_->showPortGroup();
}

void MainWindow::ShowRegister()
{
    if (OperationGate::refused())
        return;
    registerPage_->showRegister(files_.meterRegister(), static_cast<int>(session_.accessLevel()));
    showPage(PageFileTable);
    portSettings_->setEnabled(true);
}

// ---- session ----------------------------------------------------------------

void MainWindow::OnlyRead()
{
    writeControls_.OnlyRead();
    panels_[PanelAccess]->setText(SessionText::ReadOnly);
}

void MainWindow::Write_Read() { writeControls_.Write_Read(); }

void MainWindow::OpenWhenIdle()
{
    if (openPending_)
        return;
    openPending_ = true;
    QMetaObject::invokeMethod(this, &MainWindow::runPendingOpen, Qt::QueuedConnection);
}

void MainWindow::runPendingOpen()
{
    if (!openPending_)
        return;  // an "Открыть" has run meanwhile
    // A queued call can come from inside a link wait or from the loop of a
    // modal dialog that the interrupted operation still shows: wait until
    // that operation has returned.
    if (OperationGate::refused() || QApplication::activeModalWidget()) {
        QTimer::singleShot(kPendingOpenRetryMs, this, &MainWindow::runPendingOpen);
        return;
    }
    Open();
}

void MainWindow::Open()
{
    if (OperationGate::refused())
        return;
    openPending_ = false;
    if (!askSession())
        return;
    if (!Read_Param())
        return;
    portSettings_->setEnabled(true);
    accessLevel_->setEnabled(true);
}

bool MainWindow::askSession()
{
    switch (passwordDialog_->ask()) {
    case PasswordResult::NoChoice:
        return false;
    case PasswordResult::Accepted: {
        const QString password = passwordDialog_->passwordText();
        session_.openReadWrite(password);
        panels_[PanelAccess]->setText(SessionText::Level1ByOpen);
        Write_Read();
        parametersPage_->setPasswordText(password);
        break;
    }
    case PasswordResult::ReadOnly:
        panels_[PanelAccess]->setText(SessionText::Level0ByOpen);
        OnlyRead();
        session_.openReadOnly();
        break;
    }
    showIndicator();
    return true;
}

void MainWindow::Close()
{
    if (OperationGate::refused())
        return;
    if (closeMeterSession(link_)) {
        close_->setEnabled(false);
        restart_->setEnabled(false);
        setNavigationEnabled(false);
        accessLevel_->setEnabled(false);
        showPage(PageCom);
        modeBox_->setEnabled(true);
        session_.close();
        showIndicator();
    }
    if (emptyLcdTable)
        emptyLcdTable();
    // Ready for the next meter.
    Open();
}

void MainWindow::Restart()
{
    if (OperationGate::refused())
        return;
    restartMeter(link_);
    // Another meter was found on the line: it is opened next, and this
    // restart goes no further.
    if (link_.otherMeterFound())
        return;
    ParametersClick();
}

void MainWindow::ChangeAccessLevel()
{
    if (OperationGate::refused())
        return;
    switch (passwordDialog_->ask()) {
    case PasswordResult::Accepted: {
        const QString password = passwordDialog_->passwordText();
        session_.openReadWrite(password);
        parametersPage_->setPasswordText(password);
        panels_[PanelAccess]->setText(SessionText::Level1ByChange);
        Write_Read();
        break;
    }
    case PasswordResult::ReadOnly:
        OnlyRead();
        session_.openReadOnly();
        panels_[PanelAccess]->setText(SessionText::ReadOnlyByChange);
        break;
    case PasswordResult::NoChoice:
        break;
    }
    parametersPage_->hideErrorResetResult();
}

void MainWindow::ParametersClick()
{
    if (OperationGate::refused())
        return;
    parametersPage_->hideErrorResetResult();
    parametersPage_->setErrorResetVisible(session_.accessLevel() == AccessLevel::Level1);
    // A read that stopped (no answer, or another meter found by the idle
    // re-open, which has shown the port page and the password dialog) shows
    // nothing further; a complete read has shown page 1.
    Read_Param();
}

bool MainWindow::Read_Param()
{
    modeBox_->setEnabled(false);
    BusyCursorScope busy;
    showWaitingPage();

    identity_ = {};
    std::optional<MeterIdentity> identity;
    if (sharedLineMeter_) {
        // A meter of a shared line: a link check would make every meter
        // answer at once, so the read starts at the meter's own address.
        identity = reader_.Read_ParamAt(*sharedLineMeter_);
        if (identity->firmware.isEmpty() && link_.lineSilent())
            identity.reset();
    } else {
        identity = reader_.Read_Param();
    }
    if (!identity)
        return false;  // no answer: the waiting page stays, panel 2 tells why
    identity_ = *identity;

    showPage(PagePar);
    busy.restore();
    open_->setEnabled(true);
    close_->setEnabled(true);
    restart_->setEnabled(true);
    nav_[NavParameters]->setEnabled(true);

    for (int nav : {NavEnergy, NavTariff, NavJournals, NavMeasurements})
        nav_[nav]->setEnabled(true);
    updateLcdButton();

    // A meter whose factory number was not read has no row to go to.
    if (passwordDialog_->recordingOn() && identity->factoryNumber)
        recordMeter(*identity);
    return true;
}

void MainWindow::updateLcdButton()
{
    // The pages open once the parameters of a meter have been read.
    const bool pagesOpen = nav_[NavTariff]->isEnabled();
    const bool readWrite = session_.accessLevel() == AccessLevel::Level1;
    const bool waiting = readWrite && !tariff_.tariffsInUseKnown;
    nav_[NavLcd]->setEnabled(pagesOpen && !waiting);
    nav_[NavLcd]->setToolTip(uiText(waiting ? kLcdHintReadWrite : kLcdHintReadOnly));
    nav_[NavLcd]->setAccessibleDescription(waiting ? tariff_.tariffsUnknownReason : QString());
    if (tariffPage_)
        tariffPage_->setLcdReason(waiting && pagesOpen ? tariff_.tariffsUnknownReason : QString());
}

void MainWindow::recordMeter(const MeterIdentity& identity)
{
    const MeterRecord record = registerRecord(
        identity, session_.accessLevel() == AccessLevel::Level1 ? std::optional<QString>(session_.shownPassword())
                                                               : std::nullopt);
    QString error;
    if (files_.meterRegister().WrFileTable(record, &error) == MeterRegister::StoreResult::SaveFailed)
        warn(error);
}

}  // namespace solvex
