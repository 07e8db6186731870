/*
 * Writes an instant as ISO text while a scope has set a zone on this thread, and as seconds since
 * 2001 otherwise.
 */
#include "Foundation/JSONExport.h"

#include "Foundation/Formatting.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

thread_local const TimeZone* exportZone = nullptr;

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr int64_t referenceDateMillis = 978307200000;

}  // namespace

json::Json instantToJson(int64_t epochMillis) {
    if (exportZone) return Formatting::isoInstant(epochMillis, *exportZone);
    return static_cast<double>(saturatingSubtract(epochMillis, referenceDateMillis)) / 1000.0;
}

namespace detail {

// Stores a pointer, not a copy, so the zone must outlive the scope. Keeping the former pointer
// lets nested scopes restore the outer zone.
ExportDateScope::ExportDateScope(const TimeZone& zone) : previous_(exportZone) { exportZone = &zone; }

ExportDateScope::~ExportDateScope() { exportZone = previous_; }

}  // namespace detail

}  // namespace quendar::core
