#pragma once
// The rules of the general settings pane: whether this copy runs from an installed location, where
// its command-line tool lies and the shell command that links it into /usr/local/bin, and the
// labels of the appearance and menu-bar choices (kept in the user defaults by raw value).

#include <QString>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quendar::app {

struct AppLocation {
    AppLocation() = delete;

    // "/usr/", "/opt/" and the home folder's ".local/", in that order.
    static std::array<std::string, 3> applicationsFolders(const std::string& home);
    // Whether the path, with its dot segments resolved, begins with one of those folders.
    static bool isInApplications(const std::filesystem::path& path, const std::string& home);
};

struct CommandLineTool {
    CommandLineTool() = delete;

    static constexpr std::string_view installTarget = "/usr/local/bin/quendarmeter";
    // The helper of an install under /usr/local, the path texts show as an example.
    static constexpr std::string_view applicationsHelper = "/usr/local/lib/QuendarMeter/quendarmeter";

    // Beside an installed application (<prefix>/bin/QuendarMeter) the tool is
    // <prefix>/lib/QuendarMeter/quendarmeter.
    static std::filesystem::path helperPath(const std::filesystem::path& executable);
    // That path when an executable file is there, else nothing.
    static std::optional<std::filesystem::path> helperURL(const std::filesystem::path& executable);
    // sudo mkdir -p /usr/local/bin && sudo ln -s '<tool>' /usr/local/bin/quendarmeter, the
    // tool's path single-quoted so the shell takes every character as it is.
    static std::string installCommand(const std::filesystem::path& helper);
};

struct GeneralChoices {
    GeneralChoices() = delete;

    static constexpr const char* appearanceKey = "appearance";
    static constexpr const char* menuBarKey = "menuBar.display";

    // Raw values and labels, in the pickers' order.
    static const std::array<std::pair<const char*, const char*>, 3>& appearances();
    static const std::array<std::pair<const char*, const char*>, 4>& menuBarDisplays();
    // The index of a stored raw value; an unknown or missing one reads as the first (the default).
    static size_t appearanceIndex(const std::optional<QString>& stored);
    static size_t menuBarIndex(const std::optional<QString>& stored);

    // "Local time (Europe/Berlin)".
    static std::string localTimeLabel(const std::string& zoneIdentifier);
};

}  // namespace quendar::app
