#pragma once
// Time zones and the clock that turns epoch-millisecond instants into local days and hours of a
// zone, and local days back into instants.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/DateRange.h"
#include "Foundation/LocalDate.h"

namespace quendar::core {

// A half-open span of epoch milliseconds: start is inside, end is the first instant after.
// The two values are kept as given, never reordered.
struct InstantInterval {
    int64_t start = 0;
    int64_t end = 0;

    bool contains(int64_t instant) const { return start <= instant && instant < end; }

    friend bool operator==(const InstantInterval&, const InstantInterval&) = default;
};

std::ostream& operator<<(std::ostream& out, const InstantInterval& interval);

// A time zone of the system's time zone database, or a fixed offset from GMT. Cheap to copy
// (shared immutable data) and safe to use from any thread.
class TimeZone {
public:
    struct Data;

    // UTC.
    TimeZone();

    // The zone "UTC" (a fixed zone of offset 0 when the database lacks it).
    static TimeZone utc();
    // The zone named by TZ when set (a database name, ":name", a path into the zone folder, or a
    // POSIX zone text), else the one /etc/localtime names, else UTC. Read anew on every call.
    static TimeZone system();
    // A zone of the database by name ("Europe/Berlin", "UTC"), or a fixed zone written as
    // "GMT", "GMT+0800", "UTC-05:30" and the like; absent when no such zone exists.
    static std::optional<TimeZone> named(std::string_view identifier);
    // A zone always at this offset, without daylight saving; absent beyond 18 hours either way.
    static std::optional<TimeZone> fixed(int64_t secondsFromGmt);

    // The database name, or "GMT", "GMT+0800", "GMT-0530" for fixed zones.
    const std::string& identifier() const;
    // Offset from GMT in whole seconds at the instant.
    int64_t secondsFromGmt(int64_t epochMillis) const;
    // Short name in effect at the instant ("CET", "EDT"); "GMT+8"-style for fixed zones; may be
    // empty or numeric ("+0530") when the database has none.
    std::string abbreviation(int64_t epochMillis) const;
    // The first instant, in epoch seconds, whose local wall time is at or after `localSeconds`
    // (seconds since 1970-01-01T00:00 counted as if local time were UTC). Of two instants with
    // that wall time the earlier; a wall time that does not exist gives the end of its gap.
    int64_t firstInstantAtOrAfter(int64_t localSeconds) const;

    friend bool operator==(const TimeZone& a, const TimeZone& b) { return a.identifier() == b.identifier(); }

private:
    explicit TimeZone(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

    std::shared_ptr<const Data> data_;
};

// Local days and hours of instants in one zone (proleptic Gregorian calendar). An immutable value:
// copies are cheap and any number of threads may use one at once.
class ZoneClock {
public:
    static constexpr int64_t millisPerSecond = 1000;
    static constexpr int64_t millisPerMinute = 60000;
    static constexpr int64_t millisPerHour = 3600000;
    static constexpr int64_t millisPerDay = 86400000;
    static constexpr int64_t millisPerQuarterHour = 900000;

    ZoneClock() = default;  // UTC
    explicit ZoneClock(TimeZone timeZone) : timeZone_(std::move(timeZone)) {}

    const TimeZone& timeZone() const { return timeZone_; }

    // The zone's offset from UTC at the instant, in whole seconds times 1000.
    int64_t offsetMillis(int64_t epochMillis) const;
    // The instant plus its offset: local wall-clock time counted as if it were UTC.
    int64_t wallMillis(int64_t epochMillis) const;
    LocalDate localDate(int64_t epochMillis) const;
    // 0 to 23.
    int localHour(int64_t epochMillis) const;
    // The local day of a moment given in seconds since 1970 (floored to milliseconds, clamped).
    LocalDate today(double nowSeconds) const;
    // First instant of the local day; a midnight that does not exist gives the first valid
    // instant after it.
    int64_t startOfDay(const LocalDate& day) const;
    // startOfDay(range.start) up to startOfDay(the day after range.end): whole local days, so a
    // day lasts 23 or 25 hours across a daylight-saving change and consecutive days meet.
    InstantInterval interval(const DateRange& range) const;

    friend bool operator==(const ZoneClock& a, const ZoneClock& b) { return a.timeZone_ == b.timeZone_; }

private:
    TimeZone timeZone_;
};

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::InstantInterval> {
    size_t operator()(const quendar::core::InstantInterval& interval) const noexcept;
};
