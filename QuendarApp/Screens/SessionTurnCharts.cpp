/*
 * Builds the scenes of three charts that share one horizontal scale of turn numbers, and the
 * widget that stacks them. Each scene function is pure: it takes the figures, a size and a left
 * inset, and lays down axis, marks, hit regions and hover box in that order. The widget owns the
 * figures and the hovered turns, and its canvases call back into the scene functions whenever they
 * need a scene. Hovering runs in a loop: a canvas reports a region index, the widget turns it into
 * a turn number and invalidates the canvas, and the next scene draws the rule and box for that
 * turn.
 */
#include "Screens/SessionTurnCharts.h"

#include "Components/ChartCanvas.h"
#include "Components/SmallComponents.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QFontMetricsF>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace TurnCharts {

namespace {

constexpr double kTurnChartTopInset = 6;

// The 4 is the gap addTurnAxis leaves between plot and labels; the two must change together or the
// labels no longer fit below the plot.
double axisLabelHeight() { return 4 + QFontMetricsF(Typo::caption()).height(); }

// Every bar takes its width from the first bucket, whatever a later one spans: a first bucket of
// turns 1 to 3 gives 3 - 1 + 1 = 3. Without buckets the width is 1, though no bar is drawn.
double barWidthInTurns(const TurnChartFigures& figures) {
    const auto& buckets = figures.buckets();
    return buckets.empty() ? 1 : static_cast<double>(buckets.front().last - buckets.front().first + 1);
}

// Turn numbers under the axis: round values at about five places, whole numbers only, each kept
// inside the chart's width.
void addTurnAxis(ChartScene& scene, const Frame& f, double chartWidth) {
    const QFontMetricsF metrics(Typo::caption());
    const std::vector<double> ticks = ChartMath::niceTicks(f.x.domainStart, f.x.domainEnd, 5);
    for (const double tick : ticks) {
        // Ticks outside the domain or between two turns, such as 2.5, get no label, so fewer than
        // five may remain.
        if (tick < f.x.domainStart || tick > f.x.domainEnd || tick != std::floor(tick)) continue;
        const QString label = QString::number(static_cast<int64_t>(tick));
        const double half = metrics.horizontalAdvance(label) / 2;
        // The label is centred on x, so its centre may come no nearer to the right edge than half
        // its width: a label 20 wide in a chart 300 wide is centred at 290 at most.
        const double x = std::min(f.x.map(tick), chartWidth - half);
        scene.add(SceneText{label, Typo::caption(), Ink(Palette::secondaryText), QPointF(x, f.plot.bottom() + 4),
                            Qt::AlignHCenter | Qt::AlignTop});
    }
}

// The rule starts at the top of the chart, above the plot, and ends on the axis. The box is placed
// against a zero-width rectangle at the rule, within the bounds of the whole chart.
void addRuleAndTooltip(ChartScene& scene, const Frame& f, double turn, ChartTooltip box, const QSizeF& size) {
    const double x = f.x.map(turn);
    scene.add(SceneLine{QLineF(x, 0, x, f.plot.bottom()), Ink(Palette::hairline), 1});
    const QRectF placed = placeAnnotation({QRectF(x, f.plot.top(), 0, f.plot.height()), box.size(), AnnotationPosition::trailing,
                                           AnnotationAlignment::center, 4, QRectF(QPointF(0, 0), size), true, true});
    // The box is moved away only here, after its size has been read for the placement above.
    scene.tooltip = SceneTooltip{std::move(box), placed};
}

// Bars centred on their first turn, 80 % of a bar's stretch of turns wide, at least a point.
QRectF barRect(const Frame& f, double first, double widthInTurns, double top, double bottom) {
    // Subtracting the mapped 0 leaves a pure length, independent of where the domain starts. At 2
    // points a turn, a 3-turn bucket gives 6 points and a bar 4.8 wide.
    const double width = std::max(1.0, std::abs(f.x.map(widthInTurns) - f.x.map(0)) * 0.8);
    const double centre = f.x.map(first);
    return QRectF(centre - width / 2, top, width, bottom - top);
}

}  // namespace

