#pragma once
// The canonical key under which the usage analyses group and order names.

#include <string>
#include <string_view>

namespace quendar::core::analysis {

// The canonically composed (NFC) form of a name. Names that are canonically equivalent get the
// same key, and byte order of keys is Unicode scalar order, so keys both group and sort names.
// Ill-formed UTF-8 is repaired first.
std::string canonicalKey(std::string_view name);

}  // namespace quendar::core::analysis
