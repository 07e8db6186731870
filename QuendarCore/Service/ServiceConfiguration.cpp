/*
 * Turns the environment, the home folder and the caller's choices into the paths the service works
 * with. standard() finds the home, lets defaultDatabaseURL() pick the database path and leaves the
 * price list to the constructor, which puts it beside the database. A path from the environment
 * has its tilde expanded first and is made absolute after that. Lookups that fail give way to a
 * fallback or leave the path as it was instead of throwing.
 */
#include "Service/ServiceConfiguration.h"

#include <cerrno>
#include <utility>

#include <pwd.h>
#include <unistd.h>

#include "Foundation/HashCombine.h"
#include "Foundation/PriceBookStore.h"
#include "Ingest/LogDiscovery.h"

extern char** environ;

namespace quendar::core {

namespace {

// The home folder of a named user, from the password database (never through a shell).
std::optional<std::string> homeOfUser(const std::string& name) {
    // The suggested size may be -1 when the system names none, and it is only a starting point in
    // either case.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    while (true) {
        passwd entry {};
        passwd* found = nullptr;
        int code = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. The buffer doubles until it reaches 1 MiB, so 16,384
        // bytes grow at most six times; an entry still too large then counts as not found.
        if (code == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown name is no error to getpwnam_r: it returns 0 and leaves found null, so both
        // must be tested.
        if (code != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
        // The folder text lies inside the buffer, so it is copied out before the buffer goes.
        return std::string(found->pw_dir);
    }
}

std::filesystem::path absoluteFromCurrentFolder(const std::filesystem::path& path) {
    if (path.is_absolute()) return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

std::filesystem::path currentHome() {
    if (auto home = LogRoots::homeFolder()) return *home;
    // No home at all: the current folder is the only place left that the user chose.
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::filesystem::path("/") : current;
}

}  // namespace

ServiceConfiguration::ServiceConfiguration(std::filesystem::path databaseURL,
                                           std::optional<std::filesystem::path> priceBookURL,
                                           std::vector<std::filesystem::path> roots, std::optional<int> parallelism)
    : databaseURL(std::move(databaseURL)), roots(std::move(roots)), parallelism(parallelism) {
    // The parameters hide the members of the same name, and databaseURL the parameter has already
    // been moved from. Without "this->" the folder would be taken from an emptied path and the
    // result stored in the parameter.
    this->priceBookURL =
        priceBookURL ? std::move(*priceBookURL) : this->databaseURL.parent_path() / PriceBookStore::fileName;
}

std::string ServiceConfiguration::expandTilde(const std::string& path, const std::filesystem::path& home) {
    if (path.empty() || path.front() != '~') return path;
    const size_t slash = path.find('/');
    // For "~name/db" the slash is at 5, so the user is the four characters "name" and the rest is
    // "/db". Without a slash the whole remainder is the user and the rest stays empty.
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    std::string base;
    if (user.empty()) {
        base = home.string();
    } else if (auto found = homeOfUser(user)) {
        base = *found;
    } else {
        return path;
    }
    // "~/x" under a home of "/" must not become "//x".
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // With a home of "/" the rest already begins with the slash, so "~/x" gives "/x"; a bare "~"
    // has no rest and gives "/" below.
    if (base == "/" && !rest.empty()) return rest;
    return base + rest;
}

std::filesystem::path ServiceConfiguration::defaultDatabaseURL(const Environment& environment,
                                                               const std::filesystem::path& home) {
    if (auto found = environment.find(databaseEnvironmentKey); found != environment.end() && !found->second.empty())
        return absoluteFromCurrentFolder(expandTilde(found->second, home));
    std::filesystem::path dataHome = home / ".local" / "share";
    if (auto found = environment.find("XDG_DATA_HOME"); found != environment.end()) {
        std::filesystem::path given = found->second;
        // An empty value is not an absolute path either, so this one test turns down both cases.
        if (given.is_absolute()) dataHome = given;
    }
    return dataHome / "QuendarMeter" / "usage.sqlite";
}

ServiceConfiguration ServiceConfiguration::standard(const Environment& environment,
                                                    const std::optional<std::vector<std::filesystem::path>>& roots) {
    const std::filesystem::path home = currentHome();
    std::vector<std::filesystem::path> chosen;
    // A list that is given but empty stays empty; the default folders stand in only when no list
    // is given.
    if (roots) {
        chosen = *roots;
    } else {
        for (const std::string& folder : LogRoots::defaults(home.string())) chosen.emplace_back(folder);
    }
    return ServiceConfiguration(defaultDatabaseURL(environment, home), std::nullopt, std::move(chosen), std::nullopt);
}

ServiceConfiguration::Environment ServiceConfiguration::processEnvironment() {
    Environment environment;
    // The array ends with a null pointer, and environ itself can be null once the environment was
    // cleared.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text(*entry);
        // Splits at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
        const size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        // emplace keeps the first entry when a name occurs twice.
        environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

}  // namespace quendar::core

size_t std::hash<quendar::core::ServiceConfiguration>::operator()(
    const quendar::core::ServiceConfiguration& configuration) const noexcept {
    const std::hash<std::string> textHash;
    size_t seed = textHash(configuration.databaseURL.native());
    auto mix = [&seed](size_t value) { seed = quendar::core::hashCombine(seed, value); };
    mix(textHash(configuration.priceBookURL.native()));
    for (const auto& root : configuration.roots) mix(textHash(root.native()));
    mix(configuration.roots.size());
    // Adding one sets a parallelism of 0 apart from an absent one where std::hash<int> returns the
    // number itself: 0 gives 1, absent gives 0.
    mix(configuration.parallelism ? std::hash<int>{}(*configuration.parallelism) + 1 : 0);
    return seed;
}
