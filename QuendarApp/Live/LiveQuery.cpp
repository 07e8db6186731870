/*
 * Turns a screen's filter into one resolved query, and core records into the screens' own. Making
 * a query fixes the zone first, then today in that zone, then the day range, and last the core
 * filter built from that range. The comparison is worked out later from the stored range, today
 * and first day. The conversions keep no state, so they can be called in any order.
 */
#include "Live/LiveQuery.h"

#include "Cube/UsageRows.h"
#include "Data/CoreBridge.h"
#include "Data/TimeZoneChoice.h"
#include "Foundation/Saturating.h"

namespace quendar::app {

LiveQuery LiveQuery::make(const UsageFilter& filter, int64_t now, const std::optional<core::LocalDate>& firstDate,
                          const std::optional<core::LocalDate>& lastDate) {
    LiveQuery query;
    query.filter = filter;
    query.timeZone = app::timeZone(filter.timeZone);
    query.calendar = core::ZoneClock(query.timeZone);
    query.now = now;
    query.today = CalendarDay::at(now, query.calendar);
    if (firstDate) query.firstDay = CalendarDay::from(*firstDate);
    std::optional<CalendarDay> latest;
    if (lastDate) latest = CalendarDay::from(*lastDate);
    // Needs today and both data bounds set above; either bound may be absent when there is no
    // data.
    query.range = filter.range.resolved(query.today, query.firstDay, latest);
    query.core = CoreBridge::filter(filter, query.range);
    return query;
}

// Gives no comparison for all time, without data, or when the previous period starts before the
// first day with data. If data begins on 10 March and the previous period would start on 8 March,
// the result is absent, as a partly covered period would mislead.
std::optional<RangeComparison> LiveQuery::comparison() const {
    const RangePreset* preset = filter.range.presetValue();
    if (preset && *preset == RangePreset::allTime) return std::nullopt;
    if (!firstDay) return std::nullopt;
    RangeComparison result = range.comparison(today);
    if (result.previous.start < *firstDay) return std::nullopt;
    return result;
}

namespace LiveConvert {

// The core's cacheWrite includes the one-hour part, so the five-minute part is the difference:
// 1000 written with 300 for one hour gives 700. A larger one-hour count gives 0, never a negative.
TokenCounts tokens(const core::TokenCounts& counts) {
    const int64_t fiveMinute = core::saturatingSubtract(counts.cacheWrite, counts.cacheWrite1h);
    return TokenCounts{counts.input, counts.output, counts.cacheRead, fiveMinute > 0 ? fiveMinute : 0,
                       counts.cacheWrite1h};
}

DailyUsage day(const core::DailyUsage& row) {
    return DailyUsage{CalendarDay::from(row.date), tokens(row.usage.tokens), row.usage.cost, row.usage.turns};
}

std::vector<DailyUsage> days(const std::vector<core::DailyUsage>& rows) {
    std::vector<DailyUsage> result;
    result.reserve(rows.size());
    for (const core::DailyUsage& row : rows) result.push_back(day(row));
    return result;
}

// A name that belongs to no known family is filed under the other provider.
ModelInfo model(const std::string& name, bool isCosted, const ModelNames& names) {
    const ModelProvider provider = core::ModelFamily::of(name) ? ModelProvider::anthropic : ModelProvider::other;
    return ModelInfo{name, names.label(name), provider, isCosted};
}

std::optional<double> cost(const core::UsageMeasure& usage) {
    if (usage.isUncosted()) return std::nullopt;
    return usage.cost;
}

core::UsageFilter daysFilter(const CalendarDay& start, const CalendarDay& end) {
    return core::UsageFilter(core::DateRange(start.coreDate(), end.coreDate()));
}

}  // namespace LiveConvert

}  // namespace quendar::app
