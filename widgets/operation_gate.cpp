/*
 * Keeps one application-wide event filter that drops operator input during a link wait unless the
 * receiver belongs to a registered window. The filter is created by install or by the first allow.
 * The allow list holds guarded pointers, so a window destroyed without disallow leaves a null
 * entry: allowed skips it, and disallow sweeps it out. Both refused and the filter ask
 * EventPump::insideWait, so the gate acts only while a wait turns the event loop.
 */
#include "widgets/operation_gate.h"

#include "platform/event_pump.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

#include <algorithm>

namespace solvex {

namespace {
// The single gate; install checks it so that a second call makes no new one, and it is parented to
// qApp so the application deletes it.
OperationGate* g_gate = nullptr;

// Only these event types count as operator input; any other type, such as paint or timer events,
// passes, so the window keeps updating during a wait.
bool isOperatorInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}
}  // namespace

void OperationGate::install()
{
    // Without a QApplication no gate is made, and allow then records nothing.
    if (g_gate || !qApp)
        return;
    g_gate = new OperationGate;
    g_gate->setParent(qApp);
    qApp->installEventFilter(g_gate);
}

bool OperationGate::refused() { return EventPump::insideWait(); }

void OperationGate::allow(QWidget* window)
{
    install();
    if (g_gate && window)
        g_gate->allowed_.emplace_back(window);
}

void OperationGate::disallow(QWidget* window)
{
    if (!g_gate)
        return;
    auto& list = g_gate->allowed_;
    // Also drops entries whose window has been destroyed, so the list does not keep dead pointers.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [window](const QPointer<QWidget>& w) { return w.isNull() || w == window; }),
               list.end());
}

bool OperationGate::allowed(QObject* receiver) const
{
    QWidget* widget = qobject_cast<QWidget*>(receiver);
    if (!widget) {
        // Events for a native window go to its widget first; judge them there.
        if (auto* window = qobject_cast<QWindow*>(receiver)) {
            // A QWindow passes only if it is the native handle of an allowed widget.
            for (const auto& w : allowed_)
                if (w && w->windowHandle() == window)
                    return true;
        }
        return false;
    }
    // A widget passes if its top-level window is allowed or an allowed widget contains it; for
    // example, the cancel button's window is the allowed progress dialog.
    QWidget* top = widget->window();
    for (const auto& w : allowed_)
        if (w && (w == top || w->isAncestorOf(widget)))
            return true;
    return false;
}

bool OperationGate::eventFilter(QObject* watched, QEvent* event)
{
    // Only a spontaneous Close, one coming from the window system, counts as the operator's; a
    // close() made by code still passes.
    const bool operatorClose = event->type() == QEvent::Close && event->spontaneous();
    if (EventPump::insideWait() && (isOperatorInput(event->type()) || operatorClose) && !allowed(watched)) {
        if (operatorClose) {
            // The window cannot close under a running exchange; the
            // operator can close it once the operation has ended.
            event->ignore();
            return true;
        }
        // Returning true stops the input here, so no widget acts on it; accepting marks it
        // handled.
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace solvex
