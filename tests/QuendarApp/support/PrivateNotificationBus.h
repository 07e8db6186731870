#pragma once
// A D-Bus daemon of a test's own (with a folder of activatable services), and a notification
// service to put on it that records the calls and answers with ids, refuses, or stays silent.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/AppTestSupport.h"

namespace quendar::app::test {

// A notification service on a private bus: records the calls, answers with ids or refuses.
class FakeService : public QDBusVirtualObject {
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };

    QStringList capabilitiesAnswer{QStringLiteral("body"), QStringLiteral("body-markup")};
    bool refuse = false;
    bool silent = false;  // takes every call and never answers
    QList<Call> calls;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (silent) return true;
        if (message.member() == QStringLiteral("GetCapabilities")) {
            connection.send(message.createReply(QVariant(capabilitiesAnswer)));
            return true;
        }
        if (message.member() == QStringLiteral("Notify")) {
            const QList<QVariant> a = message.arguments();
            if (a.size() != 8) return false;
            calls.append({a[0].toString(), a[1].toUInt(), a[2].toString(), a[3].toString(), a[4].toString(),
                          a[5].toStringList(), qdbus_cast<QVariantMap>(a[6]), a[7].toInt()});
            if (refuse)
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                         QStringLiteral("Do not disturb is on")));
            else
                connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(100 + calls.size()))));
            return true;
        }
        return false;
    }
};

// A bus daemon of the test's own, with a folder of activatable services.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !folder_.isValid()) return;
        QDir(folder_.path()).mkdir(QStringLiteral("services"));
        QFile config(folder_.filePath(QStringLiteral("bus.conf")));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                    "<servicedir>%1/services</servicedir><auth>EXTERNAL</auth>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                         .arg(folder_.path())
                         .toUtf8());
        config.close();
        process_.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted(5000)) return;
        if (!waitUntil([this] { return process_.canReadLine(); }, 5000)) return;
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("qm-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("qm-server"));
        process_.terminate();
        process_.waitForFinished(3000);
    }

    bool isRunning() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }
    // Makes the notifications name activatable (by a program that fails to start).
    void addActivatableService() {
        QFile file(folder_.filePath(QStringLiteral("services/notifications.service")));
        file.open(QIODevice::WriteOnly);
        file.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
    }

private:
    QTemporaryDir folder_;
    QProcess process_;
    QString address_;
};

}  // namespace quendar::app::test
