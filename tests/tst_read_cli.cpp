// solvex-read end to end: the reader program against the simulator program
// on a pseudo-terminal, as a script would run it.
#include "link/frame.h"
#include "platform/port_map.h"
#include "platform/qt_serial_facility.h"
#include "register/meter_register.h"
#include "sim/sim_state.h"

#include "file_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

using namespace solvex;

namespace {

// Password the simulator's "a" preset accepts: runs that pass it open a password session and exit
// 0, while the different digits in exitStatus's "wrong password" row end with status 6.
const QString kPassA = QStringLiteral("11111111");

// A tool folder with a simulated line (or a bare terminal nobody answers on)
// linked as ports/COM1.
class Line {
public:
    // ports/ must exist before startSim hands ports/COM1 to the simulator as its link, or before
    // startBare creates the link there.
    Line() { QDir(dir.path()).mkpath(QStringLiteral("ports")); }
    // A test that fails early still stops its simulator (terminate, then up to 5 s to finish) and
    // closes a bare terminal's master side.
    ~Line()
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished(5000);
        }
        if (bareMaster >= 0)
            ::close(bareMaster);
    }
    QString folder() const { return dir.path(); }
    QString port() const { return dir.filePath(QStringLiteral("ports/COM1")); }

    // The simulator gets --link port() after the caller's arguments. The call returns true only
    // when its first output line begins with "ready", so the reader started afterwards finds the
    // line in place.
    bool startSim(const QStringList& arguments)
    {
        sim.start(QStringLiteral(SOLVEX_SIM_PROGRAM), arguments + QStringList{QStringLiteral("--link"), port()});
        if (!sim.waitForStarted(10000))
            return false;
        QByteArray out;
        // Reading stops at the first newline, or when 10 s pass with no new output, or when the
        // simulator ends; in the last two cases "ready" is usually missing and the call fails.
        while (!out.contains('\n') && sim.waitForReadyRead(10000))
            out += sim.readAllStandardOutput();
        return out.startsWith("ready");
    }
    // Opens a pseudo-terminal whose master nobody reads or writes, and links its slave at
    // ports/COM1, so the reader finds a working port where no meter ever answers. Each step runs
    // only if the previous one succeeded; bareMaster keeps any opened descriptor so that the
    // destructor closes it.
    bool startBare()
    {
        bareMaster = posix_openpt(O_RDWR | O_NOCTTY);
        return bareMaster >= 0 && grantpt(bareMaster) == 0 && unlockpt(bareMaster) == 0 &&
               ::symlink(ptsname(bareMaster), QFile::encodeName(port()).constData()) == 0;
    }
    QString dataCounter() const { return dir.filePath(QStringLiteral("DataCounter")); }
    // The register file lives inside DataCounter under the name MeterRegister::kFileName.
    QString registerPath() const { return QDir(dataCounter()).filePath(MeterRegister::kFileName); }
    // Creates DataCounter and stores each record, expecting Stored. QVERIFY and QCOMPARE only
    // return from this helper, so the calling test goes on after a failure here. An empty list
    // still opens the register, which unusableRegister uses for a register with no meter in it.
    void writeRegister(const QList<MeterRecord>& meters)
    {
        QDir().mkpath(dataCounter());
        MeterRegister reg;
        QVERIFY(reg.open(dataCounter()).message.isEmpty());
        for (const MeterRecord& m : meters)
            QCOMPARE(reg.WrFileTable(m), MeterRegister::StoreResult::Stored);
    }
    // Always writes the file named "password" in the tool folder. setPermissions first narrows it
    // to the owner, then chmod sets the exact mode asked for; 0644 is how exitStatus gives a file
    // others may read.
    QString passwordFile(const QString& content, int mode = 0600)
    {
        const QString path = dir.filePath(QStringLiteral("password"));
        testsupport::writeAll(path, content.toUtf8());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
        return path;
    }

    // Public, so tests build extra paths (victim files, extra links) inside the same temporary
    // folder.
    QTemporaryDir dir;
    QProcess sim;
    int bareMaster = -1;
};

// Outcome of one reader run. A code of -1 means the run did not end within its wait or did not end
// normally. ms is set only by runReader.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
    qint64 ms = 0;
    // Output that is not a JSON object gives an empty object, so every lookup below yields an
    // undefined value instead of failing at this point.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    // meters[i] of the document; an index beyond the array gives an empty object.
    QJsonObject meter(int i = 0) const { return json().value(QStringLiteral("meters")).toArray().at(i).toObject(); }
    // meters[meterIndex].items[key]: the per-item object that the reader writes for each thing
    // asked.
    QJsonObject item(const QString& key, int meterIndex = 0) const
    {
        return meter(meterIndex).value(QStringLiteral("items")).toObject().value(key).toObject();
    }
};

// Starts from the test's own environment without SOLVEX_PASSWORD, so only rows that add it test a
// password from the environment. Each extra entry is split at its first '=':
// "SOLVEX_PASSWORD=11111111" sets SOLVEX_PASSWORD to 11111111, and any later '=' stays in the
// value.
QProcessEnvironment readerEnvironment(const QStringList& extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("SOLVEX_PASSWORD"));
    for (const QString& kv : extra)
        env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    return env;
}

// Starts the reader with --folder and the line's folder ahead of the test's arguments, without
// waiting, so callers can signal it while it runs.
void startReader(QProcess& p, const Line& line, const QStringList& args, const QStringList& env = {})
{
    p.setProcessEnvironment(readerEnvironment(env));
    p.start(QStringLiteral(SOLVEX_READ_PROGRAM), QStringList{QStringLiteral("--folder"), line.folder()} + args);
}

// Waits up to 60 s. On timeout it returns the default Run, code -1 with empty output, and the
// QProcess destructor ends the reader.
Run runReader(const Line& line, const QStringList& args, const QStringList& env = {})
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    startReader(p, line, args, env);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.ms = t.elapsed();
    // A crash or a death by signal counts as -1, never as the signal's number.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The reader run by a shell, for what only a shell sets up: a redirection
// of standard output, a closed descriptor, a file-size limit. `script` runs
// the reader as "$@" (e.g. "ulimit -f 1; exec \"$@\" > /dev/full").
Run runInShell(const Line& line, const QString& script, const QStringList& args)
{
    // The arguments become sh -c script sh reader --folder folder args..., so inside the script $0
    // is "sh" and "$@" is the whole reader command. exec replaces the shell, so the exit code and
    // the descriptors are the reader's own.
    QProcess p;
    p.setProcessEnvironment(readerEnvironment({}));
    p.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh"),
                                                   QStringLiteral(SOLVEX_READ_PROGRAM), QStringLiteral("--folder"),
                                                   line.folder()} +
                                           args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The kind of what stands at `path`, links not followed: 'l', 'p', 'c', 'f', 'd'; 0 when nothing.
char kindAt(const QString& path)
{
    // lstat, so a link is reported as 'l' and not as its target. The tests are checked in order,
    // link first. Regular files, sockets and block devices all fall to 'f'. 0 also covers a path
    // that cannot be reached, such as one in a missing folder.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return S_ISLNK(st.st_mode) ? 'l' : S_ISFIFO(st.st_mode) ? 'p' : S_ISCHR(st.st_mode) ? 'c' : S_ISDIR(st.st_mode) ? 'd' : 'f';
}

