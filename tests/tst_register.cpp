// The meter register: storing the connected meter, the one-column updates,
// the order by factory number, writing through to the file at once, the
// owner-only file, a damaged file kept aside (at start and when another
// program damaged it meanwhile), and two programs storing at the same moment.
#include "register/meter_register.h"
#include "file_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace solvex;

namespace {

using testsupport::readAll;
using testsupport::unixMode;

MeterRecord meter(const QString& factory, const QString& subscriber, std::optional<QString> password = {}) {
    MeterRecord m;
    m.factoryNumber = factory;
    m.subscriberNumber = subscriber;
    m.productionDate = QStringLiteral("01.02.2021");
    m.initiationDate = QStringLiteral("03.04.2022");
    m.networkAddress = QStringLiteral("123456789");
    m.firmware = QStringLiteral("1.11.2.1");
    m.password = std::move(password);
    return m;
}

// A register as a later run sees it: a fresh object on the same folder,
// without any save or close of the first one.
QList<QStringList> rowsOnDisk(const QString& dir) {
    MeterRegister later;
    const TableOpenResult r = later.open(dir);
    if (r.outcome != TableOpenResult::Outcome::Loaded)
        return {{QStringLiteral("not loaded: ") + r.message}};
    return later.rows();
}

// Environment variable that turns this program into a second program storing
// meters: "<register folder>\n<first factory number>\n<count>".
const char kStorerVar[] = "SOLVEX_REGISTER_STORER";

int storerMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList parts = QString::fromLocal8Bit(qgetenv(kStorerVar)).split(QLatin1Char('\n'));
    if (parts.size() != 3)
        return 2;
    MeterRegister reg;
    reg.open(parts[0]);
    const int first = parts[1].toInt();
    for (int i = 0; i < parts[2].toInt(); ++i) {
        QString error;
        if (reg.WrFileTable(meter(QString::number(first + i), QStringLiteral("1")), &error) !=
            MeterRegister::StoreResult::Stored)
            return 1;
    }
    return 0;
}

QStringList row(std::initializer_list<const char*> first) {
    QStringList r;
    for (const char* s : first)
        r.append(QString::fromUtf8(s));
    while (r.size() < MeterRegister::kFieldCount)
        r.append(QString());
    return r;
}

}  // namespace

class TestRegister : public QObject {
    Q_OBJECT
private slots:
    void shape()
    {
        const QList<FieldDef> fields = MeterRegister::fieldDefs();
        QCOMPARE(fields.size(), 11);
        for (int i = 0; i < 11; ++i) {
            QCOMPARE(fields[i].name, QString::number(i));
            QCOMPARE(fields[i].type, FieldType::String);
            QCOMPARE(fields[i].size, 20);
        }
        const QStringList titles = MeterRegister::columnTitles();
        QCOMPARE(titles.mid(0, 7), (QStringList{"№|счетчика", "№|абонент.", "Дата|выпуска", "Дата|инициации",
                                                "Сетевой адрес", "Пароль", "Версия прошивки"}));
        for (int i = 0; i < 11; ++i)
            QCOMPARE(MeterRegister::isHiddenColumn(i), i >= 7);
        QVERIFY(MeterRegister::showsPasswordColumn(1));
        QVERIFY(!MeterRegister::showsPasswordColumn(0));
    }

    // A read whose steps got no reply gives empty values: they leave the
    // stored ones, and without a factory number nothing is stored at all.
    void unreadValuesKeepTheStoredOnes()
    {
        QTemporaryDir dir;
        MeterRegister reg;
        reg.open(dir.path());
        QCOMPARE(reg.WrFileTable(meter("500", "1", QStringLiteral("42"))), MeterRegister::StoreResult::Stored);
        MeterRecord partial;
        partial.factoryNumber = QStringLiteral("500");
        partial.firmware = QStringLiteral("1.11.1.1");
        QCOMPARE(reg.WrFileTable(partial), MeterRegister::StoreResult::Stored);
        MeterRegister reloaded;
        reloaded.open(dir.path());
        QCOMPARE(*reloaded.rowOf(QStringLiteral("500")),
                 (QStringList{"500", "1", "01.02.2021", "03.04.2022", "123456789", "42", "1.11.1.1", "", "", "", ""}));

        MeterRecord noKey = meter(QString(), "7");
        QCOMPARE(reg.WrFileTable(noKey), MeterRegister::StoreResult::NoRow);
        QCOMPARE(reg.rowCount(), 1);
    }

