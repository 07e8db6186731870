/*
 * Checks the budget rules from settings to delivered alerts. Limits and a warning fraction are
 * normalised, compared with spend to give a level, and placed in the day and month they cover.
 * Alerts then follow in two ways: by comparing two statuses, or by comparing one status with the
 * records of what was already delivered. The table tests set level and period directly, so alert
 * rules are tested apart from the arithmetic. The last tests fix the JSON forms of these values.
 */
#include "Analyses/BudgetStatus.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"
#include "support/DateText.h"

using namespace quendar::core;
using quendar::core::testing::day;
using quendar::core::testing::days;
using json::Json;

namespace {

DateRange oneDay(const char* iso) { return DateRange(day(iso)); }

// Sets the level by hand and leaves the spend at its default, so the two need not agree; the alert
// tests that use it vary only kind, level and period.
BudgetProgress progress(BudgetLevel level, std::optional<DateRange> period) {
    BudgetProgress p;
    p.limit = 10;
    p.level = level;
    p.period = period;
    return p;
}

// The first member of a status is the daily progress and the second the monthly, so the empty one
// comes first here.
BudgetStatus monthlyOnly(BudgetLevel level, std::optional<DateRange> period) {
    return BudgetStatus{std::nullopt, progress(level, period)};
}

BudgetStatus dailyOnly(BudgetLevel level, std::optional<DateRange> period) {
    return BudgetStatus{progress(level, period), std::nullopt};
}

}  // namespace

TEST(BudgetSettingsNormalising, KeepsOnlyPositiveFiniteLimitsAndClampsTheFraction) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero is dropped along with negative and non-finite limits, so such an argument means "no
    // limit" rather than a limit that is always exceeded.
    for (double dropped : {0.0, -5.0, inf, nan}) EXPECT_FALSE(BudgetSettings(dropped, std::nullopt, 0.8).dailyLimit) << dropped;
    EXPECT_EQ(BudgetSettings(12.5, std::nullopt, 0.8).dailyLimit, 12.5);
    EXPECT_EQ(BudgetSettings(std::nullopt, std::nullopt, 1.7).warningFraction, 1.0);
    EXPECT_EQ(BudgetSettings(std::nullopt, std::nullopt, -0.2).warningFraction, 0.0);
    // Not a number stands below no ratio, so it warns never, as a fraction of 1 does; kept as 1
    // it can also be saved and read back (JSON has no not-a-number).
    EXPECT_EQ(BudgetSettings(std::nullopt, std::nullopt, nan).warningFraction, 1.0);
}

TEST(BudgetLevelRule, FollowsTheRatioOfSpendToLimit) {
    struct Case {
        double spend, limit, fraction;
        BudgetLevel expected;
    };
    // The level depends on spend divided by limit, and both thresholds are inclusive: 8 of 10 is
    // 0.8 and warns at a fraction of 0.8, while 7.99 of 10 is 0.799 and does not. A limit of 0
    // with a fraction of 0 warns but does not exceed, and a spend that is not a number stays ok.
    const Case cases[] = {
        {10, 10, 0.8, BudgetLevel::exceeded},  // exactly the limit
        {8, 10, 0.8, BudgetLevel::warning},
        {7.99, 10, 0.8, BudgetLevel::ok},
        {9.99, 10, 1.0, BudgetLevel::ok},  // a fraction of 1 goes straight from ok to exceeded
        {5, -3, 0.8, BudgetLevel::ok},     // a stored limit below 0 has ratio 0
        {5, 0, 0.0, BudgetLevel::warning},
        {std::nan(""), 10, 0.8, BudgetLevel::ok},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BudgetEvaluator::level(c.spend, c.limit, c.fraction), c.expected) << c.spend << " of " << c.limit;
}

TEST(BudgetStatusRule, BuildsDailyAndMonthlyProgress) {
    const BudgetSettings settings(20, 300, 0.8);
    // The arguments after the settings are the day's spend, the month's spend, the month's
    // projection and the current day. 5 of 20 is 0.25 and 100 of 300 about 0.33, so both stay
    // below the 0.8 fraction.
    const BudgetStatus status = BudgetEvaluator::status(settings, 5, 100, 410.5, day("2026-03-17"));

    ASSERT_TRUE(status.daily && status.monthly);
    EXPECT_EQ(*status.daily, (BudgetProgress{20, 5, std::nullopt, BudgetLevel::ok, oneDay("2026-03-17")}));
    // A projection far above the limit does not raise the level.
    EXPECT_EQ(*status.monthly, (BudgetProgress{300, 100, 410.5, BudgetLevel::ok, days("2026-03-01", "2026-03-31")}));
    EXPECT_DOUBLE_EQ(status.monthly->fraction(), 1.0 / 3);
    EXPECT_EQ(status.monthly->remaining(), 200);

    // Default settings have no limits, and without a limit there is no progress for that kind,
    // whatever was spent.
    const BudgetStatus none = BudgetEvaluator::status(BudgetSettings(), 5, 100, std::nullopt, day("2026-03-17"));
    EXPECT_FALSE(none.daily || none.monthly);

    // Without a current day the progress is still computed, but it has no period. 25 of 20 is over
    // the limit, yet the remainder stops at 0 instead of going to -5, and no alert is due because
    // a delivered record is matched by its period.
    const BudgetStatus undated = BudgetEvaluator::status(settings, 25, 100, std::nullopt, std::nullopt);
    EXPECT_FALSE(undated.daily->period || undated.monthly->period);
    EXPECT_EQ(undated.daily->remaining(), 0);
    EXPECT_TRUE(BudgetEvaluator::undeliveredAlerts(undated, {}).empty());
}

