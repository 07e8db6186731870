/*
 * Reads the argument list by independent scans, one per switch, so switches may come in any order
 * and no scan consumes what another sees. The shorter parse only gathers the process's folders and
 * hands them to the longer one, which turns relative directories into paths under the current
 * folder. The link search is separate and leaves the options alone.
 */
#include "Shell/LaunchOptions.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "Ingest/LogDiscovery.h"
#include "Service/ServiceConfiguration.h"

namespace quendar::app {

namespace {

using Arguments = std::vector<std::string>;

bool hasFlag(const Arguments& rest, std::string_view flag) {
    return std::find(rest.begin(), rest.end(), flag) != rest.end();
}

// The argument after the first occurrence of the switch, whatever it is.
std::optional<std::string> valueAfter(const Arguments& rest, std::string_view name) {
    // The next argument is taken even if it looks like a switch: "--snapshot --demo" gives a
    // directory named "--demo" and also sets isDemo.
    const auto found = std::find(rest.begin(), rest.end(), name);
    if (found == rest.end() || std::next(found) == rest.end()) return std::nullopt;
    return *std::next(found);
}

std::filesystem::path directoryAt(const std::string& text, const std::filesystem::path& currentDirectory) {
    const std::filesystem::path path(text);
    return path.is_absolute() ? path : currentDirectory / path;
}

}  // namespace

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                                   const std::filesystem::path& currentDirectory) {
    // An empty list has no program path to skip, and std::next on its end would be undefined.
    const Arguments rest(arguments.empty() ? arguments.end() : std::next(arguments.begin()), arguments.end());

    LaunchOptions options;
    options.isDemo = hasFlag(rest, "--demo");
    if (auto value = valueAfter(rest, "--snapshot")) options.snapshotDirectory = directoryAt(*value, currentDirectory);
    // A missing value compares unequal to "dark", so no switch, "Dark" and a misspelling all give
    // light.
    options.appearance = valueAfter(rest, "--appearance") == "dark" ? Appearance::dark : Appearance::light;
    options.resetFirstRun = hasFlag(rest, "--reset-first-run");
    if (auto value = valueAfter(rest, "--export-icon")) options.iconDirectory = directoryAt(*value, currentDirectory);
    options.isSelfCheck = hasFlag(rest, "--self-check");
    options.isBench = hasFlag(rest, "--bench-screens");
    if (auto value = valueAfter(rest, "--bench-scratch")) options.benchScratch = directoryAt(*value, currentDirectory);
    options.isTour = hasFlag(rest, "--ui-tour");

    std::vector<std::filesystem::path> roots;
    // Unlike valueAfter, this collects every occurrence: "--log-root a --log-root b" gives both,
    // in that order. The bound keeps index + 1 valid, also for an empty list.
    for (size_t index = 0; index + 1 < rest.size(); ++index) {
        if (rest[index] != "--log-root") continue;
        // The tilde must go first: "~/logs" counts as relative and would otherwise land under the
        // current directory.
        roots.push_back(directoryAt(core::ServiceConfiguration::expandTilde(rest[index + 1], home), currentDirectory));
    }
    if (!roots.empty()) options.logRoots = std::move(roots);

    options.skipWelcome = hasFlag(rest, "--no-welcome");
    options.testNotification = hasFlag(rest, "--test-notification");
    options.loginItemAction = valueAfter(rest, "--login-item");
    return options;
}

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
    std::error_code error;
    // The error_code form does not throw, for instance when the current folder has been deleted;
    // relative paths then start at the root.
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) current = "/";
    return parse(arguments, core::LogRoots::homeFolder().value_or(std::string()), current);
}

std::string_view toString(LaunchOptions::Appearance appearance) {
    return appearance == LaunchOptions::Appearance::dark ? "dark" : "light";
}

std::optional<LaunchOptions::Appearance> parseLaunchAppearance(std::string_view text) {
    if (text == "light") return LaunchOptions::Appearance::light;
    if (text == "dark") return LaunchOptions::Appearance::dark;
    return std::nullopt;
}

std::optional<std::string> linkArgument(const std::vector<std::string>& arguments) {
    constexpr std::string_view scheme = "quendarmeter:";
    for (size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // std::equal reads as many characters as the scheme has, 13, so shorter arguments must be
        // passed over first.
        if (argument.size() < scheme.size()) continue;
        const bool matches = std::equal(scheme.begin(), scheme.end(), argument.begin(), [](char expected, char given) {
            // Only the given character is lowered, so the scheme constant must stay lowercase. The
            // cast matters because std::tolower is undefined for negative char values.
            return expected == std::tolower(static_cast<unsigned char>(given));
        });
        if (matches) return argument;
    }
    return std::nullopt;
}

}  // namespace quendar::app
