/*
 * Converts instants to the wall clock of a time zone and back, and turns date ranges into instant
 * intervals. A zone is reduced to a sorted table of segments, taken from the system's zone
 * database, a POSIX text or a fixed offset; once built, the table is shared read-only. ZoneClock
 * adds the offset found there to get local dates and hours. In the other direction it asks the
 * zone for the first instant that shows a given local midnight, which also settles midnights that
 * occur twice or not at all.
 */
#include "Foundation/ZoneClock.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <vector>

#include <sys/stat.h>

#include <date/tz.h>
#include <fmt/format.h>

#include "Foundation/Saturating.h"

namespace quendar::core {

// A zone is a table of segments: from begins[i] (epoch seconds) up to begins[i + 1] the zone is
// offsets[i] seconds ahead of GMT. begins[0] is the 64-bit minimum, so every instant has a
// segment. A lookup needs no calendar work and no locking: for the years that usage data spans
// the segment in effect at each UTC midnight is kept per day, beyond them a binary search.
struct TimeZone::Data {
    static constexpr int64_t kIndexFirstDay = 0;          // 1970-01-01
    // 47580 entries of two bytes, so about 95 KB for each zone that has an index.
    static constexpr int64_t kIndexDays = 130 * 366;      // into the 2100s

    std::string identifier;
    // begins, offsets and abbreviations run in parallel, with begins strictly ascending; append
    // keeps them in step.
    std::vector<int64_t> begins;
    std::vector<int64_t> offsets;
    std::vector<std::string> abbreviations;
    // Stays empty for a zone with one segment and until buildDayIndex has run; segmentAt then does
    // without it.
    std::vector<uint16_t> segmentAtDay;

    // Needs at least one segment. The day index gives the segment at UTC midnight, and the loop
    // steps over changes later that day: for a change at 01:00 UTC, a lookup at 00:30 stays on the
    // old segment and one at 01:00 moves to the new one.
    size_t segmentAt(int64_t seconds) const {
        if (begins.size() == 1) return 0;
        // Division truncates toward zero, so a negative remainder takes one day off: second -1 is
        // day -1, not day 0.
        const int64_t day = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0) - kIndexFirstDay;
        if (day >= 0 && day < static_cast<int64_t>(segmentAtDay.size())) {
            size_t i = segmentAtDay[static_cast<size_t>(day)];
            while (i + 1 < begins.size() && begins[i + 1] <= seconds) ++i;
            return i;
        }
        // begins[0] is the int64 minimum, so upper_bound never returns the first element and the
        // subtraction cannot wrap.
        return static_cast<size_t>(std::upper_bound(begins.begin(), begins.end(), seconds) - begins.begin()) - 1;
    }

    // Segments must arrive in time order, since only the last one is ever compared or replaced.
    void append(int64_t begin, int64_t offset, std::string abbreviation) {
        if (!begins.empty()) {
            // A change of neither offset nor abbreviation adds nothing, which keeps the table
            // short.
            if (offsets.back() == offset && abbreviations.back() == abbreviation) return;
            if (begin <= begins.back()) {  // a later rule overrides the same instant
                offsets.back() = offset;
                abbreviations.back() = std::move(abbreviation);
                return;
            }
        }
        // The first segment reaches back to the beginning of time whatever `begin` was passed.
        begins.push_back(begins.empty() ? kInt64Min : begin);
        offsets.push_back(offset);
        abbreviations.push_back(std::move(abbreviation));
    }

    // Called once the segments are complete.
    void buildDayIndex() {
        // One segment needs no index, and more than 65535 would not fit its 16-bit entries; such a
        // zone is searched by bisection instead.
        if (begins.size() <= 1 || begins.size() > UINT16_MAX) return;
        segmentAtDay.resize(kIndexDays);
        // `i` only moves forward, so the whole index takes one pass over days and segments.
        size_t i = 0;
        for (int64_t day = 0; day < kIndexDays; ++day) {
            const int64_t midnight = (kIndexFirstDay + day) * 86400;
            while (i + 1 < begins.size() && begins[i + 1] <= midnight) ++i;
            segmentAtDay[static_cast<size_t>(day)] = static_cast<uint16_t>(i);
        }
    }
};

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// 64800 seconds either way; TimeZone::fixed refuses anything beyond.
constexpr int64_t kMaxFixedOffset = 18 * 3600;
constexpr std::string_view kZoneFolder = "/usr/share/zoneinfo/";
// Years for which a POSIX daylight-saving rule is spelled out as transitions; beyond them the
// zone keeps the offset in effect at the end.
constexpr int64_t kRuleFirstYear = 1800;
// Two transitions for each of the 601 years make 1202, well within what the day index can number.
constexpr int64_t kRuleLastYear = 2400;

