// The system check: its status texts, the login-item action lines and statuses, the race of a job
// against its guard, and the notification test without a bus, with a service and with a silent one.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Diagnostics/SystemCheck.h"
#include "Support/DBusNotificationBus.h"
#include "support/PrivateNotificationBus.h"

namespace quendar::app {
namespace {

using namespace std::chrono_literals;

TEST(SystemCheckTest, StatusTexts) {
    // Two of the texts carry more than the state's name: the unavailable state explains itself,
    // and the failed state reads "refused" with its reason in brackets.
    const std::pair<NotificationPermission, const char*> permissions[] = {
        {NotificationPermission::unavailable(), "unavailable (no notification service on the session bus)"},
        {NotificationPermission::notRequested(), "not requested"},
        {NotificationPermission::allowed(), "allowed"},
        {NotificationPermission::denied(), "denied"},
        {NotificationPermission::failed("bus gone"), "refused (bus gone)"},
    };
    for (const auto& [permission, text] : permissions) EXPECT_EQ(SystemCheck::describe(permission), text);

    // Raw values from 0 to 3 have names. Anything else, negative numbers included, is printed with
    // its number so that an unexpected value is not lost.
    const std::pair<int, const char*> statuses[] = {
        {0, "not registered"}, {1, "enabled"}, {2, "requires approval"}, {3, "not found"}, {7, "unknown (7)"}, {-1, "unknown (-1)"},
    };
    for (const auto& [raw, text] : statuses) EXPECT_EQ(SystemCheck::describeLoginItemStatus(raw), text);
    // The overload for the enum must give the same words as the raw values do.
    EXPECT_EQ(SystemCheck::describe(LoginItem::Status::enabled), "enabled");
    EXPECT_EQ(SystemCheck::describe(LoginItem::Status::notFound), "not found");
}

TEST(SystemCheckTest, LoginItemActions) {
    QTemporaryDir folder;
    // The autostart folder is not created here, so registering has to make it as well as the
    // entry.
    const std::filesystem::path entry =
        std::filesystem::path(folder.path().toStdString()) / "autostart" / "org.quendar.QuendarMeter.desktop";
    const LoginItem item(entry, QStringLiteral("/usr/bin/QuendarMeter"));

    struct Case {
        const char* action;
        int status;
        const char* output;
    };
    // The order matters: the cases share one item, and each starts from the state the previous one
    // left. Registering leaves it enabled, the misspelt action finds it enabled and leaves it so,
    // and the last case removes it. Actions are case-sensitive, and an unknown one still prints
    // both status lines but returns 64. Unregistering an item that is not registered is no error.
    const Case cases[] = {
        {"status", 0, "login item status before: not registered\nlogin item status after: not registered\n"},
        {"unregister", 0, "login item status before: not registered\nlogin item status after: not registered\n"},
        {"register", 0, "login item status before: not registered\nlogin item status after: enabled\n"},
        {"Register", 64,
         "login item status before: enabled\nunknown action Register; use status, register or unregister\n"
         "login item status after: enabled\n"},
        {"unregister", 0, "login item status before: enabled\nlogin item status after: not registered\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(SystemCheck::runLoginItem(c.action, item, out), c.status) << c.action;
        EXPECT_EQ(out.str(), c.output) << c.action;
    }

    // A file where the autostart folder should be: the failure is told and the status is 1.
    std::ofstream(entry.parent_path().parent_path() / "blocked") << "x";
    // Going up twice from the entry leads to the temporary folder. "blocked" is a file there, so
    // no directory of that name can be made to hold the entry.
    const LoginItem blocked(entry.parent_path().parent_path() / "blocked" / "entry.desktop", QStringLiteral("/x"));
    std::ostringstream out;
    EXPECT_EQ(SystemCheck::runLoginItem("register", blocked, out), 1);
    // The leading line break shows that the failure stands on a line of its own after the first
    // status line. The text after the colon is left open.
    EXPECT_NE(out.str().find("\nlogin item register failed: "), std::string::npos) << out.str();
    EXPECT_TRUE(out.str().ends_with("login item status after: not registered\n")) << out.str();
}

TEST(SystemCheckTest, TheFirstStatusWins) {
    std::ostringstream silent;
    // This job never calls finish, so the guard decides: status 2 and a line that names the
    // waiting time.
    EXPECT_EQ(SystemCheck::run([](QObject&, const SystemCheck::Finish&) {}, silent, 50ms), 2);
    EXPECT_EQ(silent.str(), "no answer from the system within 50 milliseconds\n");

    std::ostringstream prompt;
    // Finish is called while the job is still starting, before any waiting. The job's own status
    // is returned unchanged, and the guard's line must not appear.
    EXPECT_EQ(SystemCheck::run([](QObject&, const SystemCheck::Finish& finish) { finish(64); }, prompt, 50ms), 64);
    EXPECT_EQ(prompt.str(), "");

    // An answer that comes later, through the event loop, still beats a guard that has not fired.
    std::ostringstream later;
    EXPECT_EQ(SystemCheck::run(
                  [](QObject& context, const SystemCheck::Finish& finish) {
                      // The timer takes the context object as its receiver, so it cannot fire once
                      // that object is gone. Finish is captured by value because the job has
                      // returned, and its reference parameter with it, when the timer fires after
                      // 20 ms.
                      QTimer::singleShot(20, &context, [finish] {
                          // The second call must not turn the 1 into a 0. The guard of five
                          // seconds is far enough away not to take part.
                          finish(1);
                          finish(0);  // only the first status counts
                      });
                  },
                  later, 5s),
              1);
    EXPECT_EQ(later.str(), "");
}

TEST(SystemCheckTest, NotificationTestWithoutABus) {
    // No socket exists at this path, so the connection object is returned unconnected. That stands
    // in for a session without a bus and needs no daemon.
    const QDBusConnection dead =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/qm-test-bus"), QStringLiteral("qm-dead"));
    std::ostringstream out;
    // Without a connection the test gives an answer of its own, status 1 with a reason, and both
    // permission lines are still printed. Status 2 would mean that the guard had ended it.
    EXPECT_EQ(SystemCheck::runNotificationTest(out, dead), 1);
    EXPECT_EQ(out.str(),
              "notification permission before: unavailable (no notification service on the session bus)\n"
              "test notification: not sent \u2014 Not sent. Not available when no notification service is on the "
              "session bus.\n"
              "notification permission after: unavailable (no notification service on the session bus)\n");
    // Qt keeps connections under their names for the whole process, so this one is released by
    // name.
    QDBusConnection::disconnectFromBus(QStringLiteral("qm-dead"));
}

TEST(SystemCheckTest, NotificationTestAgainstAServiceAndASilentOne) {
    test::PrivateBus bus;
    // Skipped rather than failed where no daemon can be started, since the rest needs a real bus.
    if (!bus.isRunning()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    // Client and server have separate connections, so the call travels over the private bus as it
    // would between two programs.
    QDBusConnection client = bus.connect(QStringLiteral("qm-client"));
    QDBusConnection server = bus.connect(QStringLiteral("qm-server"));
    test::FakeService service;
    // The object is registered before the service name is claimed, so a client that can see the
    // name also finds something at the path.
    ASSERT_TRUE(server.registerVirtualObject(QString::fromLatin1(DBusNotificationBus::path), &service));
    ASSERT_TRUE(server.registerService(QString::fromLatin1(DBusNotificationBus::service)));

    std::ostringstream sent;
    EXPECT_EQ(SystemCheck::runNotificationTest(sent, client), 0);
    EXPECT_EQ(sent.str(),
              "notification permission before: allowed\n"
              "test notification: sent \u2014 Sent. If it doesn't appear, check Do Not Disturb and your notification "
              "settings.\n"
              "notification permission after: allowed\n");
    // Exactly one call must have reached the service. The check is fatal because the first entry
    // is read next.
    ASSERT_EQ(service.calls.size(), 1);
    EXPECT_EQ(service.calls[0].summary, QStringLiteral("QuendarMeter test notification"));

    // The same service now answers with an error. It was reached, so the status is 1 and its
    // reason appears in the output, whereas a service that stays silent leads to 2.
    service.refuse = true;
    std::ostringstream refused;
    EXPECT_EQ(SystemCheck::runNotificationTest(refused, client), 1);
    EXPECT_NE(refused.str().find("test notification: not sent \u2014 Not sent. The notification service refused it: Do "
                                 "not disturb is on\n"),
              std::string::npos)
        << refused.str();

    // A service that takes the call and never answers: the guard ends the test, the job's lines stay.
    service.silent = true;
    std::ostringstream unanswered;
    EXPECT_EQ(SystemCheck::runNotificationTest(unanswered, client, 300ms), 2);
    // The second permission line is missing because the job is still waiting for its answer when
    // the guard ends the run. What it printed before that is kept.
    EXPECT_EQ(unanswered.str(),
              "notification permission before: allowed\nno answer from the system within 300 milliseconds\n");
    server.unregisterService(QString::fromLatin1(DBusNotificationBus::service));
}

}  // namespace
}  // namespace quendar::app
