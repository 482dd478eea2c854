/*
 * Keeps a table as a list of field definitions and rows of QVariants, one per field, with a null
 * QVariant for an empty cell. Every value passes through convert before it is stored, so each cell
 * holds its field's type. view gives storage row indices after the optional filter and the sort by
 * the order field, and locate searches in that order. toBytes and fromBytes move the table to and
 * from JSON text tagged with a format name and version, and loadFile sorts read failures into
 * outcomes. openTableFile uses those outcomes to decide whether to keep, move aside or replace the
 * file.
 */
#include "platform/table_file.h"

#include "platform/file_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace solvex {

namespace {

// Written as "format" by toBytes; fromBytes refuses a file whose "format" differs.
const QString kFormatTag = QStringLiteral("solvex-table");

// The names stored under "type" in the field list; typeFromName searches these same names, so the
// two directions cannot drift apart.
QString typeName(FieldType type) {
    switch (type) {
    case FieldType::String: return QStringLiteral("string");
    case FieldType::Boolean: return QStringLiteral("boolean");
    case FieldType::Integer: return QStringLiteral("integer");
    case FieldType::DateTime: return QStringLiteral("datetime");
    }
    return {};
}

// An unknown or empty name gives nullopt, which fromBytes reports as a damaged field list.
std::optional<FieldType> typeFromName(const QString& name) {
    for (FieldType t : {FieldType::String, FieldType::Boolean, FieldType::Integer, FieldType::DateTime}) {
        if (typeName(t) == name)
            return t;
    }
    return std::nullopt;
}

// Orders two stored values of one field: null first.
int compareValues(const QVariant& a, const QVariant& b, FieldType type) {
    // Example: a null and b set gives 0 - 1 = -1, so the null sorts first; two nulls give 0 and
    // count as equal.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    switch (type) {
    case FieldType::String:
        return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
    case FieldType::Boolean:
        // false sorts before true.
        return int(a.toBool()) - int(b.toBool());
    case FieldType::Integer: {
        // A three-way test rather than x - y, whose result could overflow, or be cut down to int,
        // for values far apart.
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::DateTime: {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
    return 0;
}

// A null cell becomes JSON null for every type. Integers go out as decimal text because fromJson
// accepts them only as strings; text keeps every 64-bit value exact, such as 9007199254740993,
// which a double cannot hold.
QJsonValue toJson(const QVariant& v, FieldType type) {
    if (!v.isValid())
        return QJsonValue(QJsonValue::Null);
    switch (type) {
    case FieldType::String: return v.toString();
    case FieldType::Boolean: return v.toBool();
    case FieldType::Integer: return QString::number(v.toLongLong());
    // Written in UTC; fromJson turns it back to local time, so the instant is the same on any
    // machine.
    case FieldType::DateTime: return v.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    }
    return QJsonValue(QJsonValue::Null);
}

// An optional leading '-' and then one or more ASCII digits: "" and "-" fail, and so do "+5", " 5"
// and "1e3". Range is not checked here; callers use toLongLong's ok flag for that.
bool isDecimalInteger(const QString& s) {
    const qsizetype start = s.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (s.size() == start)
        return false;
    for (qsizetype i = start; i < s.size(); ++i) {
        if (s[i] < QLatin1Char('0') || s[i] > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A value read from a file, checked against its field; empty when invalid.
std::optional<QVariant> fromJson(const QJsonValue& j, const FieldDef& field) {
    // JSON null is an empty cell for any type, unlike nullopt, which marks a value that does not
    // fit the field.
    if (j.isNull())
        return QVariant();
    switch (field.type) {
    case FieldType::String:
        if (!j.isString())
            return std::nullopt;
        return QVariant(j.toString());
    case FieldType::Boolean:
        if (!j.isBool())
            return std::nullopt;
        return QVariant(j.toBool());
    case FieldType::Integer: {
        // The strict form is checked first because toLongLong alone would also accept surrounding
        // spaces or a '+'. ok then rejects values out of range, such as "9223372036854775808".
        if (!j.isString() || !isDecimalInteger(j.toString()))
            return std::nullopt;
        bool ok = false;
        const qint64 n = j.toString().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return QVariant(n);
    }
    case FieldType::DateTime: {
        if (!j.isString())
            return std::nullopt;
        const QDateTime dt = QDateTime::fromString(j.toString(), Qt::ISODateWithMs);
        if (!dt.isValid())
            return std::nullopt;
        // Stored in local time, as convert leaves values set in code.
        return QVariant(dt.toLocalTime());
    }
    }
    return std::nullopt;
}

QString rowPlace(qsizetype row) {
    // Row indices are zero-based, but messages count from one: index 0 is shown as row 1.
    return QStringLiteral("строка %1").arg(row + 1);
}

}  // namespace

// The field list may be empty; fromBytes then adopts the file's fields instead of checking against
// them.
TableFile::TableFile(QList<FieldDef> fields) : fields_(std::move(fields)) {}

// Linear search that returns the first match, or -1 for an unknown name; the value and setValue
// overloads treat -1 as out of range.
int TableFile::fieldIndex(QStringView name) const {
    for (int i = 0; i < fields_.size(); ++i) {
        if (fields_[i].name == name)
            return i;
    }
    return -1;
}

// ---- rows -------------------------------------------------------------------

int TableFile::appendRow(const QVariantList& values) {
    return insertRow(rowCount(), values);
}

int TableFile::insertRow(int row, const QVariantList& values) {
    // Out-of-range positions are clamped: -5 inserts at the top, and anything past the end
    // appends. The new row starts all null, and each given value goes through setValue. A value
    // that fails conversion therefore stays null without notice, values beyond the field count are
    // ignored, and missing ones stay null.
    row = std::clamp(row, 0, rowCount());
    rows_.insert(row, QVariantList(fields_.size()));
    for (int f = 0; f < std::min<qsizetype>(values.size(), fields_.size()); ++f)
        setValue(row, f, values[f]);
    // Set even when no value converted, because a row was added.
    modified_ = true;
    return row;
}

bool TableFile::removeRow(int row) {
    // An index out of range changes nothing and leaves modified_ as it was.
    if (row < 0 || row >= rowCount())
        return false;
    rows_.removeAt(row);
    modified_ = true;
    return true;
}

void TableFile::clearRows() {
    // Marks the table modified only when rows really go, so clearing an empty table stays
    // unmodified.
    if (!rows_.isEmpty())
        modified_ = true;
    rows_.clear();
}

QVariant TableFile::value(int row, int field) const {
    // Out-of-range indices give a null QVariant, the same as an empty cell.
    if (row < 0 || row >= rowCount() || field < 0 || field >= fieldCount())
        return {};
    return rows_[row][field];
}

QVariant TableFile::value(int row, QStringView field) const {
    return value(row, fieldIndex(field));
}

QString TableFile::text(int row, QStringView field) const {
    const int f = fieldIndex(field);
    const QVariant v = value(row, f);
    // For an unknown field f is -1, value returns null, and the function returns here before
    // fields_[f] is indexed.
    if (!v.isValid())
        return {};
    switch (fields_[f].type) {
    case FieldType::String: return v.toString();
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case FieldType::Integer: return QString::number(v.toLongLong());
    // Shown in the value's own local time, unlike the UTC form that toJson writes.
    case FieldType::DateTime: return v.toDateTime().toString(Qt::ISODateWithMs);
    }
    return {};
}

std::optional<QVariant> TableFile::convert(int field, const QVariant& v) const {
    // Callers must pass a valid field index; setValue and locate check it first. A null input
    // always converts to an empty cell.
    if (!v.isValid())
        return QVariant();
    const FieldDef& def = fields_[field];
    const int id = v.typeId();
    switch (def.type) {
    case FieldType::String: {
        QString s;
        if (id == QMetaType::QString)
            s = v.toString();
        else if (id == QMetaType::QDateTime)
            s = v.toDateTime().toString(Qt::ISODateWithMs);
        else if (v.canConvert<QString>())
            s = v.toString();
        else
            return std::nullopt;
        // Size 0 means no limit; with size 3, "abcdef" is stored as "abc". fromBytes rejects
        // over-long strings instead of cutting them.
        if (def.size > 0 && s.size() > def.size)
            s.truncate(def.size);
        return QVariant(s);
    }
    case FieldType::Boolean: {
        if (id == QMetaType::Bool)
            return QVariant(v.toBool());
        // Any nonzero integer is true. A double or any other type falls through to rejection.
        if (id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::LongLong ||
            id == QMetaType::ULongLong)
            return QVariant(v.toULongLong() != 0);
        if (id == QMetaType::QString) {
            // Surrounding spaces are ignored and "true" or "false" match in any case, so " TRUE "
            // gives true; "yes" is rejected.
            const QString s = v.toString().trimmed();
            if (s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return QVariant(true);
            if (s == QLatin1String("0") || s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return QVariant(false);
        }
        return std::nullopt;
    }
    case FieldType::Integer: {
        if (id == QMetaType::Int || id == QMetaType::LongLong || id == QMetaType::UInt ||
            id == QMetaType::Short || id == QMetaType::UShort || id == QMetaType::Long)
            return QVariant(v.toLongLong());
        // Unsigned 64-bit values must fit qint64: 2^63 and above are rejected.
        if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
            const quint64 n = v.toULongLong();
            if (n > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return QVariant(qint64(n));
        }
        if (id == QMetaType::Double) {
            const double d = v.toDouble();
            // The value must be finite and whole, with a magnitude below 9.2e18, just under the
            // qint64 limit, so the cast stays in range. 3.0 gives 3; 2.5 is rejected.
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18)
                return std::nullopt;
            return QVariant(qint64(d));
        }
        if (id == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            bool ok = false;
            const qint64 n = s.toLongLong(&ok);
            // After trimming and dropping one leading '+', only plain digits with an optional '-'
            // remain. " +42 " gives 42, while "4.0" and "1 000" are rejected; ok rejects values
            // out of range.
            if (ok && isDecimalInteger(s.startsWith(QLatin1Char('+')) ? s.mid(1) : s))
                return QVariant(n);
        }
        return std::nullopt;
    }
    case FieldType::DateTime: {
        QDateTime dt;
        if (id == QMetaType::QDateTime)
            dt = v.toDateTime();
        else if (id == QMetaType::QDate)
            dt = v.toDate().startOfDay();
        else if (id == QMetaType::QString)
            dt = QDateTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
        if (!dt.isValid())
            return std::nullopt;
        return QVariant(dt);
    }
    }
    return std::nullopt;
}

bool TableFile::setValue(int row, int field, const QVariant& value) {
    if (row < 0 || row >= rowCount() || field < 0 || field >= fieldCount())
        return false;
    const std::optional<QVariant> stored = convert(field, value);
    // A rejected value leaves the cell and modified_ unchanged.
    if (!stored)
        return false;
    rows_[row][field] = *stored;
    modified_ = true;
    return true;
}

bool TableFile::setValue(int row, QStringView field, const QVariant& value) {
    return setValue(row, fieldIndex(field), value);
}

// ---- view -------------------------------------------------------------------

void TableFile::setFilter(Filter filter) {
    // view calls the predicate with this table and each storage row index; returning true keeps
    // the row.
    filter_ = std::move(filter);
}

void TableFile::clearFilter() {
    filter_ = nullptr;
}

void TableFile::setOrder(const QString& field) {
    // The name is not checked; an unknown or empty name makes view keep storage order.
    order_ = field;
}

// Rebuilt on every call: the filter runs first, then a stable sort on the order field. Rows with
// equal keys keep their storage order, and empty cells come first.
QList<int> TableFile::view() const {
    QList<int> rows;
    rows.reserve(rows_.size());
    for (int r = 0; r < rowCount(); ++r) {
        if (!filter_ || filter_(*this, r))
            rows.append(r);
    }
    const int f = fieldIndex(order_);
    if (f >= 0) {
        const FieldType type = fields_[f].type;
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            return compareValues(rows_[a][f], rows_[b][f], type) < 0;
        });
    }
    return rows;
}

std::optional<int> TableFile::locate(QStringView field, const QVariant& value) const {
    const int f = fieldIndex(field);
    if (f < 0)
        return std::nullopt;
    // The wanted value converts as setValue would, so the text "42" finds the integer 42. A null
    // value finds the first empty cell.
    const std::optional<QVariant> wanted = convert(f, value);
    if (!wanted)
        return std::nullopt;
    // The search runs in view order, so it returns the first match among filtered rows in sort
    // order, given as a storage index; a row hidden by the filter is never found.
    for (int r : view()) {
        if (compareValues(rows_[r][f], *wanted, fields_[f].type) == 0)
            return r;
    }
    return std::nullopt;
}

// ---- persistence ------------------------------------------------------------

QByteArray TableFile::toBytes() const {
    QJsonArray fields;
    for (const FieldDef& def : fields_) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), def.name);
        o.insert(QStringLiteral("type"), typeName(def.type));
        if (def.size > 0)
            o.insert(QStringLiteral("size"), def.size);
        fields.append(o);
    }
    QByteArray out;
    // The outer object is built by hand so each row lands on its own line. The field list and each
    // row are compact JSON.
    out += "{\n\"format\": \"" + kFormatTag.toUtf8() + "\",\n\"version\": " + QByteArray::number(kFormatVersion) + ",\n\"fields\": ";
    out += QJsonDocument(fields).toJson(QJsonDocument::Compact);
    out += ",\n\"rows\": [";
    for (int r = 0; r < rowCount(); ++r) {
        QJsonArray row;
        for (int f = 0; f < fieldCount(); ++f)
            row.append(toJson(rows_[r][f], fields_[f].type));
        // A comma goes before every row but the first; a table with no rows gives "[\n]".
        out += r == 0 ? "\n" : ",\n";
        out += QJsonDocument(row).toJson(QJsonDocument::Compact);
    }
    out += "\n]\n}\n";
    return out;
}

bool TableFile::fromBytes(const QByteArray& bytes, QString* error) {
    // Every check below works on locals, and fields_ and rows_ are replaced only at the end, so
    // any failure leaves the table as it was.
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // The same limit that loadFile applies while reading, so bytes passed in directly are held to
    // it too.
    if (bytes.size() > maxFileSize_)
        return fail(QStringLiteral("файл слишком велик: %1 при пределе %2")
                        .arg(sizeText(bytes.size()), sizeText(maxFileSize_)));
    if (bytes.trimmed().isEmpty())
        return fail(QStringLiteral("файл пуст"));

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("содержимое не читается как таблица (ошибка в позиции %1)")
                        .arg(parseError.offset));
    // doc.object() gives an empty object for a non-object document, so the format test fails for
    // it as well.
    const QJsonObject top = doc.object();
    if (!doc.isObject() || top.value(QStringLiteral("format")).toString() != kFormatTag)
        return fail(QStringLiteral("неизвестный формат файла"));

