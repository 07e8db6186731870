/*
 * Estimates what usage would have cost had a share of one model's tokens gone to another.
 * evaluate() sums the actual cost, scales the source model's tokens by the share and adds the
 * price difference of those moved tokens. Unless both models have a price, the scenario cost stays
 * equal to the actual cost.
 */
#include "Analyses/WhatIf.h"

#include <cmath>

#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace WhatIfCalculator {

namespace {

// Halves round away from zero, so 5 at 0.5 becomes 3. The clamp matters because a plain cast of a
// double outside the int64_t range is undefined.
int64_t scaledCount(int64_t count, double factor) { return clampingInt64(std::round(static_cast<double>(count) * factor)); }

}  // namespace

// Each count is rounded on its own, so sums may not survive: 1, 1 and 2 at 0.5 become 1, 1 and 1.
TokenCounts scale(const TokenCounts& t, double factor) {
    return TokenCounts{scaledCount(t.input, factor),      scaledCount(t.output, factor),       scaledCount(t.cacheRead, factor),
                       scaledCount(t.cacheWrite, factor), scaledCount(t.cacheWrite5m, factor), scaledCount(t.cacheWrite1h, factor)};
}

WhatIfResult evaluate(const WhatIfScenario& scenario, const std::vector<ModelUsage>& byModel, const PriceBook& book) {
    WhatIfResult result;
    result.scenario = scenario;
    TokenCounts source;
    bool found = false;
    for (const ModelUsage& row : byModel) {
        result.actualCost += row.usage.cost;
        // Every row adds to the actual cost, but only the first row of the source model supplies
        // tokens.
        if (!found && row.model == scenario.fromModel) {
            source = row.usage.tokens;
            found = true;
        }
    }
    result.movedTokens = scale(source, scenario.share);
    result.scenarioCost = result.actualCost;

    const auto from = book.resolve(scenario.fromModel);
    const auto to = from ? book.resolve(scenario.toModel) : std::nullopt;
    if (from && to) {
        // Both sides use the book's rates for the same tokens. With an actual cost of 10 and moved
        // tokens worth 4 at the old rates and 1 at the new, the scenario costs 1 - 4 + 10 = 7.
        const double difference =
            PriceBook::cost(result.movedTokens, to->entry.rates) - PriceBook::cost(result.movedTokens, from->entry.rates);
        result.scenarioCost = difference + result.actualCost;
        result.isPriced = true;
    }
    return result;
}

}  // namespace WhatIfCalculator

void to_json(json::Json& out, const WhatIfScenario& s) {
    out = json::Json{{"fromModel", s.fromModel}, {"toModel", s.toModel}, {"share", s.share}};
}

void from_json(const json::Json& in, WhatIfScenario& s) {
    s = WhatIfScenario{json::requireString(in, "fromModel"), json::requireString(in, "toModel"),
                       json::requireDouble(in, "share")};
}

void to_json(json::Json& out, const WhatIfResult& r) {
    out = json::Json{{"scenario", r.scenario},
                     {"actualCost", r.actualCost},
                     {"scenarioCost", r.scenarioCost},
                     {"movedTokens", r.movedTokens},
                     {"isPriced", r.isPriced}};
}

void from_json(const json::Json& in, WhatIfResult& r) {
    r = WhatIfResult{json::require(in, "scenario").get<WhatIfScenario>(), json::requireDouble(in, "actualCost"),
                     json::requireDouble(in, "scenarioCost"), json::require(in, "movedTokens").get<TokenCounts>(),
                     json::requireBool(in, "isPriced")};
}

}  // namespace quendar::core
