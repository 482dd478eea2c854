// The charts of the pages: a bar chart of energy per period and a trend of
// measurements against time.
//
// They are drawn with Qt Charts, which lives in a module of its own
// (solvex-charts.so) loaded the first time a page shows a chart, so the
// window starts and stays as small as before until a chart is wanted.
// Pages see only the two interfaces below (no Qt Charts type): the module
// makes the widgets, the pages hand them plain numbers.
#pragma once

#include <QList>
#include <QtGlobal>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>

class QWidget;

namespace solvex {

// A value that was not read: drawn as a gap, never as a zero.
inline constexpr double kNotRead = std::numeric_limits<double>::quiet_NaN();

// One bar chart: one slot per period in time order, each with a value per
// stacked set (kNotRead in every set: the period was not read).
struct BarChartData {
    QString accessibleName;    // "Потребление по суткам"
    QString description;       // what it shows, for assistive technology
    QString note;              // shown over the chart when records are missing
    QString valueAxisTitle;    // "кВт·ч"
    QStringList setNames;      // "Тариф 1", ...
    QStringList slotLabels;    // the period of each slot (its date, or its record number)
    QList<QList<double>> values;  // [set][slot]
    QString gapName;           // the legend entry of the slots not read
};

class BarChart {
public:
    virtual ~BarChart() = default;
    virtual QWidget* widget() = 0;
    virtual void setData(const BarChartData& data) = 0;
    // Marks one slot as selected (-1: none); does not call `slotClicked`.
    virtual void selectSlot(int slot) = 0;
    // The operator clicked a slot's bar.
    std::function<void(int slot)> slotClicked;
};

// One plot of the trend: a quantity with one line per phase.
struct TrendPlot {
    QString title;             // "Напряжение, В"
    QStringList lineNames;     // "A", "B", "C" (or one name for a single phase)
};

class TrendChart {
public:
    virtual ~TrendChart() = default;
    virtual QWidget* widget() = 0;
    // Starts over with these plots (nothing drawn).
    virtual void reset(const QList<TrendPlot>& plots) = 0;
    // One reading taken at `pcMs` (milliseconds since the epoch, the PC's
    // clock): values[plot][line], kNotRead where that value was not read
    // (the line breaks there).
    virtual void append(qint64 pcMs, const QList<QList<double>>& values) = 0;
    // The meter did not answer from `fromMs` to `toMs`: shaded on every plot
    // and named in the legend as `name`.
    virtual void markSilence(qint64 fromMs, qint64 toMs, const QString& name) = 0;
    // The time axis shows the last `seconds` (0: everything appended).
    virtual void setVisibleSpan(int seconds) = 0;
};

// Makes the charts through the module, loading it on the first call. Empty
// when the module cannot be loaded; `error` then says why, in Russian.
std::unique_ptr<BarChart> createBarChart(QWidget* parent, QString* error = nullptr);
std::unique_ptr<TrendChart> createTrendChart(QWidget* parent, QString* error = nullptr);

// True once the module has been loaded into this process.
bool chartModuleLoaded();

}  // namespace solvex
