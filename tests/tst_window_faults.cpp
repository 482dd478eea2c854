// Faults on the simulated line that once led the window to tell the
// technician something untrue. One row per fault: the line is set up, the
// operator acts, and the row checks what the window shows and what went
// out on the line or into the meter register.
#include "window_rig.h"

#include "fault_text.h"
#include "file_helpers.h"
#include "group/ui/group_page.h"
#include "link/address_text.h"
#include "register/meter_register.h"
#include "shell/tool_files.h"
#include "widgets/error_box.h"
#include "widgets/lamp_button.h"

#include "energy/ui/energy_page.h"

#include <QAccessible>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolTip>

using namespace rig;
using testsupport::fault;

namespace {

QStringList heardSince(WindowRig& r, int mark) { return r.commands(mark); }

// Answers every password dialog: counts it, then acts with `step`.
ModalScript::Step countedPasswordDialog(int& count, ModalScript::Step step)
{
    return [&count, step](QWidget* modal) {
        if (!qobject_cast<PasswordDialog*>(modal))
            return false;
        ++count;
        return step(modal);
    };
}

ModalScript::Step acceptBox()
{
    return on<QMessageBox>([](QMessageBox* box) {
        QMetaObject::invokeMethod(box, [box] { box->accept(); }, Qt::QueuedConnection);
    });
}

}  // namespace

class TestWindowFaults : public QObject {
    Q_OBJECT
private slots:
    void faultCases_data();
    void faultCases();
    void statusBarReadByItsText();
    void lastStatusPanelShowsWholeMessages();
};

Q_DECLARE_METATYPE(rig::FaultCase)

