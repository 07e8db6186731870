// The cache screen of the live provider.

#include "Data/CoreBridge.h"
#include "Live/CacheMapping.h"
#include "Live/LiveProvider.h"

namespace quendar::app {

namespace {

// A template because model and project rows are separate core types that share the fields read
// here. The two kinds of cache write are added into one figure.
template <typename Row>
CacheBreakdownRow breakdownRow(const Row& row, std::string id, std::string name, bool isCosted) {
    const TokenCounts tokens = LiveConvert::tokens(row.tokens);
    return CacheBreakdownRow{std::move(id),  std::move(name),    row.hitRate,      tokens.input, tokens.cacheRead,
                             tokens.cacheWrite(), row.savings, row.writeSpend, isCosted};
}

}  // namespace

CacheData CacheMapping::make(const ResolvedRange& range, const core::CacheReport& report,
                             const std::optional<core::CacheReport>& previous,
                             const std::set<core::LocalDate>& activeDays, const std::set<std::string>& costed,
                             const ModelNames& names) {
    const TokenCounts tokens = LiveConvert::tokens(report.tokens);
    CacheData data;
    data.range = range;
    // With no comparison period the earlier rate stays unset, which keeps it apart from a real hit
    // rate of 0.
    data.hitRate = ComparedValue{report.hitRate, previous ? std::optional<double>(previous->hitRate) : std::nullopt};
    data.savedByReads = report.savings;
    data.spentOnWrites = report.writePremium;
    data.writeSpend = report.writeSpend;
    data.readTokens = tokens.cacheRead;
    data.write5mTokens = tokens.cacheWrite5m;
    data.write1hTokens = tokens.cacheWrite1h;
    data.write5mCost = report.writeSpend5m;
    data.write1hCost = report.writeSpend1h;
    data.trend.reserve(report.daily.size());
    // Each day of the report gets a point, so the trend has no gaps in its dates. An idle day
    // carries no rate, because a 0 there would look like a day on which every read missed.
    for (const core::DailyCache& day : report.daily) {
        data.trend.push_back(CacheDayPoint{CalendarDay::from(day.date),
                                           activeDays.contains(day.date) ? std::optional<double>(day.hitRate) : std::nullopt,
                                           day.savings});
    }
    // The raw model name is the row's id and the key for the price lookup; the label is for
    // display only.
    for (const core::CacheModelRow& row : report.byModel)
        data.byModel.push_back(breakdownRow(row, row.model, names.label(row.model), costed.contains(row.model)));
    // A project has no separate label, so its name serves as both id and title.
    for (const core::CacheProjectRow& row : report.byProject)
        data.byProject.push_back(breakdownRow(row, row.project, row.project, true));
    return data;
}

// Reads the range's cache report, the comparison period's if there is one, and the range's day
// rows, then leaves the joining to CacheMapping::make.
CacheData LiveProvider::cache(const UsageFilter& filter, std::stop_token stop) {
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    const core::CacheReport report =
        ask(stop, [&](core::UsageService& usage) { return usage.cache(query.core, query.timeZone); });
    std::optional<core::CacheReport> previous;
    if (const std::optional<RangeComparison> comparison = query.comparison()) {
        // The earlier report keeps the filter's names and the same time zone and changes only the
        // days, so the two hit rates measure the same selection.
        const core::UsageFilter earlier = CoreBridge::filter(query.filter, comparison->previous);
        previous = ask(stop, [&](core::UsageService& usage) { return usage.cache(earlier, query.timeZone); });
    }
    // These rows serve only to tell which days had turns; their amounts are not used.
    const std::vector<core::DailyUsage> days =
        ask(stop, [&](core::UsageService& usage) { return usage.daily(query.core, query.timeZone); });
    std::set<core::LocalDate> activeDays;
    // A row alone doesn't make a day active: one with 0 turns is left out and so shows no hit
    // rate.
    for (const core::DailyUsage& day : days)
        if (day.usage.turns > 0) activeDays.insert(day.date);
    return CacheMapping::make(query.range, report, previous, activeDays, costedModels(stop), *modelNames());
}

}  // namespace quendar::app
