#pragma once
// The price list a demo provider starts with: the core's built-in prices as editable rows, with
// the same stable ids the live provider gives the same patterns.

#include <vector>

#include "Data/PriceRecords.h"

namespace quendar::app {

struct DemoPricing {
    DemoPricing() = delete;

    static std::vector<PriceEntry> defaults();
};

}  // namespace quendar::app
