/*
 * A pale yellow boxed label, hidden from construction, that the caller fills with setMessage and
 * places with showAt; it hides itself on a mouse release.
 */
#include "widgets/message_strip.h"

namespace solvex {

MessageStrip::MessageStrip(QWidget* parent) : QLabel(parent)
{
    setToolTip(QStringLiteral("Щелкните, чтобы скрыть"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xC0));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setFrameShape(QFrame::Box);
    hide();
}

void MessageStrip::setMessage(const QString& text)
{
    setText(text);
    setAccessibleName(text);
    // Resizes now, so width() is already right when the caller computes where to place it.
    adjustSize();
}

void MessageStrip::showAt(const QPoint& at)
{
    move(at);
    show();
    raise();
}

// A release of any button hides it.
void MessageStrip::mouseReleaseEvent(QMouseEvent*) { hide(); }

}  // namespace solvex
