/*
 * Checks a calculator that asks what usage would have cost had a share of one model's tokens gone
 * to another. scale() turns a share into whole token counts; evaluate() prices those moved tokens
 * at both models' rates and adjusts the actual cost by the difference. The actual cost comes from
 * the rows themselves, so a model without a price still counts towards it.
 */
#include "Analyses/WhatIf.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"

using namespace quendar::core;
using json::Json;

namespace {

// The first rate is dollars per million input tokens: 3, 1 and 5. model-b and model-x have no
// entry on purpose, because the tests need a source and a target that cannot be priced.
PriceBook whatIfPrices() {
    PriceBook b;
    b.entries.push_back(PriceEntry{"model-a", PriceRates{3, 15, 0.3, 3.75, 6}, std::nullopt});
    b.entries.push_back(PriceEntry{"model-c", PriceRates{1, 5, 0.1, 1.25, 2}, std::nullopt});
    b.entries.push_back(PriceEntry{"model-d", PriceRates{5, 25, 0.5, 6.25, 10}, std::nullopt});
    return b;
}

ModelUsage modelRow(std::string model, double cost, TokenCounts tokens = {}) {
    ModelUsage r;
    r.model = std::move(model);
    r.usage.cost = cost;
    r.usage.tokens = tokens;
    return r;
}

// Model A with a million input tokens costing 3, model B (unpriced) costing 1.
std::vector<ModelUsage> rows() { return {modelRow("model-a", 3, TokenCounts{1000000, 0, 0, 0, 0, 0}), modelRow("model-b", 1)}; }

}  // namespace

TEST(WhatIfScale, RoundsEachCountHalfAwayFromZeroAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int64_t count;
        double factor;
        int64_t expected;
    };
    // Halves move away from zero: 3.5 becomes 4 and -2.5 becomes -3. A factor of NaN gives 0, and
    // results beyond the int64 range stop at its ends. The largest int64 becomes 2^63 as a double,
    // one past the range, so even a factor of 1 has to be bounded to return it unchanged.
    const Case cases[] = {
        {7, 0.5, 4},   {5, 0.5, 3},   {-5, 0.5, -3}, {-7, 0.5, -4}, {3, 0.5, 2}, {1, 0.49, 0},
        {9, 0, 0},     {9, 1, 9},     {9, 2, 18},    {9, nan, 0},
        {kInt64Max, 2, kInt64Max},    {kInt64Max, -2, kInt64Min},    {kInt64Max, 1, kInt64Max},
    };
    for (const Case& c : cases) {
        // Every one of the six counts is scaled on its own.
        const TokenCounts scaled = WhatIfCalculator::scale(TokenCounts{c.count, c.count, c.count, c.count, c.count, c.count}, c.factor);
        EXPECT_EQ(scaled, (TokenCounts{c.expected, c.expected, c.expected, c.expected, c.expected, c.expected}))
            << c.count << " x " << c.factor;
    }
    // The scaled parts need not add up to the scaled whole.
    EXPECT_EQ(WhatIfCalculator::scale(TokenCounts{0, 0, 0, 3, 1, 1}, 0.5), (TokenCounts{0, 0, 0, 2, 1, 1}));
}

TEST(WhatIfEvaluate, RepricesOnlyTheMovedTokens) {
    // Half of the million tokens moves. Those 500000 cost 1.5 at the old rate and 0.5 at the new
    // one, so the total goes from 4 to 4 - 1.5 + 0.5 = 3, and the saving is 1 / 4 = 0.25 of it.
    const WhatIfResult r = WhatIfCalculator::evaluate({"model-a", "model-c", 0.5}, rows(), whatIfPrices());
    EXPECT_EQ(r.movedTokens, (TokenCounts{500000, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.actualCost, 4);
    EXPECT_DOUBLE_EQ(r.scenarioCost, 3);
    EXPECT_DOUBLE_EQ(r.saving(), 1);
    EXPECT_DOUBLE_EQ(r.savingFraction(), 0.25);
    EXPECT_TRUE(r.isPriced);

    // A dearer target gives a negative saving: 4 - 3 + 5 = 6, which is 2 more than before, or half
    // of the actual cost.
    const WhatIfResult dearer = WhatIfCalculator::evaluate({"model-a", "model-d", 1}, rows(), whatIfPrices());
    EXPECT_EQ(dearer.movedTokens, (TokenCounts{1000000, 0, 0, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(dearer.saving(), -2);
    EXPECT_DOUBLE_EQ(dearer.savingFraction(), -0.5);

    // Not clamped: a share above 1 moves more than the row holds.
    EXPECT_EQ(WhatIfCalculator::evaluate({"model-a", "model-c", 1.5}, rows(), whatIfPrices()).movedTokens.input, 1500000);
}

TEST(WhatIfEvaluate, CasesWhereTheCostStays) {
    struct Case {
        const char* what;
        WhatIfScenario scenario;
        bool isPriced;
        int64_t movedInput;
    };
    // Without a price on either side the cost stays and isPriced is false, yet the moved tokens
    // are still reported when the source has a row. A source that has a price but no row is
    // different: it counts as priced and simply moves nothing. MODEL-A matches neither a row nor a
    // price entry.
    const Case cases[] = {
        {"no row of the source", {"model-c", "model-a", 0.5}, true, 0},
        {"same model", {"model-a", "model-a", 0.5}, true, 500000},
        {"share 0", {"model-a", "model-c", 0}, true, 0},
        {"source without a price", {"model-b", "model-a", 0.5}, false, 0},
        {"target without a price", {"model-a", "model-x", 0.5}, false, 500000},
        {"model ids compare exactly", {"MODEL-A", "model-x", 0.5}, false, 0},
    };
    for (const Case& c : cases) {
        const WhatIfResult r = WhatIfCalculator::evaluate(c.scenario, rows(), whatIfPrices());
        EXPECT_EQ(r.scenarioCost, r.actualCost) << c.what;
        EXPECT_EQ(r.saving(), 0) << c.what;
        EXPECT_EQ(r.isPriced, c.isPriced) << c.what;
        EXPECT_EQ(r.movedTokens.input, c.movedInput) << c.what;
    }
    // Without rows the actual cost is 0, and the fraction is defined as 0 instead of dividing by
    // it.
    EXPECT_EQ(WhatIfCalculator::evaluate({"model-a", "model-c", 0.5}, {}, whatIfPrices()).savingFraction(), 0);
}

TEST(WhatIfEvaluate, JsonWritesStoredFieldsOnly) {
    const WhatIfResult r = WhatIfCalculator::evaluate({"model-a", "model-c", 0.5}, rows(), whatIfPrices());
    const Json encoded = r;
    EXPECT_EQ(encoded["scenario"], Json::parse(R"({"fromModel":"model-a","toModel":"model-c","share":0.5})"));
    // Guards against derived figures slipping into the JSON: saving() and savingFraction() can be
    // recomputed from the two costs.
    EXPECT_EQ(encoded.size(), 5u);
    EXPECT_EQ(encoded["movedTokens"]["input"], 500000);
    EXPECT_EQ(encoded.get<WhatIfResult>(), r);
}
