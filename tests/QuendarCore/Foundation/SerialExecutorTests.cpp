/*
 * Checks two ways of running work on background threads: an executor that runs tasks one after
 * another on its own thread, and a pool that spreads them over several. Tasks record what they
 * saw, and the tests read it after waiting on a future or after the executor or pool has been
 * destroyed.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/SerialExecutor.h"
#include "Foundation/ThreadPool.h"

using namespace quendar::core;

namespace {

std::string currentThreadName() {
    // Linux limits a thread name to 15 bytes and a terminator, and the call fails with a smaller
    // buffer.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

}  // namespace

TEST(SerialExecutor, RunsTasksOneAtATimeInOrderOnItsNamedThread) {
    std::vector<int> order;  // touched only on the executor
    std::atomic<int> running = 0, overlapped = 0;
    std::vector<std::future<std::string>> names;
    {
        SerialExecutor executor("qm.test-executor-long-name");
        for (int i = 0; i < 50; ++i) {
            executor.post([&, i] {
                // A count above one means that two tasks overlap; atomics keep the count right
                // even then.
                if (++running > 1) ++overlapped;
                order.push_back(i);
                --running;
            });
        }
        names.push_back(executor.submit([] { return currentThreadName(); }));
        EXPECT_FALSE(executor.isCurrent());
        EXPECT_TRUE(executor.run([&] { return executor.isCurrent(); }));
    }  // destruction runs what was queued
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[i] = i;
    // The executor is gone by now, so the plain vector can be read without a lock.
    EXPECT_EQ(order, expected);
    EXPECT_EQ(overlapped.load(), 0);
    EXPECT_EQ(names[0].get(), "qm.test-executo");  // cut to 15 bytes
}

TEST(SerialExecutor, PassesExceptionsAndNeverWaitsForItself) {
    SerialExecutor executor("qm.test");
    auto failing = executor.submit([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
    EXPECT_THROW(executor.run([] { throw std::logic_error("again"); }), std::logic_error);
    // Work already on the executor that calls run() again runs inline instead of deadlocking.
    EXPECT_EQ(executor.run([&] { return executor.run([] { return 7; }) + 1; }), 8);
}

TEST(ThreadPool, RunsInParallelAndTellsEachThreadItsIndex) {
    ThreadPool pool(4, "qm.test-pool");
    EXPECT_EQ(ThreadPool::currentWorkerIndex(), std::nullopt);
    std::atomic<int> arrived = 0;
    std::vector<std::future<size_t>> indexes;
    // Four tasks that each wait for all four to have started: only possible on four threads.
    for (int i = 0; i < 4; ++i)
        indexes.push_back(pool.submit([&] {
            ++arrived;
            // With too few threads the tasks would wait for each other for ever. The deadline
            // turns that into a failed comparison of the indexes below.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (arrived.load() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            return ThreadPool::currentWorkerIndex().value();
        }));
    std::set<size_t> seen;
    for (auto& index : indexes) seen.insert(index.get());
    EXPECT_EQ(seen, (std::set<size_t>{0, 1, 2, 3}));
    EXPECT_THROW(pool.submit([]() -> int { throw std::runtime_error("x"); }).get(), std::runtime_error);
    // A pool without threads could never run a task, so a size of zero is raised to one.
    EXPECT_EQ(ThreadPool(0, "qm.none").size(), 1u);
}

TEST(ThreadPool, ATaskPostedFirstRunsAheadOfThoseWaiting) {
    std::vector<std::string> order;  // one thread: touched by one task at a time
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        ThreadPool pool(1, "qm.test-first");
        pool.post([released] { released.wait(); });  // holds the only thread
        pool.post([&] { order.push_back("a"); });
        pool.post([&] { order.push_back("b"); });
        // This goes ahead of a and b even if the worker hasn't yet picked up the waiting task.
        pool.postFirst([&] { order.push_back("first"); });
        // Has to happen before the scope ends: the pool's destructor runs what is queued and would
        // otherwise wait for ever on the first task.
        release.set_value();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"first", "a", "b"}));
}
