/*
 * Prepares the tool's files at start-up and writes them back at close. `start` removes temporary
 * files left by earlier runs, loads the settings, creates the folders, opens the meter register
 * and the model table, and collects each message for the operator. `close` stores the port and
 * speed and locks the schedule files.
 */
#include "shell/tool_files.h"

#include "platform/port_map.h"
#include "platform/stale_temp_files.h"

#include <QDateTime>
#include <QRegularExpression>

#include <initializer_list>

namespace solvex {

ToolFiles::ToolFiles(const QString& toolDir)
    : folders_(toolDir), settings_(AppSettings::inFolder(toolDir)) {}

namespace {

bool endsWithAny(const QString& name, std::initializer_list<const char*> extensions) {
    for (const char* extension : extensions)
        if (name.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    return false;
}

}  // namespace

// Each call pairs a folder with a test of which target file names its temporary files may belong
// to, so only those are removed.
void ToolFiles::removeStaleTemporaryFiles(const QDateTime& startedAt) const {
    using solvex::removeStaleTemporaryFiles;
    removeStaleTemporaryFiles(
        folders_.toolDir(), [](const QString& target) { return target == AppSettings::kFileName; }, startedAt);
    removeStaleTemporaryFiles(
        folders_.sys(), [](const QString& target) { return target == ModelTable::kFileName; }, startedAt);
    // Spreadsheet exports and saved exchange logs.
    removeStaleTemporaryFiles(
        folders_.journals(), [](const QString& target) { return endsWithAny(target, {".xls", ".txt"}); },
        startedAt);
    removeStaleTemporaryFiles(
        folders_.schedules(), [](const QString& target) { return endsWithAny(target, {".tr"}); }, startedAt);
    // Gateway files "ports/COMn" written by the port page.
    static const QRegularExpression gatewayFile(QStringLiteral("^COM[0-9]+$"));
    removeStaleTemporaryFiles(
        PortMap(folders_.toolDir()).portsFolder(),
        [](const QString& target) { return gatewayFile.match(target).hasMatch(); }, startedAt);
}

ToolFiles::StartReport ToolFiles::start() {
    // Every temporary file older than this was left by an earlier run that
    // was killed while writing (the register's are removed when it opens).
    const QDateTime startedAt = QDateTime::currentDateTime();
    removeStaleTemporaryFiles(startedAt);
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
    // Records whether schedule files already exist when they are unlocked.
    report.scheduleFilesExist = folders_.unlockScheduleFiles();

    folders_.createSys();
    const TableOpenResult models = models_.open(folders_.sys());
    if (!models.message.isEmpty())
        report.messages.append(models.message);
    return report;
}

QString ToolFiles::close(int portNumber, int speedPosition) {
    QString error;
    // The settings error comes back as text, empty when saved or when nothing needed writing; the
    // schedule files are locked even if the save failed.
    settings_.storePort(portNumber, speedPosition, &error);
    folders_.lockScheduleFiles();
    return error;
}

}  // namespace solvex
