/*
 * Checks the rules behind the models screen on plain values, without building a widget or loading
 * anything. Shares and mix points pass through the choice of shown slices and their colours to
 * what the charts need: the selected bucket, tooltip rows, time domain and stacked bands. Hidden
 * models matter differently from rule to rule: they are left out of selection, tooltips and stacks
 * but still widen the time domain. Days become milliseconds through the clock that is passed in,
 * which is UTC except for one Tokyo case.
 */
#include "Screens/ModelsScreenRules.h"

#include <gtest/gtest.h>

#include "Support/Fmt.h"

namespace quendar::app {
namespace {

namespace ModelsRules = ModelsScreenRules;

// A default ZoneClock counts in UTC, so expected times do not depend on the time zone of the
// machine.
const core::ZoneClock kUtcClock;

// The name differs from the id by its prefix, so a check can tell whether a rule used the display
// name or the id.
ModelInfo model(const std::string& id, ModelProvider provider = ModelProvider::anthropic, bool costed = true) {
    return ModelInfo{id, "Name " + id, provider, costed};
}

ModelShareSlice slice(const std::string& id, ModelProvider provider = ModelProvider::anthropic, int64_t tokens = 100,
                      double share = 0.25) {
    return ModelShareSlice{model(id, provider), tokens, share, std::nullopt};
}

ModelMixPoint point(CalendarDay day, const std::string& id, int64_t tokens) { return ModelMixPoint{day, id, tokens}; }

// The instant, in milliseconds, at which the day begins in UTC. Expected values add hours or
// single milliseconds to it.
int64_t startOf(CalendarDay day) { return day.start(kUtcClock); }

class ModelsScreenRulesTest : public ::testing::Test {
protected:
    // Fixes the locale before each test, because month names, percentages and number formats are
    // compared as exact text.
    void SetUp() override { Fmt::setLocale("en_US"); }
};

TEST_F(ModelsScreenRulesTest, ColourMapCountsOnlyModelsOfKnownProviders) {
    // "local" belongs to no known provider, so it gets the neutral colour and uses up no place in
    // the palette: sonnet takes series 1, not 2. The second "opus" slice keeps the colour of the
    // first, which leaves three entries for four slices.
    const std::vector<ModelShareSlice> share = {slice("opus"), slice("local", ModelProvider::other), slice("sonnet"),
                                                slice("opus", ModelProvider::anthropic, 1)};
    const ModelsRules::ColorMap colors = ModelsRules::colors(share);
    ASSERT_EQ(colors.size(), 3u);
    EXPECT_EQ(colors.at("opus"), Palette::series(0));
    EXPECT_EQ(colors.at("local"), Palette::neutralSeries);
    EXPECT_EQ(colors.at("sonnet"), Palette::series(1));
    EXPECT_EQ(ModelsRules::color(colors, "missing"), Palette::neutralSeries);
}

TEST_F(ModelsScreenRulesTest, ShownSlicesFollowTheLegendAndNeverGoBlank) {
    const std::vector<ModelShareSlice> slices = {slice("a"), slice("b"), slice("c")};
    const auto idsOf = [](const std::vector<ModelShareSlice>& kept) {
        std::vector<std::string> ids;
        for (const ModelShareSlice& s : kept) ids.push_back(s.model.id);
        return ids;
    };
    EXPECT_EQ(idsOf(ModelsRules::shown(slices, {})), (std::vector<std::string>{"a", "b", "c"}));
    // "gone" matches no slice and has no effect. Such ids can remain in the hidden set when the
    // data changes.
    EXPECT_EQ(idsOf(ModelsRules::shown(slices, SeriesVisibility{{"b", "gone"}})), (std::vector<std::string>{"a", "c"}));
    // Hiding all the slices there are counts as hiding none, so the chart still has something to
    // draw.
    EXPECT_EQ(idsOf(ModelsRules::shown(slices, SeriesVisibility{{"a", "b", "c"}})), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ModelsScreenRulesTest, DonutTextsCountOnlyShownSlices) {
    const std::vector<ModelShareSlice> shown = {slice("a", ModelProvider::anthropic, 1500, 0.6),
                                                slice("b", ModelProvider::anthropic, 1000, 0.4)};
    EXPECT_EQ(ModelsRules::shownTokens(shown), 2500);
    EXPECT_EQ(ModelsRules::donutAccessibilityValue(shown), QStringLiteral("Name a 60%, Name b 40%"));
    EXPECT_EQ(ModelsRules::mixSubtitle(MixBucket::week), QStringLiteral("Share of input and output tokens per week"));
    EXPECT_EQ(ModelsRules::mixSubtitle(MixBucket::day), QStringLiteral("Share of input and output tokens per day"));
}

TEST_F(ModelsScreenRulesTest, SelectedBucketIsTheLatestShownStartAtOrBeforeThePointer) {
    ModelsData data;
    // Mar 2 and Mar 9 hold tokens of a hidden model only and must not be selectable. A pointer an
    // hour into Mar 2 therefore selects nothing, and one an hour into Mar 9 falls back to Mar 5.
    data.mix = {point({2025, 3, 2}, "hidden", 5), point({2025, 3, 3}, "a", 10), point({2025, 3, 5}, "a", 10),
                point({2025, 3, 5}, "b", 10), point({2025, 3, 9}, "hidden", 10)};
    const std::set<std::string> shown = {"a", "b"};
    struct Case {
        const char* name;
        std::optional<int64_t> pointer;
        std::optional<CalendarDay> expected;
    };
    const int64_t hour = core::ZoneClock::millisPerHour;
    const Case cases[] = {
        {"no pointer", std::nullopt, std::nullopt},
        {"before the first shown bucket", startOf({2025, 3, 2}) + hour, std::nullopt},
        {"on a bucket start", startOf({2025, 3, 3}), CalendarDay{2025, 3, 3}},
        {"between two starts", startOf({2025, 3, 4}) + 5 * hour, CalendarDay{2025, 3, 3}},
        {"past the last shown start", startOf({2025, 3, 9}) + hour, CalendarDay{2025, 3, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(ModelsRules::selectedBucket(data, c.pointer, shown, kUtcClock), c.expected) << c.name;
}

TEST_F(ModelsScreenRulesTest, TooltipSharesCountShownModelsOnly) {
    ModelsData data;
    data.mixBucket = MixBucket::week;
    // Model a appears twice on Mar 2 and is summed to 600. With 200 for b the shown total is 800,
    // which gives 75% and 25%; the 5000 hidden tokens are not counted. Model c has no tokens that
    // day and gets no row.
    data.mix = {point({2025, 3, 2}, "a", 300), point({2025, 3, 2}, "a", 300), point({2025, 3, 2}, "b", 200),
                point({2025, 3, 2}, "hidden", 5000), point({2025, 3, 2}, "c", 0), point({2025, 3, 9}, "a", 1)};
    const std::vector<ModelShareSlice> shown = {slice("a"), slice("c"), slice("b")};
    const ModelsRules::ColorMap colors = ModelsRules::colors(shown);

    const ChartTooltip box = ModelsRules::tooltip(data, {2025, 3, 2}, shown, colors, kUtcClock);
    EXPECT_EQ(box.title, QStringLiteral("Week of Mar 2"));
    ASSERT_EQ(box.rows.size(), 2u);
    EXPECT_EQ(box.rows[0].label, QStringLiteral("Name a"));
    EXPECT_EQ(box.rows[0].value, QStringLiteral("75% \u00B7 600"));
    EXPECT_EQ(box.rows[0].color, std::optional<Ink>(Ink(Palette::series(0))));
    EXPECT_EQ(box.rows[1].label, QStringLiteral("Name b"));
    EXPECT_EQ(box.rows[1].value, QStringLiteral("25% \u00B7 200"));

    data.mixBucket = MixBucket::day;
    // Mar 9 holds a single token of a, so its share is 100% even though the other shown models are
    // absent.
    const ChartTooltip single = ModelsRules::tooltip(data, {2025, 3, 9}, shown, colors, kUtcClock);
    EXPECT_EQ(single.title, QStringLiteral("Mar 9"));
    ASSERT_EQ(single.rows.size(), 1u);
    EXPECT_EQ(single.rows[0].value, QStringLiteral("100% \u00B7 1"));
    // A day without points gives a tooltip with no rows.
    EXPECT_TRUE(ModelsRules::tooltip(data, {2025, 4, 1}, shown, colors, kUtcClock).rows.empty());
    // A range of more than one year keeps the month-and-day form.
    data.range = ResolvedRange{{2024, 6, 1}, {2025, 3, 31}};
    // June 2024 to March 2025 crosses a new year, yet the title still names no year.
    EXPECT_EQ(ModelsRules::tooltip(data, {2025, 3, 9}, shown, colors, kUtcClock).title, QStringLiteral("Mar 9"));
}

TEST_F(ModelsScreenRulesTest, XDomainSpansEveryModelsBucketsAndIsNeverEmpty) {
    ModelsData data;
    data.range = {{2025, 3, 1}, {2025, 3, 31}};
    // With no buckets the domain begins at the start of the range and is 1000 ms long, so its
    // width is never zero.
    EXPECT_EQ(ModelsRules::xDomain(data, kUtcClock), std::make_pair(startOf({2025, 3, 1}), startOf({2025, 3, 1}) + 1000));

    data.mix = {point({2025, 3, 10}, "a", 1)};
    // The same 1000 ms applies to a single bucket, now counted from the bucket and not from the
    // start of the range.
    EXPECT_EQ(ModelsRules::xDomain(data, kUtcClock), std::make_pair(startOf({2025, 3, 10}), startOf({2025, 3, 10}) + 1000));

    // The points are not in date order and the earliest belongs to a hidden model. The domain must
    // still run from Mar 3 to Mar 24, so that hiding a model does not shift the axis.
    data.mix = {point({2025, 3, 10}, "a", 1), point({2025, 3, 3}, "hidden", 1), point({2025, 3, 24}, "a", 1)};
    EXPECT_EQ(ModelsRules::xDomain(data, kUtcClock), std::make_pair(startOf({2025, 3, 3}), startOf({2025, 3, 24})));

    const core::ZoneClock tokyo(*core::TimeZone::named("Asia/Tokyo"));
    // Midnight in Tokyo comes nine hours before midnight UTC, so the same day starts nine hours
    // earlier.
    EXPECT_EQ(ModelsRules::xDomain(data, tokyo).first, startOf({2025, 3, 3}) - 9 * core::ZoneClock::millisPerHour);
}

TEST_F(ModelsScreenRulesTest, MixStacksAreNormalisedAndABucketWithoutShownTokensBreaksTheArea) {
    ModelsData data;
    // Mar 1 has 30 of 40 tokens in a, so the bands meet at 0.75. On Mar 2 only b has tokens, and a
    // keeps a band of zero height. Mar 3 has no shown tokens and ends the first run, Mar 4 starts
    // a second, and Mar 6 holds hidden tokens only and adds nothing.
    data.mix = {point({2025, 3, 1}, "a", 30), point({2025, 3, 1}, "b", 10), point({2025, 3, 2}, "b", 5),
                point({2025, 3, 3}, "a", 0),  point({2025, 3, 3}, "hidden", 7), point({2025, 3, 4}, "a", 1),
                point({2025, 3, 6}, "hidden", 3)};
    const std::vector<ModelShareSlice> shown = {slice("a"), slice("b")};
    const auto runs = ModelsRules::mixRuns(data, shown, kUtcClock);
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].size(), 2u);
    EXPECT_EQ(runs[0][0].bucket, (CalendarDay{2025, 3, 1}));
    EXPECT_EQ(runs[0][0].start, startOf({2025, 3, 1}));
    // The bands are compared exactly. That works because 30 / 40 is 0.75, which a double holds
    // without rounding.
    EXPECT_EQ(runs[0][0].bands, (std::vector<std::pair<double, double>>{{0, 0.75}, {0.75, 1}}));
    EXPECT_EQ(runs[0][1].bands, (std::vector<std::pair<double, double>>{{0, 0}, {0, 1}}));
    ASSERT_EQ(runs[1].size(), 1u);
    EXPECT_EQ(runs[1][0].bucket, (CalendarDay{2025, 3, 4}));

    EXPECT_TRUE(ModelsRules::mixRuns(ModelsData{}, shown, kUtcClock).empty());
}

}  // namespace
}  // namespace quendar::app
