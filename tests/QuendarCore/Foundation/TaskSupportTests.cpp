#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/TaskSupport.h"

namespace quendar::core {
namespace {

// More tasks than threads: each runs once, on no more threads than allowed, and a failure comes
// out only once every task has run.
TEST(RunOnThreads, RunsEveryTaskOnceOnAtMostTheThreadsGiven) {
    for (const size_t threads : {size_t{1}, size_t{3}, size_t{64}}) {
        SCOPED_TRACE(threads);
        std::vector<std::atomic<int>> runs(40);
        std::mutex mutex;
        std::set<std::thread::id> seen;
        std::vector<std::function<void()>> tasks;
        for (size_t i = 0; i < runs.size(); ++i) {
            tasks.emplace_back([&, i] {
                ++runs[i];
                std::lock_guard lock(mutex);
                seen.insert(std::this_thread::get_id());
            });
        }
        tasks[5] = [&] {
            ++runs[5];
            throw std::runtime_error("task 5");
        };
        EXPECT_THROW(detail::runOnThreads(tasks, threads), std::runtime_error);
        for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
        EXPECT_LE(seen.size(), threads);
        if (threads == 1) {
            EXPECT_EQ(seen, std::set{std::this_thread::get_id()});
        }
    }
    detail::runOnThreads({}, 4);  // nothing to run
}

}  // namespace
}  // namespace quendar::core
