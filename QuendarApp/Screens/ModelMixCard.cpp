/*
 * Draws each shown model's share of tokens over time as smoothed stacked bands, with a legend and
 * a rule and tooltip for the bucket under the pointer. Data, legend changes and pointer moves all
 * end in refresh, which gives the canvas a new scene builder. The scene cuts the plot into
 * one-point hit regions numbered by seconds; a hovered region is turned back into an instant,
 * stored as the selected date, and looked up as a bucket again when the scene is built. Region ids
 * and instants agree only while both sides use the same data and calendar.
 */
#include "Screens/ModelMixCard.h"

#include "Components/ChartCanvas.h"
#include "Foundation/Saturating.h"
#include "Style/SmoothCurve.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QFontMetricsF>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quendar::app {

namespace {

namespace ModelsRules = ModelsScreenRules;

constexpr double kMixTopInset = 7;
// Points between samples of the smoothed bands: finer than the eye sees a corner at.
constexpr double kMixSampleStep = 2;

// The axis is fixed at 0 to 1 because the bands are shares of a whole, whatever the token counts
// are.
ValueAxis shareAxis() {
    return ValueAxis::quiet(0, 1, ChartMath::AxisValue::percent);
}

std::set<std::string> idSet(const std::vector<ModelShareSlice>& slices) {
    std::set<std::string> ids;
    for (const ModelShareSlice& slice : slices) ids.insert(slice.model.id);
    return ids;
}

}  // namespace

namespace ModelMix {

namespace {
// Serves just to size a lone week bucket on screen, so seven days of fixed length will do.
constexpr int64_t kWeekMillis = 7 * core::ZoneClock::millisPerDay;
// Keeps a lone bucket at least 3 points wide before it is clipped to the plot, so it still shows
// on a long range.
constexpr double kLoneColumnHalfWidth = 1.5;
}  // namespace

// The data pointer must be set, as it is read without a check. The axes come first, then the
// bands, hit regions and finally the selection.
ChartScene scene(const SceneInput& input, const QSizeF& size) {
    ChartScene chart;
    const ModelsData& data = *input.data;
    const auto [lower, upper] = ModelsRules::xDomain(data, input.calendar);
    // Day labels for the days of the range that fall inside the plotted span; the last one's
    // label may sit on the trailing edge, so half of it is kept free there.
    std::vector<CalendarDay> labelled;
    for (const CalendarDay& day : data.range.days(input.calendar)) {
        const int64_t start = day.start(input.calendar);
        // A day that starts outside the domain would put its label beyond the plot.
        if (start >= lower && start <= upper) labelled.push_back(day);
    }
    const auto label = [&](int index) {
        return qtText(Fmt::dayMonth(labelled[static_cast<size_t>(index)], input.calendar));
    };
    // Half the last label is rounded up to whole points, so a label 33 points wide keeps 17 free;
    // with no labels a single point remains.
    const double trailing = labelled.empty() ? 1 : std::ceil(QFontMetricsF(Typo::caption()).horizontalAdvance(label(static_cast<int>(labelled.size()) - 1)) / 2);

    const ValueAxis axis = shareAxis();
    const double leading = axis.labelWidth + ValueAxis::labelGap;
    const QRectF plot(leading, kMixTopInset, std::max(0.0, size.width() - leading - trailing),
                      std::max(0.0, size.height() - kMixTopInset - DayAxis::height()));
    axis.append(chart, plot);
    // The bottom is passed first because y grows downwards: share 0 lies at the plot's bottom and
    // 1 at its top.
    const LinearScale y = axis.scale(plot.bottom(), plot.top());
    const LinearScale x{static_cast<double>(lower), static_cast<double>(upper), plot.left(), plot.right()};

    // Each run is smoothed by itself, so no curve bridges the gap between two runs.
    for (const std::vector<ModelsRules::MixColumn>& run : ModelsRules::mixRuns(data, input.shown, input.calendar)) {
        std::vector<double> positions;
        std::vector<std::vector<double>> shares(input.shown.size());
        for (const ModelsRules::MixColumn& column : run) {
            positions.push_back(x.map(static_cast<double>(column.start)));
            // A column stores each band as its lower and upper edge, so 0.2 to 0.5 becomes a share
            // of 0.3. This relies on the column's bands standing in the order of the shown models.
            for (size_t band = 0; band < input.shown.size(); ++band)
                shares[band].push_back(column.bands[band].second - column.bands[band].first);
        }
        if (positions.size() == 1) {
            // A lone bucket (a one-day range, or one between idle buckets) has no width of its
            // own: it is drawn as wide as its bucket, within the plot.
            const int64_t length = data.mixBucket == MixBucket::week ? kWeekMillis : core::ZoneClock::millisPerDay;
            // If the start maps to 100 and the bucket's end to 140, half is 20 and the column runs
            // from 80 to 120. The saturating add keeps a start near the integer limit from
            // overflowing.
            const double half = std::max(kLoneColumnHalfWidth,
                                         (x.map(static_cast<double>(core::saturatingAdd(run.front().start, length))) - positions[0]) / 2);
            positions = {std::max(plot.left(), positions[0] - half), std::min(plot.right(), positions[0] + half)};
            // There are now two positions, so each band repeats its one value and is drawn flat
            // between them.
            for (std::vector<double>& band : shares) band.push_back(band.front());
        }
        std::vector<std::vector<QPointF>> boundaries = SmoothCurve::normalisedStack(positions, shares, kMixSampleStep);
        for (std::vector<QPointF>& boundary : boundaries)
            for (QPointF& point : boundary) point.setY(y.map(point.y()));
        // A band lies between its own boundary and the next, so the stack has one more boundary
        // than there are bands.
        for (size_t band = 0; band < input.shown.size(); ++band)
            chart.add(SceneShape{SmoothCurve::band(boundaries[band + 1], boundaries[band]),
                                 Ink(ModelsRules::color(input.colors, input.shown[band].model.id))});
    }

    std::vector<double> centers;
    for (const CalendarDay& day : labelled) centers.push_back(x.map(static_cast<double>(day.start(input.calendar))));
    DayAxis::append(chart, plot, centers, label);

    // The middle of each one-point column is turned into seconds from the domain's start. With one
    // day across 864 points a column covers 100 seconds, so the first, if it begins at the plot's
    // left edge, gets id 50.
    for (int column = static_cast<int>(std::floor(plot.left())); column < static_cast<int>(std::ceil(plot.right())); ++column) {
        const double seconds = (x.invert(column + 0.5) - static_cast<double>(lower)) / 1000;
        // The id is an int, so a time that is not finite or does not fit is left without a region.
        if (!std::isfinite(seconds) || std::abs(seconds) > std::numeric_limits<int>::max()) continue;
        // Regions span the whole canvas height, so the pointer also selects from above the plot or
        // over the day labels.
        chart.regions.push_back({QRectF(column, 0, 1, size.height()), static_cast<int>(std::lround(seconds))});
    }

    const std::optional<CalendarDay> bucket = ModelsRules::selectedBucket(data, input.selectedDate, idSet(input.shown), input.calendar);
    if (bucket) {
        const double position = x.map(static_cast<double>(bucket->start(input.calendar)));
        chart.add(SceneLine{QLineF(position, plot.top(), position, plot.bottom()), Ink(Palette::hairline), 1});
        ChartTooltip box = ModelsRules::tooltip(data, *bucket, input.shown, input.colors, input.calendar);
        // The placement needs the box's size, so it has to be worked out before the box is moved
        // into the scene.
        const QRectF placed = placeAnnotation({QRectF(position, plot.top(), 0, plot.height()), box.size(), AnnotationPosition::top,
                                               AnnotationAlignment::center, 0, QRectF(QPointF(0, 0), size), true, false});
        chart.tooltip = SceneTooltip{std::move(box), placed};
    }
    return chart;
}

int64_t instantOfRegion(const ModelsData& data, const core::ZoneClock& calendar, int region) {
    // Widened before multiplying, because milliseconds overflow an int after about 25 days. Region
    // 90 is 90,000 ms after the domain's start.
    return ModelsRules::xDomain(data, calendar).first + int64_t{region} * 1000;
}

}  // namespace ModelMix