    const QJsonValue versionValue = top.value(QStringLiteral("version"));
    // The version must be a JSON number, whole and at least 1: the string "2", 1.5 and 0 are all
    // rejected.
    const double version = versionValue.toDouble(-1);
    if (!versionValue.isDouble() || version != std::trunc(version) || version < 1)
        return fail(QStringLiteral("неизвестная версия формата"));
    if (version > kFormatVersion)
        return fail(QStringLiteral("файл записан более новой версией программы (формат %1)")
                        .arg(version, 0, 'f', 0));

    const QJsonValue fieldsValue = top.value(QStringLiteral("fields"));
    if (!fieldsValue.isArray())
        return fail(QStringLiteral("нет списка полей"));
    QList<FieldDef> fileFields;
    for (const QJsonValue& fv : fieldsValue.toArray()) {
        const QJsonObject o = fv.toObject();
        const QString name = o.value(QStringLiteral("name")).toString();
        const std::optional<FieldType> type = typeFromName(o.value(QStringLiteral("type")).toString());
        const QJsonValue sizeValue = o.value(QStringLiteral("size"));
        // A missing size means 0, no limit. A size that is not a number reads as -1 and is
        // rejected, and the 1e9 ceiling keeps the int cast in range.
        const double size = sizeValue.isUndefined() ? 0 : sizeValue.toDouble(-1);
        const bool duplicate = std::any_of(fileFields.cbegin(), fileFields.cend(),
                                           [&](const FieldDef& d) { return d.name == name; });
        // A non-object entry reads as an empty object, so its empty name alone rejects it.
        if (!fv.isObject() || name.isEmpty() || !type || duplicate || size < 0 ||
            size != std::trunc(size) || size > 1e9)
            return fail(QStringLiteral("список полей повреждён"));
        fileFields.append(FieldDef{name, *type, int(size)});
    }
    // A table that already has fields accepts only a file with the same names and types in the
    // same order. It then keeps its own sizes, so any sizes in the file are ignored.
    if (!fields_.isEmpty()) {
        bool same = fileFields.size() == fields_.size();
        for (qsizetype i = 0; same && i < fields_.size(); ++i)
            same = fileFields[i].name == fields_[i].name && fileFields[i].type == fields_[i].type;
        if (!same)
            return fail(QStringLiteral("поля файла не совпадают с полями таблицы"));
        fileFields = fields_;
    }