// Temporary files the writer left in `folder`.
QStringList temporaryFiles(const QString& folder)
{
    // The names start with a dot, so Hidden is needed to list them. System also lists special
    // files, including links whose target is gone.
    return QDir(folder).entryList({QStringLiteral(".*.tmp-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Simple CSV rows: fields split at commas outside quotes.
QList<QStringList> csvRows(const QByteArray& bytes)
{
    // Rows are split at every CRLF, quoted or not, and empty rows are dropped. Inside a row each
    // quote toggles quoting and is dropped. Example: a,"b,c",d gives the fields a, b,c and d. A
    // doubled quote toggles twice and leaves no quote behind.
    QList<QStringList> rows;
    for (const QString& line : QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        QStringList fields{QString()};
        bool quoted = false;
        for (const QChar c : line) {
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (c == QLatin1Char(',') && !quoted)
                fields.append(QString());
            else
                fields.last() += c;
        }
        rows.append(fields);
    }
    return rows;
}

QString energyText(std::uint32_t hundredths)
{
    // Two decimals as the reader prints them: 12345 gives "123.45", 12300 gives "123.00" and 7
    // gives "0.07".
    return QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

// A register row with just a factory number and, optionally, a subscriber number.
MeterRecord recordOf(const QString& factory, const QString& subscriber = {})
{
    MeterRecord r;
    r.factoryNumber = factory;
    r.subscriberNumber = subscriber;
    return r;
}

}  // namespace

class TestReadCli : public QObject {
    Q_OBJECT

private slots:
    void oneMeterAsTheSimulatorHoldsIt();
    void threePhaseMeterByFactoryNumber();
    void csvColumns_data();
    void csvColumns();
    void exitStatus_data();
    void exitStatus();
    void silentMeterInTheMiddleOfAll();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void registerChangedOnlyWithRecord();
    void interruptEndsBetweenExchanges_data();
    void interruptEndsBetweenExchanges();
    void interruptBeforeAnythingRead();
    void outputReplacesOnlyWhatARedirectionWrites_data();
    void outputReplacesOnlyWhatARedirectionWrites();
    void standardOutputChecked_data();
    void standardOutputChecked();
    void registerWriteCutBySizeLimit();
    void oneLineUnderTwoNames();
    void unusableRegister_data();
    void unusableRegister();
    void allAsCsvListsEveryMeterOnce();
    void journalBytesThatAreNoValue();
    void textsOutsideTheBasicPlane();
    void exitStatusesListedAlike();
    void unansweredNameLookup_data();
    void unansweredNameLookup();
};

// Reads four items from preset "a" and compares each value with the state the simulator builds for
// that preset.
void TestReadCli::oneMeterAsTheSimulatorHoldsIt()
{
    Line line;
    QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("a")}));
    const Run r = runReader(line, {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("identity"),
                                   QStringLiteral("clock"), QStringLiteral("energy"), QStringLiteral("measurements")});
    QVERIFY2(r.code == 0, r.err.constData());
    // The same preset built in-process, at the current time, to supply the expected values.
    const sim::MeterState a = sim::presetMeterA(QDateTime::currentDateTime());

    const QJsonObject id = r.item(QStringLiteral("identity"));
    QCOMPARE(id[QStringLiteral("read")].toBool(), true);
    QCOMPARE(id[QStringLiteral("factoryNumber")].toInteger(), qint64(a.factoryNumber));
    QCOMPARE(id[QStringLiteral("subscriberNumber")].toInteger(), qint64(a.subscriberNumber));
    QCOMPARE(id[QStringLiteral("networkAddress")].toInteger(), qint64(addressNumber(a.address)));
    QCOMPARE(id[QStringLiteral("firmware")].toString(), QStringLiteral("1.11.1.1"));
    QCOMPARE(id[QStringLiteral("manufactureDate")].toString(), a.manufactureDate.toString(Qt::ISODate));
    QCOMPARE(id[QStringLiteral("initiationDate")].toString(), a.initiation.date().toString(Qt::ISODate));
    QCOMPARE(id[QStringLiteral("meterConstant")].toInteger(), qint64(a.constant));
    QCOMPARE(id[QStringLiteral("model")].toObject()[QStringLiteral("phases")].toInt(), 1);

    const QJsonObject clock = r.item(QStringLiteral("clock"));
    QCOMPARE(clock[QStringLiteral("season")].toString(), QStringLiteral("winter"));
    QCOMPARE(clock[QStringLiteral("seasonChangeAllowed")].toBool(), true);
    // The meter's clock started at the PC's time: ISO 8601 with the offset.
    const QDateTime meterTime = QDateTime::fromString(clock[QStringLiteral("meterTime")].toString(), Qt::ISODate);
    QVERIFY(meterTime.isValid());
    // The meter's clock may lag the PC by up to 30 s, while the difference the reader reports must
    // stay within 2.
    QVERIFY(std::abs(meterTime.secsTo(QDateTime::currentDateTime())) < 30);
    QVERIFY(std::abs(clock[QStringLiteral("difference")].toObject()[QStringLiteral("value")].toInt()) <= 2);

    // Energy: every register with the BCD's own decimals, in the text too.
    const QJsonObject energy = r.item(QStringLiteral("energy"));
    const QJsonArray registers = energy[QStringLiteral("registers")].toArray();
    QCOMPARE(registers.size(), int(a.energies.size()));
    for (int i = 0; i < registers.size(); ++i) {
        QCOMPARE(registers[i].toObject()[QStringLiteral("unit")].toString(), QStringLiteral("kWh"));
        // The registers hold hundredths of a kWh, so 12345 must read as 123.45.
        QCOMPARE(registers[i].toObject()[QStringLiteral("value")].toDouble(), a.energies[i] / 100.0);
    }
    // Parsed JSON loses trailing zeros, so the raw text is searched too: 12300 must appear as
    // "value": 123.00, not 123.
    for (std::uint32_t e : a.energies)
        QVERIFY2(r.out.contains("\"value\": " + energyText(e).toLatin1()), qPrintable(energyText(e)));
    QCOMPARE(energy[QStringLiteral("currentTariff")].isDouble(), true);
    const QJsonObject penalty = energy[QStringLiteral("penaltyTariff")].toObject();
    QCOMPARE(penalty[QStringLiteral("inUse")].toBool(), false);
    QCOMPARE(penalty[QStringLiteral("powerLimit")].toObject()[QStringLiteral("value")].toInteger(),
             qint64(a.powerLimit));

    const QJsonObject phase =
        r.item(QStringLiteral("measurements"))[QStringLiteral("phases")].toArray().at(0).toObject();
    // Power and voltage come in tenths and are divided by 10; the current is compared as the
    // simulator holds it.
    QCOMPARE(phase[QStringLiteral("power")].toObject()[QStringLiteral("value")].toDouble(),
             a.phases[0].powerDeciWatts / 10.0);
    QCOMPARE(phase[QStringLiteral("current")].toObject()[QStringLiteral("value")].toDouble(),
             double(a.phases[0].currentMilliAmps));
    QCOMPARE(phase[QStringLiteral("voltage")].toObject()[QStringLiteral("value")].toDouble(),
             a.phases[0].voltageDeciVolts / 10.0);
    QVERIFY(!phase.contains(QStringLiteral("phaseShift")));  // the model row has no phase shift
    QCOMPARE(r.json()[QStringLiteral("exitStatus")].toInt(), 0);
    QVERIFY(r.err.isEmpty());  // no terminal: no progress, and nothing went wrong
}

// Reads preset "two" by factory number 20210002 and checks that the three-phase meter B's values,
// its phase sum and its tariff schedule all arrive.
void TestReadCli::threePhaseMeterByFactoryNumber()
{
    // Two meters share the line: the link check would collide, the factory
    // number finds the one asked for.
    Line line;
    QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("two")}));
    const Run r = runReader(line, {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--factory"),
                                   QStringLiteral("20210002"), QStringLiteral("identity"), QStringLiteral("energy"),
                                   QStringLiteral("measurements"), QStringLiteral("tariff")});
    QVERIFY2(r.code == 0, r.err.constData());
    const sim::MeterState b = sim::presetMeterB(QDateTime::currentDateTime());
    // "found" names how the reader located the meter; here it must be by factory number.
    QCOMPARE(r.meter()[QStringLiteral("found")].toString(), QStringLiteral("factory-number"));
    QCOMPARE(r.item(QStringLiteral("identity"))[QStringLiteral("networkAddress")].toInteger(),
             qint64(addressNumber(b.address)));
    QCOMPARE(r.item(QStringLiteral("energy"))[QStringLiteral("penaltyTariff")].toObject()[QStringLiteral("inUse")]
                 .toBool(),
             true);
    const QJsonArray phases = r.item(QStringLiteral("measurements"))[QStringLiteral("phases")].toArray();
    QCOMPARE(phases.size(), 3);
    // totalPower must equal the sum of the three phase powers, compared as doubles.
    double total = 0;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(phases[i].toObject()[QStringLiteral("power")].toObject()[QStringLiteral("value")].toDouble(),
                 b.phases[i].powerDeciWatts / 10.0);
        total += b.phases[i].powerDeciWatts / 10.0;
    }
    QCOMPARE(r.item(QStringLiteral("measurements"))[QStringLiteral("totalPower")].toObject()[QStringLiteral("value")]
                 .toDouble(),
             total);

    const QJsonObject tariff = r.item(QStringLiteral("tariff"));
    // January's schedule numbers, seven entries, each checked against months[0] of the preset.
    const QJsonArray january = tariff[QStringLiteral("months")].toArray().at(0).toObject()[QStringLiteral(
        "dailySchedules")].toArray();
    for (int d = 0; d < 7; ++d)
        QCOMPARE(january[d].toInt(), int(b.months[0][d]));
    QCOMPARE(tariff[QStringLiteral("holidays")].toArray().size(), int(b.holidays.size()));
    const QJsonArray schedules = tariff[QStringLiteral("dailySchedules")].toArray();
    // The first entry, numbered 1, is compared with the preset's dailySchedules entry at 1, zone
    // count and second zone included.
    const QJsonObject first = schedules.at(0).toObject();
    QCOMPARE(first[QStringLiteral("number")].toInt(), 1);
    const QJsonArray zones = first[QStringLiteral("zones")].toArray();
    QCOMPARE(zones.size(), int(b.dailySchedules.at(1).size()));
    // The second zone starts at 07:00 in preset B.
    QCOMPARE(zones.at(1).toObject()[QStringLiteral("start")].toString(), QStringLiteral("07:00"));
    QCOMPARE(zones.at(1).toObject()[QStringLiteral("tariff")].toInt(), b.dailySchedules.at(1)[1].tariff);
}

