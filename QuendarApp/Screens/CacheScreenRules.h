#pragma once
// What the cache screen decides from its record: when it has nothing to show, its four headline
// tiles, the hit-rate chart's value span, the day under the pointer with its hover box, and the
// columns of the cache-write split.

#include "Components/StatTile.h"
#include "Data/CacheRecords.h"
#include "Style/ChartTooltip.h"
#include "Style/Palette.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quendar::app::CacheScreenRules {

inline const QString hitRateHelp = QStringLiteral("Cache reads \u00F7 (cache reads + input). Cache writes are not counted.");

// No day of the trend has a hit rate (an empty trend included).
bool isEmpty(const CacheData& data);

// "Hit rate", "Saved by cache reads", "Cache-write spend", "Net effect"; `today` decides the
// comparison period of the hit rate.
std::vector<StatTileContent> tiles(const CacheData& data, const CalendarDay& today, const core::ZoneClock& calendar);

// The lowest daily hit rate less five points, down to a multiple of 0.05 and never below 0, up to 1.
std::pair<double, double> yDomain(const std::vector<CacheDayPoint>& points);
// The point of the pointer's day when that day has a hit rate.
std::optional<CacheDayPoint> selected(const std::vector<CacheDayPoint>& points, std::optional<int64_t> selectedDate,
                                      const core::ZoneClock& calendar);
ChartTooltip tooltip(const CacheDayPoint& point, const core::ZoneClock& calendar);

// "5-minute writes cost 1.25× input; 1-hour writes cost 2×", in the locale's decimals.
QString splitSubtitle();

struct SplitColumn {
    PaletteColor color;
    QString title;
    int64_t tokens = 0;
    std::optional<double> cost;
    std::optional<double> share;

    friend bool operator==(const SplitColumn&, const SplitColumn&) = default;
};
// Each lifetime's share of the written tokens (both 0 without writes).
std::pair<double, double> writeShares(const CacheData& data);
// "5-minute", "1-hour" and "Reads".
std::vector<SplitColumn> splitColumns(const CacheData& data);
// "40% of writes · $1.20", either part alone, or "tokens read from cache" without both.
QString columnDetail(const std::optional<double>& cost, const std::optional<double>& share);

}  // namespace quendar::app::CacheScreenRules
