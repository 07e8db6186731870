#include "Model/DismissedInsights.h"

#include "Foundation/JsonSupport.h"

namespace quendar::app {

DismissedInsights::Partition DismissedInsights::partition(const std::vector<Insight>& insights) const {
    Partition split;
    for (const Insight& insight : insights) (ids.contains(insight.id) ? split.dismissed : split.active).push_back(insight);
    return split;
}

void to_json(core::json::Json& out, const DismissedInsights& insights) {
    out = core::json::Json::object();
    out["ids"] = std::vector<std::string>(insights.ids.begin(), insights.ids.end());
}

void from_json(const core::json::Json& in, DismissedInsights& insights) {
    if (!in.is_object()) throw core::json::DecodeError("Dismissed insights are not an object.");
    const std::vector<std::string> ids = core::json::requireStringList(in, "ids");
    insights.ids = std::set<std::string>(ids.begin(), ids.end());
}

}  // namespace quendar::app
