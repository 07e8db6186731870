/*
 * Covers the figures that go beyond plain cost: thinking and web use, turns by effort, tier and
 * stop reason, and counts of errors and compactions. Usage comes from a small fact cube that
 * CubeFixture fills row by row and turns into an aggregator, while events are passed beside it as
 * a plain list. DepthAggregator joins the two, either into one set of metrics or into groups by
 * day, model or project. Rows must be added before the aggregator is asked for, since it is built
 * from the rows present at that moment.
 */
#include "Analyses/DepthMetrics.h"

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"
#include "QuendarCore/Cube/CubeTestSupport.h"
#include "support/DateText.h"

using namespace quendar::core;
using quendar::core::testing::day;
using json::Json;

namespace {

constexpr int64_t dayMillis = 86400000;

// Noon is twelve hours from either edge of the UTC day, so a row or event lands clearly inside its
// date.
int64_t noonOf(const char* iso) { return day(iso).daysSinceEpoch() * dayMillis + dayMillis / 2; }

// Defaults let a test name just the fields it cares about. The tests use designated initializers,
// which must follow declaration order, so reordering fields here breaks their compilation.
struct RowValues {
    const char* date = "2026-03-02";
    std::optional<std::string> model = "claude-opus-4";
    std::optional<std::string> project = "alpha";
    std::optional<std::string> effort = std::nullopt;
    std::optional<std::string> entrypoint = std::nullopt;
    std::optional<std::string> serviceTier = std::nullopt;
    std::optional<std::string> stopReason = std::nullopt;
    int64_t turns = 1;
    int64_t output = 0;
    int64_t thinking = 0;
    // Counts turns on which a thinking figure was recorded, apart from the figure itself. This is
    // what separates a recorded zero from no record; webRecorded does the same for the web counts.
    int64_t thinkingRecorded = 0;
    int64_t webSearches = 0;
    int64_t webFetches = 0;
    int64_t webRecorded = 0;
};

// Collects rows in a cube builder and hands out aggregators over them. add returns the fixture
// itself so that calls can be chained.
class CubeFixture {
public:
    CubeFixture& add(const RowValues& values) {
        // Names have to be interned in the builder's own interner, because the ids stored in a row
        // mean something only together with it.
        NameInterner& interner = builder_.interner;
        // An absent name becomes the none id instead of an interned text. The results show such
        // rows under the empty key.
        const auto id = [&](const std::optional<std::string>& name) {
            return name ? interner.intern(*name) : NameInterner::none;
        };
        FactCube::Names names;
        names.model = id(values.model);
        names.project = id(values.project);
        names.branch = interner.intern("");
        names.effort = id(values.effort);
        names.entrypoint = id(values.entrypoint);
        names.serviceTier = id(values.serviceTier);
        names.stopReason = id(values.stopReason);
        RawMeasure measure;
        measure.turns = values.turns;
        measure.tokens.output = values.output;
        measure.thinking = values.thinking;
        measure.thinkingRecorded = values.thinkingRecorded;
        measure.webSearches = values.webSearches;
        measure.webFetches = values.webFetches;
        measure.webRecorded = values.webRecorded;
        builder_.addRow(noonOf(values.date), interner.intern("s1"), NameInterner::none, names, measure);
        return *this;
    }

    CubeAggregator aggregator(const char* start, const char* end) const {
        const FactCube cube = builder_.build();
        // The date range includes both its ends, and the price book is empty because these tests
        // look at turns, tokens and events, not at prices.
        return CubeAggregator(cube, UsageFilter{DateRange(day(start), day(end))}, ZoneClock(), PriceBook{});
    }

private:
    quendar::core::testing::CubeBuilder builder_;
};

// The detail text decides how the event is counted: exactly \"retry\" is a retried error, and
// other text or none is a failed response.
AttributedEvent apiError(std::optional<std::string> detail, const char* date = "2026-03-02",
                         std::optional<std::string> model = std::nullopt) {
    AttributedEvent e;
    e.sessionId = "s1";
    e.timestamp = noonOf(date);
    e.kind = SessionEventKind::apiError;
    e.detail = std::move(detail);
    e.model = std::move(model);
    return e;
}

AttributedEvent compaction(const char* date = "2026-03-02") {
    // Reuses the error builder and then changes the kind. The detail \"auto\" stays, so a count
    // that looked at the detail without the kind would take this for a failed response.
    AttributedEvent e = apiError("auto", date);
    e.kind = SessionEventKind::compaction;
    return e;
}

// Keeps the order of the rows, so a comparison checks the sorting as well as the counts.
std::vector<std::pair<std::string, int64_t>> namesAndTurns(const std::vector<DimensionUsage>& rows) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& row : rows) out.emplace_back(row.name, row.usage.turns);
    return out;
}

}  // namespace

