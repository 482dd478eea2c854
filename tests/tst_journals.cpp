// Journals without the window: the batch plans, the record decoders, the
// read driver against simulated meters (short, refused and missing replies,
// cancel, a silent meter), the workbooks of both kinds read back with xlrd,
// the sheet boundary at 65528 rows, and the refusal of a file that another
// program has open.
#include "journal_rows.h"
#include "journals/journal_read.h"
#include "journals/journal_workbook.h"
#include "link/meter_link.h"
#include "platform/operation_progress.h"
#include "platform/xls_workbook.h"
#include "register/register_workbook.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"
#include "xls_readback.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace solvex;
using namespace testsupport;

namespace {

// Fixed UTC instant handed both to the simulated line and to generated journals, so every run sees
// the same meter time and decodes the same dates.
const QDateTime kClock(QDate(2024, 5, 17), QTime(12, 0, 0), Qt::UTC);

// Renders the plan as space-separated "start/count" pairs in batch order; a plan with no batches
// gives an empty string, which the data rows use for plans that ask nothing.
QString planText(const JournalPlan& plan)
{
    QStringList parts;
    for (const JournalBatch& b : plan.batches)
        parts << QStringLiteral("%1/%2").arg(b.start).arg(b.count);
    return parts.join(QLatin1Char(' '));
}

// Steps and cancels as a test tells it.
struct ScriptedProgress final : OperationProgress {
    // Called with the zero-based index of the step about to run and the records done so far,
    // before that step's batch goes out; a test uses it to add faults or set the cancel flag.
    std::function<void(int step, int done)> onStep;
    // Counts the calls to step(); with one step per batch it must equal the number of batch
    // requests the bus saw.
    int steps = 0;
    bool cancel = false;
    QStringList texts;
    // Records the text, runs the hook with the index before incrementing, so the first call sees
    // 0; the total argument is ignored here.
    void step(const QString& text, int done, int) override
    {
        texts << text;
        if (onStep)
            onStep(steps, done);
        ++steps;
    }
    // The read driver polls this; the hook can set the flag during a step so that the read stops
    // after the batch of that step is read.
    bool cancelRequested() const override { return cancel; }
};

// One simulated meter A on a virtual-time line with the link to it.
struct LineRig {
    // The adjust callback edits the first meter's state before the bus and line are built, so a
    // changed frame length or journal is in place from the first exchange; the link is then
    // addressed to meter number 101.
    explicit LineRig(std::function<void(sim::MeterState&)> adjust = {})
    {
        auto state = sim::presetLine(QStringLiteral("a"), kClock);
        if (adjust)
            adjust(state->meters.front());
        bus = std::make_unique<sim::SimBus>(*state);
        line = std::make_unique<sim::SimLine>(*bus);
        line->open();
        link = std::make_unique<MeterLink>(*line);
        link->setCurrentAddress(addressFromNumber(101));
    }
    sim::SimMeter& meter() { return bus->meters().front(); }
    // Counts only batch requests: command bytes 0x06/0x31 at offsets 6 and 7 plus a non-zero byte
    // at 11, the count byte of the four-byte payload at 8..11. A header read has payload "jj 00 00
    // 00", so its zero count keeps it out; each match adds 1 through the bool-to-int conversion.
    int batchRequests() const
    {
        int n = 0;
        for (const auto& r : bus->requests())
            n += r.frame.size() > 11 && quint8(r.frame.at(6)) == 0x06 && quint8(r.frame.at(7)) == 0x31 &&
                 quint8(r.frame.at(11)) != 0;
        return n;
    }
    std::unique_ptr<sim::SimBus> bus;
    std::unique_ptr<sim::SimLine> line;
    std::unique_ptr<MeterLink> link;
};

// Builds a table of the power or energy layout with field 0 holding the record number i+1 and
// every other cell "r<i>c<c>", so each cell is distinct and its place in the workbook can be
// checked.
JournalTable filledTable(int journal, int rows)
{
    // Any journal other than the power one gets the energy layout, so journals 7 and 8 share it.
    JournalTable t = journal == kJournalPower ? JournalTable::PowerJournalTable() : JournalTable::EnergyJournalTable();
    t.journal = journal;
    t.factoryNumber = QStringLiteral("12345678");
    for (int i = 0; i < rows; ++i) {
        QStringList row{QString::number(i + 1)};
        for (int c = 1; c < t.fieldCount(); ++c)
            row << QStringLiteral("r%1c%2").arg(i).arg(c);
        t.rows.append(row);
    }
    return t;
}

// Format list that cellFormat reports for centred cells in the blue dashed frame; it is compared
// whole, never field by field.
const QList<int> kCentredBlue{2, 1, 3, 12};

}  // namespace

