#include "Foundation/TaskSupport.h"

#include <pthread.h>

#include <exception>
#include <string>
#include <system_error>
#include <thread>

namespace quendar::core::detail {

void runTogether(const std::vector<std::function<void()>>& tasks) {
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

void nameCurrentThread(std::string_view name) {
    const std::string cut(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace quendar::core::detail
