// Faults on the simulated line under the tariff page, the daily-schedule
// editor and the LCD page that once let the tool write something the meter
// did not have, or hide what it needs, while the window said all went well.
// One row per fault: the line is set up, the operator acts, and the row
// checks what went out on the line and what the window says.
#include "fault_text.h"
#include "window_rig.h"

#include "lcd/ui/lcd_page.h"
#include "tariff/daily_editor.h"
#include "tariff/ui/daily_editor_dialog.h"
#include "tariff/ui/tariff_page.h"
#include "tariff/ui/write_choice_dialog.h"
#include "tariff/ui/write_number_dialog.h"
#include "widgets/lamp_button.h"
#include "widgets/message_strip.h"
#include "widgets/operation_gate.h"

#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableWidget>

using namespace rig;
using testsupport::fault;

namespace {

// Meter A: months name daily schedules 1 and 2, every holiday names 3.
// Schedule 1 here also selects tariff 3, which no other schedule does.
void tariffThreeInScheduleOne(LineState& line)
{
    line.meters.front().dailySchedules[1] = {{0, 0, 2}, {7, 0, 3}, {23, 0, 2}};
    line.meters.front().lcd[3] = {4, 10};  // "Активная энергия - 3 т" on the display
}

TariffPage* openTariffPage(WindowRig& r)
{
    r.openWithPassword(false);
    r.w().navButton(MainWindow::NavTariff)->click();
    return r.w().tariffPage();
}

QPushButton* lcdButton(WindowRig& r) { return r.w().navButton(MainWindow::NavLcd); }

ModalScript::Step chooseMode(WriteMode mode)
{
    return on<WriteChoiceDialog>([mode](WriteChoiceDialog* d) {
        (mode == WriteMode::All ? d->allButton() : d->usedOnlyButton())->setChecked(true);
        queuedClick(d->okButton());
    });
}

ModalScript::Step acceptBox()
{
    return on<QMessageBox>([](QMessageBox* box) { queuedClick(box->button(QMessageBox::Ok)); });
}

// "Записать в счетчик" on the tariff page in `mode`.
void writeTariffPage(WindowRig& r, WriteMode mode)
{
    ModalScript script;
    script.then(chooseMode(mode));
    r.w().tariffPage()->writeButton()->click();
    QVERIFY(script.done());
    QVERIFY(script.unexpected.isEmpty());
}

// The request frames' payloads of `command` ("05/0e") from `from` on, in hex.
QStringList payloads(WindowRig& r, const QString& command, int from = 0)
{
    QStringList out;
    const auto& all = r.bus->requests();
    const QStringList cmds = r.commands();
    for (int i = from; i < int(all.size()); ++i)
        if (cmds.at(i) == command)
            out.append(QString::fromLatin1(all[i].frame.mid(8, quint8(all[i].frame.at(4))).toHex()));
    return out;
}

// Opens the editor, reads, loads panel 1 and writes it under number 1;
// `beforeWrite` runs between the read and the write (to add a fault or
// change a zone). `check` sees the editor once the write has been answered;
// then the editor is closed.
void editorWriteOfScheduleOne(WindowRig& r, std::function<void(DailyEditorDialog*)> beforeWrite,
                              std::function<void(DailyEditorDialog*)> check)
{
    ModalScript script;
    script.then(on<DailyEditorDialog>([beforeWrite](DailyEditorDialog* d) {
        d->readClicked();
        d->editClicked(1);
        beforeWrite(d);
        queuedClick(d->writeButton());
    }));
    script.then(on<WriteNumberDialog>([](WriteNumberDialog* d) { queuedClick(d->writeButton()); }));
    const int writesBefore = int(r.commands().count(QStringLiteral("05/07")));
    script.then([&r, writesBefore, check](QWidget* modal) {
        auto* d = qobject_cast<DailyEditorDialog*>(modal);
        if (!d || OperationGate::refused() || r.commands().count(QStringLiteral("05/07")) <= writesBefore)
            return false;
        check(d);
        queuedClick(d->closeButton());
        return true;
    });
    r.w().tariffPage()->editorButton()->click();
    QVERIFY(script.done());
    QVERIFY(script.unexpected.isEmpty());
}

QString lcdReason(const QString& why) { return TariffPageText::LcdUnavailable.arg(why); }

}  // namespace

