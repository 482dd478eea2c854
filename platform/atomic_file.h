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

// Writes `data` to a new temporary file beside `path`, checks every write,
// syncs it to disk, closes it and only then renames it over `path`. When
// anything fails (a full disk, a write cut short by a file-size limit, a
// read-only folder) the temporary file is removed and `path` is exactly as
// it was: the old file whole, or no file at all. With
// `FileAccess::OwnerOnly` the temporary file is created owner-only, so the
// secret is never readable by others, not even for a moment. On failure
// returns false and, when `error` is given,
// "Не удалось записать файл «…»: <cause>".
//
// Only what a shell's ">" would write is replaced, and only in a way that
// keeps other programs' things whole:
// - a regular file or a missing name is replaced atomically, as above;
// - a device or a named pipe (FIFO) is written directly, never replaced
//   (a pipe that no program reads is refused at once instead of blocking);
// - a symbolic link, anywhere on the path, is followed only when it belongs
//   to the caller (the effective user) or to root; a link planted by
//   another user is refused with the cause, and nothing is written;
// - a folder, a socket or anything else is refused with the cause.
bool writeFileAtomically(const QString& path, const QByteArray& data,
                         FileAccess access = FileAccess::Default, QString* error = nullptr);

// The same write in two steps, for a program that must learn before a long
// piece of work whether its result can be written at all: `open` checks the
// path, creates the temporary file (or opens the device or pipe) and
// `commit` writes the data and renames. A writer dropped before `commit`
// removes its temporary file and leaves `path` as it was.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool open(const QString& path, FileAccess access = FileAccess::Default, QString* error = nullptr);
    bool commit(const QByteArray& data, QString* error = nullptr);
    // Removes the temporary file (or closes the device) without writing.
    void discard();
    bool isOpen() const { return fd_ >= 0; }

private:
    QString path_;
    int fd_ = -1;
    int folderFd_ = -1;    // the folder of the file replaced; -1 when written directly
    QByteArray tempName_;  // the temporary file's name within that folder
    QByteArray finalName_;
};

// Writes all of `data` to the open descriptor `fd`, retrying short writes
// and interrupted calls. 0 when all went out, else the error number of the
// first write that failed (ENOSPC when the system took nothing).
int writeAllTo(int fd, const QByteArray& data);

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
