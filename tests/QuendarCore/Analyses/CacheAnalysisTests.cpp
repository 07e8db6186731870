/*
 * Checks the cache report: hit rate, money saved by cache reads, money spent on cache writes, and
 * the groupings by model, project and day. Small builders make token counts, dated samples and a
 * fixed price book, which the tests pass to CacheAnalyzer::report and compare with figures worked
 * out from those prices. The list of days shapes only the daily entries, while totals and groups
 * take in every sample.
 */
#include "Analyses/CacheAnalysis.h"

#include <gtest/gtest.h>

#include "Foundation/DateRange.h"
#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"
#include "support/DateText.h"

using namespace quendar::core;
using quendar::core::testing::day;
using json::Json;

namespace {

// input 3, output 15, cache read 0.3, 5-minute write 3.75, 1-hour write 6 per million.
PriceBook cachePrices() {
    PriceBook b;
    // An entry applies to model ids that contain its name, so claude-sonnet-4 is priced here. The
    // expected figures below are worked out from these rates, so changing one means recomputing
    // them.
    b.entries.push_back(PriceEntry{"sonnet", PriceRates{3, 15, 0.3, 3.75, 6}, std::nullopt});
    b.entries.push_back(PriceEntry{"haiku", PriceRates{1, 5, 0.1, 1.25, 2}, std::nullopt});
    return b;
}

TokenCounts reads(int64_t input, int64_t cacheRead) {
    TokenCounts t;
    t.input = input;
    t.cacheRead = cacheRead;
    return t;
}

// The total is given apart from its two parts, so a test can make them disagree.
TokenCounts writes(int64_t total, int64_t fiveMinute, int64_t oneHour) {
    TokenCounts t;
    t.cacheWrite = total;
    t.cacheWrite5m = fiveMinute;
    t.cacheWrite1h = oneHour;
    return t;
}

CacheAnalyzer::Sample sample(const char* date, std::string model, TokenCounts tokens,
                             std::optional<std::string> project = std::nullopt) {
    return {day(date), std::move(model), tokens, std::move(project)};
}

}  // namespace

TEST(CacheHitRate, IsReadsOverPromptTokens) {
    EXPECT_EQ(CacheAnalyzer::hitRate(reads(0, 0)), 0);
    // 300 reads over 100 + 300 prompt tokens give 0.75.
    EXPECT_EQ(CacheAnalyzer::hitRate(reads(100, 300)), 0.75);
    EXPECT_EQ(CacheAnalyzer::hitRate(reads(-500, 300)), 0);  // a denominator below 1 gives 0
    // The sum of the two counts stops at the int64 maximum, so the quotient is exactly 1 instead
    // of a negative or zero result.
    EXPECT_EQ(CacheAnalyzer::hitRate(reads(kInt64Max, kInt64Max)), 1.0);  // saturated, not wrapped
}

TEST(CacheReport, PricesSavingsWritesAndPremium) {
    // A million reads save 3 - 0.3 = 2.7. A million five-minute writes cost 3.75, which is 0.75
    // above plain input, so the net saving is 2.7 - 0.75 = 1.95.
    TokenCounts tokens = reads(0, 1000000) + writes(1000000, 1000000, 0);
    const CacheReport r = CacheAnalyzer::report({sample("2026-03-02", "claude-sonnet-4", tokens)}, {}, cachePrices());
    EXPECT_DOUBLE_EQ(r.savings, 2.7);
    EXPECT_DOUBLE_EQ(r.writeSpend, 3.75);
    EXPECT_EQ(r.writeSpend1h, 0);
    EXPECT_DOUBLE_EQ(r.writeSpend5m, 3.75);
    EXPECT_DOUBLE_EQ(r.writePremium, 0.75);
    EXPECT_DOUBLE_EQ(r.netSavings, 1.95);
    // The million written tokens do not lower the rate: only plain input and reads are in the
    // denominator.
    EXPECT_EQ(r.hitRate, 1.0);
}

