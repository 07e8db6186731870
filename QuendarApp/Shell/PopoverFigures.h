#pragma once
// The few figures and texts the tray popup works out from the menu-bar record and the scan state:
// the five-hour window's rates and elapsed share, the 14-day total, budget shares and the scan
// line. "Now" is always the record's own moment, never the clock at drawing time.

#include <QString>

#include <cstdint>
#include <optional>

#include "Data/MenuBarRecords.h"
#include "Model/ScanState.h"

namespace quendar::app::PopoverFigures {

// Hours since the window's start, at least one minute.
double windowHours(const MenuBarData& data, const BurnWindow& window);
double costPerHour(const MenuBarData& data, const BurnWindow& window);
// Rounded half away from zero.
int64_t tokensPerHour(const MenuBarData& data, const BurnWindow& window);
// (now − start) ÷ (end − start), held to 0…1.
double elapsedFraction(const MenuBarData& data, const BurnWindow& window);
// The costs added from the first day to the last.
double fourteenDayTotal(const MenuBarData& data);
// spend ÷ budget for a budget above zero; none otherwise. Not clamped.
std::optional<double> budgetFraction(double spend, const std::optional<double>& budget);
// Whether any budget is set above zero.
bool hasBudget(const BudgetSnapshot& budget);

// "$30.00 / hour".
QString costRateText(const MenuBarData& data, const BurnWindow& window);
// "60.0K tokens / hour · 1.0K so far".
QString tokenRateText(const MenuBarData& data, const BurnWindow& window);
// "Typical day $4.00 · by now $2.00".
QString typicalDayText(const MenuBarData& data);
// "Scanning…", "Updated 3:07 PM" ("Updated Jan 5, 3:07 PM" from a day before `nowMillis`'s), "Scan
// failed", and when idle "Demo data" in demo mode, else "".
QString scanText(const ScanState& scan, bool isDemo, int64_t nowMillis);

}  // namespace quendar::app::PopoverFigures
