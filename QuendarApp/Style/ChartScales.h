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
