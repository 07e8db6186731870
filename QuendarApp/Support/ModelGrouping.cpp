/*
 * Splits the model catalog into priced and unpriced lists, orders each, and words a model choice
 * in that same order. summary() flattens what groups() returns, and groups() runs sorted() on each
 * list, so the names a summary shows are the first chosen ones in display order. Nothing is kept
 * between calls.
 */
#include "Support/ModelGrouping.h"

#include <algorithm>

#include "Cube/UsageRows.h"
#include "Support/Fmt.h"

#include <QCollator>
#include <QLocale>

namespace quendar::app {

std::vector<ModelInfo> ModelGrouping::sorted(std::vector<ModelInfo> models) {
    // Numbers by value; letter case decides only between names that differ in nothing else.
    QCollator order{QLocale(QString::fromStdString(Fmt::locale()))};
    order.setNumericMode(true);
    std::vector<QString> names;
    for (const ModelInfo& model : models) names.push_back(QString::fromStdString(model.displayName));
    // Indexes are sorted instead of the models, so each name is converted to QString once and
    // stays matched to its model by position.
    std::vector<size_t> positions(models.size());
    for (size_t index = 0; index < positions.size(); ++index) positions[index] = index;
    std::stable_sort(positions.begin(), positions.end(), [&](size_t a, size_t b) {
        const int rankA = core::ModelFamily::rank(models[a].id);
        const int rankB = core::ModelFamily::rank(models[b].id);
        if (rankA != rankB) return rankA < rankB;
        return order.compare(names[a], names[b]) < 0;
    });
    std::vector<ModelInfo> ordered;
    ordered.reserve(models.size());
    // Models are moved out only after the sort has ended, because the comparator reads their ids
    // by position.
    for (const size_t index : positions) ordered.push_back(std::move(models[index]));
    return ordered;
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
    // Also the outcome when the selection holds only ids the catalog lacks, or when the catalog is
    // empty.
    if (chosen.empty()) return "No models";
    if (chosen.size() == ordered.size()) return "All models";
    const bool allCosted = std::all_of(chosen.begin(), chosen.end(), [](const ModelInfo* model) { return model->isCosted; });
    // Equal counts are enough once the chosen models are known to be priced. With 3 priced and 2
    // unpriced models, choosing the 3 priced ones ends here, while 2 priced and 1 unpriced has the
    // same count but goes on to the names.
    if (chosen.size() == pricedCount && allCosted) return "All priced models";

    std::string text = chosen[0]->displayName;
    if (chosen.size() > 1) text += ", " + chosen[1]->displayName;
    // Five chosen models read as two names and "+3".
    if (chosen.size() > 2) text += " +" + std::to_string(chosen.size() - 2);
    return text;
}

}  // namespace quendar::app
