/*
 * Checks the arithmetic behind the charts: scales, ticks, axis labels, sectors, legend rows, label
 * thinning, annotation placement, hit regions and series colours. Many tests are tables of input
 * and expected result run through one loop, where the streamed value tells which row failed.
 * ValueAxis::quiet and DayAxis::append are where ticks, labels and font metrics come together.
 * NaN, empty lists and domains without width recur, because each must give a defined result and
 * not spread NaN into the drawing.
 */
#include "Style/ChartScales.h"
#include "Style/ChartScene.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quendar::app;

TEST(ChartKit, ScalesNeverMapToNaN) {
    // Domain start and end come first, then range start and end. The range runs from 100 to 0
    // because y grows downwards on screen. This domain has no width, so every value lands on the
    // range start instead of being divided by zero.
    const LinearScale flat{5, 5, 100, 0};
    EXPECT_EQ(flat.map(5), 100);
    EXPECT_EQ(flat.map(7), 100);
    const LinearScale scale{0, 10, 100, 0};
    EXPECT_EQ(scale.map(5), 50);
    EXPECT_EQ(scale.map(std::nan("")), 100);
    EXPECT_EQ(scale.map(std::numeric_limits<double>::infinity()), 100);
    // 25 lies three quarters of the way from 100 to 0, hence 7.5. A range without width cannot be
    // inverted and gives the domain start.
    EXPECT_DOUBLE_EQ(scale.invert(25), 7.5);
    EXPECT_EQ((LinearScale{0, 10, 3, 3}).invert(3), 0);
}

TEST(ChartKit, BandsSplitTheRangeAndFindTheBandUnderAPoint) {
    // Four bands over 0 to 100 are 25 wide each, so band 2 starts at 50. The range is half open:
    // 99.9 is still in band 3, while 100 belongs to no band.
    const BandScale bands{4, 0, 100, 0, 0};
    EXPECT_DOUBLE_EQ(bands.step(), 25);
    EXPECT_DOUBLE_EQ(bands.start(2), 50);
    EXPECT_EQ(bands.indexAt(0), 0);
    EXPECT_EQ(bands.indexAt(99.9), 3);
    EXPECT_EQ(bands.indexAt(100), std::nullopt);
    EXPECT_EQ(bands.indexAt(-0.1), std::nullopt);
    EXPECT_EQ((BandScale{0, 0, 100}).indexAt(10), std::nullopt);
    // Inner padding 0.5 and outer padding 0.25 are shares of a step. The step is 100 / (2 - 0.5 +
    // 2 * 0.25) = 50, the band takes half of it, 25, and the first starts a quarter step in, at
    // 12.5.
    const BandScale padded{2, 0, 100, 0.5, 0.25};
    EXPECT_DOUBLE_EQ(padded.step(), 100.0 / 2.0);
    EXPECT_DOUBLE_EQ(padded.bandwidth(), 25);
    EXPECT_DOUBLE_EQ(padded.start(0), 12.5);
}