    void twoMetersOrderedAndOnDiskAtOnce()
    {
        QTemporaryDir dir;
        MeterRegister reg;
        const TableOpenResult opened = reg.open(dir.path());
        QCOMPARE(opened.outcome, TableOpenResult::Outcome::Created);
        QVERIFY(opened.message.isEmpty());
        QCOMPARE(rowsOnDisk(dir.path()), QList<QStringList>{});

        QString error;
        QCOMPARE(reg.WrFileTable(meter("9", "900", QStringLiteral("11111111")), &error),
                 MeterRegister::StoreResult::Stored);
        QCOMPARE(reg.WrFileTable(meter("10", "1000"), &error), MeterRegister::StoreResult::Stored);

        const QList<QStringList> expected{
            row({"10", "1000", "01.02.2021", "03.04.2022", "123456789", "", "1.11.2.1"}),
            row({"9", "900", "01.02.2021", "03.04.2022", "123456789", "11111111", "1.11.2.1"}),
        };
        QCOMPARE(reg.rows(), expected);  // "10" before "9": text order
        QCOMPARE(reg.value(0, MeterRegister::FactoryNumber), QStringLiteral("10"));
        // The first object is neither saved nor closed: a crash now loses nothing.
        QCOMPARE(rowsOnDisk(dir.path()), expected);
        QCOMPARE(unixMode(reg.filePath()), 0600);
    }

    void meterReadAgainRefreshesItsRow()
    {
        QTemporaryDir dir;
        MeterRegister reg;
        reg.open(dir.path());
        reg.WrFileTable(meter("500", "1", QStringLiteral("42")));
        reg.WrFileTable(meter("77", "2"));

        // Read-only session: no password given, the stored one stays.
        MeterRecord again = meter("500", "5");
        again.networkAddress = QStringLiteral("7");
        again.firmware = QStringLiteral("1.11.1.1");
        QCOMPARE(reg.WrFileTable(again), MeterRegister::StoreResult::Stored);
        QCOMPARE(reg.rowCount(), 2);
        QCOMPARE(*reg.rowOf(QStringLiteral("500")),
                 row({"500", "5", "01.02.2021", "03.04.2022", "7", "42", "1.11.1.1"}));

        // Password session: the typed password replaces it.
        reg.WrFileTable(meter("500", "5", QStringLiteral("0")));
        QCOMPARE(reg.rowOf(QStringLiteral("500"))->at(MeterRegister::Password), QStringLiteral("0"));
        QCOMPARE(*reg.rowOf(QStringLiteral("77")),
                 row({"77", "2", "01.02.2021", "03.04.2022", "123456789", "", "1.11.2.1"}));
        QCOMPARE(rowsOnDisk(dir.path()), reg.rows());
    }

    // The window keeps its register open for the whole run while the
    // command-line reader records meters into the same file: neither
    // program's next store may drop the rows the other one wrote.
    void storesKeepRowsAnotherProgramWrote()
    {
        QTemporaryDir dir;
        MeterRegister window;
        window.open(dir.path());
        QCOMPARE(window.WrFileTable(meter("100", "1")), MeterRegister::StoreResult::Stored);

        MeterRegister reader;
        reader.open(dir.path());
        QCOMPARE(reader.WrFileTable(meter("200", "2")), MeterRegister::StoreResult::Stored);

        QCOMPARE(window.WrFileTable(meter("300", "3")), MeterRegister::StoreResult::Stored);
        QCOMPARE(window.updateColumn(QStringLiteral("200"), MeterRegister::Column::SubscriberNumber, QStringLiteral("22")),
                 MeterRegister::StoreResult::Stored);
        const QList<QStringList> onDisk = rowsOnDisk(dir.path());
        QCOMPARE(onDisk.size(), 3);
        QCOMPARE(onDisk, window.rows());
        QCOMPARE(window.rowOf(QStringLiteral("200"))->at(MeterRegister::SubscriberNumber), QStringLiteral("22"));

        // A file damaged meanwhile is not taken in: the window goes on from
        // what it holds.
        QFile damaged(window.filePath());
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("not a table");
        damaged.close();
        QCOMPARE(window.WrFileTable(meter("400", "4")), MeterRegister::StoreResult::Stored);
        QCOMPARE(window.rowCount(), 4);
    }

