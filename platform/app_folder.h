// The tool's folder: where MyIni.ini, the working folders and `ports` live.
#pragma once

#include <QString>

namespace solvex {

struct ToolFolderChoice {
    QString path;
    // True when the executable's own folder is in use (portable use).
    bool portable = false;
    // When a portable folder could not be used: which folder is used
    // instead and why, for the operator (once per start). Empty when the
    // portable folder is in use or the tool is installed (an installed tool
    // always keeps its files in the per-user folder; nothing to say).
    QString notice;
};

// The folder of the executable when files can be created in it (portable
// use), otherwise the per-user application data folder (created when
// missing). Whether the portable folder is usable is found by creating and
// removing a small file in it, so a read-only mount, missing rights or a
// full disk are all seen with their cause. An installed tool (in a system
// program folder such as /usr/bin) always uses the per-user folder, even
// when run by a user who may write there.
ToolFolderChoice chooseToolFolder(const QString& executableFolder, const QString& perUserFolder);
// The choice for this program: its executable's folder and the per-user
// application data folder.
ToolFolderChoice toolFolderChoice();

// True for the system's program folders, where a tool is installed rather
// than unpacked: /usr and /bin, /sbin and everything under them.
bool isSystemProgramFolder(const QString& folder);

}  // namespace solvex
