#pragma once
// Price rates per interned model id for one price book: each model name is resolved once, and a
// run of rows of one model costs a single comparison.

#include <cstdint>
#include <vector>

#include "Cube/NameInterner.h"
#include "Foundation/PriceBook.h"
#include "Foundation/Pricer.h"

namespace quendar::core {

class ModelRates {
public:
    ModelRates(const PriceBook& book, const NameInterner& interner)
        : pricer_(book), interner_(interner) {}

    // Null when the model has no rates.
    const PriceRates* of(int32_t model) {
        if (known_ && model == lastModel_) return lastRates_;
        const PriceRates* rates = nullptr;
        const size_t slot = static_cast<size_t>(static_cast<int64_t>(model) + 1);
        if (model >= -1 && model < interner_.count()) {
            // Grown to the largest model id met, not to every name: models are few, names many,
            // and a view of a few new rows should not pay for all of them.
            if (slot >= byModel_.size()) byModel_.resize(slot + 1);
            Resolved& resolved = byModel_[slot];
            if (!resolved.known) resolved = Resolved{true, resolve(model)};
            rates = resolved.rates;
        } else {
            rates = resolve(model);  // not an id of the names: reads as the empty name
        }
        known_ = true;
        lastModel_ = model;
        lastRates_ = rates;
        return rates;
    }

private:
    struct Resolved {
        bool known = false;
        const PriceRates* rates = nullptr;
    };

    const PriceRates* resolve(int32_t model) {
        const std::optional<PriceRates>& rates = pricer_.rates(interner_.name(model));
        return rates ? &*rates : nullptr;
    }

    Pricer pricer_;  // its cache holds the rates the pointers point to
    const NameInterner& interner_;
    std::vector<Resolved> byModel_;  // index id + 1
    bool known_ = false;
    int32_t lastModel_ = 0;
    const PriceRates* lastRates_ = nullptr;
};

}  // namespace quendar::core
