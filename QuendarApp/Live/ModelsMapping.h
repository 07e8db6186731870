#pragma once
// How the models screen is read from the core's reports: a row per model and the model mix over
// time, by day or by week.

#include <string>
#include <utility>
#include <vector>

#include "Cube/UsageRows.h"
#include "Data/ModelsRecords.h"
#include "Data/ResolvedRange.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

struct ModelsMapping {
    ModelsMapping() = delete;

    // Weeks from 22 days on.
    static MixBucket bucket(const ResolvedRange& range, const core::ZoneClock& calendar);

    // Buckets start on the range's first day, then each day (day) or each Monday (week); every
    // series gives one point per bucket start, with the input plus output tokens of its rows in
    // that bucket (a row before every start counts in the first). Series in the given order.
    static std::vector<ModelMixPoint> mix(const std::vector<std::pair<std::string, std::vector<DailyUsage>>>& series,
                                          const ResolvedRange& range, MixBucket bucket, const core::ZoneClock& calendar);

    // Cost only for a priced model.
    static ModelUsageRow row(const core::ModelUsage& usage, const ModelNames& names);
};

}  // namespace quendar::app
