/*
 * Tests the way from program arguments to a launch: parse fills the options, chooseLaunchMode
 * picks one mode or none, and runLaunchMode calls that mode's handler from a table and returns its
 * code. No mode means that the application starts. The home and the working folder are passed in,
 * so paths do not depend on where the tests run. The path for "~root" is the exception, as it
 * comes from the machine's user database.
 */
#include "Shell/LaunchModes.h"
#include "Shell/LaunchOptions.h"

#include <gtest/gtest.h>

#include <sstream>

using quendar::app::chooseLaunchMode;
using quendar::app::LaunchMode;
using quendar::app::LaunchModeTable;
using quendar::app::LaunchOptions;
using quendar::app::linkArgument;
using quendar::app::runLaunchMode;
using Path = std::filesystem::path;

namespace {

const Path kHome = "/home/ada";
const Path kHere = "/work/here";

// Puts a program path in front, since parse skips the first argument. The tests can then list only
// what a user would type.
LaunchOptions parse(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "/usr/bin/QuendarMeter");
    return LaunchOptions::parse(rest, kHome, kHere);
}

TEST(LaunchOptions, NoArgumentsStartTheApplication) {
    EXPECT_EQ(parse({}), LaunchOptions{});
    EXPECT_EQ(chooseLaunchMode(parse({})), std::nullopt);
    // The program path is never read as a switch.
    EXPECT_EQ(LaunchOptions::parse({"--demo"}, kHome, kHere), LaunchOptions{});
}

TEST(LaunchOptions, ValueSwitchesTakeTheArgumentAfterTheirFirstOccurrence) {
    EXPECT_EQ(parse({"--snapshot", "one", "--snapshot", "two"}).snapshotDirectory, kHere / "one");
    // Joining an absolute path to a folder with std::filesystem yields the absolute path alone, so
    // only relative values land under the working folder.
    EXPECT_EQ(parse({"--snapshot", "/abs"}).snapshotDirectory, Path("/abs"));
    const LaunchOptions scratch = parse({"--bench-screens", "--bench-scratch", "qb"});
    EXPECT_EQ(scratch.benchScratch, kHere / "qb");
    EXPECT_EQ(chooseLaunchMode(scratch), LaunchMode::bench);
    // The next argument is the value even when it is a switch; the flag counts as well.
    const LaunchOptions demo = parse({"--snapshot", "--demo"});
    EXPECT_EQ(demo.snapshotDirectory, kHere / "--demo");
    EXPECT_TRUE(demo.isDemo);
    const LaunchOptions login = parse({"--login-item", "--demo"});
    EXPECT_EQ(login.loginItemAction, "--demo");
    EXPECT_TRUE(login.isDemo);
    // Last in place: no value, so the application starts.
    EXPECT_EQ(parse({"--snapshot"}).snapshotDirectory, std::nullopt);
    EXPECT_EQ(chooseLaunchMode(parse({"--demo", "--snapshot"})), std::nullopt);
}

TEST(LaunchOptions, AppearanceIsDarkOnlyForTheExactWord) {
    EXPECT_EQ(parse({"--appearance", "dark"}).appearance, LaunchOptions::Appearance::dark);
    // Wrong case, a missing value, another word and no switch at all fall back to light without an
    // error.
    for (const auto& rest : std::vector<std::vector<std::string>>{
             {"--appearance", "Dark"}, {"--appearance"}, {"--appearance", "light"}, {"--appearance", "blue"}, {}})
        EXPECT_EQ(parse(rest).appearance, LaunchOptions::Appearance::light);
}

