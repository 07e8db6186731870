/*
 * Checks how asynchronous work is tied to the GUI thread and how it ends. A GuiTask runs a body on
 * its context's thread and lasts until the future returned by that body ends; runAndDeliver runs a
 * blocking call on another thread and brings its value or failure back to the receiver's thread.
 * Cancelling a task reaches such a call through the stop token handed down to it. The tests drive
 * the event loop themselves, because neither the start nor the delivery happens without it.
 */
#include "Support/GuiTask.h"
#include "support/AppTestSupport.h"

#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

using quendar::app::GuiTask;
using quendar::app::runAndDeliver;
using quendar::app::test::waitUntil;
using quendar::core::OperationCancelled;

namespace {

// How a body's future ends, for the table below.
enum class BodyEnd { value, failure, cancelledFuture, throwsAtOnce };

// Expects a promise that has been started. The throwing case leaves before finish(), so the body
// hands back no future at all; the other cases finish the promise and return its future.
QFuture<void> bodyEnding(BodyEnd end, QPromise<void>& promise) {
    switch (end) {
    case BodyEnd::value: break;
    case BodyEnd::failure: promise.setException(std::make_exception_ptr(std::runtime_error("boom"))); break;
    case BodyEnd::cancelledFuture: promise.future().cancel(); break;
    case BodyEnd::throwsAtOnce: throw std::runtime_error("boom");
    }
    promise.finish();
    return promise.future();
}

}  // namespace

