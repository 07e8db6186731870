/*
 * Divides hourly activity totals by a number of days and draws the averages as two stacked bar
 * charts with matching hour positions. The free functions build texts, axes and scenes from their
 * arguments alone, while the card holds the data, the zone name and the hovered hour. New data, a
 * changed day-count preference and a hover all end in refresh(), which picks the divisor, works
 * out the left inset both charts share and gives each canvas a builder that makes its scene for a
 * given size. The choice of days is kept in the view preferences, not in the card.
 */
#include "Components/HourlyActivityCard.h"

#include "Components/ChartCanvas.h"
#include "Components/SegmentedPicker.h"
#include "Components/SmallComponents.h"
#include "Components/TextLine.h"
#include "Components/ViewPreferences.h"
#include "Export/ExportMenu.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QFontMetricsF>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace HourlyActivityChart {

namespace {

// Space above the plot. The output chart has no hour labels and uses the same amount below its
// plot.
constexpr double kHourlyTopInset = 7;
// In hours, so a bar fills 0.62 of its slot: the bar of hour 9 runs from 8.69 to 9.31 on the x
// scale.
constexpr double kBarHalfWidth = 0.31;

// Casting before the division keeps the fraction, so 5 turns over 2 days give 2.5. The divisor
// must not be 0, which divisor() ensures.
double average(int64_t total, int64_t divisor) { return static_cast<double>(total) / static_cast<double>(divisor); }

struct Frame {
    QRectF plot;
    LinearScale x;
};

// The x range reaches half an hour beyond 0 and 23 so that every hour is centred in a slot: in a
// plot 240 wide, slots are 10 wide and hour 0 lies 5 from the left edge. The floors at 0 keep a
// canvas smaller than its insets from producing a negative plot size.
Frame hourlyFrame(const QSizeF& size, double leadingInset, double bottomInset) {
    const QRectF plot(leadingInset, kHourlyTopInset, std::max(0.0, size.width() - leadingInset - 1),
                      std::max(0.0, size.height() - kHourlyTopInset - bottomInset));
    return {plot, LinearScale{-0.5, 23.5, plot.left(), plot.right()}};
}

// A run is widened by half an hour at both ends to cover whole slots: 5 to 10 becomes one
// rectangle from 4.5 to 10.5.
void addPeakShading(ChartScene& scene, const ActivityData& data, const Frame& f) {
    for (const auto& [lower, upper] : peakRuns(data.peakHours)) {
        const double left = f.x.map(lower - 0.5);
        const double right = f.x.map(upper + 0.5);
        scene.add(SceneRect(QRectF(left, f.plot.top(), right - left, f.plot.height()), Ink(Palette::peakShade)));
    }
}

// Room for the hour labels. The 4 is the same gap turnsScene leaves between the plot and its
// labels, so the two must change together.
double axisHeight() { return 4 + QFontMetricsF(Typo::caption()).height(); }

}  // namespace

// With no days at all the result is 1, so callers can divide without a check.
int64_t divisor(const ActivityData& data, bool activeDaysOnly) {
    return std::max<int64_t>(1, activeDaysOnly ? data.activeDays : data.calendarDays);
}

// Applies the same floor as divisor(), so the text names the number really divided by: 0 and 1
// days both read "1 day", 2 reads "2 days".
QString subtitle(const ActivityData& data, bool activeDaysOnly, const QString& zoneName) {
    const int64_t chosen = activeDaysOnly ? data.activeDays : data.calendarDays;
    return QStringLiteral("Average per ") + (activeDaysOnly ? QStringLiteral("active day") : QStringLiteral("calendar day")) +
           QStringLiteral(" · ") + QString::number(std::max<int64_t>(1, chosen)) + QLatin1Char(' ') +
           (chosen < 2 ? QStringLiteral("day") : QStringLiteral("days")) + QStringLiteral(" · ") + zoneName;
}

