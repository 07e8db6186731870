#pragma once
// Turns a burst of requests into spaced runs of one asynchronous action: the newest request
// replaces one not yet started, runs start at least `interval` apart (start to start, on the
// scheduler's continuous clock) and never overlap, because one driver task runs them in turn.
// Lives on the GUI thread.

#include <QFuture>
#include <QObject>

#include "Support/GuiTask.h"
#include "Support/Scheduler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace quendar::app {

class TrailingThrottle final : public QObject {
    Q_OBJECT

public:
    // Runs on the GUI thread inside the driver task; the token is the driver's, so cancel() also
    // reaches a running action. The future is the action's end; an action handles its own errors.
    using Action = std::function<QFuture<void>(std::stop_token)>;

    TrailingThrottle(Scheduler& scheduler, Scheduler::Duration interval, QObject* parent = nullptr);

    // Makes `action` the pending one (dropping any pending before) and makes sure a driver exists;
    // never runs the action itself.
    void request(Action action);
    // Stops the driver and forgets the pending action. A running action is not interrupted: its
    // driver ends after it returns, without starting another. Start time and count stay.
    void cancel();

    Scheduler::Duration interval() const { return interval_; }
    std::int64_t runCount() const { return runCount_; }
    std::optional<Scheduler::Instant> lastStart() const { return lastStart_; }
    bool hasDriver() const { return !driver_.isNull(); }
    bool hasPending() const { return pending_ != nullptr; }

private:
    struct Loop;
    QFuture<void> drain(std::stop_token token);
    void step(const std::shared_ptr<Loop>& loop);
    void runNext(const std::shared_ptr<Loop>& loop, Action firstSeen);
    void endLoop(const std::shared_ptr<Loop>& loop);

    Scheduler& scheduler_;
    Scheduler::Duration interval_;
    GuiTask driver_;
    Action pending_;
    std::optional<Scheduler::Instant> lastStart_;
    std::int64_t runCount_ = 0;
};

}  // namespace quendar::app
