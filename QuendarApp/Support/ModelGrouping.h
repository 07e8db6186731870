#pragma once
// The catalog's models in display order, split into priced and unpriced groups, and the short
// wording of a model choice ("All models", "No models", "All priced models", "Opus 4, Sonnet 4 +2")
// that the filter summaries use.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Data/ModelCatalog.h"

namespace quendar::app {

struct ModelGrouping {
    ModelGrouping() = delete;

    struct Group {
        std::optional<std::string> title;  // "Priced" or "Unpriced"; absent when only one kind exists
        std::vector<ModelInfo> models;     // in display order

        friend bool operator==(const Group&, const Group&) = default;
    };

    // Priced models first, then unpriced ones; groups without models are left out.
    static std::vector<Group> groups(const std::vector<ModelInfo>& catalog);
    // Absent selection: every model. Ids the catalog does not hold play no part.
    static std::string summary(const std::optional<std::set<std::string>>& selection,
                               const std::vector<ModelInfo>& catalog);
    // By family (fable, mythos, opus, sonnet, haiku, others), then display name in the display
    // locale's order with numbers by value (case counts last); ties keep their order.
    static std::vector<ModelInfo> sorted(std::vector<ModelInfo> models);
};

}  // namespace quendar::app
