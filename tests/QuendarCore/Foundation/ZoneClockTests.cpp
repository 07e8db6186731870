/*
 * Checks the conversion between epoch milliseconds and local dates, hours and day starts, for
 * fixed offsets, named zones and POSIX zone texts. Some expected values are worked out by hand in
 * UTC; the long sweeps compare with localtime_r instead, after pointing TZ at the same zone. TZ
 * belongs to the whole process, so a test that changes it must not run beside threads that read
 * it.
 */
#include "Foundation/ZoneClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <thread>

#include "Foundation/Saturating.h"
#include "support/DateText.h"

using namespace quendar::core;
using quendar::core::testing::day;

namespace {

constexpr int64_t kHour = ZoneClock::millisPerHour;
constexpr int64_t kDay = ZoneClock::millisPerDay;

// An unknown identifier ends the test with the name in the exception, where dereferencing the
// empty optional would be undefined.
ZoneClock clockIn(const char* identifier) {
    const auto zone = TimeZone::named(identifier);
    if (!zone) throw std::invalid_argument(identifier);
    return ZoneClock(*zone);
}

// The hour is counted in UTC: ("2026-03-08", 5) is 05:00 UTC on that date, whatever zone the test
// is about.
int64_t utcMillisOn(const char* date, int64_t hour = 0) { return day(date).daysSinceEpoch() * kDay + hour * kHour; }

// Sets TZ for one test and restores the previous value afterwards.
class ScopedTz {
public:
    explicit ScopedTz(const char* value) {
        // The text is copied before TZ is set, because setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("TZ")) old_ = old;
        set(value);
    }
    // An empty optional means TZ was not set at all, which is restored by unsetting it. That is
    // not the same as setting it to an empty text.
    ~ScopedTz() { set(old_ ? old_->c_str() : nullptr); }

private:
    static void set(const char* value) {
        if (value)
            setenv("TZ", value, 1);
        else
            unsetenv("TZ");
        // localtime_r is not required to look at TZ again by itself, so without this call
        // libcOffset could still answer for the zone before.
        tzset();
    }
    std::optional<std::string> old_;
};

// The C library's offset for the zone TZ names, the reference our tables must agree with.
int64_t libcOffset(int64_t epochSeconds) {
    const time_t t = static_cast<time_t>(epochSeconds);
    struct tm local {};
    localtime_r(&t, &local);
    // Seconds east of UTC with daylight saving included, the same sign and unit as secondsFromGmt.
    return local.tm_gmtoff;
}

}  // namespace

TEST(ZoneClock, DayAndHourAroundTheEpoch) {
    const ZoneClock utc(TimeZone::utc());
    // One millisecond before the epoch is 23:59:59.999 on the day before. Division that truncates
    // toward zero would put it in hour 0 of 1970-01-01.
    EXPECT_EQ(utc.localDate(-1), day("1969-12-31"));
    EXPECT_EQ(utc.localHour(-1), 23);
    EXPECT_EQ(utc.localDate(0), day("1970-01-01"));
    EXPECT_EQ(utc.localHour(0), 0);

    const ZoneClock pacific(*TimeZone::fixed(-8 * 3600));
    EXPECT_EQ(pacific.offsetMillis(0), -8 * kHour);
    EXPECT_EQ(pacific.wallMillis(0), -8 * kHour);
    // Eight hours west, the epoch falls at 16:00 on December 31, and January 1 begins eight hours
    // after it.
    EXPECT_EQ(pacific.localDate(0), day("1969-12-31"));
    EXPECT_EQ(pacific.localHour(0), 16);
    EXPECT_EQ(pacific.startOfDay(day("1970-01-01")), 8 * kHour);
}

TEST(ZoneClock, ExtremeInstantsDoNotOverflow) {
    const ZoneClock tokyo = clockIn("Asia/Tokyo");
    const ZoneClock pacific(*TimeZone::fixed(-8 * 3600));
    // One zone lies east and one west of UTC, so that adding the offset would overflow at the top
    // for the first and at the bottom for the second.
    for (const ZoneClock* clock : {&tokyo, &pacific}) {
        for (int64_t t : {kInt64Max, kInt64Min, kInt64Max - 1, kInt64Min + 1}) {
            const int hour = clock->localHour(t);
            EXPECT_GE(hour, 0);
            EXPECT_LE(hour, 23);
            (void)clock->localDate(t);
        }
        // The day number times the milliseconds of a day does not fit in 64 bits here, so the
        // start of the day is held at the limit.
        EXPECT_EQ(clock->startOfDay(LocalDate::fromDaysSinceEpoch(kInt64Max)), kInt64Max);
        EXPECT_EQ(clock->startOfDay(LocalDate::fromDaysSinceEpoch(kInt64Min)), kInt64Min);
    }
}

