/*
 * Checks the geometry behind smoothed charts: stacked boundaries sampled from shares, the closed
 * area between two boundaries, and a monotone curve through points. Smoothing must not invent
 * data, so the tests sample densely between the given points, looking for crossings, overshoot and
 * bumps, and also check that the given points themselves are met.
 */
#include "Style/SmoothCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quendar::app {
namespace {

// Shares of three bands over five buckets, with the swings that made smoothed boundaries leave the
// full height: one band 0 then 1 then 0, another gone for two buckets in the middle.
const std::vector<double> kXs = {0, 40, 80, 120, 160};
// The outer index is the band, the inner one the bucket. Each bucket's shares add up to 1, such as
// 0.9 + 0 + 0.1 in the third, which the full-height check relies on.
const std::vector<std::vector<double>> kShares = {{0.7, 0.25, 0.9, 1.0, 0.0}, {0.0, 0.0, 0.0, 0.0, 0.8}, {0.3, 0.75, 0.1, 0.0, 0.2}};

TEST(SmoothCurveTest, NormalisedStackFillsTheHeightWithoutCrossing) {
    const auto boundaries = SmoothCurve::normalisedStack(kXs, kShares, 2);
    // Three bands have four boundaries, counting the floor at 0 and the top at 1.
    ASSERT_EQ(boundaries.size(), 4u);
    const size_t samples = boundaries[0].size();
    // A width of 160 in steps of at most 2 needs at least 80 intervals.
    EXPECT_GE(samples, 80u);
    for (const auto& boundary : boundaries) ASSERT_EQ(boundary.size(), samples);
    for (size_t sample = 0; sample < samples; ++sample) {
        EXPECT_EQ(boundaries[0][sample].y(), 0);
        EXPECT_EQ(boundaries[3][sample].y(), 1);
        for (size_t band = 0; band < 3; ++band) EXPECT_LE(boundaries[band][sample].y(), boundaries[band + 1][sample].y() + 1e-12);
        if (sample > 0) {
            EXPECT_LE(boundaries[0][sample].x() - boundaries[0][sample - 1].x(), 2 + 1e-9);
        }
    }
    // It passes through every point: at each bucket's x the boundaries are its cumulative shares.
    for (size_t point = 0; point < kXs.size(); ++point) {
        // The exact comparison is intended: sampling has to land on each bucket's x itself, not
        // merely near it.
        const auto at = std::find_if(boundaries[1].begin(), boundaries[1].end(), [&](const QPointF& p) { return p.x() == kXs[point]; });
        ASSERT_NE(at, boundaries[1].end()) << point;
        const size_t sample = static_cast<size_t>(at - boundaries[1].begin());
        EXPECT_NEAR(boundaries[1][sample].y(), kShares[0][point], 1e-12);
        // At x = 160 the first boundary is at 0 and the second at 0 + 0.8 = 0.8.
        EXPECT_NEAR(boundaries[2][sample].y(), kShares[0][point] + kShares[1][point], 1e-12);
    }
    // A band absent from two buckets in a row stays absent between them.
    for (size_t sample = 0; sample < samples; ++sample)
        if (boundaries[1][sample].x() <= 120) {
            // The middle band is 0 in the first four buckets, so its two edges have to coincide up
            // to x = 120 and may part only after it.
            EXPECT_NEAR(boundaries[2][sample].y(), boundaries[1][sample].y(), 1e-12);
        }
}

TEST(SmoothCurveTest, NormalisedStackOfOnePointAndTheBandBetweenBoundaries) {
    const auto single = SmoothCurve::normalisedStack({10}, {{0.25}, {0.75}}, 2);
    ASSERT_EQ(single.size(), 3u);
    ASSERT_EQ(single[1].size(), 1u);
    EXPECT_EQ(single[1][0], QPointF(10, 0.25));
    EXPECT_EQ(single[2][0], QPointF(10, 1));
    // One band still yields its two boundaries when there are no points.
    EXPECT_EQ(SmoothCurve::normalisedStack({}, {{}}, 2).size(), 2u);

    const QPainterPath band = SmoothCurve::band({{0, 10}, {50, 20}, {100, 10}}, {{0, 40}, {50, 50}, {100, 40}});
    // At x = 50 the edges lie at 20 and 50, so 35 is inside while 10 and 60 fall on either side.
    EXPECT_TRUE(band.contains(QPointF(50, 35)));
    EXPECT_FALSE(band.contains(QPointF(50, 10)));
    EXPECT_FALSE(band.contains(QPointF(50, 60)));
    EXPECT_TRUE(SmoothCurve::band({{0, 0}}, {}).isEmpty());
}

TEST(SmoothCurveTest, MonotoneNeverOvershootsAndKeepsFlatStretchesFlat) {
    const QPainterPath curve = SmoothCurve::monotone({{0, 0}, {1, 10}, {2, 10}, {3, 10}, {4, 30}});
    for (int step = 0; step <= 400; ++step) {
        const QPointF point = curve.pointAtPercent(step / 400.0);
        EXPECT_GE(point.y(), -1e-9);
        EXPECT_LE(point.y(), 30 + 1e-9);
        // The points at x = 1, 2 and 3 all have y = 10, so the curve has to stay level there
        // despite the steep climbs before and after.
        if (point.x() >= 1 && point.x() <= 3) {
            EXPECT_NEAR(point.y(), 10, 1e-9) << point.x();
        }
    }
    // Two elements are a move and a line; a cubic segment would add three elements instead of one.
    EXPECT_EQ(SmoothCurve::monotone({{0, 0}, {5, 5}}).elementCount(), 2);
    EXPECT_TRUE(SmoothCurve::monotone({}).isEmpty());
}

}  // namespace
}  // namespace quendar::app
