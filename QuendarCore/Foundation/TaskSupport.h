#pragma once
// What the serial executor and the thread pool share: wrapping a callable into a copyable task
// whose result or exception reaches a std::future, and naming the current thread.

#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quendar::core::detail {

template <typename F>
using TaskResult = std::invoke_result_t<std::decay_t<F>&>;

// The task and the future of its result; the task is copyable so it fits a std::function.
template <typename F>
std::pair<std::function<void()>, std::future<TaskResult<F>>> packageTask(F&& work) {
    auto task = std::make_shared<std::packaged_task<TaskResult<F>()>>(std::forward<F>(work));
    std::future<TaskResult<F>> future = task->get_future();
    return {[task] { (*task)(); }, std::move(future)};
}

// Runs the tasks at once, the last on this thread, and rethrows the first failure once all are
// done. A task that gets no thread runs on this one: slower, not wrong.
void runTogether(const std::vector<std::function<void()>>& tasks);

// Runs the tasks on at most `threads` threads, this one among them, each taking the next task
// not yet taken, and rethrows the first failure once all are done: for more tasks than
// processors, which threads of their own would only make wait for one another.
void runOnThreads(const std::vector<std::function<void()>>& tasks, size_t threads);
// One thread a processor, at least two: the bound for runOnThreads where tasks outnumber processors.
size_t threadsForProcessors();

// Linux keeps at most 15 bytes of a thread's name; longer names are cut.
void nameCurrentThread(std::string_view name);

}  // namespace quendar::core::detail
