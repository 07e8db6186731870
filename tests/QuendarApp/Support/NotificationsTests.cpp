// Desktop notifications: the permission, the test notification's texts, replacing a notification
// posted again, markup escaping, and the D-Bus side against a private bus with a fake service.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include "support/AppTestSupport.h"
#include "support/FakeNotificationBus.h"
#include "support/PrivateNotificationBus.h"
#include "Support/DBusNotificationBus.h"
#include "Support/Notifications.h"

namespace quendar::app {
namespace {

using Status = NotificationPermission::Status;

TEST(NotificationsTest, PermissionFollowsTheService) {
    // The test keeps its own pointer to the fake, so it can change the service's state while
    // Notifications is using it.
    auto bus = std::make_shared<test::FakeNotificationBus>();
    Notifications notifications(bus);
    EXPECT_EQ(notifications.permission(), NotificationPermission::allowed());
    EXPECT_EQ(notifications.requestPermission(), NotificationPermission::allowed());
    // The same object must notice that the service went away: the permission is not remembered
    // from the earlier answer.
    bus->present = false;
    EXPECT_EQ(notifications.permission(), NotificationPermission::unavailable());
    EXPECT_EQ(notifications.requestPermission(), NotificationPermission::unavailable());
    EXPECT_EQ(NotificationPermission::failed("x").title(),
              "The notification service refused notifications for this copy of QuendarMeter (x)");
}

TEST(NotificationsTest, TestNotificationResults) {
    auto bus = std::make_shared<test::FakeNotificationBus>();
    Notifications notifications(bus);

    const NotificationTestResult sent = notifications.sendTest();
    EXPECT_EQ(sent, (NotificationTestResult{true, "Sent. If it doesn't appear, check Do Not Disturb and your notification settings."}));
    ASSERT_EQ(bus->requests().size(), 1u);
    EXPECT_EQ(bus->requests()[0].summary, QStringLiteral("QuendarMeter test notification"));
    EXPECT_EQ(bus->requests()[0].body, QStringLiteral("Budget alerts will look like this."));

    // Every test is a new notification, never a replacement of the last one.
    notifications.sendTest();
    EXPECT_EQ(bus->requests()[1].replacesId, 0u);

    // Two tests were sent above, so the next request is the third, the one the fake refuses.
    // sendTest() reports a refusal in its result instead of throwing.
    bus->refused = {3};
    EXPECT_EQ(notifications.sendTest(),
              (NotificationTestResult{false, "Not sent. The notification service refused it: too many notifications"}));

    bus->present = false;
    EXPECT_EQ(notifications.sendTest(),
              (NotificationTestResult{false, "Not sent. Not available when no notification service is on the session bus."}));
    // Three requests: the refused one reached the bus and counts, while the attempt without a
    // service stopped before sending.
    EXPECT_EQ(bus->requests().size(), 3u) << "nothing is sent without a service";
}

TEST(NotificationsTest, PostingAnIdentifierAgainReplacesTheNotification) {
    auto bus = std::make_shared<test::FakeNotificationBus>();
    Notifications notifications(bus);
    // The identifier decides what is replaced, not the text, which is the same in all three posts.
    // The third reuses the first one's identifier and so carries 41, the ID the fake gave that
    // notification; the monthly alert in between stays separate.
    notifications.post("budget.daily.2026-01-05.80", "t", "b");
    notifications.post("budget.monthly.2026-01-01.80", "t", "b");
    notifications.post("budget.daily.2026-01-05.80", "t", "b");
    const auto requests = bus->requests();
    EXPECT_EQ(requests[0].replacesId, 0u);
    EXPECT_EQ(requests[1].replacesId, 0u);
    EXPECT_EQ(requests[2].replacesId, 41u);

    // Unlike sendTest(), post() throws on a refusal, so its caller has to handle
    // NotificationError.
    bus->refused = {4};
    EXPECT_THROW(notifications.post("x", "t", "b"), NotificationError);
}

TEST(NotificationsTest, BodyIsEscapedOnlyForServicesThatReadMarkup) {
    auto bus = std::make_shared<test::FakeNotificationBus>();
    Notifications notifications(bus);
    const std::string body = "Spend <b>R&D</b> is $5 > $4.";
    notifications.post("a", "Title <i>", body);
    // Switched between two posts through one object, so the second must follow the service's new
    // answer.
    bus->bodyMarkup = true;
    notifications.post("b", "Title <i>", body);
    const auto requests = bus->requests();
    EXPECT_EQ(requests[0].body.toStdString(), body);
    // The ampersand has to be escaped before the angle brackets, or "&lt;" would itself turn into
    // "&amp;lt;".
    EXPECT_EQ(requests[1].body.toStdString(), "Spend &lt;b&gt;R&amp;D&lt;/b&gt; is $5 &gt; $4.");
    EXPECT_EQ(requests[1].summary, QStringLiteral("Title <i>")) << "summaries are plain text on every server";
}

TEST(NotificationsTest, WithoutASessionBusNothingIsAvailable) {
    // The test runner points the session bus at a socket that does not exist.
    const std::shared_ptr<Notifications> notifications = Notifications::onSessionBus();
    EXPECT_EQ(notifications->permission().status, Status::unavailable);
    EXPECT_EQ(notifications->sendTest().message,
              "Not sent. Not available when no notification service is on the session bus.");
    // A post that cannot be delivered is an error for the caller, not silently dropped.
    EXPECT_THROW(notifications->post("a", "t", "b"), NotificationError);
}

using test::FakeService;
using test::PrivateBus;

// Runs a blocking bus call off this thread while this thread serves the fake service.
template <typename F>
auto offThread(F call) {
    // The fake service answers on this thread. A blocking call made here would wait for a reply
    // that this thread is no longer free to give.
    auto future = QtConcurrent::run(std::move(call));
    // The wait also keeps the locals that the call captures by reference alive while it runs.
    EXPECT_TRUE(test::waitUntil([&] { return future.isFinished(); }, 10000));
    return future;
}

TEST(NotificationsDBusTest, TalksToTheServiceOnTheBus) {
    PrivateBus bus;
    if (!bus.isRunning()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    // Client and server get connections of their own, so the calls really travel over the bus.
    QDBusConnection client = bus.connect(QStringLiteral("qm-client"));
    QDBusConnection server = bus.connect(QStringLiteral("qm-server"));
    ASSERT_TRUE(client.isConnected() && server.isConnected());

    auto notifications = std::make_shared<Notifications>(std::make_shared<DBusNotificationBus>(client));
    // Asked directly on this thread, so the answer cannot depend on a reply from the fake service.
    EXPECT_EQ(notifications->permission().status, Status::unavailable);
    const auto noService = offThread([&] { return notifications->sendTest(); });
    EXPECT_FALSE(noService.result().sent);

    FakeService service;
    // The object is registered before the name, so whoever sees the name finds something answering
    // at the path.
    ASSERT_TRUE(server.registerVirtualObject(QString::fromLatin1(DBusNotificationBus::path), &service));
    ASSERT_TRUE(server.registerService(QString::fromLatin1(DBusNotificationBus::service)));
    EXPECT_EQ(notifications->permission().status, Status::allowed);

    offThread([&] { notifications->post("budget.daily.2026-01-05.80", "Daily budget 80% used", "R&D <spend>"); });
    offThread([&] { notifications->post("budget.daily.2026-01-05.80", "Daily budget 80% used", "again"); });
    // The futures of both posts are dropped, so this count is what shows that they arrived. It
    // also guards the indexing below.
    ASSERT_EQ(service.calls.size(), 2);
    const FakeService::Call& first = service.calls[0];
    EXPECT_EQ(first.appName, QStringLiteral("QuendarMeter"));
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, QStringLiteral("Daily budget 80% used"));
    // Escaped because the fake service reports that it reads markup.
    EXPECT_EQ(first.body, QStringLiteral("R&amp;D &lt;spend&gt;"));
    EXPECT_TRUE(first.actions.isEmpty());
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.quendar.QuendarMeter"));
    // −1 leaves it to the service how long the notification stays.
    EXPECT_EQ(first.timeout, -1);
    // The ID the fake service returned for the first post, sent back over the bus to replace it.
    EXPECT_EQ(service.calls[1].replacesId, 101u);

    // The text of the service's error reply has to reach the user after the fixed prefix.
    service.refuse = true;
    const auto refused = offThread([&] { return notifications->sendTest(); });
    EXPECT_EQ(refused.result(),
              (NotificationTestResult{false, "Not sent. The notification service refused it: Do not disturb is on"}));
    // Gives up the name while the fake still exists: locals are destroyed in reverse order, so the
    // service goes before the server connection.
    server.unregisterService(QString::fromLatin1(DBusNotificationBus::service));
}

// A service the bus can start on demand has no owner for its name until first used. Looking for an
// owner alone would report notifications as unavailable.
TEST(NotificationsDBusTest, AnActivatableServiceCountsAsPresent) {
    PrivateBus bus;
    if (!bus.isRunning()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    bus.addActivatableService();
    QDBusConnection client = bus.connect(QStringLiteral("qm-client"));
    ASSERT_TRUE(client.isConnected());
    // The daemon reads its service folder again when asked to.
    client.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
    Notifications notifications(std::make_shared<DBusNotificationBus>(client));
    EXPECT_EQ(notifications.permission().status, Status::allowed);
    // The service cannot start: an error reply, so a failed post.
    const auto result = offThread([&] { return notifications.sendTest(); });
    EXPECT_FALSE(result.result().sent);
    // Just the beginning is compared, as the rest is the bus's own error text; rfind with position
    // 0 matches at the start only.
    EXPECT_EQ(result.result().message.rfind("Not sent. The notification service refused it: ", 0), 0u) << result.result().message;
}

}  // namespace
}  // namespace quendar::app
