#include "Data/TimeZoneChoice.h"

#include <string>

#include "Foundation/JsonSupport.h"

namespace quendar::app {

std::string_view toString(TimeZoneChoice choice) { return choice == TimeZoneChoice::utc ? "utc" : "local"; }

std::optional<TimeZoneChoice> parseTimeZoneChoice(std::string_view text) {
    for (TimeZoneChoice choice : kAllTimeZoneChoices)
        if (toString(choice) == text) return choice;
    return std::nullopt;
}

core::TimeZone timeZone(TimeZoneChoice choice) {
    return choice == TimeZoneChoice::utc ? core::TimeZone::utc() : core::TimeZone::system();
}

core::ZoneClock zoneClock(TimeZoneChoice choice) { return core::ZoneClock(timeZone(choice)); }

void to_json(core::json::Json& out, const TimeZoneChoice& choice) { out = std::string(toString(choice)); }

void from_json(const core::json::Json& in, TimeZoneChoice& choice) {
    const std::optional<TimeZoneChoice> parsed =
        in.is_string() ? parseTimeZoneChoice(in.get<std::string>()) : std::nullopt;
    if (!parsed) throw core::json::DecodeError("unknown time zone choice " + in.dump());
    choice = *parsed;
}

}  // namespace quendar::app
