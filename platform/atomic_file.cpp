#include "platform/atomic_file.h"

#include "platform/file_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace solvex {

namespace {

// The file a chain of symbolic links at `path` ends at (the path itself when
// it is no link); a broken chain ends at the first missing target.
QString followLinks(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth) {
        const QString target = info.symLinkTarget();
        if (target.isEmpty())
            break;
        info.setFile(target);
    }
    return info.filePath();
}

int openTemporary(const QString& target, FileAccess access, QByteArray* tempName)
{
    const QFileInfo info(target);
    const QString stem = QDir(info.absolutePath()).filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".tmp-"));
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tempName = QFile::encodeName(stem + QString::number(QRandomGenerator::global()->generate(), 36));
        const int fd = ::open(tempName->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes all of `data`; 0 or the error number of the first write that failed.
int writeAll(int fd, const QByteArray& data)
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

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);  // best effort: the rename is already done
    ::close(fd);
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, FileAccess access, QString* error)
{
    auto fail = [&](int systemError) {
        if (error)
            *error = fileWriteError(path, fileErrorCause(systemError));
        return false;
    };
    const QString target = followLinks(path);
    QByteArray tempName;
    const int fd = openTemporary(target, access, &tempName);
    if (fd < 0)
        return fail(errno);

    int failure = 0;
    struct stat existing {};
    if (access == FileAccess::Default && ::stat(QFile::encodeName(target).constData(), &existing) == 0 &&
        S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);  // keeps what the operator allowed
    failure = writeAll(fd, data);
    // A file system that cannot sync (EINVAL) has nothing more to write.
    if (failure == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        failure = errno;
    if (::close(fd) != 0 && failure == 0 && errno != EINTR)
        failure = errno;
    if (failure == 0 && ::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(tempName.constData());
        return fail(failure);
    }
    syncFolder(QFileInfo(target).absolutePath());
    return true;
}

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
    QByteArray bytes(qsizetype(result.size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    int readError = 0;
    for (;;) {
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
