/*
 * Checks how a cache record becomes the texts, figures and chart range of the cache screen, by
 * calling the rule functions directly without creating a widget. The tests start from a small
 * record or a list of day points, change the fields they are about and compare the results with
 * exact strings. Dates and zones are passed in, so results do not depend on the machine's clock.
 * The number format is shared state: the fixture sets it before each test, and the test that
 * switches to German formatting has to switch it back.
 */
#include "Screens/CacheScreenRules.h"
#include "Screens/CacheTrendCard.h"

#include <gtest/gtest.h>

#include "Support/Fmt.h"

namespace quendar::app {
namespace {

namespace CacheRules = CacheScreenRules;

const core::ZoneClock kUtc;

// A missing hit rate and the saved amount are independent, so a day can have savings and still no
// rate.
CacheDayPoint day(int dayOfMonth, std::optional<double> hitRate, double saved = 0) {
    return CacheDayPoint{CalendarDay{2026, 3, dayOfMonth}, hitRate, saved};
}

// The range includes both ends, March 1 to 7, which gives the 7 in "vs previous 7 days". The
// second hit rate is the previous period's, absent here; tests that need a comparison fill it in.
CacheData cacheRecord() {
    CacheData data;
    data.range = {{2026, 3, 1}, {2026, 3, 7}};
    data.hitRate = {0.4, std::nullopt};
    data.trend = {day(1, 0.4)};
    return data;
}

class CacheScreenRulesTest : public ::testing::Test {
protected:
    void SetUp() override { Fmt::setLocale("en_US"); }
};

TEST_F(CacheScreenRulesTest, EmptyWhenNoDayHasAHitRate) {
    CacheData data = cacheRecord();
    EXPECT_FALSE(CacheRules::isEmpty(data));
    // The first day has savings of 3, yet the record counts as empty because only hit rates are
    // looked at.
    data.trend = {day(1, std::nullopt, 3), day(2, std::nullopt)};
    EXPECT_TRUE(CacheRules::isEmpty(data));
    data.trend.clear();
    EXPECT_TRUE(CacheRules::isEmpty(data));
}

TEST_F(CacheScreenRulesTest, HitRateTileWithoutAPreviousPeriod) {
    const StatTileContent tile = CacheRules::tiles(cacheRecord(), {2026, 3, 20}, kUtc).at(0);
    EXPECT_EQ(tile.title, QStringLiteral("Hit rate"));
    EXPECT_EQ(tile.value, QStringLiteral("40.0%"));
    EXPECT_EQ(tile.change, std::nullopt);
    EXPECT_EQ(tile.delta, std::nullopt);
    EXPECT_EQ(tile.comparisonLabel, QString());
    EXPECT_EQ(tile.help, CacheRules::hitRateHelp);
}

TEST_F(CacheScreenRulesTest, HitRateTileAgainstAPreviousPeriod) {
    CacheData data = cacheRecord();
    data.hitRate = {0.4, 0.0};
    StatTileContent tile = CacheRules::tiles(data, {2026, 3, 20}, kUtc).at(0);
    EXPECT_EQ(tile.change, std::nullopt);  // nothing to divide by
    // A previous rate of zero is not the same as none: the relative change is undefined, but the
    // difference in points, 40 - 0, still is shown with its comparison label.
    EXPECT_EQ(tile.delta, QStringLiteral("+40.0 pts"));
    EXPECT_EQ(tile.comparisonLabel, QStringLiteral("vs previous 7 days"));
    EXPECT_TRUE(tile.help->endsWith(QStringLiteral("\n") + CacheRules::hitRateHelp));
    EXPECT_TRUE(tile.help->contains(QStringLiteral("compared with")));

    data.hitRate = {0.3, 0.4};
    tile = CacheRules::tiles(data, {2026, 3, 20}, kUtc).at(0);
    ASSERT_TRUE(tile.change);
    // The change is relative to the previous rate, (0.3 - 0.4) / 0.4 = -0.25, whereas the delta is
    // the plain difference of 10 points. The tolerance is needed because these decimals have no
    // exact binary form.
    EXPECT_NEAR(*tile.change, -0.25, 1e-12);
    EXPECT_EQ(tile.delta, QStringLiteral("\u221210.0 pts"));
}

TEST_F(CacheScreenRulesTest, MoneyTiles) {
    CacheData data = cacheRecord();
    // Savings of 12.50 less a write premium of 12.50 come to zero, and breaking even still counts
    // as paid for itself. The premium is only the part above the input rate; the tile's main value
    // is the whole write spend of 20.
    data.savedByReads = 12.5;
    data.spentOnWrites = 12.5;
    data.writeSpend = 20;
    std::vector<StatTileContent> tiles = CacheRules::tiles(data, {2026, 3, 20}, kUtc);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[1].value, QStringLiteral("$12.50"));
    EXPECT_EQ(tiles[1].footnote, QStringLiteral("vs paying the full input rate"));
    EXPECT_EQ(tiles[2].value, QStringLiteral("$20.00"));
    EXPECT_EQ(tiles[2].footnote, QStringLiteral("$12.50 above the input rate"));
    EXPECT_EQ(tiles[3].value, QStringLiteral("$0.00"));
    EXPECT_EQ(tiles[3].footnote, QStringLiteral("Caching paid for itself"));
    for (const StatTileContent& tile : tiles) EXPECT_EQ(tile.caption, std::nullopt);

