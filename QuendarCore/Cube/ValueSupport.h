#pragma once
// Small helpers the report records share: hash mixing and reading instants back from JSON.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "Foundation/HashCombine.h"
#include "Foundation/JsonFwd.h"

namespace quendar::core::detail {

template <typename T>
size_t hashMixValue(size_t seed, const T& value) {
    return hashCombine(seed, std::hash<T>{}(value));
}

// 0 and -0 compare equal, so they must hash alike.
inline size_t hashDouble(size_t seed, double value) { return hashCombine(seed, std::hash<double>{}(value == 0 ? 0.0 : value)); }

// An instant written by instantToJson: seconds since 2001-01-01T00:00:00Z as a number, or an
// ISO 8601 text. Gives epoch milliseconds; throws json::DecodeError naming the key otherwise.
int64_t instantFromJson(const json::Json& value, std::string_view key);

}  // namespace quendar::core::detail
