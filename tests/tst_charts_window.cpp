// The charts in the main window on simulated meters in virtual time: the
// consumption chart of journals 7 and 8 (one bar per record kept, the
// table's values, a gap for a batch that was lost, selection both ways, the
// PNG picture), and the observation of the measurements (readings at the
// interval on the line's clock, a meter that falls silent, what stops it,
// the CSV file).
#include "window_rig.h"

#include "journals/ui/journal_page.h"
#include "measurements/ui/measurements_page.h"
#include "widgets/chart_module.h"

#include <QAreaSeries>
#include <QBarSet>
#include <QChartView>
#include <QComboBox>
#include <QImage>
#include <QLineSeries>
#include <QSpinBox>
#include <QStackedBarSeries>
#include <QTableView>

#include <cmath>

using namespace rig;

namespace {

JournalPage* readJournal(WindowRig& rig, int journal)
{
    rig.openReadOnly();
    rig.w().navButton(MainWindow::NavJournals)->click();
    JournalPage* page = rig.w().journalPage();
    page->journalBox()->setCurrentIndex(page->journalBox()->findText(QString::number(journal)));
    page->readButton()->click();
    return page;
}

QStackedBarSeries* barSeries(JournalPage* page)
{
    auto* view = qobject_cast<QChartView*>(page->chartWidget());
    if (!view || view->chart()->series().isEmpty())
        return nullptr;
    return qobject_cast<QStackedBarSeries*>(view->chart()->series().first());
}

MeasurementsPage* enterMeasurements(WindowRig& rig)
{
    rig.openReadOnly();
    rig.w().navButton(MainWindow::NavMeasurements)->click();
    MeasurementsPage* m = rig.w().measurementsPage();
    // The window idles 0 ms between readings; the line's clock lets the
    // interval pass in virtual time.
    m->idleMs = [](int) { return 0; };
    m->pcClock = [&rig] { return rig.pcAtLineZero.addMSecs(qint64(rig.line->nowMs())); };
    return m;
}

int phaseReads(const WindowRig& rig, int from) { return int(rig.commands(from).count(QStringLiteral("06/15"))); }

}  // namespace

class TestChartsWindow : public QObject {
    Q_OBJECT
private slots:
    void consumptionChart_data();
    void consumptionChart();
    void selectionAndPicture();
    void observeUntilSilent();
    void observationStops_data();
    void observationStops();
};

void TestChartsWindow::consumptionChart_data()
{
    QTest::addColumn<int>("journal");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("firstNumber");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QList<int>>("gaps");  // sequence numbers not read
    QTest::addColumn<QString>("name");
    QTest::newRow("daily") << 7 << QString() << 151 << 100 << QList<int>{} << QStringLiteral("Потребление по суткам");
    QTest::newRow("monthly") << 8 << QString() << 1 << 14 << QList<int>{}
                             << QStringLiteral("Потребление по месяцам");
    // The second batch (records 159-166) comes back garbled: a gap of 8 in
    // the middle, and the read goes on.
    QList<int> lost;
    for (int n = 159; n <= 166; ++n)
        lost << n;
    QTest::newRow("daily, a batch lost") << 7 << QStringLiteral("crc:06/31+4:1") << 151 << 100 << lost
                                         << QStringLiteral("Потребление по суткам");
}