    // One cent more turns the net to 12.50 - 12.51 = -0.01 and switches the footnote. Money is
    // expected with a plain hyphen here, unlike the points delta, which uses the true minus sign.
    data.spentOnWrites = 12.51;
    tiles = CacheRules::tiles(data, {2026, 3, 20}, kUtc);
    EXPECT_EQ(tiles[3].value, QStringLiteral("-$0.01"));
    EXPECT_EQ(tiles[3].footnote, QStringLiteral("Writes cost more than reads saved"));
}

TEST_F(CacheScreenRulesTest, YDomainStartsFivePointsBelowTheLowestRateOnAMultipleOfFive) {
    struct Case {
        std::vector<CacheDayPoint> points;
        double lower;
    };
    // For the first case the lowest rate is 0.97; less 0.05 that is 0.92, rounded down to 0.90,
    // with the day without a rate skipped. A rate of 0.01 would give -0.04 and is held at 0.
    // Without any rate the axis also starts at 0.
    const Case cases[] = {
        {{day(1, 0.99), day(2, 0.97), day(3, std::nullopt)}, 0.9},
        {{day(1, 0.5)}, 0.45},
        {{day(1, 0.05)}, 0.0},
        {{day(1, 0.01)}, 0.0},
        {{day(1, std::nullopt)}, 0.0},
        {{}, 0.0},
    };
    for (const Case& c : cases) {
        const auto [lower, upper] = CacheRules::yDomain(c.points);
        EXPECT_DOUBLE_EQ(lower, c.lower);
        EXPECT_EQ(upper, 1.0);
    }
}

TEST_F(CacheScreenRulesTest, SelectedPointNeedsAHitRateOnThePointersDay) {
    const std::vector<CacheDayPoint> points = {day(1, 0.5, 1), day(2, std::nullopt, 2), day(3, 0.7, 3)};
    const int64_t noon = 12 * core::ZoneClock::millisPerHour;
    EXPECT_EQ(CacheRules::selected(points, std::nullopt, kUtc), std::nullopt);
    // March 2 is in the list, but its rate is missing, so nothing is selected even though it has
    // savings.
    EXPECT_EQ(CacheRules::selected(points, CalendarDay{2026, 3, 2}.start(kUtc) + noon, kUtc), std::nullopt);
    EXPECT_EQ(CacheRules::selected(points, CalendarDay{2026, 3, 3}.start(kUtc) + noon, kUtc), points[2]);
    // The pointer's day is read in the screen's zone.
    const core::ZoneClock tokyo(*core::TimeZone::named("Asia/Tokyo"));
    // 16:00 UTC on March 2 is 01:00 on March 3 in Tokyo, so the same instant picks the third point
    // there.
    EXPECT_EQ(CacheRules::selected(points, CalendarDay{2026, 3, 2}.start(kUtc) + 16 * core::ZoneClock::millisPerHour, tokyo), points[2]);

    const ChartTooltip box = CacheRules::tooltip(points[2], kUtc);
    EXPECT_EQ(box.title, QStringLiteral("Mar 3"));
    ASSERT_EQ(box.rows.size(), 2u);
    EXPECT_EQ(box.rows[0].label, QStringLiteral("Hit rate"));
    EXPECT_EQ(box.rows[0].value, QStringLiteral("70.0%"));
    EXPECT_EQ(box.rows[1].label, QStringLiteral("Saved by reads"));
    EXPECT_EQ(box.rows[1].value, QStringLiteral("$3.00"));
    // selected() does not return a day without a rate, but the tooltip copes with one when given
    // it directly and shows a dash.
    EXPECT_EQ(CacheRules::tooltip(points[1], kUtc).rows[0].value, QStringLiteral("\u2014"));

    // Days of more than one year keep the month-and-day form, in the box and on the axis.
    CacheTrend::SceneInput years{{CacheDayPoint{{2025, 12, 31}, 0.5, 1}, CacheDayPoint{{2026, 1, 1}, 0.7, 2}}, kUtc, std::nullopt, 0};
    // The scene draws its tooltip for the selected point, so one has to be set before the title
    // can be checked.
    years.selected = years.points[0];
    const ChartScene scene = CacheTrend::hitRateScene(years, QSizeF(600, 200));
    ASSERT_TRUE(scene.tooltip.has_value());
    EXPECT_EQ(scene.tooltip->content.title, QStringLiteral("Dec 31"));
    QStringList texts;
    for (const SceneItem& item : scene.items)
        if (const auto* text = std::get_if<SceneText>(&item)) texts.push_back(text->text);
    EXPECT_TRUE(texts.contains(QStringLiteral("Jan 1")));
}

TEST_F(CacheScreenRulesTest, SplitColumnsAndTheirDetailLines) {
    EXPECT_EQ(CacheRules::splitSubtitle(), QStringLiteral("5-minute writes cost 1.25\u00D7 input; 1-hour writes cost 2\u00D7"));

    CacheData data = cacheRecord();
    data.readTokens = 9000;
    std::vector<CacheRules::SplitColumn> columns = CacheRules::splitColumns(data);
    ASSERT_EQ(columns.size(), 3u);
    // With no write tokens at all there is no total to divide by, and both shares are expected to
    // be 0.
    EXPECT_EQ(CacheRules::writeShares(data), std::make_pair(0.0, 0.0));
    EXPECT_EQ(CacheRules::columnDetail(columns[0].cost, columns[0].share), QStringLiteral("0% of writes \u00B7 $0.00"));
    EXPECT_EQ(CacheRules::columnDetail(columns[2].cost, columns[2].share), QStringLiteral("tokens read from cache"));
    EXPECT_EQ(columns[2].tokens, 9000);

    // The pair holds the 5-minute share first and the 1-hour share second. A single 1-hour token
    // makes it (0, 1); with three 5-minute tokens added, 3 of 4 gives the 75% below.
    data.write1hTokens = 1;
    EXPECT_EQ(CacheRules::writeShares(data), std::make_pair(0.0, 1.0));
    data.write5mTokens = 3;
    data.write5mCost = 1.2;
    columns = CacheRules::splitColumns(data);
    EXPECT_EQ(CacheRules::columnDetail(columns[0].cost, columns[0].share), QStringLiteral("75% of writes \u00B7 $1.20"));
    EXPECT_EQ(CacheRules::columnDetail(std::nullopt, 0.5), QStringLiteral("50% of writes"));

    // The subtitle has to be built anew on each call for the decimal comma to appear; a text kept
    // from the first call would still read 1.25.
    Fmt::setLocale("de_DE");
    EXPECT_EQ(CacheRules::splitSubtitle(), QStringLiteral("5-minute writes cost 1,25\u00D7 input; 1-hour writes cost 2\u00D7"));
    // The checks above use EXPECT, which does not leave the test on failure, so the locale is
    // restored even when one of them fails.
    Fmt::setLocale("en_US");
}

}  // namespace
}  // namespace quendar::app