TEST(GuiTask, StartsAfterTheCurrentEventAndEndsWithItsBody) {
    QObject context;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    bool ran = false;
    GuiTask task = GuiTask::start(&context, [&](std::stop_token) {
        ran = true;
        EXPECT_EQ(QThread::currentThread(), context.thread());
        return promise->future();
    });
    // start() only schedules the body, so the caller can store the handle before any of it runs.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(waitUntil([&] { return ran; }));
    // Gives the task a chance to end too early; it must still wait for the body's future.
    QCoreApplication::processEvents();
    EXPECT_FALSE(task.isFinished());

    promise->finish();
    EXPECT_TRUE(waitUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(task.finished().isCanceled());
}

TEST(GuiTask, EndsNormallyHoweverItsBodyEnds) {
    for (BodyEnd end : {BodyEnd::value, BodyEnd::failure, BodyEnd::cancelledFuture, BodyEnd::throwsAtOnce}) {
        SCOPED_TRACE(static_cast<int>(end));
        QObject context;
        QPromise<void> promise;
        promise.start();
        GuiTask task = GuiTask::start(&context, [&](std::stop_token) { return bodyEnding(end, promise); });
        bool awaited = false;
        // A plain continuation is skipped when its future is cancelled or holds an exception, so
        // this flag is set only if the task ended normally.
        task.finished().then(&context, [&] { awaited = true; });
        EXPECT_TRUE(waitUntil([&] { return awaited; }));
    }
}

TEST(GuiTask, AContextGoneBeforeTheStartNeverRunsTheBodyButTheTaskEnds) {
    auto context = std::make_unique<QObject>();
    bool ran = false;
    GuiTask task = GuiTask::start(context.get(), [&](std::stop_token) {
        ran = true;
        return QFuture<void>();
    });
    // The context dies between the scheduling and the event that would run the body. The body must
    // be dropped, yet the task must finish, or whoever awaits it would wait for good.
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(task.isFinished());
}

TEST(GuiTask, AnEmptyHandleIsFinishedAndIgnoresCancel) {
    GuiTask none;
    none.cancel();
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(none.isFinished());
    EXPECT_FALSE(none.isCancelled());
}

// A blocking call under a task: the value comes back on the GUI thread; cancelling the task stops
// the call through its token, and the cancellation is neither a value nor a failure.
TEST(RunAndDeliver, BringsTheValueBackToTheGuiThread) {
    QObject receiver;
    std::optional<std::string> value;
    QThread* workThread = nullptr;
    QThread* valueThread = nullptr;
    // The empty stop token can never request a stop, so the call runs to its end.
    runAndDeliver(
        &receiver, {},
        [&](std::stop_token) {
            workThread = QThread::currentThread();
            return std::string("overview");
        },
        [&](std::string result) {
            valueThread = QThread::currentThread();
            value = std::move(result);
        },
        [](std::exception_ptr) { ADD_FAILURE() << "no failure expected"; });
    ASSERT_TRUE(waitUntil([&] { return value.has_value(); }));
    EXPECT_EQ(*value, "overview");
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(valueThread, QThread::currentThread());
}

TEST(RunAndDeliver, HandsOverAFailureUnwrapped) {
    QObject receiver;
    std::string message;
    QFuture<void> done = runAndDeliver(
        &receiver, {}, [](std::stop_token) -> int { throw std::runtime_error("The database is locked."); },
        [](int) { ADD_FAILURE() << "no value expected"; },
        [&](std::exception_ptr error) {
            // Rethrowing works as a type check: the original std::runtime_error must arrive here,
            // not a wrapper around it.
            try {
                std::rethrow_exception(error);
            } catch (const std::runtime_error& failure) {
                message = failure.what();
            }
        });
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    EXPECT_EQ(message, "The database is locked.");
}

TEST(RunAndDeliver, ACancelledCallReportsNothing) {
    QObject context;
    // Atomic because the worker thread sets it while the test thread polls it.
    std::atomic<bool> entered = false;
    bool reported = false;
    GuiTask task = GuiTask::start(&context, [&](std::stop_token token) {
        return runAndDeliver(
            &context, token,
            [&](std::stop_token callToken) {
                entered = true;
                while (!callToken.stop_requested()) QThread::msleep(1);
                throw OperationCancelled();
                // Never reached, but it gives the lambda the return type int that the value
                // callback takes.
                return 0;
            },
            [&](int) { reported = true; }, [&](std::exception_ptr) { reported = true; });
    });
    // Cancelling only once the call is running makes sure the stop travels through the token into
    // a call in progress.
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    task.cancel();
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(reported);

    // A token stopped before the pool reaches the call: the call never runs.
    std::stop_source stopped;
    stopped.request_stop();
    bool called = false;
    // A call that returns nothing is paired with a value callback without arguments.
    QFuture<void> done = runAndDeliver(
        &context, stopped.get_token(), [&](std::stop_token) { called = true; }, [&] { reported = true; },
        [&](std::exception_ptr) { reported = true; });
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(reported);
}

TEST(RunAndDeliver, AReceiverGoneBeforeTheAnswerGetsNothingAndTheAwaitEnds) {
    auto receiver = std::make_unique<QObject>();
    // Both flags are shared with the worker by value, so they stay valid however long the call
    // runs.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    bool delivered = false;
    QFuture<void> done = runAndDeliver(
        receiver.get(), {},
        [release, answered](std::stop_token) {
            while (!*release) QThread::msleep(1);
            *answered = true;
            return 7;
        },
        [&](int) { delivered = true; }, [&](std::exception_ptr) { delivered = true; });
    // The call is still blocked here, so the receiver is gone before there is an answer.
    receiver.reset();
    *release = true;
    // Waits for the call as well as the future, because the future's end alone does not show that
    // the answer was produced.
    ASSERT_TRUE(waitUntil([&] { return done.isFinished() && answered->load(); }));
    // Runs a delivery that might still be queued, so the check below would catch it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done.isCanceled());
    EXPECT_FALSE(delivered);
}

// A continuation on the same thread runs inside finish(); finishing again from there must return,
// not wait on the first call (a sleep whose continuation stops its own token does this).
TEST(Completion, FinishingAgainFromItsOwnContinuationReturns) {
    auto completion = std::make_shared<quendar::app::detail::Completion>();
    QObject context;
    bool ran = false;
    const QFuture<void> next = completion->future().then(&context, [&] {
        ran = true;
        completion->finish();
    });
    // Returns only if the nested finish() does; if that one waited for this call, the test would
    // hang here.
    completion->finish();
    EXPECT_TRUE(waitUntil([&] { return ran; }));
}
