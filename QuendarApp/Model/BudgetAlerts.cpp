#include "Model/BudgetAlerts.h"

#include "Support/AppTrace.h"
#include "Support/Notifications.h"

#include <fmt/format.h>

#include <utility>

namespace quendar::app {

BudgetAlerts::BudgetAlerts(std::shared_ptr<Notifications> notifications, TraceSink* trace)
    : notifications_(std::move(notifications)), traceSink_(trace) {}

BudgetAlertDelivery BudgetAlerts::delivery(std::shared_ptr<Notifications> notifications) {
    return [alerts = std::make_shared<BudgetAlerts>(std::move(notifications))](
               DashboardProviding& provider, TimeZoneChoice timeZone, std::stop_token stop) {
        return alerts->deliver(provider, timeZone, std::move(stop));
    };
}

std::string BudgetAlerts::identifier(const BudgetAlertNotice& notice) {
    const CalendarDay& start = notice.period.start;
    return fmt::format("budget.{}.{:04d}-{:02d}-{:02d}.{}", toString(notice.budget), start.year, start.month, start.day,
                       notice.isExceeded ? 100 : 80);
}

std::string BudgetAlerts::fallbackText(const BudgetAlertNotice& notice) { return notice.title() + ". " + notice.body(); }

std::optional<BudgetAlertNotice> BudgetAlerts::sendable(const BudgetAlertNotice& notice, const BudgetSettings& settings) {
    if (!notice.isExceeded) return settings.alertAt80 ? std::optional(notice) : std::nullopt;
    if (settings.alertAt100) return notice;
    // Spend that jumped past 100 % before any refresh saw 80 %: the 80 % alert is still owed.
    if (settings.alertAt80 && !notice.warningDelivered) {
        BudgetAlertNotice warning = notice;
        warning.isExceeded = false;
        return warning;
    }
    return std::nullopt;
}

std::vector<std::string> BudgetAlerts::deliver(DashboardProviding& provider, TimeZoneChoice timeZone,
                                               std::stop_token stop) {
    const std::vector<BudgetAlertNotice> notices = provider.budgetAlertsToDeliver(timeZone, stop);
    if (notices.empty()) return {};
    const BudgetSettings settings = provider.budgetSettings(stop).first;

    std::vector<BudgetAlertNotice> kept;
    for (const BudgetAlertNotice& notice : notices) {
        if (std::optional<BudgetAlertNotice> sent = sendable(notice, settings)) kept.push_back(std::move(*sent));
    }

    // Only what reaches the user is marked: an alert held back by a switch stays due, so turning
    // the switch on later still brings it.
    if (kept.empty()) return {};
    std::vector<std::string> messages;
    const bool allowed = notifications_->permission().status == NotificationPermission::Status::allowed;
    for (const BudgetAlertNotice& notice : kept) {
        if (!allowed || !post(notice)) messages.push_back(fallbackText(notice));
    }
    provider.markBudgetAlertsDelivered(kept, stop);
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