    const QJsonValue rowsValue = top.value(QStringLiteral("rows"));
    if (!rowsValue.isArray())
        return fail(QStringLiteral("нет строк таблицы"));
    const QJsonArray rowArray = rowsValue.toArray();
    QList<QVariantList> rows;
    rows.reserve(rowArray.size());
    for (qsizetype r = 0; r < rowArray.size(); ++r) {
        const QJsonArray cells = rowArray[r].toArray();
        // The isArray test matters when there are no fields: a non-array row reads as an empty
        // array, whose size 0 would otherwise match.
        if (!rowArray[r].isArray() || cells.size() != fileFields.size())
            return fail(QStringLiteral("%1: ожидалось значений: %2")
                            .arg(rowPlace(r))
                            .arg(fileFields.size()));
        QVariantList row;
        row.reserve(cells.size());
        for (qsizetype f = 0; f < cells.size(); ++f) {
            const FieldDef& def = fileFields[f];
            const std::optional<QVariant> v = fromJson(cells[f], def);
            if (!v)
                return fail(QStringLiteral("%1, поле «%2»: неверное значение").arg(rowPlace(r), def.name));
            // Over-long strings are refused here, where convert would cut them.
            if (def.type == FieldType::String && def.size > 0 && v->toString().size() > def.size)
                return fail(QStringLiteral("%1, поле «%2»: значение длиннее %3 символов")
                                .arg(rowPlace(r), def.name)
                                .arg(def.size));
            row.append(*v);
        }
        rows.append(std::move(row));
    }

