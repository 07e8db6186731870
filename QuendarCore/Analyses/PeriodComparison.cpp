/*
 * Sets the totals of two ranges side by side and works out the change of a headline figure when it
 * is asked for. The count accessors send a pair of totals through changeOf, cost() builds its
 * Change directly, and the caller then asks that Change for its delta, fraction or direction. JSON
 * and hashing both go through the same five members, the three ranges and the two totals, so a new
 * member has to be added to each of them by hand.
 */
#include "Analyses/PeriodComparison.h"

#include <cmath>
#include <string>

#include "Cube/ValueSupport.h"
#include "Foundation/JsonSupport.h"

namespace quendar::core {

namespace {

// Both counts become doubles before they are subtracted, so the delta of two huge counts cannot
// overflow as int64_t arithmetic could. Above 2^53 the conversion may round.
Change changeOf(int64_t current, int64_t previous) {
    return Change{static_cast<double>(current), static_cast<double>(previous)};
}

}  // namespace

// Dividing by the magnitude keeps the sign of the result in step with the sign of the change: from
// -4 to -2 gives 2 / 4 = 0.5, a rise.
std::optional<double> Change::fraction() const {
    if (previous == 0) return std::nullopt;
    return (current - previous) / std::fabs(previous);
}

Change::Direction Change::direction() const {
    // Two equal infinities subtract to NaN, fail both tests below and so come out flat.
    const double d = delta();
    if (d > 0) return Direction::up;
    if (d < 0) return Direction::down;
    return Direction::flat;
}

std::string_view toString(Change::Direction direction) {
    switch (direction) {
    case Change::Direction::up: return "up";
    case Change::Direction::down: return "down";
    case Change::Direction::flat: return "flat";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "flat";
}

// Matches against toString, so reading and writing share one spelling. The match is exact and
// case-sensitive, and a direction left out of kAllChangeDirections would not be parsed.
std::optional<Change::Direction> parseChangeDirection(std::string_view text) {
    for (Change::Direction direction : kAllChangeDirections)
        if (toString(direction) == text) return direction;
    return std::nullopt;
}

void to_json(json::Json& out, const Change& change) {
    out = json::Json{{"current", change.current}, {"previous", change.previous}};
}

void from_json(const json::Json& in, Change& change) {
    // Both values are read before the assignment, so a read that throws leaves change as it was.
    change = Change{json::requireDouble(in, "current"), json::requireDouble(in, "previous")};
}

void to_json(json::Json& out, const Change::Direction& direction) { out = std::string(toString(direction)); }

void from_json(const json::Json& in, Change::Direction& direction) {
    // The string test comes first because get_ref needs a stored string; a wrong type and an
    // unknown word then end in the same DecodeError.
    auto parsed = in.is_string() ? parseChangeDirection(in.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) throw json::DecodeError("not a change direction: " + in.dump());
    direction = *parsed;
}

PeriodComparison::PeriodComparison(DateRange range, DateRange comparedRange, DateRange previousRange,
                                   UsageTotals current, UsageTotals previous)
    : range(range),
      comparedRange(comparedRange),
      previousRange(previousRange),
      current(std::move(current)),
      previous(std::move(previous)) {}

// Passing range twice marks all of it as compared. A range of 8 to 14 March is set against 1 to 7
// March.
PeriodComparison::PeriodComparison(DateRange range, UsageTotals current, UsageTotals previous)
    : PeriodComparison(range, range, range.previous(), std::move(current), std::move(previous)) {}

Change PeriodComparison::turns() const { return changeOf(current.usage.turns, previous.usage.turns); }
Change PeriodComparison::sessions() const { return changeOf(current.sessions, previous.sessions); }
Change PeriodComparison::totalTokens() const {
    return changeOf(current.usage.tokens.total(), previous.usage.tokens.total());
}
Change PeriodComparison::inputTokens() const { return changeOf(current.usage.tokens.input, previous.usage.tokens.input); }
Change PeriodComparison::outputTokens() const {
    return changeOf(current.usage.tokens.output, previous.usage.tokens.output);
}
Change PeriodComparison::cacheReadTokens() const {
    return changeOf(current.usage.tokens.cacheRead, previous.usage.tokens.cacheRead);
}
Change PeriodComparison::cacheWriteTokens() const {
    return changeOf(current.usage.tokens.cacheWrite, previous.usage.tokens.cacheWrite);
}
Change PeriodComparison::subagentTokens() const {
    return changeOf(current.subagentUsage.tokens.total(), previous.subagentUsage.tokens.total());
}
// Skips changeOf, whose int64_t parameters would cut off the fraction of the cost.
Change PeriodComparison::cost() const { return Change{current.usage.cost, previous.usage.cost}; }

void to_json(json::Json& out, const PeriodComparison& c) {
    out = json::Json{{"range", c.range},
                     {"comparedRange", c.comparedRange},
                     {"previousRange", c.previousRange},
                     {"current", c.current},
                     {"previous", c.previous}};
}

void from_json(const json::Json& in, PeriodComparison& c) {
    // Uses the five-argument constructor so that the stored comparedRange and previousRange are
    // kept; the shorter one would derive them from range again.
    c = PeriodComparison(json::require(in, "range").get<DateRange>(), json::require(in, "comparedRange").get<DateRange>(),
                         json::require(in, "previousRange").get<DateRange>(),
                         json::require(in, "current").get<UsageTotals>(),
                         json::require(in, "previous").get<UsageTotals>());
}

}  // namespace quendar::core

size_t std::hash<quendar::core::Change>::operator()(const quendar::core::Change& change) const noexcept {
    using namespace quendar::core::detail;
    // The first result is the seed of the second call, which chains both members into one value.
    return hashDouble(hashDouble(0, change.current), change.previous);
}

size_t std::hash<quendar::core::PeriodComparison>::operator()(const quendar::core::PeriodComparison& c) const noexcept {
    using namespace quendar::core::detail;
    // Hashes the members that operator== compares. Equal comparisons must hash alike, so nothing
    // that equality ignores may be mixed in here.
    size_t seed = hashMixValue(0, c.range);
    seed = hashMixValue(seed, c.comparedRange);
    seed = hashMixValue(seed, c.previousRange);
    seed = hashMixValue(seed, c.current);
    return hashMixValue(seed, c.previous);
}
