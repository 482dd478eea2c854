// The tool's folder: where MyIni.ini, the working folders and `ports` live.
#pragma once

#include <QString>

namespace solvex {

// The folder of the executable when it is writable (portable use), otherwise
// the per-user application data folder (created when missing).
QString toolFolder();

}  // namespace solvex
