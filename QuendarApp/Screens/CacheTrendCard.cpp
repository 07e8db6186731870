/*
 * Draws the daily hit rate and the daily savings as two charts that share one left inset and one
 * band per day, so a day sits at the same x in both. New points or a new selection end in refresh,
 * which packs them into a SceneInput and hands each canvas a builder that makes the scene for a
 * given size. Hovering closes the loop: the canvas reports a day index, the card stores that day's
 * start as the selected instant, and the next refresh draws the rule and tooltip from it.
 */
#include "Screens/CacheTrendCard.h"

#include "Components/ChartCanvas.h"
#include "Components/TextLine.h"
#include "Screens/CacheScreenRules.h"
#include "Style/SmoothCurve.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QFontMetricsF>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {

namespace CacheRules = CacheScreenRules;

// Space above the plot in both charts; the savings chart, which has no day labels, uses it below
// the plot as well.
constexpr double kTrendTopInset = 7;
constexpr double kPointDiameter = 4.2;  // a symbol of 14 square points

BandScale trendBands(size_t count, const QRectF& plot) { return BandScale{static_cast<int>(count), plot.left(), plot.right(), 0, 0}; }

// Leaves 1 free at the right edge, so a width of 400 with an inset of 40 gives a plot 359 wide.
// The lower limit of 0 keeps a canvas smaller than its insets from producing a negative rectangle.
QRectF trendPlotRect(const QSizeF& size, double leadingInset, double bottomInset) {
    return QRectF(leadingInset, kTrendTopInset, std::max(0.0, size.width() - leadingInset - 1),
                  std::max(0.0, size.height() - kTrendTopInset - bottomInset));
}

// Regions span the full height of the chart, not just the plot, so the pointer also picks a day
// over the labels below it. The index stored here is the one the hover handler uses to look into
// the card's points.
void addTrendDayRegions(ChartScene& scene, const BandScale& bands, const QSizeF& size) {
    for (int index = 0; index < bands.count; ++index) scene.regions.push_back({QRectF(bands.start(index), 0, bands.step(), size.height()), index});
}

}  // namespace

namespace CacheTrend {

ValueAxis hitRateAxis(const std::vector<CacheDayPoint>& points) {
    const auto [lower, upper] = CacheRules::yDomain(points);
    ValueAxis axis;
    axis.domainStart = lower;
    axis.domainEnd = upper;
    axis.ticks = ChartMath::niceTicks(lower, upper, 4);
    const QFontMetricsF metrics(Typo::caption());
    // The widest label sets the column's width, rounded up to a whole unit; refresh compares it
    // with that of the savings axis.
    for (const double tick : axis.ticks) {
        axis.labels.push_back(qtText(Fmt::percent(tick, 0)));
        axis.labelWidth = std::max(axis.labelWidth, metrics.horizontalAdvance(axis.labels.back()));
    }
    axis.labelWidth = std::ceil(axis.labelWidth);
    return axis;
}

ValueAxis savingsAxis(const std::vector<CacheDayPoint>& points) {
    // Starting from 0 means that an empty list, or one with just negative or non-finite amounts,
    // gives a highest value of 0.
    double highest = 0;
    for (const CacheDayPoint& point : points)
        if (std::isfinite(point.saved)) highest = std::max(highest, point.saved);
    return ValueAxis::quiet(0, highest, ChartMath::AxisValue::currency);
}

ChartScene hitRateScene(const SceneInput& input, const QSizeF& size) {
    ChartScene scene;
    const ValueAxis axis = hitRateAxis(input.points);
    const QRectF plot = trendPlotRect(size, input.leadingInset, DayAxis::height());
    axis.append(scene, plot);
    // The bottom comes first because y grows downwards on screen: the start of the domain belongs
    // at the plot's lower edge.
    const LinearScale y = axis.scale(plot.bottom(), plot.top());
    const BandScale bands = trendBands(input.points.size(), plot);

    std::vector<QPointF> line;
    std::vector<double> centers;
    for (size_t index = 0; index < input.points.size(); ++index) {
        // Each day gets a center for the day axis, but just days with a rate add a point to the
        // line. The curve therefore runs straight on from one rated day to the next across a gap,
        // and the labels keep their places.
        const double center = bands.center(static_cast<int>(index));
        centers.push_back(center);
        if (const std::optional<double>& rate = input.points[index].hitRate) line.emplace_back(center, y.map(*rate));
    }
    scene.add(SceneShape{SmoothCurve::monotone(line), std::nullopt, Ink(Palette::accent), 2});
    for (const QPointF& point : line) {
        QPainterPath dot;
        dot.addEllipse(point, kPointDiameter / 2, kPointDiameter / 2);
        scene.add(SceneShape{dot, Ink(Palette::accent)});
    }
    DayAxis::append(scene, plot, centers,
                    [&](int index) {
                        return qtText(Fmt::dayMonth(input.points[static_cast<size_t>(index)].day, input.calendar));
                    },
                    size.width());
    addTrendDayRegions(scene, bands, size);

    if (input.selected) {
        // The rule needs the day's index for its x position, so the selected point is looked up
        // again by day. If the points do not hold that day, neither rule nor tooltip is drawn.
        const auto found = std::find_if(input.points.begin(), input.points.end(),
                                        [&](const CacheDayPoint& point) { return point.day == input.selected->day; });
        if (found != input.points.end()) {
            const double x = bands.center(static_cast<int>(found - input.points.begin()));
            scene.add(SceneLine{QLineF(x, plot.top(), x, plot.bottom()), Ink(Palette::hairline), 1});
            ChartTooltip box = CacheRules::tooltip(*input.selected, input.calendar);
            // The anchor is the rule itself, a rectangle of no width. The placement needs the
            // box's size, so it is worked out before the box is moved into the scene.
            const QRectF placed = placeAnnotation({QRectF(x, plot.top(), 0, plot.height()), box.size(), AnnotationPosition::top,
                                                   AnnotationAlignment::center, 0, QRectF(QPointF(0, 0), size), true, false});
            scene.tooltip = SceneTooltip{std::move(box), placed};
        }
    }
    return scene;
}

ChartScene savingsScene(const SceneInput& input, const QSizeF& size) {
    ChartScene scene;
    const ValueAxis axis = savingsAxis(input.points);
    const QRectF plot = trendPlotRect(size, input.leadingInset, kTrendTopInset);
    axis.append(scene, plot);
    const LinearScale y = axis.scale(plot.bottom(), plot.top());
    const BandScale bands = trendBands(input.points.size(), plot);
    const double step = bands.step();
    // Bars take 80% of a band that is at least 3 wide, so a step of 10 gives 8. Narrower bands
    // keep a gap of 0.5, a step of 2 giving 1.5, and no bar gets thinner than 0.5.
    const double width = step >= 3 ? step * 0.8 : std::max(0.5, step - 0.5);
    for (size_t index = 0; index < input.points.size(); ++index) {
        const double saved = std::isfinite(input.points[index].saved) ? input.points[index].saved : 0;
        const double center = bands.center(static_cast<int>(index));
        // Taking the smaller y as the top lets one formula serve both signs: a positive amount
        // rises from the zero line and a negative one hangs below it. Non-finite amounts were set
        // to 0 above and get no height.
        const double top = std::min(y.map(saved), y.map(0));
        scene.add(SceneRect{QRectF(center - width / 2, top, width, std::abs(y.map(0) - y.map(saved))), Ink(Palette::cacheRead), 1.5});
    }
    return scene;
}

}  // namespace CacheTrend

