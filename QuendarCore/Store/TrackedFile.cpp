/*
 * Adds up write counts, and hashes a tracking row over the same eight fields its equality
 * compares, so equal rows hash alike.
 */
#include "Store/TrackedFile.h"

#include <algorithm>

#include "Foundation/Saturating.h"

namespace quendar::core {

WriteCounts& WriteCounts::operator+=(const WriteCounts& other) {
    turnsAdded = saturatingAdd(turnsAdded, other.turnsAdded);
    turnsUpdated = saturatingAdd(turnsUpdated, other.turnsUpdated);
    // Absent means no turn changed, not time 0: absent and 500 give 500, 700 and absent stay 700.
    if (other.earliestChange)
        earliestChange = earliestChange ? std::min(*earliestChange, *other.earliestChange) : *other.earliestChange;
    return *this;
}

}  // namespace quendar::core

size_t std::hash<quendar::core::TrackedFile>::operator()(const quendar::core::TrackedFile& f) const noexcept {
    size_t h = std::hash<std::string>{}(f.path);
    // Multiplying before each XOR makes the order count, so swapped size and consumed values
    // normally hash differently.
    for (int64_t v : {f.size, f.modifiedMillis, f.consumed, f.fingerprintLength, f.tailLength})
        h = h * 1000003u ^ std::hash<int64_t>{}(v);
    h = h * 1000003u ^ std::hash<std::string>{}(f.fingerprint);
    h = h * 1000003u ^ std::hash<std::string>{}(f.tailFingerprint);
    return h;
}