void TestChartsWindow::consumptionChart()
{
    QFETCH(int, journal);
    QFETCH(QString, fault);
    QFETCH(int, firstNumber);
    QFETCH(int, stored);
    QFETCH(QList<int>, gaps);
    QFETCH(QString, name);

    WindowRig rig([&](LineState&) {});
    if (!fault.isEmpty())
        rig.bus->addFault(*Fault::parse(fault));
    JournalPage* page = readJournal(rig, journal);
    const JournalTable& table = page->energyTable();
    QCOMPARE(int(table.rows.size()), stored - int(gaps.size()));

    // One period per record kept, in the table's order; the gaps are the
    // records the table lacks, with no value at all.
    const JournalChart& chart = page->chartData();
    QCOMPARE(int(chart.periods.size()), stored);
    QCOMPARE(chart.setNames, (QStringList{"Тариф 1", "Тариф 2", "Тариф 3"}));
    QList<int> chartGaps;
    int row = 0;
    for (int i = 0; i < stored; ++i) {
        const JournalChartPeriod& p = chart.periods[i];
        QCOMPARE(p.number, firstNumber + i);
        if (p.row < 0) {
            chartGaps << p.number;
            for (double v : p.values)
                QVERIFY(std::isnan(v));
            continue;
        }
        QCOMPARE(p.row, row);
        const QStringList& cells = table.rows[row];
        QCOMPARE(p.label, cells[1]);
        for (int s = 0; s < 3; ++s)
            QCOMPARE(p.values[s], cells[4 + s].toDouble());
        ++row;
    }
    QCOMPARE(chartGaps, gaps);

    // What is drawn: the same values, and a hatched bar exactly at the gaps.
    QStackedBarSeries* series = barSeries(page);
    QVERIFY(series);
    QVERIFY(page->chartWidget()->isVisible());
    const QList<QBarSet*> sets = series->barSets();
    QCOMPARE(int(sets.size()), 3 + (gaps.isEmpty() ? 0 : 1));
    for (int s = 0; s < 3; ++s) {
        QCOMPARE(sets[s]->label(), chart.setNames[s]);
        QCOMPARE(sets[s]->count(), stored);
        for (int i = 0; i < stored; ++i)
            QCOMPARE(sets[s]->at(i), std::isnan(chart.periods[i].values[s]) ? 0.0 : chart.periods[i].values[s]);
    }
    if (!gaps.isEmpty()) {
        QCOMPARE(sets[3]->label(), QStringLiteral("не считано"));
        for (int i = 0; i < stored; ++i)
            QCOMPARE(sets[3]->at(i) > 0, gaps.contains(firstNumber + i));
        // The chart says the read was partial, as the note over the table does.
        auto* view = qobject_cast<QChartView*>(page->chartWidget());
        QCOMPARE(view->chart()->title(), page->noteLabel()->text());
        QVERIFY(view->chart()->title().startsWith(QStringLiteral("Прочитано 92 из 100 записей")));
    }

    // Named, and described: the periods, how many read, the largest and when.
    QCOMPARE(page->chartWidget()->accessibleName(), name);
    const QString description = page->chartWidget()->accessibleDescription();
    QVERIFY2(description.contains(QStringLiteral("записей: %1, считано: %2").arg(stored).arg(table.rows.size())),
             qPrintable(description));
    const QString largest = QLocale::c().toString(chart.total(chart.largest), 'f', 2);
    QVERIFY2(description.contains(QStringLiteral("наибольшее %1 кВт·ч — %2")
                                      .arg(largest, chart.periods[chart.largest].label)),
             qPrintable(description));
    QVERIFY(page->savePictureButton()->isEnabled());

    // Journal 3 has no chart.
    page->journalBox()->setCurrentIndex(0);
    QVERIFY(!page->chartWidget()->isVisible());
    QVERIFY(!page->savePictureButton()->isEnabled());
}

