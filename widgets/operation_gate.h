// Keeps operator input away from the window while the link waits.
//
// The link's waits turn the event loop (platform/event_pump.h) so that the
// window repaints; the gate, installed once on the application, swallows
// every piece of operator input that arrives meanwhile (mouse, keyboard,
// wheel, touch, shortcuts, context menus, closing a window) except for the
// windows that an operation lets through: its progress window with
// "Отмена". Input is dropped, not queued, so nothing a technician pressed
// during a read fires after it.
//
// Actions that do not come as input events (an assistive technology's
// "press", a timer) are stopped where they start: every handler that talks
// to the meter begins with `if (OperationGate::refused()) return;`, and the
// link itself refuses to send from inside a wait.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace solvex {

class OperationGate : public QObject {
    Q_OBJECT
public:
    // Installs the gate on the application (once; later calls do nothing).
    static void install();
    // True when called from an event handled during a link wait: a second
    // operation must not start now.
    static bool refused();

    // Windows whose input passes while the link waits (a progress window).
    static void allow(QWidget* window);
    static void disallow(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool allowed(QObject* receiver) const;
    std::vector<QPointer<QWidget>> allowed_;
};

}  // namespace solvex
