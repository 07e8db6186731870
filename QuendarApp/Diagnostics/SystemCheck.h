#pragma once
// The "--test-notification" and "--login-item <action>" launch modes: a developer tries the two
// desktop integrations from a terminal without the window. Each job runs on the GUI thread against
// a 20-second guard; whichever gives a status first ends the mode (0 success, 1 failure, 2 no answer
// in time, 64 an unknown action word).

#include <QDBusConnection>
#include <QObject>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "Model/LoginItem.h"
#include "Support/Notifications.h"

namespace quendar::app::SystemCheck {

using Finish = std::function<void(int status)>;
// Starts its work and calls `finish` once, at once or later, on this thread; whatever it leaves
// pending belongs to `context`, which is destroyed when the race is decided.
using Job = std::function<void(QObject& context, const Finish& finish)>;

constexpr std::chrono::milliseconds kGuard = std::chrono::seconds(20);

// Runs the event loop until the job or the guard gives a status. The guard prints
// "no answer from the system within 20 seconds" and gives 2.
int run(const Job& job, std::ostream& out, std::chrono::milliseconds limit = kGuard);

// The permission, the test notification and the permission again, over the connection (the
// session bus by default).
int runNotificationTest(std::ostream& out);
int runNotificationTest(std::ostream& out, const QDBusConnection& connection, std::chrono::milliseconds limit = kGuard);

// The status, the action ("status", "register" or "unregister"), the status again.
int runLoginItem(const std::string& action, std::ostream& out);
int runLoginItem(const std::string& action, const LoginItem& item, std::ostream& out);

std::string describe(const NotificationPermission& permission);
std::string describe(LoginItem::Status status);
// By the status's number: 0 not registered, 1 enabled, 2 requires approval, 3 not found,
// anything else "unknown (<n>)".
std::string describeLoginItemStatus(int raw);

}  // namespace quendar::app::SystemCheck
