/*
 * Turns system error numbers and Qt file errors into Russian causes. It wraps a cause and the
 * file's path into the tool's read and write messages, and formats byte counts for the operator.
 * Several error numbers share one text where the operator can do nothing different about them.
 */
#include "platform/file_error.h"

#include <QDir>

#include <cerrno>

namespace solvex {

// Codes that some systems do not define are compiled in only under #ifdef. Any number without a
// case, 0 included, gives the numbered fallback text.
QString fileErrorCause(int systemError)
{
    switch (systemError) {
    case ENOSPC: return QStringLiteral("нет места на диске");
#ifdef EDQUOT
    case EDQUOT: return QStringLiteral("превышена дисковая квота пользователя");
#endif
    case EACCES:
    case EPERM: return QStringLiteral("нет прав доступа");
    case EROFS: return QStringLiteral("файловая система доступна только для чтения");
    case ENOENT: return QStringLiteral("файл или папка не существует");
    case ENOTDIR: return QStringLiteral("часть пути не является папкой");
    case EISDIR: return QStringLiteral("это папка, а не файл");
    case EMFILE:
    case ENFILE: return QStringLiteral("открыто слишком много файлов");
    case EFBIG: return QStringLiteral("файл больше допустимого размера");
    case EIO: return QStringLiteral("ошибка ввода-вывода (носитель неисправен или отключён)");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя файла");
    case ELOOP: return QStringLiteral("символические ссылки образуют петлю");
    case ETXTBSY:
    case EBUSY: return QStringLiteral("файл занят другой программой");
    case EEXIST: return QStringLiteral("файл уже существует");
    case EXDEV: return QStringLiteral("файлы находятся на разных дисках");
    case ENOMEM: return QStringLiteral("недостаточно памяти");
    case EINVAL: return QStringLiteral("недопустимое имя файла или операция");
    case ENXIO:
    case ENODEV: return QStringLiteral("устройство недоступно");
#ifdef ESTALE
    case ESTALE: return QStringLiteral("сетевой файл больше недоступен");
#endif
#ifdef ENOTCONN
    // Connection and host codes share the unreachable-network-drive cause with ETIMEDOUT.
    case ENOTCONN:
#endif
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
#ifdef EHOSTUNREACH
    case EHOSTUNREACH:
#endif
    case ETIMEDOUT: return QStringLiteral("сетевой диск недоступен");
    case EAGAIN: return QStringLiteral("файл временно недоступен");
    case EINTR: return QStringLiteral("операция прервана");
    case EBADF: return QStringLiteral("поток закрыт");
    case EPIPE: return QStringLiteral("читающая программа закрыла канал");
    default: break;
    }
    return QStringLiteral("ошибка системы № %1").arg(systemError);
}

// Every enumerator listed has a case. The return after the switch covers a value outside them.
QString fileErrorCause(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::NoError: return QStringLiteral("нет ошибки");
    case QFileDevice::ReadError: return QStringLiteral("ошибка чтения");
    case QFileDevice::WriteError: return QStringLiteral("ошибка записи");
    case QFileDevice::FatalError: return QStringLiteral("неисправимая ошибка файла");
    case QFileDevice::ResourceError:
        return QStringLiteral("нет места на диске или не хватает ресурсов системы");
    case QFileDevice::OpenError: return QStringLiteral("файл не открывается");
    case QFileDevice::AbortError: return QStringLiteral("операция прервана");
    case QFileDevice::TimeOutError: return QStringLiteral("истекло время ожидания");
    case QFileDevice::UnspecifiedError: return QStringLiteral("неизвестная ошибка файла");
    case QFileDevice::RemoveError: return QStringLiteral("файл не удаляется");
    case QFileDevice::RenameError: return QStringLiteral("файл не переименовывается");
    case QFileDevice::PositionError: return QStringLiteral("ошибка позиции в файле");
    case QFileDevice::ResizeError: return QStringLiteral("размер файла не изменяется");
    case QFileDevice::PermissionsError: return QStringLiteral("нет прав доступа");
    case QFileDevice::CopyError: return QStringLiteral("файл не копируется");
    }
    return QStringLiteral("неизвестная ошибка файла");
}

// The path is shown with native separators; the cause is inserted as given.
QString fileWriteError(const QString& path, const QString& cause)
{
    return QStringLiteral("Не удалось записать файл «%1»: %2").arg(QDir::toNativeSeparators(path), cause);
}

QString fileReadError(const QString& path, const QString& cause)
{
    return QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(QDir::toNativeSeparators(path), cause);
}

// An exact MiB count shows exactly: 1048576 gives "1 МБ". From 10 MiB it is rounded to the nearest
// MiB: 10485761 gives "10 МБ". KiB are used when exact or from 10 KiB: 1572864 gives "1536 КБ" and
// 20000 gives "20 КБ". Anything else shows in bytes: 1500 gives "1500 байт".
QString sizeText(qint64 bytes)
{
    constexpr qint64 kKb = 1024;
    constexpr qint64 kMb = 1024 * kKb;
    if (bytes >= kMb && bytes % kMb == 0)
        return QStringLiteral("%1 МБ").arg(bytes / kMb);
    if (bytes >= 10 * kMb)
        return QStringLiteral("%1 МБ").arg((bytes + kMb / 2) / kMb);
    if (bytes >= kKb && (bytes % kKb == 0 || bytes >= 10 * kKb))
        return QStringLiteral("%1 КБ").arg((bytes + kKb / 2) / kKb);
    return QStringLiteral("%1 байт").arg(bytes);
}

}  // namespace solvex
