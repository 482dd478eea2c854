// The tool's busy cursor, shown while a feature reads from a meter.
//
// It is a drawn hourglass that stands out from the system's own cursors;
// while it shows, the window still repaints (the link's waits turn the
// event loop) but takes no operator input.
#pragma once

#include <QCursor>

namespace solvex {

// The tool's busy cursor (drawn once, on first use).
const QCursor& busyCursor();

// Shows the busy cursor for its lifetime; the normal cursor comes back when
// it ends, also when the operation stops early.
class BusyCursorScope {
public:
    BusyCursorScope();
    ~BusyCursorScope();
    BusyCursorScope(const BusyCursorScope&) = delete;
    BusyCursorScope& operator=(const BusyCursorScope&) = delete;
    // Restores the normal cursor before the scope ends (at most once).
    void restore();

private:
    bool active_ = true;
};

}  // namespace solvex
