/*
 * Holds the decisions behind the general settings pane as static functions without widgets. Only
 * helperURL touches the file system; the others compute from their arguments and fixed tables.
 */
#include "Settings/GeneralPaneRules.h"

#include <unistd.h>

#include <system_error>

namespace quendar::app {

namespace {

// The comparison is exact, so a stored "Light" does not match "light" and gives 0.
template <size_t N>
size_t indexOf(const std::array<std::pair<const char*, const char*>, N>& choices, const std::optional<QString>& stored) {
    if (!stored) return 0;
    for (size_t index = 0; index < N; ++index) {
        if (*stored == QLatin1String(choices[index].first)) return index;
    }
    return 0;
}

}  // namespace

std::array<std::string, 3> AppLocation::applicationsFolders(const std::string& home) {
    // Cutting the end slashes turns "/home/me//" into "/home/me/.local/". The closing slash on
    // each folder keeps "/optional/app" from passing as "/opt/".
    std::string local = home;
    while (!local.empty() && local.back() == '/') local.pop_back();
    return {"/usr/", "/opt/", local + "/.local/"};
}

bool AppLocation::isInApplications(const std::filesystem::path& path, const std::string& home) {
    // Normalising comes first so that "/usr/../tmp/app" is tested as "/tmp/app" and fails.
    // Symbolic links are not followed.
    const std::string standardized = path.lexically_normal().string();
    for (const std::string& folder : applicationsFolders(home)) {
        // A home of "" or "/" would make "/.local/" the folder: still a plain prefix test.
        if (standardized.starts_with(folder)) return true;
    }
    return false;
}

std::filesystem::path CommandLineTool::helperPath(const std::filesystem::path& executable) {
    // The first parent_path() drops the file name, the second drops "bin":
    // "/opt/q/bin/QuendarMeter" leads to "/opt/q/lib/QuendarMeter/quendarmeter".
    return executable.parent_path().parent_path() / "lib" / "QuendarMeter" / "quendarmeter";
}

std::optional<std::filesystem::path> CommandLineTool::helperURL(const std::filesystem::path& executable) {
    const std::filesystem::path helper = helperPath(executable);
    std::error_code error;
    // With the error code, a missing file or unreadable folder gives false instead of an
    // exception.
    if (!std::filesystem::is_regular_file(helper, error) || ::access(helper.c_str(), X_OK) != 0) return std::nullopt;
    return helper;
}

std::string CommandLineTool::installCommand(const std::filesystem::path& helper) {
    std::string quoted = "'";
    for (char c : helper.string()) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again, as a single-quoted
            // shell string cannot contain one.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    const std::filesystem::path target(installTarget);
    // The link is tried only if mkdir succeeds, and without -f ln does not replace an existing
    // file.
    return "sudo mkdir -p " + target.parent_path().string() + " && sudo ln -s " + quoted + " " + target.string();
}

const std::array<std::pair<const char*, const char*>, 3>& GeneralChoices::appearances() {
    static const std::array<std::pair<const char*, const char*>, 3> choices = {
        {{"system", "Match system"}, {"light", "Light"}, {"dark", "Dark"}}};
    return choices;
}

const std::array<std::pair<const char*, const char*>, 4>& GeneralChoices::menuBarDisplays() {
    static const std::array<std::pair<const char*, const char*>, 4> choices = {
        {{"todayCost", "Today's cost"}, {"monthCost", "Month to date"}, {"iconOnly", "Icon only"}, {"hidden", "Hidden"}}};
    return choices;
}

size_t GeneralChoices::appearanceIndex(const std::optional<QString>& stored) { return indexOf(appearances(), stored); }

size_t GeneralChoices::menuBarIndex(const std::optional<QString>& stored) { return indexOf(menuBarDisplays(), stored); }

std::string GeneralChoices::localTimeLabel(const std::string& zoneIdentifier) {
    return "Local time (" + zoneIdentifier + ")";
}

}  // namespace quendar::app