// The set iterates in ascending order, so comparing with the last run is enough. {0, 5, 6, 7, 22,
// 23} gives (0, 0), (5, 7) and (22, 23).
std::vector<std::pair<int, int>> peakRuns(const std::set<int>& peakHours) {
    std::vector<std::pair<int, int>> runs;
    for (const int hour : peakHours) {
        if (!runs.empty() && hour == runs.back().second + 1) {
            runs.back().second = hour;
        } else {
            runs.emplace_back(hour, hour);
        }
    }
    return runs;
}

QString hourText(int hour) { return QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')); }

// The strict comparison keeps the first hour in the list on a tie, so when all hours have 0 turns
// the first one is named.
QString peakSummary(const std::vector<HourlyActivity>& hourly, int64_t divisor) {
    if (hourly.empty()) return {};
    const HourlyActivity* best = &hourly.front();
    for (const HourlyActivity& hour : hourly) {
        if (hour.turns > best->turns) best = &hour;
    }
    return QStringLiteral("Busiest hour ") + hourText(best->hour) + QStringLiteral(" with ") +
           qtText(Fmt::decimal(average(best->turns, divisor), 1, 1)) + QStringLiteral(" turns per day");
}

// The hours in this sentence are fixed text, while the shading follows data.peakHours; a change to
// the peak hours has to reach both.
QString zoneNote(const QString& zoneName) {
    return QStringLiteral("Weekdays 05:00–11:00 Pacific time, when demand is highest, shown in ") + zoneName + QLatin1Char('.');
}

// The remainder closes the day: hour 23 is titled 23:00–00:00, not 24:00.
ChartTooltip tooltip(const HourlyActivity& hour, int64_t divisor) {
    ChartTooltip box;
    box.title = hourText(hour.hour) + QChar(0x2013) + hourText((hour.hour + 1) % 24);
    box.rows.push_back({QStringLiteral("Turns per day"), qtText(Fmt::decimal(average(hour.turns, divisor), 1, 1)), Ink(Palette::accent)});
    box.rows.push_back({QStringLiteral("Output per day"), qtText(Fmt::compact(average(hour.outputTokens, divisor))), Ink(Palette::output)});
    return box;
}

// Small averages need the decimal to tell neighbouring ticks apart; from 10 upwards the compact
// form is used.
QString turnsAxisLabel(double value) {
    if (value < 10) return qtText(Fmt::decimal(value, 1, 0));
    return qtText(Fmt::axisCompact(value));
}

// Called by refresh() for the label width and again by turnsScene for the drawing. Both must pass
// the same data and divisor, or the reserved inset would not fit the labels drawn.
ValueAxis turnsAxis(const ActivityData& data, int64_t divisor) {
    double highest = 0;
    for (const HourlyActivity& hour : data.hourly) highest = std::max(highest, average(hour.turns, divisor));
    // Averages below 10 keep one decimal, so ticks are tenths at the finest.
    return ValueAxis::quiet(0, highest, turnsAxisLabel, 4, 0.1);
}

ValueAxis outputAxis(const ActivityData& data, int64_t divisor) {
    double highest = 0;
    for (const HourlyActivity& hour : data.hourly) highest = std::max(highest, average(hour.outputTokens, divisor));
    return ValueAxis::quiet(0, highest, ChartMath::AxisValue::count);
}

// input.data must not be null. The bottom inset leaves room for hour labels, which only this chart
// has.
ChartScene turnsScene(const SceneInput& input, const QSizeF& size) {
    ChartScene scene;
    const ActivityData& data = *input.data;
    const Frame f = hourlyFrame(size, input.leadingInset, axisHeight());
    addPeakShading(scene, data, f);
    const ValueAxis axis = turnsAxis(data, input.divisor);
    axis.append(scene, f.plot);
    // The plot's bottom comes first because y grows downwards: 0 maps to the bottom edge and
    // higher averages lie above it, so y.map(0) - top is the bar's height.
    const LinearScale y = axis.scale(f.plot.bottom(), f.plot.top());
    const HourlyActivity* selected = nullptr;
    // Stays null when the hovered hour has no entry in the data; the scene then gets no guide line
    // or tooltip.
    for (const HourlyActivity& hour : data.hourly) {
        if (input.selectedHour && hour.hour == *input.selectedHour && !selected) selected = &hour;
    }
    for (const HourlyActivity& hour : data.hourly) {
        const double left = f.x.map(hour.hour - kBarHalfWidth);
        const double right = f.x.map(hour.hour + kBarHalfWidth);
        const double top = y.map(average(hour.turns, input.divisor));
        // Without a selection all bars keep full strength; with one, the others fade to 0.4.
        const bool strong = !input.selectedHour || hour.hour == *input.selectedHour;
        scene.add(SceneRect(QRectF(left, top, right - left, y.map(0) - top), Ink(Palette::accent, strong ? 1.0 : 0.4), 3));
    }
    for (int hour = 0; hour <= 21; hour += 3) {
        scene.add(SceneText{hourText(hour), Typo::caption(), Ink(Palette::secondaryText), QPointF(f.x.map(hour), f.plot.bottom() + 4),
                            Qt::AlignHCenter | Qt::AlignTop});
    }
    // One region per hour whether or not the data has an entry for it. They touch each other and
    // span the full canvas height, so the hour labels and the space above short bars react to the
    // pointer too.
    for (int hour = 0; hour < 24; ++hour) {
        scene.regions.push_back({QRectF(f.x.map(hour - 0.5), 0, f.x.map(hour + 0.5) - f.x.map(hour - 0.5), size.height()), hour});
    }
    if (selected) {
        const double x = f.x.map(selected->hour);
        scene.add(SceneLine{QLineF(x, f.plot.top(), x, f.plot.bottom()), Ink(Palette::hairline), 1});
        ChartTooltip box = tooltip(*selected, input.divisor);
        // The anchor is a line of zero width at the bar's centre, as tall as the plot. The box is
        // measured here, before it is moved into the scene below.
        const QRectF placed = placeAnnotation({QRectF(x, f.plot.top(), 0, f.plot.height()), box.size(), AnnotationPosition::top,
                                               AnnotationAlignment::center, 4, QRectF(QPointF(0, 0), size), true, false});
        scene.tooltip = SceneTooltip{std::move(box), placed};
    }
    return scene;
}

// Mirrors turnsScene without hour labels, regions or tooltip, and ignores input.selectedHour. The
// same insets at left and right keep its bars under those of the turns chart at equal widths.
ChartScene outputScene(const SceneInput& input, const QSizeF& size) {
    ChartScene scene;
    const ActivityData& data = *input.data;
    const Frame f = hourlyFrame(size, input.leadingInset, kHourlyTopInset);
    addPeakShading(scene, data, f);
    const ValueAxis axis = outputAxis(data, input.divisor);
    axis.append(scene, f.plot);
    const LinearScale y = axis.scale(f.plot.bottom(), f.plot.top());
    for (const HourlyActivity& hour : data.hourly) {
        const double left = f.x.map(hour.hour - kBarHalfWidth);
        const double right = f.x.map(hour.hour + kBarHalfWidth);
        const double top = y.map(average(hour.outputTokens, input.divisor));
        scene.add(SceneRect(QRectF(left, top, right - left, y.map(0) - top), Ink(Palette::output, 0.75), 1.5));
    }
    return scene;
}

}  // namespace HourlyActivityChart

