// The causes of file failures in Russian, for every message about a file the
// tool reads or writes. The system's own texts are English (or in the
// system's language) and do not fit inside a Russian message, and some of
// them ("Unknown error" for a write cut short by a full disk) hide the cause.
#pragma once

#include <QFileDevice>
#include <QString>

namespace solvex {

// The cause of a failed file operation from the system's error number
// (errno), e.g. ENOSPC: "нет места на диске". An unknown number gives its
// number ("ошибка системы № 123").
QString fileErrorCause(int systemError);

// The cause from Qt's coarser file error, for the few paths that only have
// that (QFileDevice::ResourceError: "нет места на диске или не хватает
// ресурсов системы").
QString fileErrorCause(QFileDevice::FileError error);

// "Не удалось записать файл «<path>»: <cause>" and the reading
// counterpart; the path in the system's own separators.
QString fileWriteError(const QString& path, const QString& cause);
QString fileReadError(const QString& path, const QString& cause);

// Sizes for the operator: "64 КБ", "1 МБ", "300 МБ", "512 байт".
QString sizeText(qint64 bytes);

}  // namespace solvex
