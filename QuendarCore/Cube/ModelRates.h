#pragma once
// Price rates per interned model id for one price book: each model name is resolved once, and a
// run of rows of one model costs a single comparison.

#include <algorithm>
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
        if (model >= -1 && model < interner_.count()) {
            // Kept by id in a short list, not in a table indexed by id: models are few but their
            // ids come from every name, and a model first met late (a new model in today's lines)
            // has an id beyond every session's, which a table would have to reach.
            const auto found = std::find_if(byModel_.begin(), byModel_.end(),
                                            [model](const Resolved& resolved) { return resolved.model == model; });
            if (found != byModel_.end()) {
                rates = found->rates;
            } else {
                rates = resolve(model);
                byModel_.push_back(Resolved{model, rates});
            }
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
        int32_t model = 0;
        const PriceRates* rates = nullptr;
    };

    const PriceRates* resolve(int32_t model) {
        const std::optional<PriceRates>& rates = pricer_.rates(interner_.name(model));
        return rates ? &*rates : nullptr;
    }

    Pricer pricer_;  // its cache holds the rates the pointers point to
    const NameInterner& interner_;
    std::vector<Resolved> byModel_;  // the models met, in the order met
    bool known_ = false;
    int32_t lastModel_ = 0;
    const PriceRates* lastRates_ = nullptr;
};

}  // namespace quendar::core
