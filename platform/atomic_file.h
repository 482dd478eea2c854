// Whole-file reads and writes that never leave a half-written file behind,
// and moving a damaged file out of the way so that nothing overwrites it
// silently. Every message names the file and its cause in Russian
// (platform/file_error.h).
#pragma once

#include <QByteArray>
#include <QString>

namespace solvex {

enum class FileAccess {
    Default,    // the permissions an existing file had, else the usual ones for a new file
    OwnerOnly,  // readable and writable by its owner only (0600): files holding passwords
};

// Writes `data` to a new temporary file beside `path` (beside the file a
// symbolic link at `path` points to), checks every write, syncs it to disk,
// closes it and only then renames it over `path`. When anything fails (a
// full disk, a write cut short by a file-size limit, a read-only folder) the
// temporary file is removed and `path` is exactly as it was: the old file
// whole, or no file at all. With `FileAccess::OwnerOnly` the temporary file
// is created owner-only, so the secret is never readable by others, not even
// for a moment. On failure returns false and, when `error` is given,
// "Не удалось записать файл «…»: <cause>".
bool writeFileAtomically(const QString& path, const QByteArray& data,
                         FileAccess access = FileAccess::Default, QString* error = nullptr);

// A whole file read with a size limit checked before the first byte is read.
struct FileReadResult {
    enum class Status {
        Read,      // `bytes` hold the file
        Missing,   // there is no file of that name (and no link either)
        TooLarge,  // larger than the limit: not read (`size` says how large)
        Failed,    // there is a file (or a link) but it could not be read: `cause`
    };
    Status status = Status::Failed;
    QByteArray bytes;
    qint64 size = 0;
    // Failed: why, in Russian (a link to a file that is not there says so).
    QString cause;
};

// Reads `path` when it is a regular file of at most `maxBytes` bytes.
// Never blocks on a pipe or a device and never reads more than `maxBytes`
// + 1 bytes, so a huge or endless file costs no time and no memory.
FileReadResult readFileLimited(const QString& path, qint64 maxBytes);

// Renames `path` to "<path>.damaged-<yyyyMMdd-HHmmss>" (with "-2", "-3", ...
// appended when that name is taken) and returns the new path. Returns an empty
// string when the file could not be renamed; `error` then says why.
QString keepAside(const QString& path, QString* error = nullptr);

}  // namespace solvex
