// The main window on a simulated line in virtual time: the start state, the
// port page and link check, opening with the right and wrong password,
// read-only, close and reopen, restart, the access level change, the mode
// switch, and the write-control registry the read-only switch walks.
#include "shell/ui/main_window.h"
#include "window_rig.h"

#include "link/port_ops.h"
#include "link/ui/port_page.h"
#include "parameters/ui/parameters_page.h"
#include "register/meter_register.h"
#include "session/ui/password_dialog.h"
#include "shell/tool_files.h"
#include "widgets/help_panel.h"
#include "shell/ui/write_controls.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <deque>
#include <memory>

using namespace solvex;
using namespace solvex::sim;
using rig::ModalScript;
using rig::chooseReadOnly;
using rig::kAddressA;
using rig::kFactoryA;
using rig::kMeterClock;
using rig::kPasswordA;
using rig::queuedClick;
using rig::typePassword;

namespace {

ModalScript::Step pressEsc()
{
    return [](QWidget* modal) {
        auto* dialog = qobject_cast<PasswordDialog*>(modal);
        if (!dialog)
            return false;
        QTimer::singleShot(0, dialog, [dialog] { QTest::keyClick(dialog->passwordField(), Qt::Key_Escape); });
        return true;
    };
}

ModalScript::Step closeBox()
{
    return [](QWidget* modal) {
        auto* dialog = qobject_cast<PasswordDialog*>(modal);
        if (!dialog)
            return false;
        QMetaObject::invokeMethod(dialog, &QWidget::close, Qt::QueuedConnection);
        return true;
    };
}

ModalScript::Step answerBox(QMessageBox::StandardButton which)
{
    return [which](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || !box->button(which))
            return false;
        queuedClick(box->button(which));
        return true;
    };
}

