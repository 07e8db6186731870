#pragma once
// The cache screen's "Trend" card: the daily hit rate as a line over the days that have one, with
// a rule and the day's figures under the pointer, above a bar per day of what cache reads saved.

#include "Components/CollapsibleCard.h"
#include "Data/CacheRecords.h"
#include "Style/ChartScene.h"

#include <optional>
#include <vector>

namespace quendar::app {

class ChartCanvas;

namespace CacheTrend {
inline constexpr int hitRateHeight = 192;
inline constexpr int savingsHeight = 92;

struct SceneInput {
    std::vector<CacheDayPoint> points;
    core::ZoneClock calendar;
    std::optional<CacheDayPoint> selected;
    double leadingInset = 0;  // the value labels' column, shared by both charts
};

// The hit-rate axis over its span (lower...1) and the savings axis over the days' amounts.
ValueAxis hitRateAxis(const std::vector<CacheDayPoint>& points);
ValueAxis savingsAxis(const std::vector<CacheDayPoint>& points);
// Both charts put every day in a band of its own; hit regions carry the day's index.
ChartScene hitRateScene(const SceneInput& input, const QSizeF& size);
ChartScene savingsScene(const SceneInput& input, const QSizeF& size);
}  // namespace CacheTrend

class CacheTrendCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit CacheTrendCard(QWidget* parent = nullptr);

    void setPoints(std::vector<CacheDayPoint> points, core::ZoneClock calendar);

    const std::optional<int64_t>& selectedDate() const { return selectedDate_; }
    void setSelectedDate(std::optional<int64_t> instant);
    // The point shown as selected: the pointer's day, when it has a hit rate.
    std::optional<CacheDayPoint> selected() const;

    ChartCanvas* hitRateChart() const { return hitRate_; }
    ChartCanvas* savingsChart() const { return savings_; }

private:
    void refresh();

    std::vector<CacheDayPoint> points_;
    core::ZoneClock calendar_;
    std::optional<int64_t> selectedDate_;
    ChartCanvas* hitRate_;
    ChartCanvas* savings_;
};

}  // namespace quendar::app
