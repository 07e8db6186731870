// The models screen and its what-if question.

#include <algorithm>
#include <cmath>

#include "Analyses/WhatIf.h"
#include "Foundation/Saturating.h"
#include "Live/LiveProvider.h"
#include "Live/ModelsMapping.h"
#include "Live/OverviewMapping.h"

namespace quendar::app {

namespace {

constexpr int64_t kLongestDailyMix = 21;

}  // namespace

// Both ends count, hence the + 1: the 1st to the 21st is 20 + 1 = 21 days and stays daily, while
// one day more switches to weeks.
MixBucket ModelsMapping::bucket(const ResolvedRange& range, const core::ZoneClock& calendar) {
    return range.start.daysTo(range.end, calendar) + 1 > kLongestDailyMix ? MixBucket::week : MixBucket::day;
}

std::vector<ModelMixPoint> ModelsMapping::mix(const std::vector<std::pair<std::string, std::vector<DailyUsage>>>& series,
                                              const ResolvedRange& range, MixBucket bucket,
                                              const core::ZoneClock& calendar) {
    std::vector<CalendarDay> starts;
    for (const CalendarDay& day : range.days(calendar)) {
        // The first day of the range opens a bucket even in mid-week, and later weekly buckets
        // open on Mondays. A range from Wednesday the 5th starts buckets on the 5th, 10th and
        // 17th, so the first one is short.
        if (bucket == MixBucket::day || starts.empty() || day.coreDate().isoWeekday() == 1) starts.push_back(day);
    }
    // Without a bucket, index 0 below would lie outside the token vector.
    if (starts.empty()) return {};

    std::vector<ModelMixPoint> points;
    points.reserve(series.size() * starts.size());
    for (const auto& [model, rows] : series) {
        std::vector<int64_t> tokens(starts.size(), 0);
        for (const DailyUsage& row : rows) {
            // The last start on or before the row's day; the first bucket for a day before them all.
            const auto after = std::upper_bound(starts.begin(), starts.end(), row.day);
            // With starts on the 5th, 10th and 17th, a row of the 12th finds the 17th at position
            // 2 and goes to index 1, the 10th. The search needs ascending starts, so it relies on
            // range.days giving the days in order.
            const size_t index = after == starts.begin() ? 0 : static_cast<size_t>(after - starts.begin()) - 1;
            // Counts input and output tokens; other kinds are left out of the mix.
            tokens[index] = core::saturatingAdd(tokens[index], core::saturatingAdd(row.tokens.input, row.tokens.output));
        }
        // Zero buckets are written too, so each model has a point at every start and the series
        // line up.
        for (size_t i = 0; i < starts.size(); ++i) points.push_back(ModelMixPoint{starts[i], model, tokens[i]});
    }
    return points;
}

// An unpriced model gets no cost at all, so it can be told apart from a priced one that cost 0.
ModelUsageRow ModelsMapping::row(const core::ModelUsage& usage, const ModelNames& names) {
    return ModelUsageRow{LiveConvert::model(usage.model, usage.isCosted, names), usage.usage.turns,
                         LiveConvert::tokens(usage.usage.tokens),
                         usage.isCosted ? std::optional<double>(usage.usage.cost) : std::nullopt};
}

// One models report decides which models appear; then a daily query runs for each of them, so the
// number of service calls grows with the number of models.
ModelsData LiveProvider::models(const UsageFilter& filter, std::stop_token stop) {
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    const std::vector<core::ModelUsage> report =
        ask(stop, [&](core::UsageService& usage) { return usage.models(query.core, query.timeZone); });
    const MixBucket bucket = ModelsMapping::bucket(query.range, query.calendar);

    std::vector<std::pair<std::string, std::vector<DailyUsage>>> series;
    series.reserve(report.size());
    for (const core::ModelUsage& model : report) {
        // Narrows the filter to a single model but keeps its range, projects and branches, so the
        // daily rows cover the same usage as the report.
        core::UsageFilter oneModel(query.core.range, core::NameSet{model.model}, query.core.projects, query.core.branches);
        const std::vector<core::DailyUsage> rows =
            ask(stop, [&](core::UsageService& usage) { return usage.daily(oneModel, query.timeZone); });
        series.emplace_back(model.model, LiveConvert::days(rows));
    }

    const std::shared_ptr<const ModelNames> names = modelNames();
    ModelsData data;
    data.range = query.range;
    data.share = OverviewMapping::share(report, *names);
    data.rows.reserve(report.size());
    for (const core::ModelUsage& model : report) data.rows.push_back(ModelsMapping::row(model, *names));
    // Unpriced rows (key -1) after every priced one; a cost that is not a number last.
    std::stable_sort(data.rows.begin(), data.rows.end(), [](const ModelUsageRow& a, const ModelUsageRow& b) {
        const double left = a.costSortKey(), right = b.costSortKey();
        // A plain comparison with NaN is false both ways, which would break the strict weak
        // ordering stable_sort requires. Here two NaN keys are equal, and a number goes before a
        // NaN.
        if (std::isnan(left) || std::isnan(right)) return !std::isnan(left) && std::isnan(right);
        return left > right;
    });
    // The series follow the report's order, not the cost order just given to the rows.
    data.mix = ModelsMapping::mix(series, query.range, bucket, query.calendar);
    data.mixBucket = bucket;
    return data;
}

WhatIfResult LiveProvider::whatIf(const UsageFilter& filter, const WhatIfScenario& scenario, std::stop_token stop) {
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    // clamp would let NaN through, so non-finite shares become 0 first; 1.4 becomes 1.
    const double share = std::isfinite(scenario.share) ? std::clamp(scenario.share, 0.0, 1.0) : 0.0;
    const core::WhatIfScenario question{scenario.fromModel, scenario.toModel, share};
    const core::WhatIfResult result =
        ask(stop, [&](core::UsageService& usage) { return usage.whatIf(question, query.core, query.timeZone); });
    // The turns moved are worked out here from a second query under the same filter; the core's
    // answer supplies the two costs.
    const std::vector<core::ModelUsage> report =
        ask(stop, [&](core::UsageService& usage) { return usage.models(query.core, query.timeZone); });

    // Stays 0 when the source model has no row in the report, so nothing is moved. With 10 turns
    // and a share of 0.25, the product 2.5 rounds to 3.
    int64_t fromTurns = 0;
    for (const core::ModelUsage& model : report) {
        if (model.model == scenario.fromModel) {
            fromTurns = model.usage.turns;
            break;
        }
    }
    // Halves away from zero; the product of a share in 0...1 and a count stays within the count.
    const int64_t moved = static_cast<int64_t>(std::round(share * static_cast<double>(fromTurns)));
    return WhatIfResult{result.actualCost, result.scenarioCost, moved};
}

}  // namespace quendar::app
