#pragma once
// One named thread that runs the tasks handed to it one at a time, in the order given: the home of
// an object whose state only that thread touches.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "Foundation/TaskSupport.h"

namespace quendar::core {

class SerialExecutor {
public:
    // `name` becomes the thread's name (at most 15 bytes are kept).
    explicit SerialExecutor(std::string name);
    // Runs every task already handed over, then ends the thread.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Fire and forget. The task must not throw: an exception escaping it ends the program.
    void post(std::function<void()> task);

    // The result or the exception of `work` arrives through the future.
    template <typename F>
    std::future<detail::TaskResult<F>> submit(F&& work) {
        auto [task, future] = detail::packageTask(std::forward<F>(work));
        post(std::move(task));
        return std::move(future);
    }

    // Runs `work` on the executor and waits for it, passing its exception on. Called from the
    // executor's own thread it runs at once, so work already there never waits for itself.
    template <typename F>
    detail::TaskResult<F> run(F&& work) {
        if (isCurrent()) return work();
        return submit(std::forward<F>(work)).get();
    }

    // True on the executor's own thread.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    const std::string& name() const { return name_; }

private:
    void drain();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quendar::core