// Each row gives the items to read in CSV, the exact header line, and the number of data rows.
// Every header ends with the "read" and "cause" columns.
void TestReadCli::csvColumns_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<int>("rows");
    QTest::newRow("energy") << QStringList{QStringLiteral("energy")}
                            << QStringList{QStringLiteral("Заводской №"), QStringLiteral("Максимальное число тарифов"),
                                           QStringLiteral("Действующий тариф"), QStringLiteral("Тариф № 0"),
                                           QStringLiteral("Тариф № 1"), QStringLiteral("Тариф № 2"),
                                           QStringLiteral("Тариф № 3"), QStringLiteral("Тариф № 4"),
                                           QStringLiteral("Тариф № 5"), QStringLiteral("5-й тариф"),
                                           QStringLiteral("Предел 3-х минутной мощности, Вт/ч"),
                                           QStringLiteral("read"), QStringLiteral("cause")}
                            << 1;
    // Journal 3 of preset "a" holds 37 records, all of them written out.
    QTest::newRow("journal 3, all kept") << QStringList{QStringLiteral("journal"), QStringLiteral("3")}
                                         << QStringList{QStringLiteral("Заводской №"), QStringLiteral("№ записи"),
                                                        QStringLiteral("Отключение"), QStringLiteral("Включение"),
                                                        QStringLiteral("read"), QStringLiteral("cause")}
                                         << 37;
    // Journal 8 with --last 5 gives five rows out of the 14 the meter holds.
    QTest::newRow("journal 8, last 5") << QStringList{QStringLiteral("journal"), QStringLiteral("8"),
                                                      QStringLiteral("--last"), QStringLiteral("5")}
                                       << QStringList{QStringLiteral("Заводской №"), QStringLiteral("№ записи"),
                                                      QStringLiteral("Запись"),
                                                      QStringLiteral("Потребленная энергия по тарифам Тариф 0"),
                                                      QStringLiteral("Потребленная энергия по тарифам Тариф 1"),
                                                      QStringLiteral("Потребленная энергия по тарифам Тариф 2"),
                                                      QStringLiteral("Потребленная энергия по тарифам Тариф 3"),
                                                      QStringLiteral("Потребленная энергия по тарифам Тариф 4"),
                                                      QStringLiteral("Потребленная энергия по тарифам Тариф 5"),
                                                      QStringLiteral("read"), QStringLiteral("cause")}
                                       << 5;
}

// Reads preset "a" as CSV and checks the header, the row count, each row's width and meter number,
// and a "true" read with an empty cause at every row's end.
void TestReadCli::csvColumns()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, header);
    QFETCH(int, rows);
    Line line;
    QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("a")}));
    const Run r =
        runReader(line, QStringList{QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--format"),
                                    QStringLiteral("csv")} + items);
    QVERIFY2(r.code == 0, r.err.constData());
    const QList<QStringList> table = csvRows(r.out);
    // value(0) gives an empty list when there is no output, so a silent failure shows as a header
    // mismatch instead of a crash.
    QCOMPARE(table.value(0), header);
    // Data rows plus one for the header: 37 rows of journal 3 make a table of 38.
    QCOMPARE(table.size(), rows + 1);
    for (const QStringList& row : table.mid(1)) {
        QCOMPARE(row.size(), header.size());
        QCOMPARE(row[0], QStringLiteral("20210001"));
        QCOMPARE(row.mid(row.size() - 2), (QStringList{QStringLiteral("true"), QString()}));
        // A journal's moments as in JSON: ISO 8601 with the offset.
        if (items.first() == QLatin1String("journal")) {
            static const QRegularExpression iso(
                QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}$"));
            // Column 2 of a journal row is its moment, in the form YYYY-MM-DDThh:mm:ss+hh:mm.
            QVERIFY2(iso.match(row[2]).hasMatch(), qPrintable(row[2]));
        }
    }
    if (items.contains(QStringLiteral("--last"))) {
        // The newest records, numbered as the meter numbers them (14 written).
        QCOMPARE(table[1][1], QStringLiteral("10"));
        QCOMPARE(table.last()[1], QStringLiteral("14"));
    }
}

