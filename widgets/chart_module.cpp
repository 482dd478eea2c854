/*
 * Finds the chart module's two factory functions once per process and makes charts with them.
 * loadModule fills the shared g_module record on its first successful call and returns that record
 * unchanged afterwards. createBarChart and createTrendChart both go through loadModule.
 * chartModuleLoaded reads the same record without trying to load.
 */
#include "widgets/chart_module.h"

#include "platform/private_module.h"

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

// Loads the module once for the life of the process; null when it cannot
// be loaded.
const ChartModule* loadModule(QString* error)
{
    ChartModule& module = g_module;
    // Static, so every call reuses one library object, including a retry after a failed load.
    static QLibrary library;
    // A failed load returns before either pointer is set, so the next call tries the load again.
    if (module.bar && module.trend)
        return &module;
#ifdef SOLVEX_CHARTS_MODULE_BUILD_DIR
    const QString buildFolder = QStringLiteral(SOLVEX_CHARTS_MODULE_BUILD_DIR);
#else
    const QString buildFolder;
#endif
    QList<QFunctionPointer> resolved;
    if (!loadPrivateModule(library, kModuleName, buildFolder, {"solvex_create_bar_chart", "solvex_create_trend_chart"},
                           &resolved, QStringLiteral("модуль диаграмм"), error))
        return nullptr;
    // Indexes 0 and 1 are taken to follow the order of the two names passed above.
    module.bar = reinterpret_cast<CreateBarChart>(resolved.at(0));
    module.trend = reinterpret_cast<CreateTrendChart>(resolved.at(1));
    return &module;
}

}  // namespace

std::unique_ptr<BarChart> createBarChart(QWidget* parent, QString* error)
{
    const ChartModule* module = loadModule(error);
    // The caller's unique_ptr owns what the module made; when loading failed the result is empty.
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
