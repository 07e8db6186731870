/*
 * Reduces one filter and one price list to the turn selections, prices and sums that the screens'
 * records are built from. The constructor sets the zone's clock first, because today and the range
 * are worked out through it, and then prices each demo model. models_, rates_ and coreRates_ run
 * in parallel and are indexed by a turn's model number, so they must be filled together.
 * Selections are lists of pointers into the shared universe and hold only while it lives. Screen
 * methods pick turns first, then pass that list to the summing, grouping and pricing methods.
 */
#include "Demo/DemoQuery.h"

#include <algorithm>
#include <cmath>

#include "Demo/DemoGrouping.h"
#include "Demo/DemoVocabulary.h"
#include "Live/PriceMapping.h"

namespace quendar::app {

namespace {

// A day that is no valid date (a hand-edited 2026-02-30) taken where the calendar rolls it.
CalendarDay rolled(const CalendarDay& day) { return CalendarDay::from(day.coreDate()); }

// Custom ends may come in either order. They are rolled before they are ordered, because rolling
// can swap them: 2026-02-30 to 2026-03-01 rolls to March 2 and March 1, so the range becomes March
// 1 to March 2.
ResolvedRange resolveRange(const DateRangeSelection& selection, const CalendarDay& today,
                           const CalendarDay& firstDataDay) {
    if (const CustomRange* custom = selection.customRange()) {
        const CalendarDay a = rolled(custom->start);
        const CalendarDay b = rolled(custom->end);
        return ResolvedRange{std::min(a, b), std::max(a, b)};
    }
    return selection.resolved(today, firstDataDay, std::nullopt);
}

}  // namespace

DemoQuery::DemoQuery(std::shared_ptr<const DemoUniverse> universe, UsageFilter filter,
                     const std::vector<PriceEntry>& priceBook)
    : universe_(std::move(universe)), filter_(std::move(filter)), clock_(filter_.clock()) {
    today_ = CalendarDay::at(universe_->now, clock_);
    // Takes the first turn as the earliest, so the universe's turns must stand in time order. With
    // no turns, the first data day is today.
    const int64_t firstInstant = universe_->turns.empty() ? universe_->now : universe_->turns.front().timestamp;
    range_ = resolveRange(filter_.range, today_, CalendarDay::at(firstInstant, clock_));

    // The rows as the core prices them (patterns trimmed); a model takes the first row whose
    // trimmed pattern is the one that matched, whole, with its id and untrimmed pattern.
    const core::PriceBook book = PriceMapping::coreBook(priceBook, core::PriceBook::defaults());
    for (ModelInfo model : DemoVocabulary::models()) {
        std::optional<PriceEntry> rate;
        if (const std::optional<core::ResolvedPrice> match = book.resolve(model.id)) {
            // Entry i of the core book is read as row i of the price list, so coreBook must keep
            // the rows' number and order.
            for (size_t i = 0; i < priceBook.size(); ++i)
                if (book.entries[i].pattern == match->entry.pattern) {
                    rate = priceBook[i];
                    break;
                }
        }
        model.isCosted = rate.has_value();
        models_.push_back(std::move(model));
        // Copies the rates out before the next statement moves the row away.
        coreRates_.push_back(rate ? std::optional(core::PriceRates{rate->input, rate->output, rate->cacheRead,
                                                                   rate->cacheWrite5m, rate->cacheWrite1h})
                                  : std::nullopt);
        rates_.push_back(std::move(rate));
    }
}

DemoTurns DemoQuery::turnsBetween(const ResolvedRange& days, bool narrowed) const {
    const int64_t start = days.start.start(clock_);
    // The end is found by stepping a calendar day rather than adding 24 hours, so a day lengthened
    // or shortened by a clock change is still covered whole.
    const int64_t end = days.end.adding(1, clock_).start(clock_);

    // An absent model set admits every model, while a present but empty one admits none. Projects
    // and branches differ: there an empty set means no restriction.
    std::vector<bool> modelAdmitted(models_.size(), true);
    if (narrowed && filter_.models)
        for (size_t m = 0; m < models_.size(); ++m) modelAdmitted[m] = filter_.models->contains(models_[m].id);
    std::vector<bool> sessionAdmitted(universe_->sessions.size(), true);
    if (narrowed && !(filter_.projects.empty() && filter_.branches.empty()))
        for (size_t s = 0; s < sessionAdmitted.size(); ++s) {
            const DemoSession& session = universe_->sessions[s];
            sessionAdmitted[s] = (filter_.projects.empty() || filter_.projects.contains(session.project)) &&
                                 (filter_.branches.empty() || filter_.branches.contains(session.branch));
        }

    DemoTurns kept;
    // One pass in universe order. Callers that read the front and back of a selection as its first
    // and last moments depend on this order.
    for (const DemoTurn& turn : universe_->turns) {
        if (turn.timestamp < start || turn.timestamp >= end) continue;
        if (!modelAdmitted[static_cast<size_t>(turn.model)] || !sessionAdmitted[turn.session]) continue;
        kept.push_back(&turn);
    }
    return kept;
}

DemoTurns DemoQuery::turns(const std::optional<ResolvedRange>& in) const { return turnsBetween(in.value_or(range_), true); }

DemoTurns DemoQuery::allTurns(const ResolvedRange& in) const { return turnsBetween(in, false); }

// The rows are laid out first, so a turn's row is simply its day's distance from the start: for a
// range from March 1, a turn on March 4 goes to row 3. Turns outside the days are skipped, and an
// unpriced turn still adds its tokens and its count.
std::vector<DailyUsage> DemoQuery::daily(const DemoTurns& turns, const std::optional<ResolvedRange>& in) const {
    const ResolvedRange& days = in ? *in : range_;
    std::vector<DailyUsage> rows;
    for (const CalendarDay& day : days.days(clock_)) rows.push_back(DailyUsage{day, {}, 0, 0});
    for (const DemoTurn* turn : turns) {
        const int64_t index = days.start.daysTo(CalendarDay::at(turn->timestamp, clock_), clock_);
        if (index < 0 || index >= static_cast<int64_t>(rows.size())) continue;
        DailyUsage& row = rows[static_cast<size_t>(index)];
        demo::add(row.tokens, turn->tokens);
        row.cost += cost(*turn).value_or(0);
        ++row.turns;
    }
    return rows;
}

std::optional<double> DemoQuery::cost(const DemoTurn& turn) const {
    const std::optional<core::PriceRates>& rates = coreRates_[static_cast<size_t>(turn.model)];
    if (!rates) return std::nullopt;
    return core::PriceBook::cost(demo::coreTokens(turn.tokens), *rates);
}

double DemoQuery::totalCost(const DemoTurns& turns) const {
    double sum = 0;
    for (const DemoTurn* turn : turns) sum += cost(*turn).value_or(0);
    return sum;
}

std::optional<double> DemoQuery::optionalCost(const DemoTurns& turns) const {
    std::optional<double> sum;
    for (const DemoTurn* turn : turns)
        if (const std::optional<double> priced = cost(*turn)) sum = sum.value_or(0) + *priced;
    return sum;
}

std::optional<RangeComparison> DemoQuery::comparison() const {
    const RangePreset* preset = filter_.range.presetValue();
    if (preset && *preset == RangePreset::allTime) return std::nullopt;
    RangeComparison compared = range_.comparison(today_);
    if (compared.previous.start < universe_->firstDay) return std::nullopt;
    return compared;
}

// With 300 tokens on one model and 100 on another the shares are 0.75 and 0.25. The denominator is
// at least 1, so turns without such tokens give shares of 0 instead of dividing by zero.
std::vector<ModelShareSlice> DemoQuery::modelShare(const DemoTurns& turns) const {
    int64_t denominator = 0;
    for (const DemoTurn* turn : turns) denominator = core::saturatingAdd(denominator, demo::inputOutput(turn->tokens));
    denominator = std::max<int64_t>(denominator, 1);

    std::vector<ModelShareSlice> slices;
    for (const auto& group : demo::groupTurns<int>(turns, [](const DemoTurn& turn) { return turn.model; })) {
        ModelShareSlice slice;
        slice.model = models_[static_cast<size_t>(group.key)];
        for (const DemoTurn* turn : group.turns)
            slice.tokens = core::saturatingAdd(slice.tokens, demo::inputOutput(turn->tokens));
        slice.share = static_cast<double>(slice.tokens) / static_cast<double>(denominator);
        slice.cost = optionalCost(group.turns);
        slices.push_back(std::move(slice));
    }
    std::stable_sort(slices.begin(), slices.end(),
                     [](const ModelShareSlice& a, const ModelShareSlice& b) { return a.tokens > b.tokens; });
    return slices;
}

std::set<size_t> DemoQuery::sessionIndices(const DemoTurns& turns) const {
    std::set<size_t> sessions;
    for (const DemoTurn* turn : turns) sessions.insert(turn->session);
    return sessions;
}

double DemoQuery::percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const double last = static_cast<double>(sorted.size() - 1);
    double index = std::round(p * last);
    // Written as a negation so that a NaN index also lands on 0; the conversion to size_t below
    // would be undefined for it. For ten values, p = 0.95 gives 8.55, rounded to index 9, the
    // last.
    if (!(index >= 0)) index = 0;
    if (index > last) index = last;
    return sorted[static_cast<size_t>(index)];
}

TokenCounts DemoQuery::summed(const DemoTurns& turns) {
    TokenCounts sum;
    for (const DemoTurn* turn : turns) demo::add(sum, turn->tokens);
    return sum;
}

ResolvedRange DemoQuery::monthToDate() const {
    return ResolvedRange{CalendarDay{today_.year, today_.month, 1}, today_};
}

}  // namespace quendar::app
