// The models record and the what-if answer of a demo query.

#include <algorithm>
#include <cmath>

#include "Demo/DemoGrouping.h"
#include "Demo/DemoQuery.h"

namespace quendar::app {

namespace {

// The first range length, in days, that is mixed by week; 21 days are still shown day by day.
constexpr int64_t kWeeklyFromDays = 22;

// Adds input and output tokens into a grid with a row for each bucket and a column for each model
// used, then flattens it into points.
std::vector<ModelMixPoint> mix(const DemoQuery& query, const DemoTurns& turns, MixBucket bucket) {
    const core::ZoneClock& clock = query.clock();
    // In weekly buckets the range's first day opens the first bucket and each Monday opens
    // another. A range starting on a Wednesday so begins with a short bucket of five days.
    std::vector<CalendarDay> starts;
    for (const CalendarDay& day : query.range().days(clock))
        if (bucket == MixBucket::day || starts.empty() || day.coreDate().isoWeekday() == 1) starts.push_back(day);

    // The set puts the indices in ascending order without repeats, which the binary search below
    // depends on.
    std::set<int> modelIndices;
    for (const DemoTurn* turn : turns) modelIndices.insert(turn->model);
    const std::vector<int> models(modelIndices.begin(), modelIndices.end());

    std::vector<int64_t> tokens(starts.size() * models.size(), 0);
    for (const DemoTurn* turn : turns) {
        const CalendarDay day = CalendarDay::at(turn->timestamp, clock);
        size_t bucketIndex = 0;
        // Looks from the end for the latest start that is not after the turn's day. The test comes
        // before the decrement, so the unsigned index ends the loop at 0 without wrapping.
        for (size_t i = starts.size(); i-- > 0;)
            if (!(day < starts[i])) {
                bucketIndex = i;
                break;
            }
        const size_t modelIndex =
            static_cast<size_t>(std::lower_bound(models.begin(), models.end(), turn->model) - models.begin());
        int64_t& cell = tokens[bucketIndex * models.size() + modelIndex];
        cell = core::saturatingAdd(cell, demo::inputOutput(turn->tokens));
    }

    // Empty cells become points with 0 tokens, so each bucket lists the same models.
    std::vector<ModelMixPoint> points;
    for (size_t b = 0; b < starts.size(); ++b)
        for (size_t m = 0; m < models.size(); ++m)
            points.push_back(ModelMixPoint{starts[b], query.models()[static_cast<size_t>(models[m])].id,
                                           tokens[b * models.size() + m]});
    return points;
}

}  // namespace

ModelsData DemoQuery::modelsData() const {
    ModelsData data;
    data.range = range_;
    const DemoTurns current = turns();

    for (const auto& group : demo::groupTurns<int>(current, [](const DemoTurn& turn) { return turn.model; }))
        data.rows.push_back(ModelUsageRow{models_[static_cast<size_t>(group.key)],
                                          static_cast<int64_t>(group.turns.size()), summed(group.turns),
                                          optionalCost(group.turns)});
    // Models with equal cost keys stay in the order of their first turn.
    std::stable_sort(data.rows.begin(), data.rows.end(), [](const ModelUsageRow& a, const ModelUsageRow& b) {
        return demo::descending(a.costSortKey(), b.costSortKey());
    });

    // Both end days count: the 1st to the 22nd lie 21 days apart, which makes 22 days and so
    // weekly buckets.
    const int64_t dayCount = range_.start.daysTo(range_.end, clock_) + 1;
    data.mixBucket = dayCount >= kWeeklyFromDays ? MixBucket::week : MixBucket::day;
    data.share = modelShare(current);
    data.mix = mix(*this, current, data.mixBucket);
    return data;
}

// Reprices an evenly spread part of one model's turns at another model's rates and returns the
// actual cost, the new cost and the number of turns moved.
WhatIfResult DemoQuery::whatIf(const WhatIfScenario& scenario) const {
    const DemoTurns current = turns();
    const double actual = totalCost(current);
    WhatIfResult unchanged{actual, actual, 0};

    auto indexOf = [this](const std::string& id) -> std::optional<size_t> {
        for (size_t i = 0; i < models_.size(); ++i)
            if (models_[i].id == id) return i;
        return std::nullopt;
    };
    const std::optional<size_t> from = indexOf(scenario.fromModel);
    const std::optional<size_t> to = indexOf(scenario.toModel);
    // A share that is no number moves nothing.
    if (!from || !to || !rates_[*to] || !std::isfinite(scenario.share)) return unchanged;
    const core::PriceRates target{rates_[*to]->input, rates_[*to]->output, rates_[*to]->cacheRead,
                                  rates_[*to]->cacheWrite5m, rates_[*to]->cacheWrite1h};

    DemoTurns fromTurns;
    for (const DemoTurn* turn : current)
        if (static_cast<size_t>(turn->model) == *from) fromTurns.push_back(turn);
    const auto n = static_cast<int64_t>(fromTurns.size());
    // The share is held within 0 and 1 and halves round up: 0.25 of 10 turns moves 3.
    const auto k = static_cast<int64_t>(std::round(std::clamp(scenario.share, 0.0, 1.0) * static_cast<double>(n)));
    // Spacing of the picks. Moving 4 of 10 turns gives a step of 2.5 and, truncated, the positions
    // 0, 2, 5 and 7, so the choice is repeatable and spans the whole list.
    const double step = k == 0 ? 0 : static_cast<double>(n) / static_cast<double>(k);

    double delta = 0;
    for (int64_t j = 0; j < k; ++j) {
        const DemoTurn& turn = *fromTurns[static_cast<size_t>(std::trunc(static_cast<double>(j) * step))];
        delta += core::PriceBook::cost(demo::coreTokens(turn.tokens), target);
        // The turn's own cost is taken out as the new one goes in; a turn without a price had
        // added nothing, so 0 is taken out.
        delta -= cost(turn).value_or(0);
    }
    return WhatIfResult{actual, actual + delta, k};
}

}  // namespace quendar::app
