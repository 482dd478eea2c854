/*
 * Finds the temporary files of writeFileAtomically in one folder, first by a glob and then by an
 * exact pattern, checks each with lstat and unlinks the stale ones. temporaryFileTarget both
 * filters the names and gives the target name passed to ownsTarget, so the caller decides which
 * targets are its own.
 */
#include "platform/stale_temp_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace solvex {

QString temporaryFileTarget(const QString& fileName)
{
    // The suffix is a random 32-bit number written in base 36.
    static const QRegularExpression form(QStringLiteral("^\\.(.+)\\.tmp-[0-9a-z]{1,7}$"));
    const QRegularExpressionMatch match = form.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

int removeStaleTemporaryFiles(const QString& folder, const std::function<bool(const QString& target)>& ownsTarget,
                              const QDateTime& startedAt)
{
    const QDir dir(folder);
    const qint64 startedMs = startedAt.toMSecsSinceEpoch();
    int removed = 0;
    const QStringList names =
        dir.entryList({QStringLiteral(".*.tmp-*")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString target = temporaryFileTarget(name);
        if (target.isEmpty() || !ownsTarget(target))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        // lstat does not follow links, so a symbolic link fails S_ISREG and is kept.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // Last change in milliseconds, on the same scale as startedMs.
        const qint64 changedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        if (changedMs >= startedMs)
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace solvex