// Each *_data slot feeds the slot of the same name without the suffix; plain slots run once.
class TestJournals : public QObject {
    Q_OBJECT
private slots:
    void batchPlan_data();
    void batchPlan();
    void requestPayload();
    void decodeRecords_data();
    void decodeRecords();
    void headerNeedsFiveBytes();
    void readsWholeJournalFromMeter_data();
    void readsWholeJournalFromMeter();
    void interruptedReads_data();
    void interruptedReads();
    void journalWorkbooks_data();
    void journalWorkbooks();
    void sheetBoundary_data();
    void sheetBoundary();
    void registerWorkbook_data();
    void registerWorkbook();
    void exportFileNames();
    void openFileRefusal_data();
    void openFileRefusal();
};

void TestJournals::batchPlan_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("recordLength");
    QTest::addColumn<int>("maxFrame");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("first");
    QTest::addColumn<QString>("batches");

    // Starts count back from the newest record: 37/24 asks the 24 oldest (numbers 1..24), then
    // 13/13 asks the last 13. At a 255-byte frame, 24 ten-byte records fit into one batch.
    QTest::newRow("not wrapped") << 37 << 100 << 10 << 255 << 37 << 1 << "37/24 13/13";
    // 250 written into a depth of 100 keeps 100, numbered 151..250; 100 + 76 + 52 + 28 rows are
    // batches of 24, and the last batch asks the remaining 4.
    QTest::newRow("wrapped") << 250 << 100 << 10 << 255 << 100 << 151 << "100/24 76/24 52/24 28/24 4/4";
    QTest::newRow("exact multiple: no short batch") << 48 << 100 << 10 << 255 << 48 << 1 << "48/24 24/24";
    QTest::newRow("one batch, wrapped") << 15 << 10 << 10 << 255 << 10 << 6 << "10/10";
    QTest::newRow("above 255") << 1000 << 600 << 10 << 255 << 600 << 401 << "600/24 576/24 552/24 528/24 504/24 480/24 456/24 432/24 408/24 384/24 360/24 336/24 312/24 288/24 264/24 240/24 216/24 192/24 168/24 144/24 120/24 96/24 72/24 48/24 24/24";
    // A 128-byte frame holds four 28-byte records, so 45 records need eleven batches of 4 and one
    // of 1.
    QTest::newRow("energy records, frame 128") << 45 << 62 << 28 << 128 << 45 << 1 << "45/4 41/4 37/4 33/4 29/4 25/4 21/4 17/4 13/4 9/4 5/4 1/1";
    // An empty journal asks nothing, yet the first number stays 1.
    QTest::newRow("total 0") << 0 << 50 << 10 << 255 << 0 << 1 << "";
    // When not even one record fits into a frame the plan has no batches, while stored still
    // reports every kept record.
    QTest::newRow("record longer than a frame") << 20 << 20 << 28 << 37 << 20 << 1 << "";
    QTest::newRow("frame shorter than its overhead") << 20 << 20 << 10 << 8 << 20 << 1 << "";
    // At the 16-bit limit 28-byte records go 8 to a batch; the batch list is checked in the branch
    // below because its text would be too long to write out.
    QTest::newRow("16-bit limit") << 65535 << 65535 << 28 << 255 << 65535 << 1 << "";
}

