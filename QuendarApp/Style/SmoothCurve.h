#pragma once
// Smooth curves through chart points: the centripetal Catmull-Rom spline (alpha 0.5), which passes
// through every point without cusps or loops, as cubic Bézier segments, the filled band between two
// such curves that stacked areas are drawn with, and the monotone cubic of line charts.

#include <QPainterPath>
#include <QPointF>

#include <vector>

namespace quendar::app::SmoothCurve {

struct CubicSegment {
    QPointF control1;
    QPointF control2;
    QPointF end;

    friend bool operator==(const CubicSegment&, const CubicSegment&) = default;
};

// One segment from each point to the next; the ends are held by repeating the end points. Points
// that coincide give straight segments.
std::vector<CubicSegment> catmullRom(const std::vector<QPointF>& points, double alpha = 0.5);

// The curve through the points (empty without points).
QPainterPath path(const std::vector<QPointF>& points, double alpha = 0.5);

// The area between the curve through `top` and the curve through `bottom` (the same x positions),
// closed at both ends.
QPainterPath band(const std::vector<QPointF>& top, const std::vector<QPointF>& bottom, double alpha = 0.5);

// The monotone cubic through points of increasing x (Fritsch–Carlson slopes): it never overshoots
// between two points, so a line of fractions stays within their span.
QPainterPath monotone(const std::vector<QPointF>& points);

}  // namespace quendar::app::SmoothCurve
