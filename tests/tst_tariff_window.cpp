// The tariff page in the main window on simulated meter A in virtual time:
// the read with its progress, cancel and silent meter; editing, filling and
// the write through the choice dialog; schedule files; the read-only window.
#include "fault_text.h"
#include "window_rig.h"

#include "tariff/schedule_file.h"
#include "tariff/ui/pick_list_delegate.h"
#include "tariff/ui/tariff_page.h"
#include "tariff/ui/write_choice_dialog.h"
#include "widgets/field_flash.h"
#include "widgets/help_panel.h"
#include "widgets/lamp_button.h"
#include "widgets/progress_window.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableWidget>

using namespace rig;
using testsupport::fault;

namespace {

// Collects the texts of columns from..to, inclusive, in row r; a cell with no item gives an empty
// string, so unread rows compare as empty instead of failing on a null item. For example,
// row(grid, 0, 1, 7) yields seven strings, one each for columns 1 to 7.
QStringList row(QTableWidget* grid, int r, int from, int to)
{
    QStringList out;
    for (int c = from; c <= to; ++c)
        out.append(grid->item(r, c) ? grid->item(r, c)->text() : QString());
    return out;
}

// A scripted step for the write choice dialog: it checks the radio button for the mode and clicks
// OK through queuedClick.
ModalScript::Step chooseMode(WriteMode mode)
{
    return on<WriteChoiceDialog>([mode](WriteChoiceDialog* d) {
        (mode == WriteMode::All ? d->allButton() : d->usedOnlyButton())->setChecked(true);
        queuedClick(d->okButton());
    });
}

// Records each progress step text through the static ProgressWindow::stepObserver. Because the
// observer is static and captures this, only one StepLog should be alive at a time.
struct StepLog {
    StepLog(int cancelAt = -1)
    {
        ProgressWindow::stepObserver = [this, cancelAt](ProgressWindow& w, const QString& text, int, int) {
            texts.append(text);
            // The text is appended before the count is compared, so cancelAt counts from one: with
            // cancelAt 3, cancel is requested on the third step.
            if (cancelAt >= 0 && texts.size() == cancelAt)
                w.requestCancel();
        };
    }
    // Clears the static observer, so a later progress window does not call into a destroyed log.
    ~StepLog() { ProgressWindow::stepObserver = {}; }
    QStringList texts;
};

}  // namespace

class TestTariffWindow : public QObject {
    Q_OBJECT
private slots:
    void readProgress_data();
    void readProgress();
    void editFillAndWrite();
    void holidayCheckStopsTheWrite_data();
    void holidayCheckStopsTheWrite();
    void writeFailureIsNotReportedAsSuccess();
    void filesSaveAndLoad();
    void readOnlySession();
    void typedValues_data();
    void typedValues();
};

// In a whole read, steps is 16: twelve months, the holiday step and three daily schedules, as the
// texts checked below show. readMonths is how many tariff grid rows must hold data.
void TestTariffWindow::readProgress_data()
{
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<int>("cancelAt");  // step at which "Отмена" is pressed; -1: never
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("readMonths");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("lcdEnabled");

    QTest::newRow("whole read") << QString() << -1 << 16 << 12 << QString() << true;
    QTest::newRow("cancel after three months") << QString() << 3 << 3 << 3 << "Чтение отменено" << false;
    // The fault text goes to fault() as it stands; its fields are not interpreted here.
    QTest::newRow("silent meter") << "silence:06/0b:-1" << -1 << 1 << 0 << "Счетчик не отвечает" << false;
}