void TestJournals::batchPlan()
{
    QFETCH(int, total);
    QFETCH(int, depth);
    QFETCH(int, recordLength);
    QFETCH(int, maxFrame);
    QFETCH(int, stored);
    QFETCH(int, first);
    QFETCH(QString, batches);

    // Braced in the field order total, depth, record length; the quint16 casts cap the data at
    // 65535, which the last row reaches exactly.
    const JournalHeader header{quint16(total), quint16(depth), quint8(recordLength)};
    const JournalPlan plan = planJournalRead(header, maxFrame);
    QCOMPARE(plan.stored, stored);
    QCOMPARE(plan.firstNumber, first);
    // 8191 × 8 = 65528, and the final batch of 7 brings the sum to 65535.
    if (QByteArray(QTest::currentDataTag()) == "16-bit limit") {
        // 8191 full batches of 8 and one of 7; the starts cover 1..65535 once.
        QCOMPARE(plan.batches.size(), 8192);
        QCOMPARE(plan.batches.first(), (JournalBatch{65535, 8}));
        QCOMPARE(plan.batches.last(), (JournalBatch{7, 7}));
    } else {
        QCOMPARE(planText(plan), batches);
    }
    // Every kept record is asked exactly once, and numbered from F to total.
    int asked = 0;
    for (const JournalBatch& b : plan.batches) {
        // Each batch's first record number must follow on from those already asked, so the batches
        // tile firstNumber..total with no overlap or hole.
        QCOMPARE(plan.firstNumberOf(b), plan.firstNumber + asked);
        asked += b.count;
    }
    // A plan without batches asks nothing, even when stored is non-zero (record longer than a
    // frame, frame too short).
    QCOMPARE(asked, plan.batches.isEmpty() ? 0 : stored);
}

void TestJournals::requestPayload()
{
    // The second batch of a 600-record journal starts at 576: low byte first.
    QCOMPARE(hexText(journalRequestPayload(3, 576, 24)), QStringLiteral("03 40 02 18"));
    // Start and count both zero form the payload that the header read sends.
    QCOMPARE(hexText(journalRequestPayload(7, 0, 0)), QStringLiteral("07 00 00 00"));
}

void TestJournals::decodeRecords_data()
{
    QTest::addColumn<int>("journal");
    QTest::addColumn<int>("recordLength");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("rows");  // fields joined by "|"

    // Power off 13:45 on 05.03.2012, on 08:07 on 06.03.2012.
    QTest::newRow("power record") << 3 << 10 << "45 13 05 03 12 07 08 06 03 12" << 1
                                  << QStringList{"151|05.03.2012|13.45|06.03.2012|08.07"};
    // 16 bytes with count 2: only the whole first 10-byte record becomes a row, and the 6 leftover
    // bytes are dropped.
    QTest::newRow("power: a cut record is not shown")
        << 3 << 10 << "45 13 05 03 12 07 08 06 03 12 01 02 03 04 05 06" << 2
        << QStringList{"151|05.03.2012|13.45|06.03.2012|08.07"};
    QTest::newRow("power: no more rows than asked")
        << 3 << 10 << "45 13 05 03 12 07 08 06 03 12 01 02 03 04 05 06 07 08 09 10" << 1
        << QStringList{"151|05.03.2012|13.45|06.03.2012|08.07"};
    // Each nibble is printed as its own value, so 0x5A gives "5" and "10", which makes minute 510.
    QTest::newRow("power: nibbles above 9 shown as they are") << 3 << 10 << "5A 13 05 03 12 07 08 06 03 12" << 1
                                                             << QStringList{"151|05.03.2012|13.510|06.03.2012|08.07"};
    // Written at 08 h on 17.05.2024; tariff 0 00001234.56, tariff 1 0.00.
    QTest::newRow("energy record, six tariffs")
        << 7 << 28 << "08 17 05 24 56 34 12 00 00 00 00 00 01 00 00 00 99 99 99 99 00 00 00 00 00 00 00 00" << 1
        << QStringList{"151|17.05.2024|08 час.|1234.56|0.00|0.01|999999.99|0.00|0.00"};
    // An 8-byte record is the four date bytes plus one value; the five tariff columns it lacks
    // stay empty strings.
    QTest::newRow("energy record, one tariff") << 8 << 8 << "00 01 12 23 10 00 00 00" << 1
                                               << QStringList{"151|01.12.2023|00 час.|0.10|||||"};
    // A value with a nibble above 9 leaves only its own field empty; the row and its date are
    // still produced.
    QTest::newRow("energy value with a non-decimal digit is left empty")
        << 7 << 8 << "00 01 12 23 0A 00 00 00" << 1 << QStringList{"151|01.12.2023|00 час.||||||"};
    // Ten bytes fits neither the 8-byte nor the 28-byte layout, so the decoder returns no rows at
    // all.
    QTest::newRow("energy: unknown record length gives nothing") << 7 << 10 << "00 01 12 23 10 00 00 00 00 00" << 1
                                                                 << QStringList{};
}

