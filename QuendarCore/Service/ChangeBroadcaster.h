#pragma once
// The usage service's in-process fan-out of change notices: each subscriber reads its own queue,
// which holds at most the newest few notices not yet taken, so a slow reader never blocks a sender.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "Service/UsageChange.h"

namespace quendar::core {

namespace detail {
struct ChangeQueue;
struct BroadcasterState;
}  // namespace detail

// One subscriber's end. Cancelling it, or destroying it, removes it from the broadcaster; the
// broadcaster going away ends it too (next() then answers absent once the queue is empty).
class ChangeSubscription {
public:
    ChangeSubscription(ChangeSubscription&&) noexcept;
    ChangeSubscription& operator=(ChangeSubscription&&) noexcept;
    ChangeSubscription(const ChangeSubscription&) = delete;
    ChangeSubscription& operator=(const ChangeSubscription&) = delete;
    ~ChangeSubscription();

    // Waits for the next notice; absent once the subscription has ended and nothing is left.
    std::optional<UsageChange> next();
    // The same, giving up after `timeout`.
    std::optional<UsageChange> next(std::chrono::milliseconds timeout);
    // A notice already waiting, without waiting.
    std::optional<UsageChange> tryNext();

    // Ends the subscription from any thread: a waiting next() returns, later notices are skipped.
    void cancel();
    bool isEnded() const;

private:
    friend class ChangeBroadcaster;
    ChangeSubscription(std::shared_ptr<detail::ChangeQueue> queue, std::weak_ptr<detail::BroadcasterState> owner,
                       uint64_t id);

    std::shared_ptr<detail::ChangeQueue> queue_;
    std::weak_ptr<detail::BroadcasterState> owner_;
    uint64_t id_ = 0;
};

class ChangeBroadcaster {
public:
    static constexpr size_t bufferLimit = 8;

    ChangeBroadcaster();
    // Ends every subscription still open.
    ~ChangeBroadcaster();
    ChangeBroadcaster(const ChangeBroadcaster&) = delete;
    ChangeBroadcaster& operator=(const ChangeBroadcaster&) = delete;

    // From any thread; notices sent earlier are not replayed.
    ChangeSubscription subscribe();
    // Queues the notice for every current subscriber, dropping a subscriber's oldest unread notice
    // when it already holds bufferLimit. Never waits for a reader.
    void send(const UsageChange& change);

    size_t subscriberCount() const;

private:
    std::shared_ptr<detail::BroadcasterState> state_;
};

}  // namespace quendar::core