void TestTariffWindow::readProgress()
{
    QFETCH(QString, faultText);
    QFETCH(int, cancelAt);
    QFETCH(int, steps);
    QFETCH(int, readMonths);
    QFETCH(QString, note);
    QFETCH(bool, lcdEnabled);

    WindowRig rig;
    rig.openWithPassword(false);
    // The fault is added before the navigation click, because that click starts the read that has
    // to meet it.
    if (!faultText.isEmpty())
        rig.bus->addFault(fault(faultText));
    // The log is built before the click, so the observer sees the first step ("0 из 12 месяцев").
    StepLog log(cancelAt);
    // The mark taken before the click limits commands(before) to the requests of this read.
    const int before = rig.heard();
    rig.w().navButton(MainWindow::NavTariff)->click();

    TariffPage* page = rig.w().tariffPage();
    QCOMPARE(rig.w().currentPage(), int(MainWindow::PageRasp));
    QCOMPARE(int(log.texts.size()), steps);
    QCOMPARE(log.texts.first(), QStringLiteral("Чтение тарифного расписания: 0 из 12 месяцев"));
    if (steps == 16) {
        QCOMPARE(log.texts.at(11), QStringLiteral("Чтение тарифного расписания: 11 из 12 месяцев"));
        QCOMPARE(log.texts.at(12), QStringLiteral("Чтение праздничных дней"));
        QCOMPARE(log.texts.mid(13), (QStringList{"Чтение суточного расписания 1", "Чтение суточного расписания 2",
                                                 "Чтение суточного расписания 3"}));
    }
    // A silent meter: one exchange with its repeats, nothing after it.
    const QStringList heard = rig.commands(before);
    // With a fault, every request heard is the first command repeated, at most three of them.
    // Without one, each progress step matches exactly one request.
    if (!faultText.isEmpty()) {
        QVERIFY(heard.size() <= 3);
        QCOMPARE(heard.count(QStringLiteral("06/0b")), int(heard.size()));
    } else {
        QCOMPARE(int(heard.size()), steps);
    }

    QTableWidget* grid = page->tariffGrid();
    // A read month shows schedule 1 in columns 1–5 and schedule 2 in 6–7. An unread month is
    // blank, and its column 0 tooltip says it was not read. With cancelAt 3, months 0–2 are read
    // and rows 3–11 are blank.
    for (int m = 0; m < 12; ++m) {
        const bool read = m < readMonths;
        const QStringList expected = read ? QStringList{"1", "1", "1", "1", "1", "2", "2"} : QStringList(7, QString());
        QCOMPARE(row(grid, m, 1, 7), expected);
        QCOMPARE(grid->item(m, 0)->toolTip(), read ? QString() : TariffPageText::NotRead);
    }
    // The meter's eight holidays appear only after a whole read; a cancelled or silent read leaves
    // the holiday table empty.
    QCOMPARE(page->holidayGrid()->rowCount(), steps == 16 ? 8 : 0);
    if (note.isEmpty())
        QVERIFY(page->noteLabel()->text().isEmpty());
    else
        QVERIFY2(page->noteLabel()->text().startsWith(note), qPrintable(page->noteLabel()->text()));
    // "ЖКИ" opens only after a whole read in a read/write session.
    QCOMPARE(rig.w().navButton(MainWindow::NavLcd)->isEnabled(), lcdEnabled);
    // A partial read must leave the tariffs in use empty rather than report some of them.
    const TariffsInUse tariffs = steps == 16 ? TariffsInUse{1, 2} : TariffsInUse{};
    QCOMPARE(rig.w().tariffsInUse(), tariffs);
}

