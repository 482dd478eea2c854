// Start-up and close of the tool's files: the working folders, the settings
// file MyIni.ini, the model table and the register on first start and when
// damaged, the schedule files' read-only toggling and the single instance.
#include "platform/app_folder.h"
#include "platform/single_instance.h"
#include "file_helpers.h"
#include "platform/table_file.h"
#include "shell/app_settings.h"
#include "shell/tool_files.h"
#include "shell/working_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace solvex;

namespace {

using testsupport::readAll;
using testsupport::writeAll;
using testsupport::unixMode;

// Environment variable that turns this program into a lock probe:
// "<mode>\n<lock dir>\n<key>", mode "try" (exit 0 when acquired, 3 when not)
// or "hold" (acquire, print "held", then wait until killed).
const char kProbeVar[] = "SOLVEX_LOCK_PROBE";

bool ownerCanWrite(const QString& path) {
    return QFile::permissions(path) & QFileDevice::WriteOwner;
}

bool anyoneCanWrite(const QString& path) {
    return QFile::permissions(path) &
           (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther);
}

int probeMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList parts = QString::fromLocal8Bit(qgetenv(kProbeVar)).split(QLatin1Char('\n'));
    if (parts.size() != 3)
        return 2;
    SingleInstance lock(parts[2], parts[1]);
    if (!lock.tryAcquire())
        return 3;
    if (parts[0] == QLatin1String("hold")) {
        std::puts("held");
        std::fflush(stdout);
        std::getchar();  // blocks: the test kills us while we hold the lock
    }
    return 0;
}

}  // namespace

class TestStartupFiles : public QObject {
    Q_OBJECT
private slots:
    void firstStartInEmptyFolder()
    {
        QTemporaryDir dir;
        ToolFiles files(dir.path());
        const ToolFiles::StartReport report = files.start();
        QCOMPARE(report.messages, QStringList{});
        QVERIFY(!report.scheduleFilesExist);

        const QDir root(dir.path());
        QCOMPARE(root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{"DataCounter", "Sys", "Журналы", "Тарифные расписания"}));
        QVERIFY(!root.exists(QStringLiteral("MyIni.ini")));  // written at close only

        // T_ID with its two built-in rows, read back by a table that knows no fields.
        TableFile models;
        QString error;
        QVERIFY2(models.load(root.filePath(QStringLiteral("Sys/T_ID vers1_1.cds")), &error), qPrintable(error));
        QCOMPARE(models.fieldCount(), 10);
        QCOMPARE(models.rowCount(), 2);
        const QStringList expected[2] = {
            {"", "1.11.1.1", "1", "1", "true", "true", "true", "true", "true", "false"},
            {"", "1.11.2.1", "3", "2", "true", "false", "true", "true", "true", "false"}};
        for (int r = 0; r < 2; ++r) {
            QStringList got;
            for (int f = 0; f < 10; ++f)
                got.append(models.text(r, QString::number(f)));
            QCOMPARE(got, expected[r]);
        }

        // An empty register, private to its owner.
        const QString registerPath = root.filePath(QStringLiteral("DataCounter/Таблица счетчиков.cds"));
        TableFile reg;
        QVERIFY(reg.load(registerPath, &error));
        QCOMPARE(reg.fieldCount(), 11);
        QCOMPARE(reg.rowCount(), 0);
        QCOMPARE(unixMode(registerPath), 0600);

        QCOMPARE(files.close(4, 2), QString());
        QCOMPARE(readAll(root.filePath(QStringLiteral("MyIni.ini"))),
                 QByteArray("[Port]\r\nNumbPort=4\r\nSpeedPort=2\r\n"));

