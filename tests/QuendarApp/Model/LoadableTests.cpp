/*
 * Drives a Loadable through loads whose answers the test gives by hand, so that overlap, failure
 * and cancellation happen in a fixed order. A load starts an operation that waits in the harness;
 * the test first waits until the operation has arrived, then answers it, then waits for the
 * returned future before it looks at the value. Checking before the future has finished would race
 * with the answer.
 */
#include "Model/Loadable.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Data/ProviderError.h"
#include "support/AppTestSupport.h"
#include "support/StubProvider.h"

using namespace quendar::app;
using quendar::app::test::HandAnswered;
using quendar::app::test::waitUntil;

namespace {

// A loadable of texts whose loads the test answers one by one.
struct Harness {
    Loadable<std::string> loadable;
    // Declared after the loadable and so destroyed before it; the destructor body below runs ahead
    // of both.
    HandAnswered<std::string, std::string> calls;

    // No call may still wait on `calls` once it goes.
    ~Harness() {
        // Answering comes before the wait for the pool: an operation still waiting for its answer
        // would keep its thread busy, and waitForDone would not return.
        calls.answerAlways(std::string("teardown"));
        QThreadPool::globalInstance()->waitForDone();
    }

    // The key is captured by value because the operation can run after this call has returned. The
    // harness is captured as a bare pointer, so it has to outlive its operations, which the
    // destructor sees to.
    QFuture<void> load(const std::string& key, bool force = false, std::stop_token token = {}) {
        return loadable.load(LoadableKey(key), force, [this, key](std::stop_token stop) { return calls.call(stop, key); },
                             token);
    }
    // Counts the calls still unanswered, not those made so far, so after an answer the same count
    // can be waited for again.
    bool waitForCalls(int count) {
        return waitUntil([&] { return calls.waiting() == count; });
    }
    std::string shown() const { return loadable.value() ? *loadable.value() : "<none>"; }
    bool isLoading() const { return std::holds_alternative<Loadable<std::string>::Loading>(loadable.phase()); }
    // The pointer leads into the loadable's current phase: use it before the phase can change
    // again.
    const std::string* failure() const {
        auto* failed = std::get_if<Loadable<std::string>::Failed>(&loadable.phase());
        return failed ? &failed->message : nullptr;
    }
};

}  // namespace

TEST(Loadable, LoadsOnceForAKeyAndKeepsTheValueVisibleWhileRefreshing) {
    Harness h;
    QFuture<void> first = h.load("A");
    EXPECT_TRUE(h.isLoading());
    ASSERT_TRUE(h.waitForCalls(1));
    h.calls.answer("a1");
    ASSERT_TRUE(waitUntil([&] { return first.isFinished(); }));
    EXPECT_EQ(h.shown(), "a1");
    EXPECT_FALSE(h.loadable.isRefreshing());

    h.load("A");  // the shown key again: no operation
    // This is the total of calls made, so 1 shows that the second load did not reach the
    // operation.
    EXPECT_EQ(h.calls.calls(), 1);
    EXPECT_FALSE(h.loadable.isRefreshing());

    QFuture<void> forced = h.load("A", true);
    EXPECT_TRUE(h.loadable.isRefreshing());
    ASSERT_TRUE(h.waitForCalls(1));
    EXPECT_EQ(h.shown(), "a1");
    h.calls.answer("a2");
    ASSERT_TRUE(waitUntil([&] { return forced.isFinished(); }));
    EXPECT_EQ(h.shown(), "a2");
    EXPECT_FALSE(h.loadable.isRefreshing());
}

TEST(Loadable, OnlyTheNewestCallDecides) {
    Harness h;
    QFuture<void> a = h.load("A");
    ASSERT_TRUE(h.waitForCalls(1));
    QFuture<void> b = h.load("B");
    ASSERT_TRUE(h.waitForCalls(2));
    h.calls.answer("from A, late");  // the oldest waiting call is A's
    h.calls.answer("from B");
    // Both futures must be finished, or the check could pass before A's late answer had been
    // handled.
    ASSERT_TRUE(waitUntil([&] { return a.isFinished() && b.isFinished(); }));
    EXPECT_EQ(h.shown(), "from B");

    // B is shown; a load of C runs when an unforced call for B comes: C's value is then dropped.
    QFuture<void> c = h.load("C");
    ASSERT_TRUE(h.waitForCalls(1));
    EXPECT_TRUE(h.loadable.isRefreshing());
    // B's value is already shown, so no operation runs, yet the call still counts as the newest:
    // it ends the refreshing at once and C's pending answer loses its say.
    h.load("B");
    EXPECT_FALSE(h.loadable.isRefreshing());
    h.calls.answer("from C");
    ASSERT_TRUE(waitUntil([&] { return c.isFinished(); }));
    EXPECT_EQ(h.shown(), "from B");
}

TEST(Loadable, AFailureReplacesTheValueAndForgetsTheKey) {
    Harness h;
    // The spy is set up before the first load so that the change to loading is counted too.
    QSignalSpy phases(&h.loadable, &LoadableBase::phaseChanged);
    QFuture<void> first = h.load("A");
    ASSERT_TRUE(h.waitForCalls(1));
    h.calls.answer("a1");
    ASSERT_TRUE(waitUntil([&] { return first.isFinished(); }));

    QFuture<void> failing = h.load("A", true);
    ASSERT_TRUE(h.waitForCalls(1));
    h.calls.fail(ProviderError::storage("disk gone"));
    ASSERT_TRUE(waitUntil([&] { return failing.isFinished(); }));
    ASSERT_NE(h.failure(), nullptr);
    EXPECT_EQ(*h.failure(), "The usage database could not be read. disk gone");
    EXPECT_FALSE(h.loadable.isRefreshing());

    h.load("A");  // not forced, yet it runs again
    // This call is left waiting on purpose; the harness answers it when it is destroyed.
    EXPECT_TRUE(h.waitForCalls(1));
    // The forced load adds no signal when it starts, because the loaded phase stays in place
    // during a refresh.
    EXPECT_EQ(phases.count(), 4);  // loading, loaded, failed, loading
}

TEST(Loadable, CancellationIsNoFailure) {
    Harness h;
    std::stop_source caller;
    QFuture<void> cancelled = h.load("A", false, caller.get_token());
    ASSERT_TRUE(h.waitForCalls(1));
    caller.request_stop();  // the operation's wait ends with the cancellation error
    ASSERT_TRUE(waitUntil([&] { return cancelled.isFinished(); }));
    EXPECT_TRUE(h.isLoading());
    EXPECT_FALSE(h.loadable.isRefreshing());

    // A value that still arrives after the caller gave up changes nothing.
    h.calls.answerAlways(std::string("a1"));
    // The cancelled load must not count as having loaded A; otherwise this unforced call would run
    // nothing and no value would appear.
    QFuture<void> shown = h.load("A");
    ASSERT_TRUE(waitUntil([&] { return shown.isFinished(); }));
    std::stop_source late;
    h.calls.answerAlways([&late] {
        // The stop is requested inside the operation, so the value is returned after the caller
        // has given up. It is dropped and "a1" stays.
        late.request_stop();
        return std::string("late");
    });
    QFuture<void> dropped = h.load("B", false, late.get_token());
    EXPECT_TRUE(h.loadable.isRefreshing());
    ASSERT_TRUE(waitUntil([&] { return dropped.isFinished(); }));
    EXPECT_EQ(h.shown(), "a1");
    EXPECT_TRUE(h.loadable.isRefreshing());
}
