// A line of several meters in the window, on the simulated line of three
// meters in virtual time: the link check's collided reply, opening one meter
// by its factory number, the idle re-open on that line, and the line survey
// with its causes, its cancel and its workbook.
#include "energy/ui/energy_page.h"
#include "group/ui/group_page.h"
#include "survey/survey_list_file.h"
#include "survey/survey_table.h"
#include "survey/ui/survey_page.h"
#include "survey/ui/survey_table_model.h"
#include "widgets/progress_window.h"
#include "window_rig.h"
#include "xls_readback.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QTableView>

using namespace rig;
using namespace testsupport;

namespace {

constexpr std::uint32_t kFactoryB = 20210002;
const QString kPasswordB = QStringLiteral("22222222");

WindowRig* threeMeters(std::function<void(LineState&)> adjust = {})
{
    return new WindowRig(std::move(adjust), QStringLiteral("three"));
}

// "CC/SS@address" of every request from `from` on.
QStringList heardWithAddress(const WindowRig& r, int from)
{
    QStringList out;
    const auto& all = r.bus->requests();
    for (int i = from; i < int(all.size()); ++i) {
        const QByteArray& f = all[i].frame;
        out << QStringLiteral("%1/%2@%3")
                   .arg(quint8(f.at(6)), 2, 16, QLatin1Char('0'))
                   .arg(quint8(f.at(7)), 2, 16, QLatin1Char('0'))
                   .arg(addressNumber(Address{quint8(f[0]), quint8(f[1]), quint8(f[2]), quint8(f[3])}));
    }
    return out;
}

// Opens meter B of the line by its factory number with its password.
void openMeterB(WindowRig& r)
{
    r.w().groupMode()->setChecked(true);
    GroupPage* group = r.w().groupPage();
    group->ESBPosEdit11()->setText(QString::number(kFactoryB));
    ModalScript script;
    script.then(typePassword(kPasswordB));
    group->openMeterButton()->click();
    QVERIFY2(script.done(), "the password dialog was not answered");
}

SurveyPage* surveyPageWith(WindowRig& r, const QList<std::uint32_t>& numbers, bool linkCheck = true)
{
    if (linkCheck)
        r.linkCheck();  // opens the port; on this line the replies collide
    r.w().groupMode()->setChecked(true);
    r.w().groupPage()->surveyButton()->click();
    SurveyPage* page = r.w().surveyPage();
    for (std::uint32_t n : numbers) {
        page->factoryEdit()->setText(QString::number(n));
        page->addButton()->click();
    }
    return page;
}

QString cell(SurveyPage* page, std::uint32_t factory, int column)
{
    return page->table().text(page->table().indexOf(factory), column);
}

}  // namespace

