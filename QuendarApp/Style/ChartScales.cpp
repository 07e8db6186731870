/*
 * Turns values into chart geometry and text without drawing anything or keeping state between
 * calls. The scales convert between values and positions, and the tick functions choose round
 * steps with small tolerances, so that division error never costs a tick at a bound. The label
 * functions take spans already measured by the caller and decide which survive. The colour
 * functions build lists whose titles and colours match by index. Non-finite input is mostly
 * replaced by a fallback or answered with an empty result.
 */
#include "Style/ChartScales.h"

#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace quendar::app {

// Values outside the domain are extrapolated, not clamped. The range may run backwards, as a
// vertical axis needs: domain 0 to 10 on range 200 to 0 puts 2.5 at 200 + 0.25 * -200 = 150.
double LinearScale::map(double value) const {
    const double width = domainEnd - domainStart;
    if (!std::isfinite(value) || !std::isfinite(width) || width == 0) return rangeStart;
    return rangeStart + (value - domainStart) / width * (rangeEnd - rangeStart);
}

double LinearScale::invert(double position) const {
    const double width = rangeEnd - rangeStart;
    if (!std::isfinite(position) || width == 0) return domainStart;
    return domainStart + (position - rangeStart) / width * (domainEnd - domainStart);
}

double BandScale::step() const {
    if (count <= 0) return 0;
    // Counts the range in steps: one per band, less the inner gap the last band doesn't need, plus
    // the outer padding at both ends. Four bands with inner 0.2 and outer 0.1 give 4, so a range
    // of 100 has steps of 25 and bands of 20. The floor of 1 keeps a single padded band from
    // getting a step longer than the range.
    const double divisor = std::max(1.0, count - paddingInner + paddingOuter * 2);
    return (rangeEnd - rangeStart) / divisor;
}

double BandScale::bandwidth() const { return step() * (1 - paddingInner); }

double BandScale::start(int index) const {
    const double s = step();
    // Centres the bands and the gaps between them in the range, which also shares out the space
    // left when the divisor was held at 1. In the example of four bands, the block is 25 * 3.8 =
    // 95 long, so the first band starts at 2.5.
    const double first = rangeStart + (rangeEnd - rangeStart - s * (count - paddingInner)) / 2;
    return first + s * index;
}

std::optional<int> BandScale::indexAt(double position) const {
    const double s = step();
    if (count <= 0 || s <= 0 || !std::isfinite(position)) return std::nullopt;
    // The gap after a band counts as that band, so a pointer moving across the chart doesn't
    // flicker between a hit and none. With steps of 25 from 2.5, position 24 gives 0.86 and so
    // band 0, though that band ends at 22.5.
    const double offset = (position - start(0)) / s;
    if (offset < 0) return std::nullopt;
    const auto index = static_cast<long long>(std::floor(offset));
    if (index >= count) return std::nullopt;
    return static_cast<int>(index);
}

