#include "Style/SmoothCurve.h"

#include <algorithm>
#include <cmath>

namespace quendar::app::SmoothCurve {

namespace {

constexpr double kEpsilon = 1e-12;

double distance(const QPointF& a, const QPointF& b) { return std::hypot(b.x() - a.x(), b.y() - a.y()); }

void appendSegments(QPainterPath& path, const std::vector<QPointF>& points, double alpha) {
    for (const CubicSegment& segment : catmullRom(points, alpha)) path.cubicTo(segment.control1, segment.control2, segment.end);
}

}  // namespace

std::vector<CubicSegment> catmullRom(const std::vector<QPointF>& points, double alpha) {
    std::vector<CubicSegment> segments;
    if (points.size() < 2) return segments;
    segments.reserve(points.size() - 1);
    for (size_t index = 0; index + 1 < points.size(); ++index) {
        const QPointF& p0 = points[index == 0 ? 0 : index - 1];
        const QPointF& p1 = points[index];
        const QPointF& p2 = points[index + 1];
        const QPointF& p3 = points[index + 2 < points.size() ? index + 2 : index + 1];
        // Knot intervals raised to alpha, and their squares.
        const double l01 = std::pow(distance(p0, p1), alpha);
        const double l12 = std::pow(distance(p1, p2), alpha);
        const double l23 = std::pow(distance(p2, p3), alpha);
        const double l01s = l01 * l01;
        const double l12s = l12 * l12;
        const double l23s = l23 * l23;

        QPointF c1 = p1;
        if (l01 > kEpsilon && l12 > kEpsilon) {
            const double a = 2 * l01s + 3 * l01 * l12 + l12s;
            const double n = 3 * l01 * (l01 + l12);
            c1 = (p1 * a - p0 * l12s + p2 * l01s) / n;
        }
        QPointF c2 = p2;
        if (l23 > kEpsilon && l12 > kEpsilon) {
            const double b = 2 * l23s + 3 * l23 * l12 + l12s;
            const double m = 3 * l23 * (l23 + l12);
            c2 = (p2 * b + p1 * l23s - p3 * l12s) / m;
        }
        segments.push_back({c1, c2, p2});
    }
    return segments;
}

QPainterPath path(const std::vector<QPointF>& points, double alpha) {
    QPainterPath curve;
    if (points.empty()) return curve;
    curve.moveTo(points.front());
    appendSegments(curve, points, alpha);
    return curve;
}

QPainterPath band(const std::vector<QPointF>& top, const std::vector<QPointF>& bottom, double alpha) {
    QPainterPath area;
    if (top.empty() || bottom.size() != top.size()) return area;
    area.moveTo(top.front());
    appendSegments(area, top, alpha);
    const std::vector<QPointF> backwards(bottom.rbegin(), bottom.rend());
    area.lineTo(backwards.front());
    appendSegments(area, backwards, alpha);
    area.closeSubpath();
    return area;
}

}  // namespace quendar::app::SmoothCurve

namespace quendar::app::SmoothCurve {

namespace {

int sign(double value) { return value < 0 ? -1 : 1; }

// The slope at the middle point of three, limited so the curve stays monotone on both sides.
double innerSlope(const QPointF& p0, const QPointF& p1, const QPointF& p2) {
    const double h0 = p1.x() - p0.x();
    const double h1 = p2.x() - p1.x();
    if (h0 == 0 || h1 == 0) return 0;
    const double s0 = (p1.y() - p0.y()) / h0;
    const double s1 = (p2.y() - p1.y()) / h1;
    const double p = (s0 * h1 + s1 * h0) / (h0 + h1);
    const double slope = (sign(s0) + sign(s1)) * std::min({std::abs(s0), std::abs(s1), 0.5 * std::abs(p)});
    return std::isfinite(slope) ? slope : 0;
}

// The slope at an end, from the neighbouring point's slope.
double endSlope(const QPointF& from, const QPointF& to, double neighbour) {
    const double h = to.x() - from.x();
    return h != 0 ? (3 * (to.y() - from.y()) / h - neighbour) / 2 : neighbour;
}

}  // namespace

QPainterPath monotone(const std::vector<QPointF>& points) {
    QPainterPath curve;
    if (points.empty()) return curve;
    curve.moveTo(points.front());
    if (points.size() == 2) {
        curve.lineTo(points.back());
        return curve;
    }
    std::vector<double> slopes(points.size(), 0);
    for (size_t index = 1; index + 1 < points.size(); ++index)
        slopes[index] = innerSlope(points[index - 1], points[index], points[index + 1]);
    slopes.front() = endSlope(points[0], points[1], slopes[1]);
    slopes.back() = endSlope(points[points.size() - 2], points.back(), slopes[points.size() - 2]);
    for (size_t index = 0; index + 1 < points.size(); ++index) {
        const QPointF& a = points[index];
        const QPointF& b = points[index + 1];
        const double third = (b.x() - a.x()) / 3;
        curve.cubicTo(QPointF(a.x() + third, a.y() + third * slopes[index]), QPointF(b.x() - third, b.y() - third * slopes[index + 1]), b);
    }
    return curve;
}

}  // namespace quendar::app::SmoothCurve