TEST(BudgetStatusRule, DecodedSettingsAreTakenAsStored) {
    // Decoding does not go through the normalising constructor, so a negative limit survives. It
    // counts as ratio 0, which keeps the level at ok even with 100 spent.
    const auto settings = Json::parse(R"({"dailyLimit":-3,"warningFraction":0.8})").get<BudgetSettings>();
    EXPECT_EQ(settings.dailyLimit, -3);
    EXPECT_EQ(BudgetEvaluator::status(settings, 100, 0, std::nullopt, std::nullopt).daily->level, BudgetLevel::ok);
    // A missing limit means none, but the warning fraction is required: leaving it out is a decode
    // error, not a fall back to the default of 0.8.
    EXPECT_EQ(Json::parse(R"({"warningFraction":0.8})").get<BudgetSettings>(), BudgetSettings());
    EXPECT_THROW(Json::parse(R"({"dailyLimit":20})").get<BudgetSettings>(), json::DecodeError);
}

TEST(BudgetNewAlerts, ReportsRisesWithinTheSamePeriod) {
    const DateRange march = days("2026-03-01", "2026-03-31");
    const DateRange february = days("2026-02-01", "2026-02-28");
    using L = BudgetLevel;
    struct Case {
        const char* what;
        std::optional<BudgetStatus> previous;
        BudgetStatus current;
        std::vector<BudgetAlert> expected;
    };
    // An alert is due when the level is a warning or above and higher than the previous one of the
    // same kind in the same period. A fall from exceeded to warning is silent within a period, but
    // the same pair across February and March alerts, since the old month no longer counts. An
    // absent period is not taken as a change, so that fall stays silent too.
    const Case cases[] = {
        {"first warning", std::nullopt, monthlyOnly(L::warning, march), {BudgetAlert::monthly(L::warning)}},
        {"warning again", monthlyOnly(L::warning, march), monthlyOnly(L::warning, march), {}},
        {"warning to exceeded", monthlyOnly(L::warning, march), monthlyOnly(L::exceeded, march),
         {BudgetAlert::monthly(L::exceeded)}},
        {"new month starts afresh", monthlyOnly(L::exceeded, february), monthlyOnly(L::warning, march),
         {BudgetAlert::monthly(L::warning)}},
        {"missing period counts as same", monthlyOnly(L::exceeded, std::nullopt), monthlyOnly(L::warning, march), {}},
        {"ok yields nothing", std::nullopt, monthlyOnly(L::ok, march), {}},
        {"daily before monthly", std::nullopt,
         BudgetStatus{progress(L::exceeded, std::nullopt), progress(L::warning, std::nullopt)},
         {BudgetAlert::daily(L::exceeded), BudgetAlert::monthly(L::warning)}},
    };
    for (const Case& c : cases) EXPECT_EQ(BudgetEvaluator::newAlerts(c.previous, c.current), c.expected) << c.what;
}

