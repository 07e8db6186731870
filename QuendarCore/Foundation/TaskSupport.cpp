/*
 * Runs a batch of tasks across short-lived threads and the calling thread, and names threads. Both
 * runners catch each task's exception, join every thread and only then rethrow, so no thread
 * outlives the local state it refers to.
 */
#include "Foundation/TaskSupport.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

namespace quendar::core::detail {

void runTogether(const std::vector<std::function<void()>>& tasks) {
    // One slot per task lets threads record failures without a lock; the lowest task index wins
    // when several fail, not the earliest in time.
    std::vector<std::exception_ptr> failures(tasks.size());
    auto run = [&](size_t i) {
        try {
            tasks[i]();
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(tasks.size());  // nothing may throw between starting and joining them
    for (size_t i = 0; i + 1 < tasks.size(); ++i) {
        try {
            threads.emplace_back(run, i);
        } catch (const std::system_error&) {
            run(i);
        }
    }
    if (!tasks.empty()) run(tasks.size() - 1);
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

void runOnThreads(const std::vector<std::function<void()>>& tasks, size_t threads) {
    std::vector<std::exception_ptr> failures(tasks.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each index to one thread only, so no task runs twice.
        for (size_t i = next++; i < tasks.size(); i = next++) {
            try {
                tasks[i]();
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> workers;
    // The caller is one of the workers, hence the subtraction: 4 threads and 10 tasks give min(4,
    // 10) - 1 = 3 helpers. With no tasks it is 0 - 0, which avoids wrapping below zero.
    const size_t helpers = std::min(std::max<size_t>(threads, 1), tasks.size()) - (tasks.empty() ? 0 : 1);
    workers.reserve(helpers);  // nothing may throw between starting and joining them
    for (size_t i = 0; i < helpers; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads there are take every task
        }
    }
    work();
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

size_t threadsForProcessors() { return std::max<size_t>(std::thread::hardware_concurrency(), 2); }

void nameCurrentThread(std::string_view name) {
    const std::string cut(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace quendar::core::detail
