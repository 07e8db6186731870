#pragma once
// Seven fixed rules that name what stands out in a range's usage: a spike day, one expensive
// session, a shift of the model mix, a low cache hit rate, heavy subagent use, the share of peak
// hours and a large change of spend. Findings carry figures, never text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Analyses/PeriodComparison.h"
#include "Analytics/SessionAggregator.h"
#include "Cube/DailyReports.h"
#include "Cube/UsageRows.h"
#include "Foundation/DateRange.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"

namespace quendar::core {

// In rule order.
enum class InsightKind { costSpike, expensiveSession, modelMixShift, lowCacheHitRate, heavySubagentShare, peakShare, spendChange };

inline constexpr std::array<InsightKind, 7> kAllInsightKinds = {
    InsightKind::costSpike,          InsightKind::expensiveSession, InsightKind::modelMixShift,
    InsightKind::lowCacheHitRate,    InsightKind::heavySubagentShare, InsightKind::peakShare,
    InsightKind::spendChange};

// "cost-spike", "expensive-session", "model-mix-shift", "low-cache-hit-rate",
// "heavy-subagent-share", "peak-share", "spend-change".
std::string_view toString(InsightKind kind);
std::optional<InsightKind> parseInsightKind(std::string_view text);

enum class InsightSeverity { info, notice, warning };

inline constexpr std::array<InsightSeverity, 3> kAllInsightSeverities = {InsightSeverity::info, InsightSeverity::notice,
                                                                        InsightSeverity::warning};

std::string_view toString(InsightSeverity severity);
std::optional<InsightSeverity> parseInsightSeverity(std::string_view text);

struct Insight {
    InsightKind kind = InsightKind::costSpike;
    InsightSeverity severity = InsightSeverity::info;
    double metric = 0;  // the rule's headline figure
    std::optional<LocalDate> date = std::nullopt;
    std::optional<std::string> sessionId = std::nullopt;
    std::optional<std::string> model = std::nullopt;
    std::optional<double> amount = std::nullopt;    // the figure of the thing found
    std::optional<double> baseline = std::nullopt;  // the figure it is measured against
    std::optional<DateRange> baselineRange = std::nullopt;
    std::optional<std::string> sessionTitle = std::nullopt;
    std::optional<std::string> project = std::nullopt;

    // The kind's raw value, then the present ones of date, session id and model, joined with ":".
    // Stable across runs, so a dismissed finding stays dismissed.
    std::string id() const;

    friend bool operator==(const Insight&, const Insight&) = default;
};

// "kind", "severity" and "metric" required; absent optionals left out; id() not written.
void to_json(json::Json& out, const InsightKind& kind);
void from_json(const json::Json& in, InsightKind& kind);
void to_json(json::Json& out, const InsightSeverity& severity);
void from_json(const json::Json& in, InsightSeverity& severity);
void to_json(json::Json& out, const Insight& insight);
void from_json(const json::Json& in, Insight& insight);

// The figures the rules look at, gathered for one range.
struct FindingsInput {
    std::vector<DailyUsage> daily;          // one row per day of the range
    std::vector<ModelUsage> models;         // with each model's token share
    std::vector<ModelUsage> previousModels; // the same for the comparison range (sessions not counted)
    std::optional<SessionSummary> topSession;  // the costliest session of the range
    PeriodComparison comparison;
    double cacheHitRate = 0;
    int64_t promptTokens = 0;  // input + cache read of comparison.current
    double subagentTokenShare = 0;
    double peakTurnShare = 0;  // 0 to 1
};

namespace InsightFinder {

// Every rule in kind order, then stably by severity: warning, notice, info.
std::vector<Insight> findings(const FindingsInput& input);

std::optional<Insight> costSpike(const FindingsInput& input);
std::optional<Insight> expensiveSession(const FindingsInput& input);
std::optional<Insight> modelMixShift(const FindingsInput& input);
std::optional<Insight> peakShare(const FindingsInput& input);
std::optional<Insight> spendChange(const FindingsInput& input);

// 0 for no values; the middle value, or the mean of the two middle ones. NaN sorts last.
double median(std::vector<double> values);

}  // namespace InsightFinder

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::Insight> {
    size_t operator()(const quendar::core::Insight& insight) const noexcept;
};
