#pragma once
// The freedesktop notification service (org.freedesktop.Notifications) over a D-Bus connection:
// the session bus of the process, or a connection a test made to a bus of its own.

#include "Support/Notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QVariant>

#include <optional>

namespace quendar::app {

class DBusNotificationBus final : public NotificationBus {
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";

    // The session bus, looked up at each call so a bus that comes later is found.
    DBusNotificationBus() = default;
    explicit DBusNotificationBus(const QDBusConnection& connection) : connection_(connection) {}

    // The arguments of the Notify call for a request, and the text of an error reply (or of none).
    static QList<QVariant> notifyArguments(const Request& request);
    static std::string describe(const QDBusMessage& reply);

    // The one probe of the service, asked blocking by hasService() and without blocking by the
    // notification check: does a service own the name, else can the bus start one.
    static QDBusMessage ownerQuestion();
    static QDBusMessage startableQuestion();
    static bool saysOwned(const QDBusMessage& reply);
    static bool saysStartable(const QDBusMessage& reply);

    bool hasService() override;
    QStringList capabilities() override;
    uint32_t notify(const Request& request) override;

private:
    QDBusConnection connection() const;

    std::optional<QDBusConnection> connection_;
};

}  // namespace quendar::app