void TestReadCli::exitStatus_data()
{
    // "none" starts nothing, so ports/COM1 does not exist; "busy" starts preset "a" and then holds
    // the port from the test itself.
    QTest::addColumn<QString>("line");  // "a" a preset; "bare" a silent terminal; "none"; "busy"
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("password");  // content of a password file, "" for none
    QTest::addColumn<int>("mode");          // its permissions
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");   // on standard error

    // "@pw" in rec is replaced with a password file's path; only rows with password content use
    // rec.
    const QStringList com1{QStringLiteral("--port"), QStringLiteral("COM1")};
    const QStringList rec{QStringLiteral("--record"), QStringLiteral("--password-file"), QStringLiteral("@pw")};
    // The expected statuses: 2 for usage, 3 for the port, 4 for no usable answer, 5 for a refusal,
    // 6 for a wrong password and 7 for a partial read.
    QTest::newRow("usage: nothing to read") << "none" << QStringList{} << com1 << "" << 0600 << 2
                                            << QStringLiteral("Не указано, что прочитать");
    QTest::newRow("usage: csv of identity")
        << "none" << QStringList{} << com1 + QStringList{QStringLiteral("--format"), QStringLiteral("csv"),
                                                         QStringLiteral("identity")}
        << "" << 0600 << 2 << QStringLiteral("--format");
    // COM77 has no entry in ports/, and the message writes the port name with a space, "COM 77".
    QTest::newRow("port without device") << "none" << QStringList{}
                                         << QStringList{QStringLiteral("--port"), QStringLiteral("COM77"),
                                                        QStringLiteral("identity")}
                                         << "" << 0600 << 3 << QStringLiteral("COM 77");
    QTest::newRow("port held by another program")
        << "busy" << QStringList{} << com1 + QStringList{QStringLiteral("identity")} << "" << 0600 << 3
        << QStringLiteral("занят");
    // A bare terminal: the port opens, but nothing ever answers.
    QTest::newRow("no meter answers") << "bare" << QStringList{} << com1 + QStringList{QStringLiteral("energy")}
                                      << "" << 0600 << 4 << QStringLiteral("Счетчик не отвечает");
    // simArgs come after "--preset a", so this row hands the simulator a second preset; the reader
    // must then refuse the link check on that line.
    QTest::newRow("link check on a line of several meters")
        << "a" << QStringList{QStringLiteral("--preset"), QStringLiteral("three")}
        << com1 + QStringList{QStringLiteral("identity")} << "" << 0600 << 4
        << QStringLiteral("несколько счетчиков");
    QTest::newRow("meter refuses")
        << "a" << QStringList{QStringLiteral("--fault"), QStringLiteral("status:06/31:-1:1")}
        << com1 + QStringList{QStringLiteral("journal"), QStringLiteral("3")} << "" << 0600 << 5
        << QStringLiteral("Команда не поддерживается");
    QTest::newRow("wrong password") << "a" << QStringList{} << com1 + rec + QStringList{QStringLiteral("identity")}
                                    << "12345678\n" << 0600 << 6 << QStringLiteral("Пароль не верный");
    // Correct digits, but mode 0644 lets others read the file: a usage error whose message asks
    // for chmod 600.
    QTest::newRow("password file open to others")
        << "a" << QStringList{} << com1 + rec + QStringList{QStringLiteral("identity")} << "11111111\n" << 0644 << 2
        << QStringLiteral("chmod 600");
    QTest::newRow("usage: broadcast address")
        << "a" << QStringList{} << com1 + QStringList{QStringLiteral("--address"), QStringLiteral("0"),
                                                      QStringLiteral("identity")}
        << "" << 0600 << 2 << QStringLiteral("широковещательный");
    // The file lists a password only for 20210002 while 20210001 is asked for.
    QTest::newRow("usage: password file without this meter")
        << "a" << QStringList{}
        << com1 + rec + QStringList{QStringLiteral("--factory"), QStringLiteral("20210001"), QStringLiteral("identity")}
        << "20210002 22222222\n" << 0600 << 2 << QStringLiteral("нет пароля для счетчика № 20210001");
    // Nothing read: the cause's status, never "partial".
    QTest::newRow("every reply garbled")
        << "a" << QStringList{QStringLiteral("--fault"), QStringLiteral("crc:any")}
        << com1 + QStringList{QStringLiteral("identity"), QStringLiteral("energy")} << "" << 0600 << 4
        << QStringLiteral("искажен");
    // With every reply garbled, the factory-number search itself fails, and the message names that
    // search.
    QTest::newRow("factory-number lookup garbled")
        << "a" << QStringList{QStringLiteral("--fault"), QStringLiteral("crc:any")}
        << com1 + QStringList{QStringLiteral("--factory"), QStringLiteral("20210001"), QStringLiteral("energy")}
        << "" << 0600 << 4 << QStringLiteral("Поиск по заводскому номеру");
    QTest::newRow("every reply cut")
        << "a" << QStringList{QStringLiteral("--fault"), QStringLiteral("cut:any")}
        << com1 + QStringList{QStringLiteral("identity")} << "" << 0600 << 4 << QStringLiteral("не отвечает");
    // One item read and one refused makes a partial read, status 7, with the refused item named.
    QTest::newRow("partial: energy refused")
        << "a" << QStringList{QStringLiteral("--fault"), QStringLiteral("status:06/14:-1:2")}
        << com1 + QStringList{QStringLiteral("identity"), QStringLiteral("energy")} << "" << 0600 << 7
        << QStringLiteral("energy не прочитано");
}

// Sets up the row's line, runs the reader once and checks the status, the message on standard
// error, the usage text for status 2 and the document for statuses 4 and up.
void TestReadCli::exitStatus()
{
    QFETCH(QString, line);
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, args);
    QFETCH(QString, password);
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QString, message);

    Line l;
    // Declared before the run so that, for "busy", the port stays open in this process until the
    // test ends.
    std::unique_ptr<QtSerialFacility> holder;
    if (line == QLatin1String("a") || line == QLatin1String("busy")) {
        QVERIFY(l.startSim(QStringList{QStringLiteral("--preset"), QStringLiteral("a")} + simArgs));
    } else if (line == QLatin1String("bare")) {
        QVERIFY(l.startBare());
    }
    if (line == QLatin1String("busy")) {
        // The window (or any program) holds the port.
        holder = std::make_unique<QtSerialFacility>(PortMap(l.folder()));
        // Port number 1 is the ports/COM1 that the reader is told to open.
        holder->setPortNumber(1);
        QVERIFY(holder->open());
    }
    // Only rows that give password content create the file; all others carry no "@pw".
    if (!password.isEmpty())
        args.replaceInStrings(QStringLiteral("@pw"), l.passwordFile(password, mode));

    const Run r = runReader(l, args);
    QVERIFY2(r.code == status, qPrintable(QStringLiteral("status %1: %2").arg(r.code).arg(QString::fromLocal8Bit(r.err))));
    QVERIFY2(QString::fromLocal8Bit(r.err).contains(message), r.err.constData());
    // Status 2 must come with the usage text, which mentions --port.
    if (status == 2)
        QVERIFY(r.err.contains("--port"));  // the usage text
    if (status >= 4) {
        // The document says what was not read and why.
        QCOMPARE(r.json()[QStringLiteral("exitStatus")].toInt(), status);
        QVERIFY(!r.meter()[QStringLiteral("result")].toString().isEmpty());
    }
}

// Three meters share the line and the middle one, 20210002, stays silent; --all must read the
// other two, mark the middle one, and end with status 7.
void TestReadCli::silentMeterInTheMiddleOfAll()
{
    Line line;
    QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("three"), QStringLiteral("--fault"),
                           QStringLiteral("silence:any@20210002")}));
    // --all takes its meters from the register, so all three are written into it first.
    line.writeRegister({recordOf(QStringLiteral("20210001")), recordOf(QStringLiteral("20210002")),
                        recordOf(QStringLiteral("20210003"))});
    const Run r = runReader(line, {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--all"),
                                   QStringLiteral("identity")});
    QCOMPARE(r.code, 7);
    const QJsonArray meters = r.json()[QStringLiteral("meters")].toArray();
    QCOMPARE(meters.size(), 3);
    const QStringList expected{QStringLiteral("read"), QStringLiteral("no-answer"), QStringLiteral("read")};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject m = meters[i].toObject();
        QCOMPARE(m[QStringLiteral("factoryNumber")].toInteger(), qint64(20210001 + i));
        QCOMPARE(m[QStringLiteral("result")].toString(), expected[i]);
    }
    QCOMPARE(meters[1].toObject()[QStringLiteral("cause")].toString(),
             QStringLiteral("Счетчик с данным номером не отвечает"));
    // The third meter still answers after the silent one, with network address 103.
    QCOMPARE(r.item(QStringLiteral("identity"), 2)[QStringLiteral("networkAddress")].toInt(), 103);
    // The silent meter costs its attempts and no more.
    QVERIFY2(r.ms < 20000, qPrintable(QString::number(r.ms)));
}

// The password reaches the reader either from a file or from SOLVEX_PASSWORD.
void TestReadCli::passwordNeverShown_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("password file") << true;
    QTest::newRow("environment") << false;
}

// --trace writes every exchange to standard error, and the test checks that the password shows up
// neither as text nor as encoded bytes.
void TestReadCli::passwordNeverShown()
{
    QFETCH(bool, fromFile);
    Line line;
    QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("a")}));
    QStringList args{QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--record"),
                     QStringLiteral("--trace"), QStringLiteral("identity")};
    QStringList env;
    if (fromFile)
        args << QStringLiteral("--password-file") << line.passwordFile(kPassA + QLatin1Char('\n'));
    else
        env << QStringLiteral("SOLVEX_PASSWORD=") + kPassA;
    const Run r = runReader(line, args, env);
    QVERIFY2(r.code == 0, r.err.constData());
    // "password" shows that a password session was opened with these digits.
    QCOMPARE(r.meter()[QStringLiteral("session")].toString(), QStringLiteral("password"));
    // Neither the digits nor the password's bytes on the wire (C7 8A A9 00).
    const QByteArray all = r.out + r.err;
    QVERIFY(!all.contains(kPassA.toLatin1()));
    QVERIFY(!all.contains("C7 8A A9"));
    QVERIFY(r.err.contains("02 02"));  // the trace did show the open-session request
}

