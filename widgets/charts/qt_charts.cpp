// The chart module (solvex-charts.so): the bar chart and the trend of
// widgets/chart_module.h drawn with Qt Charts. The window loads it the
// first time a page shows a chart.
#include "widgets/chart_module.h"

#include <QAreaSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace solvex {

namespace {

// Colours of the stacked sets (tariffs), of the periods not read and of the
// phases (the usual yellow, green and red of A, B and C; one phase blue).
const QList<QColor> kSetColours = {QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44),
                                   QColor(148, 103, 189), QColor(140, 86, 75),  QColor(23, 190, 207)};
// Slots with nothing read are hatched in this grey (see setData).
const QColor kGapColour(150, 150, 150);
const QList<QColor> kPhaseColours = {QColor(230, 160, 0), QColor(0, 140, 60), QColor(200, 0, 0)};
const QColor kSinglePhaseColour(31, 119, 180);
// Low alpha, so the lines inside a silence still show through the shading.
const QColor kSilenceColour(255, 0, 0, 50);
// Labels on the period axis: about one per this many pixels.
constexpr int kLabelSpacing = 120;

// Common setup of every chart here; the trend later moves the legend to the right.
QChart* plainChart()
{
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);  // no timers while drawing
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

// Uses the C locale with two decimals, so the tip shows a decimal point whatever the system
// locale: 3.14159 gives "3.14".
QString numberText(double value)
{
    return QLocale::c().toString(value, 'f', 2);
}

// ---- the bar chart ---------------------------------------------------------------

class QtBarChart final : public BarChart {
public:
    // The view takes ownership of the chart, and widget() hands out the view.
    explicit QtBarChart(QWidget* parent)
    {
        chart_ = plainChart();
        view_ = new QChartView(chart_, parent);
        view_->setRenderHint(QPainter::Antialiasing, false);
    }

    QWidget* widget() override { return view_; }

