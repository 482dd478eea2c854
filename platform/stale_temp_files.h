// Clean-up of the temporary files a killed program leaves behind.
//
// writeFileAtomically writes a file beside its target under the name
// ".<target name>.tmp-<random>" and renames it over the target once it is
// whole. A program killed during the write (kill -9, power loss) leaves that
// temporary file: it may be large, and a register's holds meter passwords.
// At start the tool removes such leftovers beside its own files.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace solvex {

// The target name of a temporary file of writeFileAtomically
// (".Таблица счетчиков.cds.tmp-1x2y3z" gives "Таблица счетчиков.cds"), or an
// empty string for a name of any other form.
QString temporaryFileTarget(const QString& fileName);

// Removes from `folder` the temporary files of writeFileAtomically whose
// target name `ownsTarget` accepts, and only those that are regular files
// (never a link, a folder, a device or a pipe), belong to this user and were
// last changed before `startedAt`: a temporary file a program is writing
// right now is newer than that. Returns how many were removed.
int removeStaleTemporaryFiles(const QString& folder, const std::function<bool(const QString& target)>& ownsTarget,
                              const QDateTime& startedAt);

}  // namespace solvex
