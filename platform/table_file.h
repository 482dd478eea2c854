// A small in-memory table with typed fields, persisted to a file.
//
// Rows are kept in the order they were added. A per-row filter and an
// ordering field give the "view": the rows an operator sees and `locate`
// searches. Fields are named, usually by position as text ("0", "1", ...)
// where the table mirrors a meter list or a file.
//
// File form: a UTF-8 JSON document
//
//   {"format": "solvex-table", "version": 1,
//    "fields": [{"name": "0", "type": "string", "size": 20}, ...],
//    "rows": [["123", true, null, ...], ...]}
//
// written one row per line. Strings and booleans are JSON strings and
// booleans, integers are decimal strings (exact for 64 bits), date-times ISO
// 8601 strings in UTC, a missing value is null. Loading checks everything
// before it replaces a single row: a file that is damaged, of another format
// or version, or whose fields differ from the table's is refused with a
// reason and the table is left as it was.
#pragma once

#include "platform/atomic_file.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <optional>

namespace solvex {

enum class FieldType { String, Boolean, Integer, DateTime };

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    // String fields: the most characters a value keeps (longer values are
    // cut when set, and refused when loaded). 0: no limit.
    int size = 0;
};

class TableFile {
public:
    // Decides for one row (by its index) whether the view shows it.
    using Filter = std::function<bool(const TableFile& table, int row)>;

    // Version written by `toBytes`; files of a later version are refused.
    static constexpr int kFormatVersion = 1;
    // Files larger than this are refused without being read, unless the
    // table sets a smaller limit of its own (`setMaxFileSize`).
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

    TableFile() = default;
    explicit TableFile(QList<FieldDef> fields);

    const QList<FieldDef>& fields() const { return fields_; }
    int fieldCount() const { return int(fields_.size()); }
    int fieldIndex(QStringView name) const;  // -1 when there is no such field

    // ---- rows, by index in the order they were added -----------------------
    int rowCount() const { return int(rows_.size()); }
    // Adds a row at the end; `values` are set field by field as `setValue`
    // would (missing ones stay null). Returns the new row's index.
    int appendRow(const QVariantList& values = {});
    // Inserts a row before `row` (clamped to 0..rowCount()); returns its index.
    int insertRow(int row, const QVariantList& values = {});
    bool removeRow(int row);
    void clearRows();

    // A null QVariant for a missing value or an index out of range. Values
    // come back as QString, bool, qint64 or QDateTime by the field's type.
    QVariant value(int row, int field) const;
    QVariant value(int row, QStringView field) const;
    // The value as text: "" for null, "true"/"false", decimal, ISO date-time.
    QString text(int row, QStringView field) const;
    // Converts `value` to the field's type and stores it. A null QVariant
    // clears the value. False (nothing changed) when the row or field does not
    // exist or the value does not convert (e.g. "abc" into an integer field).
    bool setValue(int row, int field, const QVariant& value);
    bool setValue(int row, QStringView field, const QVariant& value);

    // ---- view: filter and ordering -----------------------------------------
    void setFilter(Filter filter);
    void clearFilter();
    bool isFiltered() const { return bool(filter_); }
    // Orders the view by `field` (stable: equal values keep the order they
    // were added in; null first; strings compared by code unit, so "10" comes
    // before "9"). An empty name orders by addition.
    void setOrder(const QString& field);
    QString order() const { return order_; }
    // Indices of the rows the filter accepts, in view order.
    QList<int> view() const;
    // The first row of the view whose `field` equals `value` (exact,
    // case-sensitive for strings).
    std::optional<int> locate(QStringView field, const QVariant& value) const;

    // Set by every change of rows or values, cleared by save and load.
    bool isModified() const { return modified_; }

    // ---- persistence ---------------------------------------------------------
    QByteArray toBytes() const;
    // Replaces the rows with those of `bytes`. A table made without fields
    // takes the file's fields; otherwise the file's field names and types must
    // be the table's, in the same order. On failure returns false, sets
    // `error` to a reason fit for the operator and changes nothing.
    bool fromBytes(const QByteArray& bytes, QString* error = nullptr);
    bool save(const QString& path, FileAccess access = FileAccess::Default,
              QString* error = nullptr);
    bool load(const QString& path, QString* error = nullptr);

    // How a load from a file ended: only `Damaged` means the file was read
    // and found malformed; `Unreadable` files (no access, a link to a share
    // that is not mounted, larger than the limit) were never read.
    enum class LoadOutcome { Loaded, Missing, Unreadable, Damaged };
    LoadOutcome loadFile(const QString& path, QString* reason = nullptr);

    // The largest file `load` and `fromBytes` accept (kMaxFileSize unless set).
    void setMaxFileSize(qint64 bytes) { maxFileSize_ = bytes; }
    qint64 maxFileSize() const { return maxFileSize_; }

private:
    std::optional<QVariant> convert(int field, const QVariant& value) const;

    QList<FieldDef> fields_;
    QList<QVariantList> rows_;
    Filter filter_;
    QString order_;
    bool modified_ = false;
    qint64 maxFileSize_ = kMaxFileSize;
};

// How a table bound to a file was opened at start-up.
struct TableOpenResult {
    enum class Outcome {
        Loaded,    // the file was read
        Created,   // there was no file: the table got its initial rows and was saved
        Replaced,  // the file was damaged: kept aside, the table started afresh and was saved
        Detached,  // the file was damaged and could not be moved: it is left untouched
                   // and the table is never saved over it
        Unopened,  // the file exists (or a link does) but could not be read: it is
                   // left untouched, never set aside and never saved over
    };
    Outcome outcome = Outcome::Loaded;
    // What to tell the operator; empty when all went well.
    QString message;
    // Where the damaged file was moved (Replaced only).
    QString keptAsidePath;
    // False when the table must not be written to its file (Detached, Unopened).
    bool saveAllowed = true;
};

// Opens `table` on the file `path`: loads it when it exists; otherwise lets
// `fill` give the table its initial rows (it may leave it empty) and saves
// it. A file that exists but does not load is never overwritten: it is
// renamed aside ("<name>.damaged-<time>"), the table starts afresh as for a
// missing file, and the message names the cause, the copy and
// `consequence` (what the tool does instead, e.g. "используется встроенная
// таблица"). When the file cannot even be renamed, it stays as it is and the
// result forbids saving. A file that cannot be read at all (no access, a
// link whose target is missing, too large) is not damaged: it is left as it
// is, the table starts as for a missing file without being saved, and the
// message names the cause and `unopenedConsequence` (`consequence` when
// empty).
TableOpenResult openTableFile(TableFile& table, const QString& path, FileAccess access,
                              const std::function<void(TableFile&)>& fill,
                              const QString& consequence, const QString& unopenedConsequence = {});

}  // namespace solvex
