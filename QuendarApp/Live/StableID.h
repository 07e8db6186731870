#pragma once
// A row identity derived from a text alone: the same text gives the same UUID in every process
// and on every machine, so a price row keeps its identity across reads, saves and restarts.

#include <string_view>

#include "Support/Uuid.h"

namespace quendar::app {

struct StableID {
    StableID() = delete;

    // Two chained 64-bit FNV-1a hashes of the UTF-8 bytes, big-endian, used as they are (no
    // version or variant bits): "abc" gives E71FA219-0541-574B-ABEC-9C3CDD840848.
    static Uuid uuid(std::string_view text);
};

}  // namespace quendar::app