void TestWindowFaults::faultCases_data()
{
    QTest::addColumn<FaultCase>("fc");

    // A failed link check forgets the address; the password then goes
    // nowhere and the dialog says a link check is needed.
    QTest::newRow("forgotten address, then Открыть") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        r.bus->addFault(fault(QStringLiteral("silence:01/01:3")));
        r.w().navButton(MainWindow::NavParameters)->click();
        QVERIFY(!r.w().link().addressKnown());
        const int mark = r.heard();
        ModalScript script;
        script.then(typePassword(kPasswordA)).then(acceptBox());
        r.w().openButton()->click();
        QTRY_VERIFY(script.done());
        QVERIFY2(!heardSince(r, mark).contains(QStringLiteral("02/02")), qPrintable(heardSince(r, mark).join(' ')));
        QVERIFY(!heardSince(r, mark).contains(QStringLiteral("03/30")));
        QCOMPARE(script.boxes, QStringList{ErrorTitle + QLatin1Char('|') + PasswordText::NoAddressText});
        QCOMPARE(r.w().passwordDialog()->wrongAttempts(), 0);
    }};

    // One silent step of a recorded parameters read: the stored row keeps
    // the value, the page shows the field empty.
    QTest::newRow("silent step with recording on") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(true);
        const QString factory = QString::number(kFactoryA);
        QCOMPARE(r.files->meterRegister().rowOf(factory)->at(MeterRegister::SubscriberNumber),
                 QString::number(kSubscriberA));
        r.bus->addFault(fault(QStringLiteral("silence:06/02:3")));
        r.w().navButton(MainWindow::NavParameters)->click();
        QCOMPARE(r.page()->subscriberEdit()->text(), QString());
        QCOMPARE(r.files->meterRegister().rowOf(factory)->at(MeterRegister::SubscriberNumber),
                 QString::number(kSubscriberA));
        // The file holds it too.
        MeterRegister reloaded;
        reloaded.open(QFileInfo(r.files->meterRegister().filePath()).path());
        QCOMPARE(reloaded.rowOf(factory)->at(MeterRegister::SubscriberNumber), QString::number(kSubscriberA));
    }};

    // Another program wrote something that is no register over the file
    // while the window recorded meters: the next "Параметры" keeps that file
    // aside, says so, and writes the window's rows to a new file.
    QTest::newRow("register damaged by another program") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(true);
        const QString path = r.files->meterRegister().filePath();
        const QList<QStringList> rows = r.files->meterRegister().rows();
        QCOMPARE(rows.size(), 1);
        const QByteArray foreign("{\"format\":\"solvex-table\",\"version\":1,\"fields\":[],"
                                 "\"rows\":[[\"123456789012345678901\"]]}");
        QVERIFY(QFile::remove(path));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(foreign);
        }
        ModalScript script;
        script.then(acceptBox());
        r.w().navButton(MainWindow::NavParameters)->click();
        QTRY_VERIFY(script.done());
        const QStringList aside =
            QFileInfo(path).dir().entryList({MeterRegister::kFileName + QStringLiteral(".damaged-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(script.boxes.size(), 1);
        QVERIFY2(script.boxes.first().contains(QStringLiteral("повреждён")) &&
                     script.boxes.first().contains(aside.first()),
                 qPrintable(script.boxes.first()));
        QCOMPARE(testsupport::readAll(QFileInfo(path).dir().filePath(aside.first())), foreign);
        QCOMPARE(r.files->meterRegister().rows(), rows);
        MeterRegister reloaded;
        reloaded.open(QFileInfo(path).path());
        QCOMPARE(reloaded.rows(), rows);
    }};

    // "Закрыть" after Таз with another meter on the line: one password
    // dialog, and the page then shows the meter found.
    QTest::newRow("Закрыть after Таз, another meter") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        constexpr std::uint32_t other = 20219999;
        r.meter().state().factoryNumber = other;
        r.line->sleepMs(181 * 1000);
        int dialogs = 0;
        ModalScript script;
        script.then(countedPasswordDialog(dialogs, chooseReadOnly()))
            .then(countedPasswordDialog(dialogs, chooseReadOnly()));
        r.w().closeButton()->click();
        QTRY_COMPARE(dialogs, 1);
        QTest::qWait(300);  // a second opening would have come by now
        QCOMPARE(dialogs, 1);
        QVERIFY(!r.w().openPending());
        QCOMPARE(r.page()->ESBPosEdit6()->text(), QString::number(other));
        QCOMPARE(r.w().session().mode(), SessionMode::OpenReadOnly);
    }};

    // A re-open inside the password dialog ("Уровень доступа") meets another
    // meter: the dialog closes, and the meter is opened once after it.
    QTest::newRow("re-open inside the password dialog") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        constexpr std::uint32_t other = 20219999;
        r.meter().state().factoryNumber = other;
        r.line->sleepMs(181 * 1000);
        int dialogs = 0;
        ModalScript script;
        script.then(countedPasswordDialog(dialogs, typePassword(kPasswordA)))
            .then(countedPasswordDialog(dialogs, chooseReadOnly()));
        r.w().accessLevelButton()->click();
        QTRY_VERIFY(script.done());
        QTest::qWait(300);
        QCOMPARE(dialogs, 2);  // the one pressed, then the opening of the new meter
        QVERIFY(script.unexpected.isEmpty());
        QCOMPARE(r.w().session().mode(), SessionMode::OpenReadOnly);
        QCOMPARE(r.panel(MainWindow::PanelAccess), SessionText::ReadOnly);
        QCOMPARE(r.page()->ESBPosEdit6()->text(), QString::number(other));
    }};

    // A port that cannot be opened: nothing is sent, the message names the
    // port, and panel 2 blames no meter.
    QTest::newRow("port fails to open") << FaultCase{{}, [](WindowRig& r) {
        const QString why = QStringLiteral("Порт COM 1 (/dev/ttyS0) не открыт: порт занят другой программой.");
        r.line->setOpenError(why);
        ModalScript script;
        script.then(acceptBox());
        r.linkCheck();
        QTRY_VERIFY(script.done());
        QCOMPARE(r.heard(), 0);
        QCOMPARE(script.boxes, QStringList{ErrorTitle + QLatin1Char('|') + why});
        QCOMPARE(r.panel(MainWindow::PanelExchange), QString());
        QCOMPARE(r.panel(MainWindow::PanelPort), QStringLiteral("Com-port 1  закрыт"));
        QVERIFY(!r.w().openButton()->isEnabled());
    }};

    // "Узнать" answered with status 2: the meter answered and refused.
    QTest::newRow("Узнать answered with status 2") << FaultCase{{}, [](WindowRig& r) {
        r.linkCheck();
        r.bus->addFault(fault(QStringLiteral("status:03/0f:1:2")));
        GroupPage* g = r.w().groupPage();
        g->ESBPosEdit11()->setText(QString::number(kFactoryA));
        g->findButton()->click();
        QCOMPARE(g->noticeLabel()->text(),
                 QStringLiteral("Счетчик с данным номером ответил отказом: Недопустимый параметр команды"));
        QVERIFY(!g->setButton()->isEnabled());
    }};

    // A season switch whose reply is cut off: the meter took it; the flags
    // are read again and the page agrees with the meter. The switch is a
    // toggle without a click, as assistive technology makes it.
    QTest::newRow("cut reply to a season write") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        QVERIFY(!(r.meter().state().flags0 & 0x02));
        r.bus->addFault(fault(QStringLiteral("cut:05/06:1:9")));
        const int mark = r.heard();
        r.page()->seasonBox()->toggle();
        QCOMPARE(heardSince(r, mark), (QStringList{"06/07", "05/06", "06/07"}));
        QVERIFY(r.meter().state().flags0 & 0x02);
        QVERIFY(r.page()->seasonBox()->isChecked());
        QCOMPARE(r.page()->seasonBox()->text(), QStringLiteral("Сезон Лето"));
        QCOMPARE(r.panel(MainWindow::PanelExchange), LinkText::Truncated);
    }};

    // A broadcast in a password session idle past Таз goes out even though
    // the meters would not answer the factory-number read of a re-open.
    QTest::newRow("broadcast in an idle session") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        r.line->sleepMs(181 * 1000);
        r.bus->addFault(fault(QStringLiteral("silence:06/00")));
        const int mark = r.heard();
        r.w().groupPage()->minutesSpin()->setValue(15);
        r.w().groupPage()->showNumberButton()->click();
        r.line->sleepMs(200);  // the frame ends on the line
        QCOMPARE(heardSince(r, mark), QStringList{"03/30"});
        const QByteArray frame = r.lastFrame(QStringLiteral("03/30"));
        QCOMPARE(frame.left(4), QByteArray(4, '\0'));
        QCOMPARE(frame.mid(8, 1).toHex(), QByteArray("15"));
    }};

    // A 10-digit address: shown whole, offered whole by the identifier
    // dialog, a value above 32 bits refused with a message, the largest
    // one written.
    QTest::newRow("10-digit address through the identifier dialog") << FaultCase{
        [](LineState& line) { line.meters.front().address = addressFromNumber(4000000000u); },
        [](WindowRig& r) {
            r.openWithPassword(false);
            QCOMPARE(r.page()->networkAddressEdit()->text(), QStringLiteral("4000000000"));
            QString offered;
            const int mark = r.heard();
            ModalScript script;
            script.then(on<AbonentDialog>([&offered](AbonentDialog* d) {
                      offered = d->valueField()->text();
                      d->valueField()->setText(QStringLiteral("4294967296"));
                      queuedClick(d->writeButton());
                  }))
                .then(acceptBox())
                .then([](QWidget* modal) {
                    auto* d = qobject_cast<AbonentDialog*>(modal);
                    if (!d)
                        return false;
                    d->valueField()->setText(QStringLiteral("4294967295"));
                    queuedClick(d->writeButton());
                    return true;
                });
            r.page()->changeAddressButton()->click();
            QTRY_VERIFY(script.done());
            QTRY_VERIFY(!r.w().abonentDialog()->isVisible());
            QCOMPARE(offered, QStringLiteral("4000000000"));
            QCOMPARE(script.boxes, QStringList{QStringLiteral("Ошибка|") + AddressText::AddressTooLarge});
            QCOMPARE(heardSince(r, mark), QStringList{"03/10"});
            QCOMPARE(r.lastFrame(QStringLiteral("03/10")).mid(8, 8), le32(kFactoryA) + le32(0xFFFFFFFFu));
            QCOMPARE(r.page()->networkAddressEdit()->text(), QStringLiteral("4294967295"));
        }};

    // A password reply cut off after its header is no wrong password.
    QTest::newRow("password reply cut off") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        r.bus->addFault(fault(QStringLiteral("cut:02/02:1:9")));
        ModalScript script;
        script.then(typePassword(kPasswordA)).then(acceptBox()).then(chooseReadOnly());
        r.w().accessLevelButton()->click();
        QTRY_VERIFY(script.done());
        QCOMPARE(script.boxes, QStringList{ErrorTitle + QLatin1Char('|') + PasswordText::CutText});
        QCOMPARE(r.w().passwordDialog()->wrongAttempts(), 0);
    }};

    // "Расход по тарифам" after the address was forgotten: the page is
    // shown, nothing read, and panel 2 tells why.
    QTest::newRow("page read after the address was forgotten") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        r.bus->addFault(fault(QStringLiteral("silence:01/01:3")));
        r.w().navButton(MainWindow::NavParameters)->click();
        const int mark = r.heard();
        r.w().EnergyClick();
        QCOMPARE(r.heard(), mark);
        QCOMPARE(r.w().currentPage(), int(MainWindow::PageEn));
        QCOMPARE(r.panel(MainWindow::PanelExchange), LinkText::NoAddress);
    }};

    // A clock re-read without a reply empties the clock fields instead of
    // leaving the earlier reading.
    QTest::newRow("clock re-read without a reply") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        QVERIFY(!r.page()->meterTimeEdit()->text().isEmpty());
        r.bus->addFault(fault(QStringLiteral("silence:06/04:3")));
        r.w().RefreshMeterClock();
        QCOMPARE(r.page()->meterTimeEdit()->text(), QString());
        QCOMPARE(r.page()->meterDateEdit()->text(), QString());
        QCOMPARE(r.page()->clockDifferenceEdit()->text(), QString());
    }};

    // A penalty switch made without a click (assistive technology) acts
    // like a click: the flags are read and written.
    QTest::newRow("penalty toggled without a click") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        r.w().EnergyClick();
        QCheckBox* box = r.w().energyPage()->penaltyBox();
        QCOMPARE(box->checkState(), Qt::Unchecked);
        const int mark = r.heard();
        box->toggle();
        QCOMPARE(heardSince(r, mark), (QStringList{"06/07", "05/06"}));
        QVERIFY(r.meter().state().flags0 & 0x10);
        QCOMPARE(box->text(), EnergyText::PenaltyOn);
    }};

    // "Записать" of the limit when the limit could not be read: nothing is
    // sent, and panel 2 says why.
    QTest::newRow("limit write without a limit read") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        r.bus->addFault(fault(QStringLiteral("silence:06/35:3")));
        r.w().EnergyClick();
        const int mark = r.heard();
        r.w().energyPage()->writeLimitClicked();
        QCOMPARE(r.heard(), mark);
        QCOMPARE(r.panel(MainWindow::PanelExchange), EnergyText::LimitNotRead);
    }};

    // The flags read gets no reply: the boxes claim no season.
    QTest::newRow("flags read without a reply") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        r.bus->addFault(fault(QStringLiteral("silence:06/07:3")));
        r.w().navButton(MainWindow::NavParameters)->click();
        QCOMPARE(r.page()->seasonBox()->checkState(), Qt::PartiallyChecked);
        QCOMPARE(r.page()->seasonChangeBox()->checkState(), Qt::PartiallyChecked);
        QVERIFY(!r.page()->seasonBox()->text().contains(QStringLiteral("Зима")));
        // A toggle from there sets summer and the page shows the meter's state.
        r.page()->seasonBox()->click();
        QVERIFY(r.meter().state().flags0 & 0x02);
        QCOMPARE(r.page()->seasonBox()->checkState(), Qt::Checked);
        QCOMPARE(r.page()->seasonBox()->text(), QStringLiteral("Сезон Лето"));
    }};
}

