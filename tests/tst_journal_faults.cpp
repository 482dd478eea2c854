// A journal read that does not bring the whole journal, through the journal
// page on a simulated meter: a cancel, a meter that falls silent, a batch
// lost to a bad checksum, a refusal or a cut reply, and a record the meter
// writes between entering the page and "Прочитать". One row per case. In
// each the rows carry the meter's own sequence numbers, the progress counts
// the rows that arrived, the page names every gap with its cause, and the
// export, read back by an independent reader, says it is partial both in
// the sheet (a line under the data) and in the proposed file name.
#include "window_rig.h"
#include "journal_rows.h"
#include "xls_readback.h"

#include "journals/journal_read.h"
#include "journals/journal_workbook.h"
#include "journals/ui/journal_page.h"
#include "widgets/progress_window.h"

#include <QComboBox>
#include <QFileInfo>
#include <QJsonObject>

using namespace rig;
using namespace testsupport;

namespace {

// Meter A's journal 3 made longer: 250 written, 100 kept (numbers 151..250),
// 24 records a batch: batches of 151-174, 175-198, 199-222, 223-246, 247-250.
constexpr int kTotal = 250;
constexpr int kDepth = 100;

// The journal-3 batch requests heard from `from` on (header reads left out).
QList<QByteArray> batchFrames(const WindowRig& rig, int from)
{
    QList<QByteArray> out;
    const auto& all = rig.bus->requests();
    for (int i = from; i < int(all.size()); ++i) {
        const QByteArray& f = all[i].frame;
        if (quint8(f.at(6)) == 0x06 && quint8(f.at(7)) == 0x31 && quint8(f.at(11)) != 0)
            out << f;
    }
    return out;
}

}  // namespace

class TestJournalFaults : public QObject {
    Q_OBJECT
private slots:
    void partialReads_data();
    void partialReads();
};

void TestJournalFaults::partialReads_data()
{
    QTest::addColumn<QString>("fault");    // on the line from the start; the third batch is the 5th journal reply
    QTest::addColumn<int>("cancelAt");     // progress step at which "Отмена" is pressed; -1: none
    QTest::addColumn<bool>("powerCut");    // a power-off record written after the page showed the header
    QTest::addColumn<QString>("runs");     // the rows' numbers
    QTest::addColumn<QString>("note");     // the page's note, and the line under the exported data

    QTest::newRow("whole journal") << "" << -1 << false << "151-250" << "";
    // "Отмена" while batch 2 is read: the read stops before batch 3.
    QTest::newRow("cancel before batch 3")
        << "" << 1 << false << "151-198"
        << "Чтение журнала прервано: прочитано 48 из 100 записей; записи 199–250 не считаны: чтение прервано";
    QTest::newRow("silence from batch 3")
        << "silence:06/31+4" << -1 << false << "151-198"
        << "Счетчик не отвечает: прочитано 48 из 100 записей; записи 199–250 не считаны: счетчик не отвечает";
    QTest::newRow("bad checksum in batch 3")
        << "crc:06/31+4:1" << -1 << false << "151-198 223-250"
        << "Прочитано 76 из 100 записей; записи 199–222 не считаны: ошибка CRC в ответе счетчика";
    QTest::newRow("refusal of batch 3")
        << "status:06/31+4:1:2" << -1 << false << "151-198 223-250"
        << "Прочитано 76 из 100 записей; записи 199–222 не считаны: счетчик отказал (Недопустимый параметр команды)";
    QTest::newRow("batch 3 cut off")
        << "cut:06/31+4:1:100" << -1 << false << "151-198 223-250"
        << "Прочитано 76 из 100 записей; записи 199–222 не считаны: ответ счетчика оборван";
    // The meter records a power cut after the page read the header: the
    // oldest record is gone and every number moves on by one.
    QTest::newRow("record added before the read") << "" << -1 << true << "152-251" << "";
}

