#pragma once
// What a period would have cost had a share of one model's tokens gone to another model: only
// the moved tokens are re-priced, at both models' book rates.

#include <string>
#include <vector>

#include "Cube/UsageRows.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/PriceBook.h"
#include "Foundation/TokenCounts.h"

namespace quendar::core {

struct WhatIfScenario {
    std::string fromModel;  // compared exactly with the rows' model ids
    std::string toModel;
    double share = 0;  // fraction of fromModel's tokens that moves, used as given

    friend bool operator==(const WhatIfScenario&, const WhatIfScenario&) = default;
};

struct WhatIfResult {
    WhatIfScenario scenario;
    double actualCost = 0;    // every row's recorded cost
    double scenarioCost = 0;  // with the share moved
    TokenCounts movedTokens;
    bool isPriced = false;  // both models have a price, so scenarioCost reflects the move

    double saving() const { return actualCost - scenarioCost; }
    // saving / actualCost, or 0 when actualCost is not above 0.
    double savingFraction() const { return actualCost > 0 ? saving() / actualCost : 0; }

    friend bool operator==(const WhatIfResult&, const WhatIfResult&) = default;
};

void to_json(json::Json& out, const WhatIfScenario& scenario);
void from_json(const json::Json& in, WhatIfScenario& scenario);
// The computed members are not written.
void to_json(json::Json& out, const WhatIfResult& result);
void from_json(const json::Json& in, WhatIfResult& result);

namespace WhatIfCalculator {

WhatIfResult evaluate(const WhatIfScenario& scenario, const std::vector<ModelUsage>& byModel, const PriceBook& book);

// Each count times the factor, rounded half away from zero, clamped into int64 (NaN gives 0).
TokenCounts scale(const TokenCounts& tokens, double factor);

}  // namespace WhatIfCalculator

}  // namespace quendar::core
