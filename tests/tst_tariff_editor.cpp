// The daily-schedule editor: the checks of the edit table and the payload
// it writes, panels from a reply, the listing left on closing, the read of
// all schedules against the simulator, and a technician's walk through the
// editor in the main window.
#include "fault_text.h"
#include "window_rig.h"

#include "tariff/daily_editor.h"
#include "tariff/ui/daily_editor_dialog.h"
#include "tariff/ui/tariff_page.h"
#include "tariff/ui/write_number_dialog.h"
#include "widgets/lamp_button.h"
#include "widgets/operation_gate.h"
#include "widgets/progress_window.h"

#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>

using namespace rig;
using testsupport::fault;

namespace {

// Builds a full edit table from short row strings. Each row splits on single spaces into hour,
// minute and tariff, so "09 - 1" gives hour "09", an empty minute and tariff "1".
QList<EditRow> rows(const QStringList& cells)
{
    // "hh mm t" per row; "-" for an empty cell.
    QList<EditRow> out;
    for (const QString& row : cells) {
        const QStringList c = row.split(QLatin1Char(' '));
        // QStringList::value returns an empty string past the end, so a row with fewer than three
        // fields leaves its missing cells empty, just like "-".
        auto cell = [&](int i) { return c.value(i) == QLatin1String("-") ? QString() : c.value(i); };
        out.append(EditRow{cell(0), cell(1), cell(2)});
    }
    // The table is padded with blank rows to kEditRows, so Data_Control always sees a full-size
    // table. Trailing blanks must pass, as the "three zones" case shows.
    while (out.size() < kEditRows)
        out.append(EditRow{});
    return out;
}

// Relies on the grid already holding an item in each of the three columns of the row, since it
// only replaces their text; the editor is expected to create those cells itself.
void setRow(QTableWidget* grid, int row, const QString& hour, const QString& minute, const QString& tariff)
{
    grid->item(row, 0)->setText(hour);
    grid->item(row, 1)->setText(minute);
    grid->item(row, 2)->setText(tariff);
}

}  // namespace

class TestTariffEditor : public QObject {
    Q_OBJECT
private slots:
    void checksAndPayload_data();
    void checksAndPayload();
    void panelsFromZones();
    void listingOnClosing();
    void readAllFromMeter_data();
    void readAllFromMeter();
    void editorInTheWindow();
    void refusedWriteSaysWhy();
};

// The row is zero-based, so "gap in row 2" expects 1. Each passing row adds hour, minute and
// tariff bytes whose hex digits match the typed text: "07 30 2" becomes 07 30 02.
void TestTariffEditor::checksAndPayload_data()
{
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<int>("row");  // -1: passes
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("payload");  // after the number 3

    QTest::newRow("three zones") << QStringList{"00 00 1", "07 30 2", "23 00 1"} << -1 << QString()
                                 << QByteArray::fromHex("000001073002230001");
    // Equal start times are refused like earlier ones, so each time must be strictly later than
    // the row above it.
    QTest::newRow("equal times") << QStringList{"07 00 1", "07 00 2"} << 1 << EditorText::Descending << QByteArray();
    QTest::newRow("earlier time") << QStringList{"08 00 1", "07 30 2"} << 1 << EditorText::Descending
                                  << QByteArray();
    // A blank row followed by a filled one is flagged at the blank row. A row filled only in part
    // is flagged at that row, as the next case shows.
    QTest::newRow("gap in row 2") << QStringList{"00 00 1", "- - -", "09 00 2"} << 1 << EditorText::NoValue
                                  << QByteArray();
    QTest::newRow("minute missing in row 3") << QStringList{"00 00 1", "07 00 2", "09 - 1"} << 2
                                             << EditorText::NoValue << QByteArray();
    // With no rows at all the check passes and the payload is empty, so only the number byte
    // remains.
    QTest::newRow("empty table") << QStringList{} << -1 << QString() << QByteArray();
}

