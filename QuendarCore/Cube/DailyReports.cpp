/*
 * Converts the daily and hourly usage reports to and from JSON and hashes them. Each writer has a
 * reader that asks for the same keys, so a key renamed on one side alone makes reading fail. A
 * profile converts its buckets and its averaging mode through the conversions defined here, while
 * dates and usage measures bring their own. The readers fill the target field by field, so when
 * one of the report structs fails to decode, the fields before the bad one have already been
 * overwritten. The hash functions start from one field, or from zero, and fold in the others one
 * after another.
 */
#include "Cube/DailyReports.h"

#include <limits>

#include "Cube/ValueSupport.h"
#include "Foundation/JsonSupport.h"

namespace quendar::core {

namespace {

// Reads the number as 64 bits and checks it before narrowing, so with a 32-bit int 2147483648
// throws instead of turning into a negative number. Only the fit in an int is checked, not whether
// the value makes sense as an hour or weekday.
int requireSmallInt(const json::Json& in, std::string_view key) {
    const int64_t value = json::requireInt64(in, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw json::DecodeError("\"" + std::string(key) + "\" is out of range");
    return static_cast<int>(value);
}

}  // namespace

// These words are the stored form and must match the ones parseHourlyAveraging accepts. Any value
// other than calendarDays comes out as "active", so a new mode needs its own case here and there.
std::string_view toString(HourlyAveraging averaging) {
    return averaging == HourlyAveraging::calendarDays ? "calendar" : "active";
}

// The match is exact and case-sensitive: "Calendar" gives nullopt, which leaves it to the caller
// to decide whether that is an error.
std::optional<HourlyAveraging> parseHourlyAveraging(std::string_view text) {
    if (text == "calendar") return HourlyAveraging::calendarDays;
    if (text == "active") return HourlyAveraging::activeDays;
    return std::nullopt;
}

void to_json(json::Json& out, const DailyUsage& value) { out = json::Json{{"date", value.date}, {"usage", value.usage}}; }

void from_json(const json::Json& in, DailyUsage& value) {
    value.date = json::require(in, "date").get<LocalDate>();
    value.usage = json::require(in, "usage").get<UsageMeasure>();
}

void to_json(json::Json& out, const HourlyAveraging& value) { out = std::string(toString(value)); }

void from_json(const json::Json& in, HourlyAveraging& value) {
    // Checked first so that a number or null is reported as a DecodeError, and the get calls below
    // can rely on a string.
    if (!in.is_string()) throw json::DecodeError("an hourly averaging must be a string");
    auto parsed = parseHourlyAveraging(in.get<std::string>());
    if (!parsed) throw json::DecodeError("Unknown hourly averaging \"" + in.get<std::string>() + "\"");
    // Assigned only after parsing succeeded, so an unknown word leaves the target as it was.
    value = *parsed;
}

void to_json(json::Json& out, const HourlyBucket& value) {
    out = json::Json{{"hour", value.hour},
                     {"averageTurns", value.averageTurns},
                     {"averageOutputTokens", value.averageOutputTokens},
                     {"averageTokens", value.averageTokens},
                     {"averageCost", value.averageCost},
                     {"total", value.total},
                     {"peakShare", value.peakShare},
                     {"isPeak", value.isPeak}};
}

// The averages and the peak fields are taken as stored; nothing is recomputed from the total or
// compared with it.
void from_json(const json::Json& in, HourlyBucket& value) {
    value.hour = requireSmallInt(in, "hour");
    value.averageTurns = json::requireDouble(in, "averageTurns");
    value.averageOutputTokens = json::requireDouble(in, "averageOutputTokens");
    value.averageTokens = json::requireDouble(in, "averageTokens");
    value.averageCost = json::requireDouble(in, "averageCost");
    value.total = json::require(in, "total").get<UsageMeasure>();
    value.peakShare = json::requireDouble(in, "peakShare");
    value.isPeak = json::requireBool(in, "isPeak");
}

void to_json(json::Json& out, const HourlyProfile& value) {
    out = json::Json{{"buckets", value.buckets},
                     {"averaging", value.averaging},
                     {"dayCount", value.dayCount},
                     {"timeZoneIdentifier", value.timeZoneIdentifier},
                     {"peakTurnShare", value.peakTurnShare},
                     {"peakCostShare", value.peakCostShare}};
}

void from_json(const json::Json& in, HourlyProfile& value) {
    // Each element goes through the HourlyBucket reader, so one bad bucket fails the whole
    // profile. An empty array is accepted.
    value.buckets = json::require(in, "buckets").get<std::vector<HourlyBucket>>();
    value.averaging = json::require(in, "averaging").get<HourlyAveraging>();
    // Kept at 64 bits, unlike hour and weekday, so it needs no range check.
    value.dayCount = json::requireInt64(in, "dayCount");
    value.timeZoneIdentifier = json::requireString(in, "timeZoneIdentifier");
    value.peakTurnShare = json::requireDouble(in, "peakTurnShare");
    value.peakCostShare = json::requireDouble(in, "peakCostShare");
}

void to_json(json::Json& out, const WeekdayHourCell& value) {
    out = json::Json{{"weekday", value.weekday}, {"hour", value.hour}, {"usage", value.usage}};
}

void from_json(const json::Json& in, WeekdayHourCell& value) {
    value.weekday = requireSmallInt(in, "weekday");
    value.hour = requireSmallInt(in, "hour");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
}

}  // namespace quendar::core

using namespace quendar::core;
using quendar::core::detail::hashDouble;
using quendar::core::detail::hashMixValue;

size_t std::hash<DailyUsage>::operator()(const DailyUsage& value) const noexcept {
    return hashMixValue(std::hash<LocalDate>{}(value.date), value.usage);
}

size_t std::hash<HourlyBucket>::operator()(const HourlyBucket& value) const noexcept {
    size_t h = std::hash<int>{}(value.hour);
    h = hashDouble(h, value.averageTurns);
    h = hashDouble(h, value.averageOutputTokens);
    h = hashDouble(h, value.averageTokens);
    h = hashDouble(h, value.averageCost);
    h = hashMixValue(h, value.total);
    h = hashDouble(h, value.peakShare);
    return hashMixValue(h, value.isPeak);
}

// Walks all the buckets, so the cost grows with their number. Without buckets the seed stays 0 and
// the remaining fields alone decide the hash.
size_t std::hash<HourlyProfile>::operator()(const HourlyProfile& value) const noexcept {
    size_t h = 0;
    for (const HourlyBucket& bucket : value.buckets) h = hashMixValue(h, bucket);
    h = hashMixValue(h, static_cast<int>(value.averaging));
    h = hashMixValue(h, value.dayCount);
    h = hashMixValue(h, value.timeZoneIdentifier);
    h = hashDouble(h, value.peakTurnShare);
    return hashDouble(h, value.peakCostShare);
}

size_t std::hash<WeekdayHourCell>::operator()(const WeekdayHourCell& value) const noexcept {
    return hashMixValue(hashMixValue(std::hash<int>{}(value.weekday), value.hour), value.usage);
}
