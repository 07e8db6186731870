#pragma once
// The error that ends work cut short on purpose (its owner shut down or the caller gave up). It is
// never a failure to report: error mappings pass it through unwrapped.

#include <exception>

namespace quendar::core {

class OperationCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

}  // namespace quendar::core
