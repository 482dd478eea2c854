// The journal page in the main window on a simulated meter in virtual time:
// entering the page, the journal choice, a read with its progress steps, a
// cancel after a few batches, a meter that falls silent, and the export
// with its path label, refusal of an open file and the register export.
#include "window_rig.h"

#include "file_helpers.h"
#include "journals/journal_workbook.h"
#include "journals/ui/journal_page.h"
#include "platform/xls_workbook.h"
#include "register/ui/register_page.h"
#include "widgets/progress_window.h"

#include <QComboBox>
#include <QTableView>

using namespace rig;

namespace {

struct Step {
    QString text;
    int done;
    int total;
};

// Watches the progress steps; `cancelAt` presses "Отмена" in that step.
struct StepWatch {
    explicit StepWatch(int cancelAt = -1)
    {
        ProgressWindow::stepObserver = [this, cancelAt](ProgressWindow& w, const QString& text, int done, int total) {
            steps.append({text, done, total});
            if (int(steps.size()) - 1 == cancelAt)
                w.requestCancel();
        };
    }
    ~StepWatch() { ProgressWindow::stepObserver = {}; }
    QStringList texts() const
    {
        QStringList out;
        for (const Step& s : steps)
            out << s.text;
        return out;
    }
    QList<Step> steps;
};

QStringList column(const JournalTable& table, int field)
{
    QStringList out;
    for (const QStringList& row : table.rows)
        out << row.value(field);
    return out;
}

QStringList numbers(int from, int to)
{
    QStringList out;
    for (int n = from; n <= to; ++n)
        out << QString::number(n);
    return out;
}

// Opens meter A and enters the journal page.
JournalPage* enterJournals(WindowRig& rig)
{
    rig.openReadOnly();
    rig.w().navButton(MainWindow::NavJournals)->click();
    return rig.w().journalPage();
}

void chooseJournal(JournalPage* page, int journal)
{
    page->journalBox()->setCurrentIndex(page->journalBox()->findText(QString::number(journal)));
}

}  // namespace

class TestJournalsWindow : public QObject {
    Q_OBJECT
private slots:
    void enteringAndChoosing();
    void readWithProgress();
    void cancelKeepsRowsRead();
    void silentMeterEndsRead();
    void exportAndRefusal();
    void registerExport_data();
    void registerExport();
};

void TestJournalsWindow::enteringAndChoosing()
{
    WindowRig rig;
    JournalPage* page = enterJournals(rig);
    QCOMPARE(rig.w().currentPage(), int(MainWindow::PageJourn));
    // Journal 3's header: 37 written, 100 kept.
    QCOMPARE(page->journalBox()->currentText(), QStringLiteral("3"));
    QCOMPARE(page->totalField()->text(), QStringLiteral("37"));
    QCOMPARE(page->depthField()->text(), QStringLiteral("100"));
    QVERIFY(page->readButton()->isEnabled());
    QVERIFY(!page->saveButton()->isEnabled());
    QVERIFY(page->pathLabel()->isHidden());
    QCOMPARE(rig.lastFrame(QStringLiteral("06/31")).mid(8, 4), QByteArray::fromHex("03000000"));

    // Journal 7 read, then a change to 8: the header is read again and the
    // export waits for a new read.
    chooseJournal(page, 7);
    QCOMPARE(page->totalField()->text(), QStringLiteral("250"));
    page->readButton()->click();
    QVERIFY(page->saveButton()->isEnabled());
    QVERIFY(page->energyGrid()->isVisible());
    const int heard = rig.heard();
    chooseJournal(page, 8);
    QCOMPARE(rig.commands(heard), QStringList{"06/31"});
    QCOMPARE(page->totalField()->text(), QStringLiteral("14"));
    QCOMPARE(page->depthField()->text(), QStringLiteral("36"));
    QVERIFY(!page->saveButton()->isEnabled());
    QVERIFY(!page->energyGrid()->isVisible());

    // A header read that gets no answer leaves the fields empty; "Прочитать"
    // asks it again before reading.
    rig.bus->addFault(*Fault::parse(QStringLiteral("silence:06/31:3")));
    chooseJournal(page, 3);
    QCOMPARE(page->totalField()->text(), QString());
    QCOMPARE(page->noteLabel()->text(), JournalPageText::NoHeader);
    page->readButton()->click();
    QCOMPARE(page->totalField()->text(), QStringLiteral("37"));
    QCOMPARE(column(page->powerTable(), 0), numbers(1, 37));
    // Journal 3 with 16 rows or more: the last row is current.
    QCOMPARE(page->powerGrid()->currentIndex().row(), 36);
}

