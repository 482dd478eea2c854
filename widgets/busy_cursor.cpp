/*
 * Draws an hourglass cursor once and hands out that one instance. BusyCursorScope pushes it as the
 * application's override cursor when it is built and pops it once, either through an early
 * restore() or in the destructor, with active_ keeping the two from both popping.
 */
#include "widgets/busy_cursor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace solvex {

namespace {

QCursor drawBusyCursor()
{
    QPixmap pm(32, 32);
    // A transparent background leaves only the drawn hourglass visible.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    // Frame plates, top and bottom.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(120, 72, 24));
    // Half-pixel offsets put the 1-pixel outlines on pixel centres, so antialiasing keeps them
    // sharp.
    p.drawRect(QRectF(6.5, 2.5, 19, 3));
    p.drawRect(QRectF(6.5, 26.5, 19, 3));

    // Glass.
    QPainterPath glass;
    glass.moveTo(9, 6);
    glass.lineTo(23, 6);
    glass.cubicTo(23, 12, 17.5, 14, 17.5, 16);
    glass.cubicTo(17.5, 18, 23, 20, 23, 26);
    glass.lineTo(9, 26);
    glass.cubicTo(9, 20, 14.5, 18, 14.5, 16);
    glass.cubicTo(14.5, 14, 9, 12, 9, 6);
    glass.closeSubpath();
    p.setBrush(QColor(235, 245, 255));
    p.drawPath(glass);

    // Sand: a little left on top, a heap below, a thin stream between.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 170, 30));
    QPainterPath top;
    top.moveTo(12, 10);
    top.lineTo(20, 10);
    top.lineTo(16, 14.5);
    top.closeSubpath();
    p.drawPath(top);
    p.drawRect(QRectF(15.5, 14.5, 1, 8));
    QPainterPath heap;
    heap.moveTo(10, 25.5);
    heap.cubicTo(11, 21, 14, 20.5, 16, 20.5);
    heap.cubicTo(18, 20.5, 21, 21, 22, 25.5);
    heap.closeSubpath();
    p.drawPath(heap);
    p.end();
    // The hotspot at (16, 16) is the waist of the glass.
    return QCursor(pm, 16, 16);
}

}  // namespace

const QCursor& busyCursor()
{
    static const QCursor cursor = drawBusyCursor();
    return cursor;
}

BusyCursorScope::BusyCursorScope() { QGuiApplication::setOverrideCursor(busyCursor()); }

BusyCursorScope::~BusyCursorScope() { restore(); }

void BusyCursorScope::restore()
{
    if (!active_)
        return;
    active_ = false;
    // Override cursors stack, so each push needs exactly one pop.
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace solvex
