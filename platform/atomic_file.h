// Whole-file writes that never leave a half-written file behind, and moving a
// damaged file out of the way so that nothing overwrites it silently.
#pragma once

#include <QByteArray>
#include <QString>

namespace solvex {

enum class FileAccess {
    Default,    // the permissions an existing file had, else the usual ones for a new file
    OwnerOnly,  // readable and writable by its owner only (0600): files holding passwords
};

// Writes `data` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. Either the old or the new content is there after a
// crash, never a mixture. With `FileAccess::OwnerOnly` the temporary file is
// restricted before any byte is written, so the secret is never readable by
// others, not even for a moment. On failure returns false and, when `error`
// is given, a message naming the file and the cause.
bool writeFileAtomically(const QString& path, const QByteArray& data,
                         FileAccess access = FileAccess::Default, QString* error = nullptr);

// Renames `path` to "<path>.damaged-<yyyyMMdd-HHmmss>" (with "-2", "-3", ...
// appended when that name is taken) and returns the new path. Returns an empty
// string when the file could not be renamed; `error` then says why.
QString keepAside(const QString& path, QString* error = nullptr);

}  // namespace solvex
