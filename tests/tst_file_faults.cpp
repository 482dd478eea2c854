// The tool's files where the machine is not kind: a write cut short (a full
// disk, a file-size limit) at every kind of file the tool writes, and inputs
// that cannot be used as they are (a register behind a dangling link, a
// read-only portable folder, huge or self-contradicting schedule files, a
// settings file the tool cannot read).
//
// A real short write comes from a process file-size limit (RLIMIT_FSIZE with
// SIGXFSZ ignored): the system then takes part of a write and refuses the
// rest, as a full disk does. Where a small tmpfs can be mounted (root), one
// row fills a real disk.
#include "file_helpers.h"

#include "journals/journal_read.h"
#include "journals/journal_workbook.h"
#include "link/exchange_log.h"
#include "platform/app_folder.h"
#include "platform/atomic_file.h"
#include "platform/xls_workbook.h"
#include "register/meter_register.h"
#include "register/register_workbook.h"
#include "register/ui/register_page.h"
#include "shell/app_settings.h"
#include "shell/tool_files.h"
#include "tariff/schedule_file.h"
#include "tariff/tariff_model.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace solvex;
using namespace testsupport;

namespace {

// A file-size limit for this process while it lives: writes past `bytes`
// are cut short and then fail with EFBIG.
class FileSizeLimit {
public:
    // Only the soft limit is changed; the hard limit is copied from the saved limits. With SIGXFSZ
    // ignored, a write past the limit returns EFBIG instead of killing the test process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back the soft limit saved at construction, so the cut lasts only for the scope. The
    // tests wrap it in a block so that the later write without a limit can succeed. SIGXFSZ stays
    // ignored for the rest of the run.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    // Filled by getrlimit in the constructor; the hard limit in it is reused unchanged for the new
    // limit.
    rlimit old_{};
};

// A small tmpfs at `dir` (root only); `mounted()` false where it cannot be.
class SmallDisk {
public:
    // encodeName gives the local 8-bit path that mount() expects. The mount fails without
    // privileges, and then mounted_ stays false and callers skip their checks.
    SmallDisk(const QString& dir, const char* options) : dir_(QFile::encodeName(dir))
    {
        mounted_ = ::mount("tmpfs", dir_.constData(), "tmpfs", 0, options) == 0;
    }
    // Unmounts only what this object mounted, so a failed mount never unmounts whatever already
    // sits at the path.
    ~SmallDisk()
    {
        if (mounted_)
            ::umount(dir_.constData());
    }
    bool mounted() const { return mounted_; }

private:
    QByteArray dir_;
    bool mounted_ = false;
};

// A folder nobody may create files in: a read-only tmpfs for root (whom
// permissions do not stop), the permissions for anyone else. `ready()`
// false where neither works; `cause()` is the Russian cause expected.
class ReadOnlyFolder {
public:
    // `name` with `bytes` is put into the folder first, when given.
    explicit ReadOnlyFolder(const QString& path, const QString& name = {}, const QByteArray& bytes = {})
        : path_(path)
    {
        // The folder must exist both as a mount point and as the target of the permission change.
        QDir().mkpath(path);
        // Root is not stopped by permission bits, so root makes a read-only filesystem instead.
        if (geteuid() == 0) {
            disk_ = std::make_unique<SmallDisk>(path, "size=64k");
            // The optional file goes in while the tmpfs is still writable; after the remount no
            // write can place it.
            if (disk_->mounted() && !name.isEmpty())
                writeAll(QDir(path).filePath(name), bytes);
            // Ready only when the mount and the read-only remount both succeed.
            ready_ = disk_->mounted() && ::mount("tmpfs", QFile::encodeName(path).constData(), nullptr,
                                                 MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        } else {
            if (!name.isEmpty())
                writeAll(QDir(path).filePath(name), bytes);
            // Owner read and execute without write: existing files can be listed and opened, but
            // nothing can be created or replaced in the folder.
            ready_ = QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
    }
    ~ReadOnlyFolder()
    {
        // Only the permission route needs undoing, so the temporary directory can delete the
        // contents afterwards. On the root route the tmpfs is unmounted when disk_ is destroyed.
        if (!disk_)
            QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool ready() const { return ready_; }
    QString cause() const
    {
        // The expected cause follows the route the constructor took: a non-null disk_ means the
        // read-only tmpfs route.
        return disk_ ? QStringLiteral("файловая система доступна только для чтения") : QStringLiteral("нет прав доступа");
    }

private:
    QString path_;
    std::unique_ptr<SmallDisk> disk_;
    bool ready_ = false;
};

// The kinds of file the short-write rows cover. Q_DECLARE_METATYPE below lets them travel as a
// test data column.
enum class FileKind { Register, Settings, ScheduleFile, JournalWorkbook, RegisterWorkbook, ExchangeLog };

// Builds a meter whose factory number is 20210000 + i: meter(1) gives "20210001" and meter(100)
// gives "20210100". Distinct factory numbers keep the records apart, so meter(100) is new to a
// register filled with meters 0 to 50.
MeterRecord meter(int i)
{
    MeterRecord m;
    m.factoryNumber = QString::number(20210000 + i);
    m.subscriberNumber = QString::number(i);
    m.productionDate = QStringLiteral("01.02.2021");
    m.initiationDate = QStringLiteral("03.04.2021");
    m.networkAddress = QString::number(i);
    m.firmware = QStringLiteral("1.11.1.1");
    m.password = QStringLiteral("11111111");
    return m;
}

// The same values as meter(i), laid out as workbook row cells, with the password before the
// firmware and four trailing empty cells. Used only to give the register workbook bulk.
QList<QStringList> registerRows(int count)
{
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i)
        rows.append({QString::number(20210000 + i), QString::number(i), "01.02.2021", "03.04.2021",
                     QString::number(i), "11111111", "1.11.1.1", "", "", "", ""});
    return rows;
}

// Builds a schedule big enough to outgrow any old file plus 8 bytes. Every schedule cell is set to
// "1", and 30 daily schedules each get a header and 24 zone lines, so the listing has 30 × 25 =
// 750 lines. The zone tariffs cycle 1, 2, 3, 4 through the hours.
TariffModel bigSchedule()
{
    TariffModel model;
    CreateTable_TarRasp(model);
    for (auto& row : model.schedule.cells)
        for (QString& cell : row)
            cell = QStringLiteral("1");
    for (int n = 1; n <= 30; ++n) {
        model.listing.append(listingHeader(n));
        for (int h = 0; h < 24; ++h)
            model.listing.append(listingZoneLine(QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')), "00", 1 + h % 4));
    }
    // used is derived from the listing so that it stays consistent with the zones just added.
    model.used = usedFromListing(model.listing);
    return model;
}

// The file of `kind` in `dir` and the new content the short write tries.
QString fileOf(FileKind kind, const QString& dir)
{
    // Each kind has a fixed file name inside dir. The trailing empty return only covers values
    // outside the enum.
    switch (kind) {
    case FileKind::Register: return QDir(dir).filePath(MeterRegister::kFileName);
    case FileKind::Settings: return QDir(dir).filePath(AppSettings::kFileName);
    case FileKind::ScheduleFile: return QDir(dir).filePath(QStringLiteral("зима.tr"));
    // Journal 7 and factory number "20210001" match the table that writeKind exports, so the
    // export lands on this same file.
    case FileKind::JournalWorkbook: return QDir(dir).filePath(journalFileName(7, QStringLiteral("20210001")));
    case FileKind::RegisterWorkbook: return QDir(dir).filePath(QStringLiteral("Таблица счетчиков.xls"));
    case FileKind::ExchangeLog: return QDir(dir).filePath(QStringLiteral("Журнал обмена.txt"));
    }
    return {};
}

// Writes the kind's new content the way the tool does; false with `error`.
bool writeKind(FileKind kind, const QString& dir, MeterRegister& reg, QString* error)
{
    const QString path = fileOf(kind, dir);
    switch (kind) {
    case FileKind::Register:
        // The register writes through its own open file in dir, so path is unused here. The test
        // must have opened reg in dir beforehand.
        return reg.WrFileTable(meter(100), error) == MeterRegister::StoreResult::Stored;
    case FileKind::Settings: {
        // Loading first means the store starts from the file's current values, as the tool does at
        // close.
        AppSettings settings(path);
        settings.load();
        // A port number long enough to need more than the limit allows.
        return settings.storePort(255, 2, error);
    }
    case FileKind::ScheduleFile:
        // Goes through the same atomic writer the tool uses, so any temporary file it leaves would
        // show up in the folder listing the test compares.
        return writeFileAtomically(path, scheduleFileBytes(bigSchedule()), FileAccess::Default, error);
    case FileKind::JournalWorkbook: {
        JournalTable table = JournalTable::EnergyJournalTable();
        table.journal = 7;
        table.factoryNumber = QStringLiteral("20210001");
        // 500 rows of nine cells make the workbook far larger than the 3-byte "old" plus 8.
        for (int i = 0; i < 500; ++i)
            table.rows.append({QString::number(i), "01.02.2021", "00 час.", "1.00", "2.00", "3.00", "4.00",
                               "5.00", "6.00"});
        xls::Workbook book;
        JournalWorkbook(book, table);
        return book.save(path, FileAccess::Default, error);
    }
    case FileKind::RegisterWorkbook: {
        xls::Workbook book;
        RegisterWorkbook(book, registerRows(200), true);
        // The register export is saved owner-only, unlike the journal export.
        return book.save(path, FileAccess::OwnerOnly, error);
    }
    case FileKind::ExchangeLog: {
        ExchangeLog log;
        // A fixed clock makes the log text identical on every run; the same value is passed to
        // text().
        log.clock = [] { return std::int64_t(1700000000000); };
        for (int i = 0; i < 200; ++i)
            log.record(LineEvent::Request, QByteArray::fromHex("0000000001100601") + QByteArray(1, char(i)));
        return writeFileAtomically(path, log.text(1700000000000).toUtf8(), FileAccess::Default, error);
    }
    }
    return false;
}

// A small schedule that parses: one schedule row of seven cells, two daily schedules with one zone
// each, and one holiday. The unusable-input rows swap whole encoded lines of this output, so its
// line "1_1_1_1_1_2_2_" and holiday line "08_марта_2_3_" must stay as they are.
QByteArray validScheduleFile()
{
    TariffModel model;
    CreateTable_TarRasp(model);
    model.schedule.cells[0] = {"1", "1", "1", "1", "1", "2", "2"};
    model.listing = {listingHeader(1), listingZoneLine("07", "00", 1), listingHeader(2),
                     listingZoneLine("00", "00", 2)};
    model.holidays = {HolidayEntry{"08", "марта", 2, 3}};
    return scheduleFileBytes(model);
}

QByteArray encodedLine(const QString& text)
{
    // Encodes one line in windows-1251, then base64, then CR LF, the form the tests search for in
    // scheduleFileBytes output. This lets replace() and indexOf() match whole lines.
    return QStringEncoder("windows-1251").encode(text).operator QByteArray().toBase64() + "\r\n";
}

}  // namespace

Q_DECLARE_METATYPE(FileKind)

class FileFaultsTest : public QObject {
    Q_OBJECT

private slots:
    // ---- a write cut short: the old file whole, no empty file, the cause --------

    void shortWriteKeepsTheOldFile_data()
    {
        // One row per FileKind, each writing new content over an existing file under a file-size
        // limit.
        QTest::addColumn<FileKind>("kind");
        QTest::newRow("register of 51 meters, one more recorded") << FileKind::Register;
        QTest::newRow("settings at close") << FileKind::Settings;
        QTest::newRow("schedule file saved over") << FileKind::ScheduleFile;
        QTest::newRow("journal exported over a workbook") << FileKind::JournalWorkbook;
        QTest::newRow("register exported over a workbook") << FileKind::RegisterWorkbook;
        QTest::newRow("exchange log saved over") << FileKind::ExchangeLog;
    }
    void shortWriteKeepsTheOldFile()
    {
        QFETCH(FileKind, kind);
        // A fresh folder per row, so the file lists compared below hold only this row's files.
        QTemporaryDir dir;
        const QString path = fileOf(kind, dir.path());
        MeterRegister reg;
        // The register row starts from 51 stored meters. Settings rows get a valid settings file
        // so load() succeeds; the other kinds only need some old bytes.
        if (kind == FileKind::Register) {
            QCOMPARE(reg.open(dir.path()).message, QString());
            for (int i = 0; i < 51; ++i)
                QCOMPARE(reg.WrFileTable(meter(i)), MeterRegister::StoreResult::Stored);
        } else {
            writeAll(path, kind == FileKind::Settings ? QByteArray("[Port]\r\nNumbPort=3\r\n") : QByteArray("old"));
        }
        // The old bytes and the folder's file list are taken so the test can show nothing was
        // replaced, emptied or left behind.
        const QByteArray before = readAll(path);
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

        QString error;
        bool written = false;
        {
            // Past the old file's size, short of the new content's.
            FileSizeLimit limit(rlim_t(before.size()) + 8);
            written = writeKind(kind, dir.path(), reg, &error);
        }
        QVERIFY(!written);
        QCOMPARE(readAll(path), before);
        // An unchanged file list proves no temporary or empty file was left after the failed
        // write.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
        // The message must start with the write-failure prefix, name the file, and give the cause
        // text for EFBIG.
        QVERIFY2(error.startsWith(QStringLiteral("Не удалось записать файл «")), qPrintable(error));
        QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("больше допустимого размера")), qPrintable(error));
        if (kind == FileKind::Register) {
            // The in-memory table must not gain meter(100) when its save failed.
            QCOMPARE(reg.rowCount(), 51);  // the table shows what the file holds
            QVERIFY(!reg.rowOf(meter(100).factoryNumber));
        }
        if (kind == FileKind::Settings) {
            // A setting that did not change costs no write, so no failure.
            AppSettings same(path);
            same.load();
            // 3 equals the stored NumbPort. With the limit at 0 any real write would fail, so a
            // successful save() proves nothing was written. The zero limit ends with the block.
            same.setNumbPort(3);
            FileSizeLimit none(0);
            QVERIFY2(same.save(&error), qPrintable(error));
        }
        // Without the limit the same write goes through.
        QVERIFY2(writeKind(kind, dir.path(), reg, &error), qPrintable(error));
        QVERIFY(readAll(path) != before);
    }

    // A real full disk, reachable only where a 64 KB tmpfs can be mounted.
    void fullDiskNeverLeavesAnEmptyFile()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(data));
        SmallDisk disk(data, "size=64k");
        if (!disk.mounted())
            QSKIP("a tmpfs cannot be mounted here; the file-size limit rows stand for a full disk");

