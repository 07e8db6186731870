/*
 * Holds the pending sleeps in a vector and completes their futures when the manual clock reaches
 * them. sleepUntil adds an entry, a stop request can finish it early, and advanceTo drops finished
 * entries, fires due ones and runs settle after each. Counts and deadlines skip entries that are
 * over but not yet removed.
 */
#include "support/ManualScheduler.h"

#include "Support/GuiTask.h"

#include <QCoreApplication>
#include <QFuture>

#include <algorithm>
#include <functional>
#include <tuple>

namespace quendar::app::test {

struct ManualScheduler::Sleep {
    Sleep(Instant deadline, std::uint64_t order) : deadline(deadline), order(order) {}
    bool isOver() { return end.future().isFinished(); }

    Instant deadline;
    std::uint64_t order;
    detail::Completion end;
    // Declared last so it is destroyed first, while the completion its callback finishes still
    // exists.
    std::optional<std::stop_callback<std::function<void()>>> onStop;
};

QFuture<void> ManualScheduler::sleepUntil(Instant deadline, std::stop_token token) {
    if (token.stop_requested() || deadline <= now_) return QtFuture::makeReadyFuture();
    auto sleep = std::make_shared<Sleep>(deadline, nextOrder_++);
    Sleep* raw = sleep.get();
    // The raw pointer avoids a cycle, since the sleep owns this callback. If a stop has arrived
    // since the check above, the callback runs right here.
    sleep->onStop.emplace(std::move(token), [raw] { raw->end.finish(); });
    sleeps_.push_back(sleep);
    return sleep->end.future();
}

void ManualScheduler::advanceTo(Instant target) {
    settle();
    while (true) {
        std::erase_if(sleeps_, [](const auto& sleep) { return sleep->isOver(); });
        auto due = std::min_element(sleeps_.begin(), sleeps_.end(), [](const auto& a, const auto& b) {
            return std::tie(a->deadline, a->order) < std::tie(b->deadline, b->order);
        });
        if (due == sleeps_.end() || (*due)->deadline > target) break;
        std::shared_ptr<Sleep> firing = *due;
        // Erased before finishing, because a continuation may add sleeps and invalidate the
        // iterator.
        sleeps_.erase(due);
        // After a jump the clock may already be past this deadline, and it must not run backwards.
        now_ = std::max(now_, firing->deadline);
        firing->end.finish();
        // Work started here may sleep again: going from 0 to 30, a sleep at 10 that asks for 20
        // sees both fire.
        settle();
    }
    now_ = std::max(now_, target);
    settle();
}

void ManualScheduler::settle() {
    // The fixed number of rounds ends even when handlers keep posting events.
    for (int round = 0; round < 16; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

int ManualScheduler::pendingSleeps() const {
    return static_cast<int>(std::count_if(sleeps_.begin(), sleeps_.end(), [](const auto& s) { return !s->isOver(); }));
}

std::optional<Scheduler::Instant> ManualScheduler::nextDeadline() const {
    std::optional<Instant> next;
    for (const auto& sleep : sleeps_)
        if (!sleep->isOver() && (!next || sleep->deadline < *next)) next = sleep->deadline;
    return next;
}

}  // namespace quendar::app::test
