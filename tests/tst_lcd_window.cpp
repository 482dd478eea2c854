// The LCD page in the main window on simulated meters in virtual time: "ЖКИ"
// across read-only and read/write sessions, a technician's walk (switch a
// parameter on, pick its time, write, re-read), the refusals before a write,
// reads and writes that fail, and the table's life across parameter reads
// and a closed session.
#include "window_rig.h"

#include "tariff/tariff_model.h"
#include "lcd/ui/lcd_page.h"
#include "widgets/field_flash.h"
#include "widgets/lamp_button.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableView>

using namespace rig;

namespace {

const QString kClockHint = QStringLiteral(
    "Вывод времени на ЖКИ можно задать\n   только в одном формате:\n   чч:мм  или  чч:мм:сс");

QAbstractItemModel* model(MainWindow& w) { return w.lcdPage()->grid()->model(); }

QModelIndex cell(MainWindow& w, int k, int column) { return model(w)->index(k - 1, column); }

// The rows shown on, as "k:seconds" joined by ","; "" for none.
QString shownOn(MainWindow& w)
{
    QStringList out;
    for (int k = 1; k <= model(w)->rowCount(); ++k)
        if (cell(w, k, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
            out << QStringLiteral("%1:%2").arg(k).arg(cell(w, k, 2).data().toString());
    return out.join(QLatin1Char(','));
}

// A left click at `x` pixels into the cell (from its left edge).
void clickCell(MainWindow& w, int k, int column, int x = -1)
{
    QTableView* grid = w.lcdPage()->grid();
    const QRect r = grid->visualRect(cell(w, k, column));
    const QPoint at = x < 0 ? r.center() : QPoint(r.left() + x, r.center().y());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
}

// What a whole tariff schedule read leaves in the model, finding `inUse`:
// "ЖКИ" follows it.
void tariffScheduleRead(MainWindow& w, const QList<int>& inUse = {})
{
    TariffModel& model = w.tariffModel();
    model.meter.referenced = ReferencedSchedules{1};
    model.meter.zoneTariffs[1] = TariffsInUse(inUse.begin(), inUse.end());
    refreshTariffsInUse(model);
    w.updateLcdButton();
}

int writesHeard(const WindowRig& rig) { return int(rig.commands().count(QStringLiteral("05/0e"))); }

}  // namespace

class TestLcdWindow : public QObject {
    Q_OBJECT
private slots:
    void readOnlySession();
    void technicianWalk();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void writeWaitsForTariffSchedule();
    void readFails();
    void writeNotConfirmed_data();
    void writeNotConfirmed();
    void tableFollowsTheMeter();
};

void TestLcdWindow::readOnlySession()
{
    WindowRig rig;
    MainWindow& w = rig.w();
    rig.openReadOnly();
    QPushButton* lcd = w.navButton(MainWindow::NavLcd);
    QVERIFY(lcd->isEnabled());
    QCOMPARE(lcd->toolTip(), QStringLiteral("Чтение параметров,\n выводимых на ЖКИ."));

    const int before = rig.heard();
    lcd->click();
    QCOMPARE(rig.commands(before), QStringList{QStringLiteral("06/32")});
    QCOMPARE(w.currentPage(), int(MainWindow::PageLed));
    QCOMPARE(w.page(MainWindow::PageLed)->objectName(), QStringLiteral("Led"));
    QCOMPARE(shownOn(w), QStringLiteral("1:10,2:5,3:5,7:5,10:5,13:5,15:5,17:5,18:5"));
    QCOMPARE(cell(w, 10, 1).data().toString(), QStringLiteral("Напряжение"));
    QCOMPARE(cell(w, 4, 2).data().toString(), QStringLiteral("0"));
    QCOMPARE(w.lcdPage()->grid()->currentIndex().row(), 0);

    // Reading only: no write button, and a click changes nothing.
    QVERIFY(!w.lcdPage()->writeButton()->isVisible());
    QVERIFY(w.lcdPage()->rereadButton()->isVisible());
    clickCell(w, 16, 0);
    QTest::keyClick(w.lcdPage()->grid(), Qt::Key_Space);
    QCOMPARE(shownOn(w), QStringLiteral("1:10,2:5,3:5,7:5,10:5,13:5,15:5,17:5,18:5"));
    QVERIFY(!(cell(w, 1, 2).flags() & Qt::ItemIsEditable));
}

void TestLcdWindow::technicianWalk()
{
    WindowRig rig;
    MainWindow& w = rig.w();
    rig.openWithPassword();
    QPushButton* lcd = w.navButton(MainWindow::NavLcd);
    QVERIFY(!lcd->isEnabled());
    QCOMPARE(lcd->toolTip(), QStringLiteral(" Сначала считайте\nтарифное расписание."));
    tariffScheduleRead(w);
    lcd->click();
    QCOMPARE(w.currentPage(), int(MainWindow::PageLed));
    LcdPage* page = w.lcdPage();
    QVERIFY(page->writeButton()->isVisible());
    QVERIFY(page->grid()->toolTip().isEmpty());

    // One click anywhere in the cell, not only on the box: "Температура (t)"
    // on at 5 s; the grid's hint tells about the clock formats.
    QCOMPARE(cell(w, 16, 1).data().toString(), QStringLiteral("Температура (t)"));
    clickCell(w, 16, 0, 70);
    QCOMPARE(cell(w, 16, 2).data().toString(), QStringLiteral("5"));
    QCOMPARE(page->grid()->toolTip(), kClockHint);
    QCOMPARE(cell(w, 16, 0).data(Qt::BackgroundRole), QVariant());
    QCOMPARE(cell(w, 4, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(221, 221, 221));

    // Its time from the list: a click on the time opens it.
    clickCell(w, 16, 2);
    auto* list = page->grid()->findChild<QComboBox*>();
    QVERIFY(list);
    QCOMPARE(list->maxVisibleItems(), 8);
    QCOMPARE(list->count(), 9);
    const int ten = list->findText(QStringLiteral("10"));
    list->setCurrentIndex(ten);
    emit list->activated(ten);
    QCOMPARE(cell(w, 16, 2).data().toString(), QStringLiteral("10"));

    // Space on row 14 from the keyboard: the short clock replaces the long.
    page->grid()->setCurrentIndex(cell(w, 14, 0));
    QTest::keyClick(page->grid(), Qt::Key_Space);
    QCOMPARE(shownOn(w), QStringLiteral("1:10,2:5,3:5,7:5,10:5,14:5,15:5,16:10,17:5,18:5"));
    QCOMPARE(cell(w, 13, 2).data().toString(), QStringLiteral("0"));

    // "Записать": the meter confirms, the grid flashes lime.
    page->writeButton()->click();
    QCOMPARE(rig.meter().state().lcd[15], (sim::LcdSlot{16, 10}));
    QCOMPARE(rig.meter().state().lcd[13], (sim::LcdSlot{14, 5}));
    QCOMPARE(rig.meter().state().lcd[12], (sim::LcdSlot{0, 0}));
    QCOMPARE(cell(w, 5, 1).data(Qt::BackgroundRole).value<QColor>(), FlashColour::Lime);
    QCOMPARE(backgroundOf(page->grid()), FlashColour::Lime);
    QCOMPARE(page->noteLabel()->text(), QStringLiteral("Список параметров ЖКИ записан в счетчик."));
    QCOMPARE(page->writeButton()->lampColor(), QColor(0xFF, 0x00, 0xFF));
    QTRY_COMPARE(cell(w, 5, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(221, 221, 221));

    // "Перечитать" shows what the meter keeps.
    page->rereadButton()->click();
    QCOMPARE(shownOn(w), QStringLiteral("1:10,2:5,3:5,7:5,10:5,14:5,15:5,16:10,17:5,18:5"));
    QVERIFY(page->noteLabel()->text().isEmpty());
}

void TestLcdWindow::refusedBeforeSending_data()
{
    QTest::addColumn<QList<int>>("inUse");
    QTest::addColumn<QList<int>>("toggles");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<bool>("lampLit");

    QTest::newRow("energy of a tariff in use")
        << QList<int>{1, 2} << QList<int>{3}
        << QStringLiteral("Ошибка|     Тариф № 2 входит \n    в тарифное расписание.\nВывод на ЖКИ запрещать нельзя!")
        << 3 << true;
    // Left by a tariff-schedule write: energy 0 on with no time.
    QTest::newRow("on without a time") << QList<int>{} << QList<int>{}
                                       << QStringLiteral("Ошибка|Время вывода на ЖКИ параметра\n\n  "
                                                         "Активная энергия - 0 т\n\nне заполнено!")
                                       << 1 << false;
}

void TestLcdWindow::refusedBeforeSending()
{
    QFETCH(QList<int>, inUse);
    QFETCH(QList<int>, toggles);
    QFETCH(QString, box);
    QFETCH(int, currentRow);
    QFETCH(bool, lampLit);

    WindowRig rig([](LineState& line) { line.meters.front().lcd[0] = {1, 0}; });
    MainWindow& w = rig.w();
    rig.openWithPassword();
    if (!toggles.isEmpty())
        rig.meter().state().lcd[0] = {1, 10};
    // What a tariff schedule read would have found in use.
    tariffScheduleRead(w, inUse);
    w.navButton(MainWindow::NavLcd)->click();
    for (int k : toggles)
        clickCell(w, k, 0);

    const int before = rig.heard();
    ModalScript script;
    script.then(on<QMessageBox>([](QMessageBox* b) { queuedClick(b->button(QMessageBox::Ok)); }));
    w.lcdPage()->writeButton()->click();
    QVERIFY(script.done());
    QCOMPARE(script.boxes, QStringList{box});
    QCOMPARE(rig.heard(), before);  // nothing sent
    QCOMPARE(w.lcdPage()->grid()->currentIndex().row(), currentRow - 1);
    QCOMPARE(w.lcdPage()->writeButton()->lampColor() == QColor(Qt::red), lampLit);
}

void TestLcdWindow::writeWaitsForTariffSchedule()
{
    // Read in read-only, then the password through "Уровень доступа": the
    // page is still shown, "Записать" with it, but the tariffs in use are
    // not known yet.
    WindowRig rig;
    MainWindow& w = rig.w();
    rig.openReadOnly();
    w.navButton(MainWindow::NavLcd)->click();
    ModalScript level;
    level.then(typePassword(kPasswordA));
    w.accessLevelButton()->click();
    QVERIFY(level.done());
    LcdPage* page = w.lcdPage();
    QCOMPARE(w.currentPage(), int(MainWindow::PageLed));
    QVERIFY(page->writeButton()->isVisible());
    clickCell(w, 3, 0);  // tariff 2's energy off

    const int before = rig.heard();
    ModalScript script;
    script.then(on<QMessageBox>([](QMessageBox* b) { queuedClick(b->button(QMessageBox::Ok)); }));
    page->writeButton()->click();
    QVERIFY(script.done());
    QCOMPARE(script.boxes, QStringList{QStringLiteral("Ошибка| Сначала считайте\nтарифное расписание.\n\n"
                                                      "Не известны тарифы в работе: тарифное расписание не считано.")});
    QCOMPARE(rig.heard(), before);

    // Once the schedule is read, "ЖКИ" reads with its reading hint, and the
    // write goes.
    tariffScheduleRead(w);
    QCOMPARE(w.navButton(MainWindow::NavLcd)->toolTip(), QStringLiteral("Чтение параметров,\n выводимых на ЖКИ."));
    page->writeButton()->click();
    QCOMPARE(writesHeard(rig), 1);
    QCOMPARE(rig.meter().state().lcd[2], (sim::LcdSlot{0, 0}));
}

void TestLcdWindow::readFails()
{
    WindowRig rig([](LineState& line) { line.faults.push_back(*Fault::parse(QStringLiteral("silence:06/32:3"))); });
    MainWindow& w = rig.w();
    rig.openWithPassword();
    tariffScheduleRead(w);
    w.navButton(MainWindow::NavLcd)->click();

    // Shown as not read: blank boxes and times, no write, the cause named.
    LcdPage* page = w.lcdPage();
    QCOMPARE(w.currentPage(), int(MainWindow::PageLed));
    QCOMPARE(rig.panel(MainWindow::PanelExchange), QStringLiteral("Счетчик НЕ отвечает! "));
    QCOMPARE(model(w)->rowCount(), 18);
    for (int k = 1; k <= 18; ++k) {
        QVERIFY(!cell(w, k, 0).data(Qt::CheckStateRole).isValid());
        QCOMPARE(cell(w, k, 2).data().toString(), QString());
    }
    QVERIFY(!page->writeButton()->isEnabled());
    QCOMPARE(page->noteLabel()->text(), QStringLiteral("Список параметров ЖКИ не считан: счетчик не ответил."));
    clickCell(w, 16, 0);
    QCOMPARE(shownOn(w), QString());

    // The next read gets the list.
    page->rereadButton()->click();
    QCOMPARE(shownOn(w), QStringLiteral("1:10,2:5,3:5,7:5,10:5,13:5,15:5,17:5,18:5"));
    QVERIFY(page->writeButton()->isEnabled());
    QVERIFY(page->noteLabel()->isHidden());
}

void TestLcdWindow::writeNotConfirmed_data()
{
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<QString>("note");

    QTest::newRow("refused") << "status:05/0E:1:3"
                             << QStringLiteral("Список параметров ЖКИ НЕ записан: счетчик отказал "
                                               "(Выполнение сейчас команды не возможно).");
    QTest::newRow("silent") << "silence:05/0E"
                            << QStringLiteral("Запись списка не подтверждена: счетчик не ответил.");
}

void TestLcdWindow::writeNotConfirmed()
{
    QFETCH(QString, faultText);
    QFETCH(QString, note);

    WindowRig rig;
    MainWindow& w = rig.w();
    rig.openWithPassword();
    tariffScheduleRead(w);
    w.navButton(MainWindow::NavLcd)->click();
    clickCell(w, 16, 0);
    rig.bus->addFault(*Fault::parse(faultText));

    LcdPage* page = w.lcdPage();
    page->writeButton()->click();
    QVERIFY(writesHeard(rig) >= 1);
    QCOMPARE(cell(w, 1, 1).data(Qt::BackgroundRole).value<QColor>(), FlashColour::Red);
    QCOMPARE(page->noteLabel()->text(), note);
    QVERIFY(page->noteLabel()->isVisible());
    QCOMPARE(page->writeButton()->lampColor(), QColor(0xFF, 0x00, 0xFF));
}

void TestLcdWindow::tableFollowsTheMeter()
{
    // A three-phase meter: the names of its variant.
    WindowRig rig({}, QStringLiteral("b"));
    MainWindow& w = rig.w();
    rig.openReadOnly();
    QCOMPARE(model(w)->rowCount(), 18);
    w.navButton(MainWindow::NavLcd)->click();
    QCOMPARE(cell(w, 7, 1).data().toString(), QStringLiteral("Суммарная мощность   (Р)"));
    QVERIFY(!shownOn(w).isEmpty());

    // "Параметры" rebuilds the table: nothing claimed until the next read.
    w.navButton(MainWindow::NavParameters)->click();
    QCOMPARE(model(w)->rowCount(), 18);
    QCOMPARE(shownOn(w), QString());
    QCOMPARE(cell(w, 1, 2).data().toString(), QString());

    // Closing the session empties it.
    ModalScript script;
    script.then([](QWidget* modal) {
        if (!qobject_cast<PasswordDialog*>(modal))
            return false;
        QMetaObject::invokeMethod(modal, &QWidget::close, Qt::QueuedConnection);
        return true;
    });
    w.closeButton()->click();
    QVERIFY(script.done());
    QCOMPARE(model(w)->rowCount(), 0);
}

QTEST_MAIN(TestLcdWindow)
#include "tst_lcd_window.moc"