namespace ChartMath {

double niceStep(double start, double end, int count) {
    const double span = std::abs(end - start);
    if (!std::isfinite(span) || span == 0 || count <= 0) return 0;
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double error = raw / power;
    double factor = 1;
    // The thresholds are the geometric means of neighbouring factors: sqrt(50) between 5 and 10,
    // sqrt(10) between 2 and 5, sqrt(2) between 1 and 2. For 0 to 12 in 5 parts, raw is 2.4 and
    // the power 1, so the factor is 2.
    if (error >= std::sqrt(50.0)) {
        factor = 10;
    } else if (error >= std::sqrt(10.0)) {
        factor = 5;
    } else if (error >= std::sqrt(2.0)) {
        factor = 2;
    }
    return factor * power;
}

std::vector<double> niceTicks(double start, double end, int count) {
    if (!std::isfinite(start) || !std::isfinite(end)) return {};
    if (start > end) std::swap(start, end);
    const double step = niceStep(start, end, count);
    if (step == 0) return {start};
    // Whole multiples of the step, so ticks carry no accumulated rounding (0.30000000000000004).
    const double first = std::ceil(start / step - 1e-9);
    // The tolerance keeps a tick that lies on the bound: 0.3 / 0.1 comes out just below 3, and a
    // bare floor would drop it.
    const double last = std::floor(end / step + 1e-9);
    std::vector<double> ticks;
    // The size cap also ends the loop for huge multiples, where adding 1 no longer changes a
    // double.
    for (double i = first; i <= last && ticks.size() < 1000; i += 1) ticks.push_back(i * step);
    return ticks;
}

std::pair<double, double> niceDomain(double start, double end, int count) {
    if (!std::isfinite(start) || !std::isfinite(end)) return {0, 0};
    if (start > end) std::swap(start, end);
    // Widening can lengthen the span enough to call for a larger step, so the rounding runs twice.
    // With a count of 5, 1.5 to 8.5 first becomes 1 to 9 at step 1, then 0 to 10 at step 2.
    for (int round = 0; round < 2; ++round) {
        const double step = niceStep(start, end, count);
        if (step == 0) break;
        start = std::floor(start / step + 1e-9) * step;
        end = std::ceil(end / step - 1e-9) * step;
    }
    return {start, end};
}

namespace {

// Whether `step` is a whole multiple of `unit` (always, without a unit).
bool wholeUnits(double step, double unit) {
    if (!(unit > 0)) return true;
    const double units = step / unit;
    // The lower limit rejects steps that are a tiny fraction of the unit, which would otherwise
    // pass as being close to zero units. The tolerance accepts quotients such as 0.07 / 0.01 that
    // miss the whole number by rounding.
    return units >= 1 - 1e-9 && std::abs(units - std::round(units)) < 1e-6;
}

}  // namespace

AxisTicks axisTicks(double start, double end, int desiredCount, double unit) {
    if (!std::isfinite(start)) start = 0;
    if (!std::isfinite(end)) end = 0;
    if (start > end) std::swap(start, end);
    const double span = end - start;
    const int desired = std::max(desiredCount, 2);
    // An empty span gives one tick and a domain of zero width, which LinearScale maps to its
    // range's start.
    if (!(span > 0) || !std::isfinite(span)) return {start, end, {start}};
    // The power of ten at or below the ideal step; the search below tries it and its two
    // neighbours, four steps each, in ascending order.
    const double rough = std::floor(std::log10(span / (desired - 1)));
    AxisTicks best;
    double bestScore = std::numeric_limits<double>::infinity();
    const auto consider = [&](double step) {
        const double first = std::floor(start / step + 1e-9);
        const double last = std::ceil(end / step - 1e-9);
        const int count = static_cast<int>(last - first) + 1;
        if (count < 2 || count > 50) return;
        // Too few ticks read as an empty axis, too many crowd it; headroom costs a little.
        const double shortfall = count < desired ? (desired - count) * 1.5 : count - desired;
        const double width = (last - first) * step;
        // The lowest score wins: each missing tick costs 1.5, each extra one 1, and headroom less
        // than 0.5 in total. For 0 to 12 with 4 ticks desired, step 5 has 4 ticks and scores 0.5 *
        // 3 / 15 = 0.1, while step 2.5 has 6 and scores 2.02.
        const double score = shortfall + 0.5 * (width - span) / width;
        // A tie keeps the earlier candidate, which is the smaller step.
        if (score < bestScore - 1e-9) {
            bestScore = score;
            best.domainStart = first * step;
            best.domainEnd = last * step;
            best.ticks.clear();
            for (double i = first; i <= last + 0.5; i += 1) best.ticks.push_back(i * step + 0.0);
        }
    };
    for (double exponent = rough - 1; exponent <= rough + 1; exponent += 1) {
        for (const double multiple : {1.0, 2.0, 2.5, 5.0}) {
            const double step = multiple * std::pow(10.0, exponent);
            if (wholeUnits(step, unit)) consider(step);
        }
    }
    // A span smaller than a few units: ticks one unit apart.
    if (best.ticks.empty() && unit > 0) consider(unit);
    return best;
}

double axisUnit(AxisValue kind) {
    switch (kind) {
    case AxisValue::count:
        return 1;
    case AxisValue::currency:
    case AxisValue::percent:
        return 0.01;
    }
    return 0;
}

QString axisLabel(double value, AxisValue kind) {
    switch (kind) {
    case AxisValue::count:
        return qtText(Fmt::axisCompact(value));
    case AxisValue::currency:
        return qtText(Fmt::currencyCompact(value));
    case AxisValue::percent:
        return qtText(Fmt::percent(value, 0));
    }
    return {};
}

std::vector<QString> axisLabels(const std::vector<double>& ticks, AxisValue kind) {
    std::vector<QString> labels;
    for (const double tick : ticks) labels.push_back(axisLabel(tick, kind));
    return labels;
}

SectorSpan sectorSpan(double from, double to, double innerRadius, double inset, double corner, double minimumWidth) {
    constexpr double degrees = 180 / 3.14159265358979323846;
    if (!(to > from) || !(innerRadius > 0)) return {from, from, 0, 0};
    // The sector's arc length at the inner radius, where it is narrowest; inset, corner and
    // minimum width are compared with it in the same points.
    const double width = (to - from) / degrees * innerRadius;
    inset = std::max(0.0, inset);
    corner = std::max(0.0, corner);
    if (width >= 2 * (inset + corner) + minimumWidth) return {from, to, inset, corner};
    // The corners take what is left after the insets and the minimum width. A width of 10 with
    // inset 1, corner 5 and minimum 1.5 gets corners of (10 - 1.5) / 2 - 1 = 3.25.
    if (width - 2 * inset >= minimumWidth) return {from, to, inset, std::max(0.0, (width - minimumWidth) / 2 - inset)};
    if (width >= minimumWidth) return {from, to, (width - minimumWidth) / 2, 0};
    // Too narrow even without insets, so the sector is widened evenly about its middle and reaches
    // past its own from and to.
    const double middle = (from + to) / 2;
    const double half = minimumWidth / 2 / innerRadius * degrees;
    return {middle - half, middle + half, 0, 0};
}

std::vector<FlowPlace> flowRows(const std::vector<double>& widths, double available, double spacing) {
    std::vector<FlowPlace> places;
    const double limit = std::max(0.0, available);
    int row = 0;
    double x = 0;
    for (const double raw : widths) {
        const double width = std::min(std::max(0.0, std::isfinite(raw) ? raw : 0.0), limit);
        // An entry at the start of a row never wraps, so no row is left empty. With 100 available
        // and spacing 10, widths 40, 50 and 30 put the second at x 50, ending exactly at 100, and
        // the third on row 1.
        if (!places.empty() && x > 0 && x + spacing + width > limit + 1e-9) {
            ++row;
            x = 0;
        } else if (!places.empty() && x > 0) {
            x += spacing;
        }
        places.push_back({row, x, width});
        x += width;
    }
    return places;
}

int dayAxisTickCount(int dayCount) { return std::min(std::max(dayCount, 2), 7); }

std::vector<int> dayAxisTickIndices(int dayCount) {
    std::vector<int> indices;
    if (dayCount <= 0) return indices;
    const int desired = dayAxisTickCount(dayCount);
    // Rounds the division up so the labels never exceed the desired number: 30 days with 7 desired
    // give a stride of 5 and six labels, at 0, 5, 10, 15, 20 and 25.
    const int stride = dayCount <= desired ? 1 : (dayCount + desired - 1) / desired;
    for (int index = 0; index < dayCount; index += stride) indices.push_back(index);
    return indices;
}

std::vector<std::pair<double, double>> stackSegments(const std::vector<double>& values) {
    std::vector<std::pair<double, double>> segments;
    segments.reserve(values.size());
    double up = 0;
    double down = 0;
    for (const double raw : values) {
        const double value = std::isfinite(raw) ? raw : 0;
        if (value >= 0) {
            segments.emplace_back(up, up + value);
            up += value;
        } else {
            // The lower end comes first here too, so each pair is ascending whatever the sign: 3,
            // -2, 4 gives (0, 3), (-2, 0), (3, 7).
            segments.emplace_back(down + value, down);
            down += value;
        }
    }
    return segments;
}

std::vector<size_t> thinLabels(const std::vector<std::pair<double, double>>& spans, double gap) {
    std::vector<size_t> kept;
    double lastEnd = 0;
    for (size_t index = 0; index < spans.size(); ++index) {
        if (kept.empty() || spans[index].first >= lastEnd + gap) {
            kept.push_back(index);
            lastEnd = spans[index].second;
        }
    }
    return kept;
}

std::vector<size_t> evenLabels(const std::vector<std::pair<double, double>>& spans, double gap) {
    // A stride as long as the list keeps only the first label, which collides with nothing, so the
    // loop always returns for a list that isn't empty. With gap 6, spans (0, 20), (30, 50), (52,
    // 72), (90, 110) fail at stride 1, since 52 < 56, and keep 0 and 2 at stride 2.
    for (size_t stride = 1; stride <= spans.size(); ++stride) {
        std::vector<size_t> kept;
        bool clear = true;
        for (size_t index = 0; index < spans.size() && clear; index += stride) {
            clear = kept.empty() || spans[index].first >= spans[kept.back()].second + gap;
            kept.push_back(index);
        }
        if (clear) return kept;
    }
    return spans.empty() ? std::vector<size_t>{} : std::vector<size_t>{0};
}

std::vector<std::pair<size_t, std::pair<double, double>>> fitLabels(std::vector<std::pair<double, double>> spans, double left,
                                                                     double right, double gap) {
    for (auto& [start, end] : spans) {
        // The overflow on the right, limited by the room on the left. With bounds 0 and 100, a
        // label at (90, 120) moves by 20 to (70, 100); one wider than the bounds stops at the left
        // and still passes the right.
        const double shift = std::min(std::max(0.0, end - right), std::max(0.0, start - left));
        start -= shift;
        end -= shift;
    }
    std::vector<std::pair<size_t, std::pair<double, double>>> kept;
    for (const size_t index : thinLabels(spans, gap)) kept.emplace_back(index, spans[index]);
    return kept;
}

std::optional<int> roundedCategory(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = std::round(value);  // halves away from zero
    // Checked before the cast, because converting a double outside the range of int is undefined.
    if (rounded < INT_MIN || rounded > INT_MAX) return std::nullopt;
    return static_cast<int>(rounded);
}

}  // namespace ChartMath

