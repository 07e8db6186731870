/*
 * Checks the value types that carry usage figures: how a model id maps to a family and rank, how
 * project rows are ordered, and how rows, enums and dates are turned into JSON and back. The
 * ordering tests build small row lists with project(), run them through sorted() and compare the
 * names, then pin the cost comparison that breaks token ties. The JSON tests encode a value, alter
 * one key and decode it again, which separates optional keys from required ones. The tests share
 * no state, so they can run in any order.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Cube/CostOrder.h"
#include "Cube/DailyReports.h"
#include "Cube/UsageRows.h"
#include "Foundation/JSONExport.h"

namespace quendar::core {
namespace {

TEST(ModelFamily, FirstFamilyWordAnywhereInTheLowerCasedId) {
    struct Case {
        const char* model;
        std::optional<std::string> family;
        int rank;
    };
    // The rank follows the order in which families are tried, from 0 for "fable" to 4 for "haiku";
    // an id without a family word, the empty id included, gets no family and rank 5, so it ranks
    // last.
    const Case cases[] = {
        {"claude-fable-1", "fable", 0},
        {"x-MYTHOS", "mythos", 1},
        {"Claude-OpUs-4-5", "opus", 2},
        {"claude-sonnet-4", "sonnet", 3},
        {"claude-3-5-haiku", "haiku", 4},
        {"sonnet-opus-mix", "opus", 2},  // opus is tested first
        {"gpt-4o", std::nullopt, 5},
        {"", std::nullopt, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelFamily::of(c.model), c.family) << c.model;
        EXPECT_EQ(ModelFamily::rank(c.model), c.rank) << c.model;
    }
}

ProjectUsage project(const char* name, int64_t input, int64_t output, double cost) {
    ProjectUsage row;
    row.project = name;
    row.usage.tokens.input = input;
    row.usage.tokens.output = output;
    row.usage.cost = cost;
    return row;
}

std::vector<std::string> names(const std::vector<ProjectUsage>& rows) {
    std::vector<std::string> out;
    for (const ProjectUsage& row : rows) out.push_back(row.project);
    return out;
}

TEST(ProjectRanking, CostKeepsTheIncomingOrderAndTokensSortsWithTieBreaks) {
    // By tokens, "big" leads and "small" (1) ends; "b", "a" and "c" all total 10, so the higher
    // cost puts "b" (2.0) next, and the equal costs of "a" and "c" leave the name to decide. A sum
    // that wrapped would make "big" negative and put it last.
    const std::vector<ProjectUsage> rows = {
        project("c", 10, 0, 1.0),
        project("b", 5, 5, 2.0),
        project("a", 10, 0, 1.0),
        project("big", std::numeric_limits<int64_t>::max(), 5, 0.0),  // the sum saturates: still largest
        project("small", 1, 0, 9.0),
    };
    EXPECT_EQ(names(sorted(ProjectRanking::cost, rows)), (std::vector<std::string>{"c", "b", "a", "big", "small"}));
    EXPECT_EQ(names(sorted(ProjectRanking::inputOutputTokens, rows)),
              (std::vector<std::string>{"big", "b", "a", "c", "small"}));

    // Names compare in text order after canonical composition: a decomposed "éz" goes after "éa",
    // although its first byte ("e") is below the first byte of a composed "é".
    const std::vector<ProjectUsage> accented = {project("e\u0301z", 1, 1, 1.0), project("\u00e9a", 1, 1, 1.0)};
    EXPECT_EQ(names(sorted(ProjectRanking::inputOutputTokens, accented)),
              (std::vector<std::string>{"\u00e9a", "e\u0301z"}));
}

TEST(ProjectRanking, NaNCostsSortAfterNumbersInsteadOfBreakingTheOrder) {
    const double nan = std::nan("");
    std::vector<ProjectUsage> rows;
    // Every row has 10 tokens, so cost is the first key that can differ; 14 of the 40 rows (i = 0,
    // 3, ... 39) are NaN.
    for (int i = 0; i < 40; ++i)  // enough rows that an inconsistent comparator would show
        rows.push_back(project((std::string("p") + std::to_string(i)).c_str(), 10, 0, i % 3 == 0 ? nan : static_cast<double>(i % 5)));
    const auto result = sorted(ProjectRanking::inputOutputTokens, rows);
    ASSERT_EQ(result.size(), rows.size());
    // Asks only that no row belongs before its predecessor, which leaves the order of equal costs
    // to the name tie-break.
    for (size_t i = 1; i < result.size(); ++i)
        EXPECT_FALSE(costGoesBefore(result[i].usage.cost, result[i - 1].usage.cost)) << i;
    EXPECT_TRUE(std::isnan(result.back().usage.cost));
    EXPECT_FALSE(std::isnan(result.front().usage.cost));
}

TEST(CostOrder, IsAStrictWeakOrderWithNaNLast) {
    const double nan = std::nan("");
    EXPECT_TRUE(costGoesBefore(2, 1));
    EXPECT_FALSE(costGoesBefore(1, 2));
    EXPECT_TRUE(costGoesBefore(0, nan));
    EXPECT_FALSE(costGoesBefore(nan, 0));
    EXPECT_FALSE(costGoesBefore(nan, nan));
    // Both zeros must tie here, or rows that compare equal would be ordered by the sign of zero.
    EXPECT_EQ(compareCostDescending(0.0, -0.0), std::weak_ordering::equivalent);
    EXPECT_TRUE(costGoesBefore(-1, -std::numeric_limits<double>::infinity()));
}

TEST(ProjectRanking, RawValues) {
    EXPECT_EQ(parseProjectRanking("tokens"), ProjectRanking::inputOutputTokens);
    EXPECT_EQ(parseProjectRanking("cost"), ProjectRanking::cost);
    // The stored text is "tokens"; the enumerator's own name is not accepted, neither by the
    // parser nor by JSON decoding.
    EXPECT_EQ(parseProjectRanking("inputOutputTokens"), std::nullopt);
    EXPECT_EQ(json::Json("tokens").get<ProjectRanking>(), ProjectRanking::inputOutputTokens);
    EXPECT_THROW(json::Json("inputOutputTokens").get<ProjectRanking>(), json::DecodeError);
    EXPECT_EQ(json::Json(ProjectRanking::inputOutputTokens), json::Json("tokens"));
}

TEST(UsageRows, ModelUsageLeavesOutAnAbsentFamilyAndReadsNullAsAbsent) {
    ModelUsage row{"gpt-4o", std::nullopt, false, UsageMeasure::zero(), 2, 0.25, 0};
    json::Json encoded = row;
    EXPECT_FALSE(encoded.contains("family"));
    EXPECT_EQ(encoded.get<ModelUsage>(), row);
    encoded["family"] = nullptr;
    EXPECT_EQ(encoded.get<ModelUsage>(), row);
    encoded.erase("sessions");
    EXPECT_THROW(encoded.get<ModelUsage>(), json::DecodeError);
}

TEST(UsageRows, BranchIdentitySeparatesProjects) {
    const BranchUsage one{"alpha", "main", 1, {}, 0};
    const BranchUsage two{"beta", "main", 1, {}, 0};
    EXPECT_NE(one.id(), two.id());
    // The 0x1f byte between project and branch keeps equal branch names in different projects
    // apart. The literal is split because a hex escape takes in every hex digit that follows it.
    EXPECT_EQ(one.id(), std::string("alpha\x1f" "main"));
}

TEST(UsageRows, InstantsRoundTripInBothDateForms) {
    const ProjectUsage row{"alpha", 3, UsageMeasure::zero(), {"main", "dev"}, 1772100000123};
    const json::Json settingsForm = row;
    EXPECT_TRUE(settingsForm["lastActive"].is_number());
    EXPECT_EQ(settingsForm.get<ProjectUsage>(), row);
    // The export form is ISO text to the second.
    const json::Json exported = json::Json::parse(JSONExport::encode(row));
    // The trailing 123 ms are dropped in the text, so decoding the export gives ...000 and not the
    // original instant.
    EXPECT_EQ(exported["lastActive"], "2026-02-26T10:00:00Z");
    EXPECT_EQ(exported.get<ProjectUsage>().lastActive, 1772100000000);
}

TEST(UsageRows, EqualRowsHashAlikeIncludingNegativeZero) {
    UsageTotals a;
    UsageTotals b;
    b.usage.cost = -0.0;
    EXPECT_EQ(a, b);
    // 0.0 and -0.0 are equal but differ in their bits, so a hash over the raw bits would break the
    // rule that equal keys hash alike.
    EXPECT_EQ(std::hash<UsageTotals>{}(a), std::hash<UsageTotals>{}(b));
    const json::Json encoded = a;
    EXPECT_EQ(encoded.get<UsageTotals>(), a);
}

TEST(DailyReports, DecodingRequiresKnownAveragingAndEveryKey) {
    HourlyProfile profile;
    profile.buckets.resize(24);
    profile.averaging = HourlyAveraging::activeDays;
    profile.timeZoneIdentifier = "UTC";
    json::Json encoded = profile;
    EXPECT_EQ(encoded["averaging"], "active");
    EXPECT_EQ(encoded.get<HourlyProfile>(), profile);
    encoded["averaging"] = "weekly";
    EXPECT_THROW(encoded.get<HourlyProfile>(), json::DecodeError);
    EXPECT_EQ(parseHourlyAveraging("calendar"), HourlyAveraging::calendarDays);
    EXPECT_EQ(parseHourlyAveraging("calendarDays"), std::nullopt);

    // make() gives an optional, dereferenced here because the date is known to be valid.
    json::Json daily = DailyUsage{*LocalDate::make(2026, 3, 1), UsageMeasure::zero()};
    EXPECT_EQ(daily["date"], "2026-03-01");
    daily.erase("usage");
    EXPECT_THROW(daily.get<DailyUsage>(), json::DecodeError);
}

}  // namespace
}  // namespace quendar::core
