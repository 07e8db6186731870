#pragma once
// The desktop's notification service asked without blocking, for the notification check, whose
// guard must be able to fire while the service stays silent. The questions and texts are those of
// Notifications; each answer arrives on the thread of the context object, and a probe whose
// context is gone answers nothing.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>

#include "Support/Notifications.h"

namespace quendar::app {

class NotificationProbe {
public:
    NotificationProbe(QDBusConnection connection, QObject& context);

    // `allowed` when a service owns the notifications name or the bus can start one, else
    // `unavailable`.
    void permission(std::function<void(NotificationPermission)> done);
    // The test notification, after the permission; every failure is told in the result.
    void sendTest(std::function<void(NotificationTestResult)> done);

private:
    void ask(QDBusMessage message, std::function<void(const QDBusMessage& reply)> done);
    void notify(bool bodyMarkup, std::function<void(NotificationTestResult)> done);

    QDBusConnection connection_;
    QObject* context_;
};

}  // namespace quendar::app
