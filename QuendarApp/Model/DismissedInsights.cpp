/*
 * Splits and compares insights by looking their ids up in the dismissed set, and converts that set
 * to and from JSON. The insights passed in drive both partition and movesFrom, which sets the
 * order of the results.
 */
#include "Model/DismissedInsights.h"

#include <algorithm>

#include "Foundation/JsonSupport.h"

namespace quendar::app {

DismissedInsights::Partition DismissedInsights::partition(const std::vector<Insight>& insights) const {
    Partition split;
    for (const Insight& insight : insights) (ids.contains(insight.id) ? split.dismissed : split.active).push_back(insight);
    return split;
}

DismissedInsights::Moves DismissedInsights::movesFrom(const DismissedInsights& before,
                                                     const std::vector<Insight>& insights, int durationMs,
                                                     bool reduceMotion) const {
    Moves moves;
    for (const Insight& insight : insights) {
        const bool now = ids.contains(insight.id);
        // With before {a}, now {b} and the insights a, b, c, row a moves to the active list, b to
        // the dismissed one and c stays.
        if (now != before.ids.contains(insight.id)) moves.rows.push_back(Move{insight.id, now});
    }
    // Nothing moves when nothing does: no animation to wait for.
    moves.durationMs = reduceMotion || moves.rows.empty() ? 0 : std::max(durationMs, 0);
    return moves;
}

void to_json(core::json::Json& out, const DismissedInsights& insights) {
    out = core::json::Json::object();
    out["ids"] = std::vector<std::string>(insights.ids.begin(), insights.ids.end());
}

void from_json(const core::json::Json& in, DismissedInsights& insights) {
    if (!in.is_object()) throw core::json::DecodeError("Dismissed insights are not an object.");
    // Decoded into a local first, so a throw leaves the target's old ids in place. Repeated ids
    // collapse in the set.
    const std::vector<std::string> ids = core::json::requireStringList(in, "ids");
    insights.ids = std::set<std::string>(ids.begin(), ids.end());
}

}  // namespace quendar::app