// The tool's files in a temporary folder, a line of simulated meters and the
// window on it.
struct Rig {
    explicit Rig(const QString& preset = QStringLiteral("a"), const QList<int>& ports = {1})
    {
        QVERIFY(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("ports"));
        for (int n : ports) {
            QFile f(dir.path() + QStringLiteral("/ports/COM") + QString::number(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const auto state = presetLine(preset, kMeterClock);
        QVERIFY(state);
        bus = std::make_unique<SimBus>(*state);
        line = std::make_unique<SimLine>(*bus);
        files = std::make_unique<ToolFiles>(dir.path());
        files->start();
        window = std::make_unique<MainWindow>(*line, *files);
        window->show();
    }

    MainWindow& w() { return *window; }
    QString panel(int i) { return window->statusPanel(i)->text(); }

    // Commands the meters heard, in order, as "CC/SS".
    QStringList commands() const
    {
        QStringList out;
        for (const auto& r : bus->requests())
            out.append(QStringLiteral("%1/%2")
                           .arg(quint8(r.frame.at(6)), 2, 16, QLatin1Char('0'))
                           .arg(quint8(r.frame.at(7)), 2, 16, QLatin1Char('0')));
        return out;
    }

    void linkCheck() { w().portPage()->linkCheckButton()->click(); }

    // Opens a session through "Открыть" with the modal answers of `script`.
    void open(ModalScript& script)
    {
        w().openButton()->click();
        QVERIFY2(script.done(), "the password dialog was not answered as planned");
    }

    void openWithPassword()
    {
        linkCheck();
        ModalScript script;
        script.then(typePassword(kPasswordA));
        open(script);
    }

    QTemporaryDir dir;
    std::unique_ptr<SimBus> bus;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<ToolFiles> files;
    std::unique_ptr<MainWindow> window;
};

// Shown or hidden by the window itself, whichever page is current.
bool anyVisible(const QList<QWidget*>& widgets)
{
    for (QWidget* w : widgets)
        if (!w->isHidden())
            return true;
    return false;
}

bool allVisible(const QList<QWidget*>& widgets)
{
    for (QWidget* w : widgets)
        if (w->isHidden())
            return false;
    return true;
}

QColor textColour(QLabel* label) { return label->palette().color(QPalette::WindowText); }

}  // namespace

class TestWindowSession : public QObject {
    Q_OBJECT

private slots:
    void startState();
    void linkCheck_data();
    void linkCheck();
    void portOpenRefusedAndRefresh();
    void openWithPassword();
    void passwordDialogEdges();
    void wrongPassword_data();
    void wrongPassword();
    void readOnly_data();
    void readOnly();
    void closeAndReopen();
    void closeWithoutAnswerKeepsSession();
    void restart();
    void accessLevelChange();
    void modeSwitch();
    void anotherMeterFoundByIdleReopen();
    void writeControlRegistry();
    void helpPanels();
};

void TestWindowSession::startState()
{
    Rig rig;
    MainWindow& w = rig.w();

    QCOMPARE(w.windowTitle(),
             QStringLiteral("Программа для просмотра и настройки параметров счетчиков электроэнергии "
                            "фирмы \"Сольвекс\""));
    QCOMPARE(w.fittedSize(), QSize(921, 623));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    // Centred on the screen, its top left corner on the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect centred(QPoint(), w.fittedSize());
    centred.moveCenter(area.center());
    QCOMPARE(w.pos(), QPoint(qMax(centred.left(), area.left()), qMax(centred.top(), area.top())));
    QCOMPARE(w.pages()->count(), 13);
    const QStringList names{"Com", "Par", "En", "Led", "Happy", "Застав", "Rasp", "Журн",
                            "P_I_U", "Group", "Passw", "FileTable", "Опрос линии"};
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(w.page(i)->objectName(), names[i]);
    QCOMPARE(w.currentPage(), int(MainWindow::PageCom));
    QVERIFY(w.portPage()->portGroup()->isVisible());

    for (int i = 0; i < 3; ++i)
        QCOMPARE(w.statusPanel(i)->width(), (QList<int>{150, 150, 300}[i]));
    QVERIFY(w.statusPanel(MainWindow::PanelModel)->width() >= 50);

    // Session indicator at start: the text with its leading space, in blue,
    // with the tool's line break shown as one break.
    QCOMPARE(w.sessionIndicator()->text(), QStringLiteral(" Сеанс\nзакрыт"));
    QCOMPARE(textColour(w.sessionIndicator()), QColor(0, 0, 255));

    QVERIFY(!w.openButton()->isEnabled());
    QVERIFY(!w.closeButton()->isEnabled());
    QVERIFY(!w.restartButton()->isEnabled());
    QVERIFY(!w.accessLevelButton()->isEnabled());
    QVERIFY(!w.portSettingsButton()->isEnabled());
    QVERIFY(!w.modeSwitch()->isEnabled());
    QVERIFY(w.singleMeterMode()->isChecked());
    QVERIFY(w.registerButton()->isEnabled());
    QVERIFY(w.exitButton()->isEnabled());
    for (int i = 0; i < MainWindow::NavCount; ++i)
        QVERIFY(!w.navButton(i)->isEnabled());

    // Multi-line captions and hints show plain line breaks, never a CR.
    QCOMPARE(w.navButton(MainWindow::NavTariff)->text(), QStringLiteral("Тарифное\nрасписание\n/праздники"));
    QCOMPARE(w.exitButton()->toolTip(), QStringLiteral("  Закрыть \nпрограмму"));
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        QVERIFY2(!widget->toolTip().contains(QLatin1Char('\r')), qPrintable(widget->objectName()));
        if (auto* b = qobject_cast<QAbstractButton*>(widget))
            QVERIFY2(!b->text().contains(QLatin1Char('\r')), qPrintable(b->objectName()));
    }

    // The PC clock: date with the day name, time of day.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\S+$"))
                .match(w.clockDateLabel()->text())
                .hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(w.clockTimeLabel()->text()).hasMatch());
}

void TestWindowSession::linkCheck_data()
{
    QTest::addColumn<bool>("meterSilent");
    QTest::newRow("meter answers") << false;
    QTest::newRow("no meter") << true;
}