void TestTariffEditor::checksAndPayload()
{
    QFETCH(QStringList, table);
    QFETCH(int, row);
    QFETCH(QString, message);
    QFETCH(QByteArray, payload);
    const QList<EditRow> edit = rows(table);
    const auto problem = Data_Control(edit);
    // -1 stands for "no problem", so a passing table and a wrongly flagged row can be told apart
    // in one comparison.
    QCOMPARE(problem ? problem->row : -1, row);
    QCOMPARE(problem ? problem->message : QString(), message);
    // The payload is compared only when the table passes. It is compared as spaced hex so that a
    // mismatch prints readable bytes, and the number 3 is prepended as the first byte.
    if (!problem)
        QCOMPARE(editPayload(3, edit).toHex(' '), (QByteArray(1, 3) + payload).toHex(' '));
}

// Each panel row runs from a zone's start to the next zone's start, and the last one wraps to the
// first: 23:00 ends at 00:00. A lone zone starts and ends at 06:00. The hex record values 0x07,
// 0x30 print as "07:30".
void TestTariffEditor::panelsFromZones()
{
    const QList<PanelRow> three = Data_Processing({ZoneRecord{0, 0, 1}, ZoneRecord{0x07, 0x30, 2}, ZoneRecord{0x23, 0, 1}});
    QCOMPARE(three, (QList<PanelRow>{{"00:00", "07:30", "1"}, {"07:30", "23:00", "2"}, {"23:00", "00:00", "1"}}));
    QCOMPARE(Data_Processing({ZoneRecord{0x06, 0, 4}}), (QList<PanelRow>{{"06:00", "06:00", "4"}}));
    // Converting the panels back into edit rows must recover the typed text of the zone at index
    // 1.
    const QList<EditRow> edit = editRowsFrom(three);
    QCOMPARE(edit.at(1).hour, QStringLiteral("07"));
    QCOMPARE(edit.at(1).minute, QStringLiteral("30"));
    QCOMPARE(edit.at(1).tariff, QStringLiteral("2"));
}

void TestTariffEditor::listingOnClosing()
{
    TariffModel model;
    model.listing = {listingHeader(9), QStringLiteral("  00:00 - 1 тариф")};
    model.used = {9};
    const QList<PanelRow> one{{"00:00", "00:00", "2"}};
    // The four entries are schedules 1 to 4: two with one zone, one not read (nullopt) and one
    // read but empty. Schedule 9 from the old listing is dropped, because used is rebuilt from
    // these entries alone.
    Write_Memo(model, {one, one, std::nullopt, QList<PanelRow>{}});
    QCOMPARE(model.used, (UsedSchedules{1, 2, 3, 4}));
    // An unread schedule gets NotReadLine under its header, while an empty one keeps its header
    // only.
    QCOMPARE(model.listing, (QStringList{listingHeader(1), "  00:00 - 2 тариф", listingHeader(2),
                                         "  00:00 - 2 тариф", listingHeader(3), TariffText::NotReadLine,
                                         listingHeader(4)}));
    // The heading separates its lines with "\n\r". The page label checked in the window test
    // expects "\n" alone.
    QCOMPARE(listingHeading(model.origin), QStringLiteral("Cуточные расписания,\n\rзаписанные в счетчике"));
    QCOMPARE(listingHeading(model.origin).at(0).unicode(), ushort('C'));  // Latin
}

void TestTariffEditor::readAllFromMeter_data()
{
    QTest::addColumn<int>("meterCount");
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<int>("panels");
    QTest::addColumn<QList<int>>("unread");
    QTest::addColumn<QString>("note");
    // A meter holding 15 schedules yields a count of 12 and 12 panels.
    QTest::newRow("15 schedules show 12") << 15 << QString() << 12 << QList<int>{} << QString();
    QTest::newRow("count refused") << 4 << "status:06/0a:1:2" << -1 << QList<int>{}
                                   << "Количество суточных расписаний не считано: Счетчик отказал "
                                      "(Недопустимый параметр команды).";
    QTest::newRow("meter silent") << 4 << "silence:06/0a:-1" << -1 << QList<int>{}
                                  << "Количество суточных расписаний не считано: Счетчик не отвечает.";
    // The meter stops holding schedules 3 and 4 once the count is read.
    QTest::newRow("schedules 3 and 4 refused") << 4 << "shrink" << 4 << QList<int>{3, 4}
                                               << "Не считаны: № 3, 4";
}

