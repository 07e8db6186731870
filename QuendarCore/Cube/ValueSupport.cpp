/*
 * Reads an instant from JSON, given as seconds or as ISO 8601 text, into epoch milliseconds.
 */
#include "Cube/ValueSupport.h"

#include <cmath>
#include <string>

#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"
#include "Ingest/ISOTimestamp.h"

namespace quendar::core::detail {

namespace {
constexpr int64_t referenceDateEpochMillis = 978307200000;  // 2001-01-01T00:00:00Z
}

int64_t instantFromJson(const json::Json& value, std::string_view key) {
    if (value.is_number()) {
        const double seconds = value.get<double>();
        if (!std::isfinite(seconds)) throw json::DecodeError("\"" + std::string(key) + "\" must be a finite instant");
        // Rounds to whole milliseconds before moving to the 1970 epoch: 1.5 seconds becomes 1500,
        // then 978307201500.
        return saturatingAdd(clampingInt64(std::round(seconds * 1000.0)), referenceDateEpochMillis);
    }
    if (value.is_string()) {
        if (auto millis = ISOTimestamp::parse(value.get<std::string>())) return *millis;
    }
    // Text that does not parse falls through to here, like a value of another type.
    throw json::DecodeError("\"" + std::string(key) + "\" must be an instant");
}

}  // namespace quendar::core::detail
