#pragma once
// The figures behind the menu-bar item and its popover, the state that item shows, and the median
// with which a run of daily costs becomes the cost of a typical day.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Data/OverviewRecords.h"
#include "Data/RecordHasher.h"

namespace quendar::app {

// One five-hour usage window; instants in milliseconds since 1970.
struct BurnWindow {
    int64_t start = 0;
    int64_t end = 0;  // five hours after start
    double cost = 0;
    int64_t tokens = 0;  // all kinds

    size_t hashValue() const;
    friend bool operator==(const BurnWindow&, const BurnWindow&) = default;
};

// Over all models, projects and branches; only the time zone asked for changes it.
struct MenuBarData {
    int64_t now = 0;  // when the provider made the figures; today is this moment's day
    double todayCost = 0;
    double typicalDayCost = 0;  // the median daily cost of recent days before today
    double typicalByNow = 0;    // the part of a typical day reached by this time of day
    int64_t todayTurns = 0;
    std::optional<BurnWindow> window;       // absent when no window is open
    std::vector<DailyUsage> lastFourteenDays;  // oldest first, today last
    BudgetSnapshot budget;

    // True when this newly fetched record holds the figures of `held` and was made less than a
    // minute after it (or before it), so the held one may stay.
    bool isFresh(const MenuBarData& held) const;

    size_t hashValue() const;
    friend bool operator==(const MenuBarData&, const MenuBarData&) = default;
};

// What the menu-bar item shows.
struct MenuBarFailed {
    std::string message;
    friend bool operator==(const MenuBarFailed&, const MenuBarFailed&) = default;
};
struct MenuBarReady {
    MenuBarData data;
    friend bool operator==(const MenuBarReady&, const MenuBarReady&) = default;
};
struct MenuBarLoading {
    friend bool operator==(const MenuBarLoading&, const MenuBarLoading&) = default;
};
struct MenuBarEmpty {  // the database holds no usage at all
    friend bool operator==(const MenuBarEmpty&, const MenuBarEmpty&) = default;
};
using MenuBarState = std::variant<MenuBarFailed, MenuBarReady, MenuBarLoading, MenuBarEmpty>;

namespace TypicalDay {

// The middle value, or the mean of the two middle values; 0 for no values. Zeros count.
double median(std::vector<double> values);

}  // namespace TypicalDay

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::BurnWindow> : quendar::app::RecordHash<quendar::app::BurnWindow> {};
template <>
struct std::hash<quendar::app::MenuBarData> : quendar::app::RecordHash<quendar::app::MenuBarData> {};