void TestChartsWindow::selectionAndPicture()
{
    WindowRig rig;
    rig.bus->addFault(*Fault::parse(QStringLiteral("crc:06/31+4:1")));
    JournalPage* page = readJournal(rig, 7);
    QStackedBarSeries* series = barSeries(page);
    QVERIFY(series);
    QBarSet* tariff1 = series->barSets().first();
    QTableView* grid = page->energyGrid();

    // A bar selects its row: period 30 is record 181, row 22 (8 lost before it).
    emit tariff1->clicked(30);
    QCOMPARE(grid->currentIndex().row(), 22);
    QCOMPARE(grid->model()->index(22, 0).data().toString(), QStringLiteral("181"));
    QVERIFY(tariff1->isBarSelected(30));
    // A row selects its bar, and only that one.
    grid->setCurrentIndex(grid->model()->index(5, 0));
    QVERIFY(tariff1->isBarSelected(5));
    QVERIFY(!tariff1->isBarSelected(30));
    // A gap has no row: none is selected.
    emit tariff1->clicked(10);
    QVERIFY(!grid->selectionModel()->hasSelection());
    QVERIFY(tariff1->isBarSelected(10));
    QVERIFY(!tariff1->isBarSelected(5));

    // "Сохранить рисунок": proposed in "Журналы" under the journal's name,
    // written whole; the picture is the chart as shown.
    QString proposed;
    const QString path = rig.dir.filePath(QStringLiteral("chart.png"));
    page->choosePictureFile = [&](QWidget*, const QString& p) {
        proposed = p;
        return path;
    };
    page->savePictureButton()->click();
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Журнал №7 _счетчик № 20210001 (неполный).png"));
    QCOMPARE(QFileInfo(proposed).absolutePath(), QFileInfo(rig.files->folders().journals()).absoluteFilePath());
    QImage picture;
    QVERIFY(picture.load(path, "PNG"));
    QCOMPARE(picture.size(), page->chartWidget()->grab().size());
    QCOMPARE(page->pathLabel()->text(), QDir::toNativeSeparators(path));
    QCOMPARE(QDir(rig.dir.path()).entryList({QStringLiteral("chart.png*")}, QDir::Files),
             QStringList{QStringLiteral("chart.png")});
}

