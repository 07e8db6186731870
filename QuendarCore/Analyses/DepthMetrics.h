#pragma once
// How deeply the assistant worked in a slice of usage: thinking tokens and their share of the
// output, web searches and fetches, usage per effort, entry point, service tier and stop reason,
// and the API errors and compactions; with a breakdown by day, model, project, effort or entry point.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Analyses/ApiErrors.h"
#include "Cube/CubeAggregator.h"
#include "Cube/UsageRows.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"
#include "Foundation/UsageMeasure.h"

namespace quendar::core {

struct DepthMetrics {
    std::optional<int64_t> thinkingTokens;        // absent when no turn recorded thinking
    std::optional<double> thinkingShareOfOutput;  // absent exactly when thinkingTokens is
    std::optional<int64_t> webSearches;           // absent when no turn recorded web use
    std::optional<int64_t> webFetches;            // absent exactly when webSearches is
    int64_t thinkingRecordedTurns = 0;
    int64_t webRecordedTurns = 0;
    std::vector<DimensionUsage> byEffort;  // each list: turns descending, then name
    std::vector<DimensionUsage> byEntrypoint;
    std::vector<DimensionUsage> byServiceTier;
    std::vector<DimensionUsage> byStopReason;
    int64_t retriedErrors = 0;    // API errors with detail "retry"
    int64_t failedResponses = 0;  // every other API error
    int64_t compactions = 0;

    friend bool operator==(const DepthMetrics&, const DepthMetrics&) = default;
};

enum class DepthGrouping { day, model, project, effort, entrypoint };

inline constexpr std::array<DepthGrouping, 5> kAllDepthGroupings = {
    DepthGrouping::day, DepthGrouping::model, DepthGrouping::project, DepthGrouping::effort, DepthGrouping::entrypoint};

std::string_view toString(DepthGrouping grouping);
std::optional<DepthGrouping> parseDepthGrouping(std::string_view text);

struct DepthGroup {
    std::string key;  // "YYYY-MM-DD" or a name; empty for usage or events without a value
    std::optional<LocalDate> date;  // day groups only
    UsageMeasure usage;
    int64_t retriedErrors = 0;
    int64_t failedResponses = 0;
    int64_t compactions = 0;

    const std::string& id() const { return key; }
    friend bool operator==(const DepthGroup&, const DepthGroup&) = default;
};

// Absent optionals are left out and read back as absent; every other key is required.
void to_json(json::Json& out, const DepthMetrics& metrics);
void from_json(const json::Json& in, DepthMetrics& metrics);
void to_json(json::Json& out, const DepthGrouping& grouping);
void from_json(const json::Json& in, DepthGrouping& grouping);
void to_json(json::Json& out, const DepthGroup& group);
void from_json(const json::Json& in, DepthGroup& group);

namespace DepthAggregator {

// The events are those of the aggregator's filter and interval; they are not filtered again.
DepthMetrics metrics(const CubeAggregator& aggregator, const std::vector<AttributedEvent>& events);

// Day groups: every day of the aggregator's range in calendar order (usage and events outside it
// are not reported). Other groupings: every key with usage or events, turns descending, then key.
std::vector<DepthGroup> breakdown(const CubeAggregator& aggregator, const std::vector<AttributedEvent>& events,
                                  DepthGrouping grouping);

}  // namespace DepthAggregator

}  // namespace quendar::core
