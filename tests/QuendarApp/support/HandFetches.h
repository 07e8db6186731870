#pragma once
// Fetches that a test answers by hand. Each call blocks its pool thread until the test settles it
// with a value or an error, or until its token is stopped (then it throws OperationCancelled,
// unless it was made to ignore stops). Destroying the set ends every call still waiting.

#include "Foundation/Cancellation.h"
#include "support/AppTestSupport.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace quendar::app::test {

template <typename Value>
class HandFetches {
public:
    HandFetches() = default;
    HandFetches(const HandFetches&) = delete;
    HandFetches& operator=(const HandFetches&) = delete;

    ~HandFetches() {
        {
            std::lock_guard lock(state_->mutex);
            state_->closing = true;
        }
        state_->changed.notify_all();
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [this] { return state_->running == 0; });
    }

    // A fetch whose calls wait for the test. One that ignores stops only returns when settled.
    std::function<Value(std::stop_token)> fetch(bool ignoresStop = false) {
        return [state = state_, ignoresStop](std::stop_token token) -> Value {
            // Made before the lock is taken: on a token already stopped it runs at once.
            std::stop_callback wake(token, [&state] {
                std::lock_guard inner(state->mutex);
                state->changed.notify_all();
            });
            std::unique_lock lock(state->mutex);
            auto call = std::make_shared<Call>(Call{token, std::nullopt, nullptr});
            state->calls.push_back(call);
            ++state->running;
            state->changed.notify_all();
            state->changed.wait(lock, [&] {
                return call->value || call->error || state->closing || (!ignoresStop && token.stop_requested());
            });
            --state->running;
            state->changed.notify_all();
            if (call->value) return *call->value;
            if (call->error) std::rethrow_exception(call->error);
            throw core::OperationCancelled();
        };
    }

    int calls() const {
        std::lock_guard lock(state_->mutex);
        return static_cast<int>(state_->calls.size());
    }
    // Runs the event loop until `count` calls have arrived.
    bool waitForCalls(int count) {
        return waitUntil([&] { return calls() >= count; });
    }
    bool wasStopped(int index) const { return call(index)->token.stop_requested(); }

    void succeed(int index, Value value) {
        settle(index, [&](Call& call) { call.value = std::move(value); });
    }
    template <typename Error>
    void fail(int index, Error error) {
        settle(index, [&](Call& call) { call.error = std::make_exception_ptr(std::move(error)); });
    }

private:
    struct Call {
        std::stop_token token;
        std::optional<Value> value;
        std::exception_ptr error;
    };
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::shared_ptr<Call>> calls;
        int running = 0;
        bool closing = false;
    };

    std::shared_ptr<Call> call(int index) const {
        std::lock_guard lock(state_->mutex);
        return state_->calls.at(static_cast<size_t>(index));
    }
    template <typename Change>
    void settle(int index, Change change) {
        {
            std::lock_guard lock(state_->mutex);
            change(*state_->calls.at(static_cast<size_t>(index)));
        }
        state_->changed.notify_all();
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quendar::app::test
