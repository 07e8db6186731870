#pragma once
// In which time zone the filter counts local days and hours: the system's own or UTC.

#include <array>
#include <optional>
#include <string_view>

#include "Foundation/JsonFwd.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

enum class TimeZoneChoice { local, utc };

inline constexpr std::array<TimeZoneChoice, 2> kAllTimeZoneChoices = {TimeZoneChoice::local, TimeZoneChoice::utc};

// Raw values "local" and "utc".
std::string_view toString(TimeZoneChoice choice);
// Exact, case-sensitive match of a raw value.
std::optional<TimeZoneChoice> parseTimeZoneChoice(std::string_view text);

// local: the system's time zone at the moment of the call; utc: the zone "UTC".
core::TimeZone timeZone(TimeZoneChoice choice);
core::ZoneClock zoneClock(TimeZoneChoice choice);

// JSON form: the raw value; any other text (also "UTC") throws core::json::DecodeError.
void to_json(core::json::Json& out, const TimeZoneChoice& choice);
void from_json(const core::json::Json& in, TimeZoneChoice& choice);

}  // namespace quendar::app
