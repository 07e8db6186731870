#pragma once
// Strict readers for JSON records (required keys must exist, integers must be integral) and the
// writer used for exports and machine-readable output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Foundation/JsonFwd.h"

namespace quendar::core::json {

const Json& require(const Json& object, std::string_view key);
int64_t requireInt64(const Json& object, std::string_view key);
double requireDouble(const Json& object, std::string_view key);
bool requireBool(const Json& object, std::string_view key);
std::string requireString(const Json& object, std::string_view key);
std::vector<std::string> requireStringList(const Json& object, std::string_view key);

// Absent keys give nothing; a present key of the wrong kind throws. JSON null counts as absent.
std::optional<int64_t> optionalInt64(const Json& object, std::string_view key);
std::optional<double> optionalDouble(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);

int64_t asInt64(const Json& value, std::string_view what);
double asDouble(const Json& value, std::string_view what);

// Sets key only when the value is present, so absent optionals are omitted rather than null.
template <typename T>
void putOptional(Json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

// Non-finite numbers become the strings "inf", "-inf" and "nan", recursively.
Json replacingNonFinite(const Json& value);

// Sorted keys (nlohmann objects are ordered maps), "/" unescaped, non-finite numbers as strings.
// indent < 0 gives the compact form.
std::string dumpSorted(const Json& value, int indent = -1);

}  // namespace quendar::core::json
