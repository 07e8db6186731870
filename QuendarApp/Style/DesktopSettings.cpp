/*
 * Mirrors two desktop settings from the session bus in two flags and signals their changes. The
 * constructor subscribes to announcements first and then sends one asynchronous read per setting,
 * so the flags hold their defaults until replies arrive. Replies and announcements both pass
 * through unwrapped() into apply(), which stores a value and emits only when it differs from the
 * one held.
 */
#include "Style/DesktopSettings.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace quendar::app {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kInterfaceSettings = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");

// The portal's Read wraps the value in one more variant than ReadOne does.
QVariant unwrapped(QVariant value) {
    // One variant layer comes off per round: a doubly wrapped number takes two rounds, a plain one
    // none. The cap of three bounds the loop.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

DesktopSettings& DesktopSettings::shared() {
    static DesktopSettings* instance = new DesktopSettings(QCoreApplication::instance());
    return *instance;
}

DesktopSettings::DesktopSettings(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribed before the reads go out, so a change made between the two is not missed. The
    // string-based SLOT needs settingChanged to stay a slot with these argument types.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    readInitialValues();
}

void DesktopSettings::readInitialValues() {
    const std::pair<QString, QString> keys[] = {{kAppearance, kColorScheme}, {kInterfaceSettings, kAnimations}};
    for (const auto& [nameSpace, key] : keys) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
        message << nameSpace << key;
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 2000), this);
        // The names are captured by value because the keys array is gone when the reply arrives.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, nameSpace, key](QDBusPendingCallWatcher* call) {
            const QDBusPendingReply<QDBusVariant> reply = *call;
            // An error or a timeout leaves the flag as it was.
            if (!reply.isError()) apply(nameSpace, key, unwrapped(QVariant::fromValue(reply.value())));
            call->deleteLater();
        });
    }
}

void DesktopSettings::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    apply(nameSpace, key, unwrapped(value.variant()));
}

void DesktopSettings::apply(const QString& nameSpace, const QString& key, const QVariant& value) {
    if (nameSpace == kAppearance && key == kColorScheme) {
        const bool dark = colorSchemeIsDark(value.toUInt());
        if (dark == prefersDark_) return;
        // Stored before the signal, so a slot that calls prefersDark() sees the new value.
        prefersDark_ = dark;
        emit prefersDarkChanged(dark);
    } else if (nameSpace == kInterfaceSettings && key == kAnimations && value.canConvert<bool>()) {
        const bool enabled = value.toBool();
        if (enabled == animationsEnabled_) return;
        animationsEnabled_ = enabled;
        emit animationsEnabledChanged(enabled);
    }
}

}  // namespace quendar::app
