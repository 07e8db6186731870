/*
 * Pins the behaviour of inclusive day ranges and of the named presets that resolve to them. Many
 * expected ranges are written as ISO text and read through a local helper, so the parser takes
 * part in much of the checking and a fault in it shows up across the tests. The current day is
 * handed in as an argument, which keeps results independent of the clock.
 */
#include "Foundation/DateRange.h"

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"
#include "support/DateText.h"

using namespace quendar::core;
using quendar::core::testing::day;

namespace {

// Throws on unreadable text, so a mistyped expectation fails its test instead of reading an empty
// optional.
DateRange range(const char* text) {
    const auto parsed = DateRange::parseIso(text);
    if (!parsed) throw std::invalid_argument(text);
    return *parsed;
}

}  // namespace

TEST(DateRange, ConstructionOrdersTheEnds) {
    // Both ends count, so 1 to 31 March is 31 days and a single date has a dayCount of 1. The ends
    // are passed in reverse here and must come out swapped.
    const DateRange r(day("2026-03-31"), day("2026-03-01"));
    EXPECT_EQ(r.start(), day("2026-03-01"));
    EXPECT_EQ(r.end(), day("2026-03-31"));
    EXPECT_EQ(r.dayCount(), 31);
    EXPECT_EQ(r.description(), "2026-03-01..2026-03-31");
    const auto days = range("2024-02-27..2024-03-01").days();
    EXPECT_EQ(days, (std::vector{day("2024-02-27"), day("2024-02-28"), day("2024-02-29"), day("2024-03-01")}));
    EXPECT_EQ(DateRange(day("2026-01-05")).dayCount(), 1);
}

TEST(DateRange, ParsesTwoDatesOrOne) {
    EXPECT_EQ(DateRange::parseIso("2026-01-05"), DateRange(day("2026-01-05")));
    EXPECT_EQ(DateRange::parseIso("2026-01-05..2026-01-05"), DateRange(day("2026-01-05")));
    // Reversed dates are put in order, not refused. The texts below fail on their form or on a
    // date that does not exist, such as 30 February.
    EXPECT_EQ(DateRange::parseIso("2026-01-31..2026-01-01"), range("2026-01-01..2026-01-31"));
    for (const char* bad : {"2026-01-05...2026-01-09", "2026-01-05..", "..2026-01-05", "2026-01-05..2026-01-06..2026-01-07",
                            "2026-01-05....2026-01-06", "2026-01-05 .. 2026-01-06", "2026-02-30..2026-03-01", "", ".."}) {
        EXPECT_FALSE(DateRange::parseIso(bad).has_value()) << '"' << bad << '"';
    }
}

TEST(DateRange, CalendarSpans) {
    // Weeks run from Monday to Sunday: 8 March 2026 is a Sunday and closes the week that began on
    // the 2nd. A week may cross into another year, as the one holding 1 January does.
    EXPECT_EQ(DateRange::weekContaining(day("2026-03-08")), range("2026-03-02..2026-03-08"));
    EXPECT_EQ(DateRange::weekContaining(day("2026-03-02")), range("2026-03-02..2026-03-08"));
    EXPECT_EQ(DateRange::weekContaining(day("2026-01-01")), range("2025-12-29..2026-01-04"));
    EXPECT_EQ(DateRange::monthContaining(day("2024-02-10")), range("2024-02-01..2024-02-29"));
    EXPECT_EQ(DateRange::previousMonthBefore(day("2026-01-15")), range("2025-12-01..2025-12-31"));
    EXPECT_EQ(DateRange::previousMonthBefore(day("2026-03-31")), range("2026-02-01..2026-02-28"));
    // Counts below 1 act as 1. The last day is included, so 7 days up to the 8th start on the 2nd.
    for (int64_t n : {-5, 0, 1}) EXPECT_EQ(DateRange::lastDays(n, day("2026-03-08")), DateRange(day("2026-03-08")));
    EXPECT_EQ(DateRange::lastDays(7, day("2026-03-08")), range("2026-03-02..2026-03-08"));
}

