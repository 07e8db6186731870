#pragma once
// How the model waits for a blocking provider call: the call runs on a worker thread with a stop
// token, and its end comes back to the GUI thread as an Answer (the value, a failure, or neither
// when the call was cancelled), so each step of a sequence decides what to do next.

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Data/ProviderError.h"
#include "Foundation/Cancellation.h"
#include "Support/GuiTask.h"

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quendar::app {

template <typename T>
struct Answer {
    std::optional<T> value;
    std::exception_ptr error;  // any failure but a cancellation

    bool succeeded() const { return value.has_value(); }
    bool wasCancelled() const { return !value && !error; }
};

// A stop source that is stopped as soon as either of two tokens is.
class JointStop {
public:
    JointStop(const std::stop_token& first, const std::stop_token& second)
        : first_(first, Stopper{&source_}), second_(second, Stopper{&source_}) {}
    JointStop(const JointStop&) = delete;
    JointStop& operator=(const JointStop&) = delete;

    std::stop_token token() const { return source_.get_token(); }

private:
    struct Stopper {
        std::stop_source* source;
        void operator()() const noexcept { source->request_stop(); }
    };
    std::stop_source source_;  // before the callbacks, which may fire while being built
    std::stop_callback<Stopper> first_;
    std::stop_callback<Stopper> second_;
};

// Runs `work(token)` on `pool` (the global pool when null) and finishes on the receiver's thread
// with its answer. Nothing comes back once the receiver is gone (the future is then cancelled).
// The token the work sees is stopped by `token` or by `lifetime`.
template <typename Work>
auto ask(QObject* receiver, std::stop_token token, std::stop_token lifetime, Work work, QThreadPool* pool = nullptr) {
    using Raw = std::invoke_result_t<Work&, std::stop_token>;
    using Result = std::conditional_t<std::is_void_v<Raw>, std::monostate, Raw>;
    auto stop = std::make_shared<JointStop>(token, lifetime);
    auto call = [stop, work = std::move(work)](QPromise<Result>& promise) mutable {
        try {
            const std::stop_token callToken = stop->token();
            if (callToken.stop_requested()) throw core::OperationCancelled();
            if constexpr (std::is_void_v<Raw>) {
                work(callToken);
                promise.addResult(std::monostate{});
            } else {
                promise.addResult(work(callToken));
            }
        } catch (...) {
            promise.setException(std::current_exception());
        }
    };
    QFuture<Result> running = pool ? QtConcurrent::run(pool, std::move(call)) : QtConcurrent::run(std::move(call));

    auto answer = std::make_shared<QPromise<Answer<Result>>>();
    answer->start();
    QFuture<Answer<Result>> answered = answer->future();
    whenEnded(running, receiver, [running, answer]() mutable {
        Answer<Result> outcome;
        if (std::exception_ptr error = detail::failureOf(running)) {
            if (!isCancellation(error)) outcome.error = error;
        } else if (!running.isCanceled() && running.resultCount() > 0) {
            outcome.value = running.takeResult();
        }
        answer->addResult(std::move(outcome));
        answer->finish();
    });
    return answered;
}

inline QFuture<void> readyFuture() { return QtFuture::makeReadyFuture(); }

}  // namespace quendar::app