// All three scenes take their frame from here, so equal sizes and insets give equal plots and a
// turn sits at the same x in each chart. One point stays free on the right, and a size too small
// for the insets gives an empty plot, not a negative one.
Frame frame(const TurnChartFigures& figures, const QSizeF& size, double leadingInset) {
    const QRectF plot(leadingInset, kTurnChartTopInset, std::max(0.0, size.width() - leadingInset - 1),
                      std::max(0.0, size.height() - kTurnChartTopInset - axisLabelHeight()));
    const auto [start, end] = figures.turnDomain();
    return {plot, LinearScale{start, end, plot.left(), plot.right()}};
}

// Costs that are missing or not finite are passed over, as an infinite one would stretch the axis
// without end. With no usable cost the highest value stays 0.
ValueAxis costAxis(const TurnChartFigures& figures) {
    double highest = 0;
    for (const TurnBucket& bucket : figures.buckets())
        if (bucket.cost && std::isfinite(*bucket.cost)) highest = std::max(highest, *bucket.cost);
    return ValueAxis::quiet(0, highest, ChartMath::AxisValue::currency);
}

ValueAxis tokenAxis(const TurnChartFigures& figures) {
    double highest = 0;
    for (const TurnBucket& bucket : figures.buckets()) highest = std::max(highest, static_cast<double>(bucket.tokens.total()));
    return ValueAxis::quiet(0, highest, ChartMath::AxisValue::count);
}

ValueAxis contextAxis(const TurnChartFigures& figures) {
    double highest = 0;
    for (const ContextPoint& point : figures.context()) highest = std::max(highest, static_cast<double>(point.contextTokens));
    return ValueAxis::quiet(0, highest, ChartMath::AxisValue::count);
}

ChartScene costScene(const TurnChartFigures& figures, std::optional<int64_t> costTurn, const QSizeF& size, double inset) {
    ChartScene scene;
    const Frame f = frame(figures, size, inset);
    const ValueAxis axis = costAxis(figures);
    axis.append(scene, f.plot);
    addTurnAxis(scene, f, size.width());
    const LinearScale y = axis.scale(f.plot.bottom(), f.plot.top());
    const double width = barWidthInTurns(figures);
    const auto& buckets = figures.buckets();
    for (size_t index = 0; index < buckets.size(); ++index) {
        const TurnBucket& bucket = buckets[index];
        // A bucket without a usable cost gets a bar of no height but keeps its hit region, so
        // region indices still match bucket indices.
        const double value = bucket.cost && std::isfinite(*bucket.cost) ? *bucket.cost : 0;
        const QRectF bar = barRect(f, static_cast<double>(bucket.first), width, y.map(value), y.map(0));
        scene.add(SceneRect{bar, Ink(Palette::accent, bucket.isMostlySubagent ? 0.4 : 1.0), std::min(2.0, bar.width() / 2)});
        // A pointer turn selects the last bucket starting at or before it.
        const double left = f.x.map(static_cast<double>(bucket.first) - 0.5);
        // Borders lie half a turn before each bucket's first turn. With buckets starting at 1 and
        // 4 the border is at 3.5, so turns 1 to 3 select the first; the last region runs on to the
        // chart's right edge.
        const double right = index + 1 < buckets.size() ? f.x.map(static_cast<double>(buckets[index + 1].first) - 0.5)
                                                        : static_cast<double>(size.width());
        scene.regions.push_back({QRectF(left, 0, std::max(0.0, right - left), size.height()), static_cast<int>(index)});
    }
    // The hovered bucket is looked up by turn number, and without one no rule or box is added.
    // Coming after the bars, the rule lies over them.
    if (const TurnBucket* hovered = figures.bucket(costTurn))
        addRuleAndTooltip(scene, f, static_cast<double>(hovered->first), figures.costTooltip(*hovered), size);
    return scene;
}

