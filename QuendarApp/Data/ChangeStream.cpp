/*
 * Keeps one pending and one finished flag under a single mutex; signal and finish set them and
 * wake the waiters, while next and tryNext take the pending one.
 */
#include "Data/ChangeStream.h"

namespace quendar::app {

void ChangeStream::signal() {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        pending_ = true;
    }
    changed_.notify_all();
}

void ChangeStream::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

bool ChangeStream::next(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [this] { return pending_ || finished_; });
    // The flag decides, not the reason for waking, so a signal already waiting wins over a finish
    // or a stop.
    if (!pending_) return false;
    pending_ = false;
    return true;
}

bool ChangeStream::tryNext() {
    std::lock_guard lock(mutex_);
    if (!pending_) return false;
    pending_ = false;
    return true;
}

bool ChangeStream::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

}  // namespace quendar::app
