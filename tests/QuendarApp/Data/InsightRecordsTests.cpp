/*
 * Checks the value semantics of insights: severities order and parse, destinations tell screens
 * from sessions, and actions and whole insights compare field by field. An insight may hold an
 * action, which in turn holds a destination plus optional range, models and project. Most cases
 * copy one value, change a single part and compare the two.
 */
#include "Data/InsightRecords.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quendar::app;
using Kind = InsightDestination::Kind;

namespace {

Insight sampleInsight() {
    return Insight{"cost-spike-2026-11-18", InsightSeverity::warning, "Cost spike", "Tuesday cost three times more.",
                   "$12.40", std::nullopt, "Based on Nov 1 – Nov 18, 2026"};
}

}  // namespace

TEST(InsightSeverity, OrderedByHowMuchItMatters) {
    EXPECT_LT(InsightSeverity::info, InsightSeverity::notice);
    EXPECT_LT(InsightSeverity::notice, InsightSeverity::warning);
    std::vector<InsightSeverity> severities = {InsightSeverity::notice, InsightSeverity::warning, InsightSeverity::info,
                                               InsightSeverity::warning};
    // Descending order puts the warnings first, which relies on the enumerators being ordered from
    // info up to warning.
    std::sort(severities.begin(), severities.end(), std::greater<>());
    EXPECT_EQ(severities, (std::vector{InsightSeverity::warning, InsightSeverity::warning, InsightSeverity::notice,
                                       InsightSeverity::info}));
    EXPECT_EQ(parseInsightSeverity("warning"), InsightSeverity::warning);
    // Parsing is case-sensitive, and unknown or empty text gives no value instead of a default
    // severity.
    EXPECT_EQ(parseInsightSeverity("Warning"), std::nullopt);
    EXPECT_EQ(parseInsightSeverity(""), std::nullopt);
}

TEST(InsightDestination, SessionsCompareByIdAndNeverEqualAScreen) {
    EXPECT_EQ(InsightDestination::session("a"), InsightDestination::session("a"));
    EXPECT_NE(InsightDestination::session("a"), InsightDestination::session("b"));
    for (Kind kind : {Kind::overview, Kind::activity, Kind::models, Kind::projects, Kind::agents, Kind::tools,
                      Kind::cache, Kind::budget}) {
        // The empty session id is the hardest case: a screen has no id either, so only the kind
        // can keep the two apart.
        EXPECT_NE(InsightDestination::screen(kind), InsightDestination::session(""));
        EXPECT_EQ(InsightDestination::screen(kind).kind(), kind);
    }
    EXPECT_NE(InsightDestination::screen(Kind::models), InsightDestination::screen(Kind::cache));
}

TEST(InsightAction, ModelSetsCompareAsSets) {
    InsightAction first{InsightDestination::screen(Kind::models), DateRangeSelection::preset(RangePreset::last7),
                        std::set<std::string>{}, "app"};
    // The same names go in as b, a here and as a, b below; neither equality nor the hash may
    // depend on that order.
    first.models->insert("b");
    first.models->insert("a");
    InsightAction second = first;
    second.models = std::set<std::string>{};
    second.models->insert("a");
    second.models->insert("b");
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<InsightAction>{}(first), std::hash<InsightAction>{}(second));

    InsightAction noModels = first;
    noModels.models.reset();
    InsightAction noneSelected = first;
    noneSelected.models = std::set<std::string>{};
    // No model set and an empty model set are different states. Folding them together would lose
    // the difference between leaving the models alone and selecting none.
    EXPECT_NE(noModels, noneSelected);
    EXPECT_NE(std::hash<InsightAction>{}(noModels), std::hash<InsightAction>{}(noneSelected));
}

TEST(Insight, EveryFieldCounts) {
    const Insight plain = sampleInsight();
    Insight withAction = plain;
    // Even an action whose optional parts are all absent differs from having no action.
    withAction.action = InsightAction{InsightDestination::screen(Kind::overview), std::nullopt, std::nullopt,
                                      std::nullopt};
    EXPECT_NE(plain, withAction);
    Insight reworded = plain;
    reworded.detail = "Tuesday cost much more.";
    EXPECT_NE(plain, reworded);
    EXPECT_EQ(plain.id, reworded.id);  // one finding: a dismissal of either hides both
}
