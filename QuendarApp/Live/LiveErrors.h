#pragma once
// The one rule by which every failure of the usage service becomes the error screens show. A
// cancellation is never passed through it: callers let core::OperationCancelled through first.

#include <exception>

#include "Data/ProviderError.h"

namespace quendar::app {

struct LiveErrors {
    LiveErrors() = delete;

    // A ProviderError unchanged; a price-book error as invalidPrices, a store error and anything
    // else as storage, each with its user-facing text (message() of the core's errors, else what()).
    static ProviderError provider(const std::exception& error);
    static ProviderError provider(const std::exception_ptr& error);
};

}  // namespace quendar::app
