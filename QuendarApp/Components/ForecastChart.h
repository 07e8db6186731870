#pragma once
// The month-end forecast chart: the month's spend so far as a rising line, a dashed projection to
// the month's last day with the likely range there, and a dashed budget line. Days are plotted at
// their middles on an axis of whole days that starts on the first day with a point and ends at the
// midnight that closes the month; labels mark every seventh day from that first day.

#include "Data/OverviewRecords.h"
#include "Style/ChartScene.h"

#include <QPointF>
#include <QWidget>

#include <optional>
#include <vector>

namespace quendar::app {

class ChartCanvas;

namespace ForecastPlot {

struct SceneInput {
    const MonthForecast* forecast = nullptr;
    std::optional<double> budget;
    const core::ZoneClock* clock = nullptr;
    int64_t nowMillis = 0;
};

// The first day of the axis: the first point's day, else today.
CalendarDay baseDay(const SceneInput& input);
// The axis length in days: from the base day's start through the end of the month (0 without points).
double dayspan(const SceneInput& input);
// The days that carry a label: the base day and the 7th, 14th and 21st day after it, kept while
// they lie on the axis.
std::vector<CalendarDay> weeklyTicks(const SceneInput& input);
// "Projected $x, likely between $a and $b", or the not-enough-data text.
QString accessibilityValue(const MonthForecast& forecast);
ChartScene scene(const SceneInput& input, const QSizeF& size);

}  // namespace ForecastPlot

class ForecastChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int chartHeight = 112;

    explicit ForecastChart(QWidget* parent = nullptr);

    // `nowMillis` is when the chart is drawn: the axis starts there when the month has no point.
    void setForecast(const MonthForecast& forecast, std::optional<double> budget, const core::ZoneClock& clock, int64_t nowMillis);
    ChartCanvas* canvas() const { return canvas_; }

private:
    MonthForecast forecast_;
    std::optional<double> budget_;
    core::ZoneClock clock_;
    int64_t now_ = 0;
    ChartCanvas* canvas_;
};

}  // namespace quendar::app
