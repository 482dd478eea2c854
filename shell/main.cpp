// solvex-service: the service tool for Сольвекс electricity meters.
#include "shell/ui/tool_start.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // A file-size limit set for the session makes an over-long write fail
    // with an error the tool reports (and the old file stays), instead of
    // ending the program in the middle of a save.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("solvex-service"));
    // Desktops match the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("solvex-service"));
    return solvex::runTool();
}
