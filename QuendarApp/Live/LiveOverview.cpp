// The overview, the month context shared with the budget screen and the menu bar, and the insights.

#include <algorithm>

#include "Foundation/Saturating.h"
#include "Live/LiveProvider.h"
#include "Live/OverviewMapping.h"

namespace quendar::app {

namespace {

// The cut is made in overview() alone; both insights() overloads return the full list.
constexpr size_t kTopInsights = 3;
constexpr size_t kTopProjects = 5;

// Picks one figure out of a period's totals, so that the current and the previous period are read
// by the same rule. Counts become doubles to share a type with cost, which is exact up to 2^53.
// The subagent figure comes from its own usage record, while the other token figures come from the
// overall one.
double headlineFigure(HeadlineKind kind, const core::UsageTotals& totals) {
    const core::TokenCounts& tokens = totals.usage.tokens;
    switch (kind) {
    case HeadlineKind::cost: return totals.usage.cost;
    case HeadlineKind::sessions: return static_cast<double>(totals.sessions);
    case HeadlineKind::turns: return static_cast<double>(totals.usage.turns);
    case HeadlineKind::input: return static_cast<double>(tokens.input);
    case HeadlineKind::output: return static_cast<double>(tokens.output);
    case HeadlineKind::cacheRead: return static_cast<double>(tokens.cacheRead);
    case HeadlineKind::cacheWrite: return static_cast<double>(tokens.cacheWrite);
    case HeadlineKind::subagentTokens: return static_cast<double>(totals.subagentUsage.tokens.total());
    }
    // Reached only by a value without a case above.
    return 0;
}

Finding::Kind findingKind(core::InsightKind kind) {
    switch (kind) {
    case core::InsightKind::costSpike: return Finding::Kind::costSpike;
    case core::InsightKind::expensiveSession: return Finding::Kind::expensiveSession;
    case core::InsightKind::modelMixShift: return Finding::Kind::modelMixShift;
    case core::InsightKind::lowCacheHitRate: return Finding::Kind::lowCacheHitRate;
    case core::InsightKind::heavySubagentShare: return Finding::Kind::heavySubagentShare;
    case core::InsightKind::peakShare: return Finding::Kind::peakShare;
    case core::InsightKind::spendChange: return Finding::Kind::spendChange;
    }
    // A value without a case above is shown as a cost spike, so a new core kind needs its own case
    // here to keep its meaning.
    return Finding::Kind::costSpike;
}

InsightSeverity severity(core::InsightSeverity severity) {
    switch (severity) {
    case core::InsightSeverity::info: return InsightSeverity::info;
    case core::InsightSeverity::notice: return InsightSeverity::notice;
    case core::InsightSeverity::warning: return InsightSeverity::warning;
    }
    return InsightSeverity::info;
}

}  // namespace

// The metrics keep the order of kAllHeadlineKinds. Without a previous period the earlier value
// stays absent rather than 0, so "nothing to compare" can be told apart from "no use".
std::vector<HeadlineMetric> OverviewMapping::headlines(const core::PeriodComparison& comparison, bool hasPrevious) {
    std::vector<HeadlineMetric> metrics;
    metrics.reserve(kAllHeadlineKinds.size());
    for (HeadlineKind kind : kAllHeadlineKinds) {
        ComparedValue value{headlineFigure(kind, comparison.current), std::nullopt};
        if (hasPrevious) value.previous = headlineFigure(kind, comparison.previous);
        metrics.push_back(HeadlineMetric{kind, value});
    }
    return metrics;
}

// Sizes each slice by input plus output and leaves cache tokens out: 300 in, 200 out and 9000 read
// from cache give 500. A model with cache traffic alone therefore gets no slice. The share itself
// is the core's figure, not recomputed after rows are skipped.
std::vector<ModelShareSlice> OverviewMapping::share(const std::vector<core::ModelUsage>& models, const ModelNames& names) {
    std::vector<ModelShareSlice> slices;
    for (const core::ModelUsage& row : models) {
        const int64_t tokens = core::saturatingAdd(row.usage.tokens.input, row.usage.tokens.output);
        if (tokens <= 0) continue;
        // An uncosted model carries no cost at all, so it can't be mistaken for one that cost 0.
        slices.push_back(ModelShareSlice{LiveConvert::model(row.model, row.isCosted, names), tokens, row.tokenShare,
                                         row.isCosted ? std::optional<double>(row.usage.cost) : std::nullopt});
    }
    // Stable, so models with equal tokens keep the order the core reported them in.
    std::stable_sort(slices.begin(), slices.end(),
                     [](const ModelShareSlice& a, const ModelShareSlice& b) { return a.tokens > b.tokens; });
    return slices;
}

// Counts total() for each uncosted model, not just the input and output that share() uses, so the
// two figures need not agree. The saturating sum stops at the limit, where a plain signed addition
// would overflow.
int64_t OverviewMapping::uncostedTokens(const std::vector<core::ModelUsage>& models) {
    int64_t total = 0;
    for (const core::ModelUsage& row : models)
        if (!row.isCosted) total = core::saturatingAdd(total, row.usage.tokens.total());
    return total;
}

// Optional parts of the core insight stay absent in the finding when the core left them out. The
// caller must have put every priced model the insights name into `costed`, since a name not in the
// set is marked uncosted.
Finding FindingMapping::finding(const core::Insight& insight, const std::set<std::string>& costed,
                                const ModelNames& names) {
    Finding finding;
    finding.id = insight.id();
    finding.kind = findingKind(insight.kind);
    finding.severity = severity(insight.severity);
    finding.metric = insight.metric;
    if (insight.date) finding.day = CalendarDay::from(*insight.date);
    finding.sessionID = insight.sessionId;
    if (insight.model) finding.model = LiveConvert::model(*insight.model, costed.contains(*insight.model), names);
    finding.amount = insight.amount;
    finding.baseline = insight.baseline;
    if (insight.baselineRange) finding.baselineRange = ResolvedRange::from(*insight.baselineRange);
    finding.sessionTitle = insight.sessionTitle;
    finding.project = insight.project;
    return finding;
}

// Resolves the filter once and hands the same query to the month context and the insights, so they
// agree on the day, zone and range. A failure or a stop in any of the calls throws before a record
// is built, so no half-filled overview is returned.
OverviewData LiveProvider::overview(const UsageFilter& filter, std::stop_token stop) {
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    const core::UsageOverview report = ask(stop, [&](core::UsageService& usage) {
        return usage.overview(query.core, currentMillis(), query.timeZone);
    });
    LiveMonthContext month = monthContext(query, stop);
    std::vector<Insight> found = insights(query, stop);

    OverviewData data;
    data.range = query.range;
    data.comparison = query.comparison();
    // The report's previous totals are used only when the query allows a comparison; for all time,
    // for instance, they are ignored.
    data.headlines = OverviewMapping::headlines(report.comparison, data.comparison.has_value());
    data.days = LiveConvert::days(report.daily);
    data.budget = month.snapshot;
    data.forecast = std::move(month.forecast);
    // The size test matters: resize() on a shorter list would pad it with empty insights.
    if (found.size() > kTopInsights) found.resize(kTopInsights);
    data.topInsights = std::move(found);
    data.modelShare = OverviewMapping::share(report.models, *modelNames());
    for (const core::ProjectUsage& row : report.topProjects) {
        if (data.topProjects.size() == kTopProjects) break;
        data.topProjects.push_back(ProjectSummary{row.project, row.sessions, row.usage.tokens.total(), row.usage.cost});
    }
    data.uncostedTokens = OverviewMapping::uncostedTokens(report.models);
    return data;
}

// Follows the calendar month of the query's today, not the range the user filtered by, so changing
// the filter's range leaves the budget figures alone.
LiveMonthContext LiveProvider::monthContext(const LiveQuery& query, const std::stop_token& stop) const {
    const BudgetSettings settings = readBudgetSettings(stop).first;
    const core::MonthForecast forecast = ask(stop, [&](core::UsageService& usage) {
        return usage.forecast(std::nullopt, query.now, query.timeZone);
    });
    // With today at 14 March, the daily rows are asked for from 1 March to 14 March.
    const CalendarDay first{query.today.year, query.today.month, 1};
    const std::vector<core::DailyUsage> rows = ask(stop, [&](core::UsageService& usage) {
        return usage.daily(LiveConvert::daysFilter(first, query.today), query.timeZone);
    });
    return LiveMonthContext::make(LiveConvert::days(rows), forecast, query.today, settings);
}

std::vector<Insight> LiveProvider::insights(const UsageFilter& filter, std::stop_token stop) {
    return insights(resolve(filter, currentMillis(), stop), stop);
}

// Works in two passes: the first collects which of the named models have a price, the second words
// each finding with that set at hand. The result keeps the service's order, which overview()
// relies on when it takes the first few.
std::vector<Insight> LiveProvider::insights(const LiveQuery& query, const std::stop_token& stop) const {
    const std::vector<core::Insight> found = ask(stop, [&](core::UsageService& usage) {
        return usage.insights(query.core, query.now, query.timeZone);
    });
    // The costed ones among the models the findings name, which the price book tells alone.
    const std::function<bool(const std::string&)> isCosted = costedBy(stop);
    std::set<std::string> costed;
    for (const core::Insight& insight : found)
        if (insight.model && isCosted(*insight.model)) costed.insert(*insight.model);
    // One set of names is held for the whole loop, so every finding is labelled alike even if the
    // provider's names are replaced meanwhile.
    const std::shared_ptr<const ModelNames> names = modelNames();
    std::vector<Insight> worded;
    worded.reserve(found.size());
    for (const core::Insight& insight : found)
        worded.push_back(InsightWording::insight(FindingMapping::finding(insight, costed, *names), query.range, query.calendar));
    return worded;
}

}  // namespace quendar::app
