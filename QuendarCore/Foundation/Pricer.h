#pragma once
// Rates of a price book remembered per model id, for one computation that prices many rows.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Foundation/PriceBook.h"
#include "Foundation/UsageMeasure.h"

namespace quendar::core {

class Pricer {
public:
    explicit Pricer(PriceBook book) : book_(std::move(book)) {}
    // The remembered last answer points into this pricer's own cache, so copies start without it.
    Pricer(const Pricer& other) : book_(other.book_), cache_(other.cache_) {}
    Pricer& operator=(const Pricer& other) {
        book_ = other.book_;
        cache_ = other.cache_;
        lastRates_ = nullptr;
        return *this;
    }

    const PriceBook& book() const { return book_; }

    // Resolves each model id once (ids are keys as given: "Opus" and "opus" are looked up
    // separately); "no price" is remembered too. The reference stays valid for the pricer's life.
    const std::optional<PriceRates>& rates(std::string_view modelId);

    // A raw measure of turns of one model, priced at its rates.
    UsageMeasure price(std::string_view modelId, const RawMeasure& raw);

private:
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };

    PriceBook book_;
    std::unordered_map<std::string, std::optional<PriceRates>, KeyHash, std::equal_to<>> cache_;
    // Rows often come in runs of one model: the last answer skips even the hash lookup.
    std::string_view lastId_;
    const std::optional<PriceRates>* lastRates_ = nullptr;
};

}  // namespace quendar::core
