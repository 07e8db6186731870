#pragma once
// The desktop's appearance choices, read from the freedesktop settings portal: the colour scheme
// ("system" appearance) and whether animations are on (reduce motion). Without a portal the
// desktop counts as light with animations on. Changes announced by the portal are followed.

#include <QDBusVariant>
#include <QObject>


namespace quendar::app {

class DesktopSettings : public QObject {
    Q_OBJECT

public:
    // The process's one reader, created on first use on the GUI thread.
    static DesktopSettings& shared();

    bool prefersDark() const { return prefersDark_; }
    bool animationsEnabled() const { return animationsEnabled_; }

    // What a portal value means; also used by tests.
    static bool colorSchemeIsDark(uint value) { return value == 1; }

signals:
    void prefersDarkChanged(bool dark);
    void animationsEnabledChanged(bool enabled);

private:
    explicit DesktopSettings(QObject* parent = nullptr);
    void readInitialValues();
    void apply(const QString& nameSpace, const QString& key, const QVariant& value);

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    bool prefersDark_ = false;
    bool animationsEnabled_ = true;
};

}  // namespace quendar::app
