#pragma once
// Time for the GUI-thread code: the continuous clock and cancellable sleeps behind one interface,
// so tests can drive time by hand (tests/QuendarApp/support/ManualScheduler.h).

#include <QFuture>

#include "Support/ContinuousClock.h"

#include <chrono>
#include <stop_token>

namespace quendar::app {

class Scheduler {
public:
    using Duration = std::chrono::nanoseconds;
    using Instant = ContinuousClock::time_point;

    virtual ~Scheduler() = default;

    virtual Instant now() const = 0;

    // Finishes at `deadline`, or promptly once `token` is stopped, whichever comes first; a passed
    // deadline or a stopped token finishes it at once. It always finishes normally (never
    // cancelled), so the caller tests its token afterwards. Call it on the GUI thread.
    virtual QFuture<void> sleepUntil(Instant deadline, std::stop_token token) = 0;

    QFuture<void> sleep(Duration duration, std::stop_token token) {
        return sleepUntil(now() + duration, std::move(token));
    }
};

// The real one: the continuous clock, and single-shot precise timers on the GUI thread.
class TimerScheduler final : public Scheduler {
public:
    Instant now() const override { return ContinuousClock::now(); }
    QFuture<void> sleepUntil(Instant deadline, std::stop_token token) override;
};

}  // namespace quendar::app
