// The LCD parameter table and its exchanges: read replies walked into the
// rows, the names of each display variant, the toggle rules, the checks
// before a write, the write payload, and the read and write against a
// simulated meter, with the ways they fail.
#include "fault_text.h"
#include "lcd/lcd_list.h"
#include "link/meter_link.h"
#include "probe_line.h"
#include "session/password_exchange.h"
#include "sim/sim_bus.h"
#include "sim/sim_line.h"
#include "sim/sim_state.h"

#include <QtTest>

using namespace solvex;
using namespace solvex::sim;
using solvex::testing::ProbeLine;
using testsupport::fault;
using Result = LcdCheck::Result;

namespace {

// Fixed clock for presetMeterA, so the simulated meter starts from the same state on every run
// whatever the wall time.
const QDateTime kMeterClock(QDate(2024, 5, 17), QTime(12, 0, 0), Qt::UTC);

// The rows that are on, as "k:seconds" joined by ","; the rows that are off
// are checked to hold time 0 separately.
QString onRows(const LcdParameter& t)
{
    // Rows are walked from 1 in ascending order, so equal tables give equal strings and QCOMPARE
    // can compare them as text; a table with no rows gives "".
    QStringList out;
    for (int k = 1; k <= t.rowCount(); ++k)
        if (t.row(k).visible)
            out << QStringLiteral("%1:%2").arg(k).arg(t.row(k).time);
    return out.join(QLatin1Char(','));
}

// A table of the single-phase variant with the rows "k:seconds" on, as a
// read of that list leaves it.
LcdParameter tableWith(const QString& rows)
{
    // FillTable_Led("1") sets up the single-phase names with every row off, which showReading then
    // overwrites.
    LcdParameter t;
    t.FillTable_Led(QStringLiteral("1"));
    LcdListReading reading;
    // SkipEmptyParts makes "" an empty reading, so tableWith("") gives a read table with every row
    // off. Each item must be written as "k:seconds".
    for (const QString& item : rows.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList kv = item.split(QLatin1Char(':'));
        reading.shown.append({kv[0].toInt(), kv[1].toInt()});
    }
    // The reading replaces the whole table and marks it read, the same path a real read reply
    // takes.
    t.showReading(reading);
    return t;
}

// One simulated meter behind a line, a probe and a link. The members are built in declaration
// order, and each of bus, line, probe and link is built from the one before it, so that order must
// stay.
struct Rig {
    Rig()
    {
        // The address and password are copied out before the state is moved into the bus, because
        // the state must not be read after the move.
        MeterState meter = presetMeterA(kMeterClock);
        address = meter.address;
        password = meter.password;
        bus.addMeter(SimMeter(std::move(meter)));
        line.open();
        // The link is pointed at the only meter on the bus, so requests sent without further setup
        // reach it.
        link.setCurrentAddress(address);
    }
    // front() is the one meter added in the constructor; the test reads and changes its LCD slots
    // here.
    MeterState& meter() { return bus.meters().front().state(); }
    void openSession()
    {
        QVERIFY(sendOpenSession(link, password).accepted);
        // The access level is set only after the open is accepted. The log is cleared so that
        // requests() and lastFrame() show only the exchanges the test makes afterwards.
        link.setAccessLevel(1);
        bus.clearLog();
    }
    // Gives an empty array when nothing has been sent, so callers can slice it without checking.
    QByteArray lastFrame() const { return bus.requests().empty() ? QByteArray() : bus.requests().back().frame; }

    Address address{};
    std::uint64_t password = 0;
    SimBus bus;
    SimLine line{bus};
    ProbeLine probe{line};
    MeterLink link{probe};
};

}  // namespace

// Each slot with a _data twin runs once for every row that the twin adds.
class TestLcd : public QObject {
    Q_OBJECT
private slots:
    void readReply_data();
    void readReply();
    void names_data();
    void names();
    void toggleRules_data();
    void toggleRules();
    void writeChecks_data();
    void writeChecks();
    void writePayload_data();
    void writePayload();
    void roundTripWithMeter();
    void exchangeFailures_data();
    void exchangeFailures();
};

