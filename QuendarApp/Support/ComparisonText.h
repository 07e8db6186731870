#pragma once
// The caption, tooltip and change text that set a figure of the shown period against the
// period it is compared with.

#include <optional>
#include <string>

#include "Data/ComparedValue.h"
#include "Data/ResolvedRange.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

// How a signed difference is written, and below which magnitude it carries no sign.
enum class DeltaStyle {
    currency,  // dollars with two fraction digits; no sign below half a cent
    count,     // grouped whole number; no sign below 0.5
    tokens,    // compact count; no sign below 0.5
    points,    // percentage points with one decimal and " pts"; no sign below 0.05 points
};

struct ComparisonText {
    ComparisonText() = delete;

    // "vs previous day", "vs previous 30 days", "vs same days last week", "vs same days last
    // month"; nothing without a comparison.
    static std::optional<std::string> caption(const ResolvedRange& range, const std::optional<RangeComparison>& comparison,
                                              const core::ZoneClock& clock);
    // "<compared range> compared with <previous range>"; nothing without a comparison.
    static std::optional<std::string> tooltip(const std::optional<RangeComparison>& comparison,
                                              const core::ZoneClock& clock);
    // "+$12.40 · +15%", "−3 · −20%", "+1.20M · new", "+2.5 pts"; nothing without a previous
    // figure or when both figures are 0. A change that is no finite number reads "—".
    static std::optional<std::string> delta(const ComparedValue& value, DeltaStyle style);
    // "+$12.40", "−1.5K", "0" below the style's threshold; "—" (no sign) when not finite.
    static std::string signedDifference(double difference, DeltaStyle style);
    // "+15%", "−8%", "0%" below half a percent; "—" when not finite.
    static std::string signedPercent(double ratio);
};

}  // namespace quendar::app