TEST(DateRange, PreviousAndClipped) {
    const DateRange march = range("2026-03-01..2026-03-31");
    // The period before has the same length and ends the day before the start: 31 days back from
    // 28 February reach 29 January, not 1 February.
    EXPECT_EQ(march.previous(), range("2026-01-29..2026-02-28"));
    EXPECT_EQ(DateRange(day("2026-03-01")).previous(), DateRange(day("2026-02-28")));

    // Clipping moves the end back when the day falls inside the range. A day before the start
    // leaves the range whole, since cutting there would leave nothing.
    EXPECT_EQ(march.clipped(day("2026-02-27")), march);
    EXPECT_EQ(march.clipped(day("2026-03-31")), march);
    EXPECT_EQ(march.clipped(day("2026-04-02")), march);
    EXPECT_EQ(march.clipped(day("2026-03-01")), DateRange(day("2026-03-01")));
    EXPECT_EQ(march.clipped(day("2026-03-15")), range("2026-03-01..2026-03-15"));

    EXPECT_TRUE(march.contains(day("2026-03-01")));
    EXPECT_TRUE(march.contains(day("2026-03-31")));
    EXPECT_FALSE(march.contains(day("2026-04-01")));
}

TEST(DateRange, WholeMonths) {
    EXPECT_TRUE(range("2024-02-01..2024-02-29").isWholeMonth());
    EXPECT_FALSE(range("2023-02-01..2023-03-01").isWholeMonth());
    EXPECT_FALSE(range("2026-03-02..2026-03-31").isWholeMonth());
    EXPECT_FALSE(range("2026-03-01..2026-03-30").isWholeMonth());
    // First and last day fit a March here, but the years differ, so comparing month numbers alone
    // is not enough.
    EXPECT_FALSE(range("2025-03-01..2026-03-31").isWholeMonth());
}

