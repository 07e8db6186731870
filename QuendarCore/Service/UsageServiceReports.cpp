// The usage service's reports that combine several slices or analyses: the period comparison and
// the overview, exports, the month-end forecast and budgets, insights, what-if, plan value and the
// burn rate. Each reads "now" once, from its caller, and derives today from it once, so no report
// mixes two days or two months. A slice of the whole range is aggregated once per call and every
// figure of that range is taken from it.

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "Analyses/CacheAnalysis.h"
#include "Analyses/PlanValue.h"
#include "Cube/PeakHours.h"
#include "Foundation/CSVWriter.h"
#include "Foundation/JSONExport.h"
#include "Foundation/Saturating.h"
#include "Foundation/WallClock.h"
#include "Service/UsageService.h"

namespace quendar::core {

namespace {

// The slices of a period comparison and of the filter's whole range, taken in this order.
struct PeriodSlices {
    DateRange comparedRange;  // the range clipped to today
    DateRange previousRange;  // the period it is compared with
    UsageFilter compared;     // the filter over comparedRange
    PricedSlice current;
    PricedSlice previous;
    std::optional<PricedSlice> whole;  // asked for and not the compared slice itself

    // When the range does not run past today, the compared slice is the whole range's.
    const PricedSlice& wholeSlice() const { return whole ? *whole : current; }
};

// `slice(filter)` gives a PricedSlice of the filter in the operation's zone.
template <typename Slice>
PeriodSlices slicePeriods(Slice&& slice, const UsageFilter& filter, const LocalDate& today, bool withWhole) {
    const DateRange comparedRange = filter.range.clipped(today);
    const DateRange previousRange = filter.range.toDatePrevious(today);
    UsageFilter compared = filter.withRange(comparedRange);
    PricedSlice current = slice(compared);
    PricedSlice previous = slice(filter.withRange(previousRange));
    std::optional<PricedSlice> whole;
    if (withWhole && comparedRange != filter.range) whole = slice(filter);
    return PeriodSlices{comparedRange,       previousRange,       std::move(compared),
                        std::move(current),  std::move(previous), std::move(whole)};
}

// The whole range's totals, days and models in one pass over its slice, with the compared
// slice's totals when that slice is a part of it made from the same rows with the same book.
CubeAggregator::PeriodFolds wholeFolds(const PeriodSlices& slices) {
    if (!slices.whole) return slices.current.aggregator.periodFolds();
    const PricedSlice& whole = *slices.whole;
    const bool samePricing = slices.current.book == whole.book &&
                             slices.current.aggregator.hasRowsOf(whole.aggregator.cube()) &&
                             slices.current.aggregator.clock() == whole.aggregator.clock();
    if (!samePricing) return whole.aggregator.periodFolds();
    return whole.aggregator.periodFolds(slices.compared);
}

UsageTotals comparedTotals(const PeriodSlices& slices, const CubeAggregator::PeriodFolds& folds) {
    if (!slices.whole) return folds.totals;
    if (folds.partTotals) return *folds.partTotals;
    return ServiceReports::totals(slices.current.aggregator);
}

// `current` is the totals of the compared slice.
PeriodComparison comparisonOf(const UsageFilter& filter, const PeriodSlices& slices, const UsageTotals& current) {
    return PeriodComparison(filter.range, slices.comparedRange, slices.previousRange, current,
                            ServiceReports::totals(slices.previous.aggregator));
}

// cache read / (input + cache read) and subagent tokens / all tokens of the compared totals.
double cacheHitRateOf(const UsageTotals& totals) { return CacheAnalyzer::hitRate(totals.usage.tokens); }
double subagentShareOf(const UsageTotals& totals) {
    return ServiceReports::share(totals.subagentUsage.tokens.total(), totals.usage.tokens.total());
}

// The part of today gone by at nowMillis, by the day's true length (23 or 25 hours across a
// daylight-saving change); 0 for a day without length.
double todayFraction(const ZoneClock& clock, const LocalDate& today, int64_t nowMillis) {
    const int64_t start = clock.startOfDay(today);
    const int64_t length = saturatingSubtract(clock.startOfDay(today.adding(1)), start);
    if (length <= 0) return 0;
    return static_cast<double>(saturatingSubtract(nowMillis, start)) / static_cast<double>(length);
}

// The month's days from the 1st to today, restricted by the filter's name sets only.
template <typename Slice>
std::vector<DailyUsage> monthToDate(Slice&& slice, const std::optional<UsageFilter>& filter, const LocalDate& today) {
    const DateRange month(today.firstOfMonth(), today);
    const UsageFilter query = filter ? filter->withRange(month) : UsageFilter(month);
    return slice(query).aggregator.daily();
}

// The value each report exports, fetched as its own report operation does, handed to `visit`.
template <typename Visit>
auto withExportValue(UsageService& service, ExportReport report, const UsageFilter& filter, const TimeZone& timeZone,
                     int64_t nowMillis, Visit&& visit) {
    switch (report) {
        case ExportReport::models:
            return visit(service.models(filter, timeZone));
        case ExportReport::daily:
            return visit(service.daily(filter, timeZone));
        case ExportReport::hourly:
            return visit(service.hourly(filter, HourlyAveraging::calendarDays, nowMillis, timeZone));
        case ExportReport::sessions:
            return visit(service.sessions(filter, "", std::nullopt, timeZone));
        case ExportReport::projects:
            return visit(service.projects(filter, ProjectRanking::cost, timeZone));
        case ExportReport::branches:
            return visit(service.branches(filter, timeZone));
        case ExportReport::agentTypes:
            return visit(service.agentTypes(filter, timeZone));
        case ExportReport::agentRuns:
            return visit(service.agentRuns(filter, std::nullopt, timeZone));
        case ExportReport::tools:
            break;
    }
    return visit(service.tools(filter, timeZone));
}

// The table builder of each exported value.
ExportTable tableOf(const std::vector<ModelUsage>& rows, const TimeZone&) { return ReportTables::models(rows); }
ExportTable tableOf(const std::vector<DailyUsage>& rows, const TimeZone&) { return ReportTables::daily(rows); }
ExportTable tableOf(const HourlyProfile& profile, const TimeZone&) { return ReportTables::hourly(profile); }
ExportTable tableOf(const std::vector<SessionSummary>& rows, const TimeZone& zone) {
    return ReportTables::sessions(rows, zone);
}
ExportTable tableOf(const std::vector<ProjectUsage>& rows, const TimeZone&) { return ReportTables::projects(rows); }
ExportTable tableOf(const std::vector<BranchUsage>& rows, const TimeZone&) { return ReportTables::branches(rows); }
ExportTable tableOf(const std::vector<AgentTypeUsage>& rows, const TimeZone&) { return ReportTables::agentTypes(rows); }
ExportTable tableOf(const std::vector<AgentRun>& rows, const TimeZone& zone) {
    return ReportTables::agentRuns(rows, zone);
}
ExportTable tableOf(const ToolAnalytics& analytics, const TimeZone&) { return ReportTables::tools(analytics); }

}  // namespace

PricedSlice UsageService::pricedSlice(const UsageFilter& filter, const TimeZone& timeZone) {
    QueryContext context = queryContext(timeZone);
    CubeAggregator sliced = aggregator(filter, context);
    return PricedSlice{std::move(sliced), std::move(context.book)};
}

PeriodComparison UsageService::comparison(const UsageFilter& filter, int64_t nowMillis, const TimeZone& timeZone) {
    const ZoneClock clock(timeZone);
    const auto slice = [&](const UsageFilter& query) { return pricedSlice(query, timeZone); };
    const PeriodSlices slices = slicePeriods(slice, filter, clock.localDate(nowMillis), false);
    return comparisonOf(filter, slices, ServiceReports::totals(slices.current.aggregator));
}

UsageOverview UsageService::overview(const UsageFilter& filter, int64_t nowMillis, const TimeZone& timeZone) {
    const ZoneClock clock(timeZone);
    const auto slice = [&](const UsageFilter& query) { return pricedSlice(query, timeZone); };
    const PeriodSlices slices = slicePeriods(slice, filter, clock.localDate(nowMillis), true);
    const PricedSlice& whole = slices.wholeSlice();
    CubeAggregator::PeriodFolds folds = wholeFolds(slices);
    const UsageTotals current = comparedTotals(slices, folds);
    const std::shared_ptr<const SessionTable> sessions = ServiceReports::sessionTable(whole.aggregator);
    std::vector<ProjectUsage> projects = sessions->projects();

    UsageOverview overview;
    overview.daily = std::move(folds.daily);
    overview.models = ServiceReports::models(std::move(folds.byModel), whole.book, *sessions);
    // Both lists are cut from the full list, so the token list may hold projects the cost list lacks.
    overview.topProjectsByTokens =
        ServiceReports::limited(sorted(ProjectRanking::inputOutputTokens, projects), overviewProjectLimit);
    overview.topProjects = ServiceReports::limited(std::move(projects), overviewProjectLimit);
    overview.cacheHitRate = cacheHitRateOf(current);
    overview.subagentTokenShare = subagentShareOf(current);
    overview.comparison = comparisonOf(filter, slices, current);
    return overview;
}

ExportTable UsageService::table(ExportReport report, const UsageFilter& filter, const TimeZone& timeZone,
                                std::optional<int64_t> nowMillis) {
    const int64_t now = nowMillis ? *nowMillis : wallClockMillis();
    return withExportValue(*this, report, filter, timeZone, now,
                           [&](const auto& value) { return tableOf(value, timeZone); });
}

std::string UsageService::exportReport(ExportReport report, const UsageFilter& filter, ExportFormat format,
                                       const TimeZone& timeZone, std::optional<int64_t> nowMillis) {
    const int64_t now = nowMillis ? *nowMillis : wallClockMillis();
    if (format == ExportFormat::csv) return CSVWriter::write(table(report, filter, timeZone, now));
    return withExportValue(*this, report, filter, timeZone, now,
                           [&](const auto& value) { return JSONExport::string(value, timeZone); });
}

MonthForecast UsageService::forecast(const std::optional<UsageFilter>& filter, int64_t nowMillis,
                                     const TimeZone& timeZone) {
    const ZoneClock clock(timeZone);
    const LocalDate today = clock.localDate(nowMillis);
    const auto slice = [&](const UsageFilter& query) { return pricedSlice(query, timeZone); };
    return Forecaster::forecast(monthToDate(slice, filter, today), today, todayFraction(clock, today, nowMillis));
}

BudgetStatus UsageService::budgetStatus(const BudgetSettings& settings, int64_t nowMillis, const TimeZone& timeZone) {
    const ZoneClock clock(timeZone);
    const LocalDate today = clock.localDate(nowMillis);
    // Budgets measure all usage. Today's row of the unfiltered month is today's spend, so one
    // slice serves both the forecast and the day.
    const auto slice = [&](const UsageFilter& query) { return pricedSlice(query, timeZone); };
    const std::vector<DailyUsage> month = monthToDate(slice, std::nullopt, today);
    const MonthForecast forecast = Forecaster::forecast(month, today, todayFraction(clock, today, nowMillis));
    double spentToday = 0;
    for (const DailyUsage& day : month)
        if (day.date == today) spentToday += day.usage.cost;
    const std::optional<double> projected = forecast.isReliable ? std::optional<double>(forecast.projected) : std::nullopt;
    return BudgetEvaluator::status(settings, spentToday, forecast.spentSoFar, projected, today);
}

std::vector<BudgetAlertRecord> UsageService::budgetAlertsToDeliver(int64_t nowMillis, const TimeZone& timeZone) {
    // Settings first, so an unreadable value fails before any cube work; the delivered list after
    // the status, so a delivery recorded meanwhile is seen.
    const BudgetSettings settings = budgetSettings();
    const BudgetStatus status = budgetStatus(settings, nowMillis, timeZone);
    return BudgetEvaluator::undeliveredAlerts(status, deliveredBudgetAlerts());
}

std::vector<Insight> UsageService::insights(const UsageFilter& filter, int64_t nowMillis, const TimeZone& timeZone) {
    const ZoneClock clock(timeZone);
    const auto slice = [&](const UsageFilter& query) { return pricedSlice(query, timeZone); };
    const PeriodSlices slices = slicePeriods(slice, filter, clock.localDate(nowMillis), true);
    const PricedSlice& whole = slices.wholeSlice();
    const CubeAggregator& aggregator = whole.aggregator;
    const std::shared_ptr<const SessionTable> facts = ServiceReports::sessionTable(aggregator);

    FindingsInput input;
    input.topSession = ServiceReports::costliestSession(aggregator);
    CubeAggregator::PeriodFolds folds = wholeFolds(slices);
    const UsageTotals current = comparedTotals(slices, folds);
    input.daily = std::move(folds.daily);
    input.models = ServiceReports::models(std::move(folds.byModel), whole.book, *facts);
    // The previous period's slice has exactly the filter's sets over the previous range.
    // Its sessions are not counted: the findings compare token shares alone, and counting them
    // would keep the previous period's session facts beside the current period's.
    input.previousModels = ServiceReports::models(slices.previous.aggregator.byModel(), slices.previous.book, {});
    input.promptTokens = current.usage.tokens.cacheableInputTokens();
    input.cacheHitRate = cacheHitRateOf(current);
    input.subagentTokenShare = subagentShareOf(current);
    input.peakTurnShare = aggregator.peakSplit(PeakHours()).turnShare;
    input.comparison = comparisonOf(filter, slices, current);
    return InsightFinder::findings(input);
}

WhatIfResult UsageService::whatIf(const WhatIfScenario& scenario, const UsageFilter& filter, const TimeZone& timeZone) {
    const std::vector<ModelUsage> rows = models(filter, timeZone);
    return WhatIfCalculator::evaluate(scenario, rows, priceBook());
}

PlanValueReport UsageService::planValue(const SubscriptionPlan& plan, const UsageFilter& filter,
                                        const TimeZone& timeZone) {
    return PlanValueCalculator::report(plan, daily(filter, timeZone));
}

std::optional<BurnWindow> UsageService::burnRate(int64_t nowMillis) {
    return BurnRateCalculator::currentWindow(engine_->recentUsage(nowMillis, priceBook()), nowMillis);
}

}  // namespace quendar::core