    // Rebuilds everything on each call. It makes one stacked set per set name, plus a hatched set
    // when any slot has nothing read. It adds a value axis scaled to the tallest stack and a
    // category axis of period labels.
    void setData(const BarChartData& data) override
    {
        data_ = data;
        selected_ = -1;
        // removeAllSeries deletes the old series and their bar sets, so sets_ must be refilled
        // below. removeAxis only detaches an axis, hence the delete.
        chart_->removeAllSeries();
        for (QAbstractAxis* axis : chart_->axes())
            chart_->removeAxis(axis), delete axis;
        view_->setAccessibleName(data.accessibleName);
        view_->setAccessibleDescription(data.description);
        chart_->setTitle(data.note);
        chart_->setTitleBrush(QBrush(QColor(160, 0, 0)));

        const int periods = int(data.slotLabels.size());
        // The height of each slot's stack; a slot with no value read is a gap.
        QList<bool> gap(periods, true);
        // largest is the tallest stack of read values and only scales the value axis. A slot
        // holding 2 in one set and NaN in another stacks to 2 and is not a gap.
        double largest = 0;
        for (int s = 0; s < periods; ++s) {
            double stack = 0;
            for (const QList<double>& set : data.values) {
                // A set row shorter than slotLabels counts as not read past its end.
                const double v = set.value(s, kNotRead);
                if (!std::isnan(v)) {
                    gap[s] = false;
                    stack += v;
                }
            }
            largest = std::max(largest, stack);
        }

        auto* series = new QStackedBarSeries;
        series->setBarWidth(0.8);
        sets_.clear();
        for (int i = 0; i < data.setNames.size(); ++i) {
            auto* set = new QBarSet(data.setNames[i]);
            const QColor colour = kSetColours[i % kSetColours.size()];
            set->setColor(colour);
            set->setBorderColor(colour.darker(130));
            set->setSelectedColor(colour.darker(170));
            for (int s = 0; s < periods; ++s) {
                const double v = data.values.value(i).value(s, kNotRead);
                // A value not read draws at zero height; the gap set marks slots where nothing was
                // read at all.
                set->append(std::isnan(v) ? 0.0 : v);
            }
            sets_.append(set);
        }

        auto* yAxis = new QValueAxis;
        yAxis->setTitleText(data.valueAxisTitle);
        // Adds five percent headroom before applyNiceNumbers rounds the range. largest 40 gives
        // 0..42; largest 0 gives 0..1.
        yAxis->setRange(0, largest > 0 ? largest * 1.05 : 1.0);
        yAxis->applyNiceNumbers();
        yAxis->setLabelFormat(QStringLiteral("%g"));

        // A slot not read is a hatched bar the height of the axis: visibly
        // "no data", never a zero.
        if (std::find(gap.begin(), gap.end(), true) != gap.end()) {
            auto* set = new QBarSet(data.gapName);
            set->setBrush(QBrush(kGapColour, Qt::BDiagPattern));
            set->setBorderColor(kGapColour);
            set->setSelectedColor(kGapColour.darker(170));
            for (int s = 0; s < periods; ++s)
                set->append(gap[s] ? yAxis->max() : 0.0);
            sets_.append(set);
        }
        // The gap set is wired like the others, so a gap slot also reports clicks and shows a tip.
        // The index a set passes is the slot index.
        for (QBarSet* set : sets_) {
            series->append(set);
            // view_ is the connection context, so these handlers end with the view.
            QObject::connect(set, &QBarSet::clicked, view_, [this](int index) {
                if (slotClicked)
                    slotClicked(index);
            });
            QObject::connect(set, &QBarSet::hovered, view_, [this](bool on, int index) {
                if (on)
                    QToolTip::showText(QCursor::pos(), slotText(index), view_);
                else
                    QToolTip::hideText();
            });
        }
        chart_->addSeries(series);

        // The periods: a label on every few periods, as many as the width holds.
        auto* xAxis = new QCategoryAxis;
        // The range runs half a slot past each end, so each bar is centred on its index. With no
        // periods the range is -0.5..0.5.
        xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        xAxis->setRange(-0.5, std::max(0, periods - 1) + 0.5);
        const int room = std::max(2, view_->width() / kLabelSpacing);
        // room comes from the view's width at this call. A 600-pixel view gives room 5, and 31
        // periods then give step (31+4)/5 = 7, labelling slots 0, 7, 14, 21 and 28.
        const int step = std::max(1, (periods + room - 1) / room);
        QStringList used;
        for (int s = 0; s < periods; s += step) {
            const QString label = data.slotLabels[s];
            // Empty labels are skipped, and repeated ones too, since a category axis keeps one
            // category per label.
            if (label.isEmpty() || used.contains(label))
                continue;
            used << label;
            xAxis->append(label, s);
        }
        xAxis->setGridLineVisible(false);
        chart_->addAxis(xAxis, Qt::AlignBottom);
        chart_->addAxis(yAxis, Qt::AlignLeft);
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
    }

    // Works on every set, gap set included, so the whole stack shows selected; the previous slot
    // is deselected first in each set.
    void selectSlot(int slot) override
    {
        for (QBarSet* set : sets_) {
            if (selected_ >= 0)
                set->deselectBar(selected_);
            if (slot >= 0)
                set->selectBar(slot);
        }
        selected_ = slot;
    }

private:
    // The slot's period and every value, for the tip over its bar.
    QString slotText(int slot) const
    {
        // The first line is the period. Values not read are left out, and a slot with none read
        // shows gapName instead.
        QStringList lines{data_.slotLabels.value(slot)};
        bool any = false;
        for (int i = 0; i < data_.setNames.size(); ++i) {
            const double v = data_.values.value(i).value(slot, kNotRead);
            if (std::isnan(v))
                continue;
            any = true;
            lines << QStringLiteral("%1: %2 %3").arg(data_.setNames[i], numberText(v), data_.valueAxisTitle);
        }
        if (!any)
            lines << data_.gapName;
        return lines.join(QLatin1Char('\n'));
    }

    QChartView* view_ = nullptr;
    QChart* chart_ = nullptr;
    // The sets drawn now, gap set last when present; the series owns them, and they are valid
    // until the next setData.
    QList<QBarSet*> sets_;
    // Copy of the last data, read by slotText for the tips.
    BarChartData data_;
    int selected_ = -1;
};