        // The second start finds everything in place and changes none of it.
        const QByteArray modelBytes = readAll(root.filePath(QStringLiteral("Sys/T_ID vers1_1.cds")));
        ToolFiles again(dir.path());
        QCOMPARE(again.start().messages, QStringList{});
        QCOMPARE(again.settings().numbPort(), std::optional<int>(4));
        QCOMPARE(again.settings().speedPort(), std::optional<int>(2));
        QCOMPARE(readAll(root.filePath(QStringLiteral("Sys/T_ID vers1_1.cds"))), modelBytes);
    }

    void settingsRead_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("numbPort");   // -100: unset
        QTest::addColumn<int>("speedPort");  // -100: unset
        QTest::addColumn<int>("base");       // -100: unset, else 0/1

        QTest::newRow("SpeedPort 1 is 4800") << QByteArray("[Port]\nNumbPort=3\nSpeedPort=1\n") << 3 << 1 << -100;
        QTest::newRow("speed never picked") << QByteArray("[Port]\r\nSpeedPort=-1\r\n") << -100 << -1 << -100;
        QTest::newRow("all three, Windows style")
            << QByteArray("\xEF\xBB\xBF[Port]\r\nNumbPort=12\r\nSpeedPort=0\r\n\r\n[Options]\r\nBase=1\r\n") << 12 << 0
            << 1;
        QTest::newRow("names in any case, blanks around")
            << QByteArray("[port]\n  numbport = 7 \n[OPTIONS]\nBASE=0\n") << 7 << -100 << 0;
        QTest::newRow("garbage values")
            << QByteArray("[Port]\nNumbPort=COM3\nSpeedPort=fast\n[Options]\nBase=yes\n") << -100 << -100 << -100;
        QTest::newRow("values out of range")
            << QByteArray("[Port]\nNumbPort=0\nSpeedPort=3\n[Options]\nBase=2\n") << -100 << -100 << -100;
        QTest::newRow("negative port, huge speed")
            << QByteArray("[Port]\nNumbPort=-4\nSpeedPort=99999999999\n") << -100 << -100 << -100;
        QTest::newRow("first of a repeated key counts")
            << QByteArray("[Port]\nNumbPort=5\nNumbPort=6\n") << 5 << -100 << -100;
        QTest::newRow("key in the wrong section") << QByteArray("[Options]\nNumbPort=5\n[Port]\nBase=1\n") << -100
                                                  << -100 << -100;
        QTest::newRow("comments, junk lines")
            << QByteArray("; saved\n[Port\nNumbPort=5\njunk\n=3\n[Port]\nSpeedPort=2") << -100 << 2 << -100;
        QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe[\x01=\x02", 7) << -100 << -100 << -100;
        QTest::newRow("missing file") << QByteArray() << -100 << -100 << -100;
    }
    void settingsRead()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, numbPort);
        QFETCH(int, speedPort);
        QFETCH(int, base);
        QTemporaryDir dir;
        if (!ini.isEmpty())
            writeAll(dir.filePath(QStringLiteral("MyIni.ini")), ini);
        AppSettings s = AppSettings::inFolder(dir.path());
        s.setNumbPort(99);  // stale values must not survive a load
        s.load();
        QCOMPARE(s.numbPort().value_or(-100), numbPort);
        QCOMPARE(s.speedPort().value_or(-100), speedPort);
        QCOMPARE(s.storedBase().has_value() ? int(*s.storedBase()) : -100, base);
        QCOMPARE(s.base(), base == 1);
    }

    void settingsWriteExactlyTheThreeKeys()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("MyIni.ini"));
        writeAll(path, "[Port]\nNumbPort=2\nExtra=1\n[Options]\nBase=0\nTheme=dark\n[Other]\nX=1\n");
        AppSettings s = AppSettings::inFolder(dir.path());
        s.load();
        QVERIFY(s.storePort(5, -1));
        QVERIFY(s.storeBase(true));

        QSettings reader(path, QSettings::IniFormat);  // an independent INI reader
        QCOMPARE(reader.allKeys(), (QStringList{"Options/Base", "Port/NumbPort", "Port/SpeedPort"}));
        QCOMPARE(reader.value("Port/NumbPort").toInt(), 5);
        QCOMPARE(reader.value("Port/SpeedPort").toInt(), -1);
        QCOMPARE(reader.value("Options/Base").toString(), QStringLiteral("1"));

        // The dialog's write of Base keeps the port keys and the reverse.
        s.storeBase(false);
        QCOMPARE(readAll(path), QByteArray("[Port]\r\nNumbPort=5\r\nSpeedPort=-1\r\n\r\n[Options]\r\nBase=0\r\n"));
    }


    // The settings are written only when a value changed, judged by the
    // values and not by the file's text: a file with comments (in
    // Windows-1251), another section or another layout that holds the same
    // values stays byte for byte as it is through the password dialog's
    // close and the window's close.
    void settingsWrittenOnlyWhenAValueChanged_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("base");
        QTest::addColumn<bool>("written");
        // "; Настройки сервиса" in Windows-1251, then an [Other] section.
        const QByteArray commented("; \xcd\xe0\xf1\xf2\xf0\xee\xe9\xea\xe8 \xf1\xe5\xf0\xe2\xe8\xf1\xe0\r\n"
                                   "[Port]\r\nNumbPort=3\r\nSpeedPort=1\r\n[Options]\r\nBase=1\r\n[Other]\r\nX=1\r\n");
        QTest::newRow("commented, nothing changed") << commented << 3 << true << false;
        QTest::newRow("same values, another layout")
            << QByteArray("[port]\nspeedport = 1\nnumbport=3\n[OPTIONS]\nBASE=true\n") << 3 << true << false;
        QTest::newRow("port changed") << commented << 4 << true << true;
        QTest::newRow("base changed") << commented << 3 << false << true;
        QTest::newRow("a key missing") << QByteArray("[Port]\nNumbPort=3\n[Options]\nBase=1\n") << 3 << true
                                       << true;
    }
    void settingsWrittenOnlyWhenAValueChanged()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, port);
        QFETCH(bool, base);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(AppSettings::kFileName);
        writeAll(path, ini);
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

        ToolFiles files(dir.path());
        QCOMPARE(files.start().messages, QStringList{});
        QVERIFY(files.settings().storeBase(base));  // the password dialog's close
        QCOMPARE(files.close(port, 1), QString());  // the window's close

        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        if (!written) {
            QCOMPARE(readAll(path), ini);
            QCOMPARE(after.st_ino, before.st_ino);  // not even replaced by the same bytes
            return;
        }
        AppSettings reread = AppSettings::inFolder(dir.path());
        reread.load();
        QCOMPARE(reread.numbPort(), std::optional<int>(port));
        QCOMPARE(reread.speedPort(), std::optional<int>(1));
        QCOMPARE(reread.storedBase(), std::optional<bool>(base));
    }

    // A write cut short by a kill leaves its temporary file beside the target
    // (".<name>.tmp-<random>", the register's holding meter passwords). The
    // next start removes those of the tool's own files, and nothing else: not
    // a file of another name, a newer one (a write running now), a link
    // (nor what it points to), a folder, a pipe, or another user's file.
    void staleTemporaryFilesRemovedAtStart()
    {
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QDir root(dir.path());
        for (const char* folder : {"DataCounter", "Sys", "Журналы", "Тарифные расписания", "ports"})
            QVERIFY(root.mkpath(QString::fromUtf8(folder)));
        const QString linkTarget = QDir(elsewhere.path()).filePath(QStringLiteral("precious"));
        writeAll(linkTarget, "keep me");

        enum Kind { File, NewFile, Link, Folder, Fifo, OtherUser };
        struct Entry {
            const char* path;
            Kind kind;
            bool removed;
        };
        const QList<Entry> entries = {
            {"DataCounter/.Таблица счетчиков.cds.tmp-1x2y3z", File, true},
            {".MyIni.ini.tmp-9", File, true},
            {"Sys/.T_ID vers1_1.cds.tmp-zz", File, true},
            {"Журналы/.old.xls.tmp-abc", File, true},
            {"Журналы/.Журнал обмена 2026-01-01 10-00-00.txt.tmp-q1", File, true},
            {"Тарифные расписания/.Зима.tr.tmp-k", File, true},
            {"ports/.COM5.tmp-7", File, true},
            {"ports/.COM5.bak.tmp-7", File, false},
            {"Журналы/.new.xls.tmp-abc", NewFile, false},
            {"Журналы/.photo.jpg.tmp-abc", File, false},
            {"Журналы/old.xls.tmp-abc", File, false},
            {"Журналы/.old.xls.tmp-ABC", File, false},
            {".other.conf.tmp-abc", File, false},
            {"DataCounter/Таблица счетчиков.cds.old", File, false},
            {"DataCounter/.Таблица счетчиков.cds.tmp-link1", Link, false},
            {"Журналы/.x.xls.tmp-dir", Folder, false},
            {"Журналы/.y.xls.tmp-fifo", Fifo, false},
            {"Журналы/.z.xls.tmp-other", OtherUser, false},
        };
        const bool asRoot = ::geteuid() == 0;
        // An hour before this start; "new" ones an hour after it.
        const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        const timespec later[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
        for (const Entry& e : entries) {
            const QString path = root.filePath(QString::fromUtf8(e.path));
            const QByteArray name = QFile::encodeName(path);
            switch (e.kind) {
            case File:
            case NewFile:
            case OtherUser: writeAll(path, "secret 11111111"); break;
            case Link: QVERIFY(QFile::link(linkTarget, path)); break;
            case Folder: QVERIFY(root.mkpath(path)); break;
            case Fifo: QCOMPARE(::mkfifo(name.constData(), 0600), 0); break;
            }
            if (e.kind == OtherUser) {
                if (!asRoot)
                    continue;  // only root can give a file away
                QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
            }
            QCOMPARE(::utimensat(AT_FDCWD, name.constData(), e.kind == NewFile ? later : old, AT_SYMLINK_NOFOLLOW), 0);
        }

        ToolFiles files(dir.path());
        QCOMPARE(files.start().messages, QStringList{});
        for (const Entry& e : entries) {
            if (e.kind == OtherUser && !asRoot)
                continue;
            const QFileInfo info(root.filePath(QString::fromUtf8(e.path)));
            const bool present = info.exists() || info.isSymLink();
            QVERIFY2(present != e.removed, e.path);
        }
        QCOMPARE(readAll(linkTarget), QByteArray("keep me"));
        // The tool's own files were made as on any start.
        QCOMPARE(files.meterRegister().rowCount(), 0);
        QCOMPARE(files.models().table().rowCount(), 2);
    }

    void damagedTablesAtStart_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("model table cut short") << "Sys/T_ID vers1_1.cds" << QByteArray("{\"format\":\"solvex-ta");
        QTest::newRow("model table of another program") << "Sys/T_ID vers1_1.cds"
                                                        << QByteArray("MIDAS\x00\x01\x02\x03", 9);
        QTest::newRow("register cut short") << "DataCounter/Таблица счетчиков.cds" << QByteArray("{\"format\":");
        QTest::newRow("register of a later version")
            << "DataCounter/Таблица счетчиков.cds"
            << QByteArray("{\"format\":\"solvex-table\",\"version\":7,\"fields\":[],\"rows\":[]}");
    }
    void damagedTablesAtStart()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QDir root(dir.path());
        QVERIFY(root.mkpath(QFileInfo(file).path()));
        const QString path = root.filePath(file);
        writeAll(path, bytes);

        ToolFiles files(dir.path());
        const ToolFiles::StartReport report = files.start();
        QCOMPARE(report.messages.size(), 1);
        const QString message = report.messages.first();
        QVERIFY2(message.contains(QFileInfo(file).fileName()), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("повреждён")), qPrintable(message));

        // Kept aside beside it, named in the message, bytes unchanged.
        const QStringList aside = QFileInfo(path).dir().entryList({QFileInfo(file).fileName() + ".damaged-*"});
        QCOMPARE(aside.size(), 1);
        QVERIFY2(message.contains(aside.first()), qPrintable(message));
        QCOMPARE(readAll(QFileInfo(path).dir().filePath(aside.first())), bytes);

        // The tool goes on with the built-in models or an empty register.
        QCOMPARE(files.models().table().rowCount(), 2);
        QCOMPARE(files.models().Locate_TableID(QStringLiteral("1.11.2.1")), QStringLiteral("1.11.2.1"));
        QCOMPARE(files.meterRegister().rowCount(), 0);
        TableFile fresh;
        QVERIFY(fresh.load(path));
        QCOMPARE(fresh.rowCount(), file.startsWith(QLatin1String("Sys")) ? 2 : 0);

        // Nothing is said again at the next start.
        ToolFiles again(dir.path());
        QCOMPARE(again.start().messages, QStringList{});
    }

    void scheduleFilesWritableOnlyWhileRunning()
    {
        QTemporaryDir dir;
        const QDir schedules(QDir(dir.path()).filePath(QStringLiteral("Тарифные расписания")));
        QVERIFY(schedules.mkpath(QStringLiteral(".")));
        QVERIFY(schedules.mkpath(QStringLiteral("folder.tr")));
        const QString a = schedules.filePath(QStringLiteral("Зима.tr"));
        const QString b = schedules.filePath(QStringLiteral("SUMMER.TR"));
        const QString other = schedules.filePath(QStringLiteral("notes.txt"));
        for (const QString& p : {a, b, other}) {
            writeAll(p, "x");
            QVERIFY(QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadGroup));  // left read-only
        }

        ToolFiles files(dir.path());
        QVERIFY(files.start().scheduleFilesExist);
        QVERIFY(ownerCanWrite(a));
        QVERIFY(ownerCanWrite(b));
        QVERIFY(!anyoneCanWrite(other));  // not a schedule file: untouched
        // While the tool runs the file can be overwritten through its normal write.
        QVERIFY(writeFileAtomically(a, "new", FileAccess::Default));

        files.close(1, 0);
        QVERIFY(!anyoneCanWrite(a));
        QVERIFY(!anyoneCanWrite(b));
        QCOMPARE(readAll(a), QByteArray("new"));
        QVERIFY(QFileInfo(schedules.filePath(QStringLiteral("folder.tr"))).isDir());

        // No schedule file: the load button stays disabled.
        QVERIFY(QFile::remove(a) && QFile::remove(b));
        ToolFiles empty(dir.path());
        QVERIFY(!empty.start().scheduleFilesExist);
    }

    // An installed tool keeps its files per user even when it may write to
    // its program folder (run as root, /usr/bin is writable).
    void installedToolUsesThePerUserFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("system");
        QTest::newRow("/usr/bin") << "/usr/bin" << true;
        QTest::newRow("/usr/local/bin") << "/usr/local/bin" << true;
        QTest::newRow("/bin") << "/bin" << true;
        QTest::newRow("/usr/bin/../bin") << "/usr/bin/../bin" << true;
        QTest::newRow("a build folder") << "/home/user/solvex/build" << false;
        QTest::newRow("a folder named usrlocal") << "/usrlocal/bin" << false;
        QTest::newRow("/opt") << "/opt/solvex" << false;
    }
    void installedToolUsesThePerUserFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, system);
        QCOMPARE(isSystemProgramFolder(folder), system);
    }

    void singleInstanceInOneProcess()
    {
        QTemporaryDir dir;
        SingleInstance first(QStringLiteral("solvex-service"), dir.path());
        SingleInstance second(QStringLiteral("solvex-service"), dir.path());
        SingleInstance otherProgram(QStringLiteral("other.exe"), dir.path());
        QVERIFY(first.tryAcquire());
        QVERIFY(first.tryAcquire());  // holding already
        QVERIFY(!second.tryAcquire());
        QVERIFY(otherProgram.tryAcquire());
        first.release();
        QVERIFY(second.tryAcquire());
        QVERIFY(!first.tryAcquire());

        // The default key is the executable's file name.
        QCOMPARE(SingleInstance::defaultKey(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(QFileInfo(SingleInstance().lockFilePath()).fileName().startsWith(SingleInstance::defaultKey()));
    }

    void singleInstanceAcrossProcesses()
    {
        QTemporaryDir dir;
        const QString key = QStringLiteral("solvex-service");
        auto probe = [&](const char* mode) {
            auto* p = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kProbeVar), QStringLiteral("%1\n%2\n%3").arg(mode, dir.path(), key));
            p->setProcessEnvironment(env);
            p->setProgram(QCoreApplication::applicationFilePath());
            return p;
        };

        // Another copy holds the lock: ours fails, and a third copy fails too.
        QProcess* holder = probe("hold");
        holder->start();
        QVERIFY(holder->waitForStarted());
        QVERIFY(holder->waitForReadyRead(30000));
        QCOMPARE(holder->readLine().trimmed(), QByteArray("held"));
        SingleInstance mine(key, dir.path());
        QVERIFY(!mine.tryAcquire());
        QProcess* third = probe("try");
        third->start();
        QVERIFY(third->waitForFinished(30000));
        QCOMPARE(third->exitCode(), 3);

        // The holder dies without releasing anything: its lock is stale and ours.
        holder->kill();
        QVERIFY(holder->waitForFinished(30000));
        QVERIFY(mine.tryAcquire());

        // Now ours is held: a new copy is refused.
        QProcess* late = probe("try");
        late->start();
        QVERIFY(late->waitForFinished(30000));
        QCOMPARE(late->exitCode(), 3);
        mine.release();
        QProcess* free = probe("try");
        free->start();
        QVERIFY(free->waitForFinished(30000));
        QCOMPARE(free->exitCode(), 0);
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kProbeVar))
        return probeMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestStartupFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup_files.moc"
