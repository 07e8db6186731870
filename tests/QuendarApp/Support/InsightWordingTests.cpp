/*
 * Checks how InsightWording turns a Finding into the title, detail, figure, evidence line and
 * action shown to the user. Each test builds a Finding through the fixture's finding(), fills in
 * the optional fields it is about, and passes it to word(), which supplies the March range and the
 * UTC clock. The results are compared as whole strings, so a change in wording, rounding or locale
 * data shows up here. Many tests also word a finding without its optional fields, to pin the
 * shorter text used then.
 */
#include "Support/InsightWording.h"

#include <gtest/gtest.h>

#include "Support/Fmt.h"

namespace quendar::app {
namespace {

using Kind = InsightDestination::Kind;

// Shared by the tests and not changed by them. Both ranges include their last day and cover whole
// months, so they read as "Mar 1 – Mar 31, 2026" and "Feb 1 – Feb 28, 2026".
const core::ZoneClock kUtc(core::TimeZone::utc());
const ResolvedRange kMarch{CalendarDay{2026, 3, 1}, CalendarDay{2026, 3, 31}};
const ResolvedRange kFebruary{CalendarDay{2026, 2, 1}, CalendarDay{2026, 2, 28}};

class InsightWordingTest : public ::testing::Test {
protected:
    // The locale is shared by the whole process, and tests elsewhere switch it. Setting it before
    // each test keeps "$45.20" and the English day names independent of the order in which tests
    // run.
    void SetUp() override { Fmt::setLocale("en_US"); }