void TestTariffWindow::editFillAndWrite()
{
    WindowRig rig;
    rig.openWithPassword(false);
    rig.w().navButton(MainWindow::NavTariff)->click();
    TariffPage* page = rig.w().tariffPage();
    QCOMPARE(page->listingView()->toPlainText().split(QLatin1Char('\n')).first(), listingHeader(1));
    QCOMPARE(page->usedNumberList(), (QStringList{"1", "2", "3"}));
    // The write button's lamp is green right after a whole read.
    QCOMPARE(page->writeButton()->lampColor(), QColor(0x00, 0x80, 0x00));

    // "Краткое пояснение" twice: the help shown in front, then hidden.
    page->helpButton()->click();
    QVERIFY(page->helpPanel()->isVisible());
    page->helpButton()->click();
    QVERIFY(!page->helpPanel()->isVisible());

    // By weekday: Monday to Friday 3, weekend 2.
    page->modeButton(1)->click();
    QVERIFY(page->weekdayPanel()->isEnabled());
    QVERIFY(!page->monthPanel()->isEnabled());
    QVERIFY(!page->holidayPanel()->isEnabled());
    for (int d = 0; d < 7; ++d)
        page->weekdaySelector(d)->setCurrentText(d < 5 ? QStringLiteral("3") : QStringLiteral("2"));
    page->fillButton()->click();
    // By month: July all 1.
    page->modeButton(2)->click();
    // The month fill runs after the weekday fill and overwrites whole rows. So July becomes all
    // 1s, and January all 3s, wiping out the weekday pattern that was filled before it.
    for (int m = 0; m < 12; ++m)
        page->monthSelector(m)->setCurrentText(m == 6 ? QStringLiteral("1") : QStringLiteral("3"));
    page->fillButton()->click();
    page->modeButton(0)->click();
    QVERIFY(page->holidayPanel()->isEnabled());
    QCOMPARE(row(page->tariffGrid(), 6, 1, 7), QStringList(7, QStringLiteral("1")));
    QCOMPARE(row(page->tariffGrid(), 0, 1, 7), QStringList(7, QStringLiteral("3")));

    // A cell edited by hand goes into the table.
    page->tariffGrid()->item(1, 1)->setText(QStringLiteral("2"));
    QCOMPARE(rig.w().tariffModel().schedule.cells[1][0], QStringLiteral("2"));

    // Insert a holiday row: 25 December, schedule 2.
    page->holidayGrid()->setFocus();
    page->holidayGrid()->setCurrentCell(0, 0);
    // Insert on row 0 adds a row, taking the table from 8 rows to 9. The new row's cells are then
    // filled by text.
    QTest::keyClick(page->holidayGrid(), Qt::Key_Insert);
    QCOMPARE(page->holidayGrid()->rowCount(), 9);
    page->holidayGrid()->item(0, 0)->setText(QStringLiteral("25"));
    page->holidayGrid()->item(0, 1)->setText(QStringLiteral("декабря"));
    page->holidayGrid()->item(0, 2)->setText(QStringLiteral("2"));
    // The month name "декабря" is stored as monthInt 12 in the model.
    QCOMPARE(rig.w().tariffModel().holidays.first().monthInt, 12);

    // The write in mode 0 through the choice dialog.
    ModalScript script;
    script.then(chooseMode(WriteMode::UsedOnly));
    StepLog log;
    const int before = rig.heard();
    page->writeButton()->click();
    QVERIFY(script.done());
    QVERIFY(script.unexpected.isEmpty());
    QCOMPARE(rig.panel(MainWindow::PanelModel), TariffPageText::Written);
    QVERIFY2(page->noteLabel()->text().isEmpty(), qPrintable(page->noteLabel()->text()));
    QCOMPARE(backgroundOf(page->tariffGrid()), FlashColour::Lime);
    QCOMPARE(log.texts.first(), QStringLiteral("Запись тарифного расписания: 0 из 12 месяцев"));
    // The expected order of requests: twelve month writes (05/08), three daily schedules (05/07),
    // the holidays (05/04), then 05/0e. Three 05/07 requests are expected because the used list
    // read earlier is 1, 2, 3.
    QStringList expected;
    for (int i = 0; i < 12; ++i)
        expected.append(QStringLiteral("05/08"));
    expected << "05/07" << "05/07" << "05/07" << "05/04" << "05/0e";
    QCOMPARE(rig.commands(before), expected);

    // The meter keeps it: the holidays sorted, 25 December last.
    const MeterState& m = rig.meter().state();
    QCOMPARE(int(m.months[6][0]), 1);
    QCOMPARE(int(m.months[0][0]), 3);
    QCOMPARE(m.holidays.back(), (Holiday{25, 12, 2}));
    QCOMPARE(page->holidayGrid()->item(8, 0)->text(), QStringLiteral("25"));

    // Re-reading shows the meter's content.
    rig.w().tariffModel().schedule.cells[0][0] = QStringLiteral("9");
    page->rereadButton()->click();
    QCOMPARE(row(page->tariffGrid(), 0, 1, 7), QStringList(7, QStringLiteral("3")));
}

void TestTariffWindow::holidayCheckStopsTheWrite_data()
{
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("message");
    QTest::newRow("31 April") << "апреля" << "31" << TariffText::ThirtyDays;
    QTest::newRow("29 February") << "февраля" << "29" << TariffText::February;
}

void TestTariffWindow::holidayCheckStopsTheWrite()
{
    QFETCH(QString, month);
    QFETCH(QString, day);
    QFETCH(QString, message);
    WindowRig rig;
    rig.openWithPassword(false);
    rig.w().navButton(MainWindow::NavTariff)->click();
    TariffPage* page = rig.w().tariffPage();
    // Row 3 (23 February) gets the bad month, and the bad day is still
    // being typed when "Записать в счетчик" is pressed.
    QTableWidget* grid = page->holidayGrid();
    grid->item(2, 1)->setText(month);
    grid->setCurrentCell(2, 0);
    grid->editItem(grid->item(2, 0));
    auto* editor = qobject_cast<QComboBox*>(grid->indexWidget(grid->model()->index(2, 0)));
    QVERIFY(editor);
    editor->setEditText(day);

    ModalScript script;
    const int before = rig.heard();
    // The check fails before anything is sent: nothing new is heard, and the strip shows the
    // message.
    page->writeButton()->click();
    QCOMPARE(rig.heard(), before);
    QVERIFY(script.unexpected.isEmpty());
    QVERIFY(page->messageStrip()->isVisible());
    QCOMPARE(page->messageStrip()->text(), message);
    // Sorted first: the row stands where its month puts it.
    const int at = page->holidayGrid()->currentRow();
    QCOMPARE(page->holidayGrid()->item(at, 0)->text(), day);
    QCOMPARE(page->holidayGrid()->item(at, 1)->text(), month);
    // A click on the strip hides it; so does the sort.
    QTest::mouseClick(page->messageStrip(), Qt::LeftButton);
    QVERIFY(!page->messageStrip()->isVisible());
    page->writeButton()->click();
    QVERIFY(page->messageStrip()->isVisible());
    page->sortButton()->click();
    QVERIFY(!page->messageStrip()->isVisible());
}