void TestJournals::decodeRecords()
{
    QFETCH(int, journal);
    QFETCH(int, recordLength);
    QFETCH(QString, payload);
    QFETCH(int, count);
    QFETCH(QStringList, rows);

    const QByteArray bytes = QByteArray::fromHex(payload.toLatin1());
    // The power decoder takes no record length, while the energy decoder needs one to tell its
    // layouts apart; 151 is the number given to the first row.
    const QList<QStringList> decoded = journal == kJournalPower ? decodePowerRecords(bytes, count, 151)
                                                                : decodeEnergyRecords(bytes, count, recordLength, 151);
    QStringList joined;
    for (const QStringList& row : decoded)
        joined << row.join(QLatin1Char('|'));
    QCOMPARE(joined, rows);
}

void TestJournals::headerNeedsFiveBytes()
{
    // Little-endian fields: FA 00 is total 250, 64 0A is depth 0x0A64, and 1C is the 28-byte
    // record length.
    QCOMPARE(decodeJournalHeader(QByteArray::fromHex("FA00640A1C")), (std::optional<JournalHeader>({250, 0x0A64, 28})));
    // Four bytes lack the record length, so no header is returned.
    QVERIFY(!decodeJournalHeader(QByteArray::fromHex("FA00640A")));
}

void TestJournals::readsWholeJournalFromMeter_data()
{
    QTest::addColumn<int>("journal");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("maxFrame");
    QTest::addColumn<int>("batches");

    QTest::newRow("journal 3, wrapped") << 3 << 250 << 100 << 255 << 5;
    // 600 kept records at 8 per batch make 75 batches.
    QTest::newRow("journal 7, deeper than 255") << 7 << 1000 << 600 << 255 << 75;
    // A 64-byte frame holds a single 28-byte record, so each of the 36 kept records takes one
    // batch.
    QTest::newRow("journal 8, small frame") << 8 << 40 << 36 << 64 << 36;
    QTest::newRow("journal 3, empty") << 3 << 0 << 50 << 255 << 0;
    QTest::newRow("journal 8 at the 16-bit limit") << 8 << 65535 << 65535 << 255 << 8192;
}

void TestJournals::readsWholeJournalFromMeter()
{
    QFETCH(int, journal);
    QFETCH(int, total);
    QFETCH(int, depth);
    QFETCH(int, maxFrame);
    QFETCH(int, batches);

    // The frame length and the generated journal are set before the rig builds its bus.
    LineRig rig([&](sim::MeterState& m) {
        m.maxFrameLength = quint8(maxFrame);
        m.journals[journal] = sim::generatedJournal(journal, total, depth, kClock);
    });
    // The header comes from the meter itself, and the read below is planned from it.
    const auto header = ReadJournalHeader(*rig.link, journal);
    QVERIFY(header);
    QCOMPARE(int(header->total), total);

    JournalTable table = journal == kJournalPower ? JournalTable::PowerJournalTable() : JournalTable::EnergyJournalTable();
    ScriptedProgress progress;
    const JournalReadResult result =
        Read0_Book3(*rig.link, journal, *header, maxFrame, QStringLiteral("20210001"), table, progress);
    // One progress step per batch request, so both counts must agree.
    QCOMPARE(rig.batchRequests(), batches);
    QCOMPARE(progress.steps, batches);
    const int stored = std::min(total, depth);
    QCOMPARE(result.received, stored);
    // An empty journal ends as NothingKept rather than Complete.
    QCOMPARE(result.end, stored ? JournalReadEnd::Complete : JournalReadEnd::NothingKept);
    if (batches)
        QCOMPARE(progress.texts.at(1), JournalText::progress(result.plan.batchSize, stored));

    // Row i is the meter's i-th kept record, numbered from total - depth + 1.
    const auto& kept = rig.meter().state().journals.at(journal).kept;
    QCOMPARE(int(table.rows.size()), int(kept.size()));
    // When the journal has not wrapped, total - depth + 1 is zero or negative, and numbering
    // starts at 1.
    const int first = std::max(1, total - depth + 1);
    for (int i = 0; i < table.rows.size(); ++i) {
        const auto expected = journal == kJournalPower ? decodePowerRecords(kept[i], 1, first + i)
                                                       : decodeEnergyRecords(kept[i], 1, 28, first + i);
        QCOMPARE(table.rows[i], expected.value(0));
    }
    // The newest row must carry the written total as its number.
    if (!table.rows.isEmpty())
        QCOMPARE(table.rows.last().first(), QString::number(total));
}