// This scene has no hit regions and no hover box, so it needs no hovered turn.
ChartScene tokenScene(const TurnChartFigures& figures, const QSizeF& size, double inset) {
    ChartScene scene;
    const Frame f = frame(figures, size, inset);
    const ValueAxis axis = tokenAxis(figures);
    axis.append(scene, f.plot);
    addTurnAxis(scene, f, size.width());
    const LinearScale y = axis.scale(f.plot.bottom(), f.plot.top());
    const double width = barWidthInTurns(figures);
    const std::vector<PaletteColor> colours = ChartScales::tokenRange();
    for (const TurnBucket& bucket : figures.buckets()) {
        // The position in this list picks the colour below, so its order has to match that of the
        // token colours.
        const std::vector<double> values = {static_cast<double>(bucket.tokens.input), static_cast<double>(bucket.tokens.output),
                                            static_cast<double>(bucket.tokens.cacheRead),
                                            static_cast<double>(bucket.tokens.cacheWrite())};
        const auto segments = ChartMath::stackSegments(values);
        for (size_t kind = 0; kind < segments.size(); ++kind) {
            const auto [low, high] = segments[kind];
            // A kind with no tokens has an empty segment and adds no rectangle.
            if (high <= low) continue;
            scene.add(SceneRect{barRect(f, static_cast<double>(bucket.first), width, y.map(high), y.map(low)),
                                Ink(colours[kind]), 0});
        }
    }
    return scene;
}

ChartScene contextScene(const TurnChartFigures& figures, std::optional<int64_t> contextTurn, const QSizeF& size,
                        double inset) {
    ChartScene scene;
    const Frame f = frame(figures, size, inset);
    const ValueAxis axis = contextAxis(figures);
    axis.append(scene, f.plot);
    addTurnAxis(scene, f, size.width());
    const LinearScale y = axis.scale(f.plot.bottom(), f.plot.top());
    const auto& points = figures.context();
    std::vector<QPointF> line;
    for (const ContextPoint& point : points)
        line.emplace_back(f.x.map(static_cast<double>(point.first)), y.map(static_cast<double>(point.contextTokens)));
    // A point at x = 50 becomes a line from 48.5 to 51.5.
    if (line.size() == 1) {
        // One point: a short flat stretch, so it shows as a mark rather than nothing.
        line.insert(line.begin(), QPointF(line.front().x() - 1.5, line.front().y()));
        line.emplace_back(line.back().x() + 1.5, line.back().y());
    }
    if (!line.empty()) {
        // The outline follows the line to its last point, drops to the baseline and returns under
        // the first point; adding the two corners the other way round would make the shape cross
        // itself.
        std::vector<QPointF> area = line;
        area.emplace_back(line.back().x(), y.map(0));
        area.emplace_back(line.front().x(), y.map(0));
        scene.add(ScenePath{area, Ink(Palette::accent, 0.12), std::nullopt, 0});
        scene.add(ScenePath{line, std::nullopt, Ink(Palette::accent), 1.5});
    }
    // Compactions are drawn after the area and line, so their dashed marks stay visible on top.
    for (const int64_t turn : figures.compactionTurns()) {
        const double x = f.x.map(static_cast<double>(turn));
        scene.add(SceneLine{QLineF(x, f.plot.top(), x, f.plot.bottom()), Ink(Palette::secondaryText), 1, SceneDash{3, 2}, false});
    }
    // A pointer turn selects the point whose first turn is nearest, the earlier one on a tie.
    for (size_t index = 0; index < points.size(); ++index) {
        // Rounding the midpoint down and adding a half puts the border between two whole turns.
        // Points at 1 and 4 give floor(2.5) + 0.5 = 2.5, so turn 2 goes to the first and turn 3 to
        // the second. Points at 1 and 3 also give 2.5, which hands the tied turn 2 to the earlier
        // point. The outermost regions reach the chart's edges.
        const double left = index == 0 ? 0.0
                                       : f.x.map(std::floor((static_cast<double>(points[index - 1].first) +
                                                             static_cast<double>(points[index].first)) / 2) + 0.5);
        const double right = index + 1 < points.size()
                                 ? f.x.map(std::floor((static_cast<double>(points[index].first) +
                                                       static_cast<double>(points[index + 1].first)) / 2) + 0.5)
                                 : static_cast<double>(size.width());
        scene.regions.push_back({QRectF(left, 0, std::max(0.0, right - left), size.height()), static_cast<int>(index)});
    }
    if (const ContextPoint* hovered = figures.hoveredContextPoint(contextTurn))
        addRuleAndTooltip(scene, f, static_cast<double>(hovered->first), figures.contextTooltip(*hovered), size);
    return scene;
}

}  // namespace TurnCharts

