/*
 * Tests a slice of usage against fixed thresholds and returns the findings that pass, most severe
 * first. findings runs the checks in a set order; they read the same input, share no state and
 * yield one Insight or nothing each. A finding carries the tested figure or ratio as its metric,
 * and some add the amounts behind it. Kinds and severities are written to JSON as fixed strings,
 * and parsing searches those same strings.
 */
#include "Analyses/Insights.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Cube/ValueSupport.h"
#include "Foundation/JsonSupport.h"

namespace quendar::core {

namespace {

// Shares are fractions, not percentages. The limits here are inclusive, except lowCacheHitRate: a
// rate of exactly 0.5 is not low.
constexpr double expensiveSessionShare = 0.15;
constexpr double mixShiftDelta = 0.15;
constexpr int64_t lowCacheMinimumPromptTokens = 100000;
constexpr double lowCacheHitRate = 0.5;
constexpr double heavySubagentShare = 0.4;
constexpr double highPeakShare = 0.5;
constexpr double lowPeakShare = 0.2;
constexpr double spendChangeFraction = 0.5;
// Keeps large relative changes of tiny sums quiet: going from 0.10 to 0.40 is a rise of 300 %, but
// neither side reaches 1.
constexpr double spendChangeMinimumCost = 1;

// Lower ranks sort first. The explicit mapping keeps the order of findings independent of how the
// enumerators are numbered.
int severityRank(InsightSeverity severity) {
    switch (severity) {
    case InsightSeverity::warning: return 0;
    case InsightSeverity::notice: return 1;
    case InsightSeverity::info: return 2;
    }
    return 2;
}

// Sets the fields that every finding has. The optional details are left for the individual check
// to fill in.
Insight bare(InsightKind kind, InsightSeverity severity, double metric) {
    Insight insight;
    insight.kind = kind;
    insight.severity = severity;
    insight.metric = metric;
    return insight;
}

// Compares the text with toString of each listed value, so both directions share one set of
// strings. A value missing from the array could be written but not read back.
template <typename Enum, size_t N>
std::optional<Enum> parseRaw(const std::array<Enum, N>& all, std::string_view text) {
    for (Enum value : all)
        if (toString(value) == text) return value;
    return std::nullopt;
}

// Leaves the target untouched when the key is missing or null.
template <typename T>
void readOptional(const json::Json& in, const char* key, std::optional<T>& into) {
    if (auto it = in.find(key); it != in.end() && !it->is_null()) into = it->get<T>();
}

}  // namespace

// The string is both the JSON form and the start of Insight::id, so changing one makes stored
// findings unreadable and alters their ids.
std::string_view toString(InsightKind kind) {
    switch (kind) {
    case InsightKind::costSpike: return "cost-spike";
    case InsightKind::expensiveSession: return "expensive-session";
    case InsightKind::modelMixShift: return "model-mix-shift";
    case InsightKind::lowCacheHitRate: return "low-cache-hit-rate";
    case InsightKind::heavySubagentShare: return "heavy-subagent-share";
    case InsightKind::peakShare: return "peak-share";
    case InsightKind::spendChange: return "spend-change";
    }
    return "cost-spike";
}

std::optional<InsightKind> parseInsightKind(std::string_view text) { return parseRaw(kAllInsightKinds, text); }

std::string_view toString(InsightSeverity severity) {
    switch (severity) {
    case InsightSeverity::info: return "info";
    case InsightSeverity::notice: return "notice";
    case InsightSeverity::warning: return "warning";
    }
    return "info";
}

std::optional<InsightSeverity> parseInsightSeverity(std::string_view text) {
    return parseRaw(kAllInsightSeverities, text);
}

// Joins the kind with whichever of date, session and model are present, as in
// "expensive-session:abc". Metric and amounts stay out, so a finding keeps its id when only its
// figures change.
std::string Insight::id() const {
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on ":" + a temporary string.
    std::string result(toString(kind));
    if (date) result.append(":").append(date->description());
    if (sessionId) result.append(":").append(*sessionId);
    if (model) result.append(":").append(*model);
    return result;
}

namespace InsightFinder {

// Takes the values by copy because it sorts them. An empty list gives 0, which costSpike then
// turns away.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    // A plain < with NaN breaks the ordering std::sort requires. Here a NaN ranks above every
    // number and equal to another NaN, so they gather at the end.
    std::sort(values.begin(), values.end(), [](double a, double b) {
        if (std::isnan(a)) return false;
        return std::isnan(b) || a < b;
    });
    const size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    // For 1, 2, 4 and 10 this is (2 + 4) * 0.5 = 3.
    return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

std::optional<Insight> costSpike(const FindingsInput& input) {
    // Days without turns are left out so that idle days do not pull the median down. The pointers
    // refer into input.daily and are used only during this call.
    std::vector<const DailyUsage*> active;
    for (const DailyUsage& day : input.daily)
        if (day.usage.turns > 0) active.push_back(&day);
    if (active.size() <= 3) return std::nullopt;

    std::vector<double> costs;
    for (const DailyUsage* day : active) costs.push_back(day->usage.cost);
    const double m = median(costs);
    // Written as a negation so that a NaN median stops here too. It also protects the division by
    // m below.
    if (!(m > 0)) return std::nullopt;
    // Twice the median, but at least 1: a median of 4 gives 8, while 0.30 gives 1 and not 0.60.
    const double threshold = 2 * m <= 1 ? 1.0 : 2 * m;

    const DailyUsage* latest = nullptr;
    // Picks the most recent day at or above the threshold, not the costliest. Comparing dates
    // makes this independent of the order of the rows.
    for (const DailyUsage* day : active)
        if (day->usage.cost >= threshold && (!latest || latest->date < day->date)) latest = day;
    if (!latest) return std::nullopt;

    Insight insight = bare(InsightKind::costSpike, InsightSeverity::warning, latest->usage.cost / m);
    insight.date = latest->date;
    insight.amount = latest->usage.cost;
    insight.baseline = m;
    return insight;
}

std::optional<Insight> expensiveSession(const FindingsInput& input) {
    const double total = input.comparison.current.usage.cost;
    // The total is the divisor of the share, so zero, negative and NaN totals all end here.
    if (!input.topSession || !(total > 0)) return std::nullopt;
    const SessionSummary& session = *input.topSession;
    const double share = session.usage.cost / total;
    if (!(share >= expensiveSessionShare)) return std::nullopt;

    Insight insight = bare(InsightKind::expensiveSession, InsightSeverity::notice, share);
    insight.sessionId = session.id;
    insight.amount = session.usage.cost;
    insight.baseline = total;
    insight.sessionTitle = session.title;
    insight.project = session.project;
    return insight;
}

std::optional<Insight> modelMixShift(const FindingsInput& input) {
    if (input.previousModels.empty() || input.models.empty()) return std::nullopt;
    std::unordered_map<std::string, double> previousShares;
    // Adding instead of assigning merges rows that name the same model.
    for (const ModelUsage& row : input.previousModels) previousShares[row.model] += row.tokenShare;

    const ModelUsage* pick = nullptr;
    double pickCurrent = 0, pickPrevious = 0, pickDelta = 0;
    // Only current models are candidates. One that was not used before is measured from a share of
    // 0, and one that is gone now is not looked at.
    for (const ModelUsage& row : input.models) {
        const auto found = previousShares.find(row.model);
        const double previous = found == previousShares.end() ? 0 : found->second;
        const double delta = row.tokenShare - previous;
        // The first row wins ties; only a strictly larger shift replaces it.
        if (!pick || std::fabs(delta) > std::fabs(pickDelta)) {
            pick = &row;
            pickCurrent = row.tokenShare;
            pickPrevious = previous;
            pickDelta = delta;
        }
    }
    // pick is set by now, because models is not empty and its first row is taken unconditionally.
    // The delta keeps its sign: a move from 0.55 to 0.30 passes with a metric of -0.25.
    if (!(std::fabs(pickDelta) >= mixShiftDelta)) return std::nullopt;

    Insight insight = bare(InsightKind::modelMixShift, InsightSeverity::info, pickDelta);
    insight.model = pick->model;
    insight.amount = pickCurrent;
    insight.baseline = pickPrevious;
    insight.baselineRange = input.comparison.previousRange;
    return insight;
}

std::optional<Insight> peakShare(const FindingsInput& input) {
    // Without this, a slice with no turns and a share of 0 would be reported as a low peak share.
    if (input.comparison.current.usage.turns <= 0) return std::nullopt;
    const double share = input.peakTurnShare;
    if (share >= highPeakShare) return bare(InsightKind::peakShare, InsightSeverity::notice, share);
    if (share <= lowPeakShare) return bare(InsightKind::peakShare, InsightSeverity::info, share);
    return std::nullopt;
}

std::optional<Insight> spendChange(const FindingsInput& input) {
    const double previous = input.comparison.previous.usage.cost;
    const double current = input.comparison.current.usage.cost;
    if (previous == 0) return std::nullopt;
    // Dividing by the absolute value keeps the sign tied to the direction of the change. From 10
    // to 16 gives 0.6, a notice; from 10 to 4 gives -0.6, an info.
    const double change = (current - previous) / std::fabs(previous);
    if (!(std::fabs(change) >= spendChangeFraction)) return std::nullopt;
    if (!(previous >= spendChangeMinimumCost || current >= spendChangeMinimumCost)) return std::nullopt;

    Insight insight = bare(InsightKind::spendChange, change > 0 ? InsightSeverity::notice : InsightSeverity::info, change);
    insight.amount = current;
    insight.baseline = previous;
    insight.baselineRange = input.comparison.previousRange;
    return insight;
}

std::vector<Insight> findings(const FindingsInput& input) {
    std::vector<Insight> found;
    const auto keep = [&](std::optional<Insight> insight) {
        if (insight) found.push_back(std::move(*insight));
    };
    keep(costSpike(input));
    keep(expensiveSession(input));
    keep(modelMixShift(input));
    // A low rate over few prompt tokens says little, so the volume is checked along with it.
    if (input.promptTokens >= lowCacheMinimumPromptTokens && input.cacheHitRate < lowCacheHitRate)
        keep(bare(InsightKind::lowCacheHitRate, InsightSeverity::notice, input.cacheHitRate));
    if (input.subagentTokenShare >= heavySubagentShare)
        keep(bare(InsightKind::heavySubagentShare, InsightSeverity::info, input.subagentTokenShare));
    keep(peakShare(input));
    keep(spendChange(input));
    // A stable sort keeps findings of equal severity in the order of the checks above, so
    // reordering those calls changes the result.
    std::stable_sort(found.begin(), found.end(), [](const Insight& a, const Insight& b) {
        return severityRank(a.severity) < severityRank(b.severity);
    });
    return found;
}

}  // namespace InsightFinder

void to_json(json::Json& out, const InsightKind& kind) { out = std::string(toString(kind)); }

// A value of another type and an unknown string both end in DecodeError, with kind left unchanged.
void from_json(const json::Json& in, InsightKind& kind) {
    auto parsed = in.is_string() ? parseInsightKind(in.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) throw json::DecodeError("not an insight kind: " + in.dump());
    kind = *parsed;
}

void to_json(json::Json& out, const InsightSeverity& severity) { out = std::string(toString(severity)); }

void from_json(const json::Json& in, InsightSeverity& severity) {
    auto parsed = in.is_string() ? parseInsightSeverity(in.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) throw json::DecodeError("not an insight severity: " + in.dump());
    severity = *parsed;
}

void to_json(json::Json& out, const Insight& i) {
    out = json::Json{{"kind", i.kind}, {"severity", i.severity}, {"metric", i.metric}};
    json::putOptional(out, "date", i.date);
    json::putOptional(out, "sessionId", i.sessionId);
    json::putOptional(out, "model", i.model);
    json::putOptional(out, "amount", i.amount);
    json::putOptional(out, "baseline", i.baseline);
    json::putOptional(out, "baselineRange", i.baselineRange);
    json::putOptional(out, "sessionTitle", i.sessionTitle);
    json::putOptional(out, "project", i.project);
}

void from_json(const json::Json& in, Insight& i) {
    Insight decoded;
    decoded.kind = json::require(in, "kind").get<InsightKind>();
    decoded.severity = json::require(in, "severity").get<InsightSeverity>();
    decoded.metric = json::requireDouble(in, "metric");
    // readOptional serves the two fields whose types are neither string nor double.
    readOptional(in, "date", decoded.date);
    decoded.sessionId = json::optionalString(in, "sessionId");
    decoded.model = json::optionalString(in, "model");
    decoded.amount = json::optionalDouble(in, "amount");
    decoded.baseline = json::optionalDouble(in, "baseline");
    readOptional(in, "baselineRange", decoded.baselineRange);
    decoded.sessionTitle = json::optionalString(in, "sessionTitle");
    decoded.project = json::optionalString(in, "project");
    i = std::move(decoded);
}

}  // namespace quendar::core

// Mixes in the same fields that the JSON form carries. The order of the steps is part of the
// result, so moving one changes the hash values.
size_t std::hash<quendar::core::Insight>::operator()(const quendar::core::Insight& i) const noexcept {
    using namespace quendar::core::detail;
    using quendar::core::hashCombine;
    size_t seed = hashCombine(0, static_cast<size_t>(i.kind));
    seed = hashCombine(seed, static_cast<size_t>(i.severity));
    seed = hashDouble(seed, i.metric);
    seed = hashMixValue(seed, i.date);
    seed = hashMixValue(seed, i.sessionId);
    seed = hashMixValue(seed, i.model);
    seed = hashDouble(seed, i.amount.value_or(0));
    // Presence is mixed in beside the value, so that an absent amount and an amount of 0 feed the
    // hash differently. baseline is treated the same way.
    seed = hashCombine(seed, i.amount.has_value());
    seed = hashDouble(seed, i.baseline.value_or(0));
    seed = hashCombine(seed, i.baseline.has_value());
    seed = hashMixValue(seed, i.baselineRange);
    seed = hashMixValue(seed, i.sessionTitle);
    return hashMixValue(seed, i.project);
}
