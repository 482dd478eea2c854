/*
 * Builds the four working-folder paths under the tool's folder, creates them on request, and
 * changes write permission on the schedule files found in one of them. Every path is recomputed
 * from toolDir_ on each call; a tool folder /opt/t gives /opt/t/Sys.
 */
#include "shell/working_folders.h"

#include <QDir>
#include <QFile>

namespace solvex {

namespace {

void makeFolder(const QString& path) {
    // mkpath also makes missing parent folders, and its result is dropped.
    QDir().mkpath(path);
}

}  // namespace

QString WorkingFolders::dataCounter() const { return QDir(toolDir_).filePath(kDataCounter); }
QString WorkingFolders::journals() const { return QDir(toolDir_).filePath(kJournals); }
QString WorkingFolders::schedules() const { return QDir(toolDir_).filePath(kSchedules); }
QString WorkingFolders::sys() const { return QDir(toolDir_).filePath(kSys); }

void WorkingFolders::createDataCounter() const { makeFolder(dataCounter()); }
void WorkingFolders::createJournals() const { makeFolder(journals()); }
void WorkingFolders::createSchedules() const { makeFolder(schedules()); }
void WorkingFolders::createSys() const { makeFolder(sys()); }

void WorkingFolders::createAll() const {
    createDataCounter();
    createJournals();
    createSchedules();
    createSys();
}

QStringList WorkingFolders::scheduleFiles() const {
    // Matched without regard to case ("A.TR" too), hidden files included, as
    // the file search of the system the tool came from does.
    const QDir dir(schedules());
    QStringList files;
    const QStringList names = dir.entryList({kScheduleFilePattern},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // Names come sorted by QDir::Name and are turned into full paths; a missing folder yields an
    // empty list.
    for (const QString& name : names)
        files.append(dir.filePath(name));
    return files;
}

bool WorkingFolders::unlockScheduleFiles() const {
    const QStringList files = scheduleFiles();
    for (const QString& path : files) {
        QFile file(path);
        file.setPermissions(file.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    }
    // True whenever files were found, even if a permission change failed.
    return !files.isEmpty();
}

void WorkingFolders::lockScheduleFiles() const {
    const QFileDevice::Permissions write = QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                           QFileDevice::WriteGroup | QFileDevice::WriteOther;
    for (const QString& path : scheduleFiles()) {
        QFile file(path);
        // Clears write for owner, user, group and others, keeping the read and execute bits.
        file.setPermissions(file.permissions() & ~write);
    }
}

}  // namespace solvex
