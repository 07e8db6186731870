#pragma once
// A scheduler whose clock moves only when a test moves it: advancing fires the sleeps that fall
// due, in deadline order (ties in the order they were asked), each at its own instant, and lets
// the GUI-thread work they start run before the next one fires.

#include "Support/Scheduler.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quendar::app::test {

class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(Instant start = Instant(std::chrono::hours(1))) : now_(start) {}

    Instant now() const override { return now_; }
    QFuture<void> sleepUntil(Instant deadline, std::stop_token token) override;

    void advance(Duration by) { advanceTo(now_ + by); }
    void advanceTo(Instant target);
    // Moves the clock as a busy GUI thread would: no sleep fires and no event is handled here;
    // sleeps that fell due fire at the next advance.
    void jump(Duration by) { now_ += by; }
    // Handles the events posted so far, and those they post in turn.
    static void settle();

    // Sleeps neither due nor stopped yet.
    int pendingSleeps() const;
    std::optional<Instant> nextDeadline() const;

private:
    struct Sleep;
    Instant now_;
    std::uint64_t nextOrder_ = 0;
    std::vector<std::shared_ptr<Sleep>> sleeps_;
};

}  // namespace quendar::app::test