// The simulator garbles one reply kind, which the comment below ties to the subscriber number.
// Both runs omit --port, so the reader has to take port 1 from MyIni.ini.
void TestReadCli::registerChangedOnlyWithRecord()
{
    Line line;
    QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("a"), QStringLiteral("--fault"),
                           QStringLiteral("crc:06/02")}));
    // The stored subscriber number "1" is what the second run must keep.
    line.writeRegister({recordOf(QStringLiteral("20210001"), QStringLiteral("1"))});
    const QByteArray before = testsupport::readAll(line.registerPath());
    const QString ini = QDir(line.folder()).filePath(QStringLiteral("MyIni.ini"));
    testsupport::writeAll(ini, "[Port]\nNumbPort=1\nSpeedPort=2\n");
    // MyIni.ini must stay byte for byte as written, with and without --record.
    const QByteArray iniBefore = testsupport::readAll(ini);

    // Without --record: the port comes from MyIni.ini, and nothing changes.
    Run r = runReader(line, {QStringLiteral("--all"), QStringLiteral("identity")});
    // The subscriber number's reply is garbled: the one item asked is not
    // read, so the status is its cause, not "partial".
    QCOMPARE(r.code, 4);
    // "bad-reply" at the top of the document: the garbled reply is the run's cause.
    QCOMPARE(r.json()[QStringLiteral("result")].toString(), QStringLiteral("bad-reply"));
    QCOMPARE(testsupport::readAll(line.registerPath()), before);
    QCOMPARE(testsupport::readAll(ini), iniBefore);
    // The unread subscriber number is null, not a guess.
    QVERIFY(r.item(QStringLiteral("identity"))[QStringLiteral("subscriberNumber")].isNull());

    // With it: the row is updated as the window stores it; the garbled
    // subscriber number does not replace the stored one.
    r = runReader(line, {QStringLiteral("--all"), QStringLiteral("--record"), QStringLiteral("--password-file"),
                         line.passwordFile(QStringLiteral("20210001 11111111\n")), QStringLiteral("identity")});
    QCOMPARE(r.meter()[QStringLiteral("register")].toObject()[QStringLiteral("recorded")].toBool(), true);
    MeterRegister reg;
    QVERIFY(reg.loadWithoutWriting(line.dataCounter()));
    // rowOf's result is unwrapped with value(); the row for 20210001 must exist after the run.
    const QStringList row = reg.rowOf(QStringLiteral("20210001")).value();
    QCOMPARE(row[MeterRegister::SubscriberNumber], QStringLiteral("1"));
    QCOMPARE(row[MeterRegister::NetworkAddress], QStringLiteral("101"));
    QCOMPARE(row[MeterRegister::ProductionDate], QStringLiteral("15.03.2021"));
    QCOMPARE(row[MeterRegister::Firmware], QStringLiteral("1.11.1.1"));
    QCOMPARE(row[MeterRegister::Password], kPassA);
    // Still one row: the update rewrote the row that was there and added none.
    QCOMPARE(reg.rowCount(), 1);
    QCOMPARE(testsupport::readAll(ini), iniBefore);
}

// The two-column rows: the signal to send and whether to read --all over three meters.
void TestReadCli::interruptEndsBetweenExchanges_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("all");  // --all on a line of three: two meters not reached
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP, the session closing, during --all") << int(SIGHUP) << true;
}

// Sends the signal while journal 7 is being read. The reader must stop within 1.5 s, exit normally
// with status 7, and write a document holding what it has read and marking the rest as
// interrupted.
void TestReadCli::interruptEndsBetweenExchanges()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, all);
    Line line;
    // Preset "three" only for the --all row; its register then lists the three meters.
    QVERIFY(line.startSim({QStringLiteral("--preset"), all ? QStringLiteral("three") : QStringLiteral("a")}));
    if (all)
        line.writeRegister({recordOf(QStringLiteral("20210001")), recordOf(QStringLiteral("20210002")),
                            recordOf(QStringLiteral("20210003"))});
    QProcess p;
    startReader(p, line, QStringList{QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("identity"),
                                     QStringLiteral("journal"), QStringLiteral("7")} +
                             (all ? QStringList{QStringLiteral("--all")} : QStringList{}));
    QVERIFY(p.waitForStarted(10000));
    // The journal (13 batches) is under way after the parameters read.
    QTest::qWait(3500);
    // If the reader had already finished, the signal would test nothing, so it must still be
    // running.
    QVERIFY(p.state() == QProcess::Running);
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(p.processId()), signalNumber);
    QVERIFY(p.waitForFinished(10000));
    QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));  // within one exchange
    // A normal exit shows the reader handled the signal itself instead of being killed by it.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 7);
    Run r;
    r.out = p.readAllStandardOutput();
    QCOMPARE(r.json()[QStringLiteral("interrupted")].toBool(), true);
    QCOMPARE(r.item(QStringLiteral("identity"))[QStringLiteral("read")].toBool(), true);
    const QJsonObject journal = r.item(QStringLiteral("journal7"));
    QCOMPARE(journal[QStringLiteral("read")].toBool(), false);
    QCOMPARE(journal[QStringLiteral("failure")].toString(), QStringLiteral("interrupted"));
    const int records = journal[QStringLiteral("records")].toArray().size();
    // Between 1 and 99 records: some batches arrived, but not the 100 a whole read of journal 7
    // gives in oneLineUnderTwoNames.
    QVERIFY2(records > 0 && records < 100, qPrintable(QString::number(records)));
    // The meters the read never reached are listed, not read.
    const QJsonArray meters = r.json()[QStringLiteral("meters")].toArray();
    QCOMPARE(meters.size(), all ? 3 : 1);
    // Index 0 is the meter that was being read; from index 1 on come the meters never reached,
    // 20210002 and 20210003.
    for (int i = 1; i < meters.size(); ++i) {
        QCOMPARE(r.meter(i)[QStringLiteral("factoryNumber")].toInteger(), qint64(20210001 + i));
        QCOMPARE(r.meter(i)[QStringLiteral("result")].toString(), QStringLiteral("interrupted"));
        QCOMPARE(r.item(QStringLiteral("journal7"), i)[QStringLiteral("failure")].toString(),
                 QStringLiteral("interrupted"));
    }
}

// Signals the reader while the link check is still waiting on a silent line, so nothing has been
// read.
void TestReadCli::interruptBeforeAnythingRead()
{
    // Nobody answers: the link check is still trying when the signal comes.
    Line line;
    QVERIFY(line.startBare());
    QProcess p;
    startReader(p, line, {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("energy")});
    QVERIFY(p.waitForStarted(10000));
    QTest::qWait(700);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // 128 plus the signal number (130 for SIGINT on Linux), unlike the 7 of a read that had got
    // some data.
    QCOMPARE(p.exitCode(), 128 + SIGINT);
    Run r;
    r.out = p.readAllStandardOutput();
    QCOMPARE(r.json()[QStringLiteral("result")].toString(), QStringLiteral("interrupted"));
    QCOMPARE(r.json()[QStringLiteral("exitStatus")].toInt(), 128 + SIGINT);
    // The document still lists the asked item, with read false.
    QCOMPARE(r.item(QStringLiteral("energy"))[QStringLiteral("read")].toBool(), false);
}

void TestReadCli::outputReplacesOnlyWhatARedirectionWrites_data()
{
    // The kind of node --output names, the expected status, and the text standard error must hold
    // (empty for success).
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // Written: the node stays what it was.
    QTest::newRow("named pipe with a reader") << "fifo" << 0 << QString();
    QTest::newRow("terminal device") << "pty" << 0 << QString();
    QTest::newRow("own link: its target replaced") << "own link" << 0 << QString();
    // Refused before the line is touched (nobody answers on it; a read
    // would say so), or after the read when the limit cuts the write:
    // nothing replaced, no temporary file left.
    QTest::newRow("named pipe nobody reads") << "lonely fifo" << 1 << QStringLiteral("канал никто не читает");
    QTest::newRow("another user's link in a sticky folder")
        << "planted link" << 1 << QStringLiteral("символическая ссылка другого пользователя");
    QTest::newRow("missing folder") << "missing folder" << 1 << QStringLiteral("не существует");
    QTest::newRow("file-size limit") << "size limit" << 1 << QStringLiteral("файл больше допустимого размера");
}

