#pragma once
// What a screen's value depends on (LoadKey), why a load is asked for (LoadTrigger), and a screen
// paired with its key (ScreenRequest), the identity of the screen host's load.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Data/UsageFilter.h"
#include "Loading/Screen.h"

namespace quendar::app {

struct LoadKey {
    UsageFilter filter;
    std::string search;  // empty on every screen but sessions

    friend bool operator==(const LoadKey&, const LoadKey&) = default;
};

enum class LoadTrigger { navigation, filter, dataChange, retry };

// "navigation", "filter", "dataChange", "retry".
std::string_view toString(LoadTrigger trigger);
// Exact, case-sensitive match of a raw value.
std::optional<LoadTrigger> parseLoadTrigger(std::string_view text);

struct ScreenRequest {
    Screen screen = Screen::overview;
    LoadKey key;

    friend bool operator==(const ScreenRequest&, const ScreenRequest&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::LoadKey> {
    size_t operator()(const quendar::app::LoadKey& key) const noexcept;
};

template <>
struct std::hash<quendar::app::ScreenRequest> {
    size_t operator()(const quendar::app::ScreenRequest& request) const noexcept;
};