void TestTariffEditor::readAllFromMeter()
{
    QFETCH(int, meterCount);
    QFETCH(QString, faultText);
    QFETCH(int, panels);
    QFETCH(QList<int>, unread);
    QFETCH(QString, note);
    // The simulator's first meter is given the schedule count before the window connects.
    WindowRig rig([meterCount](LineState& s) { s.meters.front().dailyScheduleCount = meterCount; });
    rig.openWithPassword(false);
    // Only the status and silence rows become bus faults; "shrink" is acted out through the
    // progress object below.
    if (faultText.startsWith(QLatin1String("status")) || faultText.startsWith(QLatin1String("silence")))
        rig.bus->addFault(fault(faultText));
    // When the first step reports done == 1, the simulated meter is cut to two schedules. The
    // count of 4 has already been read by then, so reads of schedules 3 and 4 are refused.
    struct Shrink final : OperationProgress {
        MeterState* meter = nullptr;
        void step(const QString&, int done, int) override
        {
            if (meter && done == 1)
                meter->dailyScheduleCount = 2;
        }
        // Never cancels, so every schedule up to the count is attempted.
        bool cancelRequested() const override { return false; }
    } progress;
    if (faultText == QLatin1String("shrink"))
        progress.meter = &rig.meter().state();
    const EditorReading r = ReadAllDailySchedules(rig.w().link(), progress);
    QCOMPARE(editorReadNote(r), note);
    // A refused or unanswered count leaves r.count empty, and the note alone carries the reason.
    if (panels < 0) {
        // The count itself was refused: nothing is read.
        QVERIFY(!r.count);
        return;
    }
    QCOMPARE(r.count.value_or(-1), panels);
    QCOMPARE(int(r.schedules.size()), panels);
    // Schedule n must be missing exactly when it is listed in unread, and present otherwise.
    for (int n = 1; n <= panels; ++n)
        QCOMPARE(!r.schedules[n - 1].has_value(), unread.contains(n));
}

void TestTariffEditor::editorInTheWindow()
{
    WindowRig rig;
    rig.openWithPassword(false);
    rig.w().navButton(MainWindow::NavTariff)->click();
    TariffPage* page = rig.w().tariffPage();

    // The steps run in order, one per modal: read and edit schedule 2, change its row 1 to 07:30
    // with tariff 3, then write it under number 5. The last step waits until the editor shows
    // number 5 before it records the panels and closes.
    ModalScript script;
    script.then(on<DailyEditorDialog>([](DailyEditorDialog* d) {
        d->readClicked();
        d->editClicked(2);
        setRow(d->editGrid(), 1, QStringLiteral("07"), QStringLiteral("30"), QStringLiteral("3"));
        queuedClick(d->writeButton());
    }));
    script.then(on<WriteNumberDialog>([](WriteNumberDialog* d) {
        d->numberBox()->setValue(5);
        queuedClick(d->writeButton());
    }));
    QStringList panel5;
    int panels = 0;
    script.then(when<DailyEditorDialog>([](DailyEditorDialog* d) { return d->editedNumber() == 5; },
                                        [&](DailyEditorDialog* d) {
                                            panels = d->panelCount();
                                            for (int r = 0; r < d->panelGrid(5)->rowCount(); ++r)
                                                panel5.append(d->panelGrid(5)->item(r, 0)->text());
                                            queuedClick(d->closeButton());
                                        }));
    // The click opens the editor modally, so the script has run by the time it returns. done()
    // confirms every step was used.
    page->editorButton()->click();
    QVERIFY(script.done());
    QVERIFY(script.unexpected.isEmpty());

    QCOMPARE(panels, 12);
    QCOMPARE(panel5, (QStringList{"00:00", "07:30", "21:00"}));
    const MeterState& m = rig.meter().state();
    // The simulator keeps zones as plain numbers. Schedule 5 is schedule 2 with its 09:00, tariff
    // 1 zone replaced by 07:30, tariff 3.
    QCOMPARE(m.dailySchedules.at(5), (std::vector<Zone>{{0, 0, 2}, {7, 30, 3}, {21, 0, 2}}));
    // Schedule 2 in the meter is unchanged.
    QCOMPARE(m.dailySchedules.at(2), (std::vector<Zone>{{0, 0, 2}, {9, 0, 1}, {21, 0, 2}}));

    const TariffModel& model = rig.w().tariffModel();
    // findBlock gives the listing lines under schedule 5's header, which must match the written
    // zones.
    QCOMPARE(*findBlock(model.listing, 5), (QStringList{"  00:00 - 2 тариф", "  07:30 - 3 тариф", "  21:00 - 2 тариф"}));
    QCOMPARE(int(model.used.size()), 12);
    QCOMPARE(page->listingHeading()->text(), QStringLiteral("Cуточные расписания,\nзаписанные в счетчике"));
    QCOMPARE(page->usedNumberList().size(), 12);
    QVERIFY(page->listingView()->toPlainText().contains(listingHeader(5)));
}

