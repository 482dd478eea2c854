// solvex-service: the service tool for Сольвекс electricity meters.
#include "shell/ui/tool_start.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("solvex-service"));
    // Desktops match the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("solvex-service"));
    return solvex::runTool();
}
