// The usage service's reports that one visit to the query engine answers: range presets, totals,
// models, days, hours, agents, sessions, projects, branches, tools, cache, depth, API errors and
// activity. Those folded from the priced cube alone share the service's aggregators.

#include <optional>
#include <string>
#include <utility>

#include "Cube/PeakHours.h"
#include "Service/UsageService.h"

namespace quendar::core {

// Turns a preset into dates. The first and last dates come from the same engine call that
// filterOptions() returns, so a preset and the offered filter choices agree on where the data
// begins and ends.
DateRange UsageService::resolve(RangePreset preset, int64_t nowMillis, const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    const FilterOptions options = engine_->filterOptions(context.clock, context.book);
    // Today depends on the zone: 23:30 UTC on the 4th is already the 5th in a zone two hours
    // ahead.
    const LocalDate today = context.clock.localDate(nowMillis);
    // The qualifier is needed, since a plain resolve would find this member function and hide the
    // free one.
    return core::resolve(preset, today, options.firstDate, options.lastDate);
}

// Builds the view and drops the result. What counts is that the service's aggregators then hold it
// for a later report with the same filter and zone, until releaseViews() trims them.
void UsageService::prepareView(const UsageFilter& filter, const TimeZone& timeZone) {
    (void)aggregator(filter, queryContext(timeZone));
}

UsageTotals UsageService::totals(const UsageFilter& filter, const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    return ServiceReports::totals(aggregator(filter, context));
}

std::vector<ModelUsage> UsageService::models(const UsageFilter& filter, const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    // View and book come from one context. A separate priceBook() call here could return a newer
    // book if prices were updated in between.
    return ServiceReports::models(aggregator(filter, context), context.book);
}

std::vector<DailyUsage> UsageService::daily(const UsageFilter& filter, const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    return aggregator(filter, context).daily();
}

FilterOptions UsageService::filterOptions(const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    return engine_->filterOptions(context.clock, context.book);
}

HourlyProfile UsageService::hourly(const UsageFilter& filter, HourlyAveraging averaging, int64_t nowMillis,
                                   const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    const CubeAggregator view = aggregator(filter, context);
    // A running range counts its days only up to today.
    const DateRange elapsed = filter.range.clipped(context.clock.localDate(nowMillis));
    // The view still covers the filter's whole range, and only the day count is clipped. Asked on
    // the 10th about the 1st to the 31st, elapsed spans 10 days, not 31.
    return view.hourly(averaging, elapsed, PeakHours());
}

std::vector<AgentTypeUsage> UsageService::agentTypes(const UsageFilter& filter, const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    const CubeAggregator view = aggregator(filter, context);
    return AgentAggregator::types(view.byAgentType(), view.agentRuns());
}

std::vector<AgentRun> UsageService::agentRuns(const UsageFilter& filter, std::optional<int64_t> limit,
                                              const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    // The limit cuts the finished list, so a small one does not save the folding. Exports pass no
    // limit.
    return ServiceReports::limited(aggregator(filter, context).agentRuns(), limit);
}

std::vector<ProjectUsage> UsageService::projects(const UsageFilter& filter, ProjectRanking ranking,
                                                 const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    // The session table is shared and const, so the ranking reorders the list taken from it and
    // leaves the table as it was.
    return sorted(ranking, ServiceReports::sessionTable(aggregator(filter, context))->projects());
}

std::vector<BranchUsage> UsageService::branches(const UsageFilter& filter, const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    return ServiceReports::sessionTable(aggregator(filter, context))->branches(LocalizedCaseInsensitiveOrder());
}

SessionList UsageService::sessions(const UsageFilter& filter, std::string_view search, std::optional<int64_t> limit,
                                   const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    // Search and limit are applied to the view and are not part of what selects it, so typing a
    // new search text asks for the same view again.
    return ServiceReports::sessions(aggregator(filter, context), search, limit);
}

ToolAnalytics UsageService::tools(const UsageFilter& filter, const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    const CubeAggregator view = aggregator(filter, context);
    // The cube is taken from the view itself, so the tool figures and the view's own rest on the
    // same rows.
    return ToolAggregator::analytics(view.cube(), filter, context.clock, view, context.book);
}

ToolUsers UsageService::toolUsers(const ToolSelector& selector, const UsageFilter& filter, int64_t limit,
                                  const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    // This goes to the engine directly, without a shared view.
    return engine_->toolUsers(selector, filter, limit, context.clock, context.book);
}

std::optional<SessionDetail> UsageService::sessionDetail(const std::string& id) {
    // No days are involved, so no zone or query context is needed. The book is copied under the
    // service's lock, which is released before the engine starts.
    return engine_->sessionDetail(id, priceBook());
}

CacheReport UsageService::cache(const UsageFilter& filter, const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    // The range is passed whole, not clipped to today as hourly() does, because this report takes
    // no current time.
    return CacheAnalyzer::report(aggregator(filter, context), filter.range.days(), context.book);
}

DepthMetrics UsageService::depth(const UsageFilter& filter, const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    return engine_->depth(filter, context.clock, context.book);
}

std::vector<DepthGroup> UsageService::depthBreakdown(const UsageFilter& filter, DepthGrouping grouping,
                                                     const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    return engine_->depthBreakdown(filter, grouping, context.clock, context.book);
}

std::vector<APIErrorEvent> UsageService::apiErrors(const UsageFilter& filter, const std::optional<std::string>& sessionId,
                                                   std::optional<int64_t> limit, const TimeZone& timeZone) {
    // Events carry no price: only the zone's clock is needed.
    const ZoneClock clock(timeZone);
    // The engine reads the events of the whole filter first. Session and limit narrow the result
    // afterwards, not the read.
    return ServiceReports::apiErrors(engine_->events(filter, clock), sessionId, limit);
}

ActivityReport UsageService::activity(const UsageFilter& filter, int64_t nowMillis, const TimeZone& timeZone) {
    auto context = queryContext(timeZone);
    const CubeAggregator view = aggregator(filter, context);
    // Days and weekday grid come from one view, and today from the clock of the same context, so
    // all three share one zone's day boundaries.
    return StreakCalculator::report(view.daily(), view.weekdayHourGrid(), context.clock.localDate(nowMillis));
}

}  // namespace quendar::core
