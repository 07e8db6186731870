/*
 * Checks the figures, labels and bar lengths of a summary card, then the step that builds a card
 * from an overview and a filter. The first tests fill in just the overview fields they need and
 * call the card's functions directly, so no store or provider is involved. The last test sets the
 * locale and the TZ variable before building its cards, because its English title and its two time
 * zones depend on them.
 */
#include "Export/SummaryCardData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Export/SummaryImage.h"
#include "Support/Fmt.h"
#include "support/ScopedEnvironment.h"

namespace quendar::app::test {
namespace {

// Leaving out previous gives a metric with nothing to compare against.
HeadlineMetric headline(HeadlineKind kind, double current, std::optional<double> previous = std::nullopt) {
    return HeadlineMetric{kind, ComparedValue{current, previous}};
}

SummaryCardData withHeadlines(std::vector<HeadlineMetric> headlines) {
    SummaryCardData data;
    data.overview.headlines = std::move(headlines);
    return data;
}

TEST(SummaryCardData, FiguresAndChangesComeFromTheFirstHeadlineOfAKind) {
    const SummaryCardData none = withHeadlines({});
    // A missing kind reads as a figure of 0 but as no change at all, so it can't be mistaken for a
    // metric that held level.
    EXPECT_EQ(none.figure(HeadlineKind::cost), 0);
    EXPECT_EQ(none.change(HeadlineKind::cost), std::nullopt);
    EXPECT_EQ(none.totalTokens(), 0);

    const SummaryCardData data = withHeadlines({
        headline(HeadlineKind::cost, 1.0, 0.5),
        headline(HeadlineKind::cost, 9.0, 1.0),  // a later one of the same kind is ignored
        headline(HeadlineKind::sessions, 4, 0),
        headline(HeadlineKind::turns, 7, -2),
        headline(HeadlineKind::input, 1000),
        headline(HeadlineKind::output, 2000),
        headline(HeadlineKind::cacheRead, 3000),
        headline(HeadlineKind::cacheWrite, 4000, 5000),
        headline(HeadlineKind::subagentTokens, 9999),
    });
    EXPECT_EQ(data.figure(HeadlineKind::cost), 1.0);
    // The change is a fraction of the earlier value: (1.0 - 0.5) / 0.5 = 1.0. The second cost
    // headline would have given 8.0.
    EXPECT_EQ(data.change(HeadlineKind::cost), std::optional(1.0));
    // No earlier spend, or none that can be divided by: no change.
    EXPECT_EQ(data.change(HeadlineKind::sessions), std::nullopt);
    // A negative earlier value is no base either: (7 - -2) / -2 would be -4.5, a fall for a figure
    // that rose.
    EXPECT_EQ(data.change(HeadlineKind::turns), std::nullopt);
    EXPECT_EQ(data.change(HeadlineKind::input), std::nullopt);
    EXPECT_EQ(data.change(HeadlineKind::cacheWrite), std::optional(-0.2));
    // Subagent tokens are part of the four kinds already, so the total leaves them out.
    EXPECT_EQ(data.totalTokens(), 10000);

    // Fractions are cut, not rounded. NaN and values past the int64_t range need a case of their
    // own, because converting them directly is undefined behaviour in C++.
    EXPECT_EQ(SummaryCardData::wholeCount(41.9), 41);
    EXPECT_EQ(SummaryCardData::wholeCount(std::nan("")), 0);
    EXPECT_EQ(SummaryCardData::wholeCount(1e30), std::numeric_limits<int64_t>::max());
}

TEST(SummaryCardData, ShowsFourModelsAndFiveProjectsNamedOrNumbered) {
    SummaryCardData data;
    for (int index = 0; index < 6; ++index)
        data.overview.modelShare.push_back({ModelInfo{"m" + std::to_string(index), "M", ModelProvider::anthropic, true}, 1, 0.1, 0.0});
    // Costs run 8, 6, 4, 2, 0, -2, -4: the largest comes first, and two projects are more than the
    // card shows.
    for (int index = 0; index < 7; ++index)
        data.overview.topProjects.push_back({"studio/app-" + std::to_string(index), 1, 10, 8.0 - index * 2});
    EXPECT_EQ(data.slices().size(), 4u);
    EXPECT_EQ(data.slices().back().model.id, "m3");
    ASSERT_EQ(data.projects().size(), 5u);
    // Labels count from 1 although the index starts at 0.
    EXPECT_EQ(data.projectLabel(0), "Project 1");
    EXPECT_EQ(data.projectLabel(4), "Project 5");
    data.showsProjectNames = true;
    EXPECT_EQ(data.projectLabel(4), "studio/app-4");
    EXPECT_EQ(data.projectScale(), 8.0);

    data.overview.topProjects.front().cost = 0;
    // The scale follows the first project alone, even though the next one costs 6. It stays above
    // zero so that bar lengths can be divided by it.
    EXPECT_EQ(data.projectScale(), 0.0001);
    data.overview.topProjects.clear();
    EXPECT_EQ(data.projectScale(), 1.0);
    EXPECT_TRUE(data.projects().empty());
}

TEST(SummaryCardData, BarLengths) {
    struct Case {
        double value;
        double expected;
    };
    // A slice's segment over a 300-point bar: its share, never under 1 point.
    for (const Case& c : {Case{0.5, 150}, Case{0, 1}, Case{0.001, 1}, Case{std::nan(""), 1}}) {
        SCOPED_TRACE(c.value);
        // 0.001 of 300 points is 0.3, which is raised to 1. NaN needs care here, since std::max
        // returns it or the minimum depending on the order of its arguments.
        EXPECT_EQ(SummaryCardLayout::sliceWidth(c.value, 300), c.expected);
    }
    // A project's bar over a 300-point column against a first project of $8: never under 2 points.
    for (const Case& c : {Case{8, 300}, Case{4, 150}, Case{0, 2}, Case{std::nan(""), 2}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SummaryCardLayout::projectBarWidth(c.value, 8, 300), c.expected);
    }
}

TEST(SummaryCardData, LabelsAboutFiveDays) {
    using Days = std::vector<size_t>;
    EXPECT_EQ(SummaryCardLayout::labelledDays(0), Days{});
    EXPECT_EQ(SummaryCardLayout::labelledDays(1), Days{0});
    EXPECT_EQ(SummaryCardLayout::labelledDays(5), (Days{0, 1, 2, 3, 4}));
    // The step is the day count divided by five, rounded up: 7 days give 2 and 30 days give 6. The
    // last day therefore often has no label.
    EXPECT_EQ(SummaryCardLayout::labelledDays(7), (Days{0, 2, 4, 6}));
    EXPECT_EQ(SummaryCardLayout::labelledDays(30), (Days{0, 6, 12, 18, 24}));
}

TEST(SummaryImageData, TitlesTheProvidersRangeInTheFiltersZone) {
    Fmt::setLocale("en_US");
    // A system zone nine hours from UTC keeps the two zone checks below from passing by chance.
    ScopedEnvironment tokyo("TZ", "Asia/Tokyo");
    OverviewData overview;
    overview.range = ResolvedRange{{2026, 11, 1}, {2026, 11, 18}};
    UsageFilter filter = UsageFilter::standard();
    filter.timeZone = TimeZoneChoice::utc;

    const SummaryCardData data = SummaryImage::makeCardData(overview, filter, {"2 projects", "UTC", "Demo data"}, 42, false);
    EXPECT_EQ(data.rangeText, "Nov 1 \u2013 Nov 18, 2026");
    EXPECT_EQ(data.filterText, "2 projects \u00B7 UTC \u00B7 Demo data");
    EXPECT_EQ(data.calendar.timeZone(), core::TimeZone::utc());
    EXPECT_EQ(data.generatedAt, 42);
    EXPECT_FALSE(data.showsProjectNames);
    EXPECT_EQ(data.overview, overview);

    filter.timeZone = TimeZoneChoice::local;
    const SummaryCardData local = SummaryImage::makeCardData(overview, filter, {}, 0, true);
    // With no parts there is no stray separator either.
    EXPECT_EQ(local.filterText, "");
    EXPECT_EQ(local.calendar.timeZone(), core::TimeZone::system());
    EXPECT_TRUE(local.showsProjectNames);

    EXPECT_EQ(SummaryImage::fileName(overview.range), "QuendarMeter summary 2026-11-01 to 2026-11-18.png");
    EXPECT_EQ(SummaryImage::fileName(ResolvedRange{{2026, 2, 3}, {2026, 2, 3}}),
              "QuendarMeter summary 2026-02-03 to 2026-02-03.png");
}

}  // namespace
}  // namespace quendar::app::test