void TestJournals::interruptedReads_data()
{
    QTest::addColumn<QString>("fault");       // added when the given step starts
    QTest::addColumn<int>("faultAtStep");
    QTest::addColumn<int>("cancelAtStep");    // -1: no cancel
    QTest::addColumn<int>("batchesSent");
    QTest::addColumn<JournalReadEnd>("end");
    QTest::addColumn<QString>("numbers");     // first-last of each run of rows
    QTest::addColumn<QString>("gaps");        // first-last: cause, of each gap

    // Meter A's journal 7: 250 written, 100 kept, 8 records a batch (13 batches).
    QTest::newRow("cancel after three batches") << "" << -1 << 3 << 3 << JournalReadEnd::Cancelled << "151-174"
                                                << "175-250: чтение прервано";
    // The silent batch is sent three times (two repeats), then the read stops.
    QTest::newRow("silent meter stops the read") << "silence:06/31" << 2 << -1 << 5 << JournalReadEnd::MeterSilent
                                                 << "151-166" << "167-250: счетчик не отвечает";
    // Fault added at step 1 hits the second batch (159..166); the read goes on, so all 13 batches
    // go out and later rows keep their numbers.
    QTest::newRow("refused batch leaves a gap, numbers kept")
        << "status:06/31:1:2" << 1 << -1 << 13 << JournalReadEnd::Complete << "151-158 167-250"
        << "159-166: счетчик отказал (Недопустимый параметр команды)";
    // Step 12 is the last, short batch of 4 records, 247..250.
    QTest::newRow("checksum error leaves a gap") << "crc:06/31:1" << 12 << -1 << 13 << JournalReadEnd::Complete
                                                 << "151-246" << "247-250: ошибка CRC в ответе счетчика";
    // Step 0 is the first batch, 151..158.
    QTest::newRow("reply cut off leaves a gap")
        << "cut:06/31:1:200" << 0 << -1 << 13 << JournalReadEnd::Complete << "159-250"
        << "151-158: ответ счетчика оборван";
    // Two bad batches in a row with the same cause are one gap.
    QTest::newRow("two checksum errors in a row: one gap")
        << "crc:06/31:2" << 3 << -1 << 13 << JournalReadEnd::Complete << "151-174 191-250"
        << "175-190: ошибка CRC в ответе счетчика";
}

void TestJournals::interruptedReads()
{
    QFETCH(QString, fault);
    QFETCH(int, faultAtStep);
    QFETCH(int, cancelAtStep);
    QFETCH(int, batchesSent);
    QFETCH(JournalReadEnd, end);
    QFETCH(QString, numbers);
    QFETCH(QString, gaps);

    // The default rig's meter A holds the daily journal described in the data rows.
    LineRig rig;
    const auto header = ReadJournalHeader(*rig.link, kJournalDaily);
    QVERIFY(header);
    JournalTable table = JournalTable::EnergyJournalTable();
    ScriptedProgress progress;
    // Runs before each batch is sent: a fault added at faultAtStep affects that batch, and cancel
    // is set one step early because it is seen only after the batch of the current step is read.
    progress.onStep = [&](int step, int) {
        if (step == faultAtStep)
            rig.bus->addFault(*sim::Fault::parse(fault));
        if (step + 1 == cancelAtStep)
            progress.cancel = true;
    };
    const JournalReadResult result =
        Read0_Book3(*rig.link, kJournalDaily, *header, 255, QStringLiteral("20210001"), table, progress);
    QCOMPARE(result.end, end);
    QCOMPARE(rig.batchRequests(), batchesSent);

    // numberRuns gives first-last for each run of consecutive row numbers.
    QCOMPARE(testsupport::numberRuns(table), numbers);

    // Every record the rows lack is in a gap with its cause, and the table
    // carries the note a partial export writes.
    QStringList gapTexts;
    for (const JournalGap& g : result.gaps)
        gapTexts << QStringLiteral("%1-%2: %3").arg(g.first).arg(g.last).arg(g.cause);
    QCOMPARE(gapTexts.join(QStringLiteral(" | ")), gaps);
    // Every data row loses some records, so each table must be marked partial.
    QVERIFY(table.partial());
    QCOMPARE(table.stored, 100);
    QCOMPARE(table.note, journalReadNote(result));
    for (const JournalGap& g : result.gaps)
        QVERIFY2(table.note.contains(journalGapText(g)), qPrintable(table.note));
    // The note counts the rows actually received against the 100 kept.
    QVERIFY(table.note.contains(QStringLiteral("%1 из 100 записей").arg(table.rows.size())));
}

