#pragma once
// JSON text of exported records and of machine-readable output: pretty-printed, keys sorted, "/"
// unescaped, non-finite numbers as "inf", "-inf" and "nan", instants as ISO texts in one zone.

#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/JsonSupport.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core {

// The JSON form of an instant (epoch ms) inside a record's to_json: the date form of the encoder
// in use. While JSONExport encodes on this thread, the ISO text of Formatting::isoInstant in the
// export's zone; elsewhere seconds since 2001-01-01T00:00:00Z as a number (the settings form).
json::Json instantToJson(int64_t epochMillis);

namespace detail {

// Makes instantToJson write ISO texts in `zone` on this thread while the scope lives.
class ExportDateScope {
public:
    explicit ExportDateScope(const TimeZone& zone);
    ~ExportDateScope();
    ExportDateScope(const ExportDateScope&) = delete;
    ExportDateScope& operator=(const ExportDateScope&) = delete;

private:
    const TimeZone* previous_;
};

}  // namespace detail

struct JSONExport {
    JSONExport() = delete;

    // The JSON bytes of any value with a to_json (UTF-8 held in a std::string). Instants written
    // through instantToJson come out in `timeZone`, UTC when none is given. Exceptions thrown by
    // the value's own to_json pass through unchanged.
    template <typename T>
    static std::string encode(const T& value, const std::optional<TimeZone>& timeZone = std::nullopt) {
        TimeZone zone = timeZone.value_or(TimeZone::utc());
        detail::ExportDateScope scope(zone);
        json::Json document = value;
        return json::dumpSorted(document, 2);
    }

    // encode() read as UTF-8 text (invalid bytes in the value's texts are already replaced).
    template <typename T>
    static std::string string(const T& value, const std::optional<TimeZone>& timeZone = std::nullopt) {
        return encode(value, timeZone);
    }
};

}  // namespace quendar::core
