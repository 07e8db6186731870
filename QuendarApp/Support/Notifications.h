#pragma once
// Desktop notifications: whether they can be shown, posting one, and the test notification. The
// desktop side sits behind NotificationBus (freedesktop notifications over D-Bus in the
// application, a fake in tests); Notifications adds the rules on top. There is no permission prompt
// on this desktop: a notification service on the session bus means notifications are allowed.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace quendar::app {

// The permission as the app sees it; each state has a text for the user, without a full stop.
struct NotificationPermission {
    // In the order the states are listed to the user.
    enum class Status { failed, unavailable, notRequested, allowed, denied };

    Status status = Status::unavailable;
    std::string failure;  // what went wrong, for `failed` only

    static NotificationPermission failed(std::string reason) { return {Status::failed, std::move(reason)}; }
    static NotificationPermission unavailable() { return {Status::unavailable, {}}; }
    static NotificationPermission notRequested() { return {Status::notRequested, {}}; }
    static NotificationPermission allowed() { return {Status::allowed, {}}; }
    static NotificationPermission denied() { return {Status::denied, {}}; }

    std::string title() const;

    friend bool operator==(const NotificationPermission&, const NotificationPermission&) = default;
};

// A notification the service refused, or a service that could not be reached.
class NotificationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the desktop's notification service is asked. Calls block until answered and may come from
// any thread.
class NotificationBus {
public:
    struct Request {
        QString appName;
        uint32_t replacesId = 0;  // 0: a new notification
        QString summary;
        QString body;
        QVariantMap hints;
    };

    virtual ~NotificationBus() = default;

    // Whether a service owns the notifications name on the bus, or the bus can start one.
    virtual bool hasService() = 0;
    // The service's capabilities ("body-markup", …); throws NotificationError.
    virtual QStringList capabilities() = 0;
    // Shows the notification and returns the service's id for it; an error reply throws
    // NotificationError with the service's message.
    virtual uint32_t notify(const Request& request) = 0;
};

// The outcome of "Send test notification": whether it was handed over, and the line shown.
struct NotificationTestResult {
    bool sent = false;
    std::string message;

    friend bool operator==(const NotificationTestResult&, const NotificationTestResult&) = default;
};

// Thread-safe. Keep one per process: it remembers the service's id of every notification it posted,
// so posting an identifier again replaces the earlier notification instead of showing a second one.
class Notifications {
public:
    static constexpr const char* appName = "QuendarMeter";
    static constexpr const char* desktopEntry = "org.quendar.QuendarMeter";
    static constexpr const char* testTitle = "QuendarMeter test notification";
    static constexpr const char* testBody = "Budget alerts will look like this.";

    explicit Notifications(std::shared_ptr<NotificationBus> bus);

    // Over the session bus of this process.
    static std::shared_ptr<Notifications> onSessionBus();

    // `allowed` with a service on the bus, else `unavailable`. Never `failed`.
    NotificationPermission permission();
    // Nothing to ask on this desktop: the same as permission().
    NotificationPermission requestPermission();
    // Throws NotificationError when the service cannot be reached or refuses the notification.
    void post(const std::string& identifier, const std::string& title, const std::string& body);
    // Never throws: every failure is told in the result's message.
    NotificationTestResult sendTest();

    // The body as sent to a service that reads markup in bodies: &, < and > escaped.
    static QString escapedBody(const QString& body);

    // The pieces of post() and sendTest(), for a caller that asks the service without blocking:
    // the request of a new notification, and the test's outcome by what happened.
    static NotificationBus::Request request(const std::string& title, const std::string& body, bool bodyMarkup);
    static NotificationTestResult testNotAllowed(const NotificationPermission& permission);
    static NotificationTestResult testSent();
    static NotificationTestResult testRefused(const std::string& reason);

private:
    std::shared_ptr<NotificationBus> bus_;
    std::mutex mutex_;
    std::map<std::string, uint32_t> shown_;  // our identifier -> the service's id
};

}  // namespace quendar::app
