#pragma once
// A fixed number of named threads taking tasks from one shared queue, for work that may run in
// parallel. Each thread knows its index, so callers can keep per-thread state (buffers) by index.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/TaskSupport.h"

namespace quendar::core {

class ThreadPool {
public:
    // At least one thread; every thread is named `name` (at most 15 bytes are kept).
    ThreadPool(size_t threads, std::string name);
    // Runs every task already handed over, then ends the threads. Must not be called from one of them.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    size_t size() const { return threads_.size(); }

    // Fire and forget. The task must not throw: an exception escaping it ends the program.
    void post(std::function<void()> task);
    // Ahead of every task waiting: for work that frees what would otherwise stay held until the
    // queue reached it.
    void postFirst(std::function<void()> task);

    // The result or the exception of `work` arrives through the future.
    template <typename F>
    std::future<detail::TaskResult<F>> submit(F&& work) {
        auto [task, future] = detail::packageTask(std::forward<F>(work));
        post(std::move(task));
        return std::move(future);
    }

    // The index (0 ..< size()) of the pool thread calling; absent outside any pool.
    static std::optional<size_t> currentWorkerIndex();

private:
    void drain();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace quendar::core