// A write the meter refuses flashes red and says why beside the table; the
// next confirmed write takes the note away.
void TestTariffEditor::refusedWriteSaysWhy()
{
    WindowRig rig;
    rig.openWithPassword(false);
    rig.w().navButton(MainWindow::NavTariff)->click();
    // The fault makes the meter refuse the next 05/07 command, which is the first write; the
    // second write is then answered normally.
    rig.bus->addFault(fault(QStringLiteral("status:05/07:1:2")));

    ModalScript script;
    QStringList notes;
    script.then(on<DailyEditorDialog>([](DailyEditorDialog* d) {
        d->readClicked();
        d->editClicked(1);
        queuedClick(d->writeButton());
    }));
    script.then(on<WriteNumberDialog>([](WriteNumberDialog* d) { queuedClick(d->writeButton()); }));
    // The editor is the active modal again as soon as the number dialog
    // closes, before its write has gone out: read its note only once the
    // write has been answered and the link is idle.
    const auto afterWrite = [&](int writes, std::function<void(DailyEditorDialog*)> act) -> ModalScript::Step {
        const ModalScript::Step step = on<DailyEditorDialog>(std::move(act));
        return [&rig, writes, step](QWidget* modal) {
            return !OperationGate::refused() && rig.commands().count(QStringLiteral("05/07")) >= writes && step(modal);
        };
    };
    script.then(afterWrite(1, [&](DailyEditorDialog* d) {
        // A hidden note is recorded as an empty string, so the second entry shows whether the
        // confirmed write removed it.
        notes.append(d->writeNote()->isVisibleTo(d) ? d->writeNote()->text() : QString());
        queuedClick(d->writeButton());
    }));
    script.then(on<WriteNumberDialog>([](WriteNumberDialog* d) { queuedClick(d->writeButton()); }));
    script.then(afterWrite(2, [&](DailyEditorDialog* d) {
        notes.append(d->writeNote()->isVisibleTo(d) ? d->writeNote()->text() : QString());
        queuedClick(d->closeButton());
    }));
    rig.w().tariffPage()->editorButton()->click();
    QVERIFY(script.done());
    QVERIFY(script.unexpected.isEmpty());
    // The first write leaves the refusal text beside the table, and the second leaves no visible
    // note.
    QCOMPARE(notes, (QStringList{"Суточное расписание № 1 не записано: Счетчик отказал (Недопустимый параметр "
                                 "команды).",
                                 QString()}));
}

QTEST_MAIN(TestTariffEditor)
#include "tst_tariff_editor.moc"