HourlyActivityCard::HourlyActivityCard(QWidget* parent)
    : CollapsibleCard(QStringLiteral("By hour of day"), QString(), QStringLiteral("activity.hourly"), parent),
      picker_(new SegmentedPicker(QStringLiteral("Average over"), {QStringLiteral("Calendar days"), QStringLiteral("Active days")}, 0)),
      note_(new WrappingText(QString(), Typo::caption(), Ink(Palette::secondaryText))),
      turnsCanvas_(new ChartCanvas),
      outputCanvas_(new ChartCanvas) {
    auto* accessory = new QWidget;
    auto* accessoryRow = new QHBoxLayout(accessory);
    accessoryRow->setContentsMargins(0, 0, 0, 0);
    accessoryRow->setSpacing(8);
    accessoryRow->addWidget(picker_);
    accessoryRow->addWidget(new ExportMenu(ExportKind::hourly));
    setAccessory(accessory);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* legendRow = new QHBoxLayout;
    legendRow->setSpacing(16);
    legendRow->addWidget(new LegendItem(Ink(Palette::accent), QStringLiteral("Turns")));
    legendRow->addWidget(new LegendItem(Ink(Palette::accent, 0.18), QStringLiteral("Peak hours")));
    legendRow->addWidget(note_, 1);
    // The legend widgets were added to a row that had no parent widget; joining the column, which
    // is installed on body, makes them children of body.
    column->addLayout(legendRow);
    turnsCanvas_->setChartHeight(192);
    turnsCanvas_->setTooltipHost(this);
    turnsCanvas_->setAccessibleName(QStringLiteral("Average turns by hour of day"));
    column->addWidget(turnsCanvas_);
    auto* outputLabel = new QWidget;
    auto* outputLabelLayout = new QVBoxLayout(outputLabel);
    outputLabelLayout->setContentsMargins(0, 4, 0, 0);
    outputLabelLayout->addWidget(new TextLine(QStringLiteral("Output tokens"), Typo::label(), Ink(Palette::secondaryText)));
    column->addWidget(outputLabel);
    outputCanvas_->setChartHeight(92);
    outputCanvas_->setAccessibleName(QStringLiteral("Average output tokens by hour of day"));
    column->addWidget(outputCanvas_);
    setContent(body);

    // Only stores the choice. The redraw comes from the preference's change callback below, so a
    // change made elsewhere takes the same path.
    connect(picker_, &SegmentedPicker::selectionChanged, this,
            [](int index) { ViewPreferences::setBool(HourlyActivityChart::activeDaysOnlyKey, index == 1); });
    ViewPreferences::onChange(HourlyActivityChart::activeDaysOnlyKey, this, [this] { refresh(); });
    // An empty value means the pointer has left the hours, which restores all bars to full
    // strength.
    connect(turnsCanvas_, &ChartCanvas::hoverChanged, this, [this](std::optional<int> hour) {
        selectedHour_ = hour;
        refresh();
    });
    refresh();
}

