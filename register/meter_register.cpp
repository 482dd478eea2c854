#include "register/meter_register.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace solvex {

namespace {

const QString kKeyField = QStringLiteral("0");

QStringList rowTexts(const TableFile& table, int row) {
    QStringList texts;
    for (int f = 0; f < MeterRegister::kFieldCount; ++f)
        texts.append(table.value(row, f).toString());
    return texts;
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

void MeterRegister::followFile() {
    if (path_.isEmpty() || !saveAllowed_)
        return;
    const FileState now = fileState(path_);
    if (now == onDisk_ || now.size < 0)
        return;
    // Only a file that reads whole replaces the table; otherwise the next
    // write goes on from what this register holds.
    TableFile fresh(fieldDefs());
    fresh.setOrder(kKeyField);
    if (fresh.load(path_, nullptr)) {
        table_ = fresh;
        onDisk_ = now;
    }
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
    followFile();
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
    return result;
}

MeterRegister::StoreResult MeterRegister::updateColumn(const QString& factoryNumber, Column column,
                                                       const QString& value, QString* error) {
    if (!open_)
        return StoreResult::NotOpen;
    followFile();
    const std::optional<int> row = table_.locate(kKeyField, factoryNumber);
    if (!row)
        return StoreResult::NoRow;
    const TableFile before = table_;
    table_.setValue(*row, int(column), value);
    const StoreResult result = persist(error);
    if (result == StoreResult::SaveFailed)
        table_ = before;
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
