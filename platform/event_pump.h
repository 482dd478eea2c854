// Waiting on the window's thread without freezing the window.
//
// Every wait of the link (a pause, the wait for a reply byte) runs a local
// event loop until its deadline or until the awaited signal comes, so the
// window repaints, timers tick and the desktop's liveness pings are answered
// while a meter is read. The depth of these loops tells the rest of the tool
// that code is running from inside a wait: operator input is then swallowed
// (see widgets/operation_gate.h) and the link refuses to start an exchange,
// so nothing re-enters the link while it waits.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>

class QEventLoop;

namespace solvex {

class EventPump {
public:
    // Number of link waits in progress on this thread (0 outside any wait).
    static int depth();
    // True when called from an event handled during a link wait.
    static bool insideWait() { return depth() > 0; }
    // True when waits can turn the event loop: an application object exists
    // and this is its thread. Otherwise waits block plainly.
    static bool available();

    // A pause of the link: `ms` milliseconds on `clock`, ending at its
    // deadline on the fine clock. Where the event loop can turn, it turns
    // until a millisecond before the deadline (its timers wake up to a
    // millisecond late, and a long read makes thousands of 5 ms pauses) and
    // a plain sleep takes the rest.
    static void pause(const QElapsedTimer& clock, int ms);
};

// One local loop: counts itself in the depth while it runs.
class EventPumpLoop : public QObject {
    Q_OBJECT
public:
    explicit EventPumpLoop(std::int64_t waitMs);
    // Ends the loop early (connected to the awaited signal).
    void wake();
    void run();

private:
    std::int64_t waitMs_;
    bool woken_ = false;
    QEventLoop* loop_ = nullptr;
};

}  // namespace solvex
