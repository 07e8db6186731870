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
#include "Service/UsageService.h"

namespace quendar::core {

namespace {

// One engine visit's aggregate with the book it was priced with (the book current at that visit).
struct PricedSlice {
    CubeAggregator aggregator;
    PriceBook book;
};

PricedSlice pricedSlice(UsageService& service, const UsageFilter& filter, const ZoneClock& clock) {
    PriceBook book = service.priceBook();
    CubeAggregator aggregator = service.engine().aggregator(filter, clock, book);
    return PricedSlice{std::move(aggregator), std::move(book)};
}

struct ComparedPeriods {
    PeriodComparison comparison;
    PricedSlice current;   // the range clipped to today
    PricedSlice previous;  // the period it is compared with
};

ComparedPeriods comparePeriods(UsageService& service, const UsageFilter& filter, const ZoneClock& clock,
                               const LocalDate& today) {
    const DateRange comparedRange = filter.range.clipped(today);
    const DateRange previousRange = filter.range.toDatePrevious(today);
    PricedSlice current = pricedSlice(service, filter.withRange(comparedRange), clock);
    PricedSlice previous = pricedSlice(service, filter.withRange(previousRange), clock);
    PeriodComparison comparison(filter.range, comparedRange, previousRange, ServiceReports::totals(current.aggregator),
                                ServiceReports::totals(previous.aggregator));
    return ComparedPeriods{std::move(comparison), std::move(current), std::move(previous)};
}

// The slice of the filter's whole range. When the range does not run past today it is the
// compared slice already aggregated, which is taken over (moved out of `periods`).
PricedSlice wholeRange(UsageService& service, const UsageFilter& filter, const ZoneClock& clock,
                       ComparedPeriods& periods) {
    if (periods.comparison.comparedRange == filter.range) return std::move(periods.current);
    return pricedSlice(service, filter, clock);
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
std::vector<DailyUsage> monthToDate(UsageService& service, const std::optional<UsageFilter>& filter,
                                    const ZoneClock& clock, const LocalDate& today) {
    const DateRange month(today.firstOfMonth(), today);
    const UsageFilter query = filter ? filter->withRange(month) : UsageFilter(month);
    return service.engine().aggregator(query, clock, service.priceBook()).daily();
}

int64_t currentMillis() {
    using namespace std::chrono;
    return floor<milliseconds>(system_clock::now().time_since_epoch()).count();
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

PeriodComparison UsageService::comparison(const UsageFilter& filter, int64_t nowMillis, const TimeZone& timeZone) {
    const ZoneClock clock(timeZone);
    return comparePeriods(*this, filter, clock, clock.localDate(nowMillis)).comparison;
}

UsageOverview UsageService::overview(const UsageFilter& filter, int64_t nowMillis, const TimeZone& timeZone) {
    const ZoneClock clock(timeZone);
    ComparedPeriods periods = comparePeriods(*this, filter, clock, clock.localDate(nowMillis));
    const PricedSlice whole = wholeRange(*this, filter, clock, periods);
    const SessionAggregator sessions{whole.aggregator.sessionFacts()};
    std::vector<ProjectUsage> projects = sessions.projects();

    UsageOverview overview;
    overview.daily = whole.aggregator.daily();
    overview.models = ServiceReports::models(whole.aggregator, whole.book, sessions);
    // Both lists are cut from the full list, so the token list may hold projects the cost list lacks.
    overview.topProjectsByTokens =
        ServiceReports::limited(sorted(ProjectRanking::inputOutputTokens, projects), overviewProjectLimit);
    overview.topProjects = ServiceReports::limited(std::move(projects), overviewProjectLimit);
    overview.cacheHitRate = cacheHitRateOf(periods.comparison.current);
    overview.subagentTokenShare = subagentShareOf(periods.comparison.current);
    overview.comparison = std::move(periods.comparison);
    return overview;
}

ExportTable UsageService::table(ExportReport report, const UsageFilter& filter, const TimeZone& timeZone,
                                std::optional<int64_t> nowMillis) {
    const int64_t now = nowMillis ? *nowMillis : currentMillis();
    return withExportValue(*this, report, filter, timeZone, now,
                           [&](const auto& value) { return tableOf(value, timeZone); });
}

std::string UsageService::exportReport(ExportReport report, const UsageFilter& filter, ExportFormat format,
                                       const TimeZone& timeZone, std::optional<int64_t> nowMillis) {
    const int64_t now = nowMillis ? *nowMillis : currentMillis();
    if (format == ExportFormat::csv) return CSVWriter::write(table(report, filter, timeZone, now));
    return withExportValue(*this, report, filter, timeZone, now,
                           [&](const auto& value) { return JSONExport::string(value, timeZone); });
}

MonthForecast UsageService::forecast(const std::optional<UsageFilter>& filter, int64_t nowMillis,
                                     const TimeZone& timeZone) {
    const ZoneClock clock(timeZone);
    const LocalDate today = clock.localDate(nowMillis);
    return Forecaster::forecast(monthToDate(*this, filter, clock, today), today, todayFraction(clock, today, nowMillis));
}

BudgetStatus UsageService::budgetStatus(const BudgetSettings& settings, int64_t nowMillis, const TimeZone& timeZone) {
    const ZoneClock clock(timeZone);
    const LocalDate today = clock.localDate(nowMillis);
    // Budgets measure all usage. Today's row of the unfiltered month is today's spend, so one
    // slice serves both the forecast and the day.
    const std::vector<DailyUsage> month = monthToDate(*this, std::nullopt, clock, today);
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
    ComparedPeriods periods = comparePeriods(*this, filter, clock, clock.localDate(nowMillis));
    const PricedSlice whole = wholeRange(*this, filter, clock, periods);
    const CubeAggregator& aggregator = whole.aggregator;
    const SessionAggregator facts{aggregator.sessionFacts()};

    FindingsInput input;
    // The costliest session; on equal costs the first in session order.
    for (SessionSummary& session : facts.sessions(aggregator.cube().titles(), aggregator.agentRunCounts()))
        if (!input.topSession || session.usage.cost > input.topSession->usage.cost) input.topSession = std::move(session);
    input.daily = aggregator.daily();
    input.models = ServiceReports::models(aggregator, whole.book, facts);
    // The previous period's slice has exactly the filter's sets over the previous range.
    input.previousModels = ServiceReports::models(periods.previous.aggregator, periods.previous.book);
    const UsageTotals& current = periods.comparison.current;
    input.promptTokens = current.usage.tokens.cacheableInputTokens();
    input.cacheHitRate = cacheHitRateOf(current);
    input.subagentTokenShare = subagentShareOf(current);
    input.peakTurnShare = aggregator.peakSplit(PeakHours()).turnShare;
    input.comparison = std::move(periods.comparison);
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
