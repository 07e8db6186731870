#include "Support/DBusNotificationBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace quendar::app {

namespace {

QString serviceName() { return QString::fromLatin1(DBusNotificationBus::service); }

// The service's answer; an error reply, or none, throws.
QDBusMessage ask(const QDBusConnection& connection, const QString& method, const QList<QVariant>& arguments) {
    if (!connection.isConnected()) throw NotificationError("the session bus cannot be reached");
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName(), QString::fromLatin1(DBusNotificationBus::path),
                                                          QString::fromLatin1(DBusNotificationBus::interface), method);
    message.setArguments(arguments);
    const QDBusMessage reply = connection.call(message);
    if (reply.type() != QDBusMessage::ReplyMessage) throw NotificationError(DBusNotificationBus::describe(reply));
    return reply;
}

}  // namespace

QDBusConnection DBusNotificationBus::connection() const {
    return connection_ ? *connection_ : QDBusConnection::sessionBus();
}

bool DBusNotificationBus::hasService() {
    const QDBusConnection bus = connection();
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(serviceName());
    if (owned.isValid() && owned.value()) return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(serviceName());
}

QStringList DBusNotificationBus::capabilities() {
    const QDBusMessage reply = ask(connection(), QStringLiteral("GetCapabilities"), {});
    if (reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst().toStringList();
}

std::string DBusNotificationBus::describe(const QDBusMessage& reply) {
    const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return text.isEmpty() ? std::string("no answer from the notification service") : text.toStdString();
}

QList<QVariant> DBusNotificationBus::notifyArguments(const Request& request) {
    return {
        request.appName,
        QVariant::fromValue(static_cast<uint>(request.replacesId)),
        QString(),  // no icon of our own: the service takes the desktop entry's
        request.summary,
        request.body,
        QStringList(),  // no actions
        request.hints,
        -1,  // the service's own timeout
    };
}

uint32_t DBusNotificationBus::notify(const Request& request) {
    const QDBusMessage reply = ask(connection(), QStringLiteral("Notify"), notifyArguments(request));
    if (reply.arguments().isEmpty()) throw NotificationError("the notification service gave no id");
    return reply.arguments().constFirst().toUInt();
}

}  // namespace quendar::app
