/*
 * Replaces a file atomically by writing a temporary file beside it and renaming that over the
 * file. It writes a device or a named pipe directly, reads files under a size limit and moves
 * damaged files aside. resolveWritePlace walks the path itself and checks each link's owner before
 * following it. It tells AtomicFileWriter::open whether to replace a name in a folder or to open
 * the path directly. open keeps descriptors for that folder and for the temporary file, and commit
 * writes, syncs, closes and renames through the same folder descriptor. Every failure, the
 * destructor and the end of commit go through discard, which closes both descriptors and unlinks a
 * temporary file not yet renamed.
 */
#include "platform/atomic_file.h"

#include "platform/file_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace solvex {

namespace {

// Where a write to a path lands once its links are followed.
struct WritePlace {
    // Replace is the default, so only the device and pipe branches of the walk need to set the
    // kind.
    enum class Kind { Replace, Direct } kind = Kind::Replace;
    QByteArray folder;   // Replace: the folder, every link in it resolved
    QByteArray name;     // Replace: the name within it
    QByteArray direct;   // Direct: the path to open (a device or a pipe)
    bool pipe = false;   // Direct: a named pipe
    // The device and inode of the folder the walk ended in. open compares them with the folder it
    // actually opens.
    struct stat folderStat {};
};

// Avoids a doubled slash at the root: joinPath("/", "etc") gives "/etc" and joinPath("/etc", "x")
// gives "/etc/x".
QByteArray joinPath(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Purely textual: "/a/b" gives "/a", "/a" gives "/" (the slash is at 0), and "/" stays "/". This
// is correct for the walk because its current path never holds a link; links are expanded into the
// components still to do.
QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// True when a link made by `owner` may be followed to replace what it
// points to: the caller's own links and the system's (root's; nobody else
// can make one of those).
bool trustedLinkOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// Walks `path` component by component as the system would, checking every
// symbolic link met on the way before it is followed. 0 with `place` set, an
// error number, or -1 with `refusal` set when a link belongs to someone else
// or the path names something that is not written to.
int resolveWritePlace(const QByteArray& path, WritePlace& place, QString* refusal)
{
    if (path.isEmpty())
        return ENOENT;
    // Always absolute: the root or the working folder, so every later joinPath and parentOf works
    // on an absolute path.
    QByteArray current;
    if (path.startsWith('/')) {
        current = "/";
    } else {
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            return errno;
        current = cwd;
        ::free(cwd);
    }
    // Sets folderStat even when the path is a bare name in the starting folder and no component
    // updates it.
    if (::stat(current.constData(), &place.folderStat) != 0)
        return errno;
    // Repeated or trailing slashes give empty components, which the loop skips.
    QByteArrayList todo = path.split('/');
    // Decides whether a component is the last one. With "a/b/." the "b" is last, but with "a/b/.."
    // it is not, because ".." counts as meaningful.
    auto meaningfulLeft = [&] {
        return std::any_of(todo.begin(), todo.end(), [](const QByteArray& c) { return !c.isEmpty() && c != "."; });
    };
    int hops = 0;
    bool followedLink = false;
    while (!todo.isEmpty()) {
        const QByteArray component = todo.takeFirst();
        if (component.isEmpty() || component == ".")
            continue;
        if (component == "..") {
            current = parentOf(current);
            if (::stat(current.constData(), &place.folderStat) != 0)
                return errno;
            continue;
        }
        const bool last = !meaningfulLeft();
        const QByteArray next = joinPath(current, component);
        struct stat st {};
        // lstat, so a link is examined itself and its owner can be checked before anything follows
        // it.
        if (::lstat(next.constData(), &st) != 0) {
            const int cause = errno;
            // Only a missing last name is something to create. A missing middle folder, or any
            // other error, ends the walk with that error.
            if (cause != ENOENT || !last)
                return cause;
            // A link of the system's own kind ("/dev/stdout" to a pipe) names
            // no path; the system itself reaches what it stands for.
            struct stat reached {};
            if (followedLink && ::stat(path.constData(), &reached) == 0 && !S_ISREG(reached.st_mode) &&
                !S_ISDIR(reached.st_mode)) {
                place.kind = WritePlace::Kind::Direct;
                place.direct = path;
                place.pipe = S_ISFIFO(reached.st_mode);
                return 0;
            }
            // The name does not exist yet: it will be created in the resolved folder.
            place.kind = WritePlace::Kind::Replace;
            place.folder = current;
            place.name = component;
            return 0;
        }
        if (S_ISLNK(st.st_mode)) {
            // More than 40 links followed in one walk gives ELOOP, so a loop such as a -> b -> a
            // ends.
            if (++hops > 40)
                return ELOOP;
            if (!trustedLinkOwner(st.st_uid)) {
                if (refusal)
                    *refusal = QStringLiteral("«%1» - символическая ссылка другого пользователя; файл, на который "
                                              "она ведёт, не заменяется")
                                   .arg(QDir::toNativeSeparators(QFile::decodeName(next)));
                return -1;
            }
            // readlink returns the target's length and writes no terminating zero, hence the
            // truncate to n.
            QByteArray target(4096, Qt::Uninitialized);
            const ssize_t n = ::readlink(next.constData(), target.data(), size_t(target.size()));
            if (n < 0)
                return errno;
            target.truncate(n);
            // An absolute target restarts at the root. A relative one resolves against current,
            // the folder that holds the link.
            if (target.startsWith('/')) {
                current = "/";
                if (::stat(current.constData(), &place.folderStat) != 0)
                    return errno;
            }
            // The target's components go ahead of the ones still to do. A link "b" -> "x/y" with
            // "c" left gives "x", "y", "c".
            todo = target.split('/') + todo;
            followedLink = true;
            continue;
        }
        // A component before the last must be a folder. The walk descends into it and remembers
        // its identity (lstat equals stat here, since it is no link).
        if (!last) {
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            current = next;
            place.folderStat = st;
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            place.kind = WritePlace::Kind::Replace;
            place.folder = current;
            place.name = component;
            return 0;
        }
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            place.kind = WritePlace::Kind::Direct;
            place.direct = next;
            place.pipe = S_ISFIFO(st.st_mode);
            return 0;
        }
        if (refusal)
            *refusal = QStringLiteral("это не файл, не устройство и не канал");
        return -1;
    }
    // Reached when no component named anything, e.g. "a/..".
    return EISDIR;  // the path ends at a folder ("/", "dir/")
}

// Creates ".<name>.tmp-<random base 36>" with O_EXCL, so an existing file or link of that name is
// never opened. It tries again only on EEXIST, up to 100 times. The mode passes through the
// process umask, so OwnerOnly starts at no more than 0600.
int openTemporary(int folderFd, const QByteArray& name, FileAccess access, QByteArray* tempName)
{
    const QByteArray stem = '.' + name + ".tmp-";
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tempName = stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::openat(folderFd, tempName->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Success, or any other error with errno left intact for the caller's message.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

// Writes at most 1 MiB (1 << 20) per call. A 3.5 MiB buffer takes at least four writes, each short
// write continuing from where it stopped.
int writeAllTo(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(std::min<qsizetype>(left, 1 << 20)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;  // the system took nothing and said nothing: no room
        p += n;
        left -= n;
    }
    return 0;
}

// Dropping an uncommitted writer removes its temporary file through discard.
AtomicFileWriter::~AtomicFileWriter() { discard(); }

// Can be called any number of times: each descriptor is reset to -1 and the name cleared, so a
// second call does nothing. The unlink goes through the folder descriptor, so it removes the
// temporary file in the folder that was actually opened.
void AtomicFileWriter::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // A direct write has no folder descriptor and nothing to unlink.
    if (folderFd_ >= 0) {
        if (!tempName_.isEmpty())
            ::unlinkat(folderFd_, tempName_.constData(), 0);
        ::close(folderFd_);
    }
    folderFd_ = -1;
    tempName_.clear();
}

// Starts with discard, so a reused writer drops the temporary file of an earlier open.
bool AtomicFileWriter::open(const QString& path, FileAccess access, QString* error)
{
    discard();
    path_ = path;
    // A given cause replaces the errno text; the swapped-folder case passes 0 with its own cause.
    auto fail = [&](int systemError, const QString& cause = {}) {
        if (error)
            *error = fileWriteError(path, cause.isEmpty() ? fileErrorCause(systemError) : cause);
        discard();
        return false;
    };
    WritePlace place;
    QString refusal;
    const int resolved = resolveWritePlace(QFile::encodeName(path), place, &refusal);
    // -1 carries the refusal text, which the walk always sets since it is given a place for it.
    if (resolved != 0)
        return fail(resolved, refusal);

    if (place.kind == WritePlace::Kind::Direct) {
        // As a shell's ">" writes it; without waiting for a pipe's reader
        // or a modem's carrier.
        fd_ = ::open(place.direct.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) {
            const int cause = errno;
            if (cause == ENXIO && place.pipe)
                return fail(cause, QStringLiteral("канал никто не читает"));
            return fail(cause);
        }
        // O_NONBLOCK served only the open. It is cleared so that commit's writes wait for the
        // reader or device as usual.
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
        return true;
    }

    // The path of the resolved folder, with no links left in it.
    folderFd_ = ::open(place.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0)
        return fail(errno);
    // The folder opened is the one the walk checked, not one swapped in since.
    struct stat opened {};
    if (::fstat(folderFd_, &opened) != 0)
        return fail(errno);
    if (opened.st_dev != place.folderStat.st_dev || opened.st_ino != place.folderStat.st_ino)
        return fail(0, QStringLiteral("папка файла заменена другой программой во время записи"));
    finalName_ = place.name;
    fd_ = openTemporary(folderFd_, finalName_, access, &tempName_);
    if (fd_ < 0) {
        tempName_.clear();
        return fail(errno);
    }
    struct stat existing {};
    // With Default access, an existing regular file's permission bits go to the new file.
    // Otherwise it keeps 0666 less the umask. fstatat looks up the name in the opened folder
    // without following a link.
    if (access == FileAccess::Default &&
        ::fstatat(folderFd_, finalName_.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(existing.st_mode)) {
        ::fchmod(fd_, existing.st_mode & 07777);  // keeps what the operator allowed
        // Root replacing someone's file leaves it theirs, as ">" would.
        if (::geteuid() == 0 && existing.st_uid != 0 && ::fchown(fd_, existing.st_uid, existing.st_gid) == 0)
            ::fchmod(fd_, existing.st_mode & 07777);
    }
    return true;
}

// Can be called once per open: whatever the result, the writer ends closed. The data reaches the
// disk before the rename, so the name shows either the old file or the whole new one.
bool AtomicFileWriter::commit(const QByteArray& data, QString* error)
{
    if (fd_ < 0) {
        if (error)
            *error = fileWriteError(path_, fileErrorCause(EBADF));
        return false;
    }
    int failure = writeAllTo(fd_, data);
    // No folder descriptor means a device or a pipe: there is nothing to sync or rename.
    const bool direct = folderFd_ < 0;
    // A file system that cannot sync (EINVAL) has nothing more to write.
    if (failure == 0 && !direct && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        failure = errno;
    // A close error counts only when nothing failed before it.
    if (::close(fd_) != 0 && failure == 0 && errno != EINTR)
        failure = errno;
    fd_ = -1;
    // Both names are taken relative to the same folder descriptor, so the rename stays inside the
    // checked folder.
    if (failure == 0 && !direct &&
        ::renameat(folderFd_, tempName_.constData(), folderFd_, finalName_.constData()) != 0)
        failure = errno;
    if (failure == 0 && !direct) {
        // The temporary name is gone after the rename, so discard must not unlink it.
        tempName_.clear();
        ::fsync(folderFd_);  // best effort: the rename is already done
    }
    // Closes the folder and, after a failure, unlinks the temporary file.
    discard();
    if (failure != 0) {
        if (error)
            *error = fileWriteError(path_, fileErrorCause(failure));
        return false;
    }
    return true;
}

// commit is reached only when open succeeded. The error comes from whichever step failed.
bool writeFileAtomically(const QString& path, const QByteArray& data, FileAccess access, QString* error)
{
    AtomicFileWriter writer;
    return writer.open(path, access, error) && writer.commit(data, error);
}

// Opens once and checks the opened descriptor's type and size before any read. It then reads into
// a buffer one byte larger than allowed, so a file that grows past the limit is noticed.
FileReadResult readFileLimited(const QString& path, qint64 maxBytes)
{
    FileReadResult result;
    const QByteArray name = QFile::encodeName(path);
    auto failed = [&](int systemError) {
        result.status = FileReadResult::Status::Failed;
        result.cause = fileErrorCause(systemError);
        return result;
    };
    // Non-blocking, so that a pipe with no writer does not hang the window.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int openError = errno;
        const QFileInfo info(path);
        // A dangling link makes open fail with ENOENT. It is reported as Failed with the target
        // named, so Missing means no link either.
        if (openError == ENOENT && info.isSymLink()) {
            result.status = FileReadResult::Status::Failed;
            result.cause = QStringLiteral("ссылка ведёт на «%1», которого нет: диск или папка недоступны")
                               .arg(QDir::toNativeSeparators(info.symLinkTarget()));
            return result;
        }
        if (openError == ENOENT) {
            result.status = FileReadResult::Status::Missing;
            return result;
        }
        return failed(openError);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int statError = errno;
        ::close(fd);
        return failed(statError);
    }
    // The check is on the opened descriptor, so the file read is the file checked. Devices and
    // pipes are refused before any read, so O_NONBLOCK only matters for the open.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        result.status = FileReadResult::Status::Failed;
        result.cause = S_ISDIR(st.st_mode) ? fileErrorCause(EISDIR)
                                           : QStringLiteral("это не обычный файл (устройство или канал)");
        return result;
    }
    result.size = qint64(st.st_size);
    if (result.size > maxBytes) {
        ::close(fd);
        result.status = FileReadResult::Status::TooLarge;
        return result;
    }
    // One byte more than fstat reported. If a read still finds data after result.size bytes, the
    // file has grown.
    QByteArray bytes(qsizetype(result.size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    int readError = 0;
    for (;;) {
        // Growth doubles the buffer, capped at maxBytes + 1. With size 10 and a limit of 100 the
        // buffer goes 11, 22, 44, 88, 101. A full 101 ends the loop with got 101, which is
        // TooLarge.
        if (got == bytes.size()) {
            // The file grew while it was read: it may grow past the limit.
            if (bytes.size() > maxBytes)
                break;
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            readError = errno;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (readError != 0)
        return failed(readError);
    // size is then the bytes read, one over the limit, not the whole file's size.
    if (got > maxBytes) {
        result.status = FileReadResult::Status::TooLarge;
        result.size = got;
        return result;
    }
    bytes.truncate(got);
    result.bytes = std::move(bytes);
    result.size = got;
    result.status = FileReadResult::Status::Read;
    return result;
}

// Tries "<path>.damaged-<stamp>", then "-2" up to "-1000". The stamp is local time to the second.
// isSymLink is checked because exists() follows links, and a dangling link's name would look free.
QString keepAside(const QString& path, QString* error)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path + QStringLiteral(".damaged-") + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        if (n > 1000) {
            if (error)
                *error = QStringLiteral("Не удалось переименовать файл «%1»: слишком много копий")
                             .arg(QDir::toNativeSeparators(path));
            return {};
        }
        target = base + QLatin1Char('-') + QString::number(n);
    }
    // rename would silently replace an existing target, hence the search for a free name first.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        const int cause = errno;
        if (error)
            *error = QStringLiteral("Не удалось переименовать файл «%1»: %2")
                         .arg(QDir::toNativeSeparators(path), fileErrorCause(cause));
        return {};
    }
    return target;
}

}  // namespace solvex
