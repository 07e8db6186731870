#pragma once
// The error that ends work cut short on purpose (its owner shut down or the caller gave up). It is
// never a failure to report: error mappings pass it through unwrapped. And the stop of a caller
// that may give up, which long work on the caller's behalf looks at as it goes.

#include <cstddef>
#include <exception>
#include <stop_token>

namespace quendar::core {

class OperationCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

// While one lives on a thread, work done there for its caller (and what the query engine runs for
// it on its own thread) ends with OperationCancelled soon after `stop` is requested. Nested ones
// stack; the innermost holds.
class CallerStop {
public:
    explicit CallerStop(std::stop_token stop);
    ~CallerStop();
    CallerStop(const CallerStop&) = delete;
    CallerStop& operator=(const CallerStop&) = delete;

    // This thread's innermost caller token; null when none.
    static const std::stop_token* current() noexcept;
    // Whether this thread's caller has given up.
    static bool givenUp() noexcept;
    // Throws OperationCancelled once this thread's caller has given up.
    static void check();
    // How often a loop over hundreds of thousands of rows looks at the stop.
    static constexpr size_t rowsBetweenChecks = 4096;

private:
    std::stop_token stop_;
    const std::stop_token* outer_;
};

}  // namespace quendar::core
