#include "register/meter_register.h"

#include "platform/stale_temp_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace solvex {

namespace {

const QString kKeyField = QStringLiteral("0");

// An advisory lock on ".<register name>.lock" beside the register, held by
// every program of the tool (the window, the reader's --record) from reading
// the register's file to renaming the new one over it. Without it two
// programs storing at the same moment both read the file before either
// wrote it, and the second rename drops the first program's row.
//
// The lock file itself is never removed (removing it would let a third
// program lock a new file while the second waits on the old one). It holds
// nothing and is readable by all, so a register written once by root still
// locks for its owner. When it cannot be opened (a read-only folder), the
// store goes on unlocked and its own write reports the true cause.
class RegisterLock {
public:
    explicit RegisterLock(const QString& registerPath)
    {
        if (registerPath.isEmpty())
            return;
        const QFileInfo info(registerPath);
        const QString lockPath =
            QDir(info.absolutePath()).filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".lock"));
        fd_ = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                     0644);
        if (fd_ < 0)
            return;
        // The holder only reads and writes one file: the wait is short, and
        // the system wakes this program when the holder lets go or ends.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~RegisterLock()
    {
        if (fd_ >= 0)
            ::close(fd_);  // releases the lock
    }
    RegisterLock(const RegisterLock&) = delete;
    RegisterLock& operator=(const RegisterLock&) = delete;

private:
    int fd_ = -1;
};

QStringList rowTexts(const TableFile& table, int row) {
    QStringList texts;
    for (int f = 0; f < MeterRegister::kFieldCount; ++f)
        texts.append(table.value(row, f).toString());
    return texts;
}

// Puts a notice about the file (a damaged one kept aside) before what the
// store itself had to say.
void withNotice(const QString& notice, QString* error) {
    if (!error || notice.isEmpty())
        return;
    *error = error->isEmpty() ? notice : notice + QLatin1Char('\n') + *error;
}

}  // namespace

QList<FieldDef> MeterRegister::fieldDefs() {
    QList<FieldDef> fields;
    for (int i = 0; i < kFieldCount; ++i)
        fields.append(FieldDef{QString::number(i), FieldType::String, kFieldSize});
    return fields;
}

QStringList MeterRegister::columnTitles() {
    return {QStringLiteral("№|счетчика"), QStringLiteral("№|абонент."),
            QStringLiteral("Дата|выпуска"), QStringLiteral("Дата|инициации"),
            QStringLiteral("Сетевой адрес"), QStringLiteral("Пароль"),
            QStringLiteral("Версия прошивки"), QString(), QString(), QString(), QString()};
}

MeterRegister::MeterRegister() : table_(fieldDefs()) {
    table_.setOrder(kKeyField);
}