void TestLcd::readReply_data()
{
    // Each case gives a raw read reply, the "k:seconds" rows it should leave on, and the numbers
    // it should report as unknown.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QList<int>>("unknown");

    // The empty slot adds no row, and nothing after the end marker counts: only rows 1 and 16 come
    // out on.
    QTest::newRow("empty slot skipped, FF ends the list")
        << QByteArray::fromHex("010A0000 1005 FF 0305") << "1:10,16:5" << QList<int>{};
    QTest::newRow("both clock formats as the meter has them")
        << QByteArray::fromHex("0D050E0A") << "13:5,14:10" << QList<int>{};
    // A row on with 0 seconds still counts as on, as 1:0, 3:0 and 5:0 show; the write checks later
    // refuse such rows.
    QTest::newRow("left by a tariff-schedule write") << QByteArray::fromHex("0100020A0300040A0500") << "1:0,2:10,3:0,4:10,5:0"
                                                     << QList<int>{};
    // Only in-range numbers become rows. Each unknown number appears once in the expected list, in
    // the order it is first met, even though 19 appears twice in the reply.
    QTest::newRow("numbers above 18 are not rows") << QByteArray::fromHex("1305 0208 FE01 1305")
                                                   << "2:8" << QList<int>{19, 254};
    // A number with no seconds byte after it is dropped, and the row before it is kept.
    QTest::newRow("a lone parameter byte at the end") << QByteArray::fromHex("020803") << "2:8" << QList<int>{};
    QTest::newRow("nothing on") << QByteArray() << "" << QList<int>{};
    // A full reply where every slot is zero turns nothing on, the same result as an empty reply.
    QTest::newRow("every slot empty") << QByteArray(36, '\0') << "" << QList<int>{};
}

void TestLcd::readReply()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, on);
    QFETCH(QList<int>, unknown);

    // A table that had other rows on before: the read replaces all of them.
    LcdParameter t = tableWith(QStringLiteral("7:5,8:30,17:5,18:5"));
    t.showReading(decodeLcdList(payload));
    QVERIFY(t.isRead());
    QCOMPARE(onRows(t), on);
    // Each off row must hold 0 seconds after a read, not the time it had before the read.
    for (int k = 1; k <= kLcdRows; ++k)
        if (!t.row(k).visible)
            QCOMPARE(t.row(k).time, 0);
    QCOMPARE(t.unknownParameters(), unknown);
}

void TestLcd::names_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("name");

    // Variant "1" is the single-phase list that tableWith uses; variant "2" names rows 7 to 12 and
    // 18 differently.
    QTest::newRow("1: energy") << "1" << 1 << QStringLiteral("Активная энергия - 0 т");
    QTest::newRow("1: power") << "1" << 7 << QStringLiteral("Мощность");
    QTest::newRow("1: 3-minute power") << "1" << 8 << QStringLiteral("3-х минутная мощность (PC)");
    QTest::newRow("1: frequency") << "1" << 12 << QStringLiteral("Частота");
    QTest::newRow("2: total power") << "2" << 7 << QStringLiteral("Суммарная мощность   (Р)");
    QTest::newRow("2: phase C") << "2" << 10 << QStringLiteral("Мощность по фазе  С  (Рс)");
    QTest::newRow("2: 5-minute power") << "2" << 11 << QStringLiteral("5-минутная мощность  (PC)");
    QTest::newRow("2: limit") << "2" << 12 << QStringLiteral("Лимит мощности (PL)");
    QTest::newRow("2: error 1") << "2" << 18 << QStringLiteral("Ошибка 1");
    // With variant "0", a row whose name is the same in both variants keeps that name. A row that
    // differs, and every row when the variant is empty, gets the generic "Параметр № k".
    QTest::newRow("unknown model: shared row") << "0" << 13 << QStringLiteral("Время в формате чч:мм:сс");
    QTest::newRow("unknown model: row that differs") << "0" << 7 << QStringLiteral("Параметр № 7");
    QTest::newRow("no model row") << "" << 12 << QStringLiteral("Параметр № 12");
}

