#include "energy/ui/seven_segment_display.h"

#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace solvex {

namespace {

// Segment bits: a top, b upper right, c lower right, d bottom, e lower left,
// f upper left, g middle.
constexpr int A = 1, B = 2, C = 4, D = 8, E = 16, F = 32, G = 64;
constexpr int kDigits[10] = {
    A | B | C | D | E | F,      // 0
    B | C,                      // 1
    A | B | G | E | D,          // 2
    A | B | G | C | D,          // 3
    F | G | B | C,              // 4
    A | F | G | C | D,          // 5
    A | F | G | E | C | D,      // 6
    A | B | C,                  // 7
    A | B | C | D | E | F | G,  // 8
    A | B | C | D | F | G,      // 9
};

struct Cell {
    int segments = 0;
    bool point = false;
};

// The text split into cells: a point joins the cell before it.
std::vector<Cell> cellsOf(const QString& text)
{
    std::vector<Cell> cells;
    for (QChar c : text) {
        if (c == QLatin1Char('.')) {
            if (cells.empty() || cells.back().point)
                cells.push_back(Cell{});
            cells.back().point = true;
            continue;
        }
        cells.push_back(Cell{SevenSegmentDisplay::segmentsOf(c), false});
    }
    return cells;
}

// One segment as a six-sided bar from `from` to `to`, `w` thick.
QPainterPath bar(QPointF from, QPointF to, qreal w)
{
    const bool horizontal = qFuzzyCompare(from.y(), to.y());
    const qreal h = w / 2;
    QPainterPath path;
    if (horizontal) {
        path.moveTo(from.x(), from.y());
        path.lineTo(from.x() + h, from.y() - h);
        path.lineTo(to.x() - h, to.y() - h);
        path.lineTo(to.x(), to.y());
        path.lineTo(to.x() - h, to.y() + h);
        path.lineTo(from.x() + h, from.y() + h);
    } else {
        path.moveTo(from.x(), from.y());
        path.lineTo(from.x() + h, from.y() + h);
        path.lineTo(to.x() + h, to.y() - h);
        path.lineTo(to.x(), to.y());
        path.lineTo(to.x() - h, to.y() - h);
        path.lineTo(from.x() - h, from.y() + h);
    }
    path.closeSubpath();
    return path;
}

}  // namespace

SevenSegmentDisplay::SevenSegmentDisplay(int cells, QWidget* parent) : QWidget(parent), cells_(qMax(1, cells))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SevenSegmentDisplay::setText(const QString& text)
{
    if (text_ == text)
        return;
    text_ = text;
    setAccessibleDescription(text);
    update();
}

void SevenSegmentDisplay::setLit(bool lit)
{
    if (lit_ == lit)
        return;
    lit_ = lit;
    update();
}

QSize SevenSegmentDisplay::sizeHint() const { return {cells_ * 18 + 10, 34}; }

QSize SevenSegmentDisplay::minimumSizeHint() const { return {cells_ * 12 + 8, 26}; }

int SevenSegmentDisplay::segmentsOf(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return kDigits[c.unicode() - u'0'];
    if (c == QLatin1Char('-'))
        return G;
    return 0;
}

void SevenSegmentDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kGlass);
    p.setPen(QPen(palette().color(QPalette::Dark), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(Qt::NoPen);

    const qreal margin = 4;
    const qreal cellWidth = (width() - 2 * margin) / cells_;
    const qreal height = this->height() - 2 * margin;
    // Digit proportions inside a cell: a slanted 0.55 x 1 box with a gap for the point.
    const qreal digitHeight = height;
    const qreal digitWidth = qMin(cellWidth * 0.62, digitHeight * 0.55);
    const qreal thick = qMax(2.0, digitWidth * 0.2);
    const qreal skew = digitWidth * 0.12;

    std::vector<Cell> shown = cellsOf(text_);
    if (shown.size() > std::size_t(cells_))
        shown.erase(shown.begin(), shown.end() - cells_);
    const int blank = cells_ - int(shown.size());
    const QColor on = segmentColor();

    // Segments of every cell first, then the points, so that no cell's
    // unlit segments cover the point of the cell before it.
    std::vector<QPointF> dots;
    std::vector<bool> dotsLit;
    for (int i = 0; i < cells_; ++i) {
        const Cell cell = i < blank ? Cell{} : shown[std::size_t(i - blank)];
        const qreal left = margin + i * cellWidth + (cellWidth - digitWidth) * 0.3;
        const qreal top = margin;
        auto pt = [&](qreal x, qreal y) {
            // Slant: the top leans to the right.
            return QPointF(left + x + skew * (1 - y / digitHeight), top + y);
        };
        const qreal w = digitWidth, h = digitHeight, m = h / 2, g = thick * 0.6;
        const QPainterPath segments[7] = {
            bar(pt(g, thick / 2), pt(w - g, thick / 2), thick),              // a
            bar(pt(w - thick / 2, g), pt(w - thick / 2, m - g), thick),      // b
            bar(pt(w - thick / 2, m + g), pt(w - thick / 2, h - g), thick),  // c
            bar(pt(g, h - thick / 2), pt(w - g, h - thick / 2), thick),      // d
            bar(pt(thick / 2, m + g), pt(thick / 2, h - g), thick),          // e
            bar(pt(thick / 2, g), pt(thick / 2, m - g), thick),              // f
            bar(pt(g, m), pt(w - g, m), thick),                              // g
        };
        for (int s = 0; s < 7; ++s) {
            p.setBrush((cell.segments & (1 << s)) ? on : kOff);
            p.drawPath(segments[s]);
        }
        // The point sits in the gap between this digit and the next.
        dots.push_back(QPointF(left + w + (cellWidth - w) * 0.45, top + h - thick / 2));
        dotsLit.push_back(cell.point);
    }
    const qreal radius = qMax(1.8, thick * 0.7);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        p.setBrush(dotsLit[i] ? on : kOff);
        p.drawEllipse(dots[i], radius, radius);
    }
}

}  // namespace solvex
