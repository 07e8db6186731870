/*
 * Brings a filter within its limits, turns its range selection into concrete days, and writes,
 * reads and hashes it. Decoding checks the JSON's shape but keeps names uncleaned and a custom
 * range unbounded, so a filter from outside goes through from_json first and validated() after it.
 * A custom range may be stored with its later day first; resolved() and clamp() each put the days
 * in order, while JSON, equality and hash keep them as given.
 */
#include "Data/UsageFilter.h"

#include <algorithm>

#include "Foundation/JsonSupport.h"
#include "Foundation/Unicode.h"
#include "Support/ValueHash.h"

namespace quendar::app {

namespace {

namespace json = core::json;
namespace unicode = core::unicode;

constexpr size_t kMostNames = 200;
constexpr size_t kLongestName = 256;
constexpr CalendarDay kFirstAllowedDay{2000, 1, 1};

// Custom ranges are bounded on plain day numbers, whatever the filter's zone.
const core::ZoneClock& boundsClock() {
    static const core::ZoneClock clock(core::TimeZone::utc());
    return clock;
}

// Applies anywhere in the text, not just at the ends. Line breaks are control characters, so two
// lines are joined without a blank, and the zero-width joiner is a format character, so joined
// emoji come apart.
bool isStripped(char32_t scalar) {
    const unicode::GeneralCategory category = unicode::generalCategoryOf(scalar);
    return category == unicode::GeneralCategory::control || category == unicode::GeneralCategory::format;
}

bool isTrimmed(char32_t scalar) {
    return scalar == U'\t' || unicode::generalCategoryOf(scalar) == unicode::GeneralCategory::spaceSeparator;
}

NameSet cleanedNames(const NameSet& names) {
    NameSet cleaned;
    size_t taken = 0;
    for (const std::string& name : names) {
        // Counts names before cleaning, so one that turns out empty still uses a place. The set
        // iterates in ascending order, so the names beyond the first 200 in that order are
        // dropped.
        if (taken++ == kMostNames) break;
        std::string clean = cleanedText(name, kLongestName);
        // Names that differ only in removed characters merge here: "a" and " a " leave one entry.
        if (!clean.empty()) cleaned.insert(std::move(clean));
    }
    return cleaned;
}

NameSet nameSet(const json::Json& object, std::string_view key) {
    const std::vector<std::string> names = json::requireStringList(object, key);
    return NameSet(names.begin(), names.end());
}

}  // namespace

std::string cleanedText(std::string_view text, size_t limit) {
    std::vector<char32_t> scalars;
    // The loop has no step of its own; decodeScalar moves position past the scalar it read.
    for (size_t position = 0; position < text.size();) {
        const char32_t scalar = unicode::decodeScalar(text, position);
        if (!isStripped(scalar)) scalars.push_back(scalar);
    }
    auto first = std::find_if_not(scalars.begin(), scalars.end(), isTrimmed);
    // The backward search stops at first. In a text of blanks alone first is already the end, so
    // last equals it and the result is empty.
    auto last = std::find_if_not(scalars.rbegin(), std::make_reverse_iterator(first), isTrimmed).base();
    std::string cleaned;
    for (auto it = first; it != last; ++it) unicode::appendUtf8(cleaned, *it);
    // Cut after trimming, so leading blanks use up none of the limit. Cutting by grapheme keeps a
    // letter together with its combining marks.
    return unicode::graphemePrefix(cleaned, limit);
}

ResolvedRange DateRangeSelection::resolved(const CalendarDay& today, const std::optional<CalendarDay>& earliest,
                                           const std::optional<CalendarDay>& latest) const {
    if (const CustomRange* custom = customRange())
        return ResolvedRange{std::min(custom->start, custom->end), std::max(custom->start, custom->end)};
    // Without a custom range the variant holds a preset, so presetValue() is not null here.
    return resolve(*presetValue(), today, earliest, latest);
}

std::optional<DateRangeSelection> RangeBounds::clamp(const DateRangeSelection& selection, const CalendarDay& today) {
    const CustomRange* custom = selection.customRange();
    if (!custom) return selection;
    CalendarDay low = std::min(custom->start, custom->end);
    CalendarDay high = std::max(custom->start, custom->end);
    low = std::max(low, kFirstAllowedDay);
    high = std::min(high, today.adding(1, boundsClock()));
    // True when the whole range lies before 2000 or after tomorrow: for 1998-01-01 to 1999-01-01,
    // low has become 2000-01-01 while high is still in 1999.
    if (high < low) return std::nullopt;
    // Too long a range keeps its end and loses its oldest days. Both ends count, hence the minus
    // one: 2000-01-01 to 2025-01-01 becomes 2014-12-26 to 2025-01-01, which is 3660 days.
    low = std::max(low, high.adding(-(longestSpanDays - 1), boundsClock()));
    return DateRangeSelection::custom(low, high);
}

const UsageFilter& UsageFilter::standard() {
    static const UsageFilter filter;
    return filter;
}

UsageFilter UsageFilter::validated(const CalendarDay& today) const {
    UsageFilter clean = *this;
    clean.range = RangeBounds::clamp(range, today).value_or(standard().range);
    // Absent models stay absent and mean every model. If cleaning removes all names of a present
    // set, it stays present and selects none, whereas projects or branches emptied the same way
    // select everything.
    if (models) clean.models = cleanedNames(*models);
    clean.projects = cleanedNames(projects);
    clean.branches = cleanedNames(branches);
    return clean;
}

void to_json(json::Json& out, const DateRangeSelection& selection) {
    if (const CustomRange* custom = selection.customRange())
        out = json::Json{{"custom", json::Json{{"start", custom->start}, {"end", custom->end}}}};
    else
        out = json::Json{{"preset", json::Json{{"_0", *selection.presetValue()}}}};
}

void from_json(const json::Json& in, DateRangeSelection& selection) {
    if (!in.is_object()) throw json::DecodeError("expected an object");
    const bool hasPreset = in.contains("preset");
    const bool hasCustom = in.contains("custom");
    // Equal flags mean that neither key or both are there.
    if (hasPreset == hasCustom) throw json::DecodeError("Invalid number of keys found, expected one.");
    if (hasPreset) {
        selection = DateRangeSelection::preset(json::require(in.at("preset"), "_0").get<RangePreset>());
    } else {
        const json::Json& custom = in.at("custom");
        selection = DateRangeSelection::custom(json::require(custom, "start").get<CalendarDay>(),
                                               json::require(custom, "end").get<CalendarDay>());
    }
}

void to_json(json::Json& out, const UsageFilter& filter) {
    out = json::Json{{"range", filter.range},
                     {"projects", filter.projects},
                     {"branches", filter.branches},
                     {"timeZone", filter.timeZone}};
    // Left out when absent, so that reading back tells every model (no key) from no model (an
    // empty list).
    if (filter.models) out["models"] = *filter.models;
}

void from_json(const json::Json& in, UsageFilter& filter) {
    // Decoded into a local first, so a throw half way leaves the caller's filter as it was.
    UsageFilter decoded;
    decoded.range = json::require(in, "range").get<DateRangeSelection>();
    if (in.contains("models") && !in.at("models").is_null())
        decoded.models = nameSet(in, "models");
    decoded.projects = nameSet(in, "projects");
    decoded.branches = nameSet(in, "branches");
    decoded.timeZone = json::require(in, "timeZone").get<TimeZoneChoice>();
    filter = std::move(decoded);
}

}  // namespace quendar::app

size_t std::hash<quendar::app::DateRangeSelection>::operator()(
    const quendar::app::DateRangeSelection& selection) const noexcept {
    quendar::app::ValueHash hash;
    if (const auto* custom = selection.customRange()) {
        // The leading 1 or 0 marks which alternative is held. The days go in as stored, since two
        // ranges with swapped ends compare unequal.
        hash.add(1).add(custom->start.year).add(custom->start.month).add(custom->start.day);
        hash.add(custom->end.year).add(custom->end.month).add(custom->end.day);
    } else {
        hash.add(0).add(toString(*selection.presetValue()));
    }
    return hash.value();
}

size_t std::hash<quendar::app::UsageFilter>::operator()(const quendar::app::UsageFilter& filter) const noexcept {
    return quendar::app::ValueHash()
        .add(std::hash<quendar::app::DateRangeSelection>{}(filter.range))
        .add(filter.models)
        .add(filter.projects)
        .add(filter.branches)
        .add(toString(filter.timeZone))
        .value();
}