class TestLineSurvey : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { OperationGate::install(); }

    // The collided link check learns no address, so "Открыть" stays off;
    // "Открыть счетчик" reaches meter B: after the find, every request goes
    // to B's own address, and the pages show B.
    void openOneMeterOfTheLine()
    {
        std::unique_ptr<WindowRig> r(threeMeters());
        r->linkCheck();
        QVERIFY(r->bus->collisions() > 0);
        QVERIFY(!r->w().link().addressKnown());
        QVERIFY(!r->w().openButton()->isEnabled());
        QVERIFY(r->w().modeSwitch()->isEnabled());
        QVERIFY(r->w().portPage()->lineNote()->isVisibleTo(r->w().portPage()));
        QVERIFY(r->w().portPage()->lineNote()->text().contains(QStringLiteral("Открыть счетчик")));

        int before = r->heard();
        openMeterB(*r);
        QCOMPARE(r->w().session().mode(), SessionMode::OpenReadWrite);
        QCOMPARE(r->w().currentPage(), int(MainWindow::PagePar));
        QCOMPARE(r->w().parametersPage()->ESBPosEdit6()->text(), QString::number(kFactoryB));
        r->w().EnergyClick();
        QCOMPARE(r->w().currentPage(), int(MainWindow::PageEn));
        QCOMPARE(r->w().energyPage()->tariffCountEdit()->text(), QStringLiteral("6"));

        const QStringList heard = heardWithAddress(*r, before);
        QCOMPARE(heard.first(), QStringLiteral("03/0f@0"));
        for (int i = 1; i < heard.size(); ++i)
            QVERIFY2(heard[i].endsWith(QStringLiteral("@102")), qPrintable(heard.join(' ')));
        QVERIFY(heard.contains(QStringLiteral("02/02@102")));
        QVERIFY(heard.contains(QStringLiteral("06/14@102")));

        // Back to the line: the meter's session is closed on the way.
        QVERIFY(r->w().modeSwitch()->isEnabled());
        const int atLine = r->heard();
        r->w().groupMode()->setChecked(true);
        QCOMPARE(r->w().session().mode(), SessionMode::Closed);
        QCOMPARE(r->w().currentPage(), int(MainWindow::PageGroup));
        QCOMPARE(heardWithAddress(*r, atLine).value(0), QStringLiteral("02/10@102"));
    }

    // A meter that does not answer its number is named, and nothing else goes out.
    void openMeterNotOnTheLine()
    {
        std::unique_ptr<WindowRig> r(threeMeters());
        r->linkCheck();
        r->w().groupMode()->setChecked(true);
        GroupPage* group = r->w().groupPage();
        group->ESBPosEdit11()->setText(QStringLiteral("20219999"));
        const int before = r->heard();
        ModalScript script;
        group->openMeterButton()->click();
        const QStringList heard = heardWithAddress(*r, before);
        QVERIFY(!heard.isEmpty());
        for (const QString& h : heard)  // the find and its repeats
            QCOMPARE(h, QStringLiteral("03/0f@0"));
        QVERIFY(script.unexpected.isEmpty());
        QCOMPARE(r->w().session().mode(), SessionMode::Closed);
        QCOMPARE(r->w().currentPage(), int(MainWindow::PageGroup));
    }

    // After the meter's idle time the session is re-opened by the factory
    // number: the find, the password at the address found, then the read.
    void idleReopenOnSharedLine()
    {
        std::unique_ptr<WindowRig> r(threeMeters());
        r->linkCheck();
        openMeterB(*r);
        r->line->sleepMs(125'000);  // meter B closes its session after 120 s
        const int before = r->heard();
        r->w().EnergyClick();
        QCOMPARE(r->w().currentPage(), int(MainWindow::PageEn));
        const QStringList heard = heardWithAddress(*r, before);
        QVERIFY2(heard.size() >= 3, qPrintable(heard.join(' ')));
        QCOMPARE(heard.mid(0, 3), (QStringList{"03/0f@0", "02/02@102", "06/14@102"}));
        QCOMPARE(r->bus->requests()[before].frame.mid(8, 4),
                 QByteArray::fromHex("52613401"));  // 20210002, little-endian
        for (int i = 1; i < heard.size(); ++i)
            QVERIFY(!heard[i].endsWith(QStringLiteral("@0")));
    }

    // A damaged answer to the find (replies colliding, a cut checksum) names
    // nobody: no password and no read follow, at any address.
    void idleReopenIgnoresADamagedFind()
    {
        std::unique_ptr<WindowRig> r(threeMeters());
        r->linkCheck();
        openMeterB(*r);
        r->line->sleepMs(125'000);
        r->bus->addFault(*sim::Fault::parse(QStringLiteral("crc:03/0f@20210002")));
        const int before = r->heard();
        r->w().EnergyClick();
        const QStringList heard = heardWithAddress(*r, before);
        QVERIFY2(!heard.isEmpty(), "the find was not sent");
        for (const QString& h : heard)
            QVERIFY2(h.startsWith(QStringLiteral("03/0f@0")), qPrintable(heard.join(' ')));
    }

    // One silent meter, one damaged energy reply: each row says why, the
    // survey goes on, nothing is written; a second survey that does not
    // reach a meter keeps its values only as stale ones.
    void surveyWithSilentAndDamaged()
    {
        std::unique_ptr<WindowRig> r(threeMeters([](LineState& s) {
            s.faults.push_back(*sim::Fault::parse(QStringLiteral("silence:any@20210001")));
            s.faults.push_back(*sim::Fault::parse(QStringLiteral("crc:06/14@20210003")));
        }));
        SurveyPage* page = surveyPageWith(*r, {20210001, kFactoryB, 20210003});
        QCOMPARE(r->w().currentPage(), int(MainWindow::PageSurvey));
        const int before = r->heard();
        page->surveyButton()->click();

        QVERIFY(cell(page, 20210001, SurveyTable::ColState).contains(QStringLiteral("не отвечает")));
        QVERIFY(cell(page, 20210001, SurveyTable::ColFirmware).isEmpty());
        QVERIFY(cell(page, 20210001, SurveyTable::ColReadAt).isEmpty());

        QCOMPARE(cell(page, kFactoryB, SurveyTable::ColState), SurveyText::Read);
        QCOMPARE(cell(page, kFactoryB, SurveyTable::ColAddress), QStringLiteral("102"));
        QCOMPARE(cell(page, kFactoryB, SurveyTable::ColFirmware), QStringLiteral("1.11.2.1"));
        // The tariff registers' sum, exactly the meter's own total.
        QCOMPARE(cell(page, kFactoryB, SurveyTable::ColEnergy), QStringLiteral("26387.57"));
        QCOMPARE(cell(page, kFactoryB, SurveyTable::ColMeterTime).left(10), QStringLiteral("17.05.2024"));
        QVERIFY(!cell(page, kFactoryB, SurveyTable::ColDifference).isEmpty());

        QVERIFY(!cell(page, 20210003, SurveyTable::ColFirmware).isEmpty());
        QVERIFY(cell(page, 20210003, SurveyTable::ColEnergy).isEmpty());
        QVERIFY(cell(page, 20210003, SurveyTable::ColState).startsWith(QStringLiteral("энергия: ")));

        // Read-only: no password, no write, nothing broadcast but the finds.
        for (const QString& h : heardWithAddress(*r, before)) {
            QVERIFY2(!h.startsWith(QStringLiteral("02/02")) && !h.startsWith(QStringLiteral("04/")), qPrintable(h));
            QVERIFY2(!h.endsWith(QStringLiteral("@0")) || h.startsWith(QStringLiteral("03/0f")), qPrintable(h));
        }
        QVERIFY(page->partialNote().startsWith(QStringLiteral("Опрос неполный")));

        const QString firstReadAt = cell(page, kFactoryB, SurveyTable::ColReadAt);
        r->bus->addFault(*sim::Fault::parse(QStringLiteral("silence:any@20210002")));
        page->surveyButton()->click();
        const int rowB = page->table().indexOf(kFactoryB);
        QVERIFY(page->table().row(rowB).stale);
        QCOMPARE(cell(page, kFactoryB, SurveyTable::ColReadAt), firstReadAt);
        QVERIFY(cell(page, kFactoryB, SurveyTable::ColState).contains(SurveyText::staleSince(
            page->table().row(rowB).readAt)));
        const QModelIndex energyB = page->model()->index(rowB, SurveyTable::ColEnergy);
        QVERIFY(page->model()->data(energyB, Qt::ForegroundRole).isValid());
    }

    // A cancel between meters: the meters not reached say so, the export
    // is marked partial in its name and in the file, which reads back.
    void cancelledSurveyAndWorkbook()
    {
        std::unique_ptr<WindowRig> r(threeMeters());
        SurveyPage* page = surveyPageWith(*r, {20210001, kFactoryB, 20210003});
        ProgressWindow::stepObserver = [](ProgressWindow& w, const QString& text, int, int) {
            if (text.contains(QStringLiteral("счетчик 20210002")))
                w.requestCancel();
        };
        page->surveyButton()->click();
        ProgressWindow::stepObserver = {};

        QVERIFY(page->lastSurvey().cancelled);
        QCOMPARE(cell(page, 20210001, SurveyTable::ColState), SurveyText::Read);
        QVERIFY(cell(page, kFactoryB, SurveyTable::ColEnergy).isEmpty());
        QCOMPARE(cell(page, 20210003, SurveyTable::ColState), SurveyText::Cancelled);
        QVERIFY(page->partialNote().startsWith(QStringLiteral("Опрос отменен")));

        QString proposed;
        const QString saved = r->dir.filePath(QStringLiteral("survey.xls"));
        page->chooseSaveFile = [&](QWidget*, const QString& path) {
            proposed = path;
            return saved;
        };
        page->exportButton()->click();
        QVERIFY(QFileInfo(proposed).fileName().startsWith(QStringLiteral("Опрос линии COM1 ")));
        QVERIFY(proposed.endsWith(QStringLiteral(" (неполный).xls")));

        const QJsonObject read = readBack(saved);
        const QJsonObject sheet = read.value(QStringLiteral("sheets")).toArray().at(0).toObject();
        QCOMPARE(cellText(sheet, 0, 1), QStringLiteral("COM1"));
        QCOMPARE(cellText(sheet, 1, 1), page->lastSurvey().startedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        QCOMPARE(cellText(sheet, 3, 0), SurveyText::FactoryNumber);
        QCOMPARE(cellText(sheet, 3, SurveyTable::ColEnergy), SurveyText::Energy);
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < SurveyTable::ColumnCount; ++c)
                QCOMPARE(cellText(sheet, 4 + row, c), page->table().text(row, c));
        QCOMPARE(cellText(sheet, 8, 0), page->partialNote());
    }

    // Two meters that answer with one address are both marked; the open
    // session with a meter ends before the survey's read-only reads.
    void sharedAddressMarkedAndSessionEnded()
    {
        std::unique_ptr<WindowRig> r(threeMeters([](LineState& s) { s.meters[2].address = addressFromNumber(102); }));
        r->linkCheck();
        openMeterB(*r);
        QCOMPARE(r->w().session().mode(), SessionMode::OpenReadWrite);
        SurveyPage* page = surveyPageWith(*r, {20210001, kFactoryB, 20210003}, false);
        page->surveyButton()->click();
        QCOMPARE(r->w().session().mode(), SessionMode::Closed);
        QVERIFY(!r->w().closeButton()->isEnabled());
        QVERIFY(!cell(page, 20210001, SurveyTable::ColState).contains(QStringLiteral("совпадает")));
        QVERIFY(cell(page, kFactoryB, SurveyTable::ColState).contains(SurveyText::sameAddress({20210003})));
        QVERIFY(cell(page, 20210003, SurveyTable::ColState).contains(SurveyText::sameAddress({kFactoryB})));
    }

    // The list is kept per port and read back after a restart; a file that
    // is no list is kept aside, never overwritten.
    void listSurvivesAndDamagedFileKept()
    {
        QTemporaryDir dir;
        const QString path = surveyListPath(dir.path(), 3);
        QVERIFY(saveSurveyList(path, {20210001, 20210003}));
        QCOMPARE(loadSurveyList(path).numbers, (QList<std::uint32_t>{20210001, 20210003}));
        QCOMPARE(loadSurveyList(surveyListPath(dir.path(), 4)).numbers, QList<std::uint32_t>{});

        QFile bad(path);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("20210001\nне номер\n");
        bad.close();
        const SurveyListLoad load = loadSurveyList(path);
        QVERIFY(load.numbers.isEmpty());
        QVERIFY(!load.keepFile);
        QVERIFY(load.message.contains(QStringLiteral("не является списком")));
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")});
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("20210001\nне номер\n"));
    }

    void energySum_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("sum");
        QTest::newRow("registers") << QStringList{"015234.78", "008120.05", "003020.40", "000000.00"} << "26375.23";
        QTest::newRow("carry into whole") << QStringList{"0.99", "0.01"} << "1.00";
        QTest::newRow("mixed decimals") << QStringList{"1.5", "2.25"} << "3.75";
        QTest::newRow("whole numbers") << QStringList{"7", "8"} << "15";
        QTest::newRow("below one") << QStringList{"0.05"} << "0.05";
        QTest::newRow("not a number") << QStringList{"12.3", "1A.0"} << "";
        QTest::newRow("empty text") << QStringList{"1", ""} << "";
    }
    void energySum()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, sum);
        QCOMPARE(sumDecimals(texts), sum);
    }
};

QTEST_MAIN(TestLineSurvey)
#include "tst_line_survey.moc"