TEST(DepthMetrics, ThinkingAndWebFiguresOnlyWhenRecorded) {
    struct Case {
        const char* what;
        std::vector<RowValues> rows;
        std::optional<int64_t> thinking;
        std::optional<double> share;
        std::optional<int64_t> searches;
    };
    // An empty optional means nothing was recorded, while zero is a real figure. In the second
    // case the share is 2000 / (6000 + 2000) = 0.25: output of turns without a record still
    // counts. The third has no output and gives 0, not a division by zero.
    const Case cases[] = {
        {"nothing recorded", {{.output = 8000}}, std::nullopt, std::nullopt, std::nullopt},
        {"recorded on some turns",
         {{.output = 6000, .thinking = 2000, .thinkingRecorded = 1}, {.output = 2000}}, 2000, 0.25, std::nullopt},
        {"recorded without output", {{.thinking = 0, .thinkingRecorded = 1}}, 0, 0.0, std::nullopt},
        {"web recorded with no searches", {{.webFetches = 2, .webRecorded = 1}}, std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        CubeFixture cube;
        for (const RowValues& row : c.rows) cube.add(row);
        const DepthMetrics m = DepthAggregator::metrics(cube.aggregator("2026-03-01", "2026-03-03"), {});
        EXPECT_EQ(m.thinkingTokens, c.thinking) << c.what;
        EXPECT_EQ(m.thinkingShareOfOutput, c.share) << c.what;
        EXPECT_EQ(m.webSearches, c.searches) << c.what;
        // Both web figures share one record count, so they are present or absent together, even
        // when one of them is zero.
        EXPECT_EQ(m.webFetches.has_value(), c.searches.has_value()) << c.what;
    }
}

TEST(DepthMetrics, DimensionsByTurnsThenNameAndEventCounts) {
    // The four rows hold 2 + 2 + 3 + 1 = 8 turns. Each dimension has to account for all of them,
    // with rows lacking a value under the empty name.
    CubeFixture cube;
    cube.add({.effort = "high", .serviceTier = "standard", .turns = 2})
        .add({.effort = "low", .stopReason = "end_turn", .turns = 2})
        .add({.turns = 3})
        .add({.effort = "max", .turns = 1});
    const DepthMetrics m = DepthAggregator::metrics(
        cube.aggregator("2026-03-01", "2026-03-03"),
        {apiError("retry"), apiError("failed"), apiError(std::nullopt), apiError("Retry"), compaction()});

    EXPECT_EQ(namesAndTurns(m.byEffort),
              (std::vector<std::pair<std::string, int64_t>>{{"", 3}, {"high", 2}, {"low", 2}, {"max", 1}}));
    EXPECT_EQ(namesAndTurns(m.byServiceTier), (std::vector<std::pair<std::string, int64_t>>{{"", 6}, {"standard", 2}}));
    EXPECT_EQ(namesAndTurns(m.byStopReason), (std::vector<std::pair<std::string, int64_t>>{{"", 6}, {"end_turn", 2}}));
    EXPECT_EQ(m.retriedErrors, 1);
    // \"failed\", the missing detail and \"Retry\" make three: the match with \"retry\" is case
    // sensitive.
    EXPECT_EQ(m.failedResponses, 3);
    EXPECT_EQ(m.compactions, 1);

    const Json encoded = m;
    // Absent figures are left out of the JSON, and decoding turns the missing keys back into empty
    // optionals.
    EXPECT_FALSE(encoded.contains("thinkingTokens") || encoded.contains("webSearches"));
    EXPECT_EQ(encoded.get<DepthMetrics>(), m);
}

TEST(DepthMetrics, EmptySliceGivesEmptyLists) {
    const DepthMetrics m = DepthAggregator::metrics(CubeFixture().aggregator("2026-03-01", "2026-03-03"), {});
    EXPECT_EQ(m, DepthMetrics{});
    // Grouping by model creates groups only from usage or events, so an empty slice yields none,
    // unlike grouping by day.
    EXPECT_TRUE(DepthAggregator::breakdown(CubeFixture().aggregator("2026-03-01", "2026-03-03"), {}, DepthGrouping::model).empty());
}

TEST(DepthBreakdown, DaysCoverTheRangeInCalendarOrder) {
    CubeFixture cube;
    cube.add({.date = "2026-03-02", .turns = 4});
    // Each day of the range gets a group even without usage, and the last three numbers of a group
    // are retried errors, failed responses and compactions. The error of March 4 lies outside the
    // range and must not add a fourth group.
    const auto groups = DepthAggregator::breakdown(cube.aggregator("2026-03-01", "2026-03-03"),
                                                   {compaction("2026-03-02"), apiError("retry", "2026-03-04")},
                                                   DepthGrouping::day);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (DepthGroup{"2026-03-01", day("2026-03-01"), UsageMeasure::zero(), 0, 0, 0}));
    EXPECT_EQ(groups[1].key, "2026-03-02");
    EXPECT_EQ(groups[1].usage.turns, 4);
    EXPECT_EQ(groups[1].compactions, 1);
    EXPECT_EQ(groups[2], (DepthGroup{"2026-03-03", day("2026-03-03"), UsageMeasure::zero(), 0, 0, 0}));  // the 4th is nowhere
    EXPECT_EQ(Json(groups[0])["date"], "2026-03-01");
    EXPECT_EQ(Json(groups[0]).get<DepthGroup>(), groups[0]);
}