TEST(ZoneClock, TodayFloorsTheMoment) {
    const ZoneClock utc(TimeZone::utc());
    // The moment is given in seconds: -0.0005 is half a millisecond before the epoch and floors to
    // -1 ms, still in 1969. Truncation would give 0 and the wrong day.
    EXPECT_EQ(utc.today(-0.0005), day("1969-12-31"));
    EXPECT_EQ(utc.today(0.0), day("1970-01-01"));
    EXPECT_EQ(utc.today(1772928000.0), day("2026-03-08"));
    // NaN counts as the epoch, while values beyond the range of int64_t milliseconds are held at
    // its ends.
    EXPECT_EQ(utc.today(std::nan("")), day("1970-01-01"));
    EXPECT_EQ(utc.today(std::numeric_limits<double>::infinity()), utc.localDate(kInt64Max));
    EXPECT_EQ(utc.today(-1e300), utc.localDate(kInt64Min));
    // One second before midnight UTC is already 08:59:59 on March 8 in Tokyo.
    EXPECT_EQ(clockIn("Asia/Tokyo").today(1772928000.0 - 1), day("2026-03-08"));
}

TEST(ZoneClock, DaylightSavingDaysLast23And25Hours) {
    const ZoneClock newYork = clockIn("America/New_York");
    const auto hoursOf = [&](const char* date) {
        const InstantInterval i = newYork.interval(DateRange(day(date)));
        return (i.end - i.start) / kHour;
    };
    EXPECT_EQ(hoursOf("2026-03-08"), 23);
    EXPECT_EQ(hoursOf("2026-11-01"), 25);
    EXPECT_EQ(hoursOf("2026-03-09"), 24);
    // Midnight is 05:00 UTC under EST and 04:00 UTC a day later under EDT, which leaves 23 hours
    // between the two starts.
    EXPECT_EQ(newYork.startOfDay(day("2026-03-08")), utcMillisOn("2026-03-08", 5));
    EXPECT_EQ(newYork.startOfDay(day("2026-03-09")), utcMillisOn("2026-03-09", 4));
    // Years past the last change the zone file lists still follow the zone's rule.
    EXPECT_EQ(hoursOf("2040-03-11"), 23);
    EXPECT_EQ(hoursOf("2040-11-04"), 25);
    EXPECT_EQ(newYork.offsetMillis(utcMillisOn("2040-07-01")), -4 * kHour);

    // Local hours one hour apart across a change step by 0 or 2.
    const int64_t spring = utcMillisOn("2026-03-08", 7);  // 03:00 EDT, just after the change
    EXPECT_EQ(newYork.localHour(spring - kHour), 1);
    EXPECT_EQ(newYork.localHour(spring), 3);
    const int64_t fall = utcMillisOn("2026-11-01", 6);  // 01:00 EST, the second 1 o'clock
    // 05:00 UTC is 01:00 EDT and 06:00 UTC is 01:00 EST, so the local hour stays 1 while a whole
    // hour passes.
    EXPECT_EQ(newYork.localHour(fall - kHour), 1);
    EXPECT_EQ(newYork.localHour(fall), 1);
    EXPECT_EQ(newYork.timeZone().abbreviation(spring), "EDT");
    EXPECT_EQ(newYork.timeZone().abbreviation(spring - 1), "EST");
}

TEST(ZoneClock, DaysAreContiguousAndChangeAtLocalMidnight) {
    for (const char* zone : {"America/New_York", "Europe/London", "Australia/Lord_Howe", "America/Santiago",
                             "Asia/Kolkata", "Pacific/Chatham", "America/Havana", "America/Sao_Paulo"}) {
        SCOPED_TRACE(zone);
        const ZoneClock clock = clockIn(zone);
        const DateRange years(day("2017-01-01"), day("2027-12-31"));
        // Carries the end of one day into the next round. Each day must start exactly there, so a
        // gap or an overlap between neighbours fails.
        int64_t previousEnd = clock.startOfDay(years.start());
        for (const LocalDate& date : years.days()) {
            const InstantInterval interval = clock.interval(DateRange(date));
            ASSERT_EQ(interval.start, previousEnd) << date;
            ASSERT_EQ(clock.localDate(interval.start), date) << date;
            // Checking the instants on both sides of the start, and the last one of the day, ties
            // startOfDay and localDate together: the date changes at that millisecond and not near
            // it.
            ASSERT_EQ(clock.localDate(interval.start - 1), date.adding(-1)) << date;
            ASSERT_EQ(clock.localDate(interval.end - 1), date) << date;
            const int64_t length = interval.end - interval.start;
            // Wide enough for the clock changes of these zones, yet narrow enough to catch a day
            // that was skipped or counted twice.
            ASSERT_TRUE(length >= 22 * kHour && length <= 26 * kHour) << date;
            previousEnd = interval.end;
        }
    }
}

