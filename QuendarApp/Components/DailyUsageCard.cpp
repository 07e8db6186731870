/*
 * Draws the daily token and cost charts of one card, with legend, picker and export menu. The free
 * functions turn days and visible kinds into axes, tooltips, texts and scenes, and hold no state.
 * The card keeps the days, the clock and one hovered day per chart; each change of these, of the
 * legend or of the stored preference ends in `refresh`, which derives everything again and hands
 * both canvases new scene builders. The canvases call the builders later with their size, so the
 * data the builders point to must outlive them.
 */
#include "Components/DailyUsageCard.h"

#include "Components/ChartCanvas.h"
#include "Components/SegmentedPicker.h"
#include "Components/SmallComponents.h"
#include "Components/TextLine.h"
#include "Components/ViewPreferences.h"
#include "Export/ExportMenu.h"
#include "Foundation/Saturating.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace DailyUsageChart {

namespace {

double amount(TokenKind kind, const DailyUsage& day) { return static_cast<double>(count(kind, day.tokens)); }

// Space above the plot. The cost chart uses the same value below its plot, as it has no day labels
// there.
constexpr double kTopInset = 7;

// One pixel stays free at the right edge: a width of 400 with a leading inset of 40 gives a plot
// from 40 to 399. Sizes too small for the insets give an empty plot, not a negative one.
QRectF plotRect(const QSizeF& size, double leadingInset, double bottomInset) {
    return QRectF(leadingInset, kTopInset, std::max(0.0, size.width() - leadingInset - 1),
                  std::max(0.0, size.height() - kTopInset - bottomInset));
}

BandScale dayBands(size_t count, const QRectF& plot) {
    return BandScale{static_cast<int>(count), plot.left(), plot.right(), 0, 0};
}

// Wide bands leave a fifth as the gap, so a step of 10 gives bars of 8. Below 3 pixels the gap is
// a fixed half pixel, so a step of 2 gives 1.5, and no bar gets thinner than 0.5.
double barWidth(const BandScale& bands) {
    const double step = bands.step();
    return step >= 3 ? step * 0.8 : std::max(0.5, step - 0.5);
}

// Each region spans its whole band and the full chart height, so gaps between bars and the space
// above short bars also respond. The region's number is the day's index, which is what the canvas
// later reports as hovered.
void addDayRegions(ChartScene& scene, const BandScale& bands, const QSizeF& size) {
    for (int index = 0; index < bands.count; ++index) {
        scene.regions.push_back({QRectF(bands.start(index), 0, bands.step(), size.height()), index});
    }
}

}  // namespace

QString subtitle(const std::vector<DailyUsage>& days) {
    int64_t tokens = 0;
    double cost = 0;
    for (const DailyUsage& day : days) {
        // A sum too large for 64 bits stays at the limit instead of wrapping to a negative count.
        tokens = core::saturatingAdd(tokens, day.tokens.total());
        cost += day.cost;
    }
    return qtText(Fmt::compact(tokens)) + QStringLiteral(" tokens · ") + qtText(Fmt::currency(cost)) + QStringLiteral(" over ") +
           QString::number(static_cast<qulonglong>(days.size())) + QStringLiteral(" days");
}

// This order carries through to the legend, the tooltip rows and the stacking of the bars.
std::vector<TokenKind> availableKinds(bool includeCacheReads) {
    if (includeCacheReads) return {TokenKind::input, TokenKind::output, TokenKind::cacheRead, TokenKind::cacheWrite};
    return {TokenKind::input, TokenKind::output, TokenKind::cacheWrite};
}

// The result follows the order of `available`, whatever order the visible keys come back in. The
// keys must be the same strings that `legendEntries` gives the legend, otherwise a toggle there
// would not match a kind here.
std::vector<TokenKind> shownKinds(const std::vector<TokenKind>& available, const SeriesVisibility& visibility) {
    QStringList keys;
    for (const TokenKind kind : available) keys.append(QString::fromUtf8(toString(kind).data()));
    const QStringList shown = visibility.visible(keys);
    std::vector<TokenKind> kinds;
    for (const TokenKind kind : available) {
        if (shown.contains(QString::fromUtf8(toString(kind).data()))) kinds.push_back(kind);
    }
    return kinds;
}

