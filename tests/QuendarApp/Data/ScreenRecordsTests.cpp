/*
 * Checks the row types behind the activity, agents, cache, models and projects screens: their
 * identifiers, derived totals and sort keys. Totals are computed from the token counts on demand
 * and stop at the largest integer instead of wrapping. Rows without a price get a sort key below
 * zero, so they stay apart from rows that really cost or saved nothing.
 */
#include "Data/ActivityRecords.h"
#include "Data/AgentRecords.h"
#include "Data/CacheRecords.h"
#include "Data/ModelsRecords.h"
#include "Data/ProjectsRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace quendar::app;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Fills just the fields that sorting and totals read; the rest keep their defaults.
AgentRunRow run(std::string id, TokenCounts tokens, std::optional<double> cost) {
    AgentRunRow row;
    row.id = std::move(id);
    row.tokens = tokens;
    row.cost = cost;
    return row;
}

std::vector<std::string> ids(const std::vector<AgentRunRow>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(row.id);
    return result;
}

}  // namespace

TEST(WeekdayHourCell, IdentifiedByTheirPlaceInTheWeek) {
    EXPECT_EQ((WeekdayHourCell{0, 0, 3}).id(), 0);
    // The id is the weekday times 24 plus the hour, so 6 * 24 + 23 = 167 is the last of the 168
    // cells.
    EXPECT_EQ((WeekdayHourCell{6, 23, 3}).id(), 167);
    EXPECT_EQ((WeekdayHourCell{1, 0, 0}).id(), 24);
}

TEST(ActivityData, BusiestDayPresenceCounts) {
    ActivityData none;
    ActivityData some = none;
    some.busiestDay = DayActivity{};
    EXPECT_NE(none, some);
}

TEST(AgentRunRow, DefaultSortPutsTheMostTokensFirst) {
    // The largest total hides in the cache writes, which the plain input and output columns miss.
    std::vector<AgentRunRow> runs = {run("small", {10, 10, 0, 0, 0}, 1.0),
                                     run("cached", {1, 1, 0, 500, 500}, std::nullopt),
                                     run("middle", {100, 100, 100, 0, 0}, 0.0),
                                     run("tie", {100, 100, 100, 0, 0}, 2.0)};
    // The totals are 1002 for cached, 300 for middle and tie, and 20 for small. The two equal rows
    // must keep their given order, so the sort has to be stable.
    sortRows(runs, AgentRunRow::defaultSort());
    EXPECT_EQ(ids(runs), (std::vector<std::string>{"cached", "middle", "tie", "small"}));
    ASSERT_EQ(AgentRunRow::defaultSort().size(), 1u);
    EXPECT_EQ(AgentRunRow::defaultSort()[0].key, "totalTokens");
    EXPECT_TRUE(AgentRunRow::defaultSort()[0].descending);

    // Ascending by cost: the unpriced run comes before the free one.
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.costSortKey() < b.costSortKey(); });
    EXPECT_EQ(ids(runs), (std::vector<std::string>{"cached", "middle", "small", "tie"}));
}

TEST(AgentsData, RangeWithoutUsageIsAllZero) {
    const AgentsData empty;
    EXPECT_EQ(empty.totalTokens, 0);
    EXPECT_EQ(empty.tokenShare, 0);
    EXPECT_EQ(empty.costShare, 0);
}

TEST(UsageRows, DerivedTotalsAddUpAndSaturate) {
    const TokenCounts counts{1, 2, 3, 4, 5};
    const TokenCounts absurd{kMax, kMax, kMax, kMax, kMax};
    EXPECT_EQ((ProjectRow{"app", 1, 1, counts, 0, 0}).totalTokens(), 15);
    // Adding five maximum values would overflow a signed integer, which is undefined in C++; the
    // sum stays at the maximum instead.
    EXPECT_EQ((ProjectRow{"app", 1, 1, absurd, 0, 0}).totalTokens(), kMax);
    EXPECT_EQ(run("r", counts, 1.0).totalTokens(), 15);
    EXPECT_EQ(run("r", absurd, 1.0).totalTokens(), kMax);
    // Cache writes are the last two counts, 300 + 200 = 500.
    EXPECT_EQ((ModelUsageRow{{}, 1, {0, 0, 0, 300, 200}, std::nullopt}).cacheWrite(), 500);
    EXPECT_EQ((ModelUsageRow{{}, 1, absurd, std::nullopt}).cacheWrite(), kMax);
    // A missing cost maps to -1, which sorts below a cost of 0.
    EXPECT_EQ((ModelUsageRow{{}, 1, counts, std::nullopt}).costSortKey(), -1);
}

TEST(RowIdentifiers, JoinTheirFieldsWithABar) {
    EXPECT_EQ((BranchRow{"app", "main", 1, 1, {}, 0}).id(), "app|main");
    // The bar stays even when the branch is empty, so the id still shows that a branch part
    // exists.
    EXPECT_EQ((BranchRow{"app", "", 1, 1, {}, 0}).id(), "app|");
    EXPECT_EQ((ModelMixPoint{{2025, 3, 7}, "m", 1}).id(), "2025-03-07|m");
    // Years are padded to four digits and months and days to two, which keeps the date part at a
    // fixed width.
    EXPECT_EQ((ModelMixPoint{{987, 1, 2}, "claude-opus-5", 1}).id(), "0987-01-02|claude-opus-5");
}

TEST(MixBucket, ReadsOnlyItsRawValues) {
    EXPECT_EQ(parseMixBucket("week"), MixBucket::week);
    EXPECT_EQ(parseMixBucket("day"), MixBucket::day);
    EXPECT_EQ(parseMixBucket("Week"), std::nullopt);
    EXPECT_EQ(parseMixBucket(""), std::nullopt);
}

TEST(CacheBreakdownRow, UnpricedRowsSortBelowEveryPricedOne) {
    const CacheBreakdownRow unpriced{"local", "local", 0.5, 10, 10, 10, 99, 99, false};
    const CacheBreakdownRow savedNothing{"opus", "Opus 5", 0.5, 10, 10, 10, 0, 0, true};
    // The unpriced row carries 99 in both amounts, so the keys must look at its priced flag first;
    // sorting by the raw amounts would put it on top.
    EXPECT_LT(unpriced.savedSortKey(), savedNothing.savedSortKey());
    EXPECT_LT(unpriced.writeSpendSortKey(), savedNothing.writeSpendSortKey());
    EXPECT_EQ(savedNothing.savedSortKey(), 0);
}
