#include "widgets/chart_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace solvex {

namespace {

constexpr char kModuleName[] = "solvex-charts.so";
using CreateBarChart = BarChart* (*)(QWidget*);
using CreateTrendChart = TrendChart* (*)(QWidget*);

struct ChartModule {
    CreateBarChart bar = nullptr;
    CreateTrendChart trend = nullptr;
};
ChartModule g_module;

// Loads the module once for the life of the process (a QLibrary object going
// away does not unload its library); null when it cannot be loaded.
const ChartModule* loadModule(QString* error)
{
    ChartModule& module = g_module;
    static QLibrary library;
    if (module.bar && module.trend)
        return &module;
    // Beside the program (a portable build), where the package puts it
    // (/usr/bin/../lib/solvex-service/modules), then, in a test build only,
    // in the build folder (tests run from folders of their own).
    QStringList folders;
    if (QCoreApplication::instance()) {
        const QString programs = QCoreApplication::applicationDirPath();
        folders << programs << QDir::cleanPath(programs + QStringLiteral("/../lib/solvex-service/modules"));
    }
#ifdef SOLVEX_CHARTS_MODULE_BUILD_DIR
    folders << QStringLiteral(SOLVEX_CHARTS_MODULE_BUILD_DIR);
#endif
    QString tried;
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(QLatin1String(kModuleName));
        if (!QFileInfo::exists(path))
            continue;
        library.setFileName(path);
        // Every symbol bound now: a module that does not fit this program
        // fails here, not while a chart is drawn.
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (library.load()) {
            module.bar = reinterpret_cast<CreateBarChart>(library.resolve("solvex_create_bar_chart"));
            module.trend = reinterpret_cast<CreateTrendChart>(library.resolve("solvex_create_trend_chart"));
            if (module.bar && module.trend)
                return &module;
        }
        tried = library.errorString();
    }
    if (error)
        *error = tried.isEmpty() ? QStringLiteral("модуль диаграмм %1 не найден (искали в %2)")
                                       .arg(QLatin1String(kModuleName), folders.join(QStringLiteral(", ")))
                                 : QStringLiteral("модуль диаграмм не загружен: %1").arg(tried);
    return nullptr;
}

}  // namespace

std::unique_ptr<BarChart> createBarChart(QWidget* parent, QString* error)
{
    const ChartModule* module = loadModule(error);
    return module ? std::unique_ptr<BarChart>(module->bar(parent)) : nullptr;
}

std::unique_ptr<TrendChart> createTrendChart(QWidget* parent, QString* error)
{
    const ChartModule* module = loadModule(error);
    return module ? std::unique_ptr<TrendChart>(module->trend(parent)) : nullptr;
}

bool chartModuleLoaded()
{
    return g_module.bar && g_module.trend;
}

}  // namespace solvex
