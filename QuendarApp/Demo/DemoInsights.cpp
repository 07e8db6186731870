// The insights of a demo query: seven rules over the filtered turns with the demo's own
// thresholds, ordered by severity and worded like the live provider's.

#include <algorithm>
#include <cmath>
#include <map>

#include "Demo/DemoGrouping.h"
#include "Demo/DemoQuery.h"
#include "Support/InsightWording.h"

namespace quendar::app {

namespace {

constexpr double kSpikeFactor = 1.8;
constexpr double kExpensiveSessionShare = 0.15;
constexpr double kMixShift = 0.03;
constexpr double kLowHitRate = 0.85;
constexpr double kHeavySubagentShare = 0.15;
constexpr double kPeakNotice = 0.5;
constexpr double kPeakInfo = 0.45;
constexpr double kSpendChange = 0.1;

// Only days that had turns take part, so idle days cannot drag the median down and make an
// ordinary day look like a spike.
std::optional<Finding> spikeFinding(const DemoQuery& query, const DemoTurns& turns) {
    std::vector<DailyUsage> active;
    for (const DailyUsage& row : query.daily(turns))
        if (row.turns > 0) active.push_back(row);
    std::vector<double> costs;
    for (const DailyUsage& row : active) costs.push_back(row.cost);
    std::sort(costs.begin(), costs.end());
    const double median = DemoQuery::percentile(costs, 0.5);
    // The median is the divisor of the metric below, so it must be above zero. The negated form
    // turns away a NaN as well.
    if (!(median > 0)) return std::nullopt;
    const DailyUsage* peak = &active.front();
    for (const DailyUsage& row : active)
        if (row.cost > peak->cost) peak = &row;
    // The peak must be strictly above the factor: with a median of 10, a day of 17 stays silent
    // and a day of 19 is reported with a metric of 1.9.
    if (!(peak->cost > kSpikeFactor * median)) return std::nullopt;
    Finding finding;
    finding.id = "spike-" + peak->day.description();
    finding.kind = Finding::Kind::costSpike;
    finding.severity = InsightSeverity::warning;
    finding.metric = peak->cost / median;
    finding.day = peak->day;
    finding.amount = peak->cost;
    finding.baseline = median;
    return finding;
}

// Finds the costliest session by pricing each session's turns as a group and reports it when it
// holds a large enough part of the whole cost.
std::optional<Finding> expensiveSessionFinding(const DemoQuery& query, const DemoTurns& turns) {
    const double total = query.totalCost(turns);
    if (!(total > 0)) return std::nullopt;
    std::optional<size_t> top;
    double topCost = 0;
    for (const auto& group : demo::groupTurns<size_t>(turns, [](const DemoTurn& turn) { return turn.session; })) {
        const double cost = query.totalCost(group.turns);
        // The strict comparison leaves a tie with the session whose turn came first, and the test
        // on top lets the first group in even at a cost of 0.
        if (!top || cost > topCost) {
            top = group.key;
            topCost = cost;
        }
    }
    // A share exactly at the threshold counts: 3 out of 20 is 0.15 and is reported.
    if (!(topCost / total >= kExpensiveSessionShare)) return std::nullopt;
    const DemoSession& session = query.universe().sessions[*top];
    Finding finding;
    finding.id = "session-" + session.id;
    finding.kind = Finding::Kind::expensiveSession;
    finding.severity = InsightSeverity::notice;
    finding.metric = topCost / total;
    finding.sessionID = session.id;
    finding.amount = topCost;
    finding.baseline = total;
    finding.sessionTitle = session.title;
    finding.project = session.project;
    return finding;
}

// Compares each model's share in the given turns with its share in the previous range and reports
// the largest move, up or down.
std::optional<Finding> mixShiftFinding(const DemoQuery& query, const DemoTurns& turns) {
    const std::optional<RangeComparison> comparison = query.comparison();
    if (!comparison) return std::nullopt;
    const std::vector<ModelShareSlice> current = query.modelShare(turns);
    if (current.empty()) return std::nullopt;
    std::map<std::string, double> previous;
    for (const ModelShareSlice& slice : query.modelShare(query.turns(comparison->previous)))
        previous.emplace(slice.model.id, slice.share);
    // A model without a slice in the previous range counts as 0 there, so a new model at 0.05 has
    // moved by 0.05. One that has vanished from the current slices is not a candidate.
    auto previousShare = [&previous](const ModelShareSlice& slice) {
        const auto found = previous.find(slice.model.id);
        return found == previous.end() ? 0.0 : found->second;
    };
    const ModelShareSlice* candidate = &current.front();
    for (const ModelShareSlice& slice : current)
        if (std::abs(slice.share - previousShare(slice)) > std::abs(candidate->share - previousShare(*candidate)))
            candidate = &slice;
    // The sign is kept for the metric while the threshold looks at the size: a fall from 0.50 to
    // 0.40 passes and is reported as -0.10.
    const double delta = candidate->share - previousShare(*candidate);
    if (!(std::abs(delta) >= kMixShift)) return std::nullopt;
    Finding finding;
    finding.id = "mix-" + candidate->model.id;
    finding.kind = Finding::Kind::modelMixShift;
    finding.severity = InsightSeverity::info;
    finding.metric = delta;
    finding.model = candidate->model;
    finding.amount = candidate->share;
    finding.baseline = previousShare(*candidate);
    finding.baselineRange = comparison->previous;
    return finding;
}

// Takes the rate from the query's own cache record rather than from a list of turns; a rate
// exactly at the threshold is not low.
std::optional<Finding> cacheFinding(const DemoQuery& query) {
    const double rate = query.cacheData().hitRate.current;
    if (!(rate < kLowHitRate)) return std::nullopt;
    Finding finding;
    finding.id = "cache";
    finding.kind = Finding::Kind::lowCacheHitRate;
    finding.severity = InsightSeverity::notice;
    finding.metric = rate;
    return finding;
}

std::optional<Finding> subagentFinding(const DemoQuery& query) {
    const double share = query.agentsData().tokenShare;
    if (!(share >= kHeavySubagentShare)) return std::nullopt;
    Finding finding;
    finding.id = "subagents";
    finding.kind = Finding::Kind::heavySubagentShare;
    finding.severity = InsightSeverity::info;
    finding.metric = share;
    return finding;
}

// Weighs turns by number, not by cost or tokens. Weekday and hour both come from the query's
// clock, so the same turn can fall inside or outside the peak in another zone.
std::optional<Finding> peakFinding(const DemoQuery& query, const DemoTurns& turns) {
    const std::set<int> peakHours = query.activity().peakHours;
    int64_t counted = 0;
    for (const DemoTurn* turn : turns)
        if (query.clock().localDate(turn->timestamp).isWeekday() &&
            peakHours.contains(query.clock().localHour(turn->timestamp)))
            ++counted;
    // The lower bound of 1 keeps the division defined when there are no turns.
    const double share = static_cast<double>(counted) / static_cast<double>(std::max<size_t>(turns.size(), 1));
    InsightSeverity severity;
    // Both ends of the scale are worth telling, the middle is not: 0.52 gives a notice, 0.40 an
    // info, and 0.47 no finding.
    if (share >= kPeakNotice) severity = InsightSeverity::notice;
    else if (share <= kPeakInfo) severity = InsightSeverity::info;
    else return std::nullopt;
    Finding finding;
    finding.id = "peak";
    finding.kind = Finding::Kind::peakShare;
    finding.severity = severity;
    finding.metric = share;
    return finding;
}

// Compares the cost of the two ranges the comparison names, which need not be the filter's whole
// range.
std::optional<Finding> spendChangeFinding(const DemoQuery& query) {
    const std::optional<RangeComparison> comparison = query.comparison();
    if (!comparison) return std::nullopt;
    const double current = query.totalCost(query.turns(comparison->compared));
    const double previous = query.totalCost(query.turns(comparison->previous));
    if (!(previous > 0)) return std::nullopt;
    // Measured against the previous cost, which is why that had to be above zero: from 100 to 88
    // is a change of 0.12 and is reported with a metric of -0.12.
    if (!(std::abs(current - previous) / previous >= kSpendChange)) return std::nullopt;
    Finding finding;
    finding.id = "spend";
    finding.kind = Finding::Kind::spendChange;
    finding.severity = current > previous ? InsightSeverity::notice : InsightSeverity::info;
    finding.metric = (current - previous) / previous;
    finding.amount = current;
    finding.baseline = previous;
    finding.baselineRange = comparison->previous;
    return finding;
}

}  // namespace

// Runs the rules in a fixed order, sorts what they found and only then words it, so the rules deal
// in numbers and InsightWording in text.
std::vector<Insight> DemoQuery::insights() const {
    const DemoTurns current = turns();
    // Without this, the peak rule would see a share of 0 for an empty selection and report it.
    if (current.empty()) return {};
    std::vector<Finding> findings;
    // The loop variable is a copy because the elements of an initializer list are const; only the
    // copy can be moved from.
    for (std::optional<Finding> finding :
         {spikeFinding(*this, current), expensiveSessionFinding(*this, current), mixShiftFinding(*this, current),
          cacheFinding(*this), subagentFinding(*this), peakFinding(*this, current), spendChangeFinding(*this)})
        if (finding) findings.push_back(std::move(*finding));
    // Stability keeps the rule order within a severity: a cache notice stays ahead of a spend
    // notice.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.severity > b.severity; });

    std::vector<Insight> insights;
    for (const Finding& finding : findings) insights.push_back(InsightWording::insight(finding, range_, clock_));
    return insights;
}

}  // namespace quendar::app
