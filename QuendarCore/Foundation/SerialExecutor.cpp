/*
 * Runs posted tasks one at a time on its own thread: post queues under mutex_ and signals ready_,
 * drain takes tasks from the front, and the destructor sets stopping_ and joins once the queue is
 * empty.
 */
#include "Foundation/SerialExecutor.h"

#include <utility>

namespace quendar::core {

SerialExecutor::SerialExecutor(std::string name) : name_(std::move(name)) {
    thread_ = std::thread([this] {
        detail::nameCurrentThread(name_);
        drain();
    });
}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_one();
    thread_.join();
}

void SerialExecutor::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void SerialExecutor::drain() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and nothing left
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Called with the lock released, so a task may post more work; noexcept makes an escaping
        // exception end in std::terminate.
        [&]() noexcept { task(); }();
    }
}

}  // namespace quendar::core