CacheTrendCard::CacheTrendCard(QWidget* parent)
    : CollapsibleCard(QStringLiteral("Trend"), QStringLiteral("Daily hit rate, and what reads saved"), QStringLiteral("cache.trend"), parent),
      hitRate_(new ChartCanvas),
      savings_(new ChartCanvas) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    hitRate_->setChartHeight(CacheTrend::hitRateHeight);
    hitRate_->setTooltipHost(this);
    hitRate_->setAccessibleName(QStringLiteral("Daily cache hit rate"));
    column->addWidget(hitRate_);
    column->addWidget(new TextLine(QStringLiteral("Saved per day"), Typo::label(), Ink(Palette::secondaryText)));
    savings_->setChartHeight(CacheTrend::savingsHeight);
    savings_->setAccessibleName(QStringLiteral("Money saved by cache reads per day"));
    column->addWidget(savings_);
    setContent(body);
    // No day, or an index outside the current points, clears the selection. Otherwise the index
    // becomes the start of that day in calendar_, the same calendar selected() uses to turn it
    // back into a day.
    connect(hitRate_, &ChartCanvas::hoverChanged, this, [this](std::optional<int> day) {
        if (!day || *day < 0 || *day >= static_cast<int>(points_.size())) {
            setSelectedDate(std::nullopt);
            return;
        }
        setSelectedDate(points_[static_cast<size_t>(*day)].day.start(calendar_));
    });
    refresh();
}

// The selected instant is kept when points change, and selected() looks it up among the new ones.
// A day that is gone or has no rate then simply shows no selection.
void CacheTrendCard::setPoints(std::vector<CacheDayPoint> points, core::ZoneClock calendar) {
    points_ = std::move(points);
    calendar_ = std::move(calendar);
    refresh();
}

void CacheTrendCard::setSelectedDate(std::optional<int64_t> instant) {
    // Repeated hover reports for the same day end here, without rebuilding both scenes.
    if (instant == selectedDate_) return;
    selectedDate_ = instant;
    refresh();
}

std::optional<CacheDayPoint> CacheTrendCard::selected() const { return CacheRules::selected(points_, selectedDate_, calendar_); }

void CacheTrendCard::refresh() {
    // Both charts get the wider of the two label columns; with widths of 30 and 44, each starts
    // its plot at 44 plus the gap. Separate insets would put the same day at different x
    // positions.
    const double inset =
        std::max(CacheTrend::hitRateAxis(points_).labelWidth, CacheTrend::savingsAxis(points_).labelWidth) + ValueAxis::labelGap;
    CacheTrend::SceneInput input{points_, calendar_, selected(), inset};
    // The builder holds its own copy of the input, so it can run later and at other sizes without
    // reading the card's members. For the same reason a change to those members shows just after
    // another refresh.
    hitRate_->setSceneBuilder([input](const QSizeF& size) { return CacheTrend::hitRateScene(input, size); });
    savings_->setSceneBuilder([input](const QSizeF& size) { return CacheTrend::savingsScene(input, size); });
}

}  // namespace quendar::app