void TestLcd::names()
{
    QFETCH(QString, variant);
    QFETCH(int, k);
    QFETCH(QString, name);

    // Starting from a read table with rows on shows that the rebuild drops both the reading and
    // the rows that were on.
    LcdParameter t = tableWith(QStringLiteral("1:10,16:5"));
    t.FillTable_Led(variant);
    QCOMPARE(t.rowCount(), kLcdRows);
    QCOMPARE(t.row(k).param, name);
    // A rebuilt table claims nothing about the meter: every row off at 5 s,
    // and not read.
    QVERIFY(!t.isRead());
    QCOMPARE(onRows(t), QString());
    // After a rebuild an off row holds kLcdOnSeconds (5), not 0. Only the write checks turn off
    // rows to 0.
    QCOMPARE(t.row(k).time, kLcdOnSeconds);
    // Every name must fit kParamSize for each variant, including the generic names.
    for (int i = 1; i <= kLcdRows; ++i)
        QVERIFY(t.row(i).param.size() <= LcdParameter::kParamSize);
}

void TestLcd::toggleRules_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QList<int>>("toggles");
    QTest::addColumn<QString>("after");
    // lastChanged is what the final toggle returns: the toggled row first, then any row it
    // switched as a consequence.
    QTest::addColumn<QList<int>>("lastChanged");

    QTest::newRow("on gets 5 s") << "" << QList<int>{16} << "16:5" << QList<int>{16};
    QTest::newRow("off gets 0 s") << "16:30" << QList<int>{16} << "" << QList<int>{16};
    QTest::newRow("off and on again") << "16:30" << QList<int>{16, 16} << "16:5" << QList<int>{16};
    // Rows 13 and 14 are the two clock formats, and only one may be on. Turning on 14 turns off
    // 13, and both rows are reported.
    QTest::newRow("14 on while 13 on") << "13:5" << QList<int>{14} << "14:5" << QList<int>{14, 13};
    QTest::newRow("13 on while 14 on") << "14:10" << QList<int>{13} << "13:5" << QList<int>{13, 14};
    // A meter may report both clocks on. Toggling either one then switches both off, not just the
    // one clicked.
    QTest::newRow("both read on, 13 toggled") << "13:5,14:5" << QList<int>{13} << "" << QList<int>{13, 14};
    QTest::newRow("both read on, 14 toggled") << "13:5,14:5" << QList<int>{14} << "" << QList<int>{14, 13};
    QTest::newRow("13 on, others untouched") << "1:10,14:5,15:8" << QList<int>{13} << "1:10,13:5,15:8"
                                             << QList<int>{13, 14};
    // An out-of-range row changes nothing and reports no rows.
    QTest::newRow("no such row") << "1:10" << QList<int>{19} << "1:10" << QList<int>{};
}

void TestLcd::toggleRules()
{
    QFETCH(QString, before);
    QFETCH(QList<int>, toggles);
    QFETCH(QString, after);
    QFETCH(QList<int>, lastChanged);

    LcdParameter t = tableWith(before);
    QList<int> changed;
    for (int k : toggles)
        changed = t.toggle(k);
    QCOMPARE(onRows(t), after);
    QCOMPARE(changed, lastChanged);
    // Only rows the last toggle turned off must hold 0. Rows that were already off keep their
    // earlier time.
    for (int k = 1; k <= kLcdRows; ++k)
        if (!t.row(k).visible && lastChanged.contains(k))
            QCOMPARE(t.row(k).time, 0);
}

