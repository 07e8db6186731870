/*
 * Checks how WriteCounts add up: its two counters sum and stop at the int64 maximum, while the
 * optional third value keeps the smaller of those present.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Foundation/Saturating.h"
#include "Store/TrackedFile.h"

using namespace quendar::core;

TEST(WriteCounts, SumKeepsTheEarliestPresentChange) {
    struct Case {
        std::optional<int64_t> left, right, expected;
    };
    const Case cases[] = {
        {std::nullopt, 5, 5},
        {5, std::nullopt, 5},
        {7, 5, 5},
        {5, 7, 5},
        {std::nullopt, std::nullopt, std::nullopt},
        {-3, 0, -3},
    };
    for (const auto& c : cases) {
        const WriteCounts sum = WriteCounts{1, 2, c.left} + WriteCounts{10, 20, c.right};
        EXPECT_EQ(sum, (WriteCounts{11, 22, c.expected}));
    }
    EXPECT_EQ(WriteCounts::zero() + (WriteCounts{0, 0, 5}), (WriteCounts{0, 0, 5}));
}

TEST(WriteCounts, TallySaturates) {
    WriteCounts tally{kInt64Max - 1, 0, std::nullopt};
    // The first counter would pass the maximum by 4 here; the next line then adds 1 to two
    // counters already full, so neither may wrap.
    tally += WriteCounts{5, kInt64Max, std::nullopt};
    tally += WriteCounts{1, 1, std::nullopt};
    EXPECT_EQ(tally, (WriteCounts{kInt64Max, kInt64Max, std::nullopt}));
}
