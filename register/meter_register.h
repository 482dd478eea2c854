// MeterRegister: the local table of the meters the tool has read, one row per
// meter keyed by its factory number, in DataCounter/"Таблица счетчиков.cds".
//
// Eleven text fields "0".."10" of at most 20 characters (longer values are
// cut), ordered by field "0" compared as text ("10" before "9"):
//   "0" factory number          "4" network address
//   "1" subscriber number       "5" meter password (decimal, as typed)
//   "2" production date         "6" firmware identifier ("1.11.2.1")
//   "3" initiation date         "7".."10" never written, hidden
//
// Every stored change is written to the file at once (atomically), so a
// crash loses nothing; the file holds meter passwords and is kept readable
// by its owner only.
#pragma once

#include "platform/table_file.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace solvex {

// What the parameters page read of the connected meter; an empty text is a
// value the read did not get.
struct MeterRecord {
    QString factoryNumber;
    QString subscriberNumber;
    QString productionDate;
    QString initiationDate;
    QString networkAddress;
    QString firmware;
    // The password typed to open the session: given only in a password
    // session (access level 1). Without it a stored row keeps its password.
    std::optional<QString> password;
};

class MeterRegister {
public:
    static inline const QString kFileName = QStringLiteral("Таблица счетчиков.cds");
    static constexpr int kFieldCount = 11;
    static constexpr int kFieldSize = 20;

    enum Field {
        FactoryNumber = 0,
        SubscriberNumber = 1,
        ProductionDate = 2,
        InitiationDate = 3,
        NetworkAddress = 4,
        Password = 5,
        Firmware = 6,
        FirstHidden = 7,  // "7".."10"
    };
    // The columns a later change of the meter updates on its own.
    enum class Column { SubscriberNumber = 1, NetworkAddress = 4, Password = 5 };

    enum class StoreResult {
        Stored,      // in the table and in the file
        NoRow,       // the meter has no row: nothing changed
        SaveFailed,  // the file could not be written (see the error): the table is as it was
        NotOpen,     // the register's file could not be read: recording is off, nothing changed
    };

    // Grid: titles of fields "0".."10" (a "|" splits a two-level title; the
    // hidden fields have none), visible columns 81 pixels wide, grid 731.
    static QList<FieldDef> fieldDefs();
    static QStringList columnTitles();
    static bool isHiddenColumn(int field) { return field >= FirstHidden; }
    // The "Пароль" column is shown only at access level 1.
    static bool showsPasswordColumn(int accessLevel) { return accessLevel == 1; }
    static constexpr int kColumnWidth = 81;
    static constexpr int kHiddenColumnWidth = 120;
    static constexpr int kGridWidth = 731;

    // An empty register not bound to a file: changes stay in memory.
    MeterRegister();

    // Start-up: loads DataCounter/"Таблица счетчиков.cds" when it exists,
    // otherwise writes an empty one. Temporary files of the register left by
    // a program killed while writing it are removed first. A damaged file
    // (read, and found malformed) is kept aside and the register starts
    // empty; a file that cannot be read (no access, a link to a share that
    // is not mounted) is left untouched and the register stays closed:
    // nothing is recorded until `reopen` reads it. The result's message says
    // which.
    TableOpenResult open(const QString& dataCounterDir);
    QString filePath() const { return path_; }
    // Reads DataCounter/"Таблица счетчиков.cds" into memory without binding
    // the register to it: nothing is ever written (a program that only reads
    // meters lists them). A missing file is an empty register; a file that
    // does not load gives false and the reason.
    bool loadWithoutWriting(const QString& dataCounterDir, QString* error = nullptr);
    // False while the register's file could not be read; then the reason
    // (the start-up message) for the register page.
    bool isOpen() const { return open_; }
    QString notOpenReason() const { return open_ ? QString() : openMessage_; }
    // Tries the file again when it could not be read before (recording is
    // being turned on). True when the register is open now; `message` is
    // what the operator must hear (why it is still closed, or that the file
    // turned out damaged and was set aside), empty when all went well.
    bool reopen(QString* message = nullptr);

    // Stores the connected meter: edits the row whose field "0" equals its
    // factory number, or appends one; sets fields "0".."4" and "6", and "5"
    // only when a password is given. Then writes the file. An empty value
    // (a step of the read that got no reply) leaves the stored one as it
    // was; a record without a factory number stores nothing (NoRow). When
    // the file cannot be written the table keeps what the file holds.
    //
    // Other programs may store meters too: the file is read again before the
    // change when it changed, under a lock every program of the tool takes
    // until its new file is in place, so no program's row is lost. A file
    // another program left damaged is kept aside as at start and this
    // register's rows are written anew: the store succeeds and `error`
    // carries the message the operator must hear. A file that changed and
    // cannot be read is left alone and nothing is stored (SaveFailed).
    StoreResult WrFileTable(const MeterRecord& meter, QString* error = nullptr);

    // After a successful change of the connected meter: sets `column` of the
    // row whose field "0" equals `factoryNumber` and writes the file, with
    // the same care for other programs' changes as WrFileTable. A meter
    // without a row changes nothing (NoRow).
    StoreResult updateColumn(const QString& factoryNumber, Column column, const QString& value,
                             QString* error = nullptr);

    // Rows in the register's order (by field "0"), each with 11 texts.
    int rowCount() const { return table_.rowCount(); }
    QList<QStringList> rows() const;
    // Field `field` of the `index`-th row in the register's order; "" when absent.
    QString value(int index, int field) const;
    // The row of a factory number, as 11 texts.
    std::optional<QStringList> rowOf(const QString& factoryNumber) const;

    const TableFile& table() const { return table_; }

private:
    StoreResult persist(QString* error);
    // Another program (the command-line reader with --record) may have
    // stored a meter since this register last read or wrote its file: the
    // file is read again before a change (under the register's lock), so
    // writing it keeps their rows. False when the file must not be written
    // now (it changed and cannot be read, or is damaged and cannot be moved
    // aside); `message` then says why, and on true it may say that a damaged
    // file was kept aside.
    bool followFile(QString* message);
    void noteFileState();

    // What identifies the file's content on disk: every save replaces the
    // file, so its inode changes, and an edit in place changes its time.
    struct FileState {
        unsigned long long inode = 0;
        long long size = -1;
        long long mtimeNs = 0;
        bool operator==(const FileState&) const = default;
    };
    static FileState fileState(const QString& path);

    TableFile table_;
    QString path_;
    FileState onDisk_;
    bool saveAllowed_ = true;
    bool open_ = true;
    QString openMessage_;
};

}  // namespace solvex
