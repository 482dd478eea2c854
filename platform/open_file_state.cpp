/*
 * Decides whether another program has a file open. It first looks for the lock files that
 * spreadsheet programs leave beside a document. It then scans the descriptor links of every other
 * process under /proc for the file's canonical path, and reads each match's fdinfo flags to tell a
 * reader from a writer.
 */
#include "platform/open_file_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>

namespace solvex {

OpenFileState openFileState(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QDir folder = info.absoluteDir();
    // Lock files that spreadsheet programs leave beside a document they have open.
    for (const QString& lock : {QStringLiteral(".~lock.") + name + QLatin1Char('#'), QStringLiteral("~$") + name})
        if (QFileInfo::exists(folder.filePath(lock)))
            return OpenFileState::Open;

    // The lock-file test runs before this, so a lock beside a file that no longer exists still
    // reports Open.
    if (!info.exists())
        return OpenFileState::Free;
    // Descriptor links under /proc point at resolved paths, so the comparison uses the canonical
    // path rather than the path as given.
    const QString target = info.canonicalFilePath();
    const QString self = QString::number(QCoreApplication::applicationPid());
    OpenFileState state = OpenFileState::Free;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        // Non-numeric entries under /proc are not processes. The tool's own descriptors are
        // skipped so that its own open never counts.
        if (!numeric || pid == self)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(fds.filePath(fd)) != target)
                continue;
            // The descriptor's open flags tell a reader from a writer.
            QFile fdinfo(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid, fd));
            // When fdinfo cannot be read, the holder is counted as a writer.
            int flags = O_RDWR;
            if (fdinfo.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : fdinfo.readAll().split('\n'))
                    if (line.startsWith("flags:"))
                        flags = line.mid(6).trimmed().toInt(nullptr, 8);
            }
            // One writer settles the answer at once. A reader only lowers the result to
            // OpenReadOnly, and the scan goes on in case a later descriptor writes.
            if ((flags & O_ACCMODE) != O_RDONLY)
                return OpenFileState::Open;
            state = OpenFileState::OpenReadOnly;
        }
    }
    return state;
}

}  // namespace solvex
