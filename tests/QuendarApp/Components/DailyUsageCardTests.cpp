/*
 * Checks the daily usage card at three levels: functions that turn days into text and tooltips,
 * chart scenes built from a list of days, and a live card driven by clicks and pointer moves. A
 * live card reads and saves its hidden series through a binding to the fixture, so a test can
 * preset the choice or look at what a click stored. Whether cache reads are offered at all is kept
 * apart from that, in UserDefaults, which the fixture resets before each test. The hover test
 * renders its card first, because it takes the pointer position from the laid-out width.
 */
#include "Components/ChartCanvas.h"
#include "Components/DailyUsageCard.h"
#include "Components/SegmentedPicker.h"
#include "Style/Motion.h"
#include "Support/Fmt.h"
#include "Support/UserDefaults.h"
#include "support/RenderToPng.h"

#include <QAbstractButton>

#include <cmath>

#include <gtest/gtest.h>

using namespace quendar::app;
namespace core = quendar::core;

namespace {

// Builds a day in January 2026. The fifth token count stays 0, so a day's total is the sum of the
// four arguments: 1000, 200, 300 and 0 give 1500, which is written as 1.5K.
DailyUsage day(int dayOfMonth, int64_t input, int64_t output, int64_t cacheRead, int64_t cacheWrite, double cost) {
    DailyUsage usage;
    usage.day = CalendarDay{2026, 1, dayOfMonth};
    usage.tokens = TokenCounts{input, output, cacheRead, cacheWrite, 0};
    usage.cost = cost;
    return usage;
}

class DailyUsageCardTest : public ::testing::Test {
protected:
    // The setting for cache reads is removed, so every test starts from the default, in which they
    // are included. A value left behind by an earlier test would change the number of legend
    // entries, and with it the positions the tests click on.
    void SetUp() override {
        Fmt::setLocale("en_US");
        Motion::setReduceMotionOverride(true);
        UserDefaults::standard().remove(DailyUsageChart::includeCacheReadsKey);
    }
    void TearDown() override { Motion::setReduceMotionOverride(std::nullopt); }

    // This stands in for the saved choice. It is a member of the fixture, so it outlives the
    // cards, which are local to the tests and reach it through the binding.
    SeriesVisibility stored;
    int writes = 0;
    // Reading returns a copy of the stored choice and writing replaces it as a whole. Both
    // functions capture the fixture, so the pair must not be used after the test has ended.
    SeriesVisibilityBinding binding() {
        return {[this] { return stored; }, [this](const SeriesVisibility& v) {
                    ++writes;
                    stored = v;
                }};
    }
};

// Asks the card for its toggles on every call and keeps no pointer to them, because the set of
// entries changes when cache reads are left out or come back.
QStringList legendLabels(DailyUsageCard& card) {
    QStringList labels;
    for (const LegendToggle* toggle : card.legend()->toggles()) labels.append(toggle->entry().label + (toggle->isOn() ? "" : " (off)"));
    return labels;
}

}  // namespace

TEST_F(DailyUsageCardTest, TextsCountEveryTokenAndNeverUseASingularDay) {
    const core::ZoneClock utc;
    // No days still give a complete subtitle and a total of zero, while the summary is empty
    // because there is no busiest day to name.
    EXPECT_EQ(DailyUsageChart::subtitle({}), QStringLiteral("0 tokens · $0.00 over 0 days"));
    EXPECT_EQ(DailyUsageChart::accessibilitySummary({}, utc), QString());
    EXPECT_EQ(DailyUsageChart::costAccessibilityValue({}), QStringLiteral("Total $0.00"));
    const std::vector<DailyUsage> one = {day(5, 1000, 200, 300, 0, 1.5)};
    EXPECT_EQ(DailyUsageChart::subtitle(one), QStringLiteral("1.5K tokens · $1.50 over 1 days"));
    EXPECT_EQ(DailyUsageChart::accessibilitySummary(one, utc), QStringLiteral("1 days. Busiest Jan 5 with 1.5K tokens."));
    // Two days with equal totals: the earlier one is named.
    const std::vector<DailyUsage> tie = {day(3, 500, 0, 0, 0, 1), day(4, 0, 0, 500, 0, 2)};
    EXPECT_EQ(DailyUsageChart::accessibilitySummary(tie, utc), QStringLiteral("2 days. Busiest Jan 3 with 500 tokens."));

    // Zero uncosted tokens give no note at all, which differs from an empty text.
    EXPECT_EQ(DailyUsageChart::uncostedNote(0), std::nullopt);
    EXPECT_EQ(DailyUsageChart::uncostedNote(1), QStringLiteral("1 tokens from models without a price are counted but not costed."));
    EXPECT_EQ(DailyUsageChart::uncostedNote(1500), QStringLiteral("1.5K tokens from models without a price are counted but not costed."));
}