void TestJournalsWindow::readWithProgress()
{
    WindowRig rig;
    JournalPage* page = enterJournals(rig);
    chooseJournal(page, 7);
    StepWatch watch;
    QSet<int> pagesDuringRead;
    const int heard = rig.heard();
    // The waiting page is shown while the batches are read.
    QObject::connect(page, &JournalPage::waitingPage, page, [&](bool waiting) {
        if (waiting)
            pagesDuringRead << rig.w().currentPage();
    });
    page->readButton()->click();

    // The header again, then 100 kept records, 8 a batch: 13 batches, one
    // step before each.
    QCOMPARE(rig.commands(heard).size(), 1 + 13);
    QCOMPARE(rig.bus->requests()[heard].frame.mid(8, 4), QByteArray::fromHex("07000000"));
    QCOMPARE(pagesDuringRead, QSet<int>{MainWindow::PageWait});
    QCOMPARE(watch.steps.size(), 13);
    QCOMPARE(watch.steps.first().text, QStringLiteral("Чтение журнала: 0 из 100 записей"));
    QCOMPARE(watch.steps.at(6).text, QStringLiteral("Чтение журнала: 48 из 100 записей"));
    QCOMPARE(watch.steps.last().done, 96);
    QCOMPARE(watch.steps.last().total, 100);

    QCOMPARE(rig.w().currentPage(), int(MainWindow::PageJourn));
    QCOMPARE(column(page->energyTable(), 0), numbers(151, 250));
    QCOMPARE(page->noteLabel()->text(), QString());
    // More than 16 rows of journal 7: the first row is current; the grid has
    // grown to its limit with the chart under it.
    QCOMPARE(page->energyGrid()->currentIndex().row(), 0);
    QCOMPARE(page->energyGrid()->height(), 159);
    QVERIFY(!page->powerGrid()->isVisible());
    QVERIFY(page->saveButton()->isEnabled());
}

void TestJournalsWindow::cancelKeepsRowsRead()
{
    WindowRig rig;
    JournalPage* page = enterJournals(rig);
    chooseJournal(page, 7);
    const int heard = rig.heard();
    {
        StepWatch watch(2);  // "Отмена" while the third batch is asked
        page->readButton()->click();
    }
    QCOMPARE(rig.commands(heard).size(), 1 + 3);
    QCOMPARE(column(page->energyTable(), 0), numbers(151, 174));
    const QString note =
        QStringLiteral("Чтение журнала прервано: прочитано 24 из 100 записей; записи 175–250 не считаны: чтение прервано");
    QCOMPARE(page->noteLabel()->accessibleDescription(), note);
    QVERIFY(page->energyGrid()->isVisible());
    QCOMPARE(page->energyGrid()->model()->rowCount(), 24);

    // The export writes the rows shown, and only those, with the note under
    // them; the name it proposes says the journal is partial.
    QVERIFY(page->saveButton()->isEnabled());
    const QString path = rig.dir.filePath(QStringLiteral("cancelled.xls"));
    QString proposed;
    page->chooseSaveFile = [&](QWidget*, const QString& p) {
        proposed = p;
        return path;
    };
    page->saveButton()->click();
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Журнал №7 _счетчик № 20210001 (неполный).xls"));
    QVERIFY(QFile::exists(path));
    xls::Workbook expected;
    JournalWorkbook(expected, page->energyTable());
    QCOMPARE(testsupport::readAll(path), expected.toBytes());
    QCOMPARE(expected.sheet(0).rowCount(), 2 + 24 + 2);
}

void TestJournalsWindow::silentMeterEndsRead()
{
    WindowRig rig;
    JournalPage* page = enterJournals(rig);
    chooseJournal(page, 7);
    StepWatch watch;
    // The meter answers two batches, then nothing more.
    watch.steps.clear();
    ProgressWindow::stepObserver = [&](ProgressWindow&, const QString&, int done, int) {
        if (done == 16)
            rig.bus->addFault(*Fault::parse(QStringLiteral("silence:any")));
    };
    const int heard = rig.heard();
    page->readButton()->click();
    ProgressWindow::stepObserver = {};
    // The header, two answered batches, then the third with its two
    // repeats; no more.
    QCOMPARE(rig.commands(heard).size(), 1 + 5);
    QCOMPARE(column(page->energyTable(), 0), numbers(151, 166));
    QCOMPARE(page->noteLabel()->accessibleDescription(),
             QStringLiteral("Счетчик не отвечает: прочитано 16 из 100 записей; записи 167–250 не считаны: "
                            "счетчик не отвечает"));
    QCOMPARE(rig.panel(MainWindow::PanelExchange), LinkText::NoAnswer);
    QVERIFY(page->saveButton()->isEnabled());
}