void TestTariffWindow::writeFailureIsNotReportedAsSuccess()
{
    WindowRig rig;
    rig.openWithPassword(false);
    rig.w().navButton(MainWindow::NavTariff)->click();
    TariffPage* page = rig.w().tariffPage();
    // The fault is added after the read, so only the write meets it.
    rig.bus->addFault(fault(QStringLiteral("status:05/08:1:3")));

    // "Отмена" in the dialog sends nothing.
    {
        ModalScript script;
        script.then(on<WriteChoiceDialog>([](WriteChoiceDialog* d) { queuedClick(d->cancelButton()); }));
        const int before = rig.heard();
        page->writeButton()->click();
        QVERIFY(script.done());
        QCOMPARE(rig.heard(), before);
    }

    // January refused, then a cancel after the daily schedules. February's
    // Monday names schedule 7, which the listing does not hold.
    page->tariffGrid()->item(1, 1)->setText(QStringLiteral("7"));
    ModalScript script;
    script.then(chooseMode(WriteMode::All));
    // The cancel falls on the fifteenth step: after the twelve months and three daily schedules.
    // That is why no holiday write (05/04) is heard, as checked below.
    StepLog log(15);
    page->writeButton()->click();
    QVERIFY(script.done());
    QCOMPARE(rig.panel(MainWindow::PanelModel), TariffPageText::NotWritten);
    QCOMPARE(backgroundOf(page->tariffGrid()), FlashColour::Red);
    const QString note = page->noteLabel()->text();
    QVERIFY2(note.contains(QStringLiteral("месяцы Январь")), qPrintable(note));
    QVERIFY2(note.contains(QStringLiteral("праздничные дни")), qPrintable(note));
    QVERIFY2(note.contains(QStringLiteral("список ЖКИ")), qPrintable(note));
    QVERIFY2(note.contains(QStringLiteral("Запись отменена")), qPrintable(note));
    QVERIFY(!rig.commands().contains(QStringLiteral("05/04")));
    // "Перезаписать все" refreshed the pick lists from the listing alone.
    QStringList offered;
    for (int i = 0; i < page->weekdaySelector(0)->count(); ++i)
        offered.append(page->weekdaySelector(0)->itemText(i));
    QCOMPARE(offered, usedNumberList(usedFromListing(rig.w().tariffModel().listing)));
    QVERIFY(!offered.contains(QStringLiteral("7")));
}