namespace ChartScales {

QString tokenKindTitle(TokenKind kind) {
    const std::string_view title = seriesLabel(kind);
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

PaletteColor tokenKindColor(TokenKind kind) {
    switch (kind) {
    case TokenKind::input: return Palette::input;
    case TokenKind::output: return Palette::output;
    case TokenKind::cacheRead: return Palette::cacheRead;
    case TokenKind::cacheWrite: return Palette::cacheWrite;
    }
    return Palette::input;
}

QStringList tokenDomain() {
    QStringList titles;
    for (const TokenKind kind : kAllTokenKinds) titles.append(tokenKindTitle(kind));
    return titles;
}

std::vector<PaletteColor> tokenRange() {
    std::vector<PaletteColor> colors;
    for (const TokenKind kind : kAllTokenKinds) colors.push_back(tokenKindColor(kind));
    return colors;
}

ColorScale modelColors(const std::vector<ModelInfo>& models) {
    ColorScale scale;
    int64_t next = 0;
    for (const ModelInfo& model : models) {
        scale.domain.append(QString::fromStdString(model.displayName));
        if (model.provider == ModelProvider::other) {
            scale.range.push_back(Palette::neutralSeries);
        } else {
            // Only models that take a series colour advance the counter, so a neutral one between
            // two others leaves no hole in the sequence. A model's colour thus depends on its
            // place in the list, and callers must keep the order for colours to stay put.
            scale.range.push_back(Palette::series(next++));
        }
    }
    return scale;
}

}  // namespace ChartScales

}  // namespace quendar::app
