// The tool's files beside the executable, opened at start-up and closed when
// the window closes: the settings, the working folders, the meter model table
// and the meter register. The main window owns one ToolFiles for the run.
//
// Start-up (after the single-instance check):
//     ToolFiles files(QCoreApplication::applicationDirPath());
//     const ToolFiles::StartReport report = files.start();
//     // report.messages: show each in a message box (damaged files);
//     // report.scheduleFilesExist enables "Загрузить из файла".
// Password dialog close:  files.settings().storeBase(checked);
// Window close:           files.close(portNumber, speedPosition);
#pragma once

#include "parameters/model_table.h"
#include "register/meter_register.h"
#include "shell/app_settings.h"
#include "shell/working_folders.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace solvex {

class ToolFiles {
public:
    struct StartReport {
        // One message per file that could not be used as it was; empty when
        // all went well.
        QStringList messages;
        // At least one "*.tr" schedule file exists.
        bool scheduleFilesExist = false;
    };

    explicit ToolFiles(const QString& toolDir);

    // Removes the temporary files an earlier run killed while writing left
    // beside the tool's files, then reads MyIni.ini, then in this order: DataCounter and the meter register
    // (loaded, or created empty), "Журналы", "Тарифные расписания" (schedule
    // files made writable), Sys and the model table (loaded, or created from
    // the built-in rows).
    StartReport start();

    // Writes Port/NumbPort and Port/SpeedPort and makes the schedule files
    // read-only again. Returns the message of a settings file that could not
    // be written (empty on success); the schedule files are locked either way.
    QString close(int portNumber, int speedPosition);

    AppSettings& settings() { return settings_; }
    const WorkingFolders& folders() const { return folders_; }
    ModelTable& models() { return models_; }
    MeterRegister& meterRegister() { return register_; }

private:
    // The leftovers of writes cut short beside MyIni.ini, the model table,
    // the exports, the schedule files and the gateway files (the register
    // removes its own).
    void removeStaleTemporaryFiles(const QDateTime& startedAt) const;

    WorkingFolders folders_;
    AppSettings settings_;
    ModelTable models_;
    MeterRegister register_;
};

}  // namespace solvex