    fields_ = std::move(fileFields);
    rows_ = std::move(rows);
    modified_ = false;
    return true;
}

bool TableFile::save(const QString& path, FileAccess access, QString* error) {
    // writeFileAtomically writes beside the target and renames, so a failed save leaves the old
    // file whole. modified_ is cleared only on success.
    if (!writeFileAtomically(path, toBytes(), access, error))
        return false;
    modified_ = false;
    return true;
}

bool TableFile::load(const QString& path, QString* error) {
    // Any outcome but Loaded gives false, with the reason in error.
    return loadFile(path, error) == LoadOutcome::Loaded;
}

// Missing becomes Missing with the no-such-file cause. TooLarge and Failed become Unreadable,
// because nothing is known of the content. Bytes that were read but fail fromBytes become Damaged.
TableFile::LoadOutcome TableFile::loadFile(const QString& path, QString* reason) {
    const FileReadResult read = readFileLimited(path, maxFileSize_);
    switch (read.status) {
    case FileReadResult::Status::Missing:
        if (reason)
            *reason = QStringLiteral("файл не открывается (%1)").arg(fileErrorCause(ENOENT));
        return LoadOutcome::Missing;
    case FileReadResult::Status::TooLarge:
        if (reason)
            *reason = QStringLiteral("файл слишком велик: %1 при пределе %2")
                          .arg(sizeText(read.size), sizeText(maxFileSize_));
        return LoadOutcome::Unreadable;
    case FileReadResult::Status::Failed:
        if (reason)
            *reason = QStringLiteral("файл не открывается (%1)").arg(read.cause);
        return LoadOutcome::Unreadable;
    case FileReadResult::Status::Read:
        break;
    }
    return fromBytes(read.bytes, reason) ? LoadOutcome::Loaded : LoadOutcome::Damaged;
}

