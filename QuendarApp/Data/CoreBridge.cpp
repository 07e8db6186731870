/*
 * Translates the application's filter into the core's and gives model ids short display names made
 * of a family word and version numbers. Where a short name would be ambiguous the id is shown
 * instead: keepNamesApart settles this within a catalog, ModelNames for ids outside it.
 */
#include "Data/CoreBridge.h"

#include <algorithm>
#include <map>
#include <vector>

#include "Cube/UsageRows.h"
#include "Foundation/Unicode.h"

namespace quendar::app {

core::UsageFilter CoreBridge::filter(const UsageFilter& filter, const ResolvedRange& range) {
    // An empty set means no restriction, which is passed on as an absent value; the model choice
    // goes through unchanged.
    auto restriction = [](const NameSet& names) -> std::optional<NameSet> {
        if (names.empty()) return std::nullopt;
        return names;
    };
    return core::UsageFilter(range.coreRange(), filter.models, restriction(filter.projects),
                             restriction(filter.branches));
}

namespace {

// Accepts one to seven characters, all of them numbers; the length limit is what keeps an
// eight-digit date stamp out of the version.
bool isNumber(std::string_view piece) {
    if (piece.empty() || core::unicode::graphemeCount(piece) >= 8) return false;
    for (size_t position = 0; position < piece.size();) {
        // Decoding moves the position on, which is why the loop has no step of its own.
        const char32_t scalar = core::unicode::decodeScalar(piece, position);
        if (core::unicode::categoryOf(scalar) != core::unicode::CharCategory::number) return false;
    }
    return true;
}

}  // namespace

std::string ModelNaming::displayName(std::string_view modelId) {
    std::string lowered = core::unicode::lowercased(modelId);
    const std::optional<std::string> family = core::ModelFamily::of(lowered);
    if (!family) return std::string(modelId);

    std::string_view rest = lowered;
    if (rest.starts_with("claude-")) rest.remove_prefix(7);
    // Only the version's numbers stay: words (a variant's "thinking" among them) and date stamps
    // drop out, and ids that then read alike are told apart by the catalog.
    std::vector<std::string_view> versions;
    // With the family "opus", "claude-opus-4-1-20250101" splits into opus, 4, 1 and the stamp;
    // only 4 and 1 stay, giving "Opus 4.1". The pieces are views into the lowered string, which
    // must stay unchanged until the label is built.
    while (!rest.empty()) {
        const size_t dash = rest.find('-');
        const std::string_view piece = rest.substr(0, dash);
        if (isNumber(piece)) versions.push_back(piece);
        // Without this exit, npos + 1 would wrap to 0 and the last piece would be read forever.
        if (dash == std::string_view::npos) break;
        rest.remove_prefix(dash + 1);
    }

    std::string label = *family;
    label[0] = static_cast<char>(label[0] - 'a' + 'A');  // family words are lower-case ASCII
    for (size_t i = 0; i < versions.size(); ++i) {
        label += i == 0 ? " " : ".";
        label += versions[i];
    }
    return label;
}

// All names are counted before any is replaced, so every model sharing a name falls back to its
// id, not just the later ones.
void ModelNaming::keepNamesApart(std::vector<ModelInfo>& models) {
    std::map<std::string, int> uses;
    for (const ModelInfo& model : models) ++uses[model.displayName];
    for (ModelInfo& model : models)
        if (uses[model.displayName] > 1) model.displayName = model.id;
}

ModelNames::ModelNames(const std::vector<ModelInfo>& catalogModels) {
    for (const ModelInfo& model : catalogModels) {
        byId_.try_emplace(model.id, model.displayName);
        taken_.insert(model.displayName);
    }
}

// A catalog name wins; an id outside the catalog gets its derived name unless a catalog model
// already shows it.
std::string ModelNames::label(const std::string& id) const {
    if (const auto found = byId_.find(id); found != byId_.end()) return found->second;
    std::string shortLabel = ModelNaming::displayName(id);
    return taken_.contains(shortLabel) ? id : shortLabel;
}

// An id not in the old catalog counts as renamed only when its newer name differs from the label
// shown for it so far.
bool ModelNames::renamedIn(const std::vector<ModelInfo>& newerModels) const {
    return std::any_of(newerModels.begin(), newerModels.end(),
                       [this](const ModelInfo& model) { return label(model.id) != model.displayName; });
}

}  // namespace quendar::app
