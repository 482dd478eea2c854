// The tool's folder: where MyIni.ini, the working folders and `ports` live.
#pragma once

#include <QString>

namespace solvex {

// The folder of the executable when it is writable (portable use), otherwise
// the per-user application data folder (created when missing). An installed
// tool (in a system program folder such as /usr/bin) always uses the
// per-user folder, even when run by a user who may write there.
QString toolFolder();

// True for the system's program folders, where a tool is installed rather
// than unpacked: /usr and /bin, /sbin and everything under them.
bool isSystemProgramFolder(const QString& folder);

}  // namespace solvex
