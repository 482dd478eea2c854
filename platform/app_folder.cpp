/*
 * Decides which folder holds the tool's files. An executable folder outside the system program
 * roots is used when a probe file can be created there. Otherwise the per-user data folder is
 * used, created when missing, and a notice gives the operator the probe's error.
 */
#include "platform/app_folder.h"

#include "platform/file_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace solvex {

namespace {

// 0 when a file can be created (and removed) in `folder`, else the error.
int probeWritable(const QString& folder)
{
    // A missing or non-folder path reports ENOENT, so the notice names a missing folder as the
    // cause.
    if (!QFileInfo(folder).isDir())
        return ENOENT;
    // The process id in the name keeps two running instances from probing with the same file.
    const QByteArray probe = QFile::encodeName(QDir(folder).filePath(
        QStringLiteral(".solvex-write-test-%1").arg(QCoreApplication::applicationPid())));
    // O_EXCL makes the open fail rather than reuse an existing file; an EEXIST failure is still
    // counted as writable.
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? 0 : errno;
    ::close(fd);
    ::unlink(probe.constData());
    return 0;
}

}  // namespace

ToolFolderChoice chooseToolFolder(const QString& executableFolder, const QString& perUserFolder)
{
    ToolFolderChoice choice;
    // An empty executable folder counts as installed, so the per-user folder is used without a
    // notice.
    const bool installed = executableFolder.isEmpty() || isSystemProgramFolder(executableFolder);
    if (!installed) {
        const int error = probeWritable(executableFolder);
        if (error == 0) {
            choice.path = executableFolder;
            choice.portable = true;
            return choice;
        }
        choice.notice = QStringLiteral("В папке программы «%1» нельзя создавать файлы: %2.\n\r"
                                       "Настройки, база счетчиков, журналы и тарифные расписания "
                                       "хранятся в папке «%3».")
                            .arg(QDir::toNativeSeparators(executableFolder), fileErrorCause(error),
                                 QDir::toNativeSeparators(perUserFolder));
    }
    choice.path = perUserFolder;
    QDir().mkpath(perUserFolder);
    return choice;
}

ToolFolderChoice toolFolderChoice()
{
    // Without a writable application data location, a hidden folder in the home directory is used.
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.solvex-service");
    return chooseToolFolder(QCoreApplication::applicationDirPath(), data);
}

bool isSystemProgramFolder(const QString& folder)
{
    // The cleaned absolute path is matched by whole components: "/usr/bin" matches "/usr", but
    // "/usr2/bin" does not.
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    for (const QString& root : {QStringLiteral("/usr"), QStringLiteral("/bin"), QStringLiteral("/sbin")})
        if (path == root || path.startsWith(root + QLatin1Char('/')))
            return true;
    return false;
}

}  // namespace solvex
