#pragma once
// Turns the budget alerts the provider says are due into desktop notifications, or into texts for
// the window's notice when they cannot be posted, and records every due alert as delivered. Which
// alerts are due is the provider's decision; this only honours the user's two alert switches.

#include "Data/DashboardProviding.h"
#include "Model/BudgetAlertDelivery.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace quendar::app {

class Notifications;
class TraceSink;

class BudgetAlerts {
public:
    // Lines go to `trace`, or to the process's trace when null.
    explicit BudgetAlerts(std::shared_ptr<Notifications> notifications, TraceSink* trace = nullptr);

    // The app model's delivery hook over these notifications.
    static BudgetAlertDelivery delivery(std::shared_ptr<Notifications> notifications);

    // Posts the due alerts that the switches let through, then marks every due alert delivered, those
    // a switch held back among them: turning a switch on later brings no burst of old alerts. Returns
    // the texts of the alerts that could not be posted, in order. Blocks; throws the provider's
    // errors (nothing is posted or marked when reading the settings fails).
    std::vector<std::string> deliver(DashboardProviding& provider, TimeZoneChoice timeZone, std::stop_token stop);

    // "budget.daily.2026-01-05.80": one per budget kind, period and threshold.
    static std::string identifier(const BudgetAlertNotice& notice);
    // "<title>. <body>", the window's form of a notice.
    static std::string fallbackText(const BudgetAlertNotice& notice);
    // Whether the notice's switch is on: the 100 % one for an exceeded notice, else the 80 % one.
    static bool isSwitchedOn(const BudgetAlertNotice& notice, const BudgetSettings& settings);

private:
    bool post(const BudgetAlertNotice& notice);
    void trace(const std::string& line) const;

    std::shared_ptr<Notifications> notifications_;
    TraceSink* traceSink_;
};

}  // namespace quendar::app