TEST(DateRange, ToDatePrevious) {
    struct Case {
        const char* range;
        const char* today;
        const char* expected;
    };
    // Elapsed days include today: on 15 March they are 15, giving 1 to 15 February. On 30 March
    // the 30 days exceed February and stop at the 28th. The last row spans 31 days without being a
    // calendar month, so its comparison starts with the 31 days before it, on 7 February.
    const Case cases[] = {
        // A whole month running through today compares with the start of the month before.
        {"2026-03-01..2026-03-31", "2026-03-15", "2026-02-01..2026-02-15"},
        {"2026-03-01..2026-03-31", "2026-03-30", "2026-02-01..2026-02-28"},
        {"2026-03-01..2026-03-31", "2026-03-01", "2026-02-01..2026-02-01"},
        // Finished or not yet begun: the dayCount days before it.
        {"2026-03-01..2026-03-31", "2026-03-31", "2026-01-29..2026-02-28"},
        {"2026-03-01..2026-03-31", "2026-04-10", "2026-01-29..2026-02-28"},
        {"2026-03-01..2026-03-31", "2026-02-10", "2026-01-29..2026-02-28"},
        {"2026-01-01..2026-01-31", "2026-01-10", "2025-12-01..2025-12-10"},
        // Any other range: as many elapsed days at the start of the previous period.
        {"2026-03-02..2026-03-08", "2026-03-04", "2026-02-23..2026-02-25"},
        {"2026-03-10..2026-04-09", "2026-03-10", "2026-02-07..2026-02-07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " on " + c.today);
        EXPECT_EQ(range(c.range).toDatePrevious(day(c.today)), range(c.expected));
    }
}

TEST(DateRange, JsonForm) {
    const json::Json encoded = range("2026-03-01..2026-03-31");
    EXPECT_EQ(encoded, json::Json::parse(R"({"start":"2026-03-01","end":"2026-03-31"})"));
    EXPECT_EQ(encoded.get<DateRange>(), range("2026-03-01..2026-03-31"));
    // An unordered stored range is read ordered.
    EXPECT_EQ(json::Json::parse(R"({"start":"2026-03-31","end":"2026-03-01"})").get<DateRange>(),
              range("2026-03-01..2026-03-31"));
    EXPECT_THROW((void)json::Json::parse(R"({"start":"2026-03-01"})").get<DateRange>(), json::DecodeError);
    EXPECT_THROW((void)json::Json::parse(R"({"start":"2026-03-01","end":"03/31/2026"})").get<DateRange>(),
                 json::DecodeError);
}

TEST(RangePreset, RawValuesRoundTripExactly) {
    const std::vector<std::string_view> raw = {"today", "yesterday", "week", "month", "last-month",
                                               "7d",    "30d",       "90d",  "all"};
    // The loop indexes both lists, so a length mismatch must stop the test here. The order of the
    // presets is pinned as well as their texts.
    ASSERT_EQ(kAllRangePresets.size(), raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(toString(kAllRangePresets[i]), raw[i]);
        EXPECT_EQ(parseRangePreset(raw[i]), kAllRangePresets[i]);
        const json::Json encoded = kAllRangePresets[i];
        EXPECT_EQ(encoded, json::Json(std::string(raw[i])));
        EXPECT_EQ(encoded.get<RangePreset>(), kAllRangePresets[i]);
    }
    // Matching is exact in case and spacing, and an enumerator name such as thisWeek is not
    // accepted in place of its stored text.
    for (const char* bad : {"Today", "7D", " 7d", "7d ", "", "thisWeek", "last_month"})
        EXPECT_FALSE(parseRangePreset(bad).has_value()) << bad;
    EXPECT_THROW((void)json::Json("weekly").get<RangePreset>(), json::DecodeError);
    EXPECT_THROW((void)json::Json(7).get<RangePreset>(), json::DecodeError);
}

TEST(RangePreset, ResolvesAgainstToday) {
    // Week and month run to the end of their period, past today, while the last-N presets end
    // today and count it: the 90 days are 20 in December, then 31, 28 and 11.
    const LocalDate today = day("2026-03-11");  // a Wednesday
    EXPECT_EQ(resolve(RangePreset::today, today), DateRange(today));
    EXPECT_EQ(resolve(RangePreset::yesterday, today), DateRange(day("2026-03-10")));
    EXPECT_EQ(resolve(RangePreset::thisWeek, today), range("2026-03-09..2026-03-15"));
    EXPECT_EQ(resolve(RangePreset::thisMonth, today), range("2026-03-01..2026-03-31"));
    EXPECT_EQ(resolve(RangePreset::previousMonth, today), range("2026-02-01..2026-02-28"));
    EXPECT_EQ(resolve(RangePreset::last7Days, today), range("2026-03-05..2026-03-11"));
    EXPECT_EQ(resolve(RangePreset::last30Days, today), range("2026-02-10..2026-03-11"));
    EXPECT_EQ(resolve(RangePreset::last90Days, today), range("2025-12-12..2026-03-11"));
    EXPECT_EQ(resolve(RangePreset::previousMonth, day("2026-01-15")), range("2025-12-01..2025-12-31"));
    EXPECT_EQ(resolve(RangePreset::thisMonth, day("2024-02-10")), range("2024-02-01..2024-02-29"));
    // Only allTime reads the data dates.
    EXPECT_EQ(resolve(RangePreset::last7Days, today, day("2021-01-01"), day("2021-02-01")),
              range("2026-03-05..2026-03-11"));
}

TEST(RangePreset, AllTimeKeepsTheDataDaysNearToday) {
    const LocalDate today = day("2026-03-11");
    struct Case {
        std::optional<LocalDate> first, last;
        const char* expected;
    };
    // With no data the range is today alone. The start is held between 2020-01-01 and today. The
    // end is today, or tomorrow when the last data day is later than today, so 16 March gives the
    // 12th.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "2026-03-11..2026-03-11"},
        {day("2023-06-01"), day("2026-03-10"), "2023-06-01..2026-03-11"},
        {day("2019-05-01"), day("2026-03-11"), "2020-01-01..2026-03-11"},
        {day("2024-01-01"), day("2026-03-16"), "2024-01-01..2026-03-12"},
        {day("2024-01-01"), day("2025-03-11"), "2024-01-01..2026-03-11"},
        // Data days after today (a clock set back) still give a range ending today or tomorrow.
        {day("2026-04-01"), day("2026-05-01"), "2026-03-11..2026-03-12"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve(RangePreset::allTime, today, c.first, c.last), range(c.expected));
    // Before the floor's year the start is held at today.
    EXPECT_EQ(resolve(RangePreset::allTime, day("2019-06-01"), day("2019-01-01"), std::nullopt),
              DateRange(day("2019-06-01")));
}
