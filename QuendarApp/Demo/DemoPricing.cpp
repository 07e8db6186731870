/*
 * Copies the core's default price entries, in their order, into the app's own rows, deriving each
 * id from the entry's pattern alone and carrying all five rates over.
 */
#include "Demo/DemoPricing.h"

#include "Foundation/PriceBook.h"
#include "Live/StableID.h"

namespace quendar::app {

std::vector<PriceEntry> DemoPricing::defaults() {
    std::vector<PriceEntry> entries;
    for (const core::PriceEntry& entry : core::PriceBook::defaults().entries) {
        const core::PriceRates& r = entry.rates;
        entries.push_back(PriceEntry{StableID::uuid(entry.pattern), entry.pattern, r.input, r.output, r.cacheRead,
                                     r.cacheWrite5m, r.cacheWrite1h});
    }
    return entries;
}

}  // namespace quendar::app
