#include "Support/ModelGrouping.h"

#include <algorithm>

#include "Cube/UsageRows.h"
#include "Support/LocalizedOrder.h"

namespace quendar::app {

std::vector<ModelInfo> ModelGrouping::sorted(std::vector<ModelInfo> models) {
    const LocalizedStandardOrder order;
    std::stable_sort(models.begin(), models.end(), [&order](const ModelInfo& a, const ModelInfo& b) {
        const int rankA = core::ModelFamily::rank(a.id);
        const int rankB = core::ModelFamily::rank(b.id);
        if (rankA != rankB) return rankA < rankB;
        return order.compare(a.displayName, b.displayName) < 0;
    });
    return models;
}

std::vector<ModelGrouping::Group> ModelGrouping::groups(const std::vector<ModelInfo>& catalog) {
    std::vector<ModelInfo> priced;
    std::vector<ModelInfo> unpriced;
    for (const ModelInfo& model : catalog) (model.isCosted ? priced : unpriced).push_back(model);
    const bool bothKinds = !priced.empty() && !unpriced.empty();
    std::vector<Group> result;
    if (!priced.empty())
        result.push_back({bothKinds ? std::optional<std::string>("Priced") : std::nullopt, sorted(std::move(priced))});
    if (!unpriced.empty())
        result.push_back(
            {bothKinds ? std::optional<std::string>("Unpriced") : std::nullopt, sorted(std::move(unpriced))});
    return result;
}

std::string ModelGrouping::summary(const std::optional<std::set<std::string>>& selection,
                                   const std::vector<ModelInfo>& catalog) {
    if (!selection) return "All models";
    std::vector<ModelInfo> ordered;
    for (Group& group : groups(catalog))
        for (ModelInfo& model : group.models) ordered.push_back(std::move(model));

    std::vector<const ModelInfo*> chosen;
    size_t pricedCount = 0;
    for (const ModelInfo& model : ordered) {
        if (model.isCosted) ++pricedCount;
        if (selection->contains(model.id)) chosen.push_back(&model);
    }
    if (chosen.empty()) return "No models";
    if (chosen.size() == ordered.size()) return "All models";
    const bool allCosted = std::all_of(chosen.begin(), chosen.end(), [](const ModelInfo* model) { return model->isCosted; });
    if (chosen.size() == pricedCount && allCosted) return "All priced models";

    std::string text = chosen[0]->displayName;
    if (chosen.size() > 1) text += ", " + chosen[1]->displayName;
    if (chosen.size() > 2) text += " +" + std::to_string(chosen.size() - 2);
    return text;
}

}  // namespace quendar::app