void TestWindowSession::linkCheck()
{
    QFETCH(bool, meterSilent);
    Rig rig;
    if (meterSilent)
        rig.bus->addFault(*Fault::parse(QStringLiteral("silence")));
    const Address before = rig.w().link().currentAddress();
    const std::int64_t start = rig.line->nowMs();

    rig.linkCheck();

    // The link check opens the port first.
    QCOMPARE(rig.panel(MainWindow::PanelPort), QStringLiteral("Com-port 1  открыт"));
    QCOMPARE(rig.w().portPage()->colour(), PortColour::Lime);
    QVERIFY(rig.w().portPage()->portOpenMark());
    // The link check, repeated twice on silence.
    QCOMPARE(rig.commands(), QStringList(meterSilent ? 3 : 1, QStringLiteral("01/01")));
    QCOMPARE(rig.bus->requests().front().frame.left(5), QByteArray::fromHex("0000000000"));
    QVERIFY(rig.w().portPage()->linkCheckButton()->isEnabled());

    if (meterSilent) {
        QCOMPARE(rig.panel(MainWindow::PanelExchange), QStringLiteral("Счетчик НЕ отвечает! "));
        QVERIFY(!rig.w().openButton()->isEnabled());
        QVERIFY(!rig.w().modeSwitch()->isEnabled());
        QCOMPARE(rig.w().link().currentAddress(), before);
        // Three attempts with their windows and pauses: about 2.6 s.
        const std::int64_t spent = rig.line->nowMs() - start;
        QVERIFY2(spent >= 2500 && spent <= 2800, qPrintable(QString::number(spent)));
    } else {
        QCOMPARE(addressNumber(rig.w().link().currentAddress()), kAddressA);
        QVERIFY(rig.w().openButton()->isEnabled());
        QVERIFY(rig.w().modeSwitch()->isEnabled());
        QCOMPARE(rig.panel(MainWindow::PanelExchange), QStringLiteral("Ошибок нет "));
    }
}

void TestWindowSession::portOpenRefusedAndRefresh()
{
    Rig rig(QStringLiteral("a"), {1, 2, 30});
    PortPage* page = rig.w().portPage();
    QCOMPARE(page->portList()->count(), 3);  // up to COM50 at start
    QCOMPARE(page->portList()->itemText(2), QStringLiteral("COM 30"));

    // A port held elsewhere: the facility's message in a box titled "Ошибка"
    // with a warning icon; red list, closed text, "Открыть" disabled.
    const QString reason = QStringLiteral("COM 2: порт занят другой программой");
    rig.line->setOpenError(reason);
    QString boxTitle, boxText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalScript script;
    script.then([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        boxTitle = box->windowTitle();
        boxText = box->text();
        icon = box->icon();
        queuedClick(box->button(QMessageBox::Ok));
        return true;
    });
    page->portList()->setCurrentIndex(1);
    emit page->portList()->activated(1);
    QVERIFY(script.done());
    QCOMPARE(boxTitle, QStringLiteral("Ошибка"));
    QCOMPARE(boxText, reason);
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(rig.line->portNumber(), 2);
    QCOMPARE(page->colour(), PortColour::Red);
    QVERIFY(!page->portOpenMark());
    QCOMPARE(rig.panel(MainWindow::PanelPort), QStringLiteral("Com-port 2  закрыт"));
    QVERIFY(!rig.w().openButton()->isEnabled());
    // The list is built again with the chosen port still selected.
    QCOMPARE(page->portList()->currentText(), QStringLiteral("COM 2"));

    // The port opens once it is free; then the refresh button closes it.
    rig.line->setOpenError(QString());
    emit page->portList()->activated(1);
    QVERIFY(rig.line->isOpen());
    QCOMPARE(page->colour(), PortColour::Lime);

    page->refreshButton()->click();
    QVERIFY(!rig.line->isOpen());
    QCOMPARE(page->colour(), PortColour::Fuchsia);
    QCOMPARE(rig.panel(MainWindow::PanelPort), QStringLiteral("Com-port 2  закрыт"));
    // Only COM1..COM25 now, the first selected; a second press changes nothing.
    page->refreshButton()->click();
    QCOMPARE(page->portList()->count(), 2);
    QCOMPARE(page->portList()->currentText(), QStringLiteral("COM 1"));
    QCOMPARE(page->colour(), PortColour::Fuchsia);

    // The link check right after: the port opens again (on the selected
    // COM1) before the request goes out, and the meter answers.
    rig.linkCheck();
    QVERIFY(rig.line->isOpen());
    QCOMPARE(rig.line->portNumber(), 1);
    QCOMPARE(rig.commands(), QStringList{"01/01"});
    QVERIFY(rig.w().openButton()->isEnabled());

    // The speed applies at once to the open port.
    page->speedList()->setCurrentIndex(0);
    QCOMPARE(rig.line->baudRate(), 2400);
    QVERIFY(rig.line->isOpen());
}