void TestJournals::journalWorkbooks_data()
{
    QTest::addColumn<int>("journal");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("merged");
    QTest::addColumn<QStringList>("titleRow1");
    QTest::addColumn<QString>("upperEnergyTitle");

    // Row 0 merges columns 1-2 and 3-4 for the off and on date/time pairs; energy layouts merge
    // columns 3-8 over the six tariffs.
    QTest::newRow("journal 3") << 3 << 5 << "0-0:1-2 0-0:3-4"
                               << QStringList{"", "Дата", "Время", "Дата", "Время"} << "";
    QTest::newRow("journal 7, 40 rows") << 7 << 40 << "0-0:1-2 0-0:3-8"
                                        << QStringList{"", "Дата", "Время", "Тариф 0", "Тариф 1", "Тариф 2",
                                                       "Тариф 3", "Тариф 4", "Тариф 5"}
                                        << "Посуточная потребленная энергия по тарифам";
    QTest::newRow("journal 8") << 8 << 3 << "0-0:1-2 0-0:3-8"
                               << QStringList{"", "Дата", "Время", "Тариф 0", "Тариф 1", "Тариф 2", "Тариф 3",
                                              "Тариф 4", "Тариф 5"}
                               << "Помесячная потребленная энергия по тарифам";
}

void TestJournals::journalWorkbooks()
{
    QFETCH(int, journal);
    QFETCH(int, rows);
    QFETCH(QString, merged);
    QFETCH(QStringList, titleRow1);
    QFETCH(QString, upperEnergyTitle);

    QTemporaryDir dir;
    const JournalTable table = filledTable(journal, rows);
    xls::Workbook book;
    JournalWorkbook(book, table);
    const QString path = dir.filePath(journalFileName(journal, table.factoryNumber));
    // The file is named by journalFileName, as in a real export.
    QVERIFY(book.save(path));

    // readBack gives the xlrd view of the saved file as JSON: sheet names, merges, widths, row
    // counts and cells.
    const QJsonObject read = readBack(path);
    QCOMPARE(sheetNames(read), (QStringList{"0", "1"}));
    const QJsonObject first = sheetAt(read, 0);
    QCOMPARE(mergedText(first), merged);
    QCOMPARE(cellText(first, 0, 0), QStringLiteral("№ записи"));
    if (journal == kJournalPower) {
        QCOMPARE(cellText(first, 0, 1), QStringLiteral("Отключение"));
        QCOMPARE(cellText(first, 0, 3), QStringLiteral("Включение"));
    } else {
        QCOMPARE(cellText(first, 0, 1), QStringLiteral("Записано"));
        QCOMPARE(cellText(first, 0, 3), upperEnergyTitle);
    }
    // Column 0 of row 1 is skipped because its title sits in row 0 only; the list's empty first
    // entry is just padding.
    for (int c = 1; c < titleRow1.size(); ++c)
        QCOMPARE(cellText(first, 1, c), titleRow1[c]);
    // Widths: 10 characters for the date columns.
    const QJsonObject widths = first.value(QStringLiteral("widths")).toObject();
    QCOMPARE(widths.value(QStringLiteral("1")).toDouble(), 10.0);
    if (journal == kJournalPower)
        QCOMPARE(widths.value(QStringLiteral("3")).toDouble(), 10.0);

    // Data rows from row 2, field c in column c, centred in a blue dashed frame.
    QCOMPARE(first.value(QStringLiteral("rows")).toInt(), 2 + rows);
    for (int i = 0; i < rows; ++i)
        for (int c = 0; c < table.fieldCount(); ++c)
            QCOMPARE(cellText(first, 2 + i, c), table.rows[i][c]);
    // The first data cell, the last cell of the last data row and a row-1 title all carry the same
    // frame format.
    QCOMPARE(cellFormat(first, 2, 0), kCentredBlue);
    QCOMPARE(cellFormat(first, 1 + rows, table.fieldCount() - 1), kCentredBlue);
    QCOMPARE(cellFormat(first, 1, 2), kCentredBlue);
    // The second sheet has neither titles nor rows.
    QCOMPARE(sheetAt(read, 1).value(QStringLiteral("rows")).toInt(), 0);
}