TEST(ZoneClock, MidnightsThatDoNotExistOrRepeat) {
    // Sao Paulo sprang from 00:00 to 01:00 on 2018-11-04: the day begins at 01:00 (-02:00).
    const ZoneClock saoPaulo = clockIn("America/Sao_Paulo");
    // 03:00 UTC would be 00:00 at the old offset of -03:00, the midnight that was skipped, and is
    // 01:00 at the new one.
    EXPECT_EQ(saoPaulo.startOfDay(day("2018-11-04")), utcMillisOn("2018-11-04", 3));
    EXPECT_EQ(saoPaulo.localHour(utcMillisOn("2018-11-04", 3)), 1);
    // Havana falls back from 01:00 to 00:00: midnight happens twice, the day starts at the first.
    const ZoneClock havana = clockIn("America/Havana");
    // The first midnight is 04:00 UTC at -04:00, the second 05:00 UTC at -05:00. Starting at the
    // second would lose an hour of the day and leave 24.
    EXPECT_EQ(havana.startOfDay(day("2026-11-01")), utcMillisOn("2026-11-01", 4));
    const InstantInterval fallBack = havana.interval(DateRange(day("2026-11-01")));
    EXPECT_EQ(fallBack.end - fallBack.start, 25 * kHour);
}

TEST(ZoneClock, IntervalsCoverWholeRanges) {
    const ZoneClock berlin = clockIn("Europe/Berlin");
    const InstantInterval march = berlin.interval(DateRange(day("2026-03-01"), day("2026-03-31")));
    // The two ends use different offsets, since the clocks change on March 29: March 1 begins at
    // +01:00, so 23:00 UTC the evening before, and April 1 at +02:00, so 22:00 UTC on March 31.
    EXPECT_EQ(march.start, utcMillisOn("2026-02-28", 23));
    EXPECT_EQ(march.end, utcMillisOn("2026-03-31", 22));
    EXPECT_TRUE(march.contains(march.start));
    EXPECT_FALSE(march.contains(march.end));
    EXPECT_TRUE(march.contains(march.end - 1));
    EXPECT_FALSE(march.contains(march.start - 1));
    // The interval keeps its ends as given.
    const InstantInterval reversed{10, 5};
    EXPECT_EQ(reversed.start, 10);
    // An instant would have to be at or after 10 and also before 5, so 7 is outside although it
    // lies between the two numbers.
    EXPECT_FALSE(reversed.contains(7));
}

TEST(ZoneClock, OffsetsAgreeWithTheCLibrary) {
    // Every day at 12:00 UTC, 1900 to 2100, in zones with odd histories.
    for (const char* zone : {"America/New_York", "Europe/Dublin", "Australia/Lord_Howe", "Asia/Kathmandu",
                             "America/Godthab", "Africa/Casablanca", "Pacific/Apia", "Europe/Moscow"}) {
        SCOPED_TRACE(zone);
        const ScopedTz tz(zone);
        const TimeZone timeZone = *TimeZone::named(zone);
        // Samples one day in three, about 24,500 instants per zone. ASSERT stops the test at the
        // first mismatch instead of reporting thousands.
        for (int64_t d = day("1900-01-01").daysSinceEpoch(); d <= day("2100-12-31").daysSinceEpoch(); d += 3) {
            const int64_t seconds = d * 86400 + 43200;
            ASSERT_EQ(timeZone.secondsFromGmt(seconds * 1000), libcOffset(seconds)) << LocalDate::fromDaysSinceEpoch(d);
        }
    }
}