void TestLcd::writeChecks_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QList<int>>("inUse");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("message");

    const QString tariff2 = QStringLiteral(
        "     Тариф № 2 входит \n\r    в тарифное расписание.\n\rВывод на ЖКИ запрещать нельзя!");
    // Built from tariff2, so the two messages differ only in the tariff number.
    const QString tariff1 = QString(tariff2).replace(QStringLiteral("№ 2"), QStringLiteral("№ 1"));

    // Row k holds the energy of tariff k-1. With tariff 2 in use, row 3 off is refused at row 3
    // and the message names tariff 2.
    QTest::newRow("energy of a tariff in use off") << "1:10,2:5,4:5,5:5" << QList<int>{2} << int(Result::TariffInUse)
                                                   << 3 << tariff2;
    // Rows 1 and 6 are off while tariffs 1 to 4 are in use, and the result is Ok, so the energies
    // of tariffs 0 and 5 are never refused.
    QTest::newRow("tariffs 0 and 5 may always go") << "2:5,3:5,4:5,5:5" << QList<int>{1, 2, 3, 4}
                                                   << int(Result::Ok) << 0 << QString();
    QTest::newRow("tariff not in use may go") << "1:10" << QList<int>{} << int(Result::Ok) << 0 << QString();
    // Row 1 on with 0 seconds fails as TimeMissing at row 1, and the message quotes the row's
    // name.
    QTest::newRow("on without a time") << "1:0,2:5" << QList<int>{} << int(Result::TimeMissing) << 1
                                       << QStringLiteral("Время вывода на ЖКИ параметра\n\r\n\r  "
                                                         "Активная энергия - 0 т\n\r\n\rне заполнено!");
    // Rows 1 and 2 are both off, but tariff 0 is never refused. Row 2 (tariff 1) is therefore the
    // first fault in table order, and the check stops before reaching row 16 at 0 seconds.
    QTest::newRow("first fault in table order") << "3:5,16:0" << QList<int>{1, 2} << int(Result::TariffInUse) << 2
                                                << tariff1;
    // Row 5 (tariff 4) off comes before row 13 with no time, so the tariff fault is reported and
    // row 13 is not.
    QTest::newRow("tariff row comes before the missing time") << "13:0" << QList<int>{4} << int(Result::TariffInUse)
                                                        << 5
                                                        << QString(tariff2).replace(QStringLiteral("№ 2"),
                                                                                    QStringLiteral("№ 4"));
    // Tariff 1 is in use with row 2 on, so the only fault is row 13's missing time.
    QTest::newRow("time missing, tariff in use shown") << "2:5,13:0" << QList<int>{1} << int(Result::TimeMissing)
                                                    << 13
                                                    << QStringLiteral("Время вывода на ЖКИ параметра\n\r\n\r  "
                                                                      "Время в формате чч:мм:сс\n\r\n\rне заполнено!");
}

void TestLcd::writeChecks()
{
    QFETCH(QString, rows);
    QFETCH(QList<int>, inUse);
    QFETCH(int, result);
    QFETCH(int, row);
    QFETCH(QString, message);

    LcdParameter t;
    t.FillTable_Led(QStringLiteral("1"));  // off rows hold 5 s until checked
    for (const QString& item : rows.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList kv = item.split(QLatin1Char(':'));
        // toggle turns the row on at 5 s, and setTime then sets the wanted time, 0 included. Rows
        // that are never toggled stay off at 5 s.
        t.toggle(kv[0].toInt());
        t.setTime(kv[0].toInt(), kv[1].toInt());
    }
    // The check takes the tariffs in use as a std::set.
    const LcdCheck check = t.checkForWrite(std::set<int>(inUse.begin(), inUse.end()));
    QCOMPARE(int(check.result), result);
    QCOMPARE(check.row, row);
    QCOMPARE(check.message, message);
    // Off rows up to the fault (all, when there is none) now hold 0; rows
    // after the fault are left as they were.
    const int checkedUpTo = check.result == Result::Ok ? kLcdRows : row - 1;
    for (int k = 1; k <= kLcdRows; ++k) {
        if (t.row(k).visible)
            continue;
        QCOMPARE(t.row(k).time, k <= checkedUpTo || k == row ? 0 : kLcdOnSeconds);
    }
}

