// Refuses a second running copy of the tool for the same user.
//
// The lock is a lock file named after the executable's file name (without
// folder, with extension) in the user's runtime folder. The system releases
// it when the holding process ends, normally or not: a lock file left by a
// process that no longer runs is taken over.
#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace solvex {

// What the second copy shows before it ends.
inline const QString kAlreadyRunningText = QStringLiteral("Программма запущена");

class SingleInstance {
public:
    // `key` defaults to the executable's file name and `lockDir` to the user's
    // runtime folder (the temporary folder when there is none). Needs a
    // QCoreApplication for the defaults.
    explicit SingleInstance(const QString& key = {}, const QString& lockDir = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock without waiting. False when another copy holds it (or the
    // lock file cannot be made). Calling it again while holding returns true.
    bool tryAcquire();
    bool isHeld() const;
    void release();

    QString lockFilePath() const { return path_; }

    static QString defaultKey();

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace solvex