std::vector<LegendEntry> legendEntries(const std::vector<TokenKind>& available) {
    std::vector<LegendEntry> entries;
    for (const TokenKind kind : available) {
        // The first field is the key under which visibility is stored and looked up in
        // `shownKinds`; the second is the title users read.
        entries.push_back({QString::fromUtf8(toString(kind).data()), ChartScales::tokenKindTitle(kind), Ink(ChartScales::tokenKindColor(kind))});
    }
    return entries;
}

namespace {

QString dayText(const CalendarDay& day, const core::ZoneClock& clock) { return qtText(Fmt::dayMonth(day, clock)); }

}  // namespace

// Lists only the kinds passed in, but the cost row is for the whole day, so it doesn't drop when a
// kind is hidden. It has no colour because no bar in the token chart stands for it.
ChartTooltip tokenTooltip(const DailyUsage& day, const std::vector<TokenKind>& kinds, const core::ZoneClock& clock) {
    ChartTooltip tooltip;
    tooltip.title = dayText(day.day, clock);
    for (const TokenKind kind : kinds) {
        tooltip.rows.push_back({ChartScales::tokenKindTitle(kind), qtText(Fmt::compact(count(kind, day.tokens))), Ink(ChartScales::tokenKindColor(kind))});
    }
    tooltip.rows.push_back({QStringLiteral("Cost"), qtText(Fmt::currency(day.cost)), std::nullopt});
    return tooltip;
}

ChartTooltip costTooltip(const DailyUsage& day, const core::ZoneClock& clock) {
    ChartTooltip tooltip;
    tooltip.title = dayText(day.day, clock);
    tooltip.rows.push_back({QStringLiteral("Estimated cost"), qtText(Fmt::currency(day.cost)), Ink(Palette::accent)});
    return tooltip;
}

// Totals count every kind, whatever the legend hides. The comparison is strict, so the earlier day
// wins a tie: totals of 5, 9 and 9 name the second day. The empty case returns first because
// `front` needs at least one day.
QString accessibilitySummary(const std::vector<DailyUsage>& days, const core::ZoneClock& clock) {
    if (days.empty()) return {};
    const DailyUsage* busiest = &days.front();
    for (const DailyUsage& day : days) {
        if (day.tokens.total() > busiest->tokens.total()) busiest = &day;
    }
    return QString::number(static_cast<qulonglong>(days.size())) + QStringLiteral(" days. Busiest ") +
           qtText(Fmt::dayMonth(busiest->day, clock)) + QStringLiteral(" with ") + qtText(Fmt::compact(busiest->tokens.total())) +
           QStringLiteral(" tokens.");
}

QString costAccessibilityValue(const std::vector<DailyUsage>& days) {
    double cost = 0;
    for (const DailyUsage& day : days) cost += day.cost;
    return QStringLiteral("Total ") + qtText(Fmt::currency(cost));
}

// Zero and negative counts give no note, and `refresh` then hides the label.
std::optional<QString> uncostedNote(int64_t uncostedTokens) {
    if (uncostedTokens < 1) return std::nullopt;
    return qtText(Fmt::compact(uncostedTokens)) + QStringLiteral(" tokens from models without a price are counted but not costed.");
}

// The cost chart's own pointer wins: 3 there and 5 in the token chart give 3, while 5 in the token
// chart alone gives 5. That is how hovering over tokens marks the same day's cost bar.
std::optional<int> highlightedCostDay(std::optional<int> costPointer, std::optional<int> tokenPointer) {
    return costPointer ? costPointer : tokenPointer;
}

// The axis must hold the tallest stack, not the largest single kind: a day with 200 input and 300
// output tokens needs 500. Hidden kinds don't count, so hiding one can rescale the chart. Without
// days the highest value is 0.
ValueAxis tokenAxis(const std::vector<DailyUsage>& days, const std::vector<TokenKind>& kinds) {
    double highest = 0;
    for (const DailyUsage& day : days) {
        double stack = 0;
        for (const TokenKind kind : kinds) stack += amount(kind, day);
        highest = std::max(highest, stack);
    }
    return ValueAxis::quiet(0, highest, ChartMath::AxisValue::count);
}

