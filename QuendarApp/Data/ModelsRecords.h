#pragma once
// The models screen's record (each model's share, a usage row per model, the model mix over time)
// and the answer to its what-if question.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Data/CalendarDay.h"
#include "Data/ModelCatalog.h"
#include "Data/OverviewRecords.h"
#include "Data/RecordHasher.h"
#include "Data/ResolvedRange.h"
#include "Data/TokenCounts.h"

namespace quendar::app {

struct ModelUsageRow {
    ModelInfo model;
    int64_t turns = 0;
    TokenCounts tokens;
    std::optional<double> cost;  // absent when the model has no price

    const std::string& id() const { return model.id; }
    const std::string& displayName() const { return model.displayName; }
    int64_t input() const { return tokens.input; }
    int64_t output() const { return tokens.output; }
    int64_t cacheRead() const { return tokens.cacheRead; }
    int64_t cacheWrite() const { return tokens.cacheWrite(); }
    // Unpriced models sort below every priced one.
    double costSortKey() const { return cost.value_or(-1); }

    size_t hashValue() const;
    friend bool operator==(const ModelUsageRow&, const ModelUsageRow&) = default;
};

// One model in one time bucket of the mix chart.
struct ModelMixPoint {
    CalendarDay bucketStart;  // the day, or the week's first day in the range
    std::string modelID;
    int64_t tokens = 0;  // input plus output

    // "2025-03-07|model".
    std::string id() const;
    size_t hashValue() const;
    friend bool operator==(const ModelMixPoint&, const ModelMixPoint&) = default;
};

enum class MixBucket { day, week };
inline constexpr std::array<MixBucket, 2> kAllMixBuckets = {MixBucket::day, MixBucket::week};
std::string_view toString(MixBucket bucket);
std::optional<MixBucket> parseMixBucket(std::string_view text);

struct ModelsData {
    ResolvedRange range;
    std::vector<ModelShareSlice> share;
    std::vector<ModelUsageRow> rows;  // empty: no usage in the range
    std::vector<ModelMixPoint> mix;
    MixBucket mixBucket = MixBucket::day;

    size_t hashValue() const;
    friend bool operator==(const ModelsData&, const ModelsData&) = default;
};

// What the filtered period cost, and what it would have cost had a share of one model's usage
// been priced as another model.
struct WhatIfResult {
    double actualCost = 0;
    double scenarioCost = 0;
    int64_t movedTurns = 0;

    size_t hashValue() const;
    friend bool operator==(const WhatIfResult&, const WhatIfResult&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::ModelUsageRow> : quendar::app::RecordHash<quendar::app::ModelUsageRow> {};
template <>
struct std::hash<quendar::app::ModelMixPoint> : quendar::app::RecordHash<quendar::app::ModelMixPoint> {};
template <>
struct std::hash<quendar::app::ModelsData> : quendar::app::RecordHash<quendar::app::ModelsData> {};
template <>
struct std::hash<quendar::app::WhatIfResult> : quendar::app::RecordHash<quendar::app::WhatIfResult> {};
