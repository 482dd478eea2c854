#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace solvex {

namespace {

QString defaultLockDir() {
    // The runtime folder belongs to the user alone, so another user's copy
    // never blocks ours.
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return {};  // no runtime folder: the temporary folder, with a per-user name
#endif
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!dir.isEmpty() && QDir().mkpath(dir))
        return dir;
    return {};
}

}  // namespace

QString SingleInstance::defaultKey() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

SingleInstance::SingleInstance(const QString& key, const QString& lockDir) {
    const QString name = key.isEmpty() ? defaultKey() : key;
    QString dir = lockDir.isEmpty() ? defaultLockDir() : lockDir;
    QString fileName = name + QStringLiteral(".lock");
    if (dir.isEmpty()) {
        // Shared temporary folder: make the name the user's own.
        dir = QDir::tempPath();
        const QByteArray home = QDir::homePath().toUtf8();
        fileName = name + QLatin1Char('-') +
                   QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha1)
                                           .toHex()
                                           .left(12)) +
                   QStringLiteral(".lock");
    }
    path_ = QDir(dir).filePath(fileName);
    lock_ = std::make_unique<QLockFile>(path_);
    // A lock is stale only when its process is gone, never because of its age:
    // the tool may run for days.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryAcquire() {
    if (lock_->isLocked())
        return true;
    return lock_->tryLock(0);
}

bool SingleInstance::isHeld() const {
    return lock_->isLocked();
}

void SingleInstance::release() {
    lock_->unlock();
}

}  // namespace solvex
