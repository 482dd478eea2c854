#include "platform/event_pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <sys/prctl.h>

#include <chrono>
#include <thread>

namespace solvex {

namespace {
thread_local int g_depth = 0;
}

int EventPump::depth() { return g_depth; }

bool EventPump::available()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

void EventPump::pause(const QElapsedTimer& clock, int ms)
{
    if (ms <= 0)
        return;
    // The link's pauses are 1 to 5 ms and a long read makes thousands of
    // them: the system may not stretch this thread's sleeps by its default
    // slack of 50 us each.
    thread_local const bool slackSet = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)slackSet;
    const std::int64_t deadlineNs = clock.nsecsElapsed() + std::int64_t(ms) * 1000000;
    if (available()) {
        // The window keeps repainting and answering the desktop meanwhile.
        for (;;) {
            const std::int64_t loopMs = (deadlineNs - clock.nsecsElapsed()) / 1000000 - 1;
            if (loopMs < 1)
                break;
            EventPumpLoop loop(loopMs);
            loop.run();
        }
    }
    const std::int64_t restNs = deadlineNs - clock.nsecsElapsed();
    if (restNs > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(restNs));
}

EventPumpLoop::EventPumpLoop(std::int64_t waitMs) : waitMs_(waitMs) {}

void EventPumpLoop::wake()
{
    woken_ = true;
    if (loop_)
        loop_->quit();
}

void EventPumpLoop::run()
{
    if (woken_ || waitMs_ <= 0)
        return;
    QEventLoop loop;
    loop_ = &loop;
    // A precise timer: the link's pauses are 1 to 5 ms long and count.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(waitMs_));
    ++g_depth;
    // Every event is delivered: repaints, timers, the port's notifications.
    // Operator input is swallowed by the operation gate while the depth is
    // above zero, never queued for later.
    loop.exec(QEventLoop::AllEvents);
    --g_depth;
    loop_ = nullptr;
}

}  // namespace solvex
