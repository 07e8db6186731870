#include "Diagnostics/SystemCheck.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <optional>

#include "Diagnostics/NotificationProbe.h"

namespace quendar::app::SystemCheck {

namespace {

const char* const kDash = " \u2014 ";

std::string durationText(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) {
        const auto seconds = limit.count() / 1000;
        return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    return std::to_string(limit.count()) + " milliseconds";
}

}  // namespace

int run(const Job& job, std::ostream& out, std::chrono::milliseconds limit) {
    QEventLoop loop;
    std::optional<int> status;
    // Owns what the job leaves pending; gone before this returns, so a late answer reaches nothing.
    auto context = std::make_unique<QObject>();
    const Finish finish = [&status, &loop](int given) {
        if (status) return;
        status = given;
        loop.quit();
    };

    QTimer guard;
    guard.setSingleShot(true);
    guard.setTimerType(Qt::PreciseTimer);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        if (status) return;
        out << "no answer from the system within " << durationText(limit) << '\n';
        out.flush();
        finish(2);
    });
    guard.start(limit);

    job(*context, finish);
    if (!status) loop.exec();
    guard.stop();
    context.reset();
    return status.value_or(1);
}

int runNotificationTest(std::ostream& out) { return runNotificationTest(out, QDBusConnection::sessionBus()); }

int runNotificationTest(std::ostream& out, const QDBusConnection& connection, std::chrono::milliseconds limit) {
    return run(
        [&out, connection](QObject& context, const Finish& finish) {
            auto probe = std::make_shared<NotificationProbe>(connection, context);
            probe->permission([&out, probe, finish](const NotificationPermission& before) {
                out << "notification permission before: " << describe(before) << '\n';
                out.flush();
                probe->sendTest([&out, probe, finish](const NotificationTestResult& result) {
                    out << "test notification: " << (result.sent ? "sent" : "not sent") << kDash << result.message
                        << '\n';
                    out.flush();
                    probe->permission([&out, finish, sent = result.sent](const NotificationPermission& after) {
                        out << "notification permission after: " << describe(after) << '\n';
                        out.flush();
                        finish(sent ? 0 : 1);
                    });
                });
            });
        },
        out, limit);
}

int runLoginItem(const std::string& action, std::ostream& out) {
    return runLoginItem(action, LoginItem::forThisApplication(), out);
}

int runLoginItem(const std::string& action, const LoginItem& item, std::ostream& out) {
    return run(
        [&](QObject&, const Finish& finish) {
            out << "login item status before: " << describe(item.status()) << '\n';
            int status = 0;
            if (action == "register" || action == "unregister") {
                try {
                    if (action == "register")
                        item.registerItem();
                    else
                        item.unregisterItem();
                } catch (const LoginItemError& error) {
                    out << "login item " << action << " failed: " << error.what() << '\n';
                    status = 1;
                }
            } else if (action != "status") {
                out << "unknown action " << action << "; use status, register or unregister\n";
                status = 64;
            }
            out << "login item status after: " << describe(item.status()) << '\n';
            out.flush();
            finish(status);
        },
        out);
}

std::string describe(const NotificationPermission& permission) {
    using Status = NotificationPermission::Status;
    switch (permission.status) {
        case Status::unavailable: return "unavailable (no notification service on the session bus)";
        case Status::notRequested: return "not requested";
        case Status::allowed: return "allowed";
        case Status::denied: return "denied";
        case Status::failed: return "refused (" + permission.failure + ")";
    }
    return "unavailable (no notification service on the session bus)";
}

std::string describe(LoginItem::Status status) { return describeLoginItemStatus(static_cast<int>(status)); }

std::string describeLoginItemStatus(int raw) {
    switch (raw) {
        case 0: return "not registered";
        case 1: return "enabled";
        case 2: return "requires approval";
        case 3: return "not found";
        default: return "unknown (" + std::to_string(raw) + ")";
    }
}

}  // namespace quendar::app::SystemCheck