// Works from the delivered records instead of a previous status, so the outcome does not depend on
// what the last status was.
TEST(BudgetUndeliveredAlerts, StopsOnlyAtTheSameKindPeriodAndLevelOrAbove) {
    using L = BudgetLevel;
    const DateRange nov5 = oneDay("2026-11-05");
    const DateRange nov6 = oneDay("2026-11-06");
    const DateRange november = days("2026-11-01", "2026-11-30");
    const std::vector<BudgetAlertRecord> exceededNov5 = {{BudgetKind::daily, nov5, L::exceeded}};
    const std::vector<BudgetAlertRecord> warnedNov5 = {{BudgetKind::daily, nov5, L::warning}};
    struct Case {
        const char* what;
        BudgetStatus current;
        std::vector<BudgetAlertRecord> delivered;
        std::vector<BudgetAlertRecord> expected;
    };
    // Exceeded outranks warning: once exceeded is delivered for 5 November, a warning for that day
    // is no longer due, but a delivered warning leaves exceeded due. The case for the other kind
    // gives the daily record the whole of November, so only the kind can tell the two apart.
    const Case cases[] = {
        {"delivered exceeded", dailyOnly(L::exceeded, nov5), exceededNov5, {}},
        {"delivered exceeded stops warning", dailyOnly(L::warning, nov5), exceededNov5, {}},
        {"delivered warning stops warning", dailyOnly(L::warning, nov5), warnedNov5, {}},
        {"warning does not stop exceeded", dailyOnly(L::exceeded, nov5), warnedNov5,
         {{BudgetKind::daily, nov5, L::exceeded}}},
        {"next day starts afresh", dailyOnly(L::warning, nov6), exceededNov5, {{BudgetKind::daily, nov6, L::warning}}},
        {"other kind never stops", monthlyOnly(L::warning, november),
         {{BudgetKind::daily, november, L::exceeded}}, {{BudgetKind::monthly, november, L::warning}}},
        {"ok is never due", dailyOnly(L::ok, nov5), {}, {}},
        {"both kinds, daily first",
         BudgetStatus{progress(L::warning, nov6), progress(L::exceeded, november)}, {},
         {{BudgetKind::daily, nov6, L::warning}, {BudgetKind::monthly, november, L::exceeded}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BudgetEvaluator::undeliveredAlerts(c.current, c.delivered), c.expected) << c.what;
}

TEST(BudgetDeliveredAlerts, DropsRepeatsAndPrunesBehindTheLatestPeriodEnd) {
    using L = BudgetLevel;
    const LocalDate latest = day("2026-06-30");
    const BudgetAlertRecord newest{BudgetKind::daily, DateRange(latest), L::warning};
    // Starts 70 days before the latest end but ends 62 days before it, on 2026-04-29. It is kept,
    // which shows that age is measured from the end of a period, not its start.
    const BudgetAlertRecord end62{BudgetKind::monthly, DateRange(latest.adding(-70), latest.adding(-62)), L::exceeded};
    // Ends 63 days back, on 2026-04-28, one day past the oldest end that is kept.
    const BudgetAlertRecord end63{BudgetKind::daily, DateRange(latest.adding(-63)), L::warning};

    // The latest end, 2026-06-30, comes from the newly delivered record, so pruning has to look at
    // old and new records together. The repeated record is stored once, after the older ones that
    // remain.
    EXPECT_EQ(BudgetEvaluator::recordingDelivered({end63, end62, newest}, {newest, newest}),
              (std::vector<BudgetAlertRecord>{end62, newest}));
    // The same period at another level is another record.
    BudgetAlertRecord raised = newest;
    raised.level = L::exceeded;
    EXPECT_EQ(BudgetEvaluator::recordingDelivered({newest}, {raised}), (std::vector<BudgetAlertRecord>{newest, raised}));
    EXPECT_TRUE(BudgetEvaluator::recordingDelivered({}, {}).empty());
}

TEST(BudgetJson, WritesTheStoredForms) {
    const BudgetProgress monthly{300, 250, 410.5, BudgetLevel::warning, days("2026-03-01", "2026-03-31")};
    EXPECT_EQ(Json(monthly), Json::parse(R"({"limit":300,"spent":250,"projected":410.5,"level":"warning",
                                             "period":{"start":"2026-03-01","end":"2026-03-31"}})"));
    const BudgetProgress bare{20, 1, std::nullopt, BudgetLevel::ok, std::nullopt};
    // Missing optional values are left out when writing, while reading also takes an explicit null
    // as absent.
    EXPECT_EQ(Json(bare), Json::parse(R"({"limit":20,"spent":1,"level":"ok"})"));
    EXPECT_EQ(Json::parse(R"({"limit":20,"spent":1,"level":"ok","projected":null})").get<BudgetProgress>(), bare);
    EXPECT_EQ(Json(BudgetStatus{std::nullopt, monthly}).get<BudgetStatus>(), (BudgetStatus{std::nullopt, monthly}));

    const BudgetAlertRecord record{BudgetKind::daily, oneDay("2026-11-05"), BudgetLevel::exceeded};
    EXPECT_EQ(Json(record), Json::parse(R"({"kind":"daily","period":{"start":"2026-11-05","end":"2026-11-05"},
                                            "level":"exceeded"})"));
    // An alert keeps only the kind and the level; the period stays with the record.
    EXPECT_EQ(alertOf(record), BudgetAlert::daily(BudgetLevel::exceeded));
}

TEST(BudgetJson, AlertHasExactlyOneCaseKey) {
    EXPECT_EQ(Json(BudgetAlert::monthly(BudgetLevel::exceeded)), Json::parse(R"({"monthly":{"_0":"exceeded"}})"));
    // Unknown keys are ignored when counting, so one known case beside "other" still decodes.
    EXPECT_EQ(Json::parse(R"({"daily":{"_0":"warning"},"other":1})").get<BudgetAlert>(),
              BudgetAlert::daily(BudgetLevel::warning));
    // Neither known key and both known keys fail alike. The levels in the second text are valid,
    // so the number of keys is the only thing wrong with it.
    for (const char* text : {"{}", R"({"daily":{"_0":"ok"},"monthly":{"_0":"ok"}})"}) {
        try {
            (void)Json::parse(text).get<BudgetAlert>();
            // Does not end the test, so the second text is still tried when the first one wrongly
            // decodes.
            ADD_FAILURE() << text;
        } catch (const json::DecodeError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // Here the key count is right and the level is the unknown word, which must also fail as a
    // decode error.
    EXPECT_THROW(Json::parse(R"({"daily":{"_0":"loud"}})").get<BudgetAlert>(), json::DecodeError);
}