void TestLcd::writePayload_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QByteArray>("payload");

    // With every row off the payload is 37 zero bytes, the same length as the other cases.
    QTest::newRow("every row off") << "" << QByteArray(37, '\0');
    // Each off row leaves its slot zero: the 22 zero bytes between row 1 and row 13 cover the off
    // rows 2 to 12, two bytes each.
    QTest::newRow("row 1 at 10 s and row 13 at 5 s")
        << "1:10,13:5"
        << QByteArray::fromHex("00010A") + QByteArray(22, '\0') + QByteArray::fromHex("0D05") + QByteArray(10, '\0');
    // Row 13 is off because 14 is on, so its slot stays zero even though every other row is on.
    QTest::newRow("every row on") << "1:2,2:5,3:5,4:5,5:5,6:5,7:5,8:5,9:5,10:5,11:5,12:5,14:30,15:5,16:5,17:5,18:8"
                                  << QByteArray::fromHex("00" "0102 0205 0305 0405 0505 0605 0705 0805 0905 0A05 0B05 "
                                                         "0C05 0000 0E1E 0F05 1005 1105 1208");
}

void TestLcd::writePayload()
{
    QFETCH(QString, rows);
    QFETCH(QByteArray, payload);

    const LcdParameter t = tableWith(rows);
    // Comparing spaced hex strings makes a failure show the differing bytes in a readable form.
    QCOMPARE(t.writePayload().toHex(' '), payload.toHex(' '));
}

void TestLcd::roundTripWithMeter()
{
    Rig rig;
    // The session must be open, otherwise the meter refuses the write (see "no password session"
    // below).
    rig.openSession();

    LcdParameter t;
    t.FillTable_Led(QStringLiteral("1"));
    const LcdReadResult first = ReadLcdList(rig.link);
    QCOMPARE(int(first.outcome), int(LcdExchange::Done));
    // The read asks for every slot from the first.
    QCOMPARE(rig.lastFrame().mid(4, 4).toHex(' '), QByteArray("02 80 06 32"));
    QCOMPARE(rig.lastFrame().mid(kHeaderSize, 2).toHex(' '), QByteArray("00 12"));
    t.showReading(first.list);
    // This is the list that presetMeterA holds; the window tests expect the same reading.
    QCOMPARE(onRows(t), QStringLiteral("1:10,2:5,3:5,7:5,10:5,13:5,15:5,17:5,18:5"));

    // Temperature on at 10 s, the short clock instead of the long one,
    // tariff 2's energy off.
    t.toggle(16);
    // toggle set row 16 to 5 s, so the time is set after it.
    t.setTime(16, 10);
    t.toggle(14);
    t.toggle(3);
    // Only tariff 1 is in use, so turning off row 3 (tariff 2) passes the check.
    QCOMPARE(int(t.checkForWrite({1}).result), int(Result::Ok));
    QList<int> pauses;
    // The lambda captures the local pauses list, so it is cleared again before that list goes out
    // of scope.
    rig.probe.onSleep = [&](int ms) { pauses << ms; };
    const LcdWriteResult written = WriteLcdList(rig.link, t.writePayload());
    rig.probe.onSleep = nullptr;
    QCOMPARE(int(written.outcome), int(LcdExchange::Done));
    QCOMPARE(lcdWriteResultText(written), QStringLiteral("Список параметров ЖКИ записан в счетчик."));
    QVERIFY2(pauses.contains(200), "the reply to a list write is read 200 ms after sending");
    QCOMPARE(ReplyFrame::byteAt(rig.lastFrame(), 4), std::uint8_t(37));
    // The meter keeps row k in slot k-1: slot 15 is row 16 at 10 s, and slot 12 (row 13) is
    // emptied because the short clock replaced it.
    QCOMPARE(rig.meter().lcd[15], (sim::LcdSlot{16, 10}));
    QCOMPARE(rig.meter().lcd[12], (sim::LcdSlot{0, 0}));

    const LcdReadResult again = ReadLcdList(rig.link);
    QCOMPARE(int(again.outcome), int(LcdExchange::Done));
    LcdParameter reread;
    reread.FillTable_Led(QStringLiteral("1"));
    reread.showReading(again.list);
    // The re-read matches exactly what was written: row 3 off, 14 in place of 13, and 16 at 10 s.
    QCOMPARE(onRows(reread), QStringLiteral("1:10,2:5,7:5,10:5,14:5,15:5,16:10,17:5,18:5"));
}