// Writes the document through --output to one kind of node. It checks that the node keeps its
// kind, that no temporary file is left and, on refusal, that the victim keeps its bytes.
void TestReadCli::outputReplacesOnlyWhatARedirectionWrites()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, message);
    // Only the size limit shows when the result is written, after the read.
    const bool foundBeforeTheLine = status != 0 && kind != QLatin1String("size limit");
    Line line;
    if (foundBeforeTheLine)
        QVERIFY(line.startBare());
    else
        QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("a")}));
    // Links point at this file and the size-limit row writes over it; unchanged bytes prove
    // nothing was replaced on refusal.
    const QString victim = line.dir.filePath(QStringLiteral("victim.json"));
    const QByteArray victimBytes = "not the reader's\n";
    testsupport::writeAll(victim, victimBytes);
    QString output = line.dir.filePath(QStringLiteral("out.json"));
    QString folder = line.folder();
    QProcess fifoReader;
    int ptyMaster = -1;
    int ptySlave = -1;
    // Closes the terminal descriptors on every way out of the test, including the early returns of
    // QVERIFY and QSKIP.
    auto closePty = qScopeGuard([&] {
        if (ptySlave >= 0)
            ::close(ptySlave);
        if (ptyMaster >= 0)
            ::close(ptyMaster);
    });
    // The plain script: no redirection, since the document goes where --output names.
    QString script = QStringLiteral("exec \"$@\"");
    if (kind == QLatin1String("fifo") || kind == QLatin1String("lonely fifo")) {
        // mkfifo makes the pipe. For "fifo", cat opens it for reading and its output collects what
        // the reader wrote.
        QVERIFY(::mkfifo(QFile::encodeName(output).constData(), 0600) == 0);
        if (kind == QLatin1String("fifo")) {
            fifoReader.start(QStringLiteral("cat"), {output});
            QVERIFY(fifoReader.waitForStarted(5000));
            QTest::qWait(200);  // cat has the pipe open
        }
    } else if (kind == QLatin1String("pty")) {
        ptyMaster = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(ptyMaster >= 0 && grantpt(ptyMaster) == 0 && unlockpt(ptyMaster) == 0);
        // The output is the slave's device path, a character device.
        output = QString::fromLocal8Bit(ptsname(ptyMaster));
        ptySlave = ::open(ptsname(ptyMaster), O_RDWR | O_NOCTTY);  // keeps the terminal's output readable
        QVERIFY(ptySlave >= 0);
    } else if (kind == QLatin1String("own link")) {
        // out.json is a link to the victim, so a write must replace the target and leave the link
        // in place.
        QVERIFY(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(output).constData()) == 0);
    } else if (kind == QLatin1String("planted link")) {
        // lchown to another user needs root, so other users skip this row.
        if (::geteuid() != 0)
            QSKIP("only root can give a link to another user here");
        folder = line.dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(folder));
        // 01777: writable by all with the sticky bit set, the kind of folder where the reader must
        // refuse a link it does not own.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 01777) == 0);
        output = folder + QStringLiteral("/out.json");
        QVERIFY(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(output).constData()) == 0);
        // The link now belongs to uid and gid 65534, not to the root user running the test.
        QVERIFY(::lchown(QFile::encodeName(output).constData(), 65534, 65534) == 0);
    } else if (kind == QLatin1String("missing folder")) {
        // The folder "gone" is never created.
        output = line.dir.filePath(QStringLiteral("gone/out.json"));
    } else if (kind == QLatin1String("size limit")) {
        output = victim;
        // The limit is one block: the read succeeds, and the document written over the victim is
        // cut.
        script = QStringLiteral("ulimit -f 1; exec \"$@\"");
    }
    // Recorded before the run: 'p' for a pipe, 'c' for the terminal, 'l' for the links, 'f' for
    // the victim, 0 for the missing path.
    const char kindBefore = kindAt(output);

    const Run r = runInShell(line, script,
                             {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--output"), output,
                              QStringLiteral("identity"), QStringLiteral("energy")});
    QVERIFY2(r.code == status, qPrintable(QStringLiteral("status %1: %2").arg(r.code).arg(QString::fromLocal8Bit(r.err))));
    // Nothing on standard output: the document goes only to --output.
    QVERIFY(r.out.isEmpty());
    QVERIFY2(QString::fromLocal8Bit(r.err).contains(message), r.err.constData());
    QCOMPARE(kindAt(output), kindBefore);
    // The planted-link row checks its shared folder, the others the tool folder.
    QCOMPARE(temporaryFiles(folder), QStringList());
    if (status != 0) {
        if (foundBeforeTheLine)
            QVERIFY2(!r.err.contains("не отвечает"), r.err.constData());  // the line was never read
        QCOMPARE(testsupport::readAll(victim), victimBytes);
        return;
    }
    QByteArray written;
    // cat ends when the reader closes the pipe, and what cat printed is the document.
    if (kind == QLatin1String("fifo")) {
        QVERIFY(fifoReader.waitForFinished(5000));
        written = fifoReader.readAllStandardOutput();
    } else if (kind == QLatin1String("pty")) {
        char buffer[65536];
        // One read of up to 64 KiB takes the document from the master side; a failed read counts
        // as nothing written.
        const ssize_t n = ::read(ptyMaster, buffer, sizeof buffer);
        written = QByteArray(buffer, int(std::max<ssize_t>(n, 0)));
        // The terminal turns each newline into CRLF, so this is undone before parsing.
        written.replace("\r\n", "\n");
    } else {
        // For "own link", the victim is the link's target and must now hold the document.
        written = testsupport::readAll(victim);
    }
    QCOMPARE(QJsonDocument::fromJson(written).object()[QStringLiteral("exitStatus")].toInt(), 0);
}

// Each script redirects the reader's standard output somewhere a write fails: /dev/full, a closed
// descriptor, or a file under a one-block limit.
void TestReadCli::standardOutputChecked_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("message");
    QTest::newRow("full device") << "exec \"$@\" > /dev/full" << QStringLiteral("нет места на диске");
    QTest::newRow("closed") << "exec \"$@\" >&-" << QStringLiteral("поток закрыт");
    QTest::newRow("file-size limit behind >") << "ulimit -f 1; exec \"$@\" > \"$0.out\""
                                              << QStringLiteral("файл больше допустимого размера");
}

void TestReadCli::standardOutputChecked()
{
    QFETCH(QString, script);
    QFETCH(QString, message);
    Line line;
    QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("a")}));
    // "$0.out" is replaced with a real path before the shell sees it, so the shell never expands
    // it.
    script.replace(QStringLiteral("$0.out"), line.dir.filePath(QStringLiteral("out.json")));
    const Run r = runInShell(line, script, {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("identity")});
    QCOMPARE(r.code, 1);
    // The message names standard output before the cause.
    QVERIFY2(QString::fromLocal8Bit(r.err).contains(QStringLiteral("стандартный вывод: ") + message), r.err.constData());
}