void TestWindowSession::openWithPassword()
{
    Rig rig;
    rig.linkCheck();
    PasswordDialog* dialog = rig.w().passwordDialog();
    dialog->saveToFileBox()->setChecked(true);
    ModalScript script;
    script.then(typePassword(kPasswordA));
    rig.open(script);
    QVERIFY(script.unexpected.isEmpty());

    MainWindow& w = rig.w();
    QCOMPARE(w.session().mode(), SessionMode::OpenReadWrite);
    QCOMPARE(w.session().accessLevel(), AccessLevel::Level1);
    QCOMPARE(w.link().accessLevel(), 1);
    QCOMPARE(rig.panel(MainWindow::PanelAccess), QStringLiteral("Уровень доступа 1 "));
    QCOMPARE(w.sessionIndicator()->text(), QStringLiteral("Сеанс\nоткрыт"));
    QCOMPARE(textColour(w.sessionIndicator()), QColor(0, 128, 0));

    // The open-session request carried the password, then the parameters
    // were read and shown.
    const QStringList cmds = rig.commands();
    QCOMPARE(cmds.mid(0, 4), (QStringList{"01/01", "02/02", "01/01", "02/00"}));
    QCOMPARE(rig.bus->requests()[1].frame.mid(8, 9), QByteArray::fromHex("01" "C78AA900" "00000000"));
    QCOMPARE(w.currentPage(), int(MainWindow::PagePar));
    QCOMPARE(w.parametersPage()->ESBPosEdit6()->text(), QString::number(kFactoryA));
    QCOMPARE(w.parametersPage()->passwordEdit()->text(), kPasswordA);
    QCOMPARE(w.session().factoryNumber(), kFactoryA);

    // Enabling after the read.
    QVERIFY(w.openButton()->isEnabled());
    QVERIFY(w.closeButton()->isEnabled());
    QVERIFY(w.restartButton()->isEnabled());
    QVERIFY(w.accessLevelButton()->isEnabled());
    QVERIFY(w.portSettingsButton()->isEnabled());
    QVERIFY(!w.modeSwitch()->isEnabled());
    for (int nav : {MainWindow::NavParameters, MainWindow::NavEnergy, MainWindow::NavTariff,
                    MainWindow::NavJournals, MainWindow::NavMeasurements})
        QVERIFY(w.navButton(nav)->isEnabled());
    // "ЖКИ" waits for the tariff schedule in a read/write session.
    QVERIFY(!w.navButton(MainWindow::NavLcd)->isEnabled());
    QCOMPARE(w.navButton(MainWindow::NavLcd)->toolTip(), QStringLiteral(" Сначала считайте\nтарифное расписание."));

    // Write controls shown.
    QVERIFY(allVisible(w.parametersPage()->writeButtons()));
    QVERIFY(allVisible({w.parametersPage()->passwordEdit(), w.portPage()->linkCheckButton()}));

    // Recording was on: the meter is in the register with its password, and
    // the check box state went to MyIni.ini.
    QVERIFY(dialog->recordingOn());
    const auto row = rig.files->meterRegister().rowOf(QString::number(kFactoryA));
    QVERIFY(row);
    QCOMPARE(row->at(MeterRegister::Password), kPasswordA);
    QCOMPARE(row->at(MeterRegister::NetworkAddress), QString::number(kAddressA));
    QSettings ini(rig.dir.filePath(QStringLiteral("MyIni.ini")), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Options/Base")).toString(), QStringLiteral("1"));
}

void TestWindowSession::passwordDialogEdges()
{
    Rig rig;
    rig.linkCheck();
    PasswordDialog* dialog = rig.w().passwordDialog();
    // A secret on screen: masked, at most eight digits.
    QCOMPARE(dialog->passwordField()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog->passwordField()->maxLength(), 8);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("  Ввод пароля доступа"));
    QVERIFY(dialog->openButton()->isDefault());

    // Empty field and "Открыть по паролю": nothing sent, the dialog stays;
    // then the close box: no choice, nothing changes.
    const int heard = rig.bus->requestsSeen();
    bool stillOpen = false;
    ModalScript script;
    script.then(typePassword(QString()))
        .then([&](QWidget* modal) {
            stillOpen = modal == dialog;
            return stillOpen;
        })
        .then(closeBox());
    rig.w().openButton()->click();
    QVERIFY(script.done());
    QVERIFY(stillOpen);
    QCOMPARE(rig.bus->requestsSeen(), heard);
    QCOMPARE(dialog->result(), PasswordResult::NoChoice);
    QCOMPARE(rig.w().session().mode(), SessionMode::Closed);
    QCOMPARE(rig.w().sessionIndicator()->text(), QStringLiteral(" Сеанс\nзакрыт"));
    QVERIFY(rig.panel(MainWindow::PanelAccess).isEmpty());
    QVERIFY(rig.w().openButton()->isEnabled());
    QVERIFY(!rig.w().accessLevelButton()->isEnabled());
}