TEST_F(DailyUsageCardTest, HoverBoxesListTheDrawnKindsThenTheCost) {
    const core::ZoneClock utc;
    const DailyUsage sample = day(5, 1200, 300, 9000, 40, 2.5);
    // The sample has input and cache reads as well, but only the two kinds passed in get a row.
    // With the cost at the end that makes three.
    const ChartTooltip tokens = DailyUsageChart::tokenTooltip(sample, {TokenKind::output, TokenKind::cacheWrite}, utc);
    EXPECT_EQ(tokens.title, QStringLiteral("Jan 5"));
    // ASSERT stops the test here if the count is wrong; the lines below index into the rows and
    // would read past the end.
    ASSERT_EQ(tokens.rows.size(), 3u);
    EXPECT_EQ(tokens.rows[0].label, QStringLiteral("Output"));
    EXPECT_EQ(tokens.rows[1].value, QStringLiteral("40"));
    EXPECT_EQ(tokens.rows[2].label, QStringLiteral("Cost"));
    EXPECT_EQ(tokens.rows[2].value, QStringLiteral("$2.50"));
    // The cost is not one of the stacked kinds, so its row has no colour here. In the cost chart's
    // own box it carries the accent, like the bars.
    EXPECT_FALSE(tokens.rows[2].color.has_value());
    const ChartTooltip cost = DailyUsageChart::costTooltip(sample, utc);
    ASSERT_EQ(cost.rows.size(), 1u);
    EXPECT_EQ(cost.rows[0].label, QStringLiteral("Estimated cost"));
    EXPECT_EQ(cost.rows[0].color, Ink(Palette::accent));
    // Days of more than one year keep the month-and-day form, in the box and on the axis.
    DailyUsage lastYear = sample;
    lastYear.day = CalendarDay{2025, 3, 4};
    const std::vector<DailyUsage> years = {lastYear, sample};
    // The input holds pointers to the days and the clock, so both must stay alive while the scenes
    // are built. Both scenes then describe the first of the two days, March 4.
    DailyUsageChart::SceneInput input{&years, {TokenKind::output}, &utc, 0, std::nullopt, 0};
    const ChartScene tokenChart = DailyUsageChart::tokenScene(input, QSizeF(600, 200));
    ASSERT_TRUE(tokenChart.tooltip.has_value());
    EXPECT_EQ(tokenChart.tooltip->content.title, QStringLiteral("Mar 4"));
    // Collects the text items of a scene. The tooltip is stored beside the items and it names
    // March 4, so a "Jan 5" found here comes from the chart itself.
    const auto texts = [](const ChartScene& scene) {
        QStringList found;
        for (const SceneItem& item : scene.items)
            if (const auto* text = std::get_if<SceneText>(&item)) found.push_back(text->text);
        return found;
    };
    EXPECT_TRUE(texts(tokenChart).contains(QStringLiteral("Jan 5")));
    EXPECT_EQ(DailyUsageChart::costScene(input, QSizeF(600, 200)).tooltip->content.title, QStringLiteral("Mar 4"));
    // The first argument wins whenever it has a value; the second is the fallback.
    EXPECT_EQ(DailyUsageChart::highlightedCostDay(2, 5), 2);
    EXPECT_EQ(DailyUsageChart::highlightedCostDay(std::nullopt, 5), 5);
}

