/*
 * Checks how the service's file locations and session roots follow from environment variables, a
 * home folder and explicit arguments. Most cases pass the environment and the home folder in, so
 * their answers do not depend on the machine. The exceptions read the current folder, the password
 * database and the process's own HOME, which the last test sets and then puts back. The price book
 * has no variable of its own here: it lands beside whichever database path was chosen, unless one
 * is given.
 */
#include "Service/ServiceConfiguration.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace quendar::core {
namespace {

using Environment = ServiceConfiguration::Environment;

TEST(ServiceConfigurationTest, DefaultDatabasePathFollowsTheEnvironment) {
    const std::filesystem::path home = "/home/ana";
    struct Case {
        Environment environment;
        std::filesystem::path expected;
    };
    // An empty variable counts as unset, and so does a relative XDG_DATA_HOME. QUENDARMETER_DB
    // names the file itself, while XDG_DATA_HOME only replaces the folder above the application's
    // own. With both set, the file wins.
    const Case cases[] = {
        {{}, "/home/ana/.local/share/QuendarMeter/usage.sqlite"},
        {{{"QUENDARMETER_DB", ""}}, "/home/ana/.local/share/QuendarMeter/usage.sqlite"},
        {{{"QUENDARMETER_DB", "~/data/u.sqlite"}}, "/home/ana/data/u.sqlite"},
        {{{"QUENDARMETER_DB", "~"}}, "/home/ana"},
        {{{"QUENDARMETER_DB", "/srv/x.sqlite"}}, "/srv/x.sqlite"},
        {{{"XDG_DATA_HOME", "/data"}}, "/data/QuendarMeter/usage.sqlite"},
        {{{"XDG_DATA_HOME", ""}}, "/home/ana/.local/share/QuendarMeter/usage.sqlite"},
        {{{"XDG_DATA_HOME", "relative"}}, "/home/ana/.local/share/QuendarMeter/usage.sqlite"},
        {{{"XDG_DATA_HOME", "/data"}, {"QUENDARMETER_DB", "/srv/x.sqlite"}}, "/srv/x.sqlite"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServiceConfiguration::defaultDatabaseURL(c.environment, home), c.expected) << c.expected;
    }
}

TEST(ServiceConfigurationTest, RelativeDatabasePathIsTakenFromTheCurrentFolder) {
    // The home folder is passed but must not be used: without a leading tilde, a relative path
    // hangs from the working directory.
    auto url = ServiceConfiguration::defaultDatabaseURL({{"QUENDARMETER_DB", "sub/u.sqlite"}}, "/home/ana");
    EXPECT_EQ(url, std::filesystem::current_path() / "sub/u.sqlite");
}

TEST(ServiceConfigurationTest, TildeWithAUserNameUsesThePasswordDatabase) {
    passwd* me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    // getpwuid hands back storage that a later password lookup may overwrite, so both strings are
    // copied before expandTilde runs.
    const std::string name = me->pw_name;
    const std::string dir = me->pw_dir;
    // "/elsewhere" must not appear in the result, since a named user brings a folder of their own.
    // For a home of "/", joining must not double the slash, so the expected path is "/db.sqlite".
    EXPECT_EQ(ServiceConfiguration::expandTilde("~" + name + "/db.sqlite", "/elsewhere"),
              (dir == "/" ? std::string() : dir) + "/db.sqlite");
    // An unknown user, and a tilde that does not lead, stay as written; nothing reaches a shell.
    EXPECT_EQ(ServiceConfiguration::expandTilde("~no-such-user-qm/x", "/h"), "~no-such-user-qm/x");
    EXPECT_EQ(ServiceConfiguration::expandTilde("~$(touch pwned)/x", "/h"), "~$(touch pwned)/x");
    EXPECT_EQ(ServiceConfiguration::expandTilde("/a/~/b", "/h"), "/a/~/b");
    EXPECT_EQ(ServiceConfiguration::expandTilde("~/x", "/"), "/x");
}

TEST(ServiceConfigurationTest, PriceBookDefaultsBesideTheDatabase) {
    ServiceConfiguration configuration("/a/b/usage.sqlite", std::nullopt, {}, std::nullopt);
    EXPECT_EQ(configuration.priceBookURL, "/a/b/prices.json");
    ServiceConfiguration explicitBook("/a/b/usage.sqlite", "/c/p.json", {"/r"}, 3);
    EXPECT_EQ(explicitBook.priceBookURL, "/c/p.json");
    EXPECT_EQ(explicitBook.parallelism, 3);
    EXPECT_NE(configuration, explicitBook);
}

TEST(ServiceConfigurationTest, StandardConfigurationUsesHomeAndGivenRoots) {
    const char* previous = std::getenv("HOME");
    // setenv may invalidate the pointer from getenv, so the value is copied first. Afterwards the
    // pointer only tells whether HOME was set.
    const std::string saved = previous ? previous : "";
    ::setenv("HOME", "/home/bo", 1);

    auto withDefaults = ServiceConfiguration::standard({}, std::nullopt);
    EXPECT_EQ(withDefaults.databaseURL, "/home/bo/.local/share/QuendarMeter/usage.sqlite");
    EXPECT_EQ(withDefaults.priceBookURL, "/home/bo/.local/share/QuendarMeter/prices.json");
    EXPECT_EQ(withDefaults.roots, (std::vector<std::filesystem::path>{
                                      "/home/bo/.claude/projects",
                                      "/home/bo/Library/Developer/Xcode/CodingAssistant/ClaudeAgentConfig/projects"}));
    EXPECT_FALSE(withDefaults.parallelism.has_value());

    // An empty list of roots is kept as a choice, while nullopt above asks for the two default
    // folders.
    auto withEmptyRoots = ServiceConfiguration::standard({{"QUENDARMETER_DB", "~/q.sqlite"}}, std::vector<std::filesystem::path>{});
    EXPECT_TRUE(withEmptyRoots.roots.empty());
    EXPECT_EQ(withEmptyRoots.databaseURL, "/home/bo/q.sqlite");
    EXPECT_EQ(withEmptyRoots.priceBookURL, "/home/bo/prices.json");

    if (previous) ::setenv("HOME", saved.c_str(), 1);
    else ::unsetenv("HOME");
}

}  // namespace
}  // namespace quendar::core
