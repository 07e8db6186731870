#pragma once
// The usage totals of a range beside those of the earlier range it is compared with, and the
// change of each headline figure between the two.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "Cube/UsageRows.h"
#include "Foundation/DateRange.h"
#include "Foundation/JsonFwd.h"

namespace quendar::core {

struct Change {
    enum class Direction { up, down, flat };

    double current = 0;
    double previous = 0;

    double delta() const { return current - previous; }
    // (current - previous) / |previous|; absent when previous is exactly 0 (NaN gives NaN).
    std::optional<double> fraction() const;
    // By the sign of delta, without tolerance; NaN is flat.
    Direction direction() const;

    friend bool operator==(const Change&, const Change&) = default;
};

inline constexpr std::array<Change::Direction, 3> kAllChangeDirections = {Change::Direction::up, Change::Direction::down,
                                                                         Change::Direction::flat};

// "up", "down", "flat".
std::string_view toString(Change::Direction direction);
std::optional<Change::Direction> parseChangeDirection(std::string_view text);

// {"current", "previous"}, both required; the derived values are not written.
void to_json(json::Json& out, const Change& change);
void from_json(const json::Json& in, Change& change);
void to_json(json::Json& out, const Change::Direction& direction);
void from_json(const json::Json& in, Change::Direction& direction);

struct PeriodComparison {
    DateRange range;          // as asked
    DateRange comparedRange;  // the part of range whose totals are in current
    DateRange previousRange;  // the earlier range whose totals are in previous
    UsageTotals current;
    UsageTotals previous;

    PeriodComparison() = default;
    PeriodComparison(DateRange range, DateRange comparedRange, DateRange previousRange, UsageTotals current,
                     UsageTotals previous);
    // A complete range, compared with the block of as many days ending the day before it starts.
    PeriodComparison(DateRange range, UsageTotals current, UsageTotals previous);

    Change turns() const;
    Change sessions() const;
    Change totalTokens() const;
    Change inputTokens() const;
    Change outputTokens() const;
    Change cacheReadTokens() const;
    Change cacheWriteTokens() const;
    Change subagentTokens() const;
    Change cost() const;

    friend bool operator==(const PeriodComparison&, const PeriodComparison&) = default;
};

// Every key required.
void to_json(json::Json& out, const PeriodComparison& comparison);
void from_json(const json::Json& in, PeriodComparison& comparison);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::Change> {
    size_t operator()(const quendar::core::Change& change) const noexcept;
};
template <>
struct std::hash<quendar::core::PeriodComparison> {
    size_t operator()(const quendar::core::PeriodComparison& comparison) const noexcept;
};
