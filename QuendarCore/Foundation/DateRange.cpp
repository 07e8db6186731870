/*
 * Does the calendar arithmetic behind day ranges and turns presets, text and JSON into them. The
 * two-date constructor sorts its ends, and the parsers and builders go through it, so the other
 * methods rely on start not lying after end. A preset passes through resolve, which picks a static
 * builder or, for all time, weighs the stored data's dates against today.
 */
#include "Foundation/DateRange.h"

#include <algorithm>
#include <ostream>

#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

DateRange::DateRange(const LocalDate& start, const LocalDate& end)
    : start_(std::min(start, end)), end_(std::max(start, end)) {}

// Text without ".." is read as one day. Otherwise both halves must parse and a second ".." is
// refused, while reversed ends such as 2026-03-31..2026-03-01 come out sorted by the constructor.
std::optional<DateRange> DateRange::parseIso(std::string_view text) {
    constexpr std::string_view separator = "..";
    const size_t first = text.find(separator);
    if (first == std::string_view::npos) {
        const auto day = LocalDate::parseIso(text);
        return day ? std::optional(DateRange(*day)) : std::nullopt;
    }
    const std::string_view rest = text.substr(first + separator.size());
    if (rest.find(separator) != std::string_view::npos) return std::nullopt;
    const auto start = LocalDate::parseIso(text.substr(0, first));
    const auto end = LocalDate::parseIso(rest);
    if (!start || !end) return std::nullopt;
    return DateRange(*start, *end);
}

DateRange DateRange::monthContaining(const LocalDate& day) { return DateRange(day.firstOfMonth(), day.lastOfMonth()); }

DateRange DateRange::weekContaining(const LocalDate& day) {
    // ISO weekdays run from Monday = 1 to Sunday = 7, so a Thursday (4) steps back 3 days and a
    // Monday steps back none.
    const LocalDate monday = day.adding(-(day.isoWeekday() - 1));
    return DateRange(monday, monday.adding(6));
}

DateRange DateRange::lastDays(int64_t n, const LocalDate& endingOn) {
    // Both ends count, so n = 7 goes back only 6 days. Raising n to 1 before subtracting also
    // keeps the lowest int64 value from overflowing.
    return DateRange(endingOn.adding(-(std::max<int64_t>(n, 1) - 1)), endingOn);
}

DateRange DateRange::previousMonthBefore(const LocalDate& day) {
    // The day before the 1st lies in the previous month whatever its length: 2026-03-15 goes to
    // 03-01, then 02-28, and so gives all of February.
    return monthContaining(day.firstOfMonth().adding(-1));
}

