#include "Style/SmoothCurve.h"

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
