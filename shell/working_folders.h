// The working folders beside the executable and the schedule files' lock.
//
//   DataCounter            the meter register "Таблица счетчиков.cds"
//   Журналы                spreadsheet exports
//   Тарифные расписания    schedule files "*.tr"
//   Sys                    the meter model table "T_ID vers1_1.cds"
//
// Schedule files are writable while the tool runs and read-only while it
// does not: `unlockScheduleFiles` at start, `lockScheduleFiles` at close.
#pragma once

#include <QString>
#include <QStringList>

namespace solvex {

class WorkingFolders {
public:
    static inline const QString kDataCounter = QStringLiteral("DataCounter");
    static inline const QString kJournals = QStringLiteral("Журналы");
    static inline const QString kSchedules = QStringLiteral("Тарифные расписания");
    static inline const QString kSys = QStringLiteral("Sys");
    static inline const QString kScheduleFilePattern = QStringLiteral("*.tr");

    explicit WorkingFolders(QString toolDir) : toolDir_(std::move(toolDir)) {}

    QString toolDir() const { return toolDir_; }
    QString dataCounter() const;
    QString journals() const;
    QString schedules() const;
    QString sys() const;

    // Each folder is created when missing. One that cannot be created is not
    // reported: the file operations in it fail later with their own messages.
    void createDataCounter() const;
    void createJournals() const;
    void createSchedules() const;
    void createSys() const;
    // All four, in the order above.
    void createAll() const;

    // The "*.tr" files in the schedule folder (full paths, by name).
    QStringList scheduleFiles() const;
    // Makes every schedule file writable by its owner. True when at least one
    // exists (it enables "Загрузить из файла").
    bool unlockScheduleFiles() const;
    // Makes every schedule file read-only.
    void lockScheduleFiles() const;

private:
    QString toolDir_;
};

}  // namespace solvex