void TestWindowSession::wrongPassword_data()
{
    QTest::addColumn<QList<int>>("answers");  // buttons pressed in the message boxes
    QTest::addColumn<int>("tries");
    QTest::newRow("OK twice, then read-only by itself")
        << QList<int>{QMessageBox::Ok, QMessageBox::Ok} << 3;
    QTest::newRow("Cancel at the first box") << QList<int>{QMessageBox::Cancel} << 1;
}

void TestWindowSession::wrongPassword()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, tries);
    Rig rig;
    rig.linkCheck();
    rig.w().passwordDialog()->saveToFileBox()->setChecked(true);

    ModalScript script;
    for (int i = 0; i < tries; ++i) {
        script.then(typePassword(QStringLiteral("12345678")));
        if (i < answers.size())
            script.then(answerBox(QMessageBox::StandardButton(answers[i])));
    }
    rig.open(script);
    QVERIFY(script.unexpected.isEmpty());

    // Each box: caption, text, warning icon, OK and Cancel.
    QCOMPARE(script.boxes.size(), answers.size());
    for (const QString& b : script.boxes)
        QCOMPARE(b, QStringLiteral("Пароль не верный!|ОК - Ввести новый пароль. Отмена - Открыть только для чтения."));

    // Three silent receives of three attempts each per try; no close command.
    const QStringList cmds = rig.commands();
    QCOMPARE(cmds.count(QStringLiteral("02/02")), 3 * tries);
    QCOMPARE(cmds.count(QStringLiteral("02/10")), 0);

    MainWindow& w = rig.w();
    QCOMPARE(w.session().mode(), SessionMode::OpenReadOnly);
    QCOMPARE(w.session().accessLevel(), AccessLevel::Level0);
    QCOMPARE(rig.panel(MainWindow::PanelAccess), QStringLiteral("Только чтение!"));
    QVERIFY(!anyVisible(w.parametersPage()->writeButtons()));
    QCOMPARE(w.currentPage(), int(MainWindow::PagePar));
    QVERIFY(!w.passwordDialog()->recordingOn());
    if (tries == 3) {
        // The third failure unchecks "Сохранять в файл", and MyIni.ini keeps it so.
        QVERIFY(!w.passwordDialog()->saveToFile());
        QSettings ini(rig.dir.filePath(QStringLiteral("MyIni.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("Options/Base")).toString(), QStringLiteral("0"));
    }
    QCOMPARE(rig.files->meterRegister().rowCount(), 0);
}

void TestWindowSession::readOnly_data()
{
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("Только Чтение") << false;
    QTest::newRow("Esc") << true;
}

void TestWindowSession::readOnly()
{
    QFETCH(bool, byEsc);
    Rig rig;
    rig.linkCheck();
    rig.w().passwordDialog()->saveToFileBox()->setChecked(true);
    ModalScript script;
    script.then(byEsc ? pressEsc() : chooseReadOnly());
    rig.open(script);

    MainWindow& w = rig.w();
    // The close command went out before the parameters read.
    QCOMPARE(rig.commands().mid(0, 3), (QStringList{"01/01", "02/10", "01/01"}));
    QCOMPARE(rig.panel(MainWindow::PanelAccess), QStringLiteral("Только чтение!"));
    QCOMPARE(w.session().mode(), SessionMode::OpenReadOnly);
    QCOMPARE(w.link().accessLevel(), 0);
    QVERIFY(!w.passwordDialog()->saveToFile());
    QCOMPARE(w.currentPage(), int(MainWindow::PagePar));

    // Every write control of the registry is hidden or disabled.
    ParametersPage* par = w.parametersPage();
    QVERIFY(!anyVisible(par->writeButtons()));
    QVERIFY(!anyVisible({par->passwordEdit(), par->passwordLabel(), par->errorResetGroup(),
                         w.portPage()->linkCheckButton()}));
    QVERIFY(!par->seasonChangePanel()->isEnabled());
    QVERIFY(!par->seasonPanel()->isEnabled());
    QVERIFY(!w.writeControls().readWrite());

    // "ЖКИ" readable in a read-only session, with its read-only hint.
    QVERIFY(w.navButton(MainWindow::NavLcd)->isEnabled());
    QCOMPARE(w.navButton(MainWindow::NavLcd)->toolTip(), QStringLiteral("Чтение параметров,\n выводимых на ЖКИ."));
    QVERIFY(w.accessLevelButton()->isEnabled());
}

void TestWindowSession::closeAndReopen()
{
    Rig rig;
    rig.openWithPassword();
    MainWindow& w = rig.w();
    QCOMPARE(w.session().mode(), SessionMode::OpenReadWrite);
    const int before = rig.bus->requestsSeen();

    // "Закрыть": the meter answers status 0; the dialog opens at once; its
    // close box leaves the tool closed with "Открыть" enabled.
    bool pageWhileAsked = false;
    ModalScript script;
    script.then([&](QWidget* modal) {
        if (!qobject_cast<PasswordDialog*>(modal))
            return false;
        pageWhileAsked = w.currentPage() == MainWindow::PageCom;
        QMetaObject::invokeMethod(modal, &QWidget::close, Qt::QueuedConnection);
        return true;
    });
    w.closeButton()->click();
    QVERIFY(script.done());
    QVERIFY(pageWhileAsked);
    QCOMPARE(rig.commands().mid(before).join(QLatin1Char(' ')), QStringLiteral("02/10"));

    QCOMPARE(w.session().mode(), SessionMode::Closed);
    QCOMPARE(w.link().accessLevel(), 0);
    QCOMPARE(w.link().sessionFactoryNumber(), 0u);
    QCOMPARE(w.sessionIndicator()->text(), QStringLiteral("Сеанс\nзакрыт"));
    QCOMPARE(textColour(w.sessionIndicator()), QColor(0, 0, 255));
    QCOMPARE(w.currentPage(), int(MainWindow::PageCom));
    for (int i = 0; i < MainWindow::NavCount; ++i)
        QVERIFY(!w.navButton(i)->isEnabled());
    QVERIFY(!w.closeButton()->isEnabled());
    QVERIFY(!w.restartButton()->isEnabled());
    QVERIFY(!w.accessLevelButton()->isEnabled());
    QVERIFY(w.modeSwitch()->isEnabled());
    QVERIFY(w.openButton()->isEnabled());

    // The next meter (here the same one) opens as before.
    ModalScript again;
    again.then(typePassword(kPasswordA));
    rig.open(again);
    QCOMPARE(w.session().mode(), SessionMode::OpenReadWrite);
    QCOMPARE(w.sessionIndicator()->text(), QStringLiteral("Сеанс\nоткрыт"));
    QVERIFY(w.closeButton()->isEnabled());
    QCOMPARE(w.currentPage(), int(MainWindow::PagePar));
}

void TestWindowSession::closeWithoutAnswerKeepsSession()
{
    Rig rig;
    rig.openWithPassword();
    MainWindow& w = rig.w();
    rig.bus->addFault(*Fault::parse(QStringLiteral("silence:02/10")));
    bool called = false;
    w.emptyLcdTable = [&] { called = true; };

    ModalScript script;
    script.then(closeBox());
    w.closeButton()->click();
    QVERIFY(script.done());  // the dialog was shown all the same

    QCOMPARE(rig.panel(MainWindow::PanelExchange), QStringLiteral("Счетчик НЕ отвечает! "));
    QCOMPARE(w.session().mode(), SessionMode::OpenReadWrite);
    QCOMPARE(w.link().accessLevel(), 1);
    QCOMPARE(w.sessionIndicator()->text(), QStringLiteral("Сеанс\nоткрыт"));
    QVERIFY(w.closeButton()->isEnabled());
    QVERIFY(w.navButton(MainWindow::NavEnergy)->isEnabled());
    QCOMPARE(w.currentPage(), int(MainWindow::PagePar));
    QVERIFY(called);  // the LCD table is emptied whatever the answer
}

void TestWindowSession::restart()
{
    Rig rig;
    rig.openWithPassword();
    MainWindow& w = rig.w();
    w.parametersPage()->ESBPosEdit6()->clear();
    rig.bus->clearLog();

    w.restartButton()->click();

    const auto& requests = rig.bus->requests();
    QVERIFY(requests.size() > 3);
    QCOMPARE(rig.commands().mid(0, 3), (QStringList{"02/11", "01/01", "02/00"}));
    // About one second passes between the reply and the new read.
    const double gap = requests[1].timeMs - requests[0].timeMs;
    QVERIFY2(gap >= 1000 && gap < 1300, qPrintable(QString::number(gap)));
    QCOMPARE(w.currentPage(), int(MainWindow::PagePar));
    QCOMPARE(w.parametersPage()->ESBPosEdit6()->text(), QString::number(kFactoryA));
    QCOMPARE(w.session().mode(), SessionMode::OpenReadWrite);
}

void TestWindowSession::accessLevelChange()
{
    Rig rig;
    rig.openWithPassword();
    MainWindow& w = rig.w();
    ParametersPage* par = w.parametersPage();

    // Read/write to read-only: the dialog sends the close command itself.
    ModalScript toReadOnly;
    toReadOnly.then(chooseReadOnly());
    rig.bus->clearLog();
    w.accessLevelButton()->click();
    QVERIFY(toReadOnly.done());
    QCOMPARE(rig.commands(), QStringList{"02/10"});
    QCOMPARE(rig.panel(MainWindow::PanelAccess), QStringLiteral(" Только чтение! "));
    QCOMPARE(w.session().mode(), SessionMode::OpenReadOnly);
    QCOMPARE(w.link().accessLevel(), 0);
    QVERIFY(!anyVisible(par->writeButtons()));
    QVERIFY(par->passwordEdit()->isHidden());

    // And back with the password.
    ModalScript toReadWrite;
    toReadWrite.then(typePassword(kPasswordA));
    w.accessLevelButton()->click();
    QVERIFY(toReadWrite.done());
    QCOMPARE(rig.panel(MainWindow::PanelAccess), QStringLiteral(" Уровень доступа 1 "));
    QCOMPARE(w.session().mode(), SessionMode::OpenReadWrite);
    QCOMPARE(w.link().accessLevel(), 1);
    QVERIFY(allVisible(par->writeButtons()));
    QVERIFY(!par->passwordEdit()->isHidden());
    QCOMPARE(par->passwordEdit()->text(), kPasswordA);
    QVERIFY(!w.navButton(MainWindow::NavLcd)->isEnabled());

    // Closed without a choice: nothing changes.
    ModalScript nothing;
    nothing.then(closeBox());
    w.accessLevelButton()->click();
    QVERIFY(nothing.done());
    QCOMPARE(rig.panel(MainWindow::PanelAccess), QStringLiteral(" Уровень доступа 1 "));
    QCOMPARE(w.session().mode(), SessionMode::OpenReadWrite);
}

void TestWindowSession::modeSwitch()
{
    Rig rig;
    rig.openWithPassword();
    MainWindow& w = rig.w();
    // The mode switch is disabled by the read; a successful close enables it.
    ModalScript script;
    script.then(closeBox());
    w.closeButton()->click();
    QVERIFY(script.done());
    QVERIFY(w.modeSwitch()->isEnabled());

    w.groupMode()->click();
    QCOMPARE(w.currentPage(), int(MainWindow::PageGroup));
    QVERIFY(!w.openButton()->isEnabled());
    QVERIFY(!w.closeButton()->isEnabled());
    QVERIFY(!w.restartButton()->isEnabled());
    for (int i = 0; i < MainWindow::NavCount; ++i)
        QVERIFY(!w.navButton(i)->isEnabled());

    w.singleMeterMode()->click();
    QCOMPARE(w.currentPage(), int(MainWindow::PageCom));
    QVERIFY(w.openButton()->isEnabled());
    QVERIFY(!w.closeButton()->isEnabled());
    QVERIFY(!w.restartButton()->isEnabled());
}

void TestWindowSession::writeControlRegistry()
{
    QWidget page;
    auto* hidden = new QPushButton(QStringLiteral("Изменить"), &page);
    auto* disabled = new QCheckBox(QStringLiteral("Задействовать 5-й тариф"), &page);
    auto* spin = new QSpinBox(&page);
    auto* grid = new QTableView(&page);
    auto* model = new QStandardItemModel(2, 4, grid);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked);
    auto* holidays = new QTableView(&page);
    holidays->setModel(new QStandardItemModel(2, 4, holidays));
    auto* doomed = new QPushButton(&page);
    page.show();

    WriteControlRegistry registry;
    registry.add(hidden, WriteSwitch::Hide);
    registry.add(disabled, WriteSwitch::Disable);
    registry.add(spin, WriteSwitch::NoEdit);
    registry.add(grid, WriteSwitch::NoEdit);
    registry.add(doomed, WriteSwitch::Hide);
    registry.addColumnsNoEdit(holidays, {0, 1, 2});
    int actions = 0;
    bool lastReadWrite = true;
    registry.addAction([&](bool rw) {
        ++actions;
        lastReadWrite = rw;
    });
    delete doomed;  // a control gone before the switch is skipped

    // Read-only twice in a row must not lose the grid's own edit triggers.
    registry.OnlyRead();
    registry.OnlyRead();
    QVERIFY(hidden->isHidden());
    QVERIFY(!disabled->isEnabled());
    QVERIFY(spin->isReadOnly());
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < 4; ++c) {
        QStyleOptionViewItem option;
        QWidget* editor = holidays->itemDelegateForIndex(holidays->model()->index(0, c))
                              ->createEditor(holidays->viewport(), option, holidays->model()->index(0, c));
        QCOMPARE(editor == nullptr, c < 3);
        delete editor;
    }
    QCOMPARE(actions, 2);
    QVERIFY(!lastReadWrite);

    registry.Write_Read();
    QVERIFY(!hidden->isHidden());
    QVERIFY(disabled->isEnabled());
    QVERIFY(!spin->isReadOnly());
    QCOMPARE(grid->editTriggers(), QAbstractItemView::EditTriggers(QAbstractItemView::DoubleClicked));
    QStyleOptionViewItem option;
    QWidget* editor = holidays->itemDelegateForIndex(holidays->model()->index(0, 0))
                          ->createEditor(holidays->viewport(), option, holidays->model()->index(0, 0));
    QVERIFY(editor);
    delete editor;
    QVERIFY(lastReadWrite);
}

