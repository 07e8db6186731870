/*
 * Orders project names by the amounts held for them, provides a shared empty set of facets, and
 * hashes facets and amounts.
 */
#include "Data/FilterFacets.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Support/LocalizedOrder.h"
#include "Support/ValueHash.h"

namespace quendar::app {

// Built on first use and kept until the program ends, so callers may hold the reference.
const FilterFacets& FilterFacets::empty() {
    static const FilterFacets none;
    return none;
}

std::vector<std::string> FilterFacets::projectsBySpend(std::vector<std::string> names) const {
    const LocalizedStandardOrder localized;
    // NaN sorts below every number, so the order stays a strict weak ordering.
    auto costKey = [](const Amount& amount) {
        // A missing cost counts as 0 and so ties with a real zero, leaving the token count to
        // decide.
        const double cost = amount.cost.value_or(0);
        return std::isnan(cost) ? -std::numeric_limits<double>::infinity() : cost;
    };
    // Projects with an amount come first, by cost, then tokens, both descending, then name. Costs
    // of 5, none with 900 tokens and 0 with 100 tokens sort in that order, and a name without an
    // amount follows them. Names that tie throughout keep their given order.
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        const auto foundA = projects.find(a);
        const auto foundB = projects.find(b);
        const bool hasA = foundA != projects.end();
        const bool hasB = foundB != projects.end();
        if (hasA != hasB) return hasA;
        if (hasA) {
            const double costA = costKey(foundA->second);
            const double costB = costKey(foundB->second);
            if (costA != costB) return costA > costB;
            if (foundA->second.tokens != foundB->second.tokens) return foundA->second.tokens > foundB->second.tokens;
        }
        return localized(a, b);
    });
    return names;
}

}  // namespace quendar::app

size_t std::hash<quendar::app::FilterFacets::Amount>::operator()(
    const quendar::app::FilterFacets::Amount& amount) const noexcept {
    return quendar::app::ValueHash().add(amount.cost).add(amount.tokens).value();
}

// Covers all three maps, so a changed amount in any of them feeds into the hash.
size_t std::hash<quendar::app::FilterFacets>::operator()(const quendar::app::FilterFacets& facets) const noexcept {
    return quendar::app::ValueHash().add(facets.models).add(facets.projects).add(facets.branches).value();
}