void TestTariffWindow::filesSaveAndLoad()
{
    WindowRig rig;
    rig.openWithPassword(false);
    rig.w().navButton(MainWindow::NavTariff)->click();
    TariffPage* page = rig.w().tariffPage();
    TariffModel& model = rig.w().tariffModel();
    // May, row 4, is set to all 3s in the model. showModel then pushes the change to the grid.
    model.schedule.cells[4] = {"3", "3", "3", "3", "3", "3", "3"};
    page->showModel();

    QString chosen = rig.dir.path() + QStringLiteral("/Тарифные расписания/лето");
    // The file chooser is stubbed to return chosen whatever its flag. The save adds ".tr", which
    // is why the test then checks for chosen + ".tr".
    page->chooseFile = [&chosen](bool) { return chosen; };
    page->saveButton()->click();
    QCOMPARE(rig.panel(MainWindow::PanelExchange), QStringLiteral("Файл сохранен - лето.tr"));
    const QString saved = chosen + QStringLiteral(".tr");
    QVERIFY(QFile::exists(saved));

    // Re-read: the edit is gone; load: it is back, with the file's heading.
    page->rereadButton()->click();
    QCOMPARE(model.schedule.cells[4][0], QStringLiteral("1"));
    // A snapshot of the re-read state, compared with the model after the load.
    const TariffModel fromMeter = model;
    chosen = saved;
    page->loadButton()->click();
    QCOMPARE(rig.panel(MainWindow::PanelExchange), QStringLiteral("Загружен файл -лето.tr"));
    QCOMPARE(model.schedule.cells[4][0], QStringLiteral("3"));
    QCOMPARE(page->listingHeading()->text(), QStringLiteral("Суточные расписания\nиз файла"));
    // Loading this file brings back the listing and holidays equal to the meter's, but with the
    // file's heading.
    QCOMPARE(model.listing, fromMeter.listing);
    QCOMPARE(model.holidays, fromMeter.holidays);
    // The meter is untouched by a load: what is known of its tariffs stays,
    // and so does "ЖКИ".
    QVERIFY(model.tariffsInUseKnown);
    QCOMPARE(model.tariffsInUse, fromMeter.tariffsInUse);
    QVERIFY(rig.w().navButton(MainWindow::NavLcd)->isEnabled());

    // A damaged file is refused and the page stays as it was.
    QFile damaged(rig.dir.path() + QStringLiteral("/damaged.tr"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("MQ==\r\nnot a schedule\r\n");
    damaged.close();
    chosen = damaged.fileName();
    // The snapshot lets the test check that the refused load changed neither the model nor the
    // grid.
    const TariffModel before = model;
    ModalScript script;
    script.then(on<QMessageBox>([](QMessageBox* box) { box->accept(); }));
    page->loadButton()->click();
    QVERIFY(script.done());
    QVERIFY2(script.boxes.value(0).contains(QStringLiteral("Особые дни")), qPrintable(script.boxes.value(0)));
    QCOMPARE(model.schedule.cells, before.schedule.cells);
    QCOMPARE(model.listing, before.listing);
    QCOMPARE(model.holidays, before.holidays);
    QCOMPARE(page->tariffGrid()->item(4, 1)->text(), QStringLiteral("3"));
}

void TestTariffWindow::readOnlySession()
{
    WindowRig rig;
    rig.openReadOnly();
    rig.w().navButton(MainWindow::NavTariff)->click();
    TariffPage* page = rig.w().tariffPage();
    QCOMPARE(rig.w().currentPage(), int(MainWindow::PageRasp));
    // In a read-only session, each of these buttons is hidden, not just disabled; the object name
    // is printed if one is not.
    for (QWidget* w : {static_cast<QWidget*>(page->writeButton()), static_cast<QWidget*>(page->fillButton()),
                       static_cast<QWidget*>(page->saveButton()), static_cast<QWidget*>(page->loadButton()),
                       static_cast<QWidget*>(page->sortButton()), static_cast<QWidget*>(page->editorButton())})
        QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
    QVERIFY(!page->helpButton()->isEnabled());
    QVERIFY(!page->modeGroup()->isEnabled());
    QCOMPARE(page->tariffGrid()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(page->holidayGrid()->editTriggers(), QAbstractItemView::NoEditTriggers);
    // No row is inserted into a read-only holiday table.
    page->holidayGrid()->setCurrentCell(0, 0);
    QTest::keyClick(page->holidayGrid(), Qt::Key_Insert);
    QCOMPARE(page->holidayGrid()->rowCount(), 8);
    QVERIFY(rig.w().navButton(MainWindow::NavLcd)->isEnabled());

    // A new parameters read forgets the tariffs of the meter read before.
    QCOMPARE(rig.w().tariffsInUse(), (TariffsInUse{1, 2}));
    // Navigating to parameters starts a new read and must clear the tariffs in use.
    rig.w().navButton(MainWindow::NavParameters)->click();
    QVERIFY(rig.w().tariffsInUse().empty());
}

void TestTariffWindow::typedValues_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("cell");  // "-": the cell keeps its value
    QTest::newRow("in the list") << "2" << QStringList{"1", "2", "3"} << "2";
    QTest::newRow("schedule 7 not in use") << "7" << QStringList{"1", "2", "3"} << "1";
    QTest::newRow("day 45") << "45" << dayList() << "01";
    // With an empty list, accepted gives no value, which shows up as "-".
    QTest::newRow("empty list") << "7" << QStringList{} << "-";
}

void TestTariffWindow::typedValues()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, list);
    QFETCH(QString, cell);
    // value_or("-") turns "no value" into "-". In the rows above, a value not in the list comes
    // back as "1" for the list 1, 2, 3, and "45" comes back as "01" against dayList().
    QCOMPARE(PickListDelegate::accepted(typed, list).value_or(QStringLiteral("-")), cell);
}

QTEST_MAIN(TestTariffWindow)
#include "tst_tariff_window.moc"