TEST(ZoneClock, NamedAndFixedZones) {
    EXPECT_EQ(TimeZone::utc().identifier(), "UTC");
    EXPECT_EQ(TimeZone().identifier(), "UTC");
    EXPECT_EQ(ZoneClock().timeZone(), TimeZone::utc());
    EXPECT_EQ(TimeZone::named("Europe/Berlin")->identifier(), "Europe/Berlin");
    // Identifiers are matched exactly, including case. Paths that climb out of the zone folder or
    // start at the root are refused, and so is a GMT offset followed by other characters.
    for (const char* unknown : {"", "Nope/Zone", "../../etc/passwd", "/usr/share/zoneinfo/UTC", "europe/berlin", "GMT+1x"})
        EXPECT_FALSE(TimeZone::named(unknown).has_value()) << unknown;

    struct Case {
        const char* name;
        int64_t offset;
        const char* identifier;
    };
    // A minus sign means west of UTC here, the opposite of the POSIX texts further down, where
    // JST-9 is nine hours east. The identifier is brought into one form, GMT with two digits each
    // for hours and minutes; seconds appear when there are any, as in -10815 = -(3 * 3600 + 15).
    const Case fixedCases[] = {
        {"GMT+0800", 28800, "GMT+0800"}, {"GMT-8", -28800, "GMT-0800"},  {"UTC+05:30", 19800, "GMT+0530"},
        {"GMT-0930", -34200, "GMT-0930"}, {"UTC-03:00:15", -10815, "GMT-030015"},
    };
    for (const auto& c : fixedCases) {
        const auto zone = TimeZone::named(c.name);
        ASSERT_TRUE(zone.has_value()) << c.name;
        EXPECT_EQ(zone->secondsFromGmt(0), c.offset) << c.name;
        EXPECT_EQ(zone->identifier(), c.identifier) << c.name;
    }
    EXPECT_EQ(TimeZone::fixed(0)->identifier(), "GMT");
    EXPECT_EQ(TimeZone::fixed(-28800)->abbreviation(0), "GMT-8");
    EXPECT_EQ(TimeZone::fixed(19800)->abbreviation(0), "GMT+5:30");
    // The limit of 18 hours is itself allowed. The smallest int64_t has no positive counterpart,
    // so a range check that negated it would overflow.
    EXPECT_TRUE(TimeZone::fixed(18 * 3600).has_value());
    EXPECT_FALSE(TimeZone::fixed(18 * 3600 + 1).has_value());
    EXPECT_FALSE(TimeZone::fixed(kInt64Min).has_value());
}

TEST(ZoneClock, SystemZoneFollowsTz) {
    struct Case {
        const char* tz;
        const char* identifier;
    };
    // A leading colon is dropped and a path into the zone folder is cut down to the identifier. An
    // empty or unknown value falls back to UTC.
    const Case named[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {":Asia/Tokyo", "Asia/Tokyo"},
        {":/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"", "UTC"},
        {"Not/AZone", "UTC"},
    };
    for (const auto& c : named) {
        const ScopedTz tz(c.tz);
        // TZ changes from row to row within one process, so a zone remembered from the first call
        // would fail the next row.
        EXPECT_EQ(TimeZone::system().identifier(), c.identifier) << '"' << c.tz << '"';
    }
}

TEST(ZoneClock, PosixZoneTextsInTzMatchTheCLibrary) {
    // The texts cover the forms a rule can take: none given, month-week-day dates, J days that
    // never count February 29, plain day numbers that start at 0 and do count it, change times
    // below zero, and a second offset that is behind the first.
    for (const char* text : {"JST-9", "UTC+05:30", "<+0545>-5:45", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT",
                             "AEST-10AEDT,M10.1.0,M4.1.0/3", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "IST-1GMT0,M10.5.0,M3.5.0/1",
                             "XST3XDT,J60/2,J300/2", "YST3YDT2,59,299", "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1"}) {
        SCOPED_TRACE(text);
        const ScopedTz tz(text);
        const TimeZone zone = TimeZone::system();
        EXPECT_EQ(zone.identifier(), text);
        for (int64_t d = day("1995-01-01").daysSinceEpoch(); d <= day("2045-12-31").daysSinceEpoch(); ++d) {
            // Several hours a day, so that a change applied some hours early or late shows up and
            // not just one on the wrong date.
            for (int64_t hour : {1, 3, 5, 13}) {
                const int64_t seconds = d * 86400 + hour * 3600;
                ASSERT_EQ(zone.secondsFromGmt(seconds * 1000), libcOffset(seconds)) << LocalDate::fromDaysSinceEpoch(d);
            }
        }
    }
}

TEST(ZoneClock, OneClockServesManyThreads) {
    const ZoneClock clock = clockIn("Europe/Paris");
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized afterwards: each thread writes its own
    // element, so the sums need no lock.
    std::vector<int64_t> sums(4, 0);
    for (size_t i = 0; i < sums.size(); ++i) {
        // The index is captured by value, because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, i] {
            // 200,000 quarter hours are about 5.7 years, so the threads cross many daylight saving
            // changes of the zone at the same time.
            for (int64_t q = 0; q < 200'000; ++q) {
                const int64_t t = utcMillisOn("2026-01-01") + q * ZoneClock::millisPerQuarterHour;
                sums[i] += clock.localHour(t) + clock.localDate(t).day();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The threads did the same work, so a differing sum means that one of them got a wrong hour or
    // date from the shared clock.
    for (int64_t sum : sums) EXPECT_EQ(sum, sums[0]);
}