// Twenty rows make the register large enough that any rewrite hits the one-block limit, while the
// small document on standard output still fits.
void TestReadCli::registerWriteCutBySizeLimit()
{
    // Everything is read, but the register's new file cannot be written
    // under the limit: a file fault, status 1, the register as it was.
    Line line;
    QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("a")}));
    QList<MeterRecord> meters;
    for (int i = 0; i < 20; ++i)
        meters << recordOf(QString::number(30000000 + i), QString::number(i));
    line.writeRegister(meters);
    const QByteArray before = testsupport::readAll(line.registerPath());
    // Over 1024 bytes, so a new copy of the register cannot fit under the limit.
    QVERIFY(before.size() > 1024);
    const Run r = runInShell(line, QStringLiteral("ulimit -f 1; exec \"$@\""),
                             {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--factory"),
                              QStringLiteral("20210001"), QStringLiteral("--record"), QStringLiteral("--password-file"),
                              line.passwordFile(kPassA), QStringLiteral("identity")});
    QCOMPARE(r.code, 1);
    QVERIFY2(QString::fromLocal8Bit(r.err).contains(QStringLiteral("файл больше допустимого размера")), r.err.constData());
    // "record-failed" at the top, while the identity item itself reads true.
    QCOMPARE(r.json()[QStringLiteral("result")].toString(), QStringLiteral("record-failed"));
    QCOMPARE(r.json()[QStringLiteral("exitStatus")].toInt(), 1);
    QCOMPARE(r.item(QStringLiteral("identity"))[QStringLiteral("read")].toBool(), true);
    QCOMPARE(testsupport::readAll(line.registerPath()), before);
    // The register's temporary file must be gone from DataCounter too.
    QCOMPARE(temporaryFiles(line.dataCounter()), QStringList());
}

// A second reader that names the same line by another path must find it busy while the first
// reads, and must write nothing.
void TestReadCli::oneLineUnderTwoNames()
{
    // The line as ports/COM1 (a link) and as its device: one line, one program.
    Line line;
    QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("a")}));
    // ports/COM1 is a link to the simulator's terminal device under /dev/.
    const QString device = QFileInfo(line.port()).symLinkTarget();
    QVERIFY(device.startsWith(QStringLiteral("/dev/")));
    QProcess first;
    startReader(first, line, {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("journal"),
                              QStringLiteral("7")});
    QVERIFY(first.waitForStarted(10000));
    // After 1.5 s journal 7 is still being read, so the port is held.
    QTest::qWait(1500);
    QVERIFY(first.state() == QProcess::Running);
    // First the device path itself, then a new link to ports/COM1, created on the second pass.
    for (const QString& name : {device, line.dir.filePath(QStringLiteral("another-name"))}) {
        if (name != device)
            QVERIFY(::symlink(QFile::encodeName(line.port()).constData(), QFile::encodeName(name).constData()) == 0);
        const Run second = runReader(line, {QStringLiteral("--port"), name, QStringLiteral("identity")});
        // Status 3 with "порт занят" and empty standard output, for both names.
        QCOMPARE(second.code, 3);
        QVERIFY2(QString::fromLocal8Bit(second.err).contains(QStringLiteral("порт занят")), second.err.constData());
        QVERIFY(second.out.isEmpty());
    }
    // The first read went on undisturbed.
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    Run r;
    r.out = first.readAllStandardOutput();
    // A full journal 7 is 100 records, so the second readers did not disturb the first.
    QCOMPARE(r.item(QStringLiteral("journal7"))[QStringLiteral("records")].toArray().size(), 100);
}

void TestReadCli::unusableRegister_data()
{
    // "@folder" puts a folder where the register file should be; an empty content writes a
    // register with no meters.
    QTest::addColumn<QString>("content");  // "@folder": a folder in its place
    QTest::addColumn<bool>("record");
    QTest::addColumn<QString>("message");
    QTest::newRow("damaged, --all") << "\x01\x02 not a register" << false << QStringLiteral("не прочитана");
    QTest::newRow("a folder, --all") << "@folder" << false << QStringLiteral("не прочитана");
    QTest::newRow("a folder, --record") << "@folder" << true << QStringLiteral("не используется");
    QTest::newRow("no meter in it, --all") << "" << false << QStringLiteral("нет ни одного счетчика");
}

// Every row ends with status 8, its message on standard error, and no document on standard output.
void TestReadCli::unusableRegister()
{
    QFETCH(QString, content);
    QFETCH(bool, record);
    QFETCH(QString, message);
    Line line;
    QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("a")}));
    if (content.isEmpty()) {
        line.writeRegister({});
    } else {
        QVERIFY(QDir().mkpath(line.dataCounter()));
        if (content == QLatin1String("@folder"))
            QVERIFY(QDir().mkpath(line.registerPath()));
        else
            testsupport::writeAll(line.registerPath(), content.toLatin1());
    }
    // With --record, the register is used to store the meter; with --all, it is used to list the
    // meters.
    const QStringList args = record ? QStringList{QStringLiteral("--factory"), QStringLiteral("20210001"),
                                                  QStringLiteral("--record"), QStringLiteral("--password-file"),
                                                  line.passwordFile(kPassA)}
                                    : QStringList{QStringLiteral("--all")};
    const Run r = runReader(line, QStringList{QStringLiteral("--port"), QStringLiteral("COM1")} + args +
                                      QStringList{QStringLiteral("identity")});
    QCOMPARE(r.code, 8);
    QVERIFY2(QString::fromLocal8Bit(r.err).contains(message), r.err.constData());
    QVERIFY(r.out.isEmpty());
}

// With a silent middle meter and two register rows for one meter, the CSV of --all must hold each
// meter once, in register order.
void TestReadCli::allAsCsvListsEveryMeterOnce()
{
    Line line;
    QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("three"), QStringLiteral("--fault"),
                           QStringLiteral("silence:any@20210002")}));
    // Two rows name meter 1, as "20210001" and with leading zeros.
    line.writeRegister({recordOf(QStringLiteral("20210001")), recordOf(QStringLiteral("20210002")),
                        recordOf(QStringLiteral("0020210001")), recordOf(QStringLiteral("20210003"))});
    const Run r = runReader(line, {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--all"),
                                   QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("energy")});
    QCOMPARE(r.code, 7);
    // A header plus three data rows: the duplicate row adds none.
    const QList<QStringList> table = csvRows(r.out);
    QCOMPARE(table.size(), 4);
    const int width = table[0].size();
    QStringList meters;
    for (const QStringList& row : table.mid(1)) {
        QCOMPARE(row.size(), width);
        // Factory number and the "read" column, which is second from last in every row.
        meters << row[0] + QLatin1Char(' ') + row[width - 2];
    }
    QCOMPARE(meters, (QStringList{QStringLiteral("20210001 true"), QStringLiteral("20210002 false"),
                                  QStringLiteral("20210003 true")}));
    // The silent meter's cause fills the last column.
    QCOMPARE(table[2].last(), QStringLiteral("Счетчик с данным номером не отвечает"));
    // Column 3 is the first tariff register in the energy header.
    QVERIFY(table[2][3].isEmpty());  // no value where none was read
}

void TestReadCli::journalBytesThatAreNoValue()
{
    // Record 2's power-off hour is 0x1A: no BCD, no moment.
    Line line;
    const QString state = line.dir.filePath(QStringLiteral("state.json"));
    // A state file for the simulator: one meter whose journal 3 holds these two records as hex
    // bytes.
    testsupport::writeAll(state, R"({"meters": [{"journals": {"3": {"records": [
        "00 10 01 02 26 30 10 01 02 26", "00 1A 03 02 26 30 12 03 02 26"]}}}]})");
    QVERIFY(line.startSim({QStringLiteral("--state"), state}));
    const Run r = runReader(line, {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("identity"),
                                   QStringLiteral("journal"), QStringLiteral("3")});
    // Identity is read and the journal is not, so the status is 7.
    QVERIFY2(r.code == 7, r.err.constData());
    const QJsonObject journal = r.item(QStringLiteral("journal3"));
    QCOMPARE(journal[QStringLiteral("read")].toBool(), false);
    // One bad record fails the whole journal as "bad-reply", yet both records are listed.
    QCOMPARE(journal[QStringLiteral("failure")].toString(), QStringLiteral("bad-reply"));
    const QJsonArray records = journal[QStringLiteral("records")].toArray();
    QCOMPARE(records.size(), 2);
    // A record decoded without fault carries no "read" key; the bad one carries read false and a
    // null powerOff.
    QVERIFY(!records[0].toObject().contains(QStringLiteral("read")));
    QCOMPARE(records[1].toObject()[QStringLiteral("read")].toBool(), false);
    QVERIFY(records[1].toObject()[QStringLiteral("powerOff")].isNull());
}

