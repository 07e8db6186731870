/*
 * Turns load triggers into names and back through one table, and hashes load keys and screen
 * requests for unordered containers.
 */
#include "Loading/LoadKey.h"

#include <array>

#include "Support/ValueHash.h"

namespace quendar::app {
namespace {

// Must follow the order of LoadTrigger: toString indexes it by the enumerator's value and
// parseLoadTrigger casts the index back, so "dataChange" at index 2 becomes
// LoadTrigger::dataChange.
constexpr std::array<std::string_view, 4> kTriggerNames = {"navigation", "filter", "dataChange", "retry"};

}  // namespace

std::string_view toString(LoadTrigger trigger) { return kTriggerNames[static_cast<size_t>(trigger)]; }

std::optional<LoadTrigger> parseLoadTrigger(std::string_view text) {
    for (size_t index = 0; index < kTriggerNames.size(); ++index)
        if (kTriggerNames[index] == text) return static_cast<LoadTrigger>(index);
    return std::nullopt;
}

}  // namespace quendar::app

size_t std::hash<quendar::app::LoadKey>::operator()(const quendar::app::LoadKey& key) const noexcept {
    return quendar::app::ValueHash().add(key.filter).add(key.search).value();
}

// The screen goes in by its raw name, beside both key fields that equality compares.
size_t std::hash<quendar::app::ScreenRequest>::operator()(const quendar::app::ScreenRequest& request) const noexcept {
    return quendar::app::ValueHash()
        .add(quendar::app::toString(request.screen))
        .add(request.key.filter)
        .add(request.key.search)
        .value();
}
