/*
 * Turns the overview's records into the numbers, labels and lengths that the summary card draws.
 * The headline lookups feed both the single figures and the token total, and the project scale is
 * the divisor for the project bar widths. Everything here is computed from the arguments and the
 * stored data, with no state changed, so calls can come in any order.
 */
#include "Export/SummaryCardData.h"

#include <algorithm>
#include <cmath>

#include "Foundation/Saturating.h"

namespace quendar::app {

namespace {

const HeadlineMetric* firstHeadline(const std::vector<HeadlineMetric>& headlines, HeadlineKind kind) {
    const auto found = std::find_if(headlines.begin(), headlines.end(),
                                    [kind](const HeadlineMetric& headline) { return headline.kind == kind; });
    return found == headlines.end() ? nullptr : &*found;
}

// Without this an infinite value would pass through the std::max calls below and give a bar with
// no usable length.
double zeroIfNotFinite(double value) { return std::isfinite(value) ? value : 0; }

}  // namespace

double SummaryCardData::figure(HeadlineKind kind) const {
    const HeadlineMetric* headline = firstHeadline(overview.headlines, kind);
    return headline ? headline->value.current : 0;
}

std::optional<double> SummaryCardData::change(HeadlineKind kind) const {
    const HeadlineMetric* headline = firstHeadline(overview.headlines, kind);
    // Written as a negated comparison so that a NaN previous value is refused along with zero and
    // negatives. A rise from 100 to 120 gives 0.2.
    if (!headline || !headline->value.previous || !(*headline->value.previous > 0)) return std::nullopt;
    const double previous = *headline->value.previous;
    return (headline->value.current - previous) / previous;
}

double SummaryCardData::totalTokens() const {
    return figure(HeadlineKind::input) + figure(HeadlineKind::output) + figure(HeadlineKind::cacheRead) +
           figure(HeadlineKind::cacheWrite);
}

int64_t SummaryCardData::wholeCount(double figure) { return core::clampingInt64(figure); }

std::vector<ModelShareSlice> SummaryCardData::slices() const {
    const size_t count = std::min(overview.modelShare.size(), shownSlices);
    return {overview.modelShare.begin(), overview.modelShare.begin() + static_cast<ptrdiff_t>(count)};
}

std::vector<ProjectSummary> SummaryCardData::projects() const {
    const size_t count = std::min(overview.topProjects.size(), shownProjects);
    return {overview.topProjects.begin(), overview.topProjects.begin() + static_cast<ptrdiff_t>(count)};
}

std::string SummaryCardData::projectLabel(size_t index) const {
    // An index past the end also falls back to the numbered label, so the name lookup stays in
    // bounds.
    if (showsProjectNames && index < overview.topProjects.size()) return overview.topProjects[index].name;
    return "Project " + std::to_string(index + 1);
}

double SummaryCardData::projectScale() const {
    if (overview.topProjects.empty()) return 1;
    // The floor keeps the scale above zero when the first cost is zero, negative or not finite,
    // because projectBarWidth divides by it.
    return std::max(0.0001, zeroIfNotFinite(overview.topProjects.front().cost));
}

namespace SummaryCardLayout {

double sliceWidth(double share, double barWidth) { return std::max(1.0, zeroIfNotFinite(barWidth * share)); }

double projectBarWidth(double cost, double scale, double columnWidth) {
    return std::max(2.0, zeroIfNotFinite(columnWidth * cost / scale));
}

std::vector<size_t> labelledDays(size_t dayCount) {
    constexpr size_t desired = 5;
    // Rounding up keeps the labels to at most five: 30 days give a stride of 6 and days 0, 6, 12,
    // 18 and 24, while 7 days give a stride of 2 and days 0, 2, 4 and 6.
    const size_t stride = dayCount <= desired ? 1 : (dayCount + desired - 1) / desired;
    std::vector<size_t> days;
    for (size_t day = 0; day < dayCount; day += stride) days.push_back(day);
    return days;
}

}  // namespace SummaryCardLayout

}  // namespace quendar::app