TEST(DepthBreakdown, OtherGroupingsJoinUsageAndEventKeys) {
    CubeFixture cube;
    // The opus row has no project, so its two turns reach the model grouping by name and the
    // project grouping under the empty key.
    cube.add({.model = "opus", .project = std::nullopt, .turns = 2}).add({.model = "haiku", .project = "beta", .turns = 5});
    const CubeAggregator aggregator = cube.aggregator("2026-03-01", "2026-03-03");

    // An event of a model without usage follows every model with turns.
    const auto byModel = DepthAggregator::breakdown(aggregator, {apiError("retry", "2026-03-02", "sonnet"),
                                                                 apiError("failed", "2026-03-02", "opus")},
                                                    DepthGrouping::model);
    ASSERT_EQ(byModel.size(), 3u);
    EXPECT_EQ(byModel[0].key, "haiku");
    EXPECT_EQ(byModel[1].key, "opus");
    EXPECT_EQ(byModel[1].failedResponses, 1);
    // Sonnet has no turns, yet its event alone is enough to create a group with zero usage.
    EXPECT_EQ(byModel[2], (DepthGroup{"sonnet", std::nullopt, UsageMeasure::zero(), 1, 0, 0}));

    // An event without a project falls in the empty key, with the usage of turns without one.
    const auto byProject = DepthAggregator::breakdown(aggregator, {compaction()}, DepthGrouping::project);
    ASSERT_EQ(byProject.size(), 2u);
    EXPECT_EQ(byProject[1].key, "");
    EXPECT_EQ(byProject[1].usage.turns, 2);
    EXPECT_EQ(byProject[1].compactions, 1);
    // The date is written only for day groups; for other groupings the key is omitted.
    EXPECT_FALSE(Json(byProject[1]).contains("date"));
}

TEST(DepthGrouping, RawTexts) {
    // Every grouping must survive the trip to text and back, since the text is also its JSON form.
    // Unknown text gives no value when parsed but throws when decoded from JSON.
    for (DepthGrouping grouping : kAllDepthGroupings) EXPECT_EQ(parseDepthGrouping(toString(grouping)), grouping);
    EXPECT_EQ(parseDepthGrouping("Day"), std::nullopt);
    EXPECT_THROW(Json("week").get<DepthGrouping>(), json::DecodeError);
}
