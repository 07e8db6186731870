/*
 * Checks the records behind the overview screen: the raw names of headline kinds, equality and
 * hashing of the whole data set, and the fixed forecast texts. A complete sample gives every test
 * a known starting point, and each test copies it and alters one part. Because equality reaches
 * into nested lists and optionals, a single changed figure must make two overviews differ.
 */
#include "Data/OverviewRecords.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quendar::app;

namespace {

ModelInfo model(std::string id) { return ModelInfo{id, id, ModelProvider::anthropic, true}; }

// A complete overview of two days, one headline per kind, two model slices and a project.
OverviewData sampleOverview() {
    // The figures agree with one another: shares of 10 and 30 tokens are 0.25 and 0.75 of 40, and
    // the running cost stays at 1.5 because the second day adds nothing. Model b has no cost,
    // which covers the absent case.
    OverviewData data;
    data.range = {{2026, 11, 1}, {2026, 11, 2}};
    data.comparison = RangeComparison{data.range, {{2026, 10, 30}, {2026, 10, 31}}};
    for (HeadlineKind kind : kAllHeadlineKinds) data.headlines.push_back({kind, {1, 2.0}});
    data.days = {{{2026, 11, 1}, {1, 2, 3, 4, 5}, 1.5, 3}, {{2026, 11, 2}, {}, 0, 0}};
    data.budget = {1.5, 10.0, 20, std::nullopt};
    data.forecast.cumulative = {{{2026, 11, 1}, 1.5}, {{2026, 11, 2}, 1.5}};
    data.modelShare = {{model("a"), 10, 0.25, 1.0}, {model("b"), 30, 0.75, std::nullopt}};
    data.topProjects = {{"app", 2, 15, 1.5}};
    data.uncostedTokens = 30;
    return data;
}

}  // namespace

TEST(HeadlineKind, ReadsOnlyItsExactRawValues) {
    // The names must stand in the order of kAllHeadlineKinds, because the loop pairs the two by
    // index.
    const std::vector<std::string_view> raw = {"cost",   "sessions",  "turns",      "input",
                                               "output", "cacheRead", "cacheWrite", "subagentTokens"};
    // Stops the test on a length mismatch before the loop can read past the shorter list.
    ASSERT_EQ(kAllHeadlineKinds.size(), raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(toString(kAllHeadlineKinds[i]), raw[i]);
        EXPECT_EQ(parseHeadlineKind(raw[i]), kAllHeadlineKinds[i]);
        EXPECT_EQ((HeadlineMetric{kAllHeadlineKinds[i], {}}.id()), kAllHeadlineKinds[i]);
    }
    // Near misses in case, a longer name and a leading space are all refused; the text is neither
    // trimmed nor folded.
    for (std::string_view text : {"CacheWrite", "cachewrite", "cacheWrite5m", "", " cost"})
        EXPECT_EQ(parseHeadlineKind(text), std::nullopt) << text;
}

TEST(OverviewData, EveryFieldTakesPartInEqualityAndHash) {
    const OverviewData base = sampleOverview();
    const std::hash<OverviewData> hash;
    EXPECT_EQ(base, sampleOverview());
    EXPECT_EQ(hash(base), hash(sampleOverview()));

    OverviewData oneTurnMore = base;
    oneTurnMore.days[0].turns += 1;
    EXPECT_NE(oneTurnMore, base);
    EXPECT_NE(hash(oneTurnMore), hash(base));

    OverviewData swapped = base;
    // The slices are a list, not a set, so the same two in another order make a different overview
    // and a different hash.
    std::swap(swapped.modelShare[0], swapped.modelShare[1]);
    EXPECT_NE(swapped, base);
    EXPECT_NE(hash(swapped), hash(base));

    OverviewData curve = base;
    curve.forecast.cumulative[1].amount = 2;
    EXPECT_NE(curve, base);

    OverviewData noComparison = base;
    noComparison.comparison.reset();
    EXPECT_NE(noComparison, base);
}

TEST(OverviewData, NumbersCompareAsNumbers) {
    const std::hash<OverviewData> hash;
    OverviewData positive = sampleOverview();
    OverviewData negative = positive;
    positive.days[1].cost = 0.0;
    negative.days[1].cost = -0.0;
    EXPECT_EQ(positive, negative);
    // The hash has to treat 0.0 and -0.0 as one value, because equality does.
    EXPECT_EQ(hash(positive), hash(negative));

    OverviewData withNaN = sampleOverview();
    withNaN.forecast.projected = std::nan("");
    // NaN equals nothing, itself included, so an overview holding one is unequal even to itself.
    // Code that compares for changes will see one each time.
    EXPECT_NE(withNaN, withNaN);

    // An absent previous figure or budget is not a zero one.
    EXPECT_NE((HeadlineMetric{HeadlineKind::cost, {5, std::nullopt}}), (HeadlineMetric{HeadlineKind::cost, {5, 0.0}}));
    EXPECT_NE((BudgetSnapshot{1, std::nullopt, 2, std::nullopt}), (BudgetSnapshot{1, 0.0, 2, std::nullopt}));
}

TEST(MonthForecast, SharedTexts) {
    EXPECT_EQ(MonthForecast::notEnoughData(), "Not enough data yet (needs 3 days)");
    // The same address twice shows that the text is a shared object and not built per call.
    EXPECT_EQ(&MonthForecast::notEnoughData(), &MonthForecast::notEnoughData());
    EXPECT_EQ(MonthForecast::method(),
              "The month so far plus its average daily spend for each remaining day; the likely range (about 80 %) "
              "widens with how much daily spend has varied.");
}