// Infinite or undefined costs are skipped, as one of them would leave the axis without a usable
// range; `costScene` draws such days as zero.
ValueAxis costAxis(const std::vector<DailyUsage>& days) {
    double highest = 0;
    for (const DailyUsage& day : days) {
        if (std::isfinite(day.cost)) highest = std::max(highest, day.cost);
    }
    return ValueAxis::quiet(0, highest, ChartMath::AxisValue::currency);
}

// `input.days` and `input.clock` are dereferenced unchecked and must be set. The plot leaves room
// at the bottom for the day labels.
ChartScene tokenScene(const SceneInput& input, const QSizeF& size) {
    ChartScene scene;
    const std::vector<DailyUsage>& days = *input.days;
    const ValueAxis axis = tokenAxis(days, input.kinds);
    const QRectF plot = plotRect(size, input.leadingInset, DayAxis::height());
    axis.append(scene, plot);
    // The plot's bottom is passed first because pixel rows grow downwards: the low end of the axis
    // lies at the bottom, and larger values map to smaller y.
    const LinearScale y = axis.scale(plot.bottom(), plot.top());
    const BandScale bands = dayBands(days.size(), plot);
    const double width = barWidth(bands);
    std::vector<double> centers;
    for (size_t index = 0; index < days.size(); ++index) {
        const double center = bands.center(static_cast<int>(index));
        centers.push_back(center);
        std::vector<double> values;
        for (const TokenKind kind : input.kinds) values.push_back(amount(kind, days[index]));
        // Segments are matched by position to `input.kinds`, which is how each gets its colour, so
        // `values` must hold one entry per kind, zeros included.
        const auto segments = ChartMath::stackSegments(values);
        for (size_t kind = 0; kind < segments.size(); ++kind) {
            const double top = y.map(segments[kind].second);
            const double bottom = y.map(segments[kind].first);
            // A kind without tokens that day has no height and adds no mark.
            if (bottom - top <= 0) continue;
            scene.add(SceneRect(QRectF(center - width / 2, top, width, bottom - top), Ink(ChartScales::tokenKindColor(input.kinds[kind]))));
        }
    }
    // The labels are placed at the bar centres collected above, so there must be one centre per
    // day, in the same order.
    DayAxis::append(
        scene, plot, centers, [&](int index) { return dayText(days[static_cast<size_t>(index)].day, *input.clock); },
        size.width());
    addDayRegions(scene, bands, size);

    // The pointer is checked against the days again, since an index outside the list would read
    // past its end.
    if (input.pointer && *input.pointer >= 0 && *input.pointer < static_cast<int>(days.size())) {
        const double x = bands.center(*input.pointer);
        scene.add(SceneLine{QLineF(x, plot.top(), x, plot.bottom()), Ink(Palette::hairline), 1});
        ChartTooltip box = tokenTooltip(days[static_cast<size_t>(*input.pointer)], input.kinds, *input.clock);
        // The box is anchored to a line of no width at the day's centre, with the whole canvas as
        // bounds. Its size is read here, before the next statement moves the box away.
        const QRectF placed = placeAnnotation({QRectF(x, plot.top(), 0, plot.height()), box.size(), AnnotationPosition::top,
                                               AnnotationAlignment::center, 0, QRectF(QPointF(0, 0), size), true, false});
        scene.tooltip = SceneTooltip{std::move(box), placed};
    }
    return scene;
}

