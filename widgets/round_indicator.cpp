/*
 * Paints the lamp as an antialiased circle with a radial highlight, repainting only when setColor
 * gets a different colour.
 */
#include "widgets/round_indicator.h"

#include <QPainter>

namespace solvex {

RoundIndicator::RoundIndicator(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RoundIndicator::setColor(const QColor& color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void RoundIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The circle fits the smaller side less 2 pixels for its outline; at the 17×17 hint it is 15
    // across, inset 1 pixel on each side.
    const int side = qMin(width(), height()) - 2;
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    // The highlight centre sits up and left of the middle, shading from a 160% lighter tone to the
    // plain colour.
    QRadialGradient shine(r.center() - QPointF(side / 5.0, side / 5.0), side / 1.4);
    shine.setColorAt(0, color_.lighter(160));
    shine.setColorAt(1, color_);
    p.setBrush(shine);
    p.setPen(QPen(palette().color(QPalette::Dark), 1));
    p.drawEllipse(r);
}

}  // namespace solvex
