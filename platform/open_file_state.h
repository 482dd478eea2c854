// Whether another program has a file open, as far as this system can tell:
// a spreadsheet program's lock file beside it, or a process holding it open
// (seen through /proc).
#pragma once

#include <QString>

namespace solvex {

enum class OpenFileState {
    Free,
    Open,          // a spreadsheet program's lock file lies beside it, or a program holds it open for writing
    OpenReadOnly,  // a program holds it open for reading only
};

OpenFileState openFileState(const QString& path);

}  // namespace solvex
