#include "platform/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace solvex {

namespace {

QString shownName(const QString& path) {
    return QDir::toNativeSeparators(path);
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, FileAccess access,
                         QString* error) {
    QSaveFile file(path);
    auto fail = [&](const QString& cause) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл «%1»: %2").arg(shownName(path), cause);
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (access == FileAccess::OwnerOnly &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(QStringLiteral("не удалось ограничить доступ к файлу"));
    if (file.write(data) != data.size())
        return fail(file.errorString());
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл «%1»: %2")
                         .arg(shownName(path), file.errorString());
        return false;
    }
    return true;
}

QString keepAside(const QString& path, QString* error) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path + QStringLiteral(".damaged-") + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        if (n > 1000) {
            if (error)
                *error = QStringLiteral("Не удалось переименовать файл «%1»: слишком много копий")
                             .arg(shownName(path));
            return {};
        }
        target = base + QLatin1Char('-') + QString::number(n);
    }
    QFile file(path);
    if (!file.rename(target)) {
        if (error)
            *error = QStringLiteral("Не удалось переименовать файл «%1»: %2")
                         .arg(shownName(path), file.errorString());
        return {};
    }
    return target;
}

}  // namespace solvex
