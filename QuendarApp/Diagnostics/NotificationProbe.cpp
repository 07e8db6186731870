/*
 * Talks to the notification service over D-Bus with asynchronous calls, each answer starting the
 * next step from its callback. permission() asks whether the name is owned and, if not, whether
 * the bus can start it. sendTest() goes through permission() first, then reads the capabilities to
 * decide on markup, and notify() sends the message. The chained callbacks capture the probe by
 * pointer, so it must stay alive until done has run.
 */
#include "Diagnostics/NotificationProbe.h"

#include <QDBusPendingCallWatcher>

#include "Support/DBusNotificationBus.h"

namespace quendar::app {

namespace {

QDBusMessage serviceCall(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(DBusNotificationBus::service), QString::fromLatin1(DBusNotificationBus::path),
        QString::fromLatin1(DBusNotificationBus::interface), method);
    message.setArguments(arguments);
    return message;
}

bool isReply(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }

// An error reply or one without arguments gives an invalid QVariant, which sendTest() turns into
// an empty list, so body markup then counts as unsupported.
QVariant firstArgument(const QDBusMessage& reply) {
    return isReply(reply) && !reply.arguments().isEmpty() ? reply.arguments().constFirst() : QVariant();
}

}  // namespace

NotificationProbe::NotificationProbe(QDBusConnection connection, QObject& context)
    : connection_(std::move(connection)), context_(&context) {}

void NotificationProbe::ask(QDBusMessage message, std::function<void(const QDBusMessage& reply)> done) {
    // The context is the watcher's parent and the connection's receiver, so destroying it drops a
    // pending question and done is not called.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(message), context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_, [watcher, done = std::move(done)] {
        // Deletion is deferred because this runs inside the watcher's own signal and the reply is
        // still read from it below.
        watcher->deleteLater();
        done(watcher->reply());
    });
}

void NotificationProbe::permission(std::function<void(NotificationPermission)> done) {
    // Without a connection done runs at once, before permission() returns, so callers must be
    // ready for an immediate answer.
    if (!connection_.isConnected()) {
        done(NotificationPermission::unavailable());
        return;
    }
    ask(DBusNotificationBus::ownerQuestion(), [this, done](const QDBusMessage& owned) {
        if (DBusNotificationBus::saysOwned(owned)) {
            done(NotificationPermission::allowed());
            return;
        }
        ask(DBusNotificationBus::startableQuestion(), [done](const QDBusMessage& startable) {
            done(DBusNotificationBus::saysStartable(startable) ? NotificationPermission::allowed()
                                                               : NotificationPermission::unavailable());
        });
    });
}

void NotificationProbe::sendTest(std::function<void(NotificationTestResult)> done) {
    permission([this, done](const NotificationPermission& permission) {
        if (permission.status != NotificationPermission::Status::allowed) {
            done(Notifications::testNotAllowed(permission));
            return;
        }
        ask(serviceCall(QStringLiteral("GetCapabilities"), {}), [this, done](const QDBusMessage& reply) {
            if (!isReply(reply)) {
                done(Notifications::testRefused(DBusNotificationBus::describe(reply)));
                return;
            }
            notify(firstArgument(reply).toStringList().contains(QStringLiteral("body-markup")), done);
        });
    });
}

void NotificationProbe::notify(bool bodyMarkup, std::function<void(NotificationTestResult)> done) {
    const NotificationBus::Request request =
        Notifications::request(Notifications::testTitle, Notifications::testBody, bodyMarkup);
    ask(serviceCall(QStringLiteral("Notify"), DBusNotificationBus::notifyArguments(request)),
        [done](const QDBusMessage& reply) {
            // Notify answers with the new notification's id, so a successful reply without
            // arguments is reported as a refusal too.
            if (!isReply(reply))
                done(Notifications::testRefused(DBusNotificationBus::describe(reply)));
            else if (reply.arguments().isEmpty())
                done(Notifications::testRefused("the notification service gave no id"));
            else
                done(Notifications::testSent());
        });
}

}  // namespace quendar::app
