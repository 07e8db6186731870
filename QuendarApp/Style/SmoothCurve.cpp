/*
 * Computes curves through points that do not overshoot between neighbours, and stacked bands built
 * from them. monotoneSlopes() supplies the slopes for both uses: monotone() turns them into Bézier
 * segments, while normalisedStack() samples each band's thickness with hermite() and scales every
 * sample to a total of 1. Two neighbouring boundary lines from that stack have equal lengths, as
 * band() requires to join them into a closed area.
 */
#include "Style/SmoothCurve.h"

#include <algorithm>
#include <cmath>

namespace quendar::app::SmoothCurve {

namespace {

int sign(double value) { return value < 0 ? -1 : 1; }

// The slope at the middle point of three, limited so the curve stays monotone on both sides.
double innerSlope(const QPointF& p0, const QPointF& p1, const QPointF& p2) {
    const double h0 = p1.x() - p0.x();
    const double h1 = p2.x() - p1.x();
    // Points that share an x have no slope between them, so the curve is kept flat there instead
    // of dividing by zero.
    if (h0 == 0 || h1 == 0) return 0;
    const double s0 = (p1.y() - p0.y()) / h0;
    const double s1 = (p2.y() - p1.y()) / h1;
    const double p = (s0 * h1 + s1 * h0) / (h0 + h1);
    // Opposite signs add up to 0, which makes a peak or dip flat. For (0,0), (1,1), (2,4), s0 is
    // 1, s1 is 3 and p is 2, so the result is 2 * min(1, 3, 1) = 2.
    const double slope = (sign(s0) + sign(s1)) * std::min({std::abs(s0), std::abs(s1), 0.5 * std::abs(p)});
    return std::isfinite(slope) ? slope : 0;
}

// The slope at an end, from the neighbouring point's slope.
double endSlope(const QPointF& from, const QPointF& to, double neighbour) {
    const double h = to.x() - from.x();
    return h != 0 ? (3 * (to.y() - from.y()) / h - neighbour) / 2 : neighbour;
}

// The monotone cubic's slope at every point; two points give the straight line's.
std::vector<double> monotoneSlopes(const std::vector<QPointF>& points) {
    std::vector<double> slopes(points.size(), 0);
    if (points.size() < 2) return slopes;
    if (points.size() == 2) {
        const double h = points[1].x() - points[0].x();
        slopes[0] = slopes[1] = h != 0 ? (points[1].y() - points[0].y()) / h : 0;
        return slopes;
    }
    for (size_t index = 1; index + 1 < points.size(); ++index)
        slopes[index] = innerSlope(points[index - 1], points[index], points[index + 1]);
    // The ends build on the inner slopes, so they come after the loop. For (0,0), (1,1), (2,4)
    // with an inner slope of 2, they are (3 * 1 - 2) / 2 = 0.5 and (3 * 3 - 2) / 2 = 3.5.
    slopes.front() = endSlope(points[0], points[1], slopes[1]);
    slopes.back() = endSlope(points[points.size() - 2], points.back(), slopes[points.size() - 2]);
    return slopes;
}

// The cubic Hermite between two points at `t` in [0, 1] of the way.
double hermite(const QPointF& a, const QPointF& b, double slopeA, double slopeB, double t) {
    // Slopes are per unit of x while t runs from 0 to 1, so both slope terms are scaled by the
    // width.
    const double h = b.x() - a.x();
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * a.y() + (t3 - 2 * t2 + t) * h * slopeA + (-2 * t3 + 3 * t2) * b.y() + (t3 - t2) * h * slopeB;
}

}  // namespace

std::vector<std::vector<QPointF>> normalisedStack(const std::vector<double>& xs, const std::vector<std::vector<double>>& shares,
                                                  double step) {
    const size_t bands = shares.size();
    // There is one more boundary than bands, the lowest being the zero line. With no xs the caller
    // still gets that many lines, all empty.
    std::vector<std::vector<QPointF>> boundaries(bands + 1);
    if (xs.empty()) return boundaries;
    std::vector<std::vector<QPointF>> points(bands);
    std::vector<std::vector<double>> slopes(bands);
    for (size_t band = 0; band < bands; ++band) {
        // Missing shares count as 0 and negative ones are raised to 0, so a thickness can't push a
        // boundary below the one under it.
        for (size_t index = 0; index < xs.size(); ++index)
            points[band].emplace_back(xs[index], index < shares[band].size() ? std::max(0.0, shares[band][index]) : 0.0);
        slopes[band] = monotoneSlopes(points[band]);
    }

    std::vector<double> thickness(bands);
    // Reads the shared thickness vector, which has to be filled for x before each call.
    // Thicknesses 1 and 3 give boundaries at 0, 0.25 and 1; if the sum is 0, all of them lie at 0.
    const auto addSample = [&](double x) {
        double sum = 0;
        for (const double value : thickness) sum += value;
        double level = 0;
        boundaries[0].emplace_back(x, 0);
        for (size_t band = 0; band < bands; ++band) {
            if (sum > 0) level += thickness[band] / sum;
            boundaries[band + 1].emplace_back(x, band + 1 == bands && sum > 0 ? 1.0 : level);
        }
    };
    for (size_t band = 0; band < bands; ++band) thickness[band] = points[band].front().y();
    addSample(xs.front());
    for (size_t index = 0; index + 1 < xs.size(); ++index) {
        const double width = xs[index + 1] - xs[index];
        // Rounding up keeps the spacing within the step: a width of 10 with a step of 4 gives 3
        // samples, about 3.33 apart. A step of 0 or less samples only the given xs.
        const int samples = step > 0 && width > step ? static_cast<int>(std::ceil(width / step)) : 1;
        // Starts at 1 because the interval's left end was already added, by the previous interval
        // or by the call before the loop.
        for (int sample = 1; sample <= samples; ++sample) {
            const double t = static_cast<double>(sample) / samples;
            for (size_t band = 0; band < bands; ++band) {
                const QPointF& a = points[band][index];
                const QPointF& b = points[band][index + 1];
                // The monotone cubic stays within its two ends; the clamp only takes rounding off.
                thickness[band] = sample == samples ? b.y()
                                                    : std::clamp(hermite(a, b, slopes[band][index], slopes[band][index + 1], t),
                                                                 std::min(a.y(), b.y()), std::max(a.y(), b.y()));
            }
            addSample(xs[index] + width * t);
        }
    }
    return boundaries;
}

QPainterPath band(const std::vector<QPointF>& top, const std::vector<QPointF>& bottom) {
    QPainterPath area;
    if (top.empty() || bottom.size() != top.size()) return area;
    area.moveTo(top.front());
    for (size_t index = 1; index < top.size(); ++index) area.lineTo(top[index]);
    // The lower edge runs backwards so that the outline goes round the area instead of crossing
    // it.
    for (auto point = bottom.rbegin(); point != bottom.rend(); ++point) area.lineTo(*point);
    area.closeSubpath();
    return area;
}

QPainterPath monotone(const std::vector<QPointF>& points) {
    QPainterPath curve;
    if (points.empty()) return curve;
    curve.moveTo(points.front());
    if (points.size() == 2) {
        curve.lineTo(points.back());
        return curve;
    }
    const std::vector<double> slopes = monotoneSlopes(points);
    for (size_t index = 0; index + 1 < points.size(); ++index) {
        const QPointF& a = points[index];
        const QPointF& b = points[index + 1];
        // A cubic Bézier leaves its end along the line to the control point, so a control point a
        // third of the width away, raised by slope times that third, gives exactly the wanted
        // slope. From (0,0) with width 3 and slope 2 it is (1,2).
        const double third = (b.x() - a.x()) / 3;
        curve.cubicTo(QPointF(a.x() + third, a.y() + third * slopes[index]), QPointF(b.x() - third, b.y() - third * slopes[index + 1]), b);
    }
    return curve;
}

}  // namespace quendar::app::SmoothCurve
