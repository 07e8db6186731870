/*
 * Ties the app's range presets to the core's presets and to their labels through one constant
 * table, leaving raw texts and date arithmetic to the core. Lookups by preset index the table
 * directly, while parsing walks it and compares the core's raw values with the text. The JSON
 * functions use the same two conversions, so stored presets and parsed ones follow one spelling.
 */
#include "Data/RangePreset.h"

#include <string>

#include "Foundation/JsonSupport.h"

namespace quendar::app {

namespace {

struct PresetInfo {
    RangePreset preset;
    core::RangePreset core;
    std::string_view title;
};

// The rows must stand in the order of the RangePreset enumerators, because info() uses the
// enumerator's number as the index: last7 is 5 and takes the sixth row. A preset inserted in the
// middle needs its row at the same position, or the ones after it get a neighbour's label and
// dates.
constexpr std::array<PresetInfo, 9> kPresets = {{
    {RangePreset::today, core::RangePreset::today, "Today"},
    {RangePreset::yesterday, core::RangePreset::yesterday, "Yesterday"},
    {RangePreset::thisWeek, core::RangePreset::thisWeek, "This week"},
    {RangePreset::thisMonth, core::RangePreset::thisMonth, "This month"},
    {RangePreset::lastMonth, core::RangePreset::previousMonth, "Last month"},
    {RangePreset::last7, core::RangePreset::last7Days, "Last 7 days"},
    {RangePreset::last30, core::RangePreset::last30Days, "Last 30 days"},
    {RangePreset::last90, core::RangePreset::last90Days, "Last 90 days"},
    {RangePreset::allTime, core::RangePreset::allTime, "All time"},
}};

// The index is not checked, so the preset must be a declared enumerator, 0 to 8.
const PresetInfo& info(RangePreset preset) { return kPresets[static_cast<size_t>(preset)]; }

}  // namespace

std::string_view toString(RangePreset preset) { return core::toString(info(preset).core); }

std::optional<RangePreset> parseRangePreset(std::string_view text) {
    for (const PresetInfo& entry : kPresets)
        if (core::toString(entry.core) == text) return entry.preset;
    return std::nullopt;
}

std::string_view title(RangePreset preset) { return info(preset).title; }

core::RangePreset corePreset(RangePreset preset) { return info(preset).core; }

ResolvedRange resolve(RangePreset preset, const CalendarDay& today, const std::optional<CalendarDay>& earliest,
                      const std::optional<CalendarDay>& latest) {
    // An absent day is passed on as absent, not as some default date.
    auto coreDay = [](const std::optional<CalendarDay>& day) -> std::optional<core::LocalDate> {
        if (!day) return std::nullopt;
        return day->coreDate();
    };
    return ResolvedRange::from(core::resolve(corePreset(preset), today.coreDate(), coreDay(earliest), coreDay(latest)));
}

void to_json(core::json::Json& out, const RangePreset& preset) { out = std::string(toString(preset)); }

void from_json(const core::json::Json& in, RangePreset& preset) {
    // A value that is no string takes the same path as an unknown text: both 7 and "Week" leave
    // this empty and end in the DecodeError.
    const std::optional<RangePreset> parsed = in.is_string() ? parseRangePreset(in.get<std::string>()) : std::nullopt;
    if (!parsed) throw core::json::DecodeError("unknown range preset " + in.dump());
    // Assigned only after the check, so a failed decode leaves the caller's preset as it was.
    preset = *parsed;
}

}  // namespace quendar::app