void TestWindowSession::anotherMeterFoundByIdleReopen()
{
    Rig rig;
    rig.openWithPassword();
    MainWindow& w = rig.w();
    // Another meter takes the place of the first while the session idles
    // past Таз.
    constexpr std::uint32_t other = 20219999;
    rig.bus->meters().front().state().factoryNumber = other;
    rig.line->sleepMs(181 * 1000);
    rig.bus->clearLog();

    int pageWhileAsked = -1;
    ModalScript script;
    script.then([&](QWidget* modal) {
        if (!qobject_cast<PasswordDialog*>(modal))
            return false;
        pageWhileAsked = w.currentPage();
        QMetaObject::invokeMethod(modal, &QWidget::close, Qt::QueuedConnection);
        return true;
    });
    w.navButton(MainWindow::NavParameters)->click();
    // The meter found is opened once the abandoned read has returned.
    QTRY_VERIFY(script.done());

    // Only the factory-number read went out; the parameters read that
    // triggered it was abandoned and showed nothing further.
    QCOMPARE(rig.commands(), QStringList{"06/00"});
    QCOMPARE(pageWhileAsked, int(MainWindow::PageCom));
    QCOMPARE(w.currentPage(), int(MainWindow::PageCom));
    QCOMPARE(w.parametersPage()->ESBPosEdit6()->text(), QString::number(other));
}

