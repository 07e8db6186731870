#pragma once
// The insights the user has dismissed, remembered by insight id for as long as they stay
// dismissed (past the range and the launch), and the split of a list of insights into the active
// and the dismissed ones, with the rows a change of the set moves from one list to the other.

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

    // A row that changes list when the set changes: it fades in at its new place and out at its
    // old one, over `durationMs` (0 when motion is reduced: it moves at once).
    struct Move {
        std::string id;
        bool intoDismissed = false;

        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Moves {
        std::vector<Move> rows;  // in the order of the insights
        int durationMs = 0;

        friend bool operator==(const Moves&, const Moves&) = default;
    };
    // The moves from `before` to this set among the shown insights, each over `durationMs` unless
    // motion is reduced; ids that match no insight move nothing.
    Moves movesFrom(const DismissedInsights& before, const std::vector<Insight>& insights, int durationMs,
                    bool reduceMotion) const;

    friend bool operator==(const DismissedInsights&, const DismissedInsights&) = default;
};

// JSON form: {"ids": [...]}; the key is required and must hold texts.
void to_json(core::json::Json& out, const DismissedInsights& insights);
void from_json(const core::json::Json& in, DismissedInsights& insights);

}  // namespace quendar::app
