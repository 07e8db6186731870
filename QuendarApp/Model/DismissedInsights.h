#pragma once
// The insights the user has dismissed, remembered by insight id for as long as they stay
// dismissed (past the range and the launch), and the split of a list of insights into the active
// and the dismissed ones.

#include <set>
#include <string>
#include <vector>

#include "Data/InsightRecords.h"
#include "Foundation/JsonFwd.h"

namespace quendar::app {

struct DismissedInsights {
    std::set<std::string> ids;

    static DismissedInsights none() { return {}; }

    struct Partition {
        std::vector<Insight> active;
        std::vector<Insight> dismissed;

        friend bool operator==(const Partition&, const Partition&) = default;
    };
    // Both lists keep the given order; ids that match no insight play no part.
    Partition partition(const std::vector<Insight>& insights) const;

    friend bool operator==(const DismissedInsights&, const DismissedInsights&) = default;
};

// JSON form: {"ids": [...]}; the key is required and must hold texts.
void to_json(core::json::Json& out, const DismissedInsights& insights);
void from_json(const core::json::Json& in, DismissedInsights& insights);

}  // namespace quendar::app