// Rounds toward minus infinity where plain division rounds toward zero: -1 / 86400 is 0 with
// remainder -1, so the result is -1. `b` must not be zero.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// 19800 gives "GMT+0530"; seconds are added only when they are not zero. Splitting the magnitude
// rather than the signed value keeps the sign for offsets under an hour: -1800 gives "GMT-0030".
std::string fixedIdentifier(int64_t secondsFromGmt) {
    if (secondsFromGmt == 0) return "GMT";
    const int64_t magnitude = secondsFromGmt < 0 ? -secondsFromGmt : secondsFromGmt;
    std::string text = fmt::format("GMT{}{:02}{:02}", secondsFromGmt < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
    if (magnitude % 60 != 0) text += fmt::format("{:02}", magnitude % 60);
    return text;
}

// Shorter than the identifier: 28800 gives "GMT+8" and 19800 "GMT+5:30". Left-over seconds are not
// shown.
std::string fixedAbbreviation(int64_t secondsFromGmt) {
    if (secondsFromGmt == 0) return "GMT";
    const int64_t magnitude = secondsFromGmt < 0 ? -secondsFromGmt : secondsFromGmt;
    std::string text = fmt::format("GMT{}{}", secondsFromGmt < 0 ? '-' : '+', magnitude / 3600);
    if (magnitude % 3600 != 0) text += fmt::format(":{:02}", magnitude / 60 % 60);
    return text;
}

// A single segment for all time, so no day index is built.
std::shared_ptr<const TimeZone::Data> makeFixed(int64_t secondsFromGmt, std::string identifier) {
    auto data = std::make_shared<TimeZone::Data>();
    data->identifier = std::move(identifier);
    data->append(kInt64Min, secondsFromGmt, fixedAbbreviation(secondsFromGmt));
    return data;
}

// ---- POSIX zone texts ("CET-1CEST,M3.5.0,M10.5.0/3"), as in TZ and at the end of zone files ----

class PosixReader {
public:
    // Keeps only a view, so the text must outlive the reader. A failed read may already have moved
    // the position; callers give up the whole parse then instead of trying another form.
    explicit PosixReader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++pos_;
        return true;
    }

    // Three or more letters, or any text between '<' and '>'.
    std::optional<std::string> name() {
        if (take('<')) {
            const size_t close = text_.find('>', pos_);
            // An unclosed or empty "<>" is no name.
            if (close == std::string_view::npos || close == pos_) return std::nullopt;
            std::string result(text_.substr(pos_, close - pos_));
            pos_ = close + 1;
            return result;
        }
        const size_t begin = pos_;
        while (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        if (pos_ - begin < 3) return std::nullopt;
        return std::string(text_.substr(begin, pos_ - begin));
    }

    // [+-]hh[:mm[:ss]] in seconds; hours up to 167 as the extended rule times allow.
    std::optional<int64_t> duration() {
        // The sign covers the whole duration: "-5:30" is -(5 * 3600 + 30 * 60) = -19800.
        int64_t sign = 1;
        if (take('-'))
            sign = -1;
        else
            take('+');
        const auto hours = number(1, 3);
        if (!hours || *hours > 167) return std::nullopt;
        int64_t total = *hours * 3600;
        // Minutes, then seconds; the first missing ':' ends the duration, so seconds cannot appear
        // without minutes.
        for (int64_t unit : {60, 1}) {
            if (!take(':')) break;
            const auto part = number(2, 2);
            if (!part || *part > 59) return std::nullopt;
            total += *part * unit;
        }
        return sign * total;
    }

    // Stops after maxDigits and leaves further digits unread: "1234" with a limit of 3 yields 123,
    // and the "4" then fails whatever the caller expects next.
    std::optional<int64_t> number(size_t minDigits, size_t maxDigits) {
        const size_t begin = pos_;
        int64_t value = 0;
        while (pos_ < text_.size() && pos_ - begin < maxDigits && std::isdigit(static_cast<unsigned char>(text_[pos_])))
            value = value * 10 + (text_[pos_++] - '0');
        if (pos_ - begin < minDigits) return std::nullopt;
        return value;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// The day a rule names in a year, and the local time of day (seconds) the change happens at.
struct RuleDate {
    // julianNoLeap counts 1 to 365 and never names 29 February, zeroBased counts 0 to 365 and
    // includes it; both use `day`. monthWeekDay uses month, week and weekday, where week 5 means
    // the last such weekday.
    enum class Kind { julianNoLeap, zeroBased, monthWeekDay } kind = Kind::monthWeekDay;
    int64_t day = 0;
    int64_t month = 0;
    int64_t week = 0;
    int64_t weekday = 0;  // 0 = Sunday
    // 02:00 unless the rule gives a time, which may be negative or run past 24 hours and so move
    // the change to another day.
    int64_t time = 2 * 3600;

    int64_t daysSinceEpoch(int64_t year) const {
        // The optional is dereferenced unchecked, so `year` must be one that LocalDate accepts.
        const int64_t january1 = LocalDate::make(year, 1, 1)->daysSinceEpoch();
        switch (kind) {
            case Kind::julianNoLeap:
                // Day 60 is 1 March in every year: 59 days after 1 January, and one more in a leap
                // year to step over 29 February.
                return january1 + day - 1 + (LocalDate::isLeapYear(year) && day >= 60 ? 1 : 0);
            case Kind::zeroBased:
                return january1 + day;
            case Kind::monthWeekDay: {
                const LocalDate first = *LocalDate::make(year, month, 1);
                // ISO numbers Sunday 7, the rules number it 0.
                const int64_t firstWeekday = first.isoWeekday() % 7;
                // First matching weekday, then whole weeks. For the last Sunday of October 2024
                // the 1st is a Tuesday (2): 1 + (0 - 2 + 7) % 7 + 4 * 7 = 34.
                int64_t dayOfMonth = 1 + (weekday - firstWeekday + 7) % 7 + (week - 1) * 7;
                // That 34 is past the 31st and becomes 27. One step back is enough, as the largest
                // possible value, 35, becomes 28, a day every month has.
                if (dayOfMonth > first.daysInMonth()) dayOfMonth -= 7;
                return first.daysSinceEpoch() + dayOfMonth - 1;
            }
        }
        return january1;
    }
};

// Reads "Jn", "Mm.w.d" or a bare "n", each with an optional "/time". The range checks belong here
// because daysSinceEpoch uses the numbers as they are.
std::optional<RuleDate> readRuleDate(PosixReader& reader) {
    RuleDate rule;
    if (reader.take('J')) {
        const auto day = reader.number(1, 3);
        if (!day || *day < 1 || *day > 365) return std::nullopt;
        rule.kind = RuleDate::Kind::julianNoLeap;
        rule.day = *day;
    } else if (reader.take('M')) {
        const auto month = reader.number(1, 2);
        if (!month || *month < 1 || *month > 12 || !reader.take('.')) return std::nullopt;
        const auto week = reader.number(1, 1);
        if (!week || *week < 1 || *week > 5 || !reader.take('.')) return std::nullopt;
        const auto weekday = reader.number(1, 1);
        if (!weekday || *weekday > 6) return std::nullopt;
        rule.kind = RuleDate::Kind::monthWeekDay;
        rule.month = *month;
        rule.week = *week;
        rule.weekday = *weekday;
    } else {
        const auto day = reader.number(1, 3);
        if (!day || *day > 365) return std::nullopt;
        rule.kind = RuleDate::Kind::zeroBased;
        rule.day = *day;
    }
    if (reader.take('/')) {
        const auto time = reader.duration();
        if (!time) return std::nullopt;
        rule.time = *time;
    }
    return rule;
}

// start and end mean something only when daylightName is set.
struct PosixZone {
    std::string standardName;
    int64_t standardOffset = 0;  // seconds ahead of GMT (POSIX writes the opposite sign)
    std::optional<std::string> daylightName;
    int64_t daylightOffset = 0;
    RuleDate start;
    RuleDate end;

    // Transitions of the years first..last in time order, as (instant, in daylight time).
    std::vector<std::pair<int64_t, bool>> transitions(int64_t firstYear, int64_t lastYear) const {
        std::vector<std::pair<int64_t, bool>> result;
        for (int64_t year = firstYear; year <= lastYear; ++year) {
            // Each rule time is read on the clock in force just before the change, so the start
            // takes off the standard offset and the end the daylight one. For
            // "CET-1CEST,M3.5.0,M10.5.0/3" both come out at 01:00 UTC: 02:00 less one hour and
            // 03:00 less two.
            result.emplace_back(start.daysSinceEpoch(year) * kSecondsPerDay + start.time - standardOffset, true);
            result.emplace_back(end.daysSinceEpoch(year) * kSecondsPerDay + end.time - daylightOffset, false);
        }
        // At one instant the end goes first, so a rule that is in daylight time all year stays so.
        std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
            return a.first < b.first || (a.first == b.first && !a.second && b.second);
        });
        return result;
    }
};

// Accepts name and offset, then optionally a daylight name, its offset and two rule dates.
// Anything malformed or left over makes the whole text invalid.
std::optional<PosixZone> parsePosixZone(std::string_view text) {
    PosixReader reader(text);
    PosixZone zone;
    const auto standardName = reader.name();
    const auto standardOffset = standardName ? reader.duration() : std::nullopt;
    // duration() allows up to 167 hours for rule times; a zone offset may be at most 24.
    if (!standardOffset || *standardOffset > 24 * 3600 || *standardOffset < -24 * 3600) return std::nullopt;
    zone.standardName = *standardName;
    // POSIX counts west of Greenwich as positive: "CET-1" reads as -3600 and is stored as +3600.
    zone.standardOffset = -*standardOffset;
    if (reader.atEnd()) return zone;

    zone.daylightName = reader.name();
    if (!zone.daylightName) return std::nullopt;
    // One hour ahead of standard time unless the text gives another offset, so "CET-1CEST" gets
    // 7200.
    zone.daylightOffset = zone.standardOffset + 3600;
    if (!reader.atEnd() && !reader.peek(',')) {
        const auto daylightOffset = reader.duration();
        if (!daylightOffset || *daylightOffset > 24 * 3600 || *daylightOffset < -24 * 3600) return std::nullopt;
        zone.daylightOffset = -*daylightOffset;
    }
    if (reader.atEnd()) {
        // The C library's default for a daylight name without rules: the US rules.
        zone.start = RuleDate{RuleDate::Kind::monthWeekDay, 0, 3, 2, 0, 2 * 3600};
        // The fields are kind, day, month, week, weekday and time: first Sunday of November at
        // 02:00, against the second Sunday of March for the start.
        zone.end = RuleDate{RuleDate::Kind::monthWeekDay, 0, 11, 1, 0, 2 * 3600};
        return zone;
    }
    if (!reader.take(',')) return std::nullopt;
    const auto start = readRuleDate(reader);
    if (!start || !reader.take(',')) return std::nullopt;
    const auto end = readRuleDate(reader);
    if (!end || !reader.atEnd()) return std::nullopt;
    zone.start = *start;
    zone.end = *end;
    return zone;
}

// Continues a table whose last segment begins at `after`.
void appendPosixRule(TimeZone::Data& data, const PosixZone& zone, int64_t firstYear, int64_t after) {
    // Without daylight time the standard offset replaces the segment that begins at `after`, or
    // changes nothing if it is the same.
    if (!zone.daylightName) {
        data.append(after, zone.standardOffset, zone.standardName);
        return;
    }
    for (const auto& [instant, daylight] : zone.transitions(firstYear, kRuleLastYear)) {
        // append would overwrite the last segment with an earlier or equal change, so those the
        // table already covers are skipped.
        if (instant <= after) continue;
        if (daylight)
            data.append(instant, zone.daylightOffset, *zone.daylightName);
        else
            data.append(instant, zone.standardOffset, zone.standardName);
    }
}

std::shared_ptr<const TimeZone::Data> makePosix(std::string_view text) {
    const auto zone = parsePosixZone(text);
    if (!zone) return nullptr;
    auto data = std::make_shared<TimeZone::Data>();
    data->identifier = std::string(text);
    // Standard time covers everything before the first transition of 1800.
    data->append(kInt64Min, zone->standardOffset, zone->standardName);
    appendPosixRule(*data, *zone, kRuleFirstYear, kInt64Min);
    data->buildDayIndex();
    return data;
}

// ---- zones of the system's database ----

// The POSIX rule on the last line of a zone file (version 2 and later), which covers the years
// after the file's last listed transition.
std::optional<std::string> zoneFileFooter(const std::string& name) {
    std::ifstream file(std::string(kZoneFolder) + name, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    const std::string bytes = content.str();
    // Needs the "TZif" mark, a version byte other than zero and a closing newline; older files
    // have no footer.
    if (bytes.size() < 6 || bytes.compare(0, 4, "TZif") != 0 || bytes[4] == '\0' || bytes.back() != '\n')
        return std::nullopt;
    // The search starts just before the closing newline and so finds the one that opens the
    // footer; the text between the two is the rule.
    const size_t open = bytes.rfind('\n', bytes.size() - 2);
    if (open == std::string::npos) return std::nullopt;
    return bytes.substr(open + 1, bytes.size() - open - 2);
}

// Walks the library's segments from the earliest year on, each query starting where the last
// segment ended. An unknown name makes locate_zone throw and gives null here.
std::shared_ptr<const TimeZone::Data> makeFromDatabase(const std::string& name) {
    const date::time_zone* zone = nullptr;
    try {
        zone = date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
    using date::sys_seconds;
    using std::chrono::seconds;
    auto data = std::make_shared<TimeZone::Data>();
    data->identifier = name;
    const sys_seconds last = date::sys_days(date::year::max() / 1 / 1);
    sys_seconds cursor = date::sys_days(date::year::min() / 1 / 1);
    int64_t lastBegin = kInt64Min;
    while (true) {
        const date::sys_info info = zone->get_info(cursor);
        lastBegin = data->begins.empty() ? kInt64Min : info.begin.time_since_epoch().count();
        data->append(lastBegin, info.offset.count(), info.abbrev);
        // The second test ends the walk if a segment does not move the cursor forward, which would
        // otherwise loop forever.
        if (info.end >= last || info.end <= cursor) break;
        cursor = info.end;
    }
    // The library stops at the file's listed transitions (2037 in most files); the footer rule
    // carries daylight saving on past them.
    if (const auto footer = zoneFileFooter(name)) {
        if (const auto rule = parsePosixZone(*footer); rule && rule->daylightName) {
            // Starts in the year of the last listed change, as the rule may have another one later
            // that year. If that change was in October 2037, both of that year's transitions are
            // skipped and March 2038 is the first one added.
            const int64_t fromYear = lastBegin == kInt64Min
                                         ? kRuleFirstYear
                                         : LocalDate::fromDaysSinceEpoch(floorDiv(lastBegin, kSecondsPerDay)).year();
            appendPosixRule(*data, *rule, fromYear, lastBegin);
        }
    }
    data->buildDayIndex();
    return data;
}

// Zones are built once per name and shared.
std::shared_ptr<const TimeZone::Data> databaseZone(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const TimeZone::Data>, std::less<>> zones;
    // Held while a zone is built too, so two threads asking for the same name do not build it
    // twice.
    std::lock_guard lock(mutex);
    if (const auto found = zones.find(name); found != zones.end()) return found->second;
    auto data = makeFromDatabase(name);
    // Failures are not remembered; an unknown name is looked up again each time.
    if (data) zones.emplace(name, data);
    return data;
}

// "GMT", "UTC", "GMT+8", "GMT+0800", "UTC-05:30": east of Greenwich is positive.
std::optional<int64_t> parseFixedIdentifier(std::string_view text) {
    // "GMT+8" gives 28800 and "UTC-05:30" gives -19800. The caller checks the limit on the total
    // offset.
    if (!(text.starts_with("GMT") || text.starts_with("UTC"))) return std::nullopt;
    text.remove_prefix(3);
    if (text.empty()) return 0;
    const int64_t sign = text[0] == '-' ? -1 : 1;
    if (text[0] != '+' && text[0] != '-') return std::nullopt;
    text.remove_prefix(1);
    std::string digits;
    const bool colon = text.find(':') != std::string_view::npos;
    for (char c : text)
        if (c != ':') digits += c;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
    int64_t hours = 0, minutes = 0, seconds = 0;
    if (colon) {
        // hh:mm or hh:mm:ss with one- or two-digit hours.
        const size_t first = text.find(':');
        const std::string_view hourText = text.substr(0, first);
        const std::string_view restText = text.substr(first + 1);
        if (hourText.empty() || hourText.size() > 2) return std::nullopt;
        hours = std::stoll(std::string(hourText));
        const size_t second = restText.find(':');
        const std::string_view minuteText = restText.substr(0, second);
        if (minuteText.size() != 2) return std::nullopt;
        minutes = std::stoll(std::string(minuteText));
        if (second != std::string_view::npos) {
            const std::string_view secondText = restText.substr(second + 1);
            if (secondText.size() != 2) return std::nullopt;
            seconds = std::stoll(std::string(secondText));
        }
    } else if (digits.size() <= 2) {
        hours = std::stoll(digits);
    } else if (digits.size() == 4 || digits.size() == 6) {
        hours = std::stoll(digits.substr(0, 2));
        minutes = std::stoll(digits.substr(2, 2));
        if (digits.size() == 6) seconds = std::stoll(digits.substr(4, 2));
    } else {
        return std::nullopt;
    }
    if (minutes > 59 || seconds > 59) return std::nullopt;
    return sign * (hours * 3600 + minutes * 60 + seconds);
}

}  // namespace

TimeZone::TimeZone() : TimeZone(utc()) {}

TimeZone TimeZone::utc() {
    // What the database holds for "UTC" (one segment, offset 0, abbreviation "UTC"), without
    // loading the database: the date library lists every zone file first, which is most of the
    // start-up time of a short-lived process.
    static const std::shared_ptr<const Data> data = [] {
        struct stat info {};
        // Without a UTC file in the zone folder the zone is a fixed one named "GMT".
        if (::stat((std::string(kZoneFolder) + "UTC").c_str(), &info) != 0) return makeFixed(0, "GMT");
        auto zone = std::make_shared<Data>();
        zone->identifier = "UTC";
        zone->append(kInt64Min, 0, "UTC");
        return std::shared_ptr<const Data>(std::move(zone));
    }();
    return TimeZone(data);
}

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
    if (identifier.empty()) return std::nullopt;
    // The database goes first, so a name it knows keeps its own identifier. Otherwise the offset
    // form is normalised: "UTC-05:30" becomes a zone named "GMT-0530".
    if (auto zone = databaseZone(std::string(identifier))) return TimeZone(std::move(zone));
    if (const auto offset = parseFixedIdentifier(identifier)) return fixed(*offset);
    return std::nullopt;
}

std::optional<TimeZone> TimeZone::fixed(int64_t secondsFromGmt) {
    if (secondsFromGmt < -kMaxFixedOffset || secondsFromGmt > kMaxFixedOffset) return std::nullopt;
    return TimeZone(makeFixed(secondsFromGmt, fixedIdentifier(secondsFromGmt)));
}

// TZ, when set, decides alone: a value that names no usable zone gives UTC and not the machine's
// configured zone.
TimeZone TimeZone::system() {
    if (const char* variable = std::getenv("TZ")) {
        std::string_view text(variable);
        // As in the C library: an empty TZ means UTC, a leading ':' is dropped.
        if (text.empty()) return utc();
        if (text.front() == ':') text.remove_prefix(1);
        std::string name(text);
        if (text.starts_with('/')) {
            // A path such as /etc/localtime: the zone is the file it leads to in the zone folder.
            std::error_code error;
            name = std::filesystem::weakly_canonical(std::filesystem::path(name), error).string();
            if (error || !name.starts_with(kZoneFolder)) return utc();
            name.erase(0, kZoneFolder.size());
        }
        // `text` still points at the variable's own characters; it must now see the name with the
        // folder removed.
        text = name;
        if (!text.empty()) {
            // Names come before POSIX texts, so a text that is also a database name takes the
            // database's history.
            if (auto zone = databaseZone(std::string(text))) return TimeZone(std::move(zone));
            if (auto zone = makePosix(text)) return TimeZone(std::move(zone));
        }
        return utc();
    }
    try {
        if (const date::time_zone* current = date::current_zone())
            if (auto zone = databaseZone(std::string(current->name()))) return TimeZone(std::move(zone));
    } catch (const std::exception&) {
        // no readable /etc/localtime: UTC below
    }
    return utc();
}

const std::string& TimeZone::identifier() const { return data_->identifier; }

int64_t TimeZone::secondsFromGmt(int64_t epochMillis) const {
    // Rounding down puts millisecond -1 into second -1; truncation would put it into second 0,
    // past a change at the epoch.
    return data_->offsets[data_->segmentAt(floorDiv(epochMillis, ZoneClock::millisPerSecond))];
}

std::string TimeZone::abbreviation(int64_t epochMillis) const {
    return data_->abbreviations[data_->segmentAt(floorDiv(epochMillis, ZoneClock::millisPerSecond))];
}

// Tries the offset of each nearby segment and keeps the instants that fall inside that segment.
// With Central European rules, 02:30 on 27 October 2024 occurs at 00:30 and 01:30 UTC, and the
// earlier wins. On 31 March 2024 02:30 does not occur, so the result is the change itself, 01:00
// UTC.
int64_t TimeZone::firstInstantAtOrAfter(int64_t localSeconds) const {
    const Data& d = *data_;
    // Offsets stay within a day of GMT, so every instant showing this wall time lies within two
    // days of it.
    const size_t first = d.segmentAt(saturatingSubtract(localSeconds, 2 * kSecondsPerDay));
    const size_t last = d.segmentAt(saturatingAdd(localSeconds, 2 * kSecondsPerDay));
    auto segmentEnd = [&d](size_t i) { return i + 1 < d.begins.size() ? d.begins[i + 1] : kInt64Max; };

    std::optional<int64_t> earliest;
    for (size_t i = first; i <= last; ++i) {
        const int64_t instant = saturatingSubtract(localSeconds, d.offsets[i]);
        // The last segment has no end, so an instant saturated to the int64 maximum still belongs
        // to it.
        if (d.begins[i] <= instant && (instant < segmentEnd(i) || i + 1 == d.begins.size()))
            earliest = earliest ? std::min(*earliest, instant) : instant;
    }
    if (earliest) return *earliest;
    // The wall time falls into a gap: the change that skips it is the first instant after it.
    for (size_t i = first + 1; i <= last; ++i)
        if (saturatingAdd(d.begins[i], d.offsets[i - 1]) <= localSeconds && localSeconds < saturatingAdd(d.begins[i], d.offsets[i]))
            return d.begins[i];
    // With neither a match nor a gap in the window, the offset comes from reading the local time
    // as if it were GMT.
    return saturatingSubtract(localSeconds, d.offsets[d.segmentAt(localSeconds)]);
}

int64_t ZoneClock::offsetMillis(int64_t epochMillis) const {
    return timeZone_.secondsFromGmt(epochMillis) * millisPerSecond;
}

int64_t ZoneClock::wallMillis(int64_t epochMillis) const { return saturatingAdd(epochMillis, offsetMillis(epochMillis)); }

LocalDate ZoneClock::localDate(int64_t epochMillis) const {
    // Flooring keeps times before 1970 on their own day: one hour before the epoch is 31 December
    // 1969 in GMT.
    return LocalDate::fromDaysSinceEpoch(floorDiv(wallMillis(epochMillis), millisPerDay));
}

int ZoneClock::localHour(int64_t epochMillis) const {
    int64_t intoDay = wallMillis(epochMillis) % millisPerDay;
    // The remainder is negative before 1970; adding a day turns -1 ms into the last millisecond of
    // a day, hour 23.
    if (intoDay < 0) intoDay += millisPerDay;
    return static_cast<int>(intoDay / millisPerHour);
}

LocalDate ZoneClock::today(double nowSeconds) const {
    // Floored before the conversion to an integer, so that a fraction of a millisecond before
    // midnight stays on the earlier day.
    return localDate(clampingInt64(std::floor(nowSeconds * 1000.0)));
}

// A midnight skipped by a clock change gives the instant of the change, and a repeated one its
// first occurrence.
int64_t ZoneClock::startOfDay(const LocalDate& day) const {
    const int64_t localSeconds = saturatingMultiply(day.daysSinceEpoch(), kSecondsPerDay);
    return saturatingMultiply(timeZone_.firstInstantAtOrAfter(localSeconds), millisPerSecond);
}

InstantInterval ZoneClock::interval(const DateRange& range) const {
    // The range includes its last day, so the interval ends where the following day starts. Taking
    // both ends from the zone makes days of 23 or 25 hours come out right: 31 March 2024 under
    // Central European rules runs from 23:00 UTC on the 30th to 22:00 UTC.
    return InstantInterval{startOfDay(range.start()), startOfDay(range.end().adding(1))};
}

std::ostream& operator<<(std::ostream& out, const InstantInterval& interval) {
    return out << '[' << interval.start << ", " << interval.end << ')';
}

}  // namespace quendar::core

size_t std::hash<quendar::core::InstantInterval>::operator()(const quendar::core::InstantInterval& interval) const noexcept {
    const std::hash<int64_t> intHash;
    // The factor makes the two ends count differently, so swapping them normally changes the hash.
    return intHash(interval.start) * 1000003u ^ intHash(interval.end);
}
