/*
 * Pins down the arithmetic and coding of token counts, the raw names of token kinds, and the
 * equality of compared values. The counts 1 to 5 are all different, so a swapped or skipped field
 * changes a sum or a JSON key. Limits of the 64-bit range and of floating point (negative zero,
 * NaN) get their own checks.
 */
#include "Data/ComparedValue.h"
#include "Data/TokenCounts.h"
#include "Data/TokenKind.h"
#include "Foundation/JsonSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quendar::app;
using Json = quendar::core::json::Json;

TEST(TokenCounts, SumsAllFiveCountsAndSaturates) {
    const TokenCounts counts{1, 2, 3, 4, 5};
    // The two cache write counts are added, 4 + 5 = 9, and enter the total once: 1 + 2 + 3 + 9 =
    // 15.
    EXPECT_EQ(counts.cacheWrite(), 9);
    EXPECT_EQ(counts.total(), 15);
    EXPECT_EQ(count(TokenKind::cacheWrite, counts), 9);
    EXPECT_EQ(count(TokenKind::cacheRead, counts), 3);

    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    // Sums stop at the end of the range instead of wrapping: max + max stays max, and min + -1
    // below stays min.
    const TokenCounts absurd{max, max, 0, max, max};
    EXPECT_EQ(absurd.cacheWrite(), max);
    EXPECT_EQ(absurd.total(), max);
    const TokenCounts negative{std::numeric_limits<int64_t>::min(), -1, 0, 0, 0};
    EXPECT_EQ(negative.total(), std::numeric_limits<int64_t>::min());
}

TEST(TokenCounts, CodesItsFiveKeys) {
    const TokenCounts counts{1, 2, 3, 4, 5};
    const Json encoded = counts;
    EXPECT_EQ(encoded, Json::parse(R"({"input":1,"output":2,"cacheRead":3,"cacheWrite5m":4,"cacheWrite1h":5})"));
    EXPECT_EQ(encoded.get<TokenCounts>(), counts);
    // An unknown key is ignored, while a missing key or a fractional count is a decode error.
    EXPECT_EQ(Json::parse(R"({"input":1,"output":2,"cacheRead":3,"cacheWrite5m":4,"cacheWrite1h":5,"x":0})").get<TokenCounts>(),
              counts);
    EXPECT_THROW(Json::parse(R"({"input":1,"output":2,"cacheRead":3,"cacheWrite5m":4})").get<TokenCounts>(),
                 quendar::core::json::DecodeError);
    EXPECT_THROW(Json::parse(R"({"input":1.5,"output":2,"cacheRead":3,"cacheWrite5m":4,"cacheWrite1h":5})").get<TokenCounts>(),
                 quendar::core::json::DecodeError);
}

TEST(TokenKind, ReadsOnlyItsOwnRawValues) {
    EXPECT_EQ(parseTokenKind("cacheWrite"), TokenKind::cacheWrite);
    // The two cache write durations are separate counts but a single kind, so their own key names
    // are no raw values.
    EXPECT_EQ(parseTokenKind("cacheWrite5m"), std::nullopt);
    EXPECT_EQ(parseTokenKind("Input"), std::nullopt);
    for (TokenKind kind : kAllTokenKinds) EXPECT_EQ(Json(kind).get<TokenKind>(), kind);
    EXPECT_EQ(seriesLabel(TokenKind::cacheRead), "Cache read");
}

TEST(ComparedValue, ComparesNumbersAsNumbers) {
    const std::hash<ComparedValue> hash;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. A missing second value differs from a zero one.
    EXPECT_NE((ComparedValue{1, std::nullopt}), (ComparedValue{1, 0.0}));
    EXPECT_EQ((ComparedValue{0.0, std::nullopt}), (ComparedValue{-0.0, std::nullopt}));
    // 0.0 and -0.0 are equal but have different bits, so hashing the raw bits would break the rule
    // that equal values hash alike.
    EXPECT_EQ(hash(ComparedValue{0.0, std::nullopt}), hash(ComparedValue{-0.0, std::nullopt}));
    EXPECT_EQ(hash(ComparedValue{1, 0.0}), hash(ComparedValue{1, -0.0}));
    const double nan = std::nan("");
    EXPECT_NE((ComparedValue{nan, std::nullopt}), (ComparedValue{nan, std::nullopt}));
    EXPECT_NE((ComparedValue{1, nan}), (ComparedValue{1, nan}));
}