void TestChartsWindow::observeUntilSilent()
{
    WindowRig rig({}, QStringLiteral("b"));
    MeasurementsPage* m = enterMeasurements(rig);
    QVERIFY(m->observeButton()->isEnabled());
    QCOMPARE(m->intervalBox()->value(), 5);
    QCOMPARE(m->intervalBox()->minimum(), 1);
    QCOMPARE(m->intervalBox()->maximum(), 60);
    m->intervalBox()->setValue(2);

    // The meter answers four readings and is silent from the fifth on.
    int readings = 0;
    const auto clock = m->pcClock;
    m->pcClock = [&] {
        if (++readings == 5)
            rig.bus->addFault(*Fault::parse(QStringLiteral("silence:any")));
        return clock();
    };
    const int heard = rig.heard();
    m->observeButton()->click();
    QVERIFY(m->observing());
    QVERIFY(m->stopButton()->isEnabled());
    QVERIFY(!m->observeButton()->isEnabled());
    QTRY_VERIFY(!m->observing());

    const TrendRecord& trend = m->trend();
    QCOMPARE(trend.end, TrendEnd::MeterSilent);
    QCOMPARE(int(trend.samples.size()), 5);
    // One reading every 2 s of the line's clock, three phases each; the
    // silent reading asks phase A (with its repeats) and no further.
    for (int i = 1; i < 5; ++i)
        QCOMPARE(trend.samples[0].pcTime.msecsTo(trend.samples[i].pcTime), qint64(2000 * i));
    QCOMPARE(phaseReads(rig, heard), 4 * 3 + 3);
    QCOMPARE(trend.layout.phases, 3);
    QCOMPARE(trend.layout.quantities,
             (QList<TrendQuantity>{TrendQuantity::Voltage, TrendQuantity::Current, TrendQuantity::Power}));
    QCOMPARE(trend.samples[3].values[0][1], 229.5);
    QCOMPARE(trend.samples[3].values[2][0], 2345.6);
    for (const QList<double>& q : trend.samples[4].values)
        for (double v : q)
            QVERIFY(std::isnan(v));

    // Named, with the time without answer.
    const QString last = trend.samples[3].pcTime.toString(QStringLiteral("HH:mm:ss"));
    const QString silent = trend.samples[4].pcTime.toString(QStringLiteral("HH:mm:ss"));
    QCOMPARE(m->trendNote()->text(),
             QStringLiteral("Наблюдение остановлено: счетчик не отвечает (последний ответ в %1, нет ответа с %1 по %2)")
                 .arg(last, silent));
    QVERIFY(m->observeButton()->isEnabled());
    QVERIFY(!m->stopButton()->isEnabled());

    // The chart: three plots of three phases, four points each, and the
    // silence shaded on every plot.
    QWidget* chart = m->trendChartWidget();
    QVERIFY(chart && chart->isVisible());
    QCOMPARE(chart->accessibleName(), QStringLiteral("Наблюдение"));
    QVERIFY2(chart->accessibleDescription().contains(QStringLiteral("показаний: 5")),
             qPrintable(chart->accessibleDescription()));
    QVERIFY2(chart->accessibleDescription().contains(QStringLiteral("активная мощность: наибольшее 2345.6 Вт, фаза A")),
             qPrintable(chart->accessibleDescription()));
    const QList<QChartView*> views = chart->findChildren<QChartView*>();
    QCOMPARE(int(views.size()), 3);
    for (QChartView* view : views) {
        int lines = 0;
        int areas = 0;
        for (QAbstractSeries* s : view->chart()->series()) {
            if (auto* line = qobject_cast<QLineSeries*>(s)) {
                ++lines;
                QCOMPARE(line->count(), 4);
            }
            areas += qobject_cast<QAreaSeries*>(s) ? 1 : 0;
        }
        QCOMPARE(lines, 3);
        QCOMPARE(areas, 1);
    }

    // "Записать в CSV": the PC time and every value with its unit, the
    // silent reading's values empty.
    const QString path = rig.dir.filePath(QStringLiteral("trend.csv"));
    QString proposed;
    m->chooseCsvFile = [&](QWidget*, const QString& p) {
        proposed = p;
        return path;
    };
    m->saveCsvButton()->click();
    QCOMPARE(QFileInfo(proposed).fileName(),
             QStringLiteral("Наблюдение _счетчик № 20210002 %1.csv")
                 .arg(trend.samples[0].pcTime.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(int(lines.size()), 1 + 5);
    QCOMPARE(lines[0], QStringLiteral("Время ПК,\"Напряжение A, В\",\"Напряжение B, В\",\"Напряжение C, В\","
                                      "\"Ток A, мА\",\"Ток B, мА\",\"Ток C, мА\",\"Активная мощность A, Вт\","
                                      "\"Активная мощность B, Вт\",\"Активная мощность C, Вт\""));
    QCOMPARE(lines[1], trend.samples[0].pcTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                           QStringLiteral(",230.1,229.5,231,10500,9000,9600,2345.6,1987,2101.2"));
    QCOMPARE(lines[5], trend.samples[4].pcTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                           QStringLiteral(",,,,,,,,,"));
}

void TestChartsWindow::observationStops_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("end");
    QTest::newRow("Остановить") << 0 << int(TrendEnd::Stopped);
    QTest::newRow("another page") << 1 << int(TrendEnd::OtherPage);
    QTest::newRow("another operation") << 2 << int(TrendEnd::OtherOperation);
    QTest::newRow("session closed") << 3 << int(TrendEnd::SessionEnded);
}

void TestChartsWindow::observationStops()
{
    QFETCH(int, action);
    QFETCH(int, end);
    WindowRig rig;
    MeasurementsPage* m = enterMeasurements(rig);
    // The window idles between readings as it does for the operator.
    m->idleMs = [](int msLeft) { return msLeft; };
    m->intervalBox()->setValue(1);
    const int heard = rig.heard();
    m->observeButton()->click();
    QCOMPARE(phaseReads(rig, heard), 1);
    QVERIFY(m->observing());
    // Between readings nothing waits for the meter: input is taken.
    QVERIFY(!OperationGate::refused());

    switch (action) {
    case 0:
        m->stopButton()->click();
        break;
    case 1:
        rig.w().navButton(MainWindow::NavParameters)->click();
        break;
    case 2:
        m->freqTempReadButton()->setEnabled(true);
        m->freqTempReadButton()->click();
        break;
    case 3: {
        ModalScript script;
        script.then([](QWidget* modal) {
            modal->close();
            return true;
        });
        rig.w().closeButton()->click();
        break;
    }
    }
    QCOMPARE(int(m->trend().end), end);
    QVERIFY(!m->observing());
    const int after = phaseReads(rig, heard);
    QTest::qWait(1300);
    QCOMPARE(phaseReads(rig, heard), after);
    QCOMPARE(int(m->trend().samples.size()), 1);
}

QTEST_MAIN(TestChartsWindow)
#include "tst_charts_window.moc"