    void valuesAreCutToTwentyCharacters()
    {
        MeterRegister reg;  // not bound to a file: changes stay in memory
        MeterRecord m = meter("123456789012345678901234", "1");
        QCOMPARE(reg.WrFileTable(m), MeterRegister::StoreResult::Stored);
        QCOMPARE(reg.WrFileTable(m), MeterRegister::StoreResult::Stored);
        QCOMPARE(reg.rowCount(), 1);  // found again by its cut key
        QCOMPARE(reg.value(0, 0), QStringLiteral("12345678901234567890"));
    }

    void oneColumnUpdate_data()
    {
        QTest::addColumn<int>("column");
        QTest::newRow("subscriber number") << int(MeterRegister::Column::SubscriberNumber);
        QTest::newRow("network address") << int(MeterRegister::Column::NetworkAddress);
        QTest::newRow("password") << int(MeterRegister::Column::Password);
    }
    void oneColumnUpdate()
    {
        QFETCH(int, column);
        QTemporaryDir dir;
        MeterRegister reg;
        reg.open(dir.path());
        reg.WrFileTable(meter("1000", "11", QStringLiteral("5")));
        reg.WrFileTable(meter("2000", "22", QStringLiteral("6")));
        const QStringList other = *reg.rowOf(QStringLiteral("2000"));
        QStringList expected = *reg.rowOf(QStringLiteral("1000"));
        expected[column] = QStringLiteral("98765432");

        QCOMPARE(reg.updateColumn(QStringLiteral("1000"), MeterRegister::Column(column), QStringLiteral("98765432")),
                 MeterRegister::StoreResult::Stored);
        QCOMPARE(*reg.rowOf(QStringLiteral("1000")), expected);
        QCOMPARE(*reg.rowOf(QStringLiteral("2000")), other);
        QCOMPARE(rowsOnDisk(dir.path()), reg.rows());
    }

    void updateOfMeterWithoutRowChangesNothing()
    {
        QTemporaryDir dir;
        MeterRegister reg;
        reg.open(dir.path());
        reg.WrFileTable(meter("1000", "11"));
        reg.WrFileTable(meter("2000", "22"));
        const QList<QStringList> before = reg.rows();
        const QByteArray fileBefore = readAll(reg.filePath());
        for (auto column : {MeterRegister::Column::SubscriberNumber, MeterRegister::Column::NetworkAddress,
                            MeterRegister::Column::Password}) {
            QCOMPARE(reg.updateColumn(QStringLiteral("3000"), column, QStringLiteral("1")),
                     MeterRegister::StoreResult::NoRow);
            QCOMPARE(reg.updateColumn(QStringLiteral("100"), column, QStringLiteral("1")),  // prefix of "1000"
                     MeterRegister::StoreResult::NoRow);
        }
        QCOMPARE(reg.rows(), before);
        QCOMPARE(readAll(reg.filePath()), fileBefore);
    }

