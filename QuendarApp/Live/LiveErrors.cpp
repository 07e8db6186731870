/*
 * Sorts failures by their dynamic type, keeping the core errors' technical detail; the
 * exception_ptr form rethrows to recover that type and then uses the same rule.
 */
#include "Live/LiveErrors.h"

#include "Foundation/PriceBookStore.h"
#include "Store/StoreError.h"

namespace quendar::app {

ProviderError LiveErrors::provider(const std::exception& error) {
    // The pointer form of dynamic_cast gives null on a mismatch, so control falls through to the
    // next type.
    if (const auto* provider = dynamic_cast<const ProviderError*>(&error)) return *provider;
    if (const auto* prices = dynamic_cast<const core::PriceBookError*>(&error))
        return ProviderError::invalidPrices(prices->message()).withDetail(prices->technicalDetail());
    if (const auto* store = dynamic_cast<const core::StoreError*>(&error))
        return ProviderError::storage(store->message()).withDetail(store->technicalDetail());
    return ProviderError::storage(error.what());
}

ProviderError LiveErrors::provider(const std::exception_ptr& error) {
    try {
        // The pointer must hold an exception, since rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const std::exception& known) {
        return provider(known);
    } catch (...) {
        return ProviderError::storage("An unexpected error occurred.");
    }
}

}  // namespace quendar::app