bool HourlyActivityCard::activeDaysOnly() const { return ViewPreferences::boolValue(HourlyActivityChart::activeDaysOnlyKey, false); }

// Both members are replaced before the one refresh. A hovered hour is kept, so its tooltip moves
// to the new figures.
void HourlyActivityCard::setData(ActivityData data, QString zoneName) {
    data_ = std::move(data);
    zoneName_ = std::move(zoneName);
    refresh();
}

// Rebuilds everything that depends on the data, the preference or the hovered hour; call it after
// changing any of them.
void HourlyActivityCard::refresh() {
    const bool activeOnly = activeDaysOnly();
    picker_->setSelected(activeOnly ? 1 : 0);
    setSubtitle(HourlyActivityChart::subtitle(data_, activeOnly, zoneName_));
    note_->setText(HourlyActivityChart::zoneNote(zoneName_));
    const int64_t divisor = HourlyActivityChart::divisor(data_, activeOnly);
    // The wider of the two label columns sets the inset for both charts. With labels 30 and 42
    // wide, both plots start at 42 plus the gap, so equal hours line up vertically.
    const double inset = std::max(HourlyActivityChart::turnsAxis(data_, divisor).labelWidth,
                                  HourlyActivityChart::outputAxis(data_, divisor).labelWidth) +
                         ValueAxis::labelGap;
    // The builders copy the divisor, hour and inset but reach the data through a pointer to data_.
    // Changing data_ without a refresh would pair new totals with an old divisor and inset.
    const HourlyActivityChart::SceneInput input{&data_, divisor, selectedHour_, inset};
    turnsCanvas_->setSceneBuilder([input](const QSizeF& size) { return HourlyActivityChart::turnsScene(input, size); });
    outputCanvas_->setSceneBuilder([input](const QSizeF& size) { return HourlyActivityChart::outputScene(input, size); });
    turnsCanvas_->setAccessibleDescription(HourlyActivityChart::peakSummary(data_.hourly, divisor));
}

}  // namespace quendar::app
