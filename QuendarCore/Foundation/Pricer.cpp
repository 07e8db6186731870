/*
 * Looks up a model's rates in the last answer, then the cache, then the book, and prices raw
 * measures with them.
 */
#include "Foundation/Pricer.h"

namespace quendar::core {

const std::optional<PriceRates>& Pricer::rates(std::string_view modelId) {
    // The null check comes first because lastId_ starts empty and would match an empty model id.
    if (lastRates_ && modelId == lastId_) return *lastRates_;
    auto found = cache_.find(modelId);
    if (found == cache_.end()) {
        std::optional<PriceRates> resolved;
        if (auto match = book_.resolve(modelId)) resolved = match->entry.rates;
        found = cache_.emplace(std::string(modelId), resolved).first;
    }
    // Map nodes never move, so the stored key and value outlive later insertions.
    lastId_ = found->first;
    lastRates_ = &found->second;
    return found->second;
}

UsageMeasure Pricer::price(std::string_view modelId, const RawMeasure& raw) {
    const std::optional<PriceRates>& modelRates = rates(modelId);
    return UsageMeasure::priced(raw, modelRates ? &*modelRates : nullptr);
}

}  // namespace quendar::core
