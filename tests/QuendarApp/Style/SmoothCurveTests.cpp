#include "Style/SmoothCurve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quendar::app {
namespace {

bool finite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

TEST(SmoothCurveTest, PassesThroughEveryPointAndIsStraightForTwo) {
    const std::vector<QPointF> points = {{0, 10}, {10, 0}, {30, 20}, {40, 5}};
    const auto segments = SmoothCurve::catmullRom(points);
    ASSERT_EQ(segments.size(), 3u);
    for (size_t i = 0; i < segments.size(); ++i) EXPECT_EQ(segments[i].end, points[i + 1]);
    // Ends are held: the first control sits on the first point, the last on the last.
    EXPECT_EQ(segments.front().control1, points.front());
    EXPECT_EQ(segments.back().control2, points.back());
    // An inner point's two controls lie on one line through it (the curve is smooth there).
    const QPointF in = points[1] - segments[0].control2;
    const QPointF out = segments[1].control1 - points[1];
    EXPECT_NEAR(in.x() * out.y() - in.y() * out.x(), 0, 1e-9);

    const auto straight = SmoothCurve::catmullRom({{0, 0}, {10, 10}});
    ASSERT_EQ(straight.size(), 1u);
    EXPECT_EQ(straight[0].control1, QPointF(0, 0));
    EXPECT_EQ(straight[0].control2, QPointF(10, 10));
    EXPECT_TRUE(SmoothCurve::catmullRom({{1, 1}}).empty());
}

TEST(SmoothCurveTest, CoincidentPointsGiveNoNaN) {
    for (const auto& segment : SmoothCurve::catmullRom({{5, 5}, {5, 5}, {5, 5}, {6, 7}})) {
        EXPECT_TRUE(finite(segment.control1));
        EXPECT_TRUE(finite(segment.control2));
    }
    const QPainterPath band = SmoothCurve::band({{0, 0}, {0, 0}, {10, 0}}, {{0, 5}, {0, 5}, {10, 5}});
    EXPECT_TRUE(std::isfinite(band.boundingRect().width()));
    EXPECT_TRUE(SmoothCurve::band({{0, 0}}, {}).isEmpty());
}

TEST(SmoothCurveTest, BandFillsBetweenItsTwoCurves) {
    const QPainterPath band = SmoothCurve::band({{0, 10}, {50, 20}, {100, 10}}, {{0, 40}, {50, 50}, {100, 40}});
    EXPECT_TRUE(band.contains(QPointF(50, 35)));
    EXPECT_FALSE(band.contains(QPointF(50, 10)));
    EXPECT_FALSE(band.contains(QPointF(50, 60)));
}

TEST(SmoothCurveTest, MonotoneNeverOvershootsAndKeepsFlatStretchesFlat) {
    const QPainterPath curve = SmoothCurve::monotone({{0, 0}, {1, 10}, {2, 10}, {3, 10}, {4, 30}});
    for (int step = 0; step <= 400; ++step) {
        const QPointF point = curve.pointAtPercent(step / 400.0);
        EXPECT_GE(point.y(), -1e-9);
        EXPECT_LE(point.y(), 30 + 1e-9);
        if (point.x() >= 1 && point.x() <= 3) EXPECT_NEAR(point.y(), 10, 1e-9) << point.x();
    }
    EXPECT_EQ(SmoothCurve::monotone({{0, 0}, {5, 5}}).elementCount(), 2);
    EXPECT_TRUE(SmoothCurve::monotone({}).isEmpty());
}

}  // namespace
}  // namespace quendar::app
