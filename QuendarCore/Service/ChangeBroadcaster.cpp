/*
 * Gives each subscription its own bounded queue, owned jointly by the subscription and the shared
 * BroadcasterState. A send copies the list of queues under the state's mutex, lets go of it, then
 * pushes into each queue under that queue's own mutex, where next() and tryNext() take notices
 * out. The two mutexes are never held together, so they need no lock order. Subscriptions hold the
 * state only weakly, so either side may go first.
 */
#include "Service/ChangeBroadcaster.h"

#include <utility>
#include <vector>

namespace quendar::core {

namespace detail {

struct ChangeQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<UsageChange> changes;
    bool ended = false;

    void push(const UsageChange& change) {
        {
            std::lock_guard lock(mutex);
            if (ended) return;
            // At the limit of 8, a ninth notice pushes out the first, leaving the second to the
            // ninth.
            if (changes.size() >= ChangeBroadcaster::bufferLimit) changes.pop_front();
            changes.push_back(change);
        }
        ready.notify_all();
    }

    void end() {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex so that a reader between testing its condition and going to
            // sleep cannot miss it. Queued notices stay readable.
            ended = true;
        }
        ready.notify_all();
    }

    // The caller must hold mutex. An empty result after a wait means ended with nothing left, or
    // timed out.
    std::optional<UsageChange> takeLocked() {
        std::optional<UsageChange> change;
        if (changes.empty()) return change;
        change.emplace(std::move(changes.front()));
        changes.pop_front();
        return change;
    }
};

struct BroadcasterState {
    mutable std::mutex mutex;
    std::unordered_map<uint64_t, std::shared_ptr<ChangeQueue>> subscribers;
    uint64_t nextId = 0;

    void remove(uint64_t id) {
        std::lock_guard lock(mutex);
        subscribers.erase(id);
    }
};

}  // namespace detail

ChangeSubscription::ChangeSubscription(std::shared_ptr<detail::ChangeQueue> queue,
                                       std::weak_ptr<detail::BroadcasterState> owner, uint64_t id)
    : queue_(std::move(queue)), owner_(std::move(owner)), id_(id) {}

// The source is left without a queue, so its destructor's cancel() returns early and does not
// remove the id both now carry.
ChangeSubscription::ChangeSubscription(ChangeSubscription&& other) noexcept
    : queue_(std::move(other.queue_)), owner_(std::move(other.owner_)), id_(other.id_) {}

ChangeSubscription& ChangeSubscription::operator=(ChangeSubscription&& other) noexcept {
    if (this != &other) {
        // Otherwise the queue replaced here would stay registered and go on receiving notices.
        cancel();
        queue_ = std::move(other.queue_);
        owner_ = std::move(other.owner_);
        id_ = other.id_;
    }
    return *this;
}

ChangeSubscription::~ChangeSubscription() { cancel(); }

void ChangeSubscription::cancel() {
    if (!queue_) return;
    queue_->end();
    if (auto owner = owner_.lock()) owner->remove(id_);
    // Only the owner is let go: queue_ stays for reading what is left, and a second cancel() finds
    // nothing to remove.
    owner_.reset();
}

bool ChangeSubscription::isEnded() const {
    if (!queue_) return true;
    std::lock_guard lock(queue_->mutex);
    return queue_->ended;
}

std::optional<UsageChange> ChangeSubscription::next() {
    if (!queue_) return std::nullopt;
    std::unique_lock lock(queue_->mutex);
    queue_->ready.wait(lock, [&] { return queue_->ended || !queue_->changes.empty(); });
    return queue_->takeLocked();
}

std::optional<UsageChange> ChangeSubscription::next(std::chrono::milliseconds timeout) {
    if (!queue_) return std::nullopt;
    std::unique_lock lock(queue_->mutex);
    queue_->ready.wait_for(lock, timeout, [&] { return queue_->ended || !queue_->changes.empty(); });
    return queue_->takeLocked();
}

std::optional<UsageChange> ChangeSubscription::tryNext() {
    if (!queue_) return std::nullopt;
    std::lock_guard lock(queue_->mutex);
    return queue_->takeLocked();
}

ChangeBroadcaster::ChangeBroadcaster() : state_(std::make_shared<detail::BroadcasterState>()) {}

ChangeBroadcaster::~ChangeBroadcaster() {
    std::vector<std::shared_ptr<detail::ChangeQueue>> open;
    {
        std::lock_guard lock(state_->mutex);
        for (auto& [id, queue] : state_->subscribers) open.push_back(std::move(queue));
        state_->subscribers.clear();
    }
    for (const auto& queue : open) queue->end();
}

ChangeSubscription ChangeBroadcaster::subscribe() {
    auto queue = std::make_shared<detail::ChangeQueue>();
    uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->nextId++;
        state_->subscribers.emplace(id, queue);
    }
    return ChangeSubscription(std::move(queue), state_, id);
}

void ChangeBroadcaster::send(const UsageChange& change) {
    // Shared ownership keeps a queue alive if its subscription is destroyed before the push, which
    // then finds it ended and does nothing.
    std::vector<std::shared_ptr<detail::ChangeQueue>> targets;
    {
        std::lock_guard lock(state_->mutex);
        targets.reserve(state_->subscribers.size());
        for (const auto& [id, queue] : state_->subscribers) targets.push_back(queue);
    }
    // Outside the lock, so a subscription ending meanwhile cannot deadlock with a send.
    for (const auto& queue : targets) queue->push(change);
}

size_t ChangeBroadcaster::subscriberCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->subscribers.size();
}

}  // namespace quendar::core