// The legend is built from the member binding, not from the parameter, which has already been
// moved from by then. This depends on the binding being declared before the legend.
ModelMixCard::ModelMixCard(SeriesVisibilityBinding legendBinding, QWidget* parent)
    : CollapsibleCard(QStringLiteral("Mix over time"), ModelsRules::mixSubtitle(MixBucket::day), QStringLiteral("models.mix"), parent),
      binding_(std::move(legendBinding)),
      legend_(new ToggleLegend(ModelsRules::mixChartKey, {}, binding_)),
      canvas_(new ChartCanvas) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(legend_);
    canvas_->setChartHeight(ModelMix::chartHeight);
    canvas_->setTooltipHost(this);
    canvas_->setAccessibleName(QStringLiteral("Model mix over time"));
    column->addWidget(canvas_);
    column->addStretch(1);
    setContent(body);
    connect(canvas_, &ChartCanvas::hoverChanged, this, [this](std::optional<int> region) {
        // No region under the pointer clears the selection.
        setSelectedDate(region ? std::optional<int64_t>(ModelMix::instantOfRegion(data_, calendar_, *region)) : std::nullopt);
    });
    refresh();
}

std::vector<ModelShareSlice> ModelMixCard::shownModels() const {
    return ModelsRules::shown(data_.share, binding_.read ? binding_.read() : SeriesVisibility::allVisible());
}

// The selected instant is kept across new data; the next scene looks its bucket up in the new
// data.
void ModelMixCard::setData(const ModelsData& data, ModelsRules::ColorMap colors, core::ZoneClock calendar) {
    data_ = data;
    colors_ = std::move(colors);
    calendar_ = std::move(calendar);
    refresh();
}

void ModelMixCard::legendVisibilityChanged() { refresh(); }

void ModelMixCard::setSelectedDate(std::optional<int64_t> instant) {
    if (instant == selectedDate_) return;
    const std::set<std::string> shown = idSet(shownModels());
    // The old bucket must be found before the new instant is stored, or the comparison below would
    // always find them equal. The instant itself is stored even when no redraw follows.
    const std::optional<CalendarDay> before = ModelsRules::selectedBucket(data_, selectedDate_, shown, calendar_);
    selectedDate_ = instant;
    // The pointer moves a point at a time; the chart only changes with the bucket under it.
    if (ModelsRules::selectedBucket(data_, selectedDate_, shown, calendar_) != before) refresh();
}

void ModelMixCard::refresh() {
    setSubtitle(ModelsRules::mixSubtitle(data_.mixBucket));
    std::vector<LegendEntry> entries;
    // Hidden models get an entry too, so that they can be switched on again.
    for (const ModelShareSlice& slice : data_.share)
        entries.push_back({qtText(slice.model.id), qtText(slice.model.displayName), Ink(ModelsRules::color(colors_, slice.model.id))});
    legend_->setEntries(entries);
    // The scene input points at the card's own data while the rest is copied. The builder
    // therefore depends on the card staying alive, and setData must refresh after changing the
    // data.
    ModelMix::SceneInput input{&data_, shownModels(), colors_, calendar_, selectedDate_};
    canvas_->setSceneBuilder([input = std::move(input)](const QSizeF& size) { return ModelMix::scene(input, size); });
}

}  // namespace quendar::app
