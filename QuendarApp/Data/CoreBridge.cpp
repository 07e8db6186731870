#include "Data/CoreBridge.h"

#include <vector>

#include "Cube/UsageRows.h"
#include "Foundation/Unicode.h"

namespace quendar::app {

core::UsageFilter CoreBridge::filter(const UsageFilter& filter, const ResolvedRange& range) {
    auto restriction = [](const NameSet& names) -> std::optional<NameSet> {
        if (names.empty()) return std::nullopt;
        return names;
    };
    return core::UsageFilter(range.coreRange(), filter.models, restriction(filter.projects),
                             restriction(filter.branches));
}

namespace {

bool isVersionPiece(std::string_view piece) {
    if (piece.empty() || core::unicode::graphemeCount(piece) >= 8) return false;
    for (size_t position = 0; position < piece.size();) {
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
    std::vector<std::string_view> kept;
    while (!rest.empty()) {
        const size_t dash = rest.find('-');
        const std::string_view piece = rest.substr(0, dash);
        if (isVersionPiece(piece)) kept.push_back(piece);
        if (dash == std::string_view::npos) break;
        rest.remove_prefix(dash + 1);
    }

    std::string label = *family;
    label[0] = static_cast<char>(label[0] - 'a' + 'A');  // family words are lower-case ASCII
    for (size_t i = 0; i < kept.size(); ++i) {
        label += i == 0 ? " " : ".";
        label += kept[i];
    }
    return label;
}

}  // namespace quendar::app