void TestJournalFaults::partialReads()
{
    QFETCH(QString, fault);
    QFETCH(int, cancelAt);
    QFETCH(bool, powerCut);
    QFETCH(QString, runs);
    QFETCH(QString, note);

    WindowRig rig([&](LineState& s) {
        s.meters.front().journals[kJournalPower] = generatedJournal(kJournalPower, kTotal, kDepth, kMeterClock);
        if (!fault.isEmpty())
            s.faults.push_back(*Fault::parse(fault));
    });
    rig.openReadOnly();
    rig.w().navButton(MainWindow::NavJournals)->click();
    JournalPage* page = rig.w().journalPage();
    QCOMPARE(page->totalField()->text(), QString::number(kTotal));

    auto& journal = rig.meter().state().journals.at(kJournalPower);
    if (powerCut)
        journal.append(powerRecord(kMeterClock.addSecs(600), kMeterClock.addSecs(900)));

    // Each progress step counts the rows that have arrived.
    QStringList stepFaults;
    int steps = 0;
    ProgressWindow::stepObserver = [&](ProgressWindow& w, const QString& text, int done, int total) {
        const int rows = int(page->powerTable().rows.size());
        if (done != rows || total != kDepth || text != JournalText::progress(rows, kDepth))
            stepFaults << QStringLiteral("%1 (%2 rows)").arg(text).arg(rows);
        if (steps++ == cancelAt)
            w.requestCancel();
    };
    const int heard = rig.heard();
    page->readButton()->click();
    ProgressWindow::stepObserver = {};
    QVERIFY2(stepFaults.isEmpty(), qPrintable(stepFaults.join(QStringLiteral("; "))));

    // "Прочитать" read the header again and shows it.
    QCOMPARE(rig.commands(heard).value(0), QStringLiteral("06/31"));
    QCOMPARE(rig.bus->requests()[heard].frame.mid(8, 4), QByteArray::fromHex("03000000"));
    QCOMPARE(page->totalField()->text(), QString::number(journal.total));

    // Every row is the meter's record of that number.
    const JournalTable& table = page->powerTable();
    QCOMPARE(testsupport::numberRuns(table), runs);
    const int first = journal.total - kDepth + 1;
    for (const QStringList& row : table.rows) {
        const int n = row.value(0).toInt();
        QCOMPARE(row, decodePowerRecords(journal.kept[n - first], 1, n).value(0));
    }

    // The page names the gaps and their causes.
    QCOMPARE(page->noteLabel()->accessibleDescription(), note);
    QVERIFY(note.startsWith(page->noteLabel()->text().remove(QChar(0x2026))));
    QCOMPARE(table.partial(), !note.isEmpty());

    // Pressed again with nothing changed on the meter, "Прочитать" asks the
    // same batches.
    if (fault.isEmpty() && cancelAt < 0) {
        const QList<QByteArray> before = batchFrames(rig, heard);
        const int again = rig.heard();
        page->readButton()->click();
        QCOMPARE(batchFrames(rig, again), before);
        QCOMPARE(testsupport::numberRuns(page->powerTable()), runs);
    }

    // The export: the proposed name says partial, and so does the sheet.
    QVERIFY(page->saveButton()->isEnabled());
    QString proposed;
    page->chooseSaveFile = [&](QWidget*, const QString& p) {
        proposed = p;
        return p;
    };
    page->saveButton()->click();
    QCOMPARE(QFileInfo(proposed).fileName(), journalFileName(kJournalPower, QStringLiteral("20210001"), !note.isEmpty()));
    QCOMPARE(QFileInfo(proposed).fileName().contains(QStringLiteral("неполный")), !note.isEmpty());
    QVERIFY(page->pathLabel()->isVisible());

    const int rows = int(table.rows.size());
    const QJsonObject sheet = sheetAt(readBack(proposed, {QStringLiteral("--rows"), QStringLiteral("120")}), 0);
    QCOMPARE(sheet.value(QStringLiteral("name")).toString(), QStringLiteral("0"));
    for (int i = 0; i < rows; ++i)
        QCOMPARE(cellText(sheet, 2 + i, 0), table.rows[i].value(0));
    if (note.isEmpty()) {
        QCOMPARE(sheet.value(QStringLiteral("rows")).toInt(), 2 + rows);
    } else {
        // One empty row under the data, then the note, left-aligned and unframed.
        QCOMPARE(sheet.value(QStringLiteral("rows")).toInt(), 2 + rows + 2);
        QCOMPARE(cellText(sheet, 2 + rows, 0), QString());
        QCOMPARE(cellText(sheet, 2 + rows + 1, 0), note);
        QCOMPARE(cellFormat(sheet, 2 + rows + 1, 0).mid(0, 1), QList<int>{1});
        QCOMPARE(cellFormat(sheet, 2 + rows + 1, 0).value(2), 0);
    }
}

QTEST_MAIN(TestJournalFaults)
#include "tst_journal_faults.moc"