        // A register of 51 meters, then the disk filled up.
        MeterRegister reg;
        QCOMPARE(reg.open(data).message, QString());
        for (int i = 0; i < 51; ++i)
            QCOMPARE(reg.WrFileTable(meter(i)), MeterRegister::StoreResult::Stored);
        const QString path = reg.filePath();
        const QByteArray before = readAll(path);
        {
            // Fills the tmpfs in 1 KB blocks until a write comes up short or the flush fails. The
            // flush matters because QFile buffers, and a buffered write reports full success even
            // when the disk has no room.
            QFile filler(QDir(data).filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(1024, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        QString error;
        // With no space left the store reports SaveFailed and names the out-of-space cause, and
        // the old register bytes remain.
        QCOMPARE(reg.WrFileTable(meter(100), &error), MeterRegister::StoreResult::SaveFailed);
        QVERIFY2(error.contains(QStringLiteral("нет места на диске")), qPrintable(error));
        QCOMPARE(readAll(path), before);

        // First start on the full disk: no register, no model table, not
        // even empty ones, and the messages say why.
        const QString fresh = QDir(data).filePath(QStringLiteral("tool"));
        QDir().mkpath(fresh);
        // A first start in a tool folder on the full disk. Neither the register nor the model
        // table file may appear.
        ToolFiles files(fresh);
        const ToolFiles::StartReport report = files.start();
        // Two messages come back, and both must carry the out-of-space cause.
        QCOMPARE(report.messages.size(), 2);
        for (const QString& message : report.messages)
            QVERIFY2(message.contains(QStringLiteral("нет места на диске")), qPrintable(message));
        QVERIFY(!QFileInfo::exists(QDir(fresh).filePath("DataCounter/" + MeterRegister::kFileName)));
        QVERIFY(!QFileInfo::exists(QDir(fresh).filePath(QStringLiteral("Sys/T_ID vers1_1.cds"))));
        // The model table still shows two rows in memory although no file behind it was written.
        QCOMPARE(files.models().table().rowCount(), 2);
    }

    // A day that the named month lacks loads as it stands (the tariff write
    // stops at that row and names the month's length); a day no month has
    // stays refused above.
    void shorterMonthDayLoads()
    {
        // The holiday line is swapped for 31 with a month name and month number that agree with
        // each other. Parsing must keep it, with date "31" and month number 4.
        QByteArray bytes = validScheduleFile();
        bytes.replace(encodedLine("08_марта_2_3_"), encodedLine("31_апреля_2_4_"));
        QString error;
        const auto content = parseScheduleFile(bytes, &error);
        QVERIFY2(content, qPrintable(error));
        const auto found = std::find_if(content->holidays.begin(), content->holidays.end(), [](const HolidayEntry& h) {
            return h.date == QLatin1String("31") && h.monthInt == 4;
        });
        QVERIFY(found != content->holidays.end());
    }

    // ---- inputs that cannot be used as they are ----------------------------------

    void unusableInputs_data()
    {
        // Each row names the branch of unusableInputs that builds and checks that input.
        QTest::addColumn<QString>("name");
        QTest::newRow("register behind a dangling link") << "dangling register";
        QTest::newRow("read-only portable folder") << "read-only folder";
        QTest::newRow("journal exported into a read-only folder") << "export to read-only folder";
        QTest::newRow("300 MB schedule file") << "huge schedule";
        QTest::newRow("3000 listing lines") << "long schedule";
        QTest::newRow("daily schedule 31 in a month") << "schedule 31";
        QTest::newRow("49 zones in one daily schedule") << "49 zones";
        QTest::newRow("holiday 08 марта with month 5") << "month mismatch";
        QTest::newRow("holiday month name not a month") << "not a month";
        QTest::newRow("32 марта") << "no such day";
        QTest::newRow("last line without CR LF") << "cut file";
        QTest::newRow("settings over 64 KB") << "big settings";
        QTest::newRow("settings in UTF-16") << "utf16 settings";
    }
    void unusableInputs()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QDir root(dir.path());

        if (name == "dangling register") {
            // The link points into a folder that does not exist, so the register path dangles.
            QVERIFY(root.mkpath("DataCounter"));
            const QString link = root.filePath("DataCounter/" + MeterRegister::kFileName);
            const QString target = root.filePath("share/not-mounted/" + MeterRegister::kFileName);
            QVERIFY(QFile::link(target, link));
            ToolFiles files(dir.path());
            // Exactly one start message. It must say the register was not read and that the link
            // leads elsewhere, without calling the file damaged.
            const QStringList messages = files.start().messages;
            QCOMPARE(messages.size(), 1);
            QVERIFY2(messages.first().contains(QStringLiteral("не прочитан")), qPrintable(messages.first()));
            QVERIFY2(messages.first().contains(QStringLiteral("ссылка ведёт на")), qPrintable(messages.first()));
            QVERIFY2(!messages.first().contains(QStringLiteral("повреждён")), qPrintable(messages.first()));
            // Untouched, nothing set aside (beside it only the lock every
            // program storing meters takes), recording off until it opens.
            QCOMPARE(QFileInfo(link).symLinkTarget(), target);
            // Only the register link and the dot-prefixed lock file are there: no copy of the
            // register was set aside or created.
            QCOMPARE(QDir(root.filePath("DataCounter")).entryList(QDir::Files | QDir::System | QDir::Hidden),
                     (QStringList{QLatin1Char('.') + MeterRegister::kFileName + QStringLiteral(".lock"),
                                  MeterRegister::kFileName}));
            QVERIFY(!files.meterRegister().isOpen());
            // While the register is not open, storing is refused with NotOpen rather than starting
            // a new file.
            QCOMPARE(files.meterRegister().WrFileTable(meter(1)), MeterRegister::StoreResult::NotOpen);
            // The register page does not pass the unread file off as empty.
            RegisterPage page;
            page.showRegister(files.meterRegister(), 1);
            // The not-read label is shown with the start message, so the page does not present an
            // empty table.
            QVERIFY(!page.notReadLabel()->isHidden());
            QCOMPARE(page.notReadLabel()->text(), messages.first());
            QString why;
            // Reopening fails while the target is missing, gives a link cause, and does not create
            // the target.
            QVERIFY(!files.meterRegister().reopen(&why));
            QVERIFY(why.contains(QStringLiteral("ссылка")));
            QVERIFY(!QFileInfo::exists(target));
            // The share comes back: the register opens and records.
            QVERIFY(root.mkpath("share/not-mounted"));
            MeterRegister there;
            QCOMPARE(there.open(root.filePath("share/not-mounted")).message, QString());
            // Reopening through the link now works, and the store goes into the target. The link
            // stays a symlink, so the write replaced the target's content and not the link.
            QVERIFY(files.meterRegister().reopen(&why));
            QCOMPARE(files.meterRegister().WrFileTable(meter(1)), MeterRegister::StoreResult::Stored);
            QVERIFY(QFileInfo(link).isSymLink());
            QVERIFY(readAll(target).contains("20210001"));
        } else if (name == "read-only folder") {
            const QString portable = root.filePath("portable");
            const QString perUser = root.filePath("per-user");
            ToolFolderChoice choice;
            {
                // The read-only folder lives only inside this block, so it is unmounted or made
                // writable again before the checks that follow.
                ReadOnlyFolder readOnly(portable);
                if (!readOnly.ready())
                    QSKIP("no folder can be made read-only here");
                // The portable folder cannot be written, so the choice falls back to the per-user
                // folder. Its notice names the cause, both paths, and the per-user folder it
                // creates.
                choice = chooseToolFolder(portable, perUser);
                QVERIFY2(choice.notice.contains(readOnly.cause()), qPrintable(choice.notice));
            }
            QCOMPARE(choice.path, perUser);
            QVERIFY(!choice.portable);
            QVERIFY2(choice.notice.contains(portable) && choice.notice.contains(perUser), qPrintable(choice.notice));
            QVERIFY(QFileInfo(perUser).isDir());
            // A writable portable folder is used, and nothing is said.
            const ToolFolderChoice usable = chooseToolFolder(perUser, root.filePath("other"));
            QCOMPARE(usable.path, perUser);
            QVERIFY(usable.portable && usable.notice.isEmpty());
            // Checking the folder leaves nothing behind in it: no probe file and no lock.
            QCOMPARE(QDir(perUser).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
        } else if (name == "export to read-only folder") {
            // The journal export into a folder that cannot take it: the
            // workbook already there is kept, and the cause is named.
            const QString folder = root.filePath("Журналы");
            // The path is worked out before the folder is made read-only; ReadOnlyFolder places
            // the old workbook there first.
            const QString path = fileOf(FileKind::JournalWorkbook, folder);
            QVERIFY(root.mkpath("Журналы"));
            ReadOnlyFolder readOnly(folder, QFileInfo(path).fileName(), "old workbook");
            if (!readOnly.ready())
                QSKIP("no folder can be made read-only here");
            const QByteArray before = readAll(path);
            QCOMPARE(before, QByteArray("old workbook"));
            // writeKind needs a register argument, but the journal branch never uses it.
            MeterRegister unused;
            QString error;
            QVERIFY(!writeKind(FileKind::JournalWorkbook, folder, unused, &error));
            QVERIFY2(error.contains(QFileInfo(path).fileName()) && error.contains(readOnly.cause()), qPrintable(error));
            QCOMPARE(readAll(path), before);
        } else if (name == "big settings" || name == "utf16 settings") {
            const QString path = root.filePath(AppSettings::kFileName);
            QByteArray bytes;
            if (name == "big settings")
                bytes = "[Port]\r\nNumbPort=5\r\n" + QByteArray(70 * 1024, ';');
            else
                bytes = QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)
                            .encode(QStringLiteral("[Port]\r\nNumbPort=5\r\n[Options]\r\nBase=1\r\n"));
            writeAll(path, bytes);
            ToolFiles files(dir.path());
            const QStringList messages = files.start().messages;
            QCOMPARE(messages.size(), 1);
            QVERIFY2(messages.first().contains(QStringLiteral("не прочитан")) &&
                         messages.first().contains(QStringLiteral("по умолчанию")),
                     qPrintable(messages.first()));
            QVERIFY2(messages.first().contains(name == "big settings" ? QStringLiteral("64 КБ")
                                                                      : QStringLiteral("UTF-16")),
                     qPrintable(messages.first()));
            // The unread file leaves the defaults: no port and no stored base.
            QVERIFY(!files.settings().numbPort());
            QVERIFY(!files.settings().storedBase());
            // Neither the password dialog nor the window's close rewrites it.
            QVERIFY(files.settings().storeBase(true));
            // close() returns an empty message, and the file's bytes must stay exactly as they
            // were written.
            QCOMPARE(files.close(7, 1), QString());
            QCOMPARE(readAll(path), bytes);
        } else {
            // Schedule files: refused with the line named, quickly, the page untouched.
            const QString path = root.filePath(QStringLiteral("x.tr"));
            QByteArray bytes = validScheduleFile();
            QString expected;
            if (name == "huge schedule") {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                // resize() extends the file without writing data, so 300 MB costs no disk.
                // readScheduleFile must refuse it within the time bound below.
                QVERIFY(f.resize(300LL * 1024 * 1024));  // sparse: costs no disk
                f.close();
                expected = QStringLiteral("300 МБ больше предела файла тарифного расписания 64 КБ");
            } else if (name == "long schedule") {
                // The extra lines are inserted just before the marker line, so they count toward
                // the file's lines.
                const qsizetype marker = bytes.indexOf(QStringEncoder("windows-1251").encode(ScheduleFileText::Marker).operator QByteArray());
                QByteArray listing;
                // 3000 lines exceed ScheduleFileLimits::kMaxLines, which the expected message
                // names.
                for (int i = 0; i < 3000; ++i)
                    listing += encodedLine("1");
                bytes.insert(marker, listing);
                expected = QStringLiteral("строк больше %1").arg(ScheduleFileLimits::kMaxLines);
            } else if (name == "schedule 31") {
                // 31 is put into the first schedule row, outside daily schedule numbers 1 to 30.
                bytes.replace(encodedLine("1_1_1_1_1_2_2_"), encodedLine("1_1_31_1_1_2_2_"));
                expected = QStringLiteral("строка 1: «31» не номер суточного расписания 1–30");
            } else if (name == "49 zones") {
                const qsizetype marker = bytes.indexOf(QStringEncoder("windows-1251").encode(ScheduleFileText::Marker).operator QByteArray());
                // A third daily schedule with 49 zones at hours 10 to 19 in turn, one more than
                // the 48 allowed.
                QByteArray block = encodedLine(listingHeader(3));
                for (int i = 0; i < 49; ++i)
                    block += encodedLine(listingZoneLine(QString::number(10 + i % 10), "00", 1));
                bytes.insert(marker, block);
                expected = QStringLiteral("строка 66: в суточном расписании больше 48 зон");
            } else if (name == "month mismatch") {
                // The month number 5 contradicts the month name, which the error states as month
                // 3.
                bytes.replace(encodedLine("08_марта_2_3_"), encodedLine("08_марта_2_5_"));
                expected = QStringLiteral("строка 18: праздник «08_марта_2_5_»: номер месяца 5 не совпадает "
                                          "с названием «марта» (месяц 3)");
            } else if (name == "not a month") {
                bytes.replace(encodedLine("08_марта_2_3_"), encodedLine("08_мартобря_2_3_"));
                expected = QStringLiteral("строка 18: праздник «08_мартобря_2_3_»: «мартобря» не название месяца");
            } else if (name == "no such day") {
                bytes.replace(encodedLine("08_марта_2_3_"), encodedLine("32_марта_2_3_"));
                expected = QStringLiteral("«32» не число месяца 01–31");
            } else if (name == "cut file") {
                // Dropping the final two bytes removes the last line's CR LF.
                bytes.chop(2);
                expected = QStringLiteral("нет CR LF");
            }
            // The unmodified file must parse, so any refusal below comes from the change alone.
            QVERIFY(parseScheduleFile(validScheduleFile()));
            if (name != "huge schedule") {
                // replace() does nothing when the line is not found; this makes sure the row
                // really changed the file.
                QVERIFY(bytes != validScheduleFile());
                writeAll(path, bytes);
            }
            QElapsedTimer clock;
            clock.start();
            QString error;
            QVERIFY(!readScheduleFile(path, &error));
            // Each refusal must come back within 500 ms, including the 300 MB file.
            QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
            // The error names the file first, either bare or after the word for file.
            QVERIFY2(error.startsWith(QStringLiteral("x.tr")) || error.startsWith(QStringLiteral("Файл x.tr")),
                     qPrintable(error));
            QVERIFY2(error.contains(expected), qPrintable(error + " / " + expected));
        }
    }
};

// QTEST_MAIN supplies the application object that the RegisterPage widget needs.
QTEST_MAIN(FileFaultsTest)
#include "tst_file_faults.moc"
