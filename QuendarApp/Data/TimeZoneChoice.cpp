#include "Data/TimeZoneChoice.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Foundation/JsonSupport.h"

namespace quendar::app {

std::string_view toString(TimeZoneChoice choice) { return choice == TimeZoneChoice::utc ? "utc" : "local"; }

std::optional<TimeZoneChoice> parseTimeZoneChoice(std::string_view text) {
    for (TimeZoneChoice choice : kAllTimeZoneChoices)
        if (toString(choice) == text) return choice;
    return std::nullopt;
}

namespace {

// The system's zone, resolved again only when TZ or the link /etc/localtime changes: resolving it
// walks the link's whole path, and a table asks for the zone in every time cell it draws. Where
// /etc/localtime is no link, nothing this cheap tells a change, so the zone is resolved each time.
core::TimeZone systemZone() {
    char target[PATH_MAX];
    const ssize_t length = ::readlink("/etc/localtime", target, sizeof target);
    if (length <= 0) return core::TimeZone::system();
    const char* variable = std::getenv("TZ");
    std::string key = variable != nullptr ? std::string(1, '=') + variable : std::string();
    key.push_back('\0');
    key.append(target, static_cast<size_t>(length));
    thread_local std::string resolvedFor;
    thread_local core::TimeZone resolved;
    if (key != resolvedFor) {
        resolved = core::TimeZone::system();
        resolvedFor = std::move(key);
    }
    return resolved;
}

}  // namespace

core::TimeZone timeZone(TimeZoneChoice choice) {
    return choice == TimeZoneChoice::utc ? core::TimeZone::utc() : systemZone();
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
