#pragma once
// Days written as ISO text ("2026-03-10") in the core's tests.

#include <stdexcept>

#include "Foundation/DateRange.h"
#include "Foundation/LocalDate.h"

namespace quendar::core::testing {

// Throws on text that names no day, so a mistyped date fails its test instead of reading garbage.
inline LocalDate day(const char* iso) {
    const auto parsed = LocalDate::parseIso(iso);
    if (!parsed) throw std::invalid_argument(iso);
    return *parsed;
}

// Both ends included.
inline DateRange days(const char* start, const char* end) { return DateRange(day(start), day(end)); }

}  // namespace quendar::core::testing
