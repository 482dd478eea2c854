/*
 * Starts the tool only when the single-instance lock is free; otherwise it shows a message and
 * returns 1 before touching folders, settings or the port. After that it raises the process
 * priority and installs Qt's Russian texts. It sets the C locale, opens the folders and tables
 * through ToolFiles, and uses the given serial port or one it owns. It then shows the main window
 * with any start messages and runs the event loop until the window closes.
 */
#include "shell/ui/tool_start.h"

#include "platform/app_folder.h"
#include "platform/routed_serial_facility.h"
#include "platform/single_instance.h"
#include "shell/tool_files.h"
#include "shell/ui/main_window.h"
#include "widgets/error_box.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <memory>

#include <sys/resource.h>

namespace solvex {

namespace {
// A raised but not real-time priority: the exchange's short pauses keep their
// timing on a busy machine.
constexpr int kRaisedNice = -10;
}  // namespace

bool installQtTranslations()
{
    // Kept across calls, so a second call returns true without loading again; after a failed load
    // it stays null and the next call tries anew.
    static QTranslator* translator = nullptr;
    if (translator)
        return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

bool raiseProcessPriority()
{
    // Sets nice value -10 for the calling process (who 0). Lowering the nice value usually needs
    // privilege, and runTool ignores the result.
    return setpriority(PRIO_PROCESS, 0, kRaisedNice) == 0;
}

int runTool(const ToolStartOptions& options)
{
    SingleInstance instance(options.instanceKey, options.lockDir);
    if (!instance.tryAcquire()) {
        QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), kAlreadyRunningText,
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("alreadyRunningBox"));
        box.exec();
        return 1;
    }

    raiseProcessPriority();
    installQtTranslations();
    QLocale::setDefault(QLocale::c());

    ToolFolderChoice choice;
    if (options.toolFolder.isEmpty())
        choice = toolFolderChoice();
    else
        choice.path = options.toolFolder;
    const QString folder = choice.path;
    ToolFiles files(folder);
    ToolFiles::StartReport report = files.start();
    // Which folder is in use, when it is not the portable one: said first,
    // once per start, since it explains an empty register or a lost port.
    if (!choice.notice.isEmpty())
        report.messages.prepend(choice.notice);

    // Declared before the window's block, so an owned port is destroyed only after the window that
    // uses it.
    std::unique_ptr<SerialFacility> ownPort;
    SerialFacility* port = options.port;
    if (!port) {
        ownPort = createSerialFacility(folder);
        port = ownPort.get();
    }

    int code = 0;
    {
        MainWindow window(*port, files);
        window.show();
        for (const QString& message : report.messages) {
            showErrorBox(&window, message);
        }
        if (options.windowShown)
            options.windowShown(window);
        code = QApplication::exec();
    }
    return code;
}

}  // namespace solvex
