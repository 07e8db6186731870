/*
 * Runs one delivery pass: deliver gets the due notices from the provider, drops those whose switch
 * is off, hands the rest to post one by one and then reports the whole batch back as delivered.
 * Errors take two ways out: those of the provider leave deliver as exceptions, while a
 * std::exception from posting ends inside post as false and becomes a fallback text.
 */
#include "Model/BudgetAlerts.h"

#include "Support/AppTrace.h"
#include "Support/Notifications.h"

#include <fmt/format.h>

#include <utility>

namespace quendar::app {

BudgetAlerts::BudgetAlerts(std::shared_ptr<Notifications> notifications, TraceSink* trace)
    : notifications_(std::move(notifications)), traceSink_(trace) {}

// The hook owns its BudgetAlerts through a shared pointer, so copies of the std::function work on
// the same object. No trace sink is passed, so its lines go to the process's trace.
BudgetAlertDelivery BudgetAlerts::delivery(std::shared_ptr<Notifications> notifications) {
    return [alerts = std::make_shared<BudgetAlerts>(std::move(notifications))](
               DashboardProviding& provider, TimeZoneChoice timeZone, std::stop_token stop) {
        return alerts->deliver(provider, timeZone, std::move(stop));
    };
}

std::string BudgetAlerts::identifier(const BudgetAlertNotice& notice) {
    const CalendarDay& start = notice.period.start;
    // The date is the start of the notice's period, not the day of posting, so repeats within one
    // period give the same identifier.
    return fmt::format("budget.{}.{:04d}-{:02d}-{:02d}.{}", toString(notice.budget), start.year, start.month, start.day,
                       notice.isExceeded ? 100 : 80);
}

std::string BudgetAlerts::fallbackText(const BudgetAlertNotice& notice) { return notice.title() + ". " + notice.body(); }

bool BudgetAlerts::isSwitchedOn(const BudgetAlertNotice& notice, const BudgetSettings& settings) {
    return notice.isExceeded ? settings.alertAt100 : settings.alertAt80;
}

std::vector<std::string> BudgetAlerts::deliver(DashboardProviding& provider, TimeZoneChoice timeZone,
                                               std::stop_token stop) {
    const std::vector<BudgetAlertNotice> notices = provider.budgetAlertsToDeliver(timeZone, stop);
    if (notices.empty()) return {};
    const BudgetSettings settings = provider.budgetSettings(stop).first;

    std::vector<std::string> messages;
    std::optional<bool> allowed;  // read once, and only when something is to be sent
    for (const BudgetAlertNotice& notice : notices) {
        if (!isSwitchedOn(notice, settings)) continue;
        if (!allowed) allowed = notifications_->permission().status == NotificationPermission::Status::allowed;
        // Without permission post is not called at all: two switched-on notices then give two
        // texts.
        if (!*allowed || !post(notice)) messages.push_back(fallbackText(notice));
    }
    // Held back or sent, each alert is over for its period and threshold.
    provider.markBudgetAlertsDelivered(notices, stop);
    return messages;
}

bool BudgetAlerts::post(const BudgetAlertNotice& notice) {
    try {
        notifications_->post(identifier(notice), notice.title(), notice.body());
        trace("budget alert posted");
        return true;
    } catch (const std::exception& error) {
        trace(std::string("budget alert not posted: ") + error.what());
        return false;
    }
}

void BudgetAlerts::trace(const std::string& line) const { AppTrace::log(traceSink_, line); }

}  // namespace quendar::app
