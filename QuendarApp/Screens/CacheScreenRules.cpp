/*
 * Turns one CacheData record into the values and texts the cache screen shows, as free functions
 * that keep no state. The tiles come from the record's totals, while the emptiness check, the
 * chart span and the selected day work on its list of daily points. The write split runs in a
 * chain: writeShares feeds splitColumns, and columnDetail words the cost and share of each column.
 * Missing rates stay empty optionals up to the point of formatting, so a day without a rate is
 * never mistaken for a rate of 0.
 */
#include "Screens/CacheScreenRules.h"

#include "Foundation/Saturating.h"
#include "Support/ComparisonText.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <algorithm>
#include <cmath>

namespace quendar::app::CacheScreenRules {

namespace {

QString cacheMoney(double dollars) { return qtText(Fmt::currency(dollars)); }

const QString kVersusPrevious = QStringLiteral("vs previous period");

// Two measures of the same step are kept apart here: `change` is relative, so a rate going from
// 0.5 to 0.6 gives 0.2, while the visible delta text is asked for in points. A previous rate of 0
// leaves `change` unset, since the division has no result.
StatTileContent hitRateTile(const CacheData& data, const CalendarDay& today, const core::ZoneClock& calendar) {
    const ComparedValue& rate = data.hitRate;
    StatTileContent tile;
    tile.title = QStringLiteral("Hit rate");
    tile.value = qtText(Fmt::percent(rate.current, 1));
    if (rate.previous && *rate.previous > 0) tile.change = (rate.current - *rate.previous) / *rate.previous;
    // The comparison period is looked up just when a previous rate exists; otherwise caption and
    // tooltip work from an empty comparison.
    std::optional<RangeComparison> comparison;
    if (rate.previous) comparison = data.range.comparison(today);
    tile.comparisonLabel = qtText(ComparisonText::caption(data.range, comparison, calendar).value_or(""));
    QStringList help;
    if (const std::optional<std::string> line = ComparisonText::tooltip(comparison, calendar)) help.append(qtText(*line));
    help.append(hitRateHelp);
    tile.help = help.join(QLatin1Char('\n'));
    if (const std::optional<std::string> delta = ComparisonText::delta(rate, DeltaStyle::points)) tile.delta = qtText(*delta);
    return tile;
}

}  // namespace

// Presence of a rate is what counts, not its size: a single day with a rate of 0 already makes the
// range non-empty, whereas savings are not looked at.
bool isEmpty(const CacheData& data) {
    return std::none_of(data.trend.begin(), data.trend.end(), [](const CacheDayPoint& point) { return point.hitRate.has_value(); });
}

std::vector<StatTileContent> tiles(const CacheData& data, const CalendarDay& today, const core::ZoneClock& calendar) {
    StatTileContent saved;
    saved.title = QStringLiteral("Saved by cache reads");
    saved.value = cacheMoney(data.savedByReads);
    saved.comparisonLabel = kVersusPrevious;
    saved.footnote = QStringLiteral("vs paying the full input rate");

    StatTileContent writes;
    writes.title = QStringLiteral("Cache-write spend");
    writes.value = cacheMoney(data.writeSpend);
    writes.comparisonLabel = kVersusPrevious;
    writes.footnote = cacheMoney(data.spentOnWrites) + QStringLiteral(" above the input rate");
    writes.help = QStringLiteral(
        "Everything cache writes cost at the cache-write rates. The premium is the part above what the same tokens "
        "would have cost at the plain input rate.");

    // Subtracts the premium, not the full write spend, because the same tokens would have cost the
    // input rate anyway. With 10 saved and a premium of 3 the effect is 7; a net of exactly 0
    // still reads as paid for itself.
    const double net = data.savedByReads - data.spentOnWrites;
    StatTileContent effect;
    effect.title = QStringLiteral("Net effect");
    effect.value = cacheMoney(net);
    effect.comparisonLabel = kVersusPrevious;
    effect.footnote = net >= 0 ? QStringLiteral("Caching paid for itself") : QStringLiteral("Writes cost more than reads saved");
    effect.help = QStringLiteral("Saved by cache reads minus the cache-write premium over the input rate.");

    return {hitRateTile(data, today, calendar), saved, writes, effect};
}

std::pair<double, double> yDomain(const std::vector<CacheDayPoint>& points) {
    std::optional<double> lowest;
    for (const CacheDayPoint& point : points) {
        if (point.hitRate && std::isfinite(*point.hitRate) && (!lowest || *point.hitRate < *lowest)) lowest = point.hitRate;
    }
    // Worked in steps of one twentieth: a lowest rate of 0.73 gives 0.68 * 20 = 13.6, floored to
    // 13, so the axis starts at 0.65. A lowest rate of 0.03 turns negative and is raised to 0. The
    // -1 for no finite rate takes the same path and yields the full span of 0 to 1.
    const double scaled = lowest ? (*lowest - 0.05) * 20 : -1;
    return {std::floor(std::max(scaled, 0.0)) / 20, 1.0};
}

// The instant is first turned into a calendar day, so it matches at whatever time of that day it
// lies. It must be read with the calendar that produced it, or it can land on a neighbouring day.
std::optional<CacheDayPoint> selected(const std::vector<CacheDayPoint>& points, std::optional<int64_t> selectedDate,
                                      const core::ZoneClock& calendar) {
    if (!selectedDate) return std::nullopt;
    const CalendarDay day = CalendarDay::at(*selectedDate, calendar);
    for (const CacheDayPoint& point : points)
        if (point.day == day && point.hitRate) return point;
    return std::nullopt;
}

ChartTooltip tooltip(const CacheDayPoint& point, const core::ZoneClock& calendar) {
    ChartTooltip box;
    box.title = qtText(Fmt::dayMonth(point.day, calendar));
    box.rows.push_back({QStringLiteral("Hit rate"),
                        point.hitRate ? qtText(Fmt::percent(*point.hitRate, 1)) : qtText(std::string(Fmt::noValue)),
                        Ink(Palette::accent)});
    box.rows.push_back({QStringLiteral("Saved by reads"), cacheMoney(point.saved), Ink(Palette::cacheRead)});
    return box;
}

QString splitSubtitle() {
    return QStringLiteral("5-minute writes cost ") + qtText(Fmt::decimal(1.25, 2, 0)) +
           QStringLiteral("\u00D7 input; 1-hour writes cost 2\u00D7");
}

std::pair<double, double> writeShares(const CacheData& data) {
    // The saturating sum keeps two huge counts from overflowing, and the divisor of at least 1
    // turns a range without writes into shares of 0 instead of a division by zero. Tokens of 300
    // and 100 give 0.75 and 0.25.
    const int64_t writes = core::saturatingAdd(data.write5mTokens, data.write1hTokens);
    const double divisor = static_cast<double>(std::max<int64_t>(writes, 1));
    return {static_cast<double>(data.write5mTokens) / divisor, static_cast<double>(data.write1hTokens) / divisor};
}

// Reads carry neither cost nor share, which is what leads columnDetail to its fallback text. The
// write columns have a share even when it is 0.
std::vector<SplitColumn> splitColumns(const CacheData& data) {
    const auto [fiveMinute, oneHour] = writeShares(data);
    return {
        {Palette::cacheWrite, QStringLiteral("5-minute"), data.write5mTokens, data.write5mCost, fiveMinute},
        {Palette::accent, QStringLiteral("1-hour"), data.write1hTokens, data.write1hCost, oneHour},
        {Palette::cacheRead, QStringLiteral("Reads"), data.readTokens, std::nullopt, std::nullopt},
    };
}

QString columnDetail(const std::optional<double>& cost, const std::optional<double>& share) {
    QStringList parts;
    if (share) parts.append(qtText(Fmt::percent(*share, 0)) + QStringLiteral(" of writes"));
    if (cost) parts.append(cacheMoney(*cost));
    if (parts.isEmpty()) return QStringLiteral("tokens read from cache");
    return parts.join(qtText(std::string(Fmt::middleDot)));
}

}  // namespace quendar::app::CacheScreenRules
