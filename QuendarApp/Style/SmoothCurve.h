#pragma once
// Smooth curves through chart points: the monotone cubic of line charts, and the normalised stack of
// smooth bands that share-over-time areas are drawn with.

#include <QPainterPath>
#include <QPointF>

#include <vector>

namespace quendar::app::SmoothCurve {

// The boundaries of a stack of shares, smooth and still normalised. `shares[band][point]` are each
// band's fractions at `xs` (summing to 1 at each point). Each band's thickness follows the monotone
// cubic through its fractions, which never dips below zero between points, and the stack is divided
// by its sum at every sample, so bands never cross and always fill 0 to 1. Gives bands + 1
// boundaries (the first all 0, the last all 1) sampled at the same x, at most `step` apart, every
// point's x among them.
std::vector<std::vector<QPointF>> normalisedStack(const std::vector<double>& xs, const std::vector<std::vector<double>>& shares,
                                                  double step);

// The area between two boundaries of the same x samples, closed at both ends.
QPainterPath band(const std::vector<QPointF>& top, const std::vector<QPointF>& bottom);

// The monotone cubic through points of increasing x (Fritsch–Carlson slopes): it never overshoots
// between two points, so a line of fractions stays within their span.
QPainterPath monotone(const std::vector<QPointF>& points);

}  // namespace quendar::app::SmoothCurve