void TestLcd::exchangeFailures_data()
{
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<int>("readOutcome");
    QTest::addColumn<int>("writeOutcome");
    QTest::addColumn<QString>("writeText");

    // Without a session the read still succeeds, but the write is refused for lack of access.
    QTest::newRow("no password session") << false << QString() << int(LcdExchange::Done) << int(LcdExchange::Refused)
                                         << QStringLiteral("Список параметров ЖКИ НЕ записан: счетчик отказал "
                                                           "(Недостаточный уровень доступа).");
    QTest::newRow("meter silent") << true << QStringLiteral("silence:any") << int(LcdExchange::NoAnswer)
                                  << int(LcdExchange::NoAnswer)
                                  << QStringLiteral("Запись списка не подтверждена: счетчик не ответил.");
    // Every reply garbled, the read-back after the write as well.
    QTest::newRow("garbled reply") << true << QStringLiteral("crc:any") << int(LcdExchange::Damaged)
                                   << int(LcdExchange::Damaged)
                                   << QStringLiteral("Запись списка не подтверждена: ответ счетчика искажен (ошибка "
                                                     "CRC); перечитать список не удалось.");
    QTest::newRow("cut reply") << true << QStringLiteral("cut:any:-1:9") << int(LcdExchange::Cut)
                               << int(LcdExchange::Cut)
                               << QStringLiteral("Запись списка не подтверждена: ответ счетчика оборван; перечитать "
                                                 "список не удалось.");
    QTest::newRow("refusal status") << true << QStringLiteral("status:any:-1:2") << int(LcdExchange::Refused)
                                    << int(LcdExchange::Refused)
                                    << QStringLiteral("Список параметров ЖКИ НЕ записан: счетчик отказал "
                                                      "(Недопустимый параметр команды).");
    // A status the code has no text for is reported by its number: 0x41 shows as 65.
    QTest::newRow("unknown status") << true << QStringLiteral("status:any:-1:0x41") << int(LcdExchange::Refused)
                                    << int(LcdExchange::Refused)
                                    << QStringLiteral("Список параметров ЖКИ НЕ записан: счетчик отказал (код 65).");
}

void TestLcd::exchangeFailures()
{
    QFETCH(bool, session);
    QFETCH(QString, faultText);
    QFETCH(int, readOutcome);
    QFETCH(int, writeOutcome);
    QFETCH(QString, writeText);

    Rig rig;
    if (session)
        rig.openSession();
    if (!faultText.isEmpty())
        rig.bus.addFault(fault(faultText));

    const LcdReadResult read = ReadLcdList(rig.link);
    QCOMPARE(int(read.outcome), readOutcome);
    // A failed read must leave no rows and must always produce some failure text.
    if (read.outcome != LcdExchange::Done) {
        QVERIFY(read.list.shown.isEmpty());
        QVERIFY(!lcdReadFailureText(read).isEmpty());
    }

    // A copy of the meter's slots, taken so the refused-write case can show nothing changed.
    const auto before = rig.meter().lcd;
    // Row 16 on is a list that differs from the preset, so a write that did go through would
    // change the meter.
    LcdParameter t = tableWith(QStringLiteral("16:10"));
    const LcdWriteResult write = WriteLcdList(rig.link, t.writePayload());
    QCOMPARE(int(write.outcome), writeOutcome);
    QCOMPARE(lcdWriteResultText(write), writeText);
    // A meter that refused the write for want of a session kept its list.
    if (!session)
        QVERIFY(rig.meter().lcd == before);
}

// Runs the tests without a GUI application, since this file uses no widgets.
QTEST_GUILESS_MAIN(TestLcd)
#include "tst_lcd.moc"
