#include "Model/ViewStateSaver.h"

#include <pthread.h>

#include <exception>
#include <utility>

namespace quendar::app {

namespace {

// A state that keeps changing is still written this often.
constexpr std::chrono::seconds kLongestDelay {2};

}  // namespace

ViewStateSaver::ViewStateSaver(Write write, std::optional<PersistedState> saved, std::chrono::milliseconds quietTime)
    : write_(std::move(write)), quietTime_(quietTime), last_(std::move(saved)) {
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

ViewStateSaver::~ViewStateSaver() {
    // The thread writes what is still pending before it ends.
    thread_.request_stop();
    thread_.join();
}

void ViewStateSaver::save(const PersistedState& state) {
    {
        std::lock_guard lock(mutex_);
        if (last_ == state) return;
        last_ = state;
        pending_ = state;
        ++handed_;
    }
    wake_.notify_all();
}

void ViewStateSaver::flush() {
    std::unique_lock lock(mutex_);
    const uint64_t target = handed_;
    if (done_ >= target) return;
    hurry_ = true;
    wake_.notify_all();
    written_.wait(lock, [&] { return done_ >= target; });
    hurry_ = false;
}

void ViewStateSaver::run(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "qm.viewstate");
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, stop, [&] { return pending_.has_value(); });
        if (!pending_) return;  // stopped with nothing left to write
        // Wait for a quiet moment, so a burst ends in one write of its last state.
        const auto first = std::chrono::steady_clock::now();
        while (!hurry_ && !stop.stop_requested() && std::chrono::steady_clock::now() - first < kLongestDelay) {
            const uint64_t seen = handed_;
            if (!wake_.wait_for(lock, stop, quietTime_, [&] { return handed_ != seen || hurry_; })) break;
        }
        const PersistedState state = std::move(*pending_);
        pending_.reset();
        const uint64_t number = handed_;
        lock.unlock();
        try {
            write_(state);
        } catch (const std::exception&) {
            // The store reports its own failures; the next state is written all the same.
        }
        lock.lock();
        done_ = number;
        written_.notify_all();
    }
}

}  // namespace quendar::app
