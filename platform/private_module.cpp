/*
 * Looks for a module file in a fixed order of folders, keeps the first copy that loads with every
 * requested symbol exported, and reports either the folders searched or the last loader cause.
 */
#include "platform/private_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace solvex {

bool loadPrivateModule(QLibrary& library, const char* fileName, const QString& buildFolder,
                       std::initializer_list<const char*> symbols, QList<QFunctionPointer>* resolved,
                       const QString& what, QString* error)
{
    QStringList folders;
    // applicationDirPath needs an application object; without one only buildFolder is searched,
    // and if buildFolder is also empty the list stays empty and the call fails at once with the
    // not-found message.
    if (QCoreApplication::instance()) {
        const QString programs = QCoreApplication::applicationDirPath();
        folders << programs << QDir::cleanPath(programs + QStringLiteral("/../lib/solvex-service/modules"));
    }
    if (!buildFolder.isEmpty())
        folders << buildFolder;
    QString tried;
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(QLatin1String(fileName));
        if (!QFileInfo::exists(path))
            continue;
        library.setFileName(path);
        // Every symbol bound now: a module that does not fit this program
        // fails here, not in the middle of its work.
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (library.load()) {
            QList<QFunctionPointer> found;
            for (const char* symbol : symbols)
                if (QFunctionPointer f = library.resolve(symbol))
                    found.append(f);
            // A missing symbol counts as a failure: the search moves on to the next folder, and
            // errorString below then carries the resolver's cause.
            if (found.size() == qsizetype(symbols.size())) {
                if (resolved)
                    *resolved = found;
                return true;
            }
        }
        tried = library.errorString();
    }
    // An empty `tried` means no folder held the file at all.
    if (error)
        *error = tried.isEmpty() ? QStringLiteral("%1 %2 не найден (искали в %3)")
                                       .arg(what, QLatin1String(fileName), folders.join(QStringLiteral(", ")))
                                 : QStringLiteral("%1 не загружен: %2").arg(what, tried);
    return false;
}

}  // namespace solvex