TEST(CacheReport, PricesUnsplitWritesAtTheFiveMinuteRate) {
    struct Case {
        TokenCounts tokens;
        double fiveMinuteTokens;
        int64_t unattributed;
    };
    const Case cases[] = {
        {writes(1000, 300, 200), 800, 500},  // 500 without a split join the five-minute writes
        {writes(400, 300, 200), 300, 0},     // parts above the total: only the five-minute part
    };
    for (const Case& c : cases) {
        const CacheReport r = CacheAnalyzer::report({sample("2026-03-02", "claude-sonnet-4", c.tokens)}, {}, cachePrices());
        EXPECT_DOUBLE_EQ(r.writeSpend5m, c.fiveMinuteTokens * 3.75 / 1e6);
        EXPECT_DOUBLE_EQ(r.writeSpend1h, 200 * 6 / 1e6);
        // The premium compares the spend with the stated total at the input rate, not with the sum
        // of the parts. In the second case that is 300 x 3.75 + 200 x 6 - 400 x 3 = 1125
        // millionths.
        EXPECT_DOUBLE_EQ(r.writePremium, r.writeSpend - static_cast<double>(c.tokens.cacheWrite) * 3 / 1e6);
        EXPECT_EQ(r.unattributedWrites, c.unattributed);
    }
}

TEST(CacheReport, EmptyInputGivesZerosAndOneEntryPerDay) {
    const auto week = DateRange(day("2026-03-02"), day("2026-03-08")).days();
    const CacheReport r = CacheAnalyzer::report({}, week, cachePrices());
    CacheReport expected;
    // Without samples, each of the seven requested days still gets an entry with zeros, and every
    // other field keeps its default.
    for (const LocalDate& d : week) expected.daily.push_back(DailyCache{d, 0, 0});
    EXPECT_EQ(r, expected);
}

TEST(CacheReport, GroupsByModelAndProjectInSavingsThenNameOrder) {
    // The samples mix priced and unpriced models, an empty model id, a missing project and a date
    // outside the requested days, so one report exercises each grouping rule.
    const std::vector<CacheAnalyzer::Sample> samples = {
        sample("2026-03-02", "zeta-unpriced", reads(100, 300), "beta"),
        sample("2026-03-02", "claude-haiku-4", reads(0, 1000000), "alpha"),
        sample("2026-03-03", "claude-sonnet-4", reads(0, 1000000), "beta"),
        sample("2026-03-03", "", reads(100, 0), std::nullopt),
        sample("2026-03-03", "claude-sonnet-4", reads(100, 100), "gamma"),
        sample("2026-04-01", "alpha-unpriced", reads(0, 50), "alpha"),
    };
    const CacheReport r = CacheAnalyzer::report(samples, {day("2026-03-03"), day("2026-03-02"), day("2026-03-03")}, cachePrices());

    std::vector<std::string> models;
    for (const auto& row : r.byModel) models.push_back(row.model);
    // Unpriced models (and the empty id) save nothing and follow by name.
    EXPECT_EQ(models, (std::vector<std::string>{"claude-sonnet-4", "claude-haiku-4", "", "alpha-unpriced", "zeta-unpriced"}));
    // Both sonnet samples merge although their projects differ: 0 + 100 input, 1000000 + 100
    // reads.
    EXPECT_EQ(r.byModel[0].tokens, reads(100, 1000100));
    EXPECT_DOUBLE_EQ(r.byModel[0].savings, 2.7 + 100 * 2.7 / 1e6);
    // A model without a price still gets a hit rate, here 300 / 400, because that needs only token
    // counts.
    EXPECT_EQ(r.byModel[4].hitRate, 0.75);
    EXPECT_EQ(r.byModel[4].savings, 0);

    // beta saves 2.7 (sonnet), alpha 0.9 (haiku), gamma next to nothing.
    std::vector<std::string> projects;
    for (const auto& row : r.byProject) projects.push_back(row.project);
    // The sample without a project forms no row here, though its tokens still count in the model
    // rows and the totals.
    EXPECT_EQ(projects, (std::vector<std::string>{"beta", "alpha", "gamma"}));

    // The sample of April is in no daily entry; a day asked twice gives two entries.
    ASSERT_EQ(r.daily.size(), 3u);
    // Entries follow the order of the request, not the calendar.
    EXPECT_EQ(r.daily[0].date, day("2026-03-03"));
    EXPECT_EQ(r.daily[0], r.daily[2]);
    EXPECT_DOUBLE_EQ(r.daily[1].savings, 0.9);
    // Both samples of March 2 are added before dividing, so the rate is weighted by tokens and is
    // not a mean of two rates.
    EXPECT_EQ(r.daily[1].hitRate, CacheAnalyzer::hitRate(reads(100, 1000300)));
    // The total includes the 50 reads of April: 300 + 1000000 + 1000000 + 100 + 50.
    EXPECT_EQ(r.tokens.cacheRead, 2000450);
}

