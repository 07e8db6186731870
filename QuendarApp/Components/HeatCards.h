#pragma once
// The activity screen's two heat grids: `YearHeatmapCard` (a year of days, one column per week,
// shaded by turns, tokens or cost; a click narrows the filter to that day) and `WeekdayHourCard`
// (seven weekdays by 24 hours, shaded by turns), with the shared "Less … More" `HeatLegend`.

#include "Components/CollapsibleCard.h"
#include "Data/ActivityRecords.h"
#include "Style/ChartScene.h"

#include <functional>
#include <optional>
#include <vector>

namespace quendar::app {

class ChartCanvas;
class SegmentedPicker;
class TextLine;

enum class HeatMetric { turns, tokens, cost };

namespace HeatShading {
inline const QString metricKey = QStringLiteral("activity.heat.metric");
inline constexpr HeatMetric allMetrics[3] = {HeatMetric::turns, HeatMetric::tokens, HeatMetric::cost};

QString rawValue(HeatMetric metric);
// Exactly one of the three raw values; anything else is none.
std::optional<HeatMetric> parseMetric(const QString& text);
QString title(HeatMetric metric);
double value(HeatMetric metric, const DayActivity& day);
// The largest value of the days (0 for none; values that are not numbers never win).
double maximum(HeatMetric metric, const std::vector<DayActivity>& days);
// Accent at 0.18 + 0.82 × √(value ÷ maximum), or the empty-cell colour for nothing to show.
Ink shade(double value, double maximum);
}  // namespace HeatShading

class HeatLegend : public QWidget {
    Q_OBJECT

public:
    static constexpr double levels[5] = {0, 0.25, 0.5, 0.75, 1};

    explicit HeatLegend(QWidget* parent = nullptr);
    // The swatch of a level: empty at 0, else accent at 0.18 + 0.82 × level (no square root).
    static Ink swatch(double level);
};

namespace YearHeatmap {
// Week columns of seven entries, Monday first, blanks before the first day and after the last.
std::vector<std::vector<std::optional<DayActivity>>> weeks(const std::vector<DayActivity>& days);
// The square side for a width and column count; never negative.
double side(double width, size_t columns);
// "<n> active days in the last 12 months".
QString subtitle(const std::vector<DayActivity>& days);
// The abbreviated month of the week's first 1st-of-month day; nothing for the first column.
QString monthLabel(const std::vector<std::optional<DayActivity>>& week, bool isFirst);
QString weekdayLabel(int row);
QString hoverText(const std::optional<DayActivity>& hovered);
QString accessibilityLabel(HeatMetric metric);

struct SceneInput {
    const std::vector<DayActivity>* days = nullptr;
    HeatMetric metric = HeatMetric::turns;
    std::optional<CalendarDay> hovered;
};
// The grid at a width, its rows from the top. Regions: index of the day in `days`, or -1 for a
// blank square.
ChartScene scene(const SceneInput& input, const QSizeF& size);
size_t columnCount(const std::vector<DayActivity>& days);
// The height the grid keeps whatever its width: that of the squares at a width of 1070 points.
double reservedHeight(size_t columns);
// The reserved height, or more when the squares at this width need it.
double height(const std::vector<DayActivity>& days, double width);
}  // namespace YearHeatmap

class YearHeatmapCard : public CollapsibleCard {
    Q_OBJECT

public:
    // `showDay` is what a click on a day does (the app model narrows the filter to it).
    explicit YearHeatmapCard(std::function<void(const CalendarDay&)> showDay, QWidget* parent = nullptr);

    void setDays(std::vector<DayActivity> days);
    HeatMetric metric() const;
    std::optional<DayActivity> hovered() const { return hovered_; }
    ChartCanvas* grid() const { return canvas_; }
    QString hoverLine() const;

private:
    void refresh();

    std::function<void(const CalendarDay&)> showDay_;
    std::vector<DayActivity> days_;
    std::optional<DayActivity> hovered_;
    SegmentedPicker* picker_;
    ChartCanvas* canvas_;
    TextLine* hoverText_;
};

namespace WeekdayHourGrid {
// The first cell with the most turns: "Busiest: Tuesday at 14:00 with 1,204 turns."; empty when
// there is none or it has no turns.
QString busiestText(const std::vector<WeekdayHourCell>& cells);
// "Monday 09:00: 12 turns", or the busiest text without a hovered cell.
QString hoverText(const std::vector<WeekdayHourCell>& cells, const std::optional<WeekdayHourCell>& hovered);
Ink shade(const std::vector<WeekdayHourCell>& cells, int weekday, int hour);

struct SceneInput {
    const std::vector<WeekdayHourCell>* cells = nullptr;
};
// Regions: weekday × 24 + hour.
ChartScene scene(const SceneInput& input, const QSizeF& size);
double height();
}  // namespace WeekdayHourGrid

class WeekdayHourCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit WeekdayHourCard(QWidget* parent = nullptr);

    void setCells(std::vector<WeekdayHourCell> cells);
    std::optional<WeekdayHourCell> hovered() const { return hovered_; }
    ChartCanvas* grid() const { return canvas_; }
    QString hoverLine() const;

private:
    void refresh();

    std::vector<WeekdayHourCell> cells_;
    std::optional<WeekdayHourCell> hovered_;
    ChartCanvas* canvas_;
    TextLine* hoverText_;
};

}  // namespace quendar::app
