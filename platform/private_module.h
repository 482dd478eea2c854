// The tool's own modules (the network facility, the charts): libraries only
// its programs load, by path, never through the system's library search.
#pragma once

#include <QLibrary>
#include <QList>
#include <QString>

#include <initializer_list>

namespace solvex {

// Looks for `fileName` beside the program (a portable build), where the
// package puts it (bin/../lib/solvex-service/modules), then in `buildFolder`
// when it is not empty (a test build: tests run from folders of their own).
// The first one that loads with every symbol bound and exports all of
// `symbols` is kept in `library` (a QLibrary going away does not unload it,
// so it stays for the life of the process) and the symbols' addresses go to
// `resolved`, in order. Otherwise false, and `error` names the module by
// `what` ("модуль диаграмм") with the folders searched or the loader's cause.
bool loadPrivateModule(QLibrary& library, const char* fileName, const QString& buildFolder,
                       std::initializer_list<const char*> symbols, QList<QFunctionPointer>* resolved,
                       const QString& what, QString* error);

}  // namespace solvex
