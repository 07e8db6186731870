/*
 * Runs queued tasks on a fixed set of threads that share one deque: post adds at the back,
 * postFirst at the front, and drain always takes from the front. The destructor sets stopping_,
 * wakes all threads and joins them.
 */
#include "Foundation/ThreadPool.h"

#include <algorithm>
#include <utility>

namespace quendar::core {

namespace {
// One slot per thread, not per pool: an index does not tell which pool its thread belongs to.
thread_local std::optional<size_t> workerIndex;
}

ThreadPool::ThreadPool(size_t threads, std::string name) {
    threads = std::max<size_t>(threads, 1);
    threads_.reserve(threads);
    for (size_t index = 0; index < threads; ++index)
        threads_.emplace_back([this, index, name] {
            detail::nameCurrentThread(name);
            workerIndex = index;
            drain();
        });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ThreadPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void ThreadPool::postFirst(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_front(std::move(task));
    }
    ready_.notify_one();
}

std::optional<size_t> ThreadPool::currentWorkerIndex() { return workerIndex; }

void ThreadPool::drain() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // Empty here means stopping_ is set, so tasks queued before shutdown still run first.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        [&]() noexcept { task(); }();
    }
}

}  // namespace quendar::core
