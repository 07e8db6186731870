#pragma once
// Where the usage service keeps its database and price list, which log folders it scans when the
// user saved none, and how many files a scan parses at once; with the current user's defaults.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quendar::core {

struct ServiceConfiguration {
    using Environment = std::map<std::string, std::string>;

    // Names another database file; the empty text counts as unset.
    static constexpr const char* databaseEnvironmentKey = "QUENDARMETER_DB";

    std::filesystem::path databaseURL;
    std::filesystem::path priceBookURL;
    std::vector<std::filesystem::path> roots;  // scanned when no log roots are saved
    std::optional<int> parallelism;            // absent: the scanner chooses

    // An absent price-book file becomes "prices.json" beside the database.
    ServiceConfiguration(std::filesystem::path databaseURL, std::optional<std::filesystem::path> priceBookURL,
                         std::vector<std::filesystem::path> roots, std::optional<int> parallelism);

    // QUENDARMETER_DB when set and not empty (a leading "~" or "~user" expanded, a relative path
    // taken from the current folder); else $XDG_DATA_HOME/QuendarMeter/usage.sqlite, with
    // `home`/.local/share standing in when XDG_DATA_HOME is unset, empty or relative.
    static std::filesystem::path defaultDatabaseURL(const Environment& environment, const std::filesystem::path& home);

    // The configuration of the current user (home from $HOME, else the password database): the
    // default database, prices beside it, the given roots or the two default log folders.
    static ServiceConfiguration standard(const Environment& environment,
                                         const std::optional<std::vector<std::filesystem::path>>& roots);

    // This process's environment variables.
    static Environment processEnvironment();

    // "~" and "~/..." under `home`; "~name/..." under that user's home from the password
    // database (left as it is when there is no such user); any other path unchanged.
    static std::string expandTilde(const std::string& path, const std::filesystem::path& home);

    friend bool operator==(const ServiceConfiguration&, const ServiceConfiguration&) = default;
};

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::ServiceConfiguration> {
    size_t operator()(const quendar::core::ServiceConfiguration& configuration) const noexcept;
};
