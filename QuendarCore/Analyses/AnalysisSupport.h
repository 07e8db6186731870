#pragma once
// Small helpers the usage analyses share: the canonical key under which names are grouped and
// ordered, and instants read back from their JSON date form.

#include <cstdint>
#include <string>
#include <string_view>

#include "Foundation/JsonSupport.h"

namespace quendar::core::analysis {

// The canonically composed (NFC) form of a name. Names that are canonically equivalent get the
// same key, and byte order of keys is Unicode scalar order, so keys both group and sort names.
// Ill-formed UTF-8 is repaired first.
std::string canonicalKey(std::string_view name);

// An instant (epoch ms) from the JSON that instantToJson writes: a number of seconds since
// 2001-01-01T00:00:00Z, or an ISO 8601 text. Throws json::DecodeError for anything else.
int64_t instantFromJson(const json::Json& value, std::string_view what);

// The instant under a required key.
int64_t requireInstant(const json::Json& object, std::string_view key);

}  // namespace quendar::core::analysis