TEST(CacheReport, EqualSavingsOrderByNameAndCanonicalFormsGroupTogether) {
    // The two spellings differ in bytes but are canonically equivalent in Unicode, so grouping on
    // raw bytes would give four projects instead of three.
    const std::string composed = "caf\xC3\xA9";     // café with U+00E9
    const std::string decomposed = "cafe\xCC\x81";  // café with e + U+0301
    const std::vector<CacheAnalyzer::Sample> samples = {
        sample("2026-03-02", "claude-sonnet-4", reads(0, 1000), "zulu"),
        sample("2026-03-02", "claude-sonnet-4", reads(0, 1000), decomposed),
        sample("2026-03-02", "claude-sonnet-4", reads(0, 1000), composed),
        sample("2026-03-02", "claude-sonnet-4", reads(0, 2000), "alpha"),
    };
    const CacheReport r = CacheAnalyzer::report(samples, {}, cachePrices());
    ASSERT_EQ(r.byProject.size(), 3u);
    EXPECT_EQ(r.byProject[0].project, "alpha");  // equal savings: by name
    EXPECT_EQ(r.byProject[1].project, decomposed);  // the first name met stands for the group
    // The two spellings together reach 2000 reads, which ties them with alpha; zulu has 1000 and
    // comes last.
    EXPECT_EQ(r.byProject[1].tokens.cacheRead, 2000);
    EXPECT_EQ(r.byProject[2].project, "zulu");
}

TEST(CacheReport, NegativeEffectsAreNotClamped) {
    PriceBook odd;
    // Reads cost more than input here (2 against 1) and writes less (0.5 against 1), so a million
    // of each gives -1 and -0.5. The writes carry no split and take the five-minute rate.
    odd.entries.push_back(PriceEntry{"odd", PriceRates{1, 1, 2, 0.5, 0.5}, std::nullopt});
    const CacheReport r = CacheAnalyzer::report({sample("2026-03-02", "odd", reads(0, 1000000) + writes(1000000, 0, 0))}, {}, odd);
    EXPECT_DOUBLE_EQ(r.savings, -1);
    EXPECT_DOUBLE_EQ(r.writePremium, -0.5);
}

TEST(CacheReport, JsonRoundTripsAndRequiresEveryKey) {
    const CacheReport r = CacheAnalyzer::report({sample("2026-03-02", "claude-sonnet-4", reads(10, 30), "p")},
                                                {day("2026-03-02")}, cachePrices());
    const Json encoded = r;
    EXPECT_EQ(encoded.get<CacheReport>(), r);
    EXPECT_EQ(encoded["daily"][0]["date"], "2026-03-02");
    EXPECT_EQ(encoded["byProject"][0].size(), 5u);
    // Removing one key from otherwise valid JSON must make decoding throw; a silent default of
    // zero would hide incomplete data.
    Json missing = encoded;
    missing.erase("unattributedWrites");
    EXPECT_THROW(missing.get<CacheReport>(), json::DecodeError);
}