// ---- the trend -------------------------------------------------------------------

class QtTrendChart final : public TrendChart {
public:
    // reset fills this plain widget's layout with one chart view per plot, each with the same
    // stretch.
    explicit QtTrendChart(QWidget* parent)
    {
        box_ = new QWidget(parent);
        layout_ = new QVBoxLayout(box_);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(0);
    }

    QWidget* widget() override { return box_; }

    void reset(const QList<TrendPlot>& plots) override
    {
        // Deleting a view deletes its chart and, with it, the axes and series parented to the
        // chart. first_ and last_ restart, so the next append or silence anchors the time axis
        // again.
        for (Plot& plot : plots_)
            delete plot.view;
        plots_.clear();
        first_ = last_ = -1;
        for (const TrendPlot& wanted : plots) {
            Plot plot;
            plot.chart = plainChart();
            plot.chart->legend()->setAlignment(Qt::AlignRight);
            plot.view = new QChartView(plot.chart, box_);
            plot.view->setAccessibleName(wanted.title);
            plot.x = new QDateTimeAxis(plot.chart);
            plot.x->setFormat(QStringLiteral("hh:mm:ss"));
            plot.x->setTickCount(6);
            plot.y = new QValueAxis(plot.chart);
            plot.y->setTitleText(wanted.title);
            plot.y->setLabelFormat(QStringLiteral("%g"));
            for (int i = 0; i < wanted.lineNames.size(); ++i) {
                Line line;
                line.name = wanted.lineNames[i];
                // A single line is blue; several lines take the phase colours in order, cycling
                // after three.
                line.colour = wanted.lineNames.size() == 1 ? kSinglePhaseColour
                                                         : kPhaseColours[i % kPhaseColours.size()];
                plot.lines.append(line);
            }
            plot.view->setMinimumHeight(150);
            // One line needs no legend: the axis names it.
            plot.chart->legend()->setVisible(wanted.lineNames.size() > 1);
            layout_->addWidget(plot.view, 1);
            plots_.append(plot);
        }
    }

    // values[plot][line] feeds each line. A missing or NaN value breaks that line, and its next
    // read value starts a new series, so no segment bridges the gap. low and high only ever widen,
    // and last_ follows pcMs.
    void append(qint64 pcMs, const QList<QList<double>>& values) override
    {
        if (first_ < 0)
            first_ = pcMs;
        last_ = pcMs;
        for (int p = 0; p < plots_.size(); ++p) {
            Plot& plot = plots_[p];
            for (int l = 0; l < plot.lines.size(); ++l) {
                const double v = values.value(p).value(l, kNotRead);
                Line& line = plot.lines[l];
                if (std::isnan(v)) {
                    line.broken = true;  // the next value starts a new piece
                    continue;
                }
                // A new piece on a line's first value and after every break.
                if (line.pieces.isEmpty() || line.broken)
                    addPiece(plot, line);
                line.broken = false;
                line.pieces.last()->append(double(pcMs), v);
                plot.low = std::min(plot.low, v);
                plot.high = std::max(plot.high, v);
            }
            fitValues(plot);
        }
        fitTime();
    }

    // Widens the time range to cover the silence. Then, on every plot, it shades the area between
    // the value axis's current minimum and maximum, from fromMs to toMs.
    void markSilence(qint64 fromMs, qint64 toMs, const QString& name) override
    {
        // A silence can only move last_ later.
        last_ = std::max(last_, toMs);
        if (first_ < 0)
            first_ = fromMs;
        fitTime();
        for (Plot& plot : plots_) {
            auto* lower = new QLineSeries;
            auto* upper = new QLineSeries;
            lower->append(double(fromMs), plot.y->min());
            lower->append(double(toMs), plot.y->min());
            upper->append(double(fromMs), plot.y->max());
            upper->append(double(toMs), plot.y->max());
            auto* area = new QAreaSeries(upper, lower);
            area->setName(name);
            area->setBrush(kSilenceColour);
            area->setPen(QPen(QColor(200, 0, 0), 1));
            plot.chart->addSeries(area);
            // The area may be the plot's first series, so the axes join here if they have not yet.
            addAxes(plot);
            // Shown even on a one-line plot, so the silence's name appears.
            plot.chart->legend()->setVisible(true);
            area->attachAxis(plot.x);
            area->attachAxis(plot.y);
        }
    }