TEST_F(DailyUsageCardTest, AHiddenCacheReadSurvivesLeavingOutCacheReadsAndComingBack) {
    DailyUsageCard card(binding());
    card.setDays({day(1, 1, 1, 1, 1, 1)}, core::ZoneClock(), 0);
    EXPECT_EQ(legendLabels(card), (QStringList{"Input", "Output", "Cache read", "Cache write"}));
    // Position 2 is the cache read entry only while all four kinds are offered. Once cache reads
    // are left out, the same position holds cache writes.
    card.legend()->toggles()[2]->click();
    EXPECT_EQ(legendLabels(card), (QStringList{"Input", "Output", "Cache read (off)", "Cache write"}));

    card.picker()->segment(1)->click();  // "Without cache reads"
    EXPECT_FALSE(card.includesCacheReads());
    EXPECT_EQ(legendLabels(card), (QStringList{"Input", "Output", "Cache write"}));
    // The entry is gone from the legend, but its key stays in the saved choice. That is why it
    // comes back as off below.
    EXPECT_TRUE(stored.hidden.contains("cacheRead"));
    card.picker()->segment(0)->click();
    EXPECT_EQ(legendLabels(card), (QStringList{"Input", "Output", "Cache read (off)", "Cache write"}));
    EXPECT_EQ(card.shownKinds(), (std::vector<TokenKind>{TokenKind::input, TokenKind::output, TokenKind::cacheWrite}));
}

TEST_F(DailyUsageCardTest, AllOfferedKindsHiddenDrawsThemAllWithEveryEntryOffUntilOneIsPressed) {
    stored.hidden = {"input", "output", "cacheWrite"};
    DailyUsageCard card(binding());
    EXPECT_EQ(card.shownKinds(), (std::vector<TokenKind>{TokenKind::cacheRead}));
    // The setting is written past the picker, straight to the defaults, and the card must follow
    // without a click. Cache reads were the last visible kind, so what remains offered is now
    // hidden entirely.
    UserDefaults::standard().setBool(DailyUsageChart::includeCacheReadsKey, false);
    // Every kind is drawn while every entry reads "off".
    EXPECT_EQ(legendLabels(card), (QStringList{"Input (off)", "Output (off)", "Cache write (off)"}));
    EXPECT_EQ(card.shownKinds(), (std::vector<TokenKind>{TokenKind::input, TokenKind::output, TokenKind::cacheWrite}));
    // Pressing Output shows it and hides the others from the chart.
    card.legend()->toggles()[1]->click();
    // Output has left the hidden set while the other two are still in it. One visible kind is
    // enough to end the fallback that drew them all.
    EXPECT_EQ(card.shownKinds(), (std::vector<TokenKind>{TokenKind::output}));
    EXPECT_EQ(legendLabels(card), (QStringList{"Input (off)", "Output", "Cache write (off)"}));
}

TEST_F(DailyUsageCardTest, PointingAtADayMarksItAndBrightensItsCostBar) {
    DailyUsageCard card(binding());
    card.setDays({day(1, 10, 10, 10, 10, 1), day(2, 20, 20, 20, 20, 2), day(3, 5, 5, 5, 5, 3)}, core::ZoneClock(), 0);
    test::renderWidget(card, Appearance::light, QSize(700, 0));
    ChartCanvas& tokens = *card.tokenChart();
    // Half the width of a chart with three days lies over the second one.
    test::hoverAt(tokens, QPointF(tokens.width() * 0.5, 100));
    ASSERT_TRUE(tokens.scene().tooltip.has_value());
    EXPECT_EQ(tokens.scene().tooltip->content.title, QStringLiteral("Jan 2"));
    // The box sits on top of the plot, outside the chart if need be.
    EXPECT_LE(tokens.scene().tooltip->box.bottom(), 7.5);
    // The bars at rest are the accent at 45 % in either appearance.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        std::vector<int> percents;
        for (const SceneItem& item : card.costChart()->scene().items) {
            if (const auto* bar = std::get_if<SceneRect>(&item)) {
                EXPECT_EQ(bar->fill.color, Palette::accent);
                // The opacity is rounded because the stored value may fall just short of 0.45, and
                // cutting it off would then give 44.
                percents.push_back(static_cast<int>(std::lround(bar->fill.resolve(appearance).alphaF() * 100)));
            }
        }
        // Every rectangle of the scene is counted, so the list also proves that there is one bar
        // per day and no other rectangle. The pointed-at day is at full strength.
        EXPECT_EQ(percents, (std::vector<int>{45, 100, 45}));
    }
    // Pointing at the token chart highlights the matching cost bar but opens no second box there.
    EXPECT_FALSE(card.costChart()->scene().tooltip.has_value());

    test::leave(tokens);
    EXPECT_FALSE(tokens.scene().tooltip.has_value());
    // Busiest goes by tokens: January 2 has four times 20, which is 80. January 3 costs more but
    // has only 20.
    EXPECT_EQ(tokens.accessibleDescription(), QStringLiteral("3 days. Busiest Jan 2 with 80 tokens."));
}
