#pragma once
// A notification service for tests: present or absent, with or without body markup, refusing the
// notifications a test picks, and keeping every request it was sent.

#include "Support/Notifications.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quendar::app::test {

class FakeNotificationBus : public NotificationBus {
public:
    bool present = true;
    bool bodyMarkup = false;
    std::set<int> refused;  // 1-based numbers of the Notify calls that fail
    std::string refusal = "too many notifications";

    bool hasService() override {
        const std::lock_guard lock(mutex_);
        ++serviceChecks_;
        return present;
    }
    QStringList capabilities() override {
        if (!present) throw NotificationError("the session bus cannot be reached");
        return bodyMarkup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")} : QStringList{QStringLiteral("body")};
    }
    uint32_t notify(const Request& request) override {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (!present) throw NotificationError("the session bus cannot be reached");
        if (refused.count(static_cast<int>(requests_.size()))) throw NotificationError(refusal);
        return nextId_++;
    }

    std::vector<Request> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    int serviceChecks() const {
        const std::lock_guard lock(mutex_);
        return serviceChecks_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    int serviceChecks_ = 0;
    uint32_t nextId_ = 41;
};

}  // namespace quendar::app::test