void TestReadCli::textsOutsideTheBasicPlane()
{
    // A port path with a character beyond U+FFFF comes back whole, as a
    // JSON surrogate pair.
    Line line;
    QVERIFY(line.startSim({QStringLiteral("--preset"), QStringLiteral("a")}));
    // U+1F50C lies beyond U+FFFF.
    const QString name = line.dir.filePath(QStringLiteral("линия-\U0001F50C"));
    QVERIFY(::symlink(QFile::encodeName(line.port()).constData(), QFile::encodeName(name).constData()) == 0);
    const Run r = runReader(line, {QStringLiteral("--port"), name, QStringLiteral("identity")});
    QVERIFY2(r.code == 0, r.err.constData());
    // U+1F50C − 0x10000 = 0xF50C; 0xD800 + (0xF50C >> 10) = 0xD83D, and 0xDC00 + (0xF50C & 0x3FF)
    // = 0xDD0C, the pair searched for.
    QVERIFY2(r.out.contains("\\ud83d\\udd0c"), r.out.constData());
    // A character that could not be encoded would show up as '?'.
    QVERIFY(!r.out.contains('?'));
    QCOMPARE(r.json()[QStringLiteral("port")].toObject()[QStringLiteral("name")].toString(), name);
}

// --help, the manual page and the README must each list exactly the statuses 0 to 8 and 128+N, in
// that order.
void TestReadCli::exitStatusesListedAlike()
{
    // --help, the manual page and the README list the same statuses.
    QProcess help;
    help.start(QStringLiteral(SOLVEX_READ_PROGRAM), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(10000));
    QCOMPARE(help.exitCode(), 0);
    // Finds the heading and skips the rest of its line. It keeps the first capture of each
    // matching line, and stops at the next ".SH" or at the first empty line after at least one
    // status, so blank lines right under the heading are passed over. A missing heading gives an
    // empty list, which fails the comparison.
    auto listed = [](const QString& text, const QString& heading, const QRegularExpression& entry) {
        QStringList codes;
        const qsizetype from = text.indexOf(heading);
        if (from < 0)
            return codes;
        for (const QString& l : text.mid(from + heading.size()).split(QLatin1Char('\n')).mid(1)) {
            if (l.startsWith(QLatin1String(".SH")) || (l.isEmpty() && !codes.isEmpty()))
                break;
            if (const auto m = entry.match(l); m.hasMatch())
                codes << m.captured(1);
        }
        return codes;
    };
    const QStringList expected{"0", "1", "2", "3", "4", "5", "6", "7", "8", "128+N"};
    // In --help each status is indented by two spaces and followed by a space.
    QCOMPARE(listed(QString::fromLocal8Bit(help.readAllStandardOutput()), QStringLiteral("Коды завершения:"),
                    QRegularExpression(QStringLiteral("^  ([0-9]+(?:\\+N)?) "))),
             expected);
    // The manual page sets each status on its own ".B" line.
    QCOMPARE(listed(QString::fromUtf8(testsupport::readAll(QStringLiteral(SOLVEX_SOURCE_DIR "/packaging/solvex-read.1"))),
                    QStringLiteral(".SH EXIT STATUS"), QRegularExpression(QStringLiteral("^\\.B ([0-9]+(?:\\+N)?)$"))),
             expected);
    // The README lists each status as a list item in backticks.
    QCOMPARE(listed(QString::fromUtf8(testsupport::readAll(QStringLiteral(SOLVEX_SOURCE_DIR "/README.md"))),
                    QStringLiteral("Exit statuses of `solvex-read`:"),
                    QRegularExpression(QStringLiteral("^- `([0-9]+(?:\\+N)?)` "))),
             expected);
}

// The same lookup either ends at its own deadline or is cut short by SIGINT after 1 s.
void TestReadCli::unansweredNameLookup_data()
{
    QTest::addColumn<bool>("interrupt");
    QTest::newRow("ends at its deadline, naming the lookup") << false;
    QTest::newRow("an interrupt at 1 s ends it at once") << true;
}

// A gateway named by a host name whose DNS server never answers (a UDP
// socket on loopback that takes the question and says nothing), in user,
// mount and network namespaces of its own: the resolver alone would wait
// 10 s.
void TestReadCli::unansweredNameLookup()
{
    QFETCH(bool, interrupt);
    // Skips when "unshare -rmn true" fails, or when python3 or ip is absent.
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rmn"), QStringLiteral("true")}) != 0 ||
        !QFile::exists(QStringLiteral("/usr/bin/python3")) || !QFile::exists(QStringLiteral("/usr/sbin/ip")))
        QSKIP("no user and network namespaces here (unshare -rmn), or no python3 or ip: no stand-in DNS server");
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("ports")));
    // ports/COM5 names a TCP gateway by host name, so opening the port starts with a name lookup.
    testsupport::writeAll(folder.filePath(QStringLiteral("ports/COM5")), "tcp://gw.example:4001\n");
    // Mounted over /etc/resolv.conf inside the namespace: one server, a 5 s timeout and 2
    // attempts.
    testsupport::writeAll(folder.filePath(QStringLiteral("resolv.conf")), "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
    // The sink says "sink" once it listens; the reader starts when the test
    // answers, so its clock starts there.
    const QString script = QStringLiteral(
        "/usr/sbin/ip link set lo up || exit 90\n"
        "mount --bind \"$1/resolv.conf\" /etc/resolv.conf || exit 91\n"
        "/usr/bin/python3 -c 'import socket,time\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind((\"127.0.0.1\",53))\n"
        "print(\"sink\",flush=True); time.sleep(15)' &\n"
        "read -r line\n"
        "exec \"$2\" --folder \"$1\" --port COM5 identity\n");

    QProcess reader;
    // "bash" fills $0, so the folder and the program arrive as $1 and $2.
    reader.start(QStringLiteral("unshare"), {QStringLiteral("-rmn"), QStringLiteral("bash"), QStringLiteral("-c"), script,
                                             QStringLiteral("bash"), folder.path(), QStringLiteral(SOLVEX_READ_PROGRAM)});
    QVERIFY(reader.waitForStarted(5000));
    QElapsedTimer setup;
    setup.start();
    QByteArray out;
    // Waits up to 10 s for "sink". If bash exits early, the loop ends and the check below prints
    // its standard error.
    while (!out.contains("sink") && setup.elapsed() < 10000 && reader.state() == QProcess::Running)
        if (reader.waitForReadyRead(200))
            out += reader.readAllStandardOutput();
    QVERIFY2(out.contains("sink"), reader.readAllStandardError().constData());
    // The line releases "read -r", so the reader starts now and the clock below leaves out the
    // namespace setup.
    reader.write("go\n");
    QElapsedTimer clock;
    clock.start();
    if (interrupt) {
        QTest::qWait(1000);
        ::kill(pid_t(reader.processId()), SIGINT);
    }
    QVERIFY(reader.waitForFinished(20000));
    const qint64 elapsed = clock.elapsed();
    const QString err = QString::fromLocal8Bit(reader.readAllStandardError());
    // Both ways end with status 3, the status of a port that cannot be opened.
    QCOMPARE(reader.exitCode(), 3);
    if (interrupt) {
        QVERIFY2(elapsed < 1600, qPrintable(QString::number(elapsed)));
        QVERIFY2(err.contains(QStringLiteral("Нет связи со шлюзом gw.example:4001: соединение прервано оператором")),
                 qPrintable(err));
    } else {
        // The reader gives up after about 5.1 s, its message says so, and that is well before the
        // resolver's 10 s.
        QVERIFY2(elapsed >= 5000 && elapsed < 6500, qPrintable(QString::number(elapsed)));
        QVERIFY2(err.contains(QStringLiteral(
                     "Нет связи со шлюзом gw.example:4001: имя узла не найдено за 5.1 с: DNS не ответил")),
                 qPrintable(err));
    }
}

QTEST_GUILESS_MAIN(TestReadCli)
#include "tst_read_cli.moc"