namespace {

// The widgets are created without a parent; adding them to the layout makes them children of the
// box, which the caller in turn adds to its own layout. A null legend is left out.
QWidget* chartSection(const QString& title, const std::optional<std::string>& detail, QWidget* legend, ChartCanvas* chart) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SectionHeader(title, detail ? std::optional<QString>(qtText(*detail)) : std::nullopt));
    if (legend) column->addWidget(legend);
    chart->setChartHeight(TurnCharts::kChartHeight);
    column->addWidget(chart);
    return box;
}

}  // namespace

SessionTurnCharts::SessionTurnCharts(const std::vector<TurnPoint>& turns, const std::vector<CompactionEvent>& compactions,
                                     QWidget* parent)
    : QWidget(parent), figures_(turns, compactions), cost_(new ChartCanvas), tokens_(new ChartCanvas), context_(new ChartCanvas) {
    // The widest axis label of the three charts sets one inset for them all. With an inset of its
    // own, each plot would start at a different x and the same turn would no longer line up down
    // the column.
    inset_ = std::max({TurnCharts::costAxis(figures_).labelWidth, TurnCharts::tokenAxis(figures_).labelWidth,
                       TurnCharts::contextAxis(figures_).labelWidth}) +
             ValueAxis::labelGap;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(chartSection(QStringLiteral("Cost per turn"), figures_.costHeaderDetail(), nullptr, cost_));
    column->addWidget(chartSection(QStringLiteral("Tokens per turn"), figures_.tokenHeaderDetail(),
                              new TokenLegend({TokenKind::input, TokenKind::output, TokenKind::cacheRead, TokenKind::cacheWrite}),
                              tokens_));
    column->addWidget(chartSection(QStringLiteral("Context growth"), figures_.contextHeaderDetail(), nullptr, context_));

    cost_->setAccessibleName(QStringLiteral("Cost per turn"));
    cost_->setAccessibleDescription(qtText(figures_.costAccessibilityValue()));
    tokens_->setAccessibleName(QStringLiteral("Tokens per turn by kind"));
    context_->setAccessibleName(QStringLiteral("Context size per turn"));
    context_->setAccessibleDescription(qtText(figures_.contextAccessibilityValue()));
    cost_->setTooltipHost(this);
    context_->setTooltipHost(this);

    // The index comes from the regions of costScene, which are numbered like the buckets. No
    // region, or an index out of range, clears the turn and with it the rule and box.
    connect(cost_, &ChartCanvas::hoverChanged, this, [this](std::optional<int> region) {
        const auto& buckets = figures_.buckets();
        costTurn_ = region && *region >= 0 && static_cast<size_t>(*region) < buckets.size()
                        ? std::optional<int64_t>(buckets[static_cast<size_t>(*region)].first)
                        : std::nullopt;
        cost_->invalidate();
    });
    // Works like the cost chart's handler, but here the index counts context points, and each
    // chart keeps its own hovered turn, so the rule shows only in the chart under the pointer.
    connect(context_, &ChartCanvas::hoverChanged, this, [this](std::optional<int> region) {
        const auto& points = figures_.context();
        contextTurn_ = region && *region >= 0 && static_cast<size_t>(*region) < points.size()
                           ? std::optional<int64_t>(points[static_cast<size_t>(*region)].first)
                           : std::nullopt;
        context_->invalidate();
    });
    rebuild();
}

// The builders capture the widget, not copies, and read the hovered turn when they run. That is
// why the hover handlers need only change the field and invalidate the canvas, without setting a
// builder again. The inset must be known before the first scene is built, so the constructor calls
// this last.
void SessionTurnCharts::rebuild() {
    cost_->setSceneBuilder([this](const QSizeF& size) { return TurnCharts::costScene(figures_, costTurn_, size, inset_); });
    tokens_->setSceneBuilder([this](const QSizeF& size) { return TurnCharts::tokenScene(figures_, size, inset_); });
    context_->setSceneBuilder(
        [this](const QSizeF& size) { return TurnCharts::contextScene(figures_, contextTurn_, size, inset_); });
}

}  // namespace quendar::app