TEST(ChartKit, TicksAreRoundValuesNearTheDesiredCount) {
    struct Case {
        double start, end;
        int count;
        std::vector<double> ticks;
        std::pair<double, double> domain;
    };
    // Ticks stay within the values given, while the domain is widened outwards to whole steps.
    // With a step of 20, 0 to 93 has its last tick at 80 but a domain up to 100, and -35 to 80 has
    // its first tick at -20 but a domain from -40.
    const Case cases[] = {
        {0, 100, 4, {0, 20, 40, 60, 80, 100}, {0, 100}},
        {0, 93, 4, {0, 20, 40, 60, 80}, {0, 100}},
        {0, 1.2, 4, {0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2}, {0, 1.2}},
        {0, 0.3, 4, {0, 0.1, 0.2, 0.3}, {0, 0.3}},
        {0, 2'345'678, 4, {0, 500'000, 1'000'000, 1'500'000, 2'000'000}, {0, 2'500'000}},
        {0, 0, 4, {0}, {0, 0}},
        {-35, 80, 4, {-20, 0, 20, 40, 60, 80}, {-40, 80}},
    };
    for (const Case& c : cases) {
        const auto domain = ChartMath::niceDomain(c.start, c.end, c.count);
        EXPECT_DOUBLE_EQ(domain.first, c.domain.first) << c.end;
        EXPECT_DOUBLE_EQ(domain.second, c.domain.second) << c.end;
        const auto ticks = ChartMath::niceTicks(c.start, c.end, c.count);
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.end;
        // Allows a few units in the last place, since a tick such as 0.6 may be reached as 3 *
        // 0.2, which is not exactly the same double.
        for (size_t i = 0; i < ticks.size(); ++i) EXPECT_DOUBLE_EQ(ticks[i], c.ticks[i]) << c.end;
    }
    EXPECT_TRUE(ChartMath::niceTicks(0, std::nan(""), 4).empty());
}

TEST(ChartKit, ValueAxisTicksComeNearFourWithLittleHeadroom) {
    struct Case {
        double start, end;
        std::vector<double> ticks;
    };
    // Unlike niceTicks, these ticks enclose the values: 0 to 7 in steps of 2.5 runs on to 7.5, and
    // -35 to 80 in steps of 50 covers -50 to 100. NaN and a domain without width leave the single
    // tick 0.
    const Case cases[] = {
        {0, 12, {0, 5, 10, 15}},                                 // not seven ticks of 2
        {0, 75, {0, 25, 50, 75}},
        {0, 1, {0, 0.25, 0.5, 0.75, 1}},                         // a share axis: 0 %, 25 % .. 100 %
        {0, 7, {0, 2.5, 5, 7.5}},
        {0, 0.3, {0, 0.1, 0.2, 0.3}},
        {0, 2'345'678, {0, 1'000'000, 2'000'000, 3'000'000}},
        {-35, 80, {-50, 0, 50, 100}},
        {0, 0, {0}},
        {std::nan(""), 0, {0}},
    };
    for (const Case& c : cases) {
        const ChartMath::AxisTicks axis = ChartMath::axisTicks(c.start, c.end, 4);
        ASSERT_EQ(axis.ticks.size(), c.ticks.size()) << c.end;
        for (size_t i = 0; i < c.ticks.size(); ++i) EXPECT_NEAR(axis.ticks[i], c.ticks[i], 1e-9) << c.end;
        // The domain is exactly the first and the last tick, so the axis has a labelled value at
        // both ends.
        EXPECT_EQ(axis.domainStart, axis.ticks.front()) << c.end;
        EXPECT_EQ(axis.domainEnd, axis.ticks.back()) << c.end;
    }
}

TEST(ChartKit, EachAxisLabelIsItsValueInTheCardsFormatAtStepsItWritesExactly) {
    // The expected texts are en_US ones, and the locale belongs to no object, so the test sets it
    // itself and does not lean on an earlier test.
    Fmt::setLocale("en_US");
    using enum ChartMath::AxisValue;
    struct Case {
        ChartMath::AxisValue kind;
        std::vector<double> ticks;
        std::vector<QString> labels;
    };
    // In these rows an amount under $10 keeps its cents, even $5.00, while $0 and whole amounts
    // from $10 up drop them. From 1000 on K or M takes over, with a decimal only where it is
    // needed, as in $1.5K.
    const Case cases[] = {
        {currency, {0, 5, 10, 15}, {"$0", "$5.00", "$10", "$15"}},
        {currency, {0, 2.5, 5, 7.5, 10}, {"$0", "$2.50", "$5.00", "$7.50", "$10"}},
        {currency, {0, 500, 1000, 1500}, {"$0", "$500", "$1K", "$1.5K"}},
        {currency, {0, 25'000, 50'000}, {"$0", "$25K", "$50K"}},
        {currency, {-50, 0, 50}, {"-$50", "$0", "$50"}},
        {count, {0, 250'000, 500'000, 750'000, 1e6}, {"0", "250K", "500K", "750K", "1M"}},
        {count, {0, 1e6, 2e6, 3e6}, {"0", "1M", "2M", "3M"}},
        {percent, {0, 0.25, 0.5, 0.75, 1}, {"0%", "25%", "50%", "75%", "100%"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ChartMath::axisLabels(c.ticks, c.kind), c.labels) << c.labels.back().toStdString();

    // Ticks are whole multiples of what the format shows, so no two labels read alike: whole counts,
    // whole cents.
    EXPECT_EQ(ValueAxis::quiet(0, 2, count).labels, (std::vector<QString>{"0", "1", "2"}));
    // A share axis from 0 to 1 steps by 0.25; a count axis may not, because 0.25 and 0.5 written
    // as whole numbers would repeat a label. Two ticks remain.
    EXPECT_EQ(ValueAxis::quiet(0, 1, count).labels, (std::vector<QString>{"0", "1"}));
    EXPECT_EQ(ValueAxis::quiet(0, 0.04, currency).labels, (std::vector<QString>{"$0", "$0.01", "$0.02", "$0.03", "$0.04"}));
    EXPECT_EQ(ValueAxis::quiet(0, 12, currency).labels, (std::vector<QString>{"$0", "$5.00", "$10", "$15"}));
    // With a formatter of its own the caller passes the 4 and the 0.1 itself; 0, 0.1, 0.2 and 0.3
    // make the four ticks.
    EXPECT_EQ(ValueAxis::quiet(0, 0.3, [](double v) { return QString::number(v); }, 4, 0.1).ticks.size(), 4u);
}

TEST(ChartKit, ANarrowSectorGivesUpCornersAndGapButStillShows) {
    constexpr double radians = 3.14159265358979323846 / 180;
    const double inner = 60;
    // Wide enough: drawn as asked.
    EXPECT_EQ(ChartMath::sectorSpan(0, 90, inner, 0.6, 2), (ChartMath::SectorSpan{0, 90, 0.6, 2}));
    // Empty stays empty.
    EXPECT_EQ(ChartMath::sectorSpan(10, 10, inner, 0.6, 2).to, 10);
    // 5° loses some rounding, 1.6° its corners and most of its gap, 1° (narrower than the gap
    // beside it) and 0.01° are widened about their middle: every one keeps 1.5 points of colour.
    for (const double span : {3.6, 5.0, 1.6, 1.0, 0.01}) {
        const ChartMath::SectorSpan drawn = ChartMath::sectorSpan(40, 40 + span, inner, 0.6, 2);
        // Colour left along the inner arc, where a sector is narrowest, once inset and corner are
        // taken off both sides. At radius 60 one degree is about 1.05 points, so 5° gives 5.24.
        // The 0.6 and 2 asked for would take 5.2 of that, which is why even this sector has to
        // give way.
        const double visible = (drawn.to - drawn.from) * radians * inner - 2 * (drawn.inset + drawn.corner);
        EXPECT_GE(visible, 1.5 - 1e-9) << span;
        // The middle must stay where it was, so a widened sliver still points at its own place in
        // the ring.
        EXPECT_NEAR((drawn.from + drawn.to) / 2, 40 + span / 2, 1e-9) << span;
        EXPECT_GE(drawn.inset, 0) << span;
        EXPECT_GE(drawn.corner, 0) << span;
    }
    // 1.6° is about 1.68 points. After the 1.5 that must stay visible, 0.18 is left for the two
    // insets together and nothing for corners.
    EXPECT_EQ(ChartMath::sectorSpan(40, 41.6, inner, 0.6, 2).corner, 0);
}

TEST(ChartKit, LegendEntriesFlowOntoRows) {
    using Places = std::vector<ChartMath::FlowPlace>;
    struct Case {
        std::vector<double> widths;
        double available;
        Places places;
    };
    // A place is row, x and width, with 12 between neighbours. After 50 the second entry starts at
    // 62 and ends at 122. A third of 70 would run from 134 to 204, past 130, so it opens row 1 at
    // x 0.
    const Case cases[] = {
        {{50, 60}, 200, {{0, 0, 50}, {0, 62, 60}}},
        {{50, 60, 70}, 130, {{0, 0, 50}, {0, 62, 60}, {1, 0, 70}}},   // the third passes the width
        {{50, 60}, 122, {{0, 0, 50}, {0, 62, 60}}},                   // exactly fits
        {{300, 40}, 200, {{0, 0, 200}, {1, 0, 40}}},                  // wider than the row: cut to it
        {{40, 300}, 200, {{0, 0, 40}, {1, 0, 200}}},
        {{}, 200, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ChartMath::flowRows(c.widths, c.available, 12), c.places) << c.available;
}

TEST(ChartKit, LabelsMoveInsideTheRightEdgeOrGiveWay) {
    using Span = std::pair<double, double>;
    using Kept = std::vector<std::pair<size_t, Span>>;
    // After the spans come the leading edge, the right edge and the smallest gap. The label 80 to
    // 110 is 10 too far right, so it moves to 70 to 100, still well clear of the one ending at 30.
    // Each result keeps the index of its label, as some may be left out.
    EXPECT_EQ(ChartMath::fitLabels({{0, 30}, {80, 110}}, 0, 100, 6), (Kept{{0, {0, 30}}, {1, {70, 100}}}));
    // Moved back, the last would run into the one before it: it is left out.
    EXPECT_EQ(ChartMath::fitLabels({{0, 30}, {50, 80}, {90, 120}}, 0, 100, 6), (Kept{{0, {0, 30}}, {1, {50, 80}}}));
    // Never moved past the leading edge.
    EXPECT_EQ(ChartMath::fitLabels({{10, 200}}, 10, 100, 6), (Kept{{0, {10, 200}}}));
}

TEST(ChartKit, DayAxisAsksForTwoToSevenLabels) {
    // The count follows the number of days but is held between 2 and 7. It is a wish: a single day
    // still has just the one index 0.
    EXPECT_EQ(ChartMath::dayAxisTickCount(0), 2);
    EXPECT_EQ(ChartMath::dayAxisTickCount(1), 2);
    EXPECT_EQ(ChartMath::dayAxisTickCount(5), 5);
    EXPECT_EQ(ChartMath::dayAxisTickCount(30), 7);
    EXPECT_EQ(ChartMath::dayAxisTickCount(365), 7);
    EXPECT_EQ(ChartMath::dayAxisTickIndices(1), (std::vector<int>{0}));
    EXPECT_EQ(ChartMath::dayAxisTickIndices(5), (std::vector<int>{0, 1, 2, 3, 4}));
    // A step of 5 is the smallest that keeps 30 days within seven labels, as a step of 4 would
    // give eight. It yields six.
    EXPECT_EQ(ChartMath::dayAxisTickIndices(30), (std::vector<int>{0, 5, 10, 15, 20, 25}));
    EXPECT_LE(ChartMath::dayAxisTickIndices(365).size(), 7u);
    EXPECT_TRUE(ChartMath::dayAxisTickIndices(0).empty());
}

TEST(ChartKit, DayLabelsStayInsideTheRightEdgeGiven) {
    const QRectF plot(40, 0, 200, 100);
    const std::vector<double> centers{50, 140, 238};
    const auto label = [](int index) { return QStringLiteral("Dec %1").arg(10 + index); };
    // Must be the font the axis labels are drawn in, or the edges worked out below would not be
    // those on screen.
    const QFontMetricsF metrics(Typo::caption());
    ChartScene scene;
    DayAxis::append(scene, plot, centers, label, 241);
    std::vector<double> rights;
    // The anchor is the middle of a label, so half the measured width is added to reach its right
    // edge.
    for (const SceneItem& item : scene.items) {
        if (const auto* text = std::get_if<SceneText>(&item))
            rights.push_back(text->anchor.x() + metrics.horizontalAdvance(text->text) / 2);
    }
    ASSERT_EQ(rights.size(), 3u);
    // The edge given is 241, one past the plot's end at 240; the 0.001 allows for rounding. A
    // label centred on 238 would overrun it and has to move left.
    EXPECT_LE(rights.back(), 241.001);
    // Labels clear of the edge stay centred under their day.
    EXPECT_DOUBLE_EQ(rights.front(), 50 + metrics.horizontalAdvance(label(0)) / 2);

    // A wide first label under a day near the left edge starts at the edge, not before it.
    ChartScene left;
    DayAxis::append(left, plot, {10, 140}, [](int) { return QStringLiteral("Jun 15, 2024"); });
    // The first label is item 1 of the scene, not item 0. get_if gives null if another kind of
    // item stands there, which the assert catches.
    const auto* first = std::get_if<SceneText>(&left.items[1]);
    ASSERT_NE(first, nullptr);
    // The limit is x 0 of the scene, not the plot's left edge at 40.
    EXPECT_DOUBLE_EQ(first->anchor.x() - metrics.horizontalAdvance(first->text) / 2, 0);
}

TEST(ChartKit, StacksInOrderAndThinsCollidingLabels) {
    // Positive values stack on a running total: 3, then an empty span at 3, then 2 more up to 5.
    // NaN counts as an empty span on top, and -1 goes down from zero on its own.
    const auto segments = ChartMath::stackSegments({3, 0, 2, std::nan(""), -1});
    const std::vector<std::pair<double, double>> expected{{0, 3}, {3, 3}, {3, 5}, {5, 5}, {-1, 0}};
    EXPECT_EQ(segments, expected);

    // Spans [0,10], [8,18] collides, [16,26] clears the first by 6, [20,30] collides with it.
    EXPECT_EQ(ChartMath::thinLabels({{0, 10}, {8, 18}, {16, 26}, {20, 30}}, 6), (std::vector<size_t>{0, 2}));
    EXPECT_TRUE(ChartMath::thinLabels({}, 6).empty());
    // Date labels thin evenly: one crowded pair drops every other label, not one alone.
    using Kept = std::vector<size_t>;
    // The fourth label starts 5 after the third ends, less than the 6 asked for, so every second
    // one is kept. A gap of exactly 6, as between the first two, is enough.
    EXPECT_EQ(ChartMath::evenLabels({{0, 38}, {44, 82}, {88, 126}, {131, 169}, {176, 214}}, 6), (Kept{0, 2, 4}));
    EXPECT_EQ(ChartMath::evenLabels({{0, 30}, {40, 70}, {80, 110}}, 6), (Kept{0, 1, 2}));
    EXPECT_EQ(ChartMath::evenLabels({{0, 100}, {10, 110}}, 6), (Kept{0}));
    EXPECT_TRUE(ChartMath::evenLabels({}, 6).empty());
}

TEST(ChartKit, PointerValuesRoundHalfAwayFromZero) {
    EXPECT_EQ(ChartMath::roundedCategory(9.5), 10);
    EXPECT_EQ(ChartMath::roundedCategory(9.49), 9);
    EXPECT_EQ(ChartMath::roundedCategory(-0.5), -1);
    EXPECT_EQ(ChartMath::roundedCategory(std::nan("")), std::nullopt);
    // Too large for an integer: converting it would be undefined behaviour, so it gives no
    // category, like NaN.
    EXPECT_EQ(ChartMath::roundedCategory(1e300), std::nullopt);
}

TEST(ChartKit, AnnotationsSitBesideTheirMarkAndFitWhereAsked) {
    using P = AnnotationPosition;
    using A = AnnotationAlignment;
    const QRectF chart(0, 0, 400, 200);
    // A rule is a rectangle without width and a band's edge one without height; both still have a
    // position to be placed against.
    const QRectF ruleAt390(390, 0, 0, 200);
    const QRectF ruleAt100(100, 0, 0, 200);
    const QRectF bandAt190(0, 190, 400, 0);
    struct Case {
        const char* name;
        AnnotationRequest request;
        QRectF placed;
    };
    // After the mark come size, position, alignment, spacing, the chart, and whether to fit across
    // and down. Centred on the rule at 390, a width of 150 would span 315 to 465; fitted across it
    // moves to 250 to 400. Under the band at 190 a height of 40 would end at 230, so it moves up
    // to 160. Where the box is larger than the chart, the chart's left or top edge wins: a width
    // of 500 starts at 0.
    const Case cases[] = {
        // Above the rule, centred: fitted it ends at the chart's right edge and stays above the plot,
        // outside the chart, however short the chart is.
        {"top, fitted across", {ruleAt390, {150, 60}, P::top, A::center, 0, chart, true, false}, {250, -60, 150, 60}},
        {"top, not fitted", {ruleAt390, {150, 60}, P::top, A::center, 0, chart, false, false}, {315, -60, 150, 60}},
        {"top near the start", {QRectF(20, 0, 0, 200), {150, 60}, P::top, A::center, 4, chart, true, false}, {0, -64, 150, 60}},
        {"top, taller than the chart", {QRectF(200, 0, 0, 40), {150, 120}, P::top, A::center, 4, QRectF(0, 0, 400, 40), true, false},
         {125, -124, 150, 120}},
        // Beside the rule, centred on its height, held in the chart both ways.
        {"trailing", {ruleAt100, {150, 40}, P::trailing, A::center, 4, chart, true, true}, {104, 80, 150, 40}},
        {"trailing at the end", {ruleAt390, {150, 40}, P::trailing, A::center, 4, chart, true, true}, {250, 80, 150, 40}},
        {"trailing, taller than the chart", {QRectF(100, 0, 0, 96), {150, 120}, P::trailing, A::center, 4, QRectF(0, 0, 400, 96), true, true},
         {104, 0, 150, 120}},
        // Under a band, at its trailing edge: moved up to end at the chart's bottom.
        {"bottom", {bandAt190, {150, 40}, P::bottom, A::trailing, 0, chart, true, true}, {250, 160, 150, 40}},
        {"bottom, wider than the chart", {bandAt190, {500, 40}, P::bottom, A::trailing, 0, chart, true, true}, {0, 160, 500, 40}},
        {"bottom, taller than the chart", {QRectF(0, 15, 400, 0), {150, 100}, P::bottom, A::trailing, 0, QRectF(0, 0, 400, 30), true, true},
         {250, 0, 150, 100}},
    };
    for (const Case& c : cases) EXPECT_EQ(placeAnnotation(c.request), c.placed) << c.name;
}

TEST(ChartKit, QuietValueAxisIncludesZeroAndLabelsEachTick) {
    // The axis ends on the tick past the largest value, so 93 gives a domain up to 100 and a last
    // label to match.
    const ValueAxis axis = ValueAxis::quiet(0, 93, [](double v) { return QString::number(v); });
    EXPECT_EQ(axis.domainStart, 0);
    EXPECT_EQ(axis.domainEnd, 100);
    ASSERT_EQ(axis.labels.size(), axis.ticks.size());
    EXPECT_EQ(axis.labels.back(), QStringLiteral("100"));
    EXPECT_GT(axis.labelWidth, 0);

    // With nothing to measure the axis still has its tick at 0, so there is a baseline to draw.
    const ValueAxis empty = ValueAxis::quiet(std::nan(""), 0, [](double) { return QStringLiteral("0"); });
    EXPECT_EQ(empty.ticks, std::vector<double>{0});
    // A zero-width domain puts everything on the baseline.
    EXPECT_EQ(empty.scale(100, 0).map(0), 100);
}

TEST(ChartKit, SceneFindsTheTopmostRegion) {
    ChartScene scene;
    // The two regions overlap from 5 to 10 both ways. The later one in the list counts as being on
    // top, so (6, 6) gives 2.
    scene.regions = {{QRectF(0, 0, 10, 10), 1}, {QRectF(5, 5, 10, 10), 2}};
    EXPECT_EQ(scene.regionAt(QPointF(1, 1)), 1);
    EXPECT_EQ(scene.regionAt(QPointF(6, 6)), 2);
    EXPECT_EQ(scene.regionAt(QPointF(30, 30)), std::nullopt);
}

TEST(ChartKit, ModelColoursSkipOtherProvidersAndTokenColoursAreFixed) {
    using quendar::app::ModelInfo;
    using quendar::app::ModelProvider;
    // Only models not marked as other use up a series colour: B takes the second although X stands
    // between, so adding an other model leaves its neighbours' colours alone.
    const auto scale = ChartScales::modelColors({{"a", "A", ModelProvider::anthropic, true},
                                                 {"x", "X", ModelProvider::other, false},
                                                 {"b", "B", ModelProvider::anthropic, true}});
    EXPECT_EQ(scale.domain, (QStringList{"A", "X", "B"}));
    EXPECT_EQ(scale.range, (std::vector<PaletteColor>{Palette::series(0), Palette::neutralSeries, Palette::series(1)}));
    EXPECT_EQ(ChartScales::modelColors({}), ChartScales::ColorScale{});
    // Nine models in a row: the ninth gets the first series colour again.
    std::vector<ModelInfo> many;
    for (int index = 0; index < 9; ++index) many.push_back({std::to_string(index), std::to_string(index), ModelProvider::anthropic, true});
    EXPECT_EQ(ChartScales::modelColors(many).range[8], Palette::series(0));
    EXPECT_EQ(ChartScales::modelColors({{"o", "O", ModelProvider::other, false}}).range[0], Palette::neutralSeries);

    // Names and colours are two lists matched by index, so a change of order in one has to be made
    // in the other as well.
    EXPECT_EQ(ChartScales::tokenDomain(), (QStringList{"Input", "Output", "Cache read", "Cache write"}));
    EXPECT_EQ(ChartScales::tokenRange(),
              (std::vector<PaletteColor>{Palette::input, Palette::output, Palette::cacheRead, Palette::cacheWrite}));
}