void TestWindowSession::helpPanels()
{
    QWidget page;
    auto* toggle = new QPushButton(QStringLiteral("Краткое пояснение"), &page);
    auto* holidays = new HelpPanel(&page);
    holidays->setHelpText(QStringLiteral("Справка\n\rвторая строка"));
    auto* cover = new QWidget(&page);
    holidays->hide();
    toggleHelpWith(toggle, holidays);
    auto* upper = new HelpPanel(&page);
    auto* middle = new HelpPanel(&page);
    auto* lowest = new HelpPanel(&page);
    stackHelpPanels(upper, {upper, middle, lowest});
    page.show();

    QVERIFY(!holidays->text().contains(QLatin1Char('\r')));
    toggle->click();
    QVERIFY(holidays->isVisible());
    QCOMPARE(page.children().last(), holidays);  // in front of its siblings
    toggle->click();
    QVERIFY(holidays->isHidden());
    toggle->click();
    QTest::mouseClick(holidays, Qt::LeftButton);  // a click on the panel hides it, to the back
    QVERIFY(holidays->isHidden());
    QVERIFY(page.children().indexOf(holidays) < page.children().indexOf(cover));

    QTest::mouseClick(lowest, Qt::LeftButton);
    QVERIFY(upper->isHidden());
    QVERIFY(lowest->isVisible());
    QVERIFY(middle->isVisible());
}

QTEST_MAIN(TestWindowSession)
#include "tst_window_session.moc"