TableOpenResult MeterRegister::open(const QString& dataCounterDir) {
    path_ = QDir(dataCounterDir).filePath(kFileName);
    // Under the lock no program is writing the register: a temporary file of
    // it is a leftover of a program killed while writing (it holds meter
    // passwords), and a file created meanwhile is not overwritten by the
    // empty one written below.
    const RegisterLock lock(path_);
    removeStaleTemporaryFiles(
        dataCounterDir, [](const QString& target) { return target == kFileName; }, QDateTime::currentDateTime());
    TableOpenResult result = openTableFile(
        table_, path_, FileAccess::OwnerOnly, nullptr,
        QStringLiteral("таблица счетчиков начата заново"),
        QStringLiteral("счетчики не записываются в базу, пока файл не откроется"));
    saveAllowed_ = result.saveAllowed;
    open_ = result.outcome != TableOpenResult::Outcome::Unopened;
    openMessage_ = result.message;
    if (result.outcome == TableOpenResult::Outcome::Loaded) {
        // A file left readable by others (copied in, or older) is closed to
        // them now, not only at its next write.
        QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    noteFileState();
    return result;
}

MeterRegister::FileState MeterRegister::fileState(const QString& path) {
    FileState state;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return state;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return state;
}

void MeterRegister::noteFileState() {
    onDisk_ = path_.isEmpty() ? FileState{} : fileState(path_);
}

bool MeterRegister::followFile(QString* message) {
    if (path_.isEmpty() || !saveAllowed_)
        return true;
    const FileState now = fileState(path_);
    // Unchanged, or gone: the next write puts this register's rows there.
    if (now == onDisk_ || now.size < 0)
        return true;
    TableFile fresh(fieldDefs());
    fresh.setOrder(kKeyField);
    QString reason;
    const QString shown = QDir::toNativeSeparators(path_);
    switch (fresh.loadFile(path_, &reason)) {
    case TableFile::LoadOutcome::Loaded:
        table_ = fresh;
        onDisk_ = now;
        return true;
    case TableFile::LoadOutcome::Missing:
        return true;
    case TableFile::LoadOutcome::Unreadable:
        // Not read, so not known to be damaged: nothing touches it.
        if (message)
            *message = QStringLiteral("Файл «%1» не прочитан: %2.\n"
                                      "Файл оставлен как есть и не перезаписан; таблица счетчиков не записана.")
                           .arg(shown, reason);
        return false;
    case TableFile::LoadOutcome::Damaged:
        break;
    }
    // Another program wrote something that is no register: as at start, it
    // is kept aside under its own name, and the rows this register holds
    // are written to a new file.
    QString moveError;
    const QString aside = keepAside(path_, &moveError);
    if (aside.isEmpty()) {
        if (message)
            *message = QStringLiteral("Файл «%1» изменён другой программой и повреждён: %2.\n"
                                      "%3. Файл оставлен как есть; таблица счетчиков не записана.")
                           .arg(shown, reason, moveError);
        return false;
    }
    if (message)
        *message = QStringLiteral("Файл «%1» изменён другой программой и повреждён: %2.\n"
                                  "Он сохранён рядом под именем «%3»; таблица счетчиков записана заново "
                                  "с прежними строками.")
                       .arg(shown, reason, QFileInfo(aside).fileName());
    return true;
}

bool MeterRegister::loadWithoutWriting(const QString& dataCounterDir, QString* error) {
    path_.clear();
    const QString path = QDir(dataCounterDir).filePath(kFileName);
    if (!QFileInfo::exists(path))
        return true;
    return table_.load(path, error);
}

bool MeterRegister::reopen(QString* message) {
    if (open_ || path_.isEmpty())
        return true;
    const TableOpenResult result = open(QFileInfo(path_).absolutePath());
    if (message)
        *message = result.message;
    return open_;
}

MeterRegister::StoreResult MeterRegister::persist(QString* error) {
    if (path_.isEmpty())
        return StoreResult::Stored;
    if (!saveAllowed_) {
        if (error)
            *error = QStringLiteral("Таблица счетчиков не сохранена: файл «%1» повреждён и оставлен без изменений.")
                         .arg(QDir::toNativeSeparators(path_));
        return StoreResult::SaveFailed;
    }
    if (!table_.save(path_, FileAccess::OwnerOnly, error)) {
        if (error)
            *error += QStringLiteral(".\nБаза счетчиков не изменена: файл остался прежним.");
        return StoreResult::SaveFailed;
    }
    noteFileState();
    return StoreResult::Stored;
}

MeterRegister::StoreResult MeterRegister::WrFileTable(const MeterRecord& meter, QString* error) {
    // Without a factory number there is no row the meter could be.
    if (meter.factoryNumber.isEmpty())
        return StoreResult::NoRow;
    if (!open_)
        return StoreResult::NotOpen;
    const RegisterLock lock(path_);
    QString notice;
    if (!followFile(&notice)) {
        if (error)
            *error = notice;
        return StoreResult::SaveFailed;
    }
    const TableFile before = table_;
    const std::optional<int> found = table_.locate(kKeyField, meter.factoryNumber);
    const int row = found ? *found : table_.appendRow();
    // An empty value was not read: the stored one stays.
    auto store = [&](int field, const QString& value) {
        if (!value.isEmpty())
            table_.setValue(row, field, value);
    };
    table_.setValue(row, FactoryNumber, meter.factoryNumber);
    store(SubscriberNumber, meter.subscriberNumber);
    store(ProductionDate, meter.productionDate);
    store(InitiationDate, meter.initiationDate);
    store(NetworkAddress, meter.networkAddress);
    store(Firmware, meter.firmware);
    if (meter.password)
        table_.setValue(row, Password, *meter.password);
    const StoreResult result = persist(error);
    if (result == StoreResult::SaveFailed)
        table_ = before;  // the table shows what the file holds
    withNotice(notice, error);
    return result;
}

MeterRegister::StoreResult MeterRegister::updateColumn(const QString& factoryNumber, Column column,
                                                       const QString& value, QString* error) {
    if (!open_)
        return StoreResult::NotOpen;
    const RegisterLock lock(path_);
    QString notice;
    if (!followFile(&notice)) {
        if (error)
            *error = notice;
        return StoreResult::SaveFailed;
    }
    const std::optional<int> row = table_.locate(kKeyField, factoryNumber);
    if (!row) {
        // The meter has no row, but a damaged file set aside above is
        // replaced at once, so that the register's file is whole again.
        if (!notice.isEmpty()) {
            QString saveError;
            persist(&saveError);
            if (error)
                *error = saveError.isEmpty() ? notice : notice + QLatin1Char('\n') + saveError;
        }
        return StoreResult::NoRow;
    }
    const TableFile before = table_;
    table_.setValue(*row, int(column), value);
    const StoreResult result = persist(error);
    if (result == StoreResult::SaveFailed)
        table_ = before;
    withNotice(notice, error);
    return result;
}

QList<QStringList> MeterRegister::rows() const {
    QList<QStringList> out;
    for (int r : table_.view())
        out.append(rowTexts(table_, r));
    return out;
}

QString MeterRegister::value(int index, int field) const {
    const QList<int> order = table_.view();
    if (index < 0 || index >= order.size())
        return {};
    return table_.value(order[index], field).toString();
}

std::optional<QStringList> MeterRegister::rowOf(const QString& factoryNumber) const {
    const std::optional<int> row = table_.locate(kKeyField, factoryNumber);
    if (!row)
        return std::nullopt;
    return rowTexts(table_, *row);
}

}  // namespace solvex