// Loaded returns a default result without touching the table. Unreadable and a Damaged file that
// cannot be moved aside forbid saving and leave the file alone. Damaged with a successful move
// becomes Replaced, and Missing becomes Created. In every case but Loaded the table is emptied and
// passed to fill, and only Replaced and Created are then saved.
TableOpenResult openTableFile(TableFile& table, const QString& path, FileAccess access,
                              const std::function<void(TableFile&)>& fill,
                              const QString& consequence, const QString& unopenedConsequence) {
    TableOpenResult result;
    const QString shown = QDir::toNativeSeparators(path);
    QString reason;
    const TableFile::LoadOutcome loaded = table.loadFile(path, &reason);
    if (loaded == TableFile::LoadOutcome::Loaded)
        return result;
    if (loaded == TableFile::LoadOutcome::Unreadable) {
        // Not read, so not known to be damaged: nothing touches it.
        result.outcome = TableOpenResult::Outcome::Unopened;
        result.saveAllowed = false;
        result.message = QStringLiteral("Файл «%1» не прочитан: %2.\n"
                                        "Файл оставлен как есть и не будет перезаписан; %3.")
                             .arg(shown, reason, unopenedConsequence.isEmpty() ? consequence : unopenedConsequence);
        table.clearRows();
        if (fill)
            fill(table);
        return result;
    }
    if (loaded == TableFile::LoadOutcome::Damaged) {
        QString moveError;
        const QString aside = keepAside(path, &moveError);
        if (aside.isEmpty()) {
            result.outcome = TableOpenResult::Outcome::Detached;
            result.saveAllowed = false;
            result.message = QStringLiteral("Файл «%1» повреждён: %2.\n"
                                            "%3. Файл оставлен как есть и не будет перезаписан; %4.")
                                 .arg(shown, reason, moveError, consequence);
            table.clearRows();
            if (fill)
                fill(table);
            return result;
        }
        result.outcome = TableOpenResult::Outcome::Replaced;
        result.keptAsidePath = aside;
        result.message = QStringLiteral("Файл «%1» повреждён: %2.\n"
                                        "Он сохранён рядом под именем «%3»; %4.")
                             .arg(shown, reason, QFileInfo(aside).fileName(), consequence);
    } else {
        result.outcome = TableOpenResult::Outcome::Created;
    }
    // The rows are emptied before fill, so fill always starts from none. The fields stay as given,
    // because the failed load did not replace them.
    table.clearRows();
    if (fill)
        fill(table);
    QString saveError;
    if (!table.save(path, access, &saveError))
        result.message += (result.message.isEmpty() ? QString() : QStringLiteral("\n")) + saveError;
    return result;
}

}  // namespace solvex
