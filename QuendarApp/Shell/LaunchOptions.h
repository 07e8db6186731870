#pragma once
// The launch switches of the application as one immutable value, and the link of the
// application's scheme that the desktop hands over as an argument. Parsing never fails: unknown
// arguments are ignored and a value switch in last place gives nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::app {

struct LaunchOptions {
    enum class Appearance { light, dark };

    bool isDemo = false;                                       // --demo
    std::optional<std::filesystem::path> snapshotDirectory;    // --snapshot <dir>
    Appearance appearance = Appearance::light;                 // --appearance dark
    bool resetFirstRun = false;                                // --reset-first-run
    std::optional<std::filesystem::path> iconDirectory;        // --export-icon <dir>
    bool isSelfCheck = false;                                  // --self-check
    bool isBench = false;                                      // --bench-screens
    std::optional<std::filesystem::path> benchScratch;         // --bench-scratch <dir>
    bool isTour = false;                                       // --ui-tour
    std::optional<std::vector<std::filesystem::path>> logRoots;  // --log-root <dir>, repeatable; never empty
    bool skipWelcome = false;                                  // --no-welcome
    bool testNotification = false;                             // --test-notification
    std::optional<std::string> loginItemAction;                // --login-item <action>

    // `arguments` is the whole argument list, program path first. Relative directories are taken
    // from `currentDirectory`; only log roots have a leading "~" expanded (under `home`, or a named
    // user's home), as the command-line tool does.
    static LaunchOptions parse(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                               const std::filesystem::path& currentDirectory);
    // The running process's home folder and current folder.
    static LaunchOptions parse(const std::vector<std::string>& arguments);

    friend bool operator==(const LaunchOptions&, const LaunchOptions&) = default;
};

// "light" and "dark".
std::string_view toString(LaunchOptions::Appearance appearance);
// Exact raw values only.
std::optional<LaunchOptions::Appearance> parseLaunchAppearance(std::string_view text);

// The first argument after the program path that is a link of the application's scheme
// ("quendarmeter:", scheme letters in any case), as the desktop passes it for %u.
std::optional<std::string> linkArgument(const std::vector<std::string>& arguments);

}  // namespace quendar::app