// Built like `tokenScene`, with one bar per day and no day labels.
ChartScene costScene(const SceneInput& input, const QSizeF& size) {
    ChartScene scene;
    const std::vector<DailyUsage>& days = *input.days;
    const ValueAxis axis = costAxis(days);
    const QRectF plot = plotRect(size, input.leadingInset, kTopInset);
    axis.append(scene, plot);
    const LinearScale y = axis.scale(plot.bottom(), plot.top());
    const BandScale bands = dayBands(days.size(), plot);
    const double width = barWidth(bands);
    for (size_t index = 0; index < days.size(); ++index) {
        const double center = bands.center(static_cast<int>(index));
        const double cost = std::isfinite(days[index].cost) ? days[index].cost : 0;
        // Taking the smaller y as the top and the absolute distance as the height keeps the
        // rectangle valid on either side of zero.
        const double top = std::min(y.map(cost), y.map(0));
        const double height = std::abs(y.map(0) - y.map(cost));
        // The emphasis follows `highlighted`, while the line and tooltip below follow `pointer`.
        // Hovering over the token chart therefore strengthens a bar here without opening a second
        // box.
        const bool strong = input.highlighted && *input.highlighted == static_cast<int>(index);
        scene.add(SceneRect(QRectF(center - width / 2, top, width, height), Ink(Palette::accent, strong ? 1.0 : 0.45), 1.5));
    }
    addDayRegions(scene, bands, size);

    if (input.pointer && *input.pointer >= 0 && *input.pointer < static_cast<int>(days.size())) {
        const double x = bands.center(*input.pointer);
        scene.add(SceneLine{QLineF(x, plot.top(), x, plot.bottom()), Ink(Palette::hairline), 1});
        ChartTooltip box = costTooltip(days[static_cast<size_t>(*input.pointer)], *input.clock);
        const QRectF placed = placeAnnotation({QRectF(x, plot.top(), 0, plot.height()), box.size(), AnnotationPosition::trailing,
                                               AnnotationAlignment::center, 4, QRectF(QPointF(0, 0), size), true, true});
        scene.tooltip = SceneTooltip{std::move(box), placed};
    }
    return scene;
}

}  // namespace DailyUsageChart

// The legend gets the member `binding_`, because the parameter has already been moved from. The
// base class starts with the subtitle for no days, until `setDays` delivers some.
DailyUsageCard::DailyUsageCard(SeriesVisibilityBinding legendBinding, QWidget* parent)
    : CollapsibleCard(QStringLiteral("Daily usage"), DailyUsageChart::subtitle({}), QStringLiteral("overview.daily"), parent),
      binding_(std::move(legendBinding)),
      picker_(new SegmentedPicker(QStringLiteral("Tokens shown"), {QStringLiteral("All tokens"), QStringLiteral("Without cache reads")},
                                  0)),
      exportMenu_(new ExportMenu(ExportKind::daily)),
      legend_(new ToggleLegend(DailyUsageChart::chartKey, {}, binding_)),
      tokenCanvas_(new ChartCanvas),
      costCanvas_(new ChartCanvas),
      note_(new WrappingText(QString(), Typo::caption(), Ink(Palette::secondaryText))) {
    // The card takes a single accessory widget, so picker and export menu share one row and
    // disappear together on collapse.
    auto* accessory = new QWidget;
    auto* accessoryRow = new QHBoxLayout(accessory);
    accessoryRow->setContentsMargins(0, 0, 0, 0);
    accessoryRow->setSpacing(8);
    accessoryRow->addWidget(picker_);
    accessoryRow->addWidget(exportMenu_);
    setAccessory(accessory);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(legend_);
    tokenCanvas_->setChartHeight(tokenChartHeight);
    tokenCanvas_->setTooltipHost(this);
    tokenCanvas_->setAccessibleName(QStringLiteral("Daily tokens by kind"));
    column->addWidget(tokenCanvas_);
    auto* costLabel = new TextLine(QStringLiteral("Estimated cost"), Typo::label(), Ink(Palette::secondaryText));
    // The extra box adds 8 pixels to the column's spacing of 12, which sets the cost chart apart
    // from the token chart by 20.
    auto* costLabelBox = new QWidget;
    auto* costLabelLayout = new QVBoxLayout(costLabelBox);
    costLabelLayout->setContentsMargins(0, 8, 0, 0);
    costLabelLayout->addWidget(costLabel);
    column->addWidget(costLabelBox);
    costCanvas_->setChartHeight(costChartHeight);
    costCanvas_->setTooltipHost(this);
    costCanvas_->setAccessibleName(QStringLiteral("Daily estimated cost"));
    column->addWidget(costCanvas_);
    column->addWidget(note_);
    setContent(body);

    // Index 0 stands for including cache reads and 1 for leaving them out; the handler below and
    // `refresh` use the same mapping.
    picker_->setSelected(includesCacheReads() ? 0 : 1);
    // The picker only stores the choice. The redraw comes from the listener below, so a change
    // made elsewhere has the same effect.
    connect(picker_, &SegmentedPicker::selectionChanged, this,
            [](int index) { ViewPreferences::setBool(DailyUsageChart::includeCacheReadsKey, index == 0); });
    ViewPreferences::onChange(DailyUsageChart::includeCacheReadsKey, this, [this] { refresh(); });

    // Either pointer refreshes both charts, since a hovered token day also changes the highlighted
    // cost bar.
    connect(tokenCanvas_, &ChartCanvas::hoverChanged, this, [this](std::optional<int> day) {
        tokenPointer_ = day;
        refresh();
    });
    connect(costCanvas_, &ChartCanvas::hoverChanged, this, [this](std::optional<int> day) {
        costPointer_ = day;
        refresh();
    });
    refresh();
}

