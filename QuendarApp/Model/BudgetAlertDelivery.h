#pragma once
// The hook through which the model's reference refresh delivers due budget alerts: it posts what
// the switches let through as notifications, records every due alert as delivered and returns the
// texts of those it could not post. It blocks, runs off the GUI thread and throws the provider's errors; the model runs one
// delivery at a time, so a later one sees what an earlier one recorded.

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "Data/DashboardProviding.h"

namespace quendar::app {

using BudgetAlertDelivery =
    std::function<std::vector<std::string>(DashboardProviding& provider, TimeZoneChoice timeZone, std::stop_token stop)>;

}  // namespace quendar::app
