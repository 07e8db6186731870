/*
 * Builds the forecast drawing from a month's running totals, and hosts it in a canvas. scene()
 * first finds the largest amount to set the value axis, then lays out the plot area, and then maps
 * days and amounts through two linear scales shared by the labels, curve, projection and budget
 * line. The day scale comes from baseDay() and dayspan(), so the ticks and points agree on where
 * day zero is. The widget keeps the data in its members and gives the canvas a builder that calls
 * scene() for a size.
 */
#include "Components/ForecastChart.h"

#include "Components/ChartCanvas.h"
#include "Style/SmoothCurve.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QFontMetricsF>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace ForecastPlot {

namespace {

constexpr double kLabelTop = 4;

// Needs at least one point, since year and month come from the first; callers check for that. The
// clamp keeps the day number within 1 to 31 whatever the forecast's day count says.
CalendarDay monthEndDay(const MonthForecast& forecast) {
    const CalendarDay& first = forecast.cumulative.front().day;
    return CalendarDay{first.year, first.month, static_cast<int>(std::clamp<int64_t>(forecast.daysInMonth, 1, 31))};
}

// One infinite or NaN amount would otherwise spoil the axis and each position derived from it.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

CalendarDay baseDay(const SceneInput& input) {
    if (!input.forecast->cumulative.empty()) return input.forecast->cumulative.front().day;
    return CalendarDay::at(input.nowMillis, *input.clock);
}

// The added 1 counts the last day itself: from the 10th of a 30-day month there are 20 days to the
// 30th, so the span is 21. The result is at least 1 once there is a point.
double dayspan(const SceneInput& input) {
    if (input.forecast->cumulative.empty()) return 0;
    // Through the end of the month's last day; a point past it (never made) stretches the axis.
    int64_t span = baseDay(input).daysTo(monthEndDay(*input.forecast), *input.clock) + 1;
    for (const MonthForecast::CumulativePoint& point : input.forecast->cumulative)
        span = std::max(span, baseDay(input).daysTo(point.day, *input.clock) + 1);
    return static_cast<double>(std::max<int64_t>(span, 1));
}

std::vector<CalendarDay> weeklyTicks(const SceneInput& input) {
    const CalendarDay base = baseDay(input);
    const double span = dayspan(input);
    std::vector<CalendarDay> ticks;
    // The base day stays even when the span is 0. A tick exactly at the end is dropped: with a
    // span of 21 the offsets 0, 7 and 14 remain, while 21 would label the midnight that closes the
    // month.
    for (const int offset : {0, 7, 14, 21})
        if (offset == 0 || offset < span) ticks.push_back(base.adding(offset, *input.clock));
    return ticks;
}

QString accessibilityValue(const MonthForecast& forecast) {
    if (!forecast.isReliable) return qtText(MonthForecast::notEnoughData());
    return QStringLiteral("Projected ") + qtText(Fmt::currency(forecast.projected)) + QStringLiteral(", likely between ") +
           qtText(Fmt::currency(forecast.low)) + QStringLiteral(" and ") + qtText(Fmt::currency(forecast.high));
}

ChartScene scene(const SceneInput& input, const QSizeF& size) {
    ChartScene scene;
    const MonthForecast& forecast = *input.forecast;
    const core::ZoneClock& clock = *input.clock;
    // The second condition also guards monthEndDay() and points.back() below, which need a point.
    const bool projecting = forecast.isReliable && !forecast.cumulative.empty();

    double top = 0;
    for (const MonthForecast::CumulativePoint& point : forecast.cumulative) top = std::max(top, finiteOrZero(point.amount));
    // The range and the budget raise the top as well, so that they stay inside the plot even when
    // spending so far is far lower.
    if (projecting) top = std::max({top, finiteOrZero(forecast.high), finiteOrZero(forecast.projected)});
    if (input.budget) top = std::max(top, finiteOrZero(*input.budget));
    const ValueAxis axis = ValueAxis::quiet(0, top, ChartMath::AxisValue::currency);

    const QFontMetricsF captionMetrics(Typo::caption());
    const double labelHeight = kLabelTop + captionMetrics.height();
    const QRectF plot(axis.labelWidth + ValueAxis::labelGap, captionMetrics.height() / 2, 0, 0);
    const QRectF area(plot.left(), plot.top(), std::max(0.0, size.width() - plot.left() - 4),
                      std::max(0.0, size.height() - labelHeight - plot.top()));
    axis.append(scene, area);

    const CalendarDay base = baseDay(input);
    const LinearScale x{0, dayspan(input), area.left(), area.right()};
    const LinearScale y = axis.scale(area.bottom(), area.top());
    // The half places a point in the middle of its day: on a 30-day axis the first day is at 0.5
    // and the last at 29.5.
    const auto middle = [&](const CalendarDay& day) { return x.map(static_cast<double>(base.daysTo(day, clock)) + 0.5); };

    // Each label starts at its day; one that would run past the chart's edge moves back inside, and
    // one that would then run into the label before it is left out.
    const std::vector<CalendarDay> ticks = weeklyTicks(input);
    std::vector<QString> tickTexts;
    std::vector<std::pair<double, double>> tickSpans;
    for (const CalendarDay& tick : ticks) {
        tickTexts.push_back(qtText(Fmt::dayMonth(tick, clock)));
        const double start = x.map(static_cast<double>(base.daysTo(tick, clock)));
        tickSpans.emplace_back(start, start + captionMetrics.horizontalAdvance(tickTexts.back()));
    }
    // Labels can be left out, so the returned index, not the position in the result, finds the
    // text.
    for (const auto& [index, span] : ChartMath::fitLabels(tickSpans, area.left(), size.width(), 6)) {
        scene.add(SceneText{tickTexts[index], Typo::caption(), Ink(Palette::secondaryText), QPointF(span.first, area.bottom() + kLabelTop),
                            Qt::AlignLeft | Qt::AlignTop});
    }

    if (projecting) {
        const CalendarDay end = monthEndDay(forecast);
        const double dayStart = x.map(static_cast<double>(base.daysTo(end, clock)));
        const double dayEnd = x.map(static_cast<double>(base.daysTo(end, clock)) + 1);
        const double low = y.map(finiteOrZero(forecast.low));
        const double high = y.map(finiteOrZero(forecast.high));
        // The vertical scale runs from bottom to top, which gives the higher amount the smaller y.
        // Taking min and max keeps the rectangle's height from going negative.
        scene.add(SceneRect{QRectF(QPointF(dayStart, std::min(low, high)), QPointF(dayEnd, std::max(low, high))), Ink(Palette::accentWash)});
    }

    std::vector<QPointF> points;
    for (const MonthForecast::CumulativePoint& point : forecast.cumulative)
        points.emplace_back(middle(point.day), y.map(finiteOrZero(point.amount)));
    // A single point makes no curve; the dashed projection can still start from it.
    if (points.size() > 1) scene.add(SceneShape{SmoothCurve::monotone(points), std::nullopt, Ink(Palette::accent), 2});

    if (projecting) {
        const CalendarDay end = monthEndDay(forecast);
        const QPointF endPoint(middle(end), y.map(finiteOrZero(forecast.projected)));
        scene.add(SceneLine{QLineF(points.back(), endPoint), Ink(Palette::accent, 0.6), 1.5, SceneDash{4, 3}});
        scene.add(SceneLine{QLineF(endPoint.x(), y.map(finiteOrZero(forecast.low)), endPoint.x(), y.map(finiteOrZero(forecast.high))),
                            Ink(Palette::accent, 0.35), 6, SceneDash{}, true});
    }

    if (input.budget) {
        const double level = y.map(finiteOrZero(*input.budget));
        scene.add(SceneLine{QLineF(area.left(), level, area.right(), level), Ink(Palette::warning, 0.7), 1, SceneDash{2, 3}});
        // Above the line, or under it when the line runs along the top of the chart.
        const bool roomAbove = level - 2 - captionMetrics.height() >= 0;
        scene.add(SceneText{QStringLiteral("Budget ") + qtText(Fmt::currencyCompact(*input.budget)), Typo::caption(),
                            Ink(Palette::secondaryText), QPointF(area.left() + 2, roomAbove ? level - 2 : level + 2),
                            Qt::AlignLeft | (roomAbove ? Qt::AlignBottom : Qt::AlignTop)});
    }
    return scene;
}

}  // namespace ForecastPlot

ForecastChart::ForecastChart(QWidget* parent) : QWidget(parent), canvas_(new ChartCanvas) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);
    canvas_->setChartHeight(chartHeight);
    canvas_->setAccessibleName(QStringLiteral("Month-end forecast"));
}

void ForecastChart::setForecast(const MonthForecast& forecast, std::optional<double> budget, const core::ZoneClock& clock,
                                int64_t nowMillis) {
    forecast_ = forecast;
    budget_ = budget;
    clock_ = clock;
    now_ = nowMillis;
    canvas_->setAccessibleDescription(ForecastPlot::accessibilityValue(forecast_));
    // The builder keeps pointers to the members forecast_ and clock_, not to this call's
    // arguments, so it can run after the caller's objects are gone. Budget and time are copied
    // into the input and change only through another call.
    const ForecastPlot::SceneInput input{&forecast_, budget_, &clock_, now_};
    canvas_->setSceneBuilder([input](const QSizeF& size) { return ForecastPlot::scene(input, size); });
}

}  // namespace quendar::app
