#include <gtest/gtest.h>

#include "Cube/PeakHours.h"
#include "CubeTestSupport.h"

namespace quendar::core {
namespace {

using namespace testing;

// Epoch milliseconds of a Los Angeles wall time.
int64_t pacific(int64_t year, int64_t month, int64_t dayOfMonth, int64_t hour, int64_t minute = 0, int64_t ms = 0) {
    const ZoneClock la = zoneClock("America/Los_Angeles");
    return la.startOfDay(day(year, month, dayOfMonth)) + hour * kHour + minute * 60000 + ms;
}

TEST(PeakHours, InstantsFromFiveUpToElevenOnWeekdaysArePeak) {
    const PeakHours peak;
    struct Case {
        int64_t instant;
        bool expected;
    };
    // 2026-03-09 is a Monday (after the spring change), 03-13 a Friday.
    const Case cases[] = {
        {pacific(2026, 3, 9, 5), true},
        {pacific(2026, 3, 9, 4, 59, 59999), false},
        {pacific(2026, 3, 13, 10, 59, 59999), true},
        {pacific(2026, 3, 13, 11), false},
        {pacific(2026, 3, 14, 6), false},  // Saturday
        {pacific(2026, 3, 15, 9), false},  // Sunday
    };
    for (const Case& c : cases) EXPECT_EQ(peak.isPeak(c.instant), c.expected) << c.instant;
}

struct ShareCase {
    const char* zone;
    DateRange range;
    std::vector<int> peakHours;  // hours with the share `share`, all others 0
    double share;
};

TEST(PeakHours, HourlySharesFollowTheUserClock) {
    const DateRange januaryWeek(day(2026, 1, 5), day(2026, 1, 11));
    const DateRange julyWeek(day(2026, 7, 6), day(2026, 7, 12));
    const std::vector<ShareCase> cases = {
        {"America/Los_Angeles", januaryWeek, {5, 6, 7, 8, 9, 10}, 5.0 / 7.0},
        {"UTC", januaryWeek, {13, 14, 15, 16, 17, 18}, 5.0 / 7.0},
        {"UTC", julyWeek, {12, 13, 14, 15, 16, 17}, 5.0 / 7.0},
        // Pacific Monday 05:00 is Tokyo Monday 22:00; the hours after midnight fall on Tuesday to Saturday.
        {"Asia/Tokyo", januaryWeek, {22, 23, 0, 1, 2, 3}, 5.0 / 7.0},
        {"America/Los_Angeles", DateRange(day(2026, 1, 10)), {}, 0},              // a Saturday
        {"America/Los_Angeles", DateRange(day(2026, 1, 5)), {5, 6, 7, 8, 9, 10}, 1.0},  // a Monday
    };
    const PeakHours peak;
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.range.description());
        const auto shares = peak.hourlyPeakShare(c.range, zoneClock(c.zone));
        for (int hour = 0; hour < 24; ++hour) {
            const bool isPeak = std::find(c.peakHours.begin(), c.peakHours.end(), hour) != c.peakHours.end();
            EXPECT_DOUBLE_EQ(shares[static_cast<size_t>(hour)], isPeak ? c.share : 0.0) << hour;
        }
    }
}

TEST(PeakHours, FixedFallbackZoneKeepsPeakAnHourLaterInSummer) {
    // Without the Pacific zone peak time is read in UTC-8 all year.
    const PeakHours fixed{ZoneClock(*TimeZone::fixed(-8 * 3600))};
    const PeakHours real;
    const int64_t summerFive = pacific(2026, 7, 6, 5);  // 12:00 UTC
    EXPECT_TRUE(real.isPeak(summerFive));
    EXPECT_FALSE(fixed.isPeak(summerFive));
    EXPECT_TRUE(fixed.isPeak(summerFive + kHour));
    const auto shares = fixed.hourlyPeakShare(DateRange(day(2026, 7, 6), day(2026, 7, 12)), ZoneClock());
    EXPECT_DOUBLE_EQ(shares[13], 5.0 / 7.0);
    EXPECT_DOUBLE_EQ(shares[12], 0.0);
}

}  // namespace
}  // namespace quendar::core