TEST(LaunchOptions, LogRootsAreRepeatableAndExpandTheHome) {
    // The last switch has no value after it and adds no root.
    EXPECT_EQ(parse({"--log-root", "a", "--log-root"}).logRoots, std::vector<Path>{kHere / "a"});
    // The middle argument counts twice: it is the value of the first switch and a switch itself,
    // which then takes "b". That gives two roots.
    EXPECT_EQ(parse({"--log-root", "--log-root", "b"}).logRoots,
              (std::vector<Path>{kHere / "--log-root", kHere / "b"}));
    // Repeated roots are kept, in the order given.
    EXPECT_EQ(parse({"--log-root", "a", "--log-root", "a"}).logRoots, (std::vector<Path>{kHere / "a", kHere / "a"}));
    EXPECT_EQ(parse({"--log-root", "~/logs"}).logRoots, std::vector<Path>{kHome / "logs"});
    // A named user's home comes from the password database, never spliced onto ours.
    const Path root = parse({"--log-root", "~root/logs"}).logRoots->front();
    EXPECT_NE(root, Path("/home/adaroot/logs"));
    EXPECT_EQ(root, Path("/root/logs"));
    // With no value at all the option stays unset, which is not the same as an empty list.
    EXPECT_EQ(parse({"--log-root"}).logRoots, std::nullopt);
    // Only log roots are expanded: "~" is a folder's name elsewhere.
    EXPECT_EQ(parse({"--export-icon", "~/icons"}).iconDirectory, kHere / "~/icons");
}

// The order of the modes decides, not that of the arguments: in the first two cases the winner is
// written last. Icon export goes before snapshot, bench before the self-check, and the test
// notification before the login item.
TEST(LaunchOptions, TheFirstModeInOrderWins) {
    EXPECT_EQ(chooseLaunchMode(parse({"--snapshot", "s", "--export-icon", "i"})), LaunchMode::iconExport);
    EXPECT_EQ(chooseLaunchMode(parse({"--self-check", "--bench-screens"})), LaunchMode::bench);
    EXPECT_EQ(chooseLaunchMode(parse({"--login-item", "status", "--test-notification"})), LaunchMode::testNotification);
    EXPECT_EQ(chooseLaunchMode(parse({"--login-item", "status", "--demo"})), LaunchMode::loginItem);
    // These switches only adjust a normal start and choose no mode.
    EXPECT_EQ(chooseLaunchMode(parse({"--demo", "--ui-tour", "--no-welcome", "--reset-first-run", "--trace"})),
              std::nullopt);
}

TEST(LaunchOptions, FlagsCountWhereverTheyStand) {
    const LaunchOptions options = parse({"--no-welcome", "--ui-tour", "--reset-first-run", "--self-check"});
    EXPECT_TRUE(options.skipWelcome);
    EXPECT_TRUE(options.isTour);
    EXPECT_TRUE(options.resetFirstRun);
    EXPECT_TRUE(options.isSelfCheck);
    EXPECT_FALSE(options.isBench);
}

TEST(LaunchOptions, TheLinkIsTheFirstArgumentOfTheScheme) {
    EXPECT_EQ(linkArgument({"QuendarMeter", "--demo", "quendarmeter://open?screen=models", "quendarmeter://x"}),
              "quendarmeter://open?screen=models");
    // The scheme is matched without regard to case and needs only its colon, not the two slashes.
    EXPECT_EQ(linkArgument({"QuendarMeter", "QuendarMeter:open"}), "QuendarMeter:open");
    // The program path is skipped here too, even when it looks like a link.
    EXPECT_EQ(linkArgument({"quendarmeter://program-path"}), std::nullopt);
    EXPECT_EQ(linkArgument({"QuendarMeter", "https://example.com", "quendar"}), std::nullopt);
}

TEST(LaunchModes, AModeThisBuildLacksSaysSoAndFails) {
    // The table starts without handlers, so the first call finds none for its mode and names the
    // switch in the error.
    LaunchModeTable table;
    std::ostringstream errors;
    EXPECT_EQ(runLaunchMode(LaunchMode::selfCheck, parse({"--self-check"}), table, errors), 1);
    EXPECT_EQ(errors.str(), "--self-check is not available in this build\n");

    int ran = 0;
    // The handler's 64 must come back unchanged as the exit code. The counter rises only if the
    // action "status" reached it.
    table.loginItem = [&](const std::string& action) {
        ran += action == "status" ? 1 : 0;
        return 64;
    };
    EXPECT_EQ(runLaunchMode(LaunchMode::loginItem, parse({"--login-item", "status"}), table, errors), 64);
    EXPECT_EQ(ran, 1);
}

}  // namespace
