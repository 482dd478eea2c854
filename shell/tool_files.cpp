#include "shell/tool_files.h"

namespace solvex {

ToolFiles::ToolFiles(const QString& toolDir)
    : folders_(toolDir), settings_(AppSettings::inFolder(toolDir)) {}

ToolFiles::StartReport ToolFiles::start() {
    StartReport report;
    settings_.load();
    if (const QString message = settings_.notReadMessage(); !message.isEmpty())
        report.messages.append(message);

    folders_.createDataCounter();
    const TableOpenResult reg = register_.open(folders_.dataCounter());
    if (!reg.message.isEmpty())
        report.messages.append(reg.message);

    folders_.createJournals();

    folders_.createSchedules();
    report.scheduleFilesExist = folders_.unlockScheduleFiles();

    folders_.createSys();
    const TableOpenResult models = models_.open(folders_.sys());
    if (!models.message.isEmpty())
        report.messages.append(models.message);
    return report;
}

QString ToolFiles::close(int portNumber, int speedPosition) {
    QString error;
    settings_.storePort(portNumber, speedPosition, &error);
    folders_.lockScheduleFiles();
    return error;
}

}  // namespace solvex