void TestWindowFaults::faultCases()
{
    QFETCH(FaultCase, fc);
    WindowRig r(fc.line);
    fc.act(r);
}

// Assistive technology reads the status panels and the clock by what they
// show, not by what they are.
void TestWindowFaults::statusBarReadByItsText()
{
    WindowRig r;
    r.linkCheck();
    QList<QLabel*> labels{r.w().clockDateLabel(), r.w().clockTimeLabel()};
    for (int i = 0; i < 4; ++i)
        labels.append(r.w().statusPanel(i));
    r.w().statusPanel(MainWindow::PanelModel)->setText(ParamText::UnknownId);
    for (QLabel* label : labels) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label);
        QVERIFY(reader);
        QCOMPARE(reader->text(QAccessible::Name), label->text());
        QVERIFY(!reader->text(QAccessible::Description).isEmpty());
    }
    QCOMPARE(r.panel(MainWindow::PanelPort), QStringLiteral("Com-port 1  открыт"));
}

// The last status panel reaches the right edge, so a write's closing
// message is read whole, not cut after a word.
void TestWindowFaults::lastStatusPanelShowsWholeMessages()
{
    WindowRig r;
    QVERIFY(QTest::qWaitForWindowExposed(&r.w()));
    QLabel* last = r.w().statusPanel(MainWindow::PanelModel);
    last->setText(QStringLiteral("Тарифное расписание НЕ записано"));
    QVERIFY(last->contentsRect().width() >= last->fontMetrics().horizontalAdvance(last->text()));
    QVERIFY(last->geometry().right() >= r.w().statusBar()->width() - 10);

    // A fixed panel shows a message that does not fit whole on hover, and
    // always the message it shows now.
    QLabel* exchange = r.w().statusPanel(MainWindow::PanelExchange);
    for (const QString& text : {QStringLiteral("Нет связи со шлюзом 127.0.0.1:4001: соединение разорвано шлюзом"),
                                QStringLiteral("Ошибок нет")}) {
        exchange->setText(text);
        QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), exchange->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(exchange, &tip);
        QCOMPARE(QToolTip::text(), text);
    }
}

QTEST_MAIN(TestWindowFaults)
#include "tst_window_faults.moc"