    void fileIsForItsOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(MeterRegister::kFileName);
        {
            MeterRegister reg;
            reg.open(dir.path());
            QCOMPARE(unixMode(path), 0600);
            reg.WrFileTable(meter("1", "1", QStringLiteral("12345678")));
            QCOMPARE(unixMode(path), 0600);
        }
#ifdef Q_OS_UNIX
        // A file readable by others (copied in by hand) is closed to them when loaded.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QCOMPARE(unixMode(path), 0644);
        MeterRegister reg;
        QCOMPARE(reg.open(dir.path()).outcome, TableOpenResult::Outcome::Loaded);
        QCOMPARE(unixMode(path), 0600);
        QCOMPARE(reg.rowCount(), 1);
#endif
    }

    void damagedFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cut short") << QByteArray("{\n\"format\": \"solvex-table\",\n\"version\": 1,\n\"fie");
        QTest::newRow("another table's fields")
            << QByteArray("{\"format\":\"solvex-table\",\"version\":1,\"fields\":[{\"name\":\"0\",\"type\":\"string\"}],"
                          "\"rows\":[[\"1\"]]}");
        QTest::newRow("binary") << QByteArray("\x00\x01\x02MIDAS\xff", 9);
        QTest::newRow("empty") << QByteArray();
    }
    void damagedFileIsKeptAside()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(MeterRegister::kFileName);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        MeterRegister reg;
        const TableOpenResult opened = reg.open(dir.path());
        QCOMPARE(opened.outcome, TableOpenResult::Outcome::Replaced);
        QVERIFY(opened.saveAllowed);
        QVERIFY2(opened.message.contains(MeterRegister::kFileName), qPrintable(opened.message));
        QVERIFY2(opened.message.contains(QStringLiteral("повреждён")), qPrintable(opened.message));
        QVERIFY2(opened.message.contains(QFileInfo(opened.keptAsidePath).fileName()), qPrintable(opened.message));
        // The damaged bytes are untouched under the new name.
        QCOMPARE(readAll(opened.keptAsidePath), bytes);
        QCOMPARE(QFileInfo(opened.keptAsidePath).absolutePath(), QFileInfo(path).absolutePath());
        // The register starts empty on a fresh, private file and goes on storing.
        QCOMPARE(reg.rowCount(), 0);
        QCOMPARE(rowsOnDisk(dir.path()), QList<QStringList>{});
        QCOMPARE(unixMode(path), 0600);
        QCOMPARE(reg.WrFileTable(meter("1", "2")), MeterRegister::StoreResult::Stored);
        QCOMPARE(rowsOnDisk(dir.path()).size(), 1);
        QCOMPARE(readAll(opened.keptAsidePath), bytes);
    }

    // Another program replaced the register with something that is no
    // register (one value longer than a field holds, a cut file) while this
    // one kept it open: the next store or update keeps that file aside under
    // a name of its own, says so, and writes this register's rows, the
    // other program's file untouched beside it. A file that changed and
    // cannot be read at all is left alone and nothing is stored.
    void fileDamagedMeanwhile_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // empty: a file larger than any register
        QTest::addColumn<bool>("update");       // updateColumn instead of WrFileTable
        QTest::addColumn<bool>("keptAside");
        const QByteArray longValue =
            "{\"format\":\"solvex-table\",\"version\":1,\"fields\":["
            "{\"name\":\"0\",\"type\":\"string\",\"size\":20},{\"name\":\"1\",\"type\":\"string\",\"size\":20},"
            "{\"name\":\"2\",\"type\":\"string\",\"size\":20},{\"name\":\"3\",\"type\":\"string\",\"size\":20},"
            "{\"name\":\"4\",\"type\":\"string\",\"size\":20},{\"name\":\"5\",\"type\":\"string\",\"size\":20},"
            "{\"name\":\"6\",\"type\":\"string\",\"size\":20},{\"name\":\"7\",\"type\":\"string\",\"size\":20},"
            "{\"name\":\"8\",\"type\":\"string\",\"size\":20},{\"name\":\"9\",\"type\":\"string\",\"size\":20},"
            "{\"name\":\"10\",\"type\":\"string\",\"size\":20}],"
            "\"rows\":[[\"123456789012345678901\",null,null,null,null,null,null,null,null,null,null]]}\n";
        QTest::newRow("a 21-character value, store") << longValue << false << true;
        QTest::newRow("a 21-character value, update") << longValue << true << true;
        QTest::newRow("cut short, store") << QByteArray("{\"format\": \"solvex-table\", \"ver") << false << true;
        QTest::newRow("larger than any register, store") << QByteArray() << false << false;
        QTest::newRow("larger than any register, update") << QByteArray() << true << false;
    }
    void fileDamagedMeanwhile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, update);
        QFETCH(bool, keptAside);
        QTemporaryDir dir;
        MeterRegister window;
        window.open(dir.path());
        QCOMPARE(window.WrFileTable(meter("100", "1")), MeterRegister::StoreResult::Stored);
        QCOMPARE(window.WrFileTable(meter("200", "2")), MeterRegister::StoreResult::Stored);
        const QList<QStringList> before = window.rows();

        // The other program writes its file (a new one, as editors do).
        const QString path = window.filePath();
        const QString other = dir.filePath(QStringLiteral("other"));
        {
            QFile f(other);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (bytes.isEmpty())
                QVERIFY(f.resize(TableFile::kMaxFileSize + 1));  // sparse: costs no disk
            else
                f.write(bytes);
        }
        const qint64 otherSize = QFileInfo(other).size();
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));

        QString message;
        const MeterRegister::StoreResult result =
            update ? window.updateColumn(QStringLiteral("200"), MeterRegister::Column::SubscriberNumber,
                                         QStringLiteral("22"), &message)
                   : window.WrFileTable(meter("300", "3"), &message);
        QVERIFY2(message.contains(MeterRegister::kFileName), qPrintable(message));
        const QStringList aside =
            QDir(dir.path()).entryList({MeterRegister::kFileName + QStringLiteral(".damaged-*")}, QDir::Files);
        if (!keptAside) {
            // Not read, so not known to be damaged: untouched, nothing stored.
            QCOMPARE(result, MeterRegister::StoreResult::SaveFailed);
            QVERIFY2(message.contains(QStringLiteral("не прочитан")), qPrintable(message));
            QCOMPARE(aside, QStringList{});
            QCOMPARE(QFileInfo(path).size(), otherSize);
            QCOMPARE(window.rows(), before);
            return;
        }
        QCOMPARE(result, MeterRegister::StoreResult::Stored);
        QCOMPARE(aside.size(), 1);
        QVERIFY2(message.contains(QStringLiteral("повреждён")) && message.contains(aside.first()),
                 qPrintable(message));
        QCOMPARE(readAll(dir.filePath(aside.first())), bytes);
        // The window's rows, and this store, are on disk again.
        QCOMPARE(window.rowCount(), update ? 2 : 3);
        QCOMPARE(rowsOnDisk(dir.path()), window.rows());
        if (update)
            QCOMPARE(window.rowOf(QStringLiteral("200"))->at(MeterRegister::SubscriberNumber), QStringLiteral("22"));
        QCOMPARE(unixMode(path), 0600);
    }

    // Two programs (the window and the reader's --record, or two readers)
    // store meters into one register at the same moment, many times over:
    // every row of both is in the file at the end.
    void twoProgramsStoringAtOnceLoseNoRow()
    {
        QTemporaryDir dir;
        const int perProgram = 40;
        QList<QProcess*> programs;
        for (int first : {1000, 2000}) {
            auto* p = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kStorerVar),
                       QStringLiteral("%1\n%2\n%3").arg(dir.path()).arg(first).arg(perProgram));
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedChannels);
            programs.append(p);
        }
        for (QProcess* p : programs)
            p->start(QCoreApplication::applicationFilePath(), {});
        for (QProcess* p : programs) {
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
        QSet<QString> stored;
        for (const QStringList& r : rowsOnDisk(dir.path()))
            stored.insert(r.first());
        QCOMPARE(stored.size(), 2 * perProgram);
        for (int i = 0; i < perProgram; ++i) {
            QVERIFY2(stored.contains(QString::number(1000 + i)), qPrintable(QString::number(1000 + i)));
            QVERIFY2(stored.contains(QString::number(2000 + i)), qPrintable(QString::number(2000 + i)));
        }
        // The lock file is the only thing left beside the register.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{QLatin1Char('.') + MeterRegister::kFileName + QStringLiteral(".lock"),
                              MeterRegister::kFileName}));
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kStorerVar))
        return storerMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestRegister test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_register.moc"
