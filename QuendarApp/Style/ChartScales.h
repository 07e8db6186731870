#pragma once
// The chart kit's pure rules: linear and band scales, round tick values near a desired count,
// stacking, thinning of colliding labels and the hit tests that turn a pointer into a mark.

#include "Data/ModelCatalog.h"
#include "Data/TokenKind.h"
#include "Style/Palette.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace quendar::app {

// Maps a domain of values onto a range of positions. A domain of zero width, and any value that
// is not a finite number, map to the range's start, so no NaN ever reaches the geometry.
struct LinearScale {
    double domainStart = 0;
    double domainEnd = 1;
    double rangeStart = 0;
    double rangeEnd = 1;

    double map(double value) const;
    // The value at a position; the domain's start when the range has zero width.
    double invert(double position) const;

    friend bool operator==(const LinearScale&, const LinearScale&) = default;
};

// Equal bands for categories 0..count-1 across a range, with inner and outer padding given as
// fractions of the step between bands.
struct BandScale {
    int count = 0;
    double rangeStart = 0;
    double rangeEnd = 1;
    double paddingInner = 0;
    double paddingOuter = 0;

    double step() const;
    double bandwidth() const;
    // Leading edge of band i.
    double start(int index) const;
    double center(int index) const { return start(index) + bandwidth() / 2; }
    // The band whose step (band plus the inner gap after it) holds the position; none outside.
    std::optional<int> indexAt(double position) const;

    friend bool operator==(const BandScale&, const BandScale&) = default;
};

namespace ChartMath {

// A round step (1, 2 or 5 times a power of ten) that cuts [start, end] into about `count` parts;
// 0 when the span is empty or not finite.
double niceStep(double start, double end, int count);
// The round values inside [start, end] at the nice step; a single value for an empty span.
std::vector<double> niceTicks(double start, double end, int count);
// [start, end] widened outwards to whole steps, as axes round their bounds. An empty span stays as it is.
std::pair<double, double> niceDomain(double start, double end, int count);

// A value axis's round ticks and the domain they span: the step (1, 2, 2.5 or 5 times a power of
// ten) whose ticks, with the bounds widened to whole steps, come nearest the desired count, erring
// towards more ticks and less empty headroom. 0 to 12 gives 0, 5, 10, 15; 0 to 100 gives steps of 25.
// With a `unit`, only steps that are whole multiples of it (a whole count, a cent) are chosen, so
// labels written to that unit stay distinct and exact: 0 to 2 counts gives 0, 1, 2, not halves.
struct AxisTicks {
    double domainStart = 0;
    double domainEnd = 0;
    std::vector<double> ticks;
    friend bool operator==(const AxisTicks&, const AxisTicks&) = default;
};
AxisTicks axisTicks(double start, double end, int desiredCount, double unit = 0);

// What a value axis's figures are, which decides how each tick is written on its own: counts with
// `Fmt::axisCompact` ("0", "500", "1K", "1.5K"), money with `Fmt::currencyCompact` ("$0", "$2.50",
// "$10", "$1K") and shares with `Fmt::percent` and no decimals ("25%").
enum class AxisValue { count, currency, percent };
// The smallest step whose ticks that writing shows exactly: a whole count, a cent, a percent.
double axisUnit(AxisValue kind);
QString axisLabel(double value, AxisValue kind);
std::vector<QString> axisLabels(const std::vector<double>& ticks, AxisValue kind);

// A ring sector as drawn, in degrees: its straight edges pulled in by `inset` points and its
// corners rounded by `corner`, both measured at the inner radius. A sector too narrow for both
// gives up its corners, then its inset, and is never drawn narrower than `minimumWidth` points
// about its middle, so a 1 % share still shows beside its gaps. An empty span stays empty.
struct SectorSpan {
    double from = 0;
    double to = 0;
    double inset = 0;
    double corner = 0;
    friend bool operator==(const SectorSpan&, const SectorSpan&) = default;
};
SectorSpan sectorSpan(double from, double to, double innerRadius, double inset, double corner, double minimumWidth = 1.5);

// Legend entries placed in reading order: each at its own width (cut to the available width when
// wider), `spacing` apart, starting a new row when the next entry would pass the width, so every
// name stays readable however many there are.
struct FlowPlace {
    int row = 0;
    double x = 0;
    double width = 0;
    friend bool operator==(const FlowPlace&, const FlowPlace&) = default;
};
std::vector<FlowPlace> flowRows(const std::vector<double>& widths, double available, double spacing);

// The day axis asks for at least 2 and at most 7 labels, whatever the number of days.
int dayAxisTickCount(int dayCount);
// Indices of the days that carry a label: every day when they fit, else a whole stride from the first.
std::vector<int> dayAxisTickIndices(int dayCount);

// Stacks values in order: each segment runs from the running total to the total plus the value.
// Negative values stack downwards from zero on their own; non-finite values count as zero.
std::vector<std::pair<double, double>> stackSegments(const std::vector<double>& values);

// Labels as [leading, trailing] spans in order: keeps the first and every later one that starts at
// least `gap` after the last kept one ends. Returns the kept indices.
std::vector<size_t> thinLabels(const std::vector<std::pair<double, double>>& spans, double gap);
// As `thinLabels`, but keeping every k-th label from the first for the smallest k that leaves no two
// closer than `gap`, so the labels kept stay evenly spaced (a date axis never skips one date alone).
std::vector<size_t> evenLabels(const std::vector<std::pair<double, double>>& spans, double gap);

// Labels as [leading, trailing] spans moved left as far as needed to end by `right` (never past
// `left`); then, as `thinLabels`, those that would collide with an earlier one are dropped.
// Returns the kept indices and their spans.
std::vector<std::pair<size_t, std::pair<double, double>>> fitLabels(std::vector<std::pair<double, double>> spans, double left,
                                                                     double right, double gap);

// A pointer's axis value rounded to a whole category, halves away from zero (9.5 gives 10); none
// for a value that is not finite or lies outside the integer range.
std::optional<int> roundedCategory(double value);

}  // namespace ChartMath

// The fixed colours of chart series: one per token kind, and a stable colour per model.
namespace ChartScales {

// "Input", "Output", "Cache read", "Cache write".
QString tokenKindTitle(TokenKind kind);
PaletteColor tokenKindColor(TokenKind kind);
// The four titles and colours in kind order, whatever a chart shows.
QStringList tokenDomain();
std::vector<PaletteColor> tokenRange();

struct ColorScale {
    QStringList domain;
    std::vector<PaletteColor> range;
    friend bool operator==(const ColorScale&, const ColorScale&) = default;
};
// Display names in order; models of another provider take the neutral colour, the others the
// series colours in turn.
ColorScale modelColors(const std::vector<ModelInfo>& models);

}  // namespace ChartScales

}  // namespace quendar::app