void TestJournals::sheetBoundary_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("sheets");
    QTest::addColumn<QList<int>>("rowsPerSheet");  // xlrd's row counts

    // 2 title rows + 65528 data rows = 65530 rows on sheet 0; the next sheet exists but is empty.
    QTest::newRow("65528 rows fill sheet 0") << 65528 << QStringList{"0", "1"} << QList<int>{65530, 0};
    // Record 65529 lands on sheet 1 at row 2, and xlrd counts rows 0..2 there, giving 3, though
    // rows 0 and 1 are blank.
    QTest::newRow("65529th row opens sheet 1") << 65529 << QStringList{"0", "1"} << QList<int>{65530, 3};
    // Two records on sheet 1 make it 4 rows, and an empty third sheet follows.
    QTest::newRow("65530 rows: one more sheet") << 65530 << QStringList{"0", "1", "2"} << QList<int>{65530, 4, 0};
}

void TestJournals::sheetBoundary()
{
    QFETCH(int, rows);
    QFETCH(QStringList, sheets);
    QFETCH(QList<int>, rowsPerSheet);

    QTemporaryDir dir;
    const JournalTable table = filledTable(kJournalPower, rows);
    xls::Workbook book;
    JournalWorkbook(book, table);
    const QString path = dir.filePath(QStringLiteral("boundary.xls"));
    QVERIFY(book.save(path));
    const QJsonObject read = readBack(path, {QStringLiteral("--rows"), QStringLiteral("4"), QStringLiteral("--row"),
                                             QStringLiteral("65529")});
    QCOMPARE(sheetNames(read), sheets);
    for (int s = 0; s < sheets.size(); ++s)
        QCOMPARE(sheetAt(read, s).value(QStringLiteral("rows")).toInt(), rowsPerSheet[s]);
    // The 65528th row ends sheet 0; the next one starts sheet 1 at row 2.
    QCOMPARE(cellText(sheetAt(read, 0), 65529, 0), QStringLiteral("65528"));
    if (rows > 65528) {
        QCOMPARE(cellText(sheetAt(read, 1), 2, 0), QStringLiteral("65529"));
        QCOMPARE(cellText(sheetAt(read, 1), 0, 0), QString());  // no titles there
    }
}

void TestJournals::registerWorkbook_data()
{
    QTest::addColumn<bool>("withPasswords");
    QTest::newRow("read-only session") << false;
    QTest::newRow("access level 1") << true;
}

void TestJournals::registerWorkbook()
{
    QFETCH(bool, withPasswords);
    QList<QStringList> rows;
    for (int i = 0; i < 3; ++i)
        rows << QStringList{QStringLiteral("2021000%1").arg(i), QStringLiteral("1234567%1").arg(i),
                            QStringLiteral("15.03.2021"), QStringLiteral("01.04.2021"), QString::number(101 + i),
                            QStringLiteral("1111111%1").arg(i), QStringLiteral("1.11.1.1"), {}, {}, {}, {}};
    QTemporaryDir dir;
    xls::Workbook book;
    RegisterWorkbook(book, rows, withPasswords);
    const QString path = dir.filePath(QStringLiteral("Таблица счетчиков.xls"));
    QVERIFY(book.save(path));
    const QJsonObject read = readBack(path);
    // Five sheets: the first four carry the titles, and the fifth is empty.
    QCOMPARE(sheetNames(read), (QStringList{"0", "1", "2", "3", "4"}));
    const QStringList lower{"счетчика", "абонентский", "выпуска", "инициации", "Сетевой адрес", "Пароль",
                            "Версия прошивки"};
    for (int s = 0; s < 4; ++s) {
        const QJsonObject sheet = sheetAt(read, s);
        QCOMPARE(mergedText(sheet), QStringLiteral("0-0:0-1 0-0:2-3 0-0:4-6"));
        QCOMPARE(cellText(sheet, 0, 0), QStringLiteral("№"));
        QCOMPARE(cellText(sheet, 0, 2), QStringLiteral("Дата "));
        QCOMPARE(cellText(sheet, 0, 4), QStringLiteral("Служебные"));
        for (int c = 0; c < 7; ++c) {
            QCOMPARE(cellText(sheet, 1, c), lower[c]);
            QCOMPARE(cellFormat(sheet, 1, c), kCentredBlue);
            // Columns 4 and 6 are 15 characters wide, and all the rest 11.
            QCOMPARE(sheet.value(QStringLiteral("widths")).toObject().value(QString::number(c)).toDouble(),
                     c == 4 || c == 6 ? 15.0 : 11.0);
        }
        // Sheet 0 holds 2 title rows and the 3 meter rows; sheets 1 to 3 hold only the titles.
        QCOMPARE(sheet.value(QStringLiteral("rows")).toInt(), s == 0 ? 5 : 2);
    }
    QCOMPARE(sheetAt(read, 4).value(QStringLiteral("rows")).toInt(), 0);
    const QJsonObject first = sheetAt(read, 0);
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 7; ++c)
            QCOMPARE(cellText(first, 2 + i, c), c == 5 && !withPasswords ? QStringLiteral("Недоступен") : rows[i][c]);
        QCOMPARE(cellFormat(first, 2 + i, 6), kCentredBlue);
    }
}

