#pragma once
// Everything the one-page summary card shows, and the pure rules that turn it into the card's
// figures, texts and bar lengths: the headline figures and their changes, the token total, the
// first four model slices, the first five projects with their labels, and the image's file name.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Data/OverviewRecords.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

struct SummaryCardData {
    OverviewData overview;
    std::string rangeText;   // the resolved range's title, top right
    std::string filterText;  // what narrows the filter, one line; may be empty
    core::ZoneClock calendar;  // the filter's zone
    int64_t generatedAt = 0;  // epoch milliseconds
    bool showsProjectNames = false;

    static constexpr size_t shownSlices = 4;
    static constexpr size_t shownProjects = 5;

    // The current value of the first headline of the kind; 0 without one.
    double figure(HeadlineKind kind) const;
    // (current − previous) / previous of the first headline of the kind, when its previous value is
    // above 0; else none.
    std::optional<double> change(HeadlineKind kind) const;
    // Input, output, cache-read and cache-write figures together (subagent tokens apart).
    double totalTokens() const;

    // A count figure as a whole number (fraction dropped; 0 when it is no number).
    static int64_t wholeCount(double figure);

    // The first four model slices and the first five projects.
    std::vector<ModelShareSlice> slices() const;
    std::vector<ProjectSummary> projects() const;
    // The project's name, or "Project " and its place from 1 when names are off.
    std::string projectLabel(size_t index) const;
    // What a full-width project bar stands for: the first project's cost (at least 0.0001); 1 for none.
    double projectScale() const;

    friend bool operator==(const SummaryCardData&, const SummaryCardData&) = default;
};

namespace SummaryCardLayout {

// A model slice's segment: its share of the bar's width, at least 1 point.
double sliceWidth(double share, double barWidth);
// A project's bar: its cost against the scale across the column, at least 2 points.
double projectBarWidth(double cost, double scale, double columnWidth);
// The days that carry a label on the chart's axis: about five, evenly spread from the first.
std::vector<size_t> labelledDays(size_t dayCount);

}  // namespace SummaryCardLayout

}  // namespace quendar::app
