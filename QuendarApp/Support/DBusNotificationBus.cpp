/*
 * Talks to the desktop's notification service over D-Bus. hasService asks the bus itself and
 * answers false on failure, whereas capabilities and notify go through callBus, which throws
 * NotificationError. Building a message and reading its reply are kept apart from sending it. The
 * calls made here block the calling thread until a reply or a timeout.
 */
#include "Support/DBusNotificationBus.h"

#include <QDBusMessage>

namespace quendar::app {

namespace {

QString serviceName() { return QString::fromLatin1(DBusNotificationBus::service); }

// The service's answer; an error reply, or none, throws.
QDBusMessage callBus(const QDBusConnection& connection, const QString& method, const QList<QVariant>& arguments) {
    // Checked first so that a missing bus gets its own error text instead of one taken from a
    // failed reply.
    if (!connection.isConnected()) throw NotificationError("the session bus cannot be reached");
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName(), QString::fromLatin1(DBusNotificationBus::path),
                                                          QString::fromLatin1(DBusNotificationBus::interface), method);
    message.setArguments(arguments);
    const QDBusMessage reply = connection.call(message);
    // A timeout or a refusal also comes back as a message, but not of the reply type, and describe
    // turns it into the exception's text.
    if (reply.type() != QDBusMessage::ReplyMessage) throw NotificationError(DBusNotificationBus::describe(reply));
    return reply;
}

}  // namespace

QDBusConnection DBusNotificationBus::connection() const {
    // A connection held by the object goes before the process's shared session bus.
    return connection_ ? *connection_ : QDBusConnection::sessionBus();
}

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");

QDBusMessage busQuestion(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kBusService, QStringLiteral("/org/freedesktop/DBus"), kBusService, method);
    message.setArguments(arguments);
    return message;
}

// An error or an empty reply gives an invalid QVariant, which reads as false or as an empty list.
// A failed question therefore counts as "no".
QVariant firstArgument(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().constFirst()
                                                                                       : QVariant();
}

}  // namespace

// Asks whether the service is running now.
QDBusMessage DBusNotificationBus::ownerQuestion() { return busQuestion(QStringLiteral("NameHasOwner"), {serviceName()}); }

// Asks for the names the bus can start on demand, running or not.
QDBusMessage DBusNotificationBus::startableQuestion() { return busQuestion(QStringLiteral("ListActivatableNames"), {}); }

bool DBusNotificationBus::saysOwned(const QDBusMessage& reply) { return firstArgument(reply).toBool(); }

bool DBusNotificationBus::saysStartable(const QDBusMessage& reply) {
    return firstArgument(reply).toStringList().contains(serviceName());
}

bool DBusNotificationBus::hasService() {
    const QDBusConnection bus = connection();
    if (!bus.isConnected()) return false;
    // A service that isn't running still counts if the bus can start it, since the first message
    // sent to it does so. The second question is asked only when the first is answered no.
    return saysOwned(bus.call(ownerQuestion())) || saysStartable(bus.call(startableQuestion()));
}

QStringList DBusNotificationBus::capabilities() {
    const QDBusMessage reply = callBus(connection(), QStringLiteral("GetCapabilities"), {});
    if (reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst().toStringList();
}

std::string DBusNotificationBus::describe(const QDBusMessage& reply) {
    // Prefers the readable message, then the error's name; a reply with neither gets the fixed
    // text below.
    const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return text.isEmpty() ? std::string("no answer from the notification service") : text.toStdString();
}

// The order and D-Bus types must match the service's Notify method, since the bus doesn't convert
// between them. That is why replacesId is cast to an unsigned 32-bit value. An id of 0 asks for a
// new notification.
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
    const QDBusMessage reply = callBus(connection(), QStringLiteral("Notify"), notifyArguments(request));
    if (reply.arguments().isEmpty()) throw NotificationError("the notification service gave no id");
    // The id the service assigned; passed as replacesId in a later request, it updates this
    // notification instead of adding another.
    return reply.arguments().constFirst().toUInt();
}

}  // namespace quendar::app
