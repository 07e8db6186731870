/*
 * Words the comparison of a figure with its earlier period. caption and tooltip describe the two
 * periods, while delta describes the change, joining signedDifference and signedPercent. Signs are
 * added here and the number is formatted from its magnitude, so a change that rounds to zero can
 * go without one.
 */
#include "Support/ComparisonText.h"

#include <cmath>

#include "Foundation/Saturating.h"
#include "Support/Fmt.h"

namespace quendar::app {

namespace {

double threshold(DeltaStyle style) {
    switch (style) {
        case DeltaStyle::currency: return 0.005;
        case DeltaStyle::count: return 0.5;
        case DeltaStyle::tokens: return 0.5;
        // Points arrive as fractions and are shown times 100: 0.0005 is 0.05 points, half of the
        // one decimal shown.
        case DeltaStyle::points: return 0.0005;
    }
    return 0.5;
}

// Halves go up, 2.5 to 3. Callers pass magnitudes, so negative values don't arise.
int64_t roundedHalfUp(double magnitude) { return core::clampingInt64(std::floor(magnitude + 0.5)); }

}  // namespace

std::optional<std::string> ComparisonText::caption(const ResolvedRange& range,
                                                   const std::optional<RangeComparison>& comparison,
                                                   const core::ZoneClock& clock) {
    if (!comparison) return std::nullopt;
    // The compared days differ from the shown range, as when 1 to 12 June is compared while all of
    // June is shown. A whole month or a Monday-to-Sunday week gets its own wording; other ranges
    // fall through to the day count.
    if (comparison->compared != range) {
        const core::LocalDate start = range.start.coreDate();
        const core::LocalDate end = range.end.coreDate();
        if (start.day() == 1 && end == start.lastOfMonth()) return "vs same days last month";
        if (range.start.daysTo(range.end, clock) == 6 && start.isoWeekday() == 1) return "vs same days last week";
    }
    // Both end days count: 1 to 30 June is 29 days apart but 30 days long.
    const int64_t days = comparison->compared.start.daysTo(comparison->compared.end, clock) + 1;
    if (days == 1) return "vs previous day";
    return "vs previous " + std::to_string(days) + " days";
}

std::optional<std::string> ComparisonText::tooltip(const std::optional<RangeComparison>& comparison,
                                                   const core::ZoneClock& clock) {
    if (!comparison) return std::nullopt;
    return Fmt::range(comparison->compared, clock) + " compared with " + Fmt::range(comparison->previous, clock);
}

std::string ComparisonText::signedDifference(double difference, DeltaStyle style) {
    if (!std::isfinite(difference)) return std::string(Fmt::noValue);
    const double magnitude = std::fabs(difference);
    // Below the threshold the text would show zero, so it gets no sign: a count of −0.3 reads "0",
    // while −0.6 reads "−1".
    const bool unsigned_ = magnitude < threshold(style);
    std::string text;
    switch (style) {
        case DeltaStyle::currency: text = Fmt::currency(magnitude); break;
        case DeltaStyle::count: text = unsigned_ ? "0" : Fmt::integer(roundedHalfUp(magnitude)); break;
        case DeltaStyle::tokens: text = unsigned_ ? "0" : Fmt::compact(roundedHalfUp(magnitude)); break;
        case DeltaStyle::points: text = Fmt::decimal(magnitude * 100, 1, 1) + " pts"; break;
    }
    if (unsigned_) return text;
    return (difference > 0 ? std::string("+") : std::string(Fmt::minusSign)) + text;
}

std::string ComparisonText::signedPercent(double ratio) {
    if (!std::isfinite(ratio)) return std::string(Fmt::noValue);
    // Keeps −0.004 from reading "−0%".
    if (std::fabs(ratio) < 0.005) return Fmt::percent(0, 0);
    return (ratio > 0 ? std::string("+") : std::string(Fmt::minusSign)) + Fmt::percent(std::fabs(ratio), 0);
}

std::optional<std::string> ComparisonText::delta(const ComparedValue& value, DeltaStyle style) {
    if (!value.previous) return std::nullopt;
    const double previous = *value.previous;
    if (value.current == 0 && previous == 0) return std::nullopt;
    const double difference = value.current - previous;
    // Catches an infinite or NaN figure, and a difference that overflows, so a single dash appears
    // without a percentage after it.
    if (!std::isfinite(difference)) return std::string(Fmt::noValue);
    const std::string signedText = signedDifference(difference, style);
    // Points are already a difference of percentages, so no relative change follows.
    if (style == DeltaStyle::points) return signedText;
    // From 100 to 115 the ratio is 0.15, shown as "+15%". A previous figure of 0 would divide by
    // zero, so it reads "new", as does a negative one.
    if (previous > 0) return signedText + std::string(Fmt::middleDot) + signedPercent(difference / previous);
    return signedText + std::string(Fmt::middleDot) + "new";
}

}  // namespace quendar::app