bool DailyUsageCard::includesCacheReads() const { return ViewPreferences::boolValue(DailyUsageChart::includeCacheReadsKey, true); }

// Without a read function in the binding, every available kind is shown.
std::vector<TokenKind> DailyUsageCard::shownKinds() const {
    const SeriesVisibility stored = binding_.read ? binding_.read() : SeriesVisibility::allVisible();
    return DailyUsageChart::shownKinds(DailyUsageChart::availableKinds(includesCacheReads()), stored);
}

void DailyUsageCard::setDays(std::vector<DailyUsage> days, core::ZoneClock calendar, int64_t uncostedTokens) {
    // The same days draw the same charts: nothing to draw again.
    if (hasDays_ && days == days_ && calendar == clock_ && uncostedTokens == uncostedTokens_) return;
    // Lets the first call through even if its arguments equal the initial members.
    hasDays_ = true;
    days_ = std::move(days);
    clock_ = std::move(calendar);
    uncostedTokens_ = uncostedTokens;
    // A pointer index of the old days means nothing in the new ones.
    const auto inRange = [this](std::optional<int>& pointer) {
        if (pointer && *pointer >= static_cast<int>(days_.size())) pointer.reset();
    };
    // Going from 30 days to 7 clears a pointer at 12 but keeps one at 3. This must come after
    // `days_` is replaced, as it compares with the new count.
    inRange(tokenPointer_);
    inRange(costPointer_);
    refresh();
}

// The visibility is held outside the card, so the owner calls this after a change; `refresh` then
// reads it again through the binding.
void DailyUsageCard::legendVisibilityChanged() { refresh(); }

// Nothing is updated in part: every call reads preference, legend and days afresh, so it can
// follow any change.
void DailyUsageCard::refresh() {
    const std::vector<TokenKind> available = DailyUsageChart::availableKinds(includesCacheReads());
    const std::vector<TokenKind> kinds = shownKinds();
    picker_->setSelected(includesCacheReads() ? 0 : 1);
    legend_->setEntries(DailyUsageChart::legendEntries(available));
    setSubtitle(DailyUsageChart::subtitle(days_));

    // Both charts use the wider of the two label columns: widths of 30 and 44 give each 44 plus
    // the gap. A day then has the same x position in both.
    const double inset = std::max(DailyUsageChart::tokenAxis(days_, kinds).labelWidth, DailyUsageChart::costAxis(days_).labelWidth) +
                         ValueAxis::labelGap;
    // The inputs point to `days_` and `clock_` but copy kinds, pointers and inset. A change to any
    // of the copied values therefore shows only after new builders are set here.
    DailyUsageChart::SceneInput tokens{&days_, kinds, &clock_, tokenPointer_, std::nullopt, inset};
    tokenCanvas_->setSceneBuilder([tokens](const QSizeF& size) { return DailyUsageChart::tokenScene(tokens, size); });
    // The kinds stay empty because the cost chart draws one bar per day, not a stack.
    DailyUsageChart::SceneInput costs{&days_, {}, &clock_, costPointer_,
                                      DailyUsageChart::highlightedCostDay(costPointer_, tokenPointer_), inset};
    costCanvas_->setSceneBuilder([costs](const QSizeF& size) { return DailyUsageChart::costScene(costs, size); });
    tokenCanvas_->setAccessibleDescription(DailyUsageChart::accessibilitySummary(days_, clock_));
    costCanvas_->setAccessibleDescription(DailyUsageChart::costAccessibilityValue(days_));

    const std::optional<QString> note = DailyUsageChart::uncostedNote(uncostedTokens_);
    note_->setText(note.value_or(QString()));
    note_->setVisible(note.has_value());
}

}  // namespace quendar::app
