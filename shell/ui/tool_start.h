// The tool's start-up and run, in order:
//   1. refuse a second running copy ("Программма запущена", then end
//      without a window and without writing any settings);
//   2. raise the process priority (best effort: a refusal is no error);
//   3. Qt's own Russian texts for standard dialogs and buttons;
//   4. "." as the decimal separator;
//   5. the tool's folder, the working folders and the tables (ToolFiles);
//   6. the main window with its dialogs, shown; messages about the folder in
//      use (when the portable one could not be used) and about files that
//      could not be used;
//   7. the event loop until the main window closes (its close writes the
//      port settings, closes the port and locks the schedule files).
#pragma once

#include <QString>

#include <functional>

namespace solvex {

class MainWindow;
class SerialFacility;

struct ToolStartOptions {
    // Empty: the tool's folder (platform/app_folder.h).
    QString toolFolder;
    // Single-instance lock: name and folder; empty for the defaults (the
    // executable's file name, the user's runtime folder).
    QString instanceKey;
    QString lockDir;
    // The serial line; null: the real port through the tool's port map.
    SerialFacility* port = nullptr;
    // Called once the window is shown, before the event loop runs.
    std::function<void(MainWindow&)> windowShown;
};

// Loads Qt's Russian translations; false when they are not installed.
bool installQtTranslations();

// Raises the scheduling priority of this process; false when refused.
bool raiseProcessPriority();

// Runs the tool; returns the event loop's exit code, or 1 when another copy
// is running.
int runTool(const ToolStartOptions& options = {});

}  // namespace solvex