void TestJournalsWindow::exportAndRefusal()
{
    WindowRig rig;
    JournalPage* page = enterJournals(rig);
    page->readButton()->click();

    // The proposed name is in "Журналы", after the journal and the meter.
    QString proposed;
    const QString folder = rig.files->folders().journals();
    page->chooseSaveFile = [&](QWidget*, const QString& p) {
        proposed = p;
        return p;
    };
    page->saveButton()->click();
    QCOMPARE(proposed, QDir(folder).filePath(QStringLiteral("Журнал №3 _счетчик № 20210001.xls")));
    QVERIFY(QFile::exists(proposed));
    QVERIFY(page->pathLabel()->isVisible());
    QCOMPARE(page->pathLabel()->text(), QDir::toNativeSeparators(proposed));
    QCOMPARE(page->pathLabel()->toolTip(), QDir::toNativeSeparators(proposed));

    // A read empties the label; the same file open in a spreadsheet program
    // is refused and left as it was.
    page->readButton()->click();
    QCOMPARE(page->pathLabel()->text(), QString());
    const QByteArray before = testsupport::readAll(proposed);
    QFile lock(QDir(folder).filePath(QStringLiteral(".~lock.Журнал №3 _счетчик № 20210001.xls#")));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.close();
    QFile::remove(proposed);
    {
        ModalScript script;
        script.then(on<QMessageBox>([](QMessageBox* box) { box->accept(); }));
        page->saveButton()->click();
        QVERIFY(script.done());
        QCOMPARE(script.boxes, QStringList{QStringLiteral("Ошибка|Файл с таким именем открыт!")});
    }
    QVERIFY(!QFile::exists(proposed));
    QVERIFY(!before.isEmpty());

    // "Открыть папку" opens the journals folder.
    QUrl opened;
    page->openUrl = [&](const QUrl& url) {
        opened = url;
        return true;
    };
    page->openFolderButton()->click();
    QCOMPARE(opened, QUrl::fromLocalFile(folder));
}

void TestJournalsWindow::registerExport_data()
{
    QTest::addColumn<bool>("withPassword");
    QTest::newRow("read-only session") << false;
    QTest::newRow("password session") << true;
}

void TestJournalsWindow::registerExport()
{
    QFETCH(bool, withPassword);
    WindowRig rig;
    if (withPassword) {
        rig.openWithPassword(true);
    } else {
        rig.w().passwordDialog()->saveToFileBox()->setChecked(true);
        rig.openWithPassword(true);  // a row with the password stored
        ModalScript script;
        script.then(chooseReadOnly());
        rig.w().accessLevelButton()->click();
        QVERIFY(script.done());
    }
    rig.w().registerButton()->click();
    RegisterPage* page = rig.w().registerPage();
    QVERIFY(page->saveToExcelButton()->isEnabled());
    QString proposed;
    page->chooseSaveFile = [&](QWidget*, const QString& p) {
        proposed = p;
        return p;
    };
    page->saveToExcelButton()->click();
    QCOMPARE(proposed, QDir(rig.files->folders().dataCounter()).filePath(QStringLiteral("Таблица счетчиков.xls")));
    QVERIFY(page->exportedFileLabel()->isVisible());
    const QByteArray bytes = testsupport::readAll(proposed);
    // The password is in the file only when the "Пароль" column is shown,
    // and then the file is its owner's alone.
    const QByteArray narrow = kPasswordA.toLatin1();
    const QByteArray wide(reinterpret_cast<const char*>(kPasswordA.utf16()), kPasswordA.size() * 2);
    QCOMPARE(bytes.contains(narrow) || bytes.contains(wide), withPassword);
    if (withPassword)
        QCOMPARE(testsupport::unixMode(proposed), 0600);

    QUrl opened;
    page->openUrl = [&](const QUrl& url) {
        opened = url;
        return true;
    };
    page->openFolderButton()->click();
    QCOMPARE(opened, QUrl::fromLocalFile(rig.files->folders().dataCounter()));
}

QTEST_MAIN(TestJournalsWindow)
#include "tst_journals_window.moc"
