// The cache screen's record of a demo query: hit rates, what reads saved and writes cost, the
// daily trend, and the rows per model and per project.

#include <algorithm>
#include <string>

#include "Demo/DemoGrouping.h"
#include "Demo/DemoQuery.h"

namespace quendar::app {

namespace {

constexpr double kPerMillion = 1000000.0;

// The share of cacheable tokens that came from the cache; cache writes stay out of the
// denominator. 300 input and 700 read tokens give 0.7, and a sum with neither returns 0 instead of
// dividing by zero.
double hitRate(const TokenCounts& sum) {
    const int64_t cacheable = core::saturatingAdd(sum.input, sum.cacheRead);
    return cacheable == 0 ? 0 : static_cast<double>(sum.cacheRead) / static_cast<double>(cacheable);
}

// Money figures of priced turns only, each divided per turn and then summed in turn order.
struct CacheMoney {
    // Held by reference, so this helper must not outlive the query; cacheData builds it on the
    // stack for one call.
    const DemoQuery& query;

    // turn.model is the index into the rates. A model without a price yields null, and the money
    // sums skip such turns rather than count them as free.
    const PriceEntry* rate(const DemoTurn& turn) const {
        const auto& entry = query.rates()[static_cast<size_t>(turn.model)];
        return entry ? &*entry : nullptr;
    }
    // Rates are per million tokens: 1,000,000 tokens read at 0.3 instead of an input rate of 3
    // save 2.7.
    double saved(const DemoTurns& turns) const {
        double sum = 0;
        for (const DemoTurn* turn : turns)
            if (const PriceEntry* r = rate(*turn))
                sum += (r->input - r->cacheRead) * static_cast<double>(turn->tokens.cacheRead) / kPerMillion;
        return sum;
    }
    // Only the extra paid above the plain input rate. Writing 1,000,000 five-minute tokens at 3.75
    // against an input rate of 3 adds 0.75.
    double premium(const DemoTurns& turns) const {
        double sum = 0;
        for (const DemoTurn* turn : turns)
            if (const PriceEntry* r = rate(*turn))
                sum += ((r->cacheWrite5m - r->input) * static_cast<double>(turn->tokens.cacheWrite5m) +
                        (r->cacheWrite1h - r->input) * static_cast<double>(turn->tokens.cacheWrite1h)) /
                       kPerMillion;
        return sum;
    }
    // The full price of the writes, not the part above the input rate. Here the division comes
    // once, after the loop.
    double writeSpend(const DemoTurns& turns) const {
        double sum = 0;
        for (const DemoTurn* turn : turns)
            if (const PriceEntry* r = rate(*turn))
                sum += static_cast<double>(turn->tokens.cacheWrite1h) * r->cacheWrite1h +
                       static_cast<double>(turn->tokens.cacheWrite5m) * r->cacheWrite5m;
        return sum / kPerMillion;
    }
    // Token figures cover every turn passed in, while the money covers priced turns alone, so a
    // row can show tokens with zero money.
    CacheBreakdownRow row(std::string id, std::string name, const DemoTurns& turns, bool isCosted) const {
        const TokenCounts sum = DemoQuery::summed(turns);
        return CacheBreakdownRow{std::move(id),   std::move(name),  hitRate(sum),        sum.input,
                                 sum.cacheRead,   sum.cacheWrite(), saved(turns),        writeSpend(turns),
                                 isCosted};
    }
};

// A nonzero comparison of the savings decides; ties fall back to the name, and rows equal in both
// keep their incoming order.
void sortRows(std::vector<CacheBreakdownRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const CacheBreakdownRow& a, const CacheBreakdownRow& b) {
        if (const int bySaved = demo::compareDescending(a.saved, b.saved)) return bySaved < 0;
        return a.name < b.name;
    });
}

}  // namespace

CacheData DemoQuery::cacheData() const {
    const CacheMoney money{*this};
    CacheData data;
    data.range = range_;
    const DemoTurns current = turns();
    const TokenCounts totals = summed(current);

    const std::vector<CalendarDay> days = range_.days(clock_);
    // Runs parallel to days: slot i holds the turns of days[i].
    std::vector<DemoTurns> byDay(days.size());
    for (const DemoTurn* turn : current) {
        const int64_t index = range_.start.daysTo(CalendarDay::at(turn->timestamp, clock_), clock_);
        // Drops a turn whose day lies outside the listed ones, which would otherwise index past
        // the buckets.
        if (index >= 0 && index < static_cast<int64_t>(byDay.size())) byDay[static_cast<size_t>(index)].push_back(turn);
    }
    for (size_t i = 0; i < days.size(); ++i) {
        // A day without turns gets no rate at all, which keeps it distinct from a day whose turns
        // read nothing from the cache and so rate 0.
        if (byDay[i].empty()) data.trend.push_back(CacheDayPoint{days[i], std::nullopt, 0});
        else data.trend.push_back(CacheDayPoint{days[i], hitRate(summed(byDay[i])), money.saved(byDay[i])});
    }

    data.hitRate.current = hitRate(totals);
    if (const std::optional<RangeComparison> compared = comparison()) {
        const DemoTurns previous = turns(compared->previous);
        // The previous rate is assigned only if the earlier range has turns; an empty one is not
        // reported as a rate of 0.
        if (!previous.empty()) data.hitRate.previous = hitRate(summed(previous));
    }
    data.savedByReads = money.saved(current);
    data.spentOnWrites = money.premium(current);
    data.writeSpend = money.writeSpend(current);
    data.readTokens = totals.cacheRead;
    data.write5mTokens = totals.cacheWrite5m;
    data.write1hTokens = totals.cacheWrite1h;
    // Splits writeSpend by cache lifetime over the same priced turns, so the two costs add up to
    // it apart from rounding.
    double write5m = 0, write1h = 0;
    for (const DemoTurn* turn : current)
        if (const PriceEntry* r = money.rate(*turn)) {
            write5m += static_cast<double>(turn->tokens.cacheWrite5m) * r->cacheWrite5m;
            write1h += static_cast<double>(turn->tokens.cacheWrite1h) * r->cacheWrite1h;
        }
    data.write5mCost = write5m / kPerMillion;
    data.write1hCost = write1h / kPerMillion;

    for (const auto& group : demo::groupTurns<int>(current, [](const DemoTurn& turn) { return turn.model; })) {
        const ModelInfo& model = models_[static_cast<size_t>(group.key)];
        data.byModel.push_back(money.row(model.id, model.displayName, group.turns, model.isCosted));
    }
    // The project name serves as both id and label, and these rows are always marked costed,
    // whereas model rows take the mark from their model.
    for (const auto& group : demo::groupTurns<std::string>(current, [this](const DemoTurn& turn) {
             return universe_->sessions[turn.session].project;
         }))
        data.byProject.push_back(money.row(group.key, group.key, group.turns, true));
    sortRows(data.byModel);
    sortRows(data.byProject);
    return data;
}

}  // namespace quendar::app