    // Leaves day, amount, baseline, model and session fields unset, so the result as it stands is
    // the bare case; a test adds just the fields it needs. The id is the kind's own name, which is
    // why the spike test expects "costSpike".
    static Finding finding(Finding::Kind kind, double metric, InsightSeverity severity = InsightSeverity::info) {
        Finding f;
        f.id = std::string(toString(kind));
        f.kind = kind;
        f.metric = metric;
        f.severity = severity;
        return f;
    }
    static Insight word(const Finding& f) { return InsightWording::insight(f, kMarch, kUtc); }
};

TEST_F(InsightWordingTest, CostSpikeWithAndWithoutItsFigures) {
    Finding full = finding(Finding::Kind::costSpike, 3.24, InsightSeverity::warning);
    // March 3 ends up in both the title and the action: the range to open starts and ends on that
    // day.
    full.day = CalendarDay{2026, 3, 3};
    full.amount = 45.2;
    full.baseline = 14.1;
    const Insight insight = word(full);
    EXPECT_EQ(insight.id, "costSpike");
    EXPECT_EQ(insight.severity, InsightSeverity::warning);
    EXPECT_EQ(insight.title, "Spending spiked on Tuesday, March 3");
    EXPECT_EQ(insight.detail, "That day cost $45.20, 3.2\u00D7 a typical active day ($14.10).");
    EXPECT_EQ(insight.figure, "$45.20");
    // The lines below dereference the action, so the test has to stop here if there is none.
    ASSERT_TRUE(insight.action);
    EXPECT_EQ(insight.action->destination, InsightDestination::screen(Kind::overview));
    EXPECT_EQ(insight.action->range, DateRangeSelection::custom(*full.day, *full.day));

    // The same spike without day, amount or baseline. The figure falls back from the money to the
    // ratio, 3.24 shown as 3.2×, and the action carries no range because there is no day to narrow
    // it to.
    const Insight bare = word(finding(Finding::Kind::costSpike, 3.24, InsightSeverity::warning));
    EXPECT_EQ(bare.title, "Spending spiked on one day");
    EXPECT_EQ(bare.detail, "That day cost 3.2\u00D7 a typical active day.");
    EXPECT_EQ(bare.figure, "3.2\u00D7");
    EXPECT_EQ(bare.action->range, std::nullopt);
}

// A CalendarDay is already a local date and must not pass through an instant in another zone:
// midnight UTC on March 3 is still March 2 in Los Angeles, and the title would name Monday.
TEST_F(InsightWordingTest, SpikeDayIsTheFindingsDayInAZoneWestOfUtc) {
    Finding f = finding(Finding::Kind::costSpike, 2);
    f.day = CalendarDay{2026, 3, 3};
    const core::ZoneClock pacific(*core::TimeZone::named("America/Los_Angeles"));
    // Calls insight() directly because word() is tied to the UTC clock.
    EXPECT_EQ(InsightWording::insight(f, kMarch, pacific).title, "Spending spiked on Tuesday, March 3");
}

TEST_F(InsightWordingTest, ExpensiveSession) {
    Finding full = finding(Finding::Kind::expensiveSession, 0.42, InsightSeverity::notice);
    full.sessionID = "abc-123";
    full.sessionTitle = "Refactor the parser";
    full.project = "api";
    full.amount = 12.4;
    const Insight insight = word(full);
    EXPECT_EQ(insight.title, "One session drove 42% of spend");
    EXPECT_EQ(insight.detail, "\u201CRefactor the parser\u201D in api cost $12.40.");
    EXPECT_EQ(insight.figure, "42%");
    EXPECT_EQ(insight.action->destination, InsightDestination::session("abc-123"));

    const Insight bare = word(finding(Finding::Kind::expensiveSession, 0.42));
    EXPECT_EQ(bare.detail, "\u201CUntitled session\u201D.");
    EXPECT_EQ(bare.action->destination, InsightDestination::screen(Kind::overview));
}

TEST_F(InsightWordingTest, ModelMixShiftBothWays) {
    Finding up = finding(Finding::Kind::modelMixShift, 0.183);
    up.model = ModelInfo{"claude-opus-4-5", "Opus 4.5", ModelProvider::anthropic, true};
    up.amount = 0.6;
    // 0.417 is shown as 42% and 0.6 as 60%, so the figure is 60 − 42 = 18 points. The baseline
    // range appears twice, in the detail and in the evidence.
    up.baseline = 0.417;
    up.baselineRange = kFebruary;
    const Insight insight = word(up);
    EXPECT_EQ(insight.title, "Opus 4.5 took a bigger share");
    EXPECT_EQ(insight.detail, "Its share of input and output tokens moved from 42% to 60%, compared with Feb 1 \u2013 Feb 28, 2026.");
    EXPECT_EQ(insight.figure, "+18 pts");
    EXPECT_EQ(insight.action->destination, InsightDestination::screen(Kind::models));
    EXPECT_EQ(insight.evidence, "Based on Mar 1 \u2013 Mar 31, 2026, compared with Feb 1 \u2013 Feb 28, 2026");

    // The figure is the difference of the two shares as shown, not of the unrounded shares.
    struct Shown {
        double baseline, amount;
        const char* detailShares;
        const char* figure;
    };
    // In the first case 9% to 1% gives −8, though the raw difference of −7.2 would round to −7. In
    // the second 42.5 shows as 42 and 57.5 as 58, giving 16 rather than 15. In the third a raw 0.2
    // points would show as 0, yet the reader sees 10% become 11%.
    for (const Shown& c : {Shown{0.086, 0.014, "from 9% to 1%", "\u22128 pts"}, Shown{0.425, 0.575, "from 42% to 58%", "+16 pts"},
                           Shown{0.104, 0.106, "from 10% to 11%", "+1 pts"}}) {
        Finding shift = finding(Finding::Kind::modelMixShift, c.amount - c.baseline);
        shift.amount = c.amount;
        shift.baseline = c.baseline;
        const Insight worded = word(shift);
        EXPECT_NE(worded.detail.find(c.detailShares), std::string::npos) << worded.detail;
        EXPECT_EQ(worded.figure, c.figure);
    }

    // With one share missing the detail cannot say "from … to …" and uses the metric instead. A
    // metric of exactly 0 takes the wording and the minus sign of a smaller share. No model and no
    // baseline range are set either, so both get general words.
    Finding flat = finding(Finding::Kind::modelMixShift, 0);
    flat.amount = 0.5;  // the other share is missing
    const Insight other = word(flat);
    EXPECT_EQ(other.title, "A model took a smaller share");
    EXPECT_EQ(other.detail, "Its share of input and output tokens moved by 0 points, compared with the previous period.");
    EXPECT_EQ(other.figure, "\u22120 pts");
}

TEST_F(InsightWordingTest, RatesAndPeakShare) {
    const Insight cache = word(finding(Finding::Kind::lowCacheHitRate, 0.31, InsightSeverity::notice));
    EXPECT_EQ(cache.title, "Cache hit rate is 31%");
    EXPECT_EQ(cache.action->destination, InsightDestination::screen(Kind::cache));

    const Insight agents = word(finding(Finding::Kind::heavySubagentShare, 0.55));
    EXPECT_EQ(agents.title, "Subagents used 55% of tokens");
    EXPECT_EQ(agents.figure, "55%");
    EXPECT_EQ(agents.action->destination, InsightDestination::screen(Kind::agents));

    const Insight peak = word(finding(Finding::Kind::peakShare, 0.6, InsightSeverity::notice));
    EXPECT_EQ(peak.title, "60% of turns ran at peak");
    EXPECT_EQ(peak.detail, "Peak hours are weekdays 05:00\u201311:00 Pacific, when limits can be tighter.");
    EXPECT_EQ(peak.action->destination, InsightDestination::screen(Kind::activity));

    // A low peak share is told from its other side: 1 − 0.15 gives the 85% in both detail and
    // figure. Info and warning must read the same.
    for (InsightSeverity severity : {InsightSeverity::info, InsightSeverity::warning}) {
        const Insight offPeak = word(finding(Finding::Kind::peakShare, 0.15, severity));
        EXPECT_EQ(offPeak.title, "Mostly off-peak");
        EXPECT_EQ(offPeak.detail, "85% of turns ran outside peak hours (weekdays 05:00\u201311:00 Pacific).");
        EXPECT_EQ(offPeak.figure, "85%");
    }
}

TEST_F(InsightWordingTest, SpendChange) {
    Finding up = finding(Finding::Kind::spendChange, 0.5, InsightSeverity::notice);
    up.amount = 30;
    up.baseline = 20;
    up.baselineRange = kFebruary;
    const Insight insight = word(up);
    EXPECT_EQ(insight.title, "Spending up 50%");
    EXPECT_EQ(insight.detail, "$30.00 against $20.00 in Feb 1 \u2013 Feb 28, 2026.");
    EXPECT_EQ(insight.figure, "+50%");
    EXPECT_EQ(insight.action->destination, InsightDestination::screen(Kind::overview));

    // The sign moves into the word "down" in the title, and the figure carries a true minus sign
    // (U+2212), not a hyphen. Without amounts the detail only names the comparison.
    const Insight down = word(finding(Finding::Kind::spendChange, -0.25));
    EXPECT_EQ(down.title, "Spending down 25%");
    EXPECT_EQ(down.detail, "Compared with the previous period.");
    EXPECT_EQ(down.figure, "\u221225%");

    // 0.004 rounds to 0%, and a figure that rounds to zero goes without a plus sign, though the
    // title still says "up".
    const Insight small = word(finding(Finding::Kind::spendChange, 0.004));
    EXPECT_EQ(small.title, "Spending up 0%");
    EXPECT_EQ(small.figure, "0%");
}

// Evidence is built from two optional parts, the range and the baseline period. With neither there
// is no evidence at all, and insight() passes that on; with the baseline alone the sentence starts
// with a capital "Compared".
TEST_F(InsightWordingTest, EvidenceNeedsARangeOrABaselinePeriod) {
    Finding plain = finding(Finding::Kind::lowCacheHitRate, 0.3);
    EXPECT_EQ(InsightWording::evidence(plain, kMarch, kUtc), "Based on Mar 1 \u2013 Mar 31, 2026");
    EXPECT_EQ(InsightWording::evidence(plain, std::nullopt, kUtc), std::nullopt);
    EXPECT_EQ(InsightWording::insight(plain, std::nullopt, kUtc).evidence, std::nullopt);

    Finding compared = finding(Finding::Kind::spendChange, 0.1);
    compared.baselineRange = kFebruary;
    EXPECT_EQ(InsightWording::evidence(compared, std::nullopt, kUtc), "Compared with Feb 1 \u2013 Feb 28, 2026");
}

// Guards kinds added later: each one listed in kAllFindingKinds needs an action even when just its
// metric is set, and its name has to parse back to the same kind. Parsing is case-sensitive, so
// "CostSpike" is not "costSpike".
TEST_F(InsightWordingTest, EveryKindHasAnActionAndARawValue) {
    for (Finding::Kind kind : kAllFindingKinds) {
        EXPECT_TRUE(word(finding(kind, 0.5)).action.has_value()) << toString(kind);
        EXPECT_EQ(parseFindingKind(toString(kind)), kind);
    }
    EXPECT_EQ(parseFindingKind("CostSpike"), std::nullopt);
}

}  // namespace
}  // namespace quendar::app
