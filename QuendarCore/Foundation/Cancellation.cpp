/*
 * Keeps a per-thread chain of caller stops: construction makes an object's own token the innermost
 * and destruction restores the previous one, so nested objects must end in reverse order.
 */
#include "Foundation/Cancellation.h"

namespace quendar::core {

namespace {
thread_local const std::stop_token* innermost = nullptr;
}  // namespace

CallerStop::CallerStop(std::stop_token stop) : stop_(std::move(stop)), outer_(innermost) { innermost = &stop_; }

CallerStop::~CallerStop() { innermost = outer_; }

const std::stop_token* CallerStop::current() noexcept { return innermost; }

bool CallerStop::givenUp() noexcept { return innermost != nullptr && innermost->stop_requested(); }

void CallerStop::check() {
    if (givenUp()) throw OperationCancelled();
}

}  // namespace quendar::core
