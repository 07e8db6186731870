#pragma once
// The application's tasks on the GUI thread. A GuiTask is a cancel token plus a future of its end;
// its body awaits with QFuture::then(context, …) continuations on the GUI thread, holds objects
// weakly (QPointer, or a context that drops the continuation when it goes) and tests its token at
// each step: cancellation is cooperative. Blocking calls run on the global pool (runBlocking) and
// come back to a receiver on the GUI thread (deliver); a cancelled call ends with the core's
// OperationCancelled, passed through unwrapped and never reported as a failure.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/Cancellation.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace quendar::app {

class GuiTask {
public:
    // The body runs on the context's thread and returns the future of its own end.
    using Body = std::function<QFuture<void>(std::stop_token)>;

    // No task: not running, cancel() does nothing, finished() is already finished.
    GuiTask() = default;

    // Posts the body to the context's thread; it starts once the current event has been handled,
    // never inside this call. When the context is destroyed first, the body never runs.
    static GuiTask start(QObject* context, Body body);

    // Asks the body to stop; it sees this through its token at its next step.
    void cancel() const;
    bool isCancelled() const;
    std::stop_token token() const;

    // Finishes once the body's future has ended, however it ended (value, error, cancellation), or
    // once the body can no longer run. Never cancelled and never failed, so
    // finished().then(context, …) always runs while its context lives.
    QFuture<void> finished() const;
    bool isFinished() const;

    bool isNull() const { return state_ == nullptr; }
    // The same task, not merely an equal one.
    friend bool operator==(const GuiTask&, const GuiTask&) = default;

private:
    struct State;
    struct Launch;
    explicit GuiTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

namespace detail {

// A future of an end that comes once: finish() may be called from any thread and any number of
// times (Qt 6.4 runs a promise's continuation again on every finish), and destruction finishes it
// too, so a dropped owner never leaves an awaiter hanging.
class Completion {
public:
    Completion() { promise_.start(); }
    ~Completion() { finish(); }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    // A flag rather than std::call_once: finishing runs same-thread continuations at once, and one
    // of them may finish this completion again (a sleep whose continuation stops its own token).
    void finish() {
        if (finished_.exchange(true)) return;
        promise_.finish();
    }
    QFuture<void> future() { return promise_.future(); }

private:
    std::atomic<bool> finished_{false};
    QPromise<void> promise_;
};

// The error a finished future holds, with QtConcurrent's QUnhandledException unwrapped.
std::exception_ptr failureOf(const QFuture<void>& future);

template <typename T>
std::exception_ptr failureOf(const QFuture<T>& future) {
    return failureOf(QFuture<void>(future));
}

}  // namespace detail

// True for the core's OperationCancelled, also when QtConcurrent wrapped it.
bool isCancellation(const std::exception_ptr& error);

// Runs `then` on the context's thread once `future` has ended, however it ended, and never inside
// this call. Nothing runs when the context is destroyed first. The returned future finishes after
// `then` has run or has been dropped, and is never cancelled.
template <typename T, typename F>
QFuture<void> whenEnded(const QFuture<T>& future, QObject* context, F then) {
    auto end = std::make_shared<detail::Completion>();
    QFuture<void> ended = end->future();
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, then = std::move(then), end]() mutable {
                         watcher->deleteLater();
                         then();
                         end->finish();
                     });
    watcher->setFuture(future);
    return ended;
}

// Ends every wait of whenEnded (and so of ask and deliver) whose context is `context`, running
// none of them. For the body of a destructor: Qt runs a then(context, …) continuation at once when
// the future it follows ends, and members going one by one end such futures, so a class whose
// continuations touch its members ends their waits while every member still stands.
void endWaitsOf(QObject* context);

// Runs `work(token)` on the global thread pool. A token already stopped when the pool reaches it
// ends the call with OperationCancelled without running it. Every exception reaches the future as
// it was thrown.
template <typename Work>
auto runBlocking(std::stop_token token, Work work) -> QFuture<std::invoke_result_t<Work&, std::stop_token>> {
    using Result = std::invoke_result_t<Work&, std::stop_token>;
    // Our own catch: QtConcurrent would wrap anything that is not a QException.
    return QtConcurrent::run([token = std::move(token), work = std::move(work)](QPromise<Result>& promise) mutable {
        try {
            if (token.stop_requested()) throw core::OperationCancelled();
            if constexpr (std::is_void_v<Result>)
                work(token);
            else
                promise.addResult(work(token));
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

// Hands the outcome of `future` to `receiver` on its thread: onValue with the result (taken out of
// the future; no argument for a void future), onFailure with any error but a cancellation. Neither
// runs when the work was cancelled or the receiver is gone. The returned future finishes when that
// is decided, and is never cancelled, so an await can follow it.
template <typename T, typename OnValue, typename OnFailure>
QFuture<void> deliver(const QFuture<T>& future, QObject* receiver, OnValue onValue, OnFailure onFailure) {
    return whenEnded(future, receiver, [future, onValue = std::move(onValue), onFailure = std::move(onFailure)]() mutable {
        if (std::exception_ptr error = detail::failureOf(future)) {
            if (!isCancellation(error)) onFailure(error);
            return;
        }
        if (future.isCanceled()) return;
        if constexpr (std::is_void_v<T>) {
            onValue();
        } else {
            if (future.resultCount() == 0) return;
            QFuture<T> owned = future;
            onValue(owned.takeResult());
        }
    });
}

// runBlocking and deliver in one: the usual road of a provider call.
template <typename Work, typename OnValue, typename OnFailure>
QFuture<void> runAndDeliver(QObject* receiver, std::stop_token token, Work work, OnValue onValue, OnFailure onFailure) {
    return deliver(runBlocking(std::move(token), std::move(work)), receiver, std::move(onValue), std::move(onFailure));
}

}  // namespace quendar::app
