#pragma once
// Starting the application at login, as the desktop's autostart standard does it: a desktop entry
// in $XDG_CONFIG_HOME/autostart (~/.config/autostart) that runs this executable. Registering
// writes the entry, unregistering removes it, and the item is enabled while the entry exists.
// The General settings pane and the login-item launch mode share it.

#include <QString>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quendar::app {

class LoginItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LoginItem {
public:
    // An autostart entry never waits for approval; the other states keep the names the
    // login-item check prints.
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    static constexpr std::string_view entryName = "org.quendar.QuendarMeter.desktop";

    LoginItem(std::filesystem::path entryFile, QString executable);
    // The entry for this process's executable in the user's autostart folder.
    static LoginItem forThisApplication();
    // $XDG_CONFIG_HOME/autostart/org.quendar.QuendarMeter.desktop (an unset, empty or relative
    // XDG_CONFIG_HOME means ~/.config).
    static std::filesystem::path defaultEntryFile();

    const std::filesystem::path& entryFile() const { return entryFile_; }

    Status status() const;
    // Writes the entry atomically; throws LoginItemError with the reason when it cannot.
    void registerItem() const;
    // Removes the entry; nothing to remove is no failure.
    void unregisterItem() const;

    // The desktop entry's text. The executable is quoted as the standard asks, so a path with
    // spaces, quotes, "$" or "%" runs exactly that file.
    static std::string desktopEntry(const QString& executable);
    // "notRegistered", "enabled", "requiresApproval", "notFound".
    static std::string_view toString(Status status);

private:
    std::filesystem::path entryFile_;
    QString executable_;
};

}  // namespace quendar::app