std::vector<LocalDate> DateRange::days() const {
    std::vector<LocalDate> result;
    const int64_t count = dayCount();
    // The reservation is capped at 65536 days so that a huge range does not claim its memory up
    // front; the vector still grows past that if needed.
    result.reserve(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
    const int64_t first = start_.daysSinceEpoch();
    for (int64_t i = 0; i < count; ++i) result.push_back(LocalDate::fromDaysSinceEpoch(saturatingAdd(first, i)));
    return result;
}

// One is added because both ends belong to the range: the 1st to the 31st are 30 days apart but 31
// days long.
int64_t DateRange::dayCount() const { return saturatingAdd(start_.daysUntil(end_), 1); }

DateRange DateRange::previous() const {
    // For 2026-03-10..2026-03-12 the count is 3, which gives 03-07..03-09, touching this range
    // without overlapping it.
    return DateRange(start_.adding(-dayCount()), start_.adding(-1));
}

DateRange DateRange::clipped(const LocalDate& day) const {
    if (start_ <= day && day < end_) return DateRange(start_, day);
    return *this;
}

bool DateRange::isWholeMonth() const {
    // The year is compared too, or 2025-03-01..2026-03-31 would pass as a single month.
    return start_.day() == 1 && end_.year() == start_.year() && end_.month() == start_.month() &&
           end_.day() == end_.daysInMonth();
}

DateRange DateRange::toDatePrevious(const LocalDate& today) const {
    const DateRange clip = clipped(today);
    // An unchanged range means today is outside it or on its last day, so there is no partial
    // period to match and the full preceding span is used.
    if (clip == *this) return previous();
    const int64_t elapsed = clip.start_.daysUntil(clip.end_);
    if (isWholeMonth()) {
        // Months differ in length, so the end is held inside the earlier month. On 2026-03-30 29
        // days have elapsed; February 1 plus 29 would reach March 2 and is cut to February 28.
        const DateRange before = previousMonthBefore(start_);
        return DateRange(before.start_, std::min(before.start_.adding(elapsed), before.end_));
    }
    // Other ranges compare equally long beginnings: for the week 2026-03-09..03-15 on 03-11, two
    // days have elapsed and the result is 03-02..03-04.
    const LocalDate p = previous().start_;
    return DateRange(p, p.adding(elapsed));
}

std::string DateRange::description() const { return start_.description() + ".." + end_.description(); }

std::ostream& operator<<(std::ostream& out, const DateRange& range) { return out << range.description(); }

void to_json(json::Json& out, const DateRange& range) {
    out = json::Json{{"start", range.start()}, {"end", range.end()}};
}

void from_json(const json::Json& in, DateRange& range) {
    // Both ends are read before the range is assigned, so a missing or malformed key throws and
    // leaves the target as it was.
    const LocalDate start = json::require(in, "start").get<LocalDate>();
    const LocalDate end = json::require(in, "end").get<LocalDate>();
    range = DateRange(start, end);
}

namespace {

struct PresetName {
    RangePreset preset;
    std::string_view raw;
};

// Read in both directions, by toString and parseRangePreset, so a new preset needs a row here or
// it has no name and cannot be parsed.
constexpr PresetName kPresetNames[] = {
    {RangePreset::today, "today"},          {RangePreset::yesterday, "yesterday"},
    {RangePreset::thisWeek, "week"},        {RangePreset::thisMonth, "month"},
    {RangePreset::previousMonth, "last-month"}, {RangePreset::last7Days, "7d"},
    {RangePreset::last30Days, "30d"},       {RangePreset::last90Days, "90d"},
    {RangePreset::allTime, "all"},
};

// No data day before this one: the same floor the log decoder puts on timestamps.
constexpr int64_t kDataFloorYear = 2020;

DateRange resolveAllTime(const LocalDate& today, const std::optional<LocalDate>& firstDataDate,
                         const std::optional<LocalDate>& lastDataDate) {
    const LocalDate first = firstDataDate.value_or(today);
    const LocalDate last = lastDataDate.value_or(today);
    const LocalDate floor = *LocalDate::make(kDataFloorYear, 1, 1);
    // The start is the first data day, but no earlier than the floor and no later than today: data
    // from 2019 starts at 2020-01-01. If today itself precedes the floor, the start is today.
    const LocalDate start = std::max(std::min(first, today), std::min(today, floor));
    // The end is at least today and at most tomorrow, so a last data day far ahead cannot stretch
    // the range. Without data both ends are today.
    const LocalDate end = std::max(std::min(last, today.adding(1)), today);
    return DateRange(start, end);
}

}  // namespace

std::string_view toString(RangePreset preset) {
    for (const auto& entry : kPresetNames)
        if (entry.preset == preset) return entry.raw;
    return {};
}

std::optional<RangePreset> parseRangePreset(std::string_view text) {
    for (const auto& entry : kPresetNames)
        if (entry.raw == text) return entry.preset;
    return std::nullopt;
}

DateRange resolve(RangePreset preset, const LocalDate& today, const std::optional<LocalDate>& firstDataDate,
                  const std::optional<LocalDate>& lastDataDate) {
    switch (preset) {
        case RangePreset::today:
            return DateRange(today);
        case RangePreset::yesterday:
            return DateRange(today.adding(-1));
        case RangePreset::thisWeek:
            return DateRange::weekContaining(today);
        case RangePreset::thisMonth:
            return DateRange::monthContaining(today);
        case RangePreset::previousMonth:
            return DateRange::previousMonthBefore(today);
        case RangePreset::last7Days:
            return DateRange::lastDays(7, today);
        case RangePreset::last30Days:
            return DateRange::lastDays(30, today);
        case RangePreset::last90Days:
            return DateRange::lastDays(90, today);
        case RangePreset::allTime:
            return resolveAllTime(today, firstDataDate, lastDataDate);
    }
    return DateRange(today);
}

std::ostream& operator<<(std::ostream& out, RangePreset preset) { return out << toString(preset); }

void to_json(json::Json& out, const RangePreset& preset) { out = std::string(toString(preset)); }

void from_json(const json::Json& in, RangePreset& preset) {
    // A value that is not a string counts as unparsed, so it raises the same DecodeError as an
    // unknown name.
    const auto parsed = in.is_string() ? parseRangePreset(in.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) throw json::DecodeError("unknown range preset " + in.dump());
    preset = *parsed;
}

}  // namespace quendar::core

size_t std::hash<quendar::core::DateRange>::operator()(const quendar::core::DateRange& range) const noexcept {
    // The start's hash is multiplied before the XOR; otherwise equal ends would cancel out and
    // every one-day range would hash to 0.
    const std::hash<quendar::core::LocalDate> dateHash;
    return dateHash(range.start()) * 1000003u ^ dateHash(range.end());
}