void TestJournals::exportFileNames()
{
    QCOMPARE(journalFileName(3, QStringLiteral("12345678")), QStringLiteral("Журнал №3 _счетчик № 12345678.xls"));
    QCOMPARE(journalFileName(7, QStringLiteral("20210001")), QStringLiteral("Журнал №7 _счетчик № 20210001.xls"));
    // The true flag marks a partial journal and adds " (неполный)" before the extension.
    QCOMPARE(journalFileName(8, QStringLiteral("20210001"), true),
             QStringLiteral("Журнал №8 _счетчик № 20210001 (неполный).xls"));
    // The register export keeps the folder and base name of the .cds path and only swaps the
    // extension.
    QCOMPARE(registerExportPath(QStringLiteral("/x/DataCounter/Таблица счетчиков.cds")),
             QStringLiteral("/x/DataCounter/Таблица счетчиков.xls"));
}

void TestJournals::openFileRefusal_data()
{
    QTest::addColumn<QString>("holder");  // what has the file open
    QTest::addColumn<QString>("message");

    QTest::newRow("nobody") << "" << "";
    QTest::newRow("LibreOffice lock file") << "lock" << ExportText::FileOpen;
    QTest::newRow("office owner file") << "owner" << ExportText::FileOpen;
    QTest::newRow("a program writing it") << "writer" << ExportText::FileOpen;
    QTest::newRow("a program reading it") << "reader" << ExportText::FileOpenReadOnly;
}

void TestJournals::openFileRefusal()
{
    QFETCH(QString, holder);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString name = QStringLiteral("Журнал №3 _счетчик № 1.xls");
    const QString path = dir.filePath(name);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    QProcess program;
    if (holder == QLatin1String("lock"))
        QVERIFY(QFile(dir.filePath(QStringLiteral(".~lock.") + name + QLatin1Char('#'))).open(QIODevice::WriteOnly));
    if (holder == QLatin1String("owner"))
        QVERIFY(QFile(dir.filePath(QStringLiteral("~$") + name)).open(QIODevice::WriteOnly));
    if (holder == QLatin1String("reader") || holder == QLatin1String("writer")) {
        // The sleep process inherits the file as stdin (reader) or as stdout in append mode
        // (writer), and holds it open while it runs.
        if (holder == QLatin1String("reader"))
            program.setStandardInputFile(path);
        else
            program.setStandardOutputFile(path, QIODevice::Append);
        // Thirty seconds only keeps the handle alive longer than the check needs; the process is
        // killed below.
        program.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(program.waitForStarted());
    }
    QCOMPARE(OpenFileCheck(path), message);
    // A free file elsewhere in the folder is not affected.
    QCOMPARE(OpenFileCheck(dir.filePath(QStringLiteral("other.xls"))), QString());
    // Killed and waited for, so that no process keeps the file open past the end of the test.
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
}

QTEST_GUILESS_MAIN(TestJournals)
#include "tst_journals.moc"