    void setVisibleSpan(int seconds) override
    {
        span_ = seconds;
        fitTime();
    }

private:
    // One named line of a plot: its colour, the series pieces its gaps split it into, and whether
    // its last value was not read.
    struct Line {
        QString name;
        QColor colour;
        QList<QLineSeries*> pieces;
        bool broken = false;
    };
    struct Plot {
        QChartView* view = nullptr;
        QChart* chart = nullptr;
        QDateTimeAxis* x = nullptr;
        QValueAxis* y = nullptr;
        QList<Line> lines;
        // low and high start inverted, so the first value read sets both.
        double low = HUGE_VAL;
        double high = -HUGE_VAL;
        bool axesAdded = false;
    };

    // The axes join the chart with its first series: a time axis added to a
    // chart already shown, before any series, stays without labels.
    static void addAxes(Plot& plot)
    {
        // Every piece and every silence calls this, and the flag keeps each axis from joining the
        // chart twice.
        if (plot.axesAdded)
            return;
        plot.chart->addAxis(plot.x, Qt::AlignBottom);
        plot.chart->addAxis(plot.y, Qt::AlignLeft);
        plot.axesAdded = true;
    }

    void addPiece(Plot& plot, Line& line)
    {
        auto* series = new QLineSeries;
        series->setName(line.name);
        series->setPen(QPen(line.colour, 2));
        // Points are drawn, so a piece of a single reading between two gaps still shows as a dot.
        series->setPointsVisible(true);
        plot.chart->addSeries(series);
        addAxes(plot);
        series->attachAxis(plot.x);
        series->attachAxis(plot.y);
        // One legend entry per line, however many pieces its gaps made.
        if (!line.pieces.isEmpty())
            for (QLegendMarker* marker : plot.chart->legend()->markers(series))
                marker->setVisible(false);
        line.pieces.append(series);
    }

    // Pads the range by the largest of a tenth of the spread, 2% of |high|, or 0.5, so a flat line
    // still gets height. For low 220 and high 230 this is max(1, 4.6, 0.5) = 4.6, giving
    // 215.4..234.6 before rounding.
    static void fitValues(Plot& plot)
    {
        // Nothing read yet: low is still above high.
        if (plot.low > plot.high)
            return;
        const double margin = std::max((plot.high - plot.low) * 0.1, std::max(std::abs(plot.high) * 0.02, 0.5));
        plot.y->setRange(plot.low - margin, plot.high + margin);
        plot.y->applyNiceNumbers();
    }

    // Sets every plot's time axis from first_ to last_, at least one second wide. With a span,
    // only the last span seconds are shown, never starting before first_.
    void fitTime()
    {
        if (first_ < 0)
            return;
        qint64 from = first_;
        // A single reading at 1000000 ms gives 1000000..1001000.
        qint64 to = std::max(last_, first_ + 1000);
        // With first_ 0, last_ 300000 and span 60, the axis runs from 240000 to 300000.
        if (span_ > 0)
            from = std::max(first_, to - qint64(span_) * 1000);
        for (Plot& plot : plots_)
            plot.x->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    }

    QWidget* box_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QList<Plot> plots_;
    qint64 first_ = -1;
    qint64 last_ = -1;
    int span_ = 0;
};

}  // namespace

}  // namespace solvex

// Unmangled, so loadModule can find these factories by name; the caller owns the chart returned.
extern "C" Q_DECL_EXPORT solvex::BarChart* solvex_create_bar_chart(QWidget* parent)
{
    return new solvex::QtBarChart(parent);
}

extern "C" Q_DECL_EXPORT solvex::TrendChart* solvex_create_trend_chart(QWidget* parent)
{
    return new solvex::QtTrendChart(parent);
}
