#include "Style/ChartScales.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace quendar::app {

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
    const double divisor = std::max(1.0, count - paddingInner + paddingOuter * 2);
    return (rangeEnd - rangeStart) / divisor;
}

double BandScale::bandwidth() const { return step() * (1 - paddingInner); }

double BandScale::start(int index) const {
    const double s = step();
    const double first = rangeStart + (rangeEnd - rangeStart - s * (count - paddingInner)) / 2;
    return first + s * index;
}

std::optional<int> BandScale::indexAt(double position) const {
    const double s = step();
    if (count <= 0 || s <= 0 || !std::isfinite(position)) return std::nullopt;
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
    const double last = std::floor(end / step + 1e-9);
    std::vector<double> ticks;
    for (double i = first; i <= last && ticks.size() < 1000; i += 1) ticks.push_back(i * step);
    return ticks;
}

std::pair<double, double> niceDomain(double start, double end, int count) {
    if (!std::isfinite(start) || !std::isfinite(end)) return {0, 0};
    if (start > end) std::swap(start, end);
    for (int round = 0; round < 2; ++round) {
        const double step = niceStep(start, end, count);
        if (step == 0) break;
        start = std::floor(start / step + 1e-9) * step;
        end = std::ceil(end / step - 1e-9) * step;
    }
    return {start, end};
}

int dayAxisTickCount(int dayCount) { return std::min(std::max(dayCount, 2), 7); }

std::vector<int> dayAxisTickIndices(int dayCount) {
    std::vector<int> indices;
    if (dayCount <= 0) return indices;
    const int desired = dayAxisTickCount(dayCount);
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

std::optional<int> roundedCategory(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = std::round(value);  // halves away from zero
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
            scale.range.push_back(Palette::series(next++));
        }
    }
    return scale;
}

}  // namespace ChartScales

}  // namespace quendar::app
