/*
 * Posts desktop notifications through a NotificationBus and words the outcomes for the user.
 * post() builds a request, looks up the service's id from an earlier post under the same
 * identifier, sends it and records the id that comes back. sendTest() checks the permission first,
 * then goes through post() and turns an exception into a result. The map of ids is the only state
 * that changes, and the mutex guards it.
 */
#include "Support/Notifications.h"

#include "Support/DBusNotificationBus.h"
#include "Support/Uuid.h"

#include <utility>

namespace quendar::app {

std::string NotificationPermission::title() const {
    switch (status) {
    case Status::failed:
        return "The notification service refused notifications for this copy of QuendarMeter (" + failure + ")";
    case Status::unavailable:
        return "Not available when no notification service is on the session bus";
    case Status::notRequested:
        return "QuendarMeter will ask for permission when you turn an alert on";
    case Status::allowed:
        return "Notifications are allowed";
    case Status::denied:
        return "Notifications are turned off for QuendarMeter in your desktop's settings";
    }
    return {};
}

Notifications::Notifications(std::shared_ptr<NotificationBus> bus) : bus_(std::move(bus)) {}

std::shared_ptr<Notifications> Notifications::onSessionBus() {
    return std::make_shared<Notifications>(std::make_shared<DBusNotificationBus>());
}

NotificationPermission Notifications::permission() {
    // Asked of the bus on each call, so a service that starts or goes away later changes the
    // answer.
    return bus_->hasService() ? NotificationPermission::allowed() : NotificationPermission::unavailable();
}

NotificationPermission Notifications::requestPermission() { return permission(); }

QString Notifications::escapedBody(const QString& body) {
    QString escaped;
    escaped.reserve(body.size());
    // One pass over the original characters, so the "&" of an entity just written is not escaped
    // again: "a<b & c" becomes "a&lt;b &amp; c".
    for (const QChar c : body) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

// replacesId stays 0 here, which asks for a new notification; post() fills it in when there is an
// earlier one.
NotificationBus::Request Notifications::request(const std::string& title, const std::string& body, bool bodyMarkup) {
    NotificationBus::Request request;
    request.appName = QString::fromUtf8(appName);
    request.summary = QString::fromStdString(title);
    request.body = QString::fromStdString(body);
    // A server that reads markup would take "<" or "&" in our text as the start of a tag.
    if (bodyMarkup) request.body = escapedBody(request.body);
    request.hints.insert(QStringLiteral("desktop-entry"), QString::fromUtf8(desktopEntry));
    return request;
}

NotificationTestResult Notifications::testNotAllowed(const NotificationPermission& permission) {
    // The full stop is added here because the permission titles come without one.
    return {false, "Not sent. " + permission.title() + "."};
}

NotificationTestResult Notifications::testSent() {
    return {true, "Sent. If it doesn't appear, check Do Not Disturb and your notification settings."};
}

NotificationTestResult Notifications::testRefused(const std::string& reason) {
    return {false, "Not sent. The notification service refused it: " + reason};
}

void Notifications::post(const std::string& identifier, const std::string& title, const std::string& body) {
    NotificationBus::Request request =
        Notifications::request(title, body, bus_->capabilities().contains(QStringLiteral("body-markup")));
    {
        const std::lock_guard lock(mutex_);
        const auto earlier = shown_.find(identifier);
        if (earlier != shown_.end()) request.replacesId = earlier->second;
    }
    // Called with the mutex released, since the bus blocks until the service answers and other
    // threads' posts would wait on it. If it throws, the map keeps the earlier id.
    const uint32_t id = bus_->notify(request);
    const std::lock_guard lock(mutex_);
    // The returned id is stored even after a replacement, so the next post under this identifier
    // names the id the service gave last.
    shown_[identifier] = id;
}

NotificationTestResult Notifications::sendTest() {
    NotificationPermission permission = this->permission();
    if (permission.status == NotificationPermission::Status::notRequested) permission = requestPermission();
    if (permission.status != NotificationPermission::Status::allowed) return testNotAllowed(permission);
    try {
        // A random identifier for each test means no earlier test is found in the map, so the
        // service is asked for a new notification instead of a replacement.
        post("test." + Uuid::random().text(), testTitle, testBody);
        return testSent();
    } catch (const std::exception& error) {
        // Reached when either bus call inside post() throws, the capabilities query as well as the
        // notification itself.
        return testRefused(error.what());
    }
}

}  // namespace quendar::app
