#pragma once
// The live provider's own user defaults: the two budget-alert switches, in the store it is given
// (the standard suite in the application, a suite of its own in the self-check and in tests).

#include <string>

namespace quendar::app {

class UserDefaults;

class LiveSettingsStore {
public:
    static constexpr const char* alertAt80Key = "quendarmeter.live.alertAt80";
    static constexpr const char* alertAt100Key = "quendarmeter.live.alertAt100";

    explicit LiveSettingsStore(UserDefaults& defaults) : defaults_(&defaults) {}
    // The standard suite's store.
    static LiveSettingsStore standard();

    UserDefaults& defaults() const { return *defaults_; }

    // False when absent.
    bool alertAt80() const;
    bool alertAt100() const;
    // Writes both switches; ProviderError::settings when the settings file cannot be written.
    void setAlerts(bool alertAt80, bool alertAt100) const;

private:
    UserDefaults* defaults_;
};

}  // namespace quendar::app