Q_DECLARE_METATYPE(rig::FaultCase)

class TestTariffFaults : public QObject {
    Q_OBJECT
private slots:
    void faultCases_data();
    void faultCases();
};

void TestTariffFaults::faultCases_data()
{
    QTest::addColumn<FaultCase>("fc");

    // A whole read opens "ЖКИ"; a re-read that could not read daily
    // schedule 1 does not know whether tariff 3 is in use: "ЖКИ" closes,
    // the page says why, and an LCD write that would hide tariff 3 (pressed
    // through assistive technology on the page shown before) is refused
    // before anything is sent.
    QTest::newRow("re-read with a daily schedule refused, then an LCD write") << FaultCase{
        tariffThreeInScheduleOne, [](WindowRig& r) {
            TariffPage* page = openTariffPage(r);
            QVERIFY(lcdButton(r)->isEnabled());
            QCOMPARE(r.w().tariffsInUse(), (TariffsInUse{1, 2, 3}));
            lcdButton(r)->click();
            LcdPage* lcd = r.w().lcdPage();
            QVERIFY(lcd->table().row(4).visible);

            r.bus->addFault(fault(QStringLiteral("status:06/0a:1:2")));
            r.w().navButton(MainWindow::NavTariff)->click();
            QVERIFY(!lcdButton(r)->isEnabled());
            const QString why = QStringLiteral("не известны зоны суточных расписаний № 1");
            QCOMPARE(lcdButton(r)->accessibleDescription(), why);
            QVERIFY2(page->noteLabel()->text().endsWith(lcdReason(why)), qPrintable(page->noteLabel()->text()));
            QCOMPARE(page->noteLabel()->accessibleName(), page->noteLabel()->text());

            lcd->table().toggle(4);  // tariff 3's energy off
            const int mark = r.heard();
            ModalScript script;
            script.then(acceptBox());
            lcd->writeClicked();
            QVERIFY(script.done());
            QCOMPARE(script.boxes, QStringList{QStringLiteral("Ошибка| Сначала считайте\nтарифное расписание.\n\n"
                                                              "Не известны тарифы в работе: ") +
                                               why + QStringLiteral(".")});
            QCOMPARE(r.commands(mark), QStringList{});
            QCOMPARE(r.meter().state().lcd[3], (sim::LcdSlot{4, 10}));
        }};

    // The holidays were not read: a file saved now would say the meter has
    // none, and writing it back would erase them.
    QTest::newRow("failed holiday read, then save") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        r.bus->addFault(fault(QStringLiteral("crc:06/06:1")));
        r.w().navButton(MainWindow::NavTariff)->click();
        TariffPage* page = r.w().tariffPage();
        bool asked = false;
        page->chooseFile = [&asked](bool) {
            asked = true;
            return QString();
        };
        ModalScript script;
        script.then(acceptBox());
        page->saveButton()->click();
        QVERIFY(script.done());
        QCOMPARE(script.boxes, QStringList{QStringLiteral(
                                   "Ошибка|Страница считана из счетчика не полностью, файл не сохранен.\n\n"
                                   "Не считаны: праздничные дни.\n\nПеречитайте ТР и праздники.")});
        QVERIFY(!asked);
        QVERIFY(QDir(r.files->folders().schedules()).entryList(QDir::Files).isEmpty());
        // The holidays are not written from the unread table either.
        const int mark = r.heard();
        writeTariffPage(r, WriteMode::UsedOnly);
        QVERIFY(!r.commands(mark).contains(QStringLiteral("05/04")));
        QCOMPARE(r.meter().state().holidays.size(), std::size_t(8));
    }};

    // Daily schedule 3 rules only the holidays and selects tariff 4: mode 0
    // does not send it, but its energy stays on the display, and the LCD
    // page does not let it be switched off.
    QTest::newRow("mode 0, a holiday-only schedule with its own tariff") << FaultCase{
        [](LineState& line) { line.meters.front().dailySchedules[3] = {{0, 0, 4}}; }, [](WindowRig& r) {
            openTariffPage(r);
            QCOMPARE(r.w().tariffsInUse(), (TariffsInUse{1, 2, 4}));
            const int mark = r.heard();
            writeTariffPage(r, WriteMode::UsedOnly);
            const QStringList daily = payloads(r, QStringLiteral("05/07"), mark);
            QCOMPARE(daily.size(), 2);  // schedules 1 and 2 only
            QVERIFY(daily.at(0).startsWith(QStringLiteral("01")) && daily.at(1).startsWith(QStringLiteral("02")));
            QCOMPARE(payloads(r, QStringLiteral("05/0e"), mark),
                     QStringList{QStringLiteral("000100020a030a0400050a")});
            QCOMPARE(r.panel(MainWindow::PanelModel), TariffPageText::Written);
            QVERIFY(lcdButton(r)->isEnabled());

            lcdButton(r)->click();
            LcdPage* lcd = r.w().lcdPage();
            QCOMPARE(lcd->table().row(5).time, 10);
            // The display list the write left: energy 0 and tariff 3 on
            // without a time (switched off here), tariffs 1, 2 and 4 on for
            // 10 s.
            lcd->table().toggle(1);
            lcd->table().toggle(4);
            lcd->table().toggle(5);  // tariff 4's energy off
            const int before = r.heard();
            ModalScript script;
            script.then(acceptBox());
            lcd->writeButton()->click();
            QVERIFY(script.done());
            QVERIFY2(script.boxes.value(0).contains(QStringLiteral("Тариф № 4 входит")),
                     qPrintable(script.boxes.value(0)));
            QCOMPARE(r.heard(), before);
        }};

    // A garbled reply to January's write: the month is read back, found as
    // sent, and the write is whole.
    QTest::newRow("bad checksum on a month write, read back as sent") << FaultCase{{}, [](WindowRig& r) {
        TariffPage* page = openTariffPage(r);
        r.bus->addFault(fault(QStringLiteral("crc:05/08:1")));
        const int mark = r.heard();
        writeTariffPage(r, WriteMode::UsedOnly);
        QCOMPARE(r.commands(mark).mid(0, 3), (QStringList{"05/08", "06/0b", "05/08"}));
        QCOMPARE(payloads(r, QStringLiteral("06/0b"), mark), QStringList{QStringLiteral("0101")});
        QCOMPARE(r.panel(MainWindow::PanelModel), TariffPageText::Written);
        QCOMPARE(page->noteLabel()->text(), QString());
        QVERIFY(lcdButton(r)->isEnabled());
    }};

    // The same, and the read-back garbled too: not called unwritten, not
    // called written; "ЖКИ" waits for a re-read.
    QTest::newRow("bad checksum on a month write and its read-back") << FaultCase{{}, [](WindowRig& r) {
        TariffPage* page = openTariffPage(r);
        r.bus->addFault(fault(QStringLiteral("crc:05/08:1")));
        r.bus->addFault(fault(QStringLiteral("crc:06/0b:1")));
        const int mark = r.heard();
        writeTariffPage(r, WriteMode::UsedOnly);
        QCOMPARE(r.commands(mark).mid(0, 3), (QStringList{"05/08", "06/0b", "05/08"}));
        QCOMPARE(r.panel(MainWindow::PanelModel), TariffPageText::NotWritten);
        const QString note = page->noteLabel()->text();
        QVERIFY2(note.startsWith(QStringLiteral("Запись не подтверждена (ответ счетчика искажен): месяцы Январь")),
                 qPrintable(note));
        QVERIFY2(!note.contains(QStringLiteral("Не записано")), qPrintable(note));
        QVERIFY(!lcdButton(r)->isEnabled());
        QVERIFY2(note.endsWith(lcdReason(TariffText::WriteUnconfirmed)), qPrintable(note));
    }};

    // The editor's write of schedule 1 answered with a garbled reply, and
    // the schedule cannot be read back: the panel is not shown as the
    // meter's, and closing does not list the old zones as written.
    QTest::newRow("bad checksum on an editor write") << FaultCase{{}, [](WindowRig& r) {
        openTariffPage(r);
        QString note;
        QString panel;
        editorWriteOfScheduleOne(
            r,
            [&r](DailyEditorDialog*) {
                r.bus->addFault(fault(QStringLiteral("crc:05/07:1")));
                r.bus->addFault(fault(QStringLiteral("crc:06/0a:1")));
            },
            [&](DailyEditorDialog* d) {
                note = d->writeNote()->text();
                panel = d->panelGrid(1)->item(0, 0)->text();
            });
        QCOMPARE(note, QStringLiteral("Запись суточного расписания № 1 не подтверждена: ответ счетчика искажен "
                                      "(ошибка CRC); перечитать его не удалось."));
        QCOMPARE(panel, EditorUiText::NotRead);
        const TariffModel& model = r.w().tariffModel();
        QCOMPARE(*findBlock(model.listing, 1), QStringList{TariffText::NotReadLine});
        QVERIFY(!lcdButton(r)->isEnabled());
        QCOMPARE(model.tariffsUnknownReason, QStringLiteral("не известны зоны суточных расписаний № 1"));
    }};

    // A garbled reply to the editor's write, read back as sent: written.
    QTest::newRow("bad checksum on an editor write, read back as sent") << FaultCase{{}, [](WindowRig& r) {
        openTariffPage(r);
        QString note = QStringLiteral("-");
        editorWriteOfScheduleOne(
            r, [&r](DailyEditorDialog*) { r.bus->addFault(fault(QStringLiteral("crc:05/07:1"))); },
            [&](DailyEditorDialog* d) { note = d->writeNote()->text(); });
        QCOMPARE(note, QString());
        QCOMPARE(r.commands().mid(r.commands().lastIndexOf(QStringLiteral("05/07"))),
                 (QStringList{"05/07", "06/0a"}));
        QVERIFY(lcdButton(r)->isEnabled());
    }};

    // The editor's write of a changed schedule 1 met by silence on every
    // attempt: the meter took it all the same. Read back, it is written, the
    // panel shows it, and the tariffs in use follow (tariff 4 now).
    QTest::newRow("editor write met by silence, read back as sent") << FaultCase{{}, [](WindowRig& r) {
        openTariffPage(r);
        QString note = QStringLiteral("-");
        QString panelTariff;
        editorWriteOfScheduleOne(
            r,
            [&r](DailyEditorDialog* d) {
                d->editGrid()->item(0, 2)->setText(QStringLiteral("4"));
                r.bus->addFault(fault(QStringLiteral("silence:05/07:3")));
            },
            [&](DailyEditorDialog* d) {
                note = d->writeNote()->text();
                panelTariff = d->panelGrid(1)->item(0, 2)->text();
            });
        QCOMPARE(note, QString());
        QCOMPARE(panelTariff, QStringLiteral("4"));
        QCOMPARE(r.meter().state().dailySchedules.at(1).front().tariff, 4);
        QCOMPARE(r.w().tariffsInUse(), (TariffsInUse{1, 2, 4}));
        QVERIFY(lcdButton(r)->isEnabled());
    }};

    // A holiday reply with a good checksum that ends inside a record: the table is not read, and the write leaves the meter's
    // holidays alone.
    QTest::newRow("holiday reply cut inside a record") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        r.bus->addFault(fault(QStringLiteral("short:06/06:1:23")));
        r.w().navButton(MainWindow::NavTariff)->click();
        TariffPage* page = r.w().tariffPage();
        QCOMPARE(page->holidayGrid()->rowCount(), 0);
        QCOMPARE(page->holidayGrid()->toolTip(), TariffPageText::NotRead);
        QVERIFY2(page->noteLabel()->text().contains(QStringLiteral("Не считаны: праздничные дни")),
                 qPrintable(page->noteLabel()->text()));
        QVERIFY(!lcdButton(r)->isEnabled());
        const int mark = r.heard();
        writeTariffPage(r, WriteMode::UsedOnly);
        QVERIFY(!r.commands(mark).contains(QStringLiteral("05/04")));
        QCOMPARE(r.meter().state().holidays.size(), std::size_t(8));
        QVERIFY2(page->noteLabel()->text().contains(QStringLiteral("праздничные дни (таблица праздников не считана)")),
                 qPrintable(page->noteLabel()->text()));
    }};

    // The same for a zone list: daily schedule 1 is not shown shorter.
    QTest::newRow("zone reply cut inside a record") << FaultCase{{}, [](WindowRig& r) {
        r.openWithPassword(false);
        r.bus->addFault(fault(QStringLiteral("short:06/0a:1:1")));
        r.w().navButton(MainWindow::NavTariff)->click();
        QCOMPARE(*findBlock(r.w().tariffModel().listing, 1), QStringList{TariffText::NotReadLine});
        QVERIFY(!lcdButton(r)->isEnabled());
    }};

    // Dated rows without a month, or without a daily schedule: the check
    // before the write names the row on the strip and nothing is sent.
    QTest::newRow("dated holiday row without a month or a schedule") << FaultCase{{}, [](WindowRig& r) {
        TariffPage* page = openTariffPage(r);
        TariffModel& model = r.w().tariffModel();
        const QList<HolidayEntry> read = model.holidays;
        for (const auto& [row, expected] :
             {std::pair{HolidayEntry{QStringLiteral("15"), QString(), 1, 0}, QStringLiteral("Строка 1: не выбран месяц ")},
              std::pair{HolidayEntry{QStringLiteral("15"), QStringLiteral("марта"), 0, 3},
                        QStringLiteral("Строка 5: не выбран № т.р. ")}}) {
            model.holidays = read;
            model.holidays.append(row);
            page->showModel();
            const int mark = r.heard();
            ModalScript script;
            page->writeButton()->click();
            QVERIFY(script.unexpected.isEmpty());
            QCOMPARE(r.heard(), mark);
            QVERIFY(page->messageStrip()->isVisible());
            QCOMPARE(page->messageStrip()->text(), expected);
            QCOMPARE(page->messageStrip()->accessibleName(), expected);
        }
    }};

    // A meter without daily schedules: the editor lists none, and closing
    // it leaves no schedule 1 that was never asked for.
    QTest::newRow("editor read of a meter with no daily schedules") << FaultCase{
        [](LineState& line) { line.meters.front().dailyScheduleCount = 0; }, [](WindowRig& r) {
            TariffPage* page = openTariffPage(r);
            const int mark = r.heard();
            QString note;
            ModalScript script;
            script.then(on<DailyEditorDialog>([&note](DailyEditorDialog* d) {
                d->readClicked();
                note = d->readNote()->text();
                queuedClick(d->closeButton());
            }));
            page->editorButton()->click();
            QVERIFY(script.done());
            QCOMPARE(payloads(r, QStringLiteral("06/0a"), mark), QStringList{QStringLiteral("00")});
            QCOMPARE(note, EditorUiText::NoSchedules);
            const TariffModel& model = r.w().tariffModel();
            QVERIFY(model.listing.isEmpty());
            QVERIFY(model.used.empty());
            QVERIFY(page->listingView()->toPlainText().isEmpty());
        }};
}

void TestTariffFaults::faultCases()
{
    QFETCH(FaultCase, fc);
    WindowRig r(fc.line);
    fc.act(r);
}

QTEST_MAIN(TestTariffFaults)
#include "tst_tariff_faults.moc"
