#include "Support/TrailingThrottle.h"

#include <QFuture>

namespace quendar::app {

// One run of the driver's loop; its end is the driver task's end.
struct TrailingThrottle::Loop {
    explicit Loop(std::stop_token token) : token(std::move(token)) {}
    std::stop_token token;
    detail::Completion end;
};

TrailingThrottle::TrailingThrottle(Scheduler& scheduler, Scheduler::Duration interval, QObject* parent)
    : QObject(parent), scheduler_(scheduler), interval_(interval) {}

void TrailingThrottle::request(Action action) {
    pending_ = std::move(action);
    if (!driver_.isNull()) return;
    driver_ = GuiTask::start(this, [this](std::stop_token token) { return drain(std::move(token)); });
}

void TrailingThrottle::cancel() {
    driver_.cancel();
    driver_ = GuiTask();
    pending_ = nullptr;
}

QFuture<void> TrailingThrottle::drain(std::stop_token token) {
    auto loop = std::make_shared<Loop>(std::move(token));
    QFuture<void> end = loop->end.future();
    step(loop);
    return end;
}

void TrailingThrottle::step(const std::shared_ptr<Loop>& loop) {
    if (!pending_ || loop->token.stop_requested()) {
        endLoop(loop);
        return;
    }
    Action firstSeen = pending_;
    if (!lastStart_) {
        runNext(loop, std::move(firstSeen));
        return;
    }
    // Only a cancellation ends the sleep early, and then the loop ends too.
    QFuture<void> sleep = scheduler_.sleepUntil(*lastStart_ + interval_, loop->token);
    whenEnded(sleep, this, [this, loop, firstSeen = std::move(firstSeen)]() mutable {
        if (loop->token.stop_requested()) {
            endLoop(loop);
            return;
        }
        runNext(loop, std::move(firstSeen));
    });
}

void TrailingThrottle::runNext(const std::shared_ptr<Loop>& loop, Action firstSeen) {
    // The newest request wins, including one that arrived during the sleep.
    Action action = pending_ ? std::move(pending_) : std::move(firstSeen);
    pending_ = nullptr;
    lastStart_ = scheduler_.now();
    ++runCount_;
    QFuture<void> ran;
    try {
        ran = action(loop->token);
    } catch (...) {
        ran = QtFuture::makeReadyFuture();
    }
    whenEnded(ran, this, [this, loop] { step(loop); });
}

void TrailingThrottle::endLoop(const std::shared_ptr<Loop>& loop) {
    // A cancelled driver was already cleared by cancel(), and a newer one may stand there now.
    if (!loop->token.stop_requested()) driver_ = GuiTask();
    loop->end.finish();
}

}  // namespace quendar::app
