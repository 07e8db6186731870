/*
 * Runs the roots, scan and cleanup commands through a CommandHarness and compares exit codes,
 * printed text and JSON with what a user would see. Each test makes its own harness, so nothing
 * carries over between tests, while the runs inside one test share the harness's database: a later
 * show or scan reads what an earlier set or reset left there. The output and error texts belong to
 * the last run, so they are checked before the next command is started. The cleanup tests scan
 * real files first, because cleanup works on the entries that a scan records.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Command/RootsCommands.h"
#include "CommandTestSupport.h"
#include "Foundation/JsonSupport.h"
#include "Store/Database.h"

using namespace quendar::core;
using namespace quendar::core::testing;

TEST(RootsCommand, ShowingWithoutADatabaseListsTheDefaultsAndCreatesNothing) {
    CommandHarness tool;
    tool.context.defaultRoots = {"/home/u/.claude/projects", "/home/u/other"};
    EXPECT_EQ(tool.run({"roots"}), 0);
    EXPECT_EQ(tool.output(), "Log folders (default):\n  /home/u/.claude/projects\n  /home/u/other\n");
    // The parent folder is checked and not just the database file, so a show that makes the folder
    // and then stops would fail here too.
    EXPECT_FALSE(std::filesystem::exists(tool.databasePath().parent_path()));
}

TEST(RootsCommand, SetSavesStandardizedFoldersAndResetReturnsToTheDefaults) {
    CommandHarness tool;
    std::string current = std::filesystem::current_path().string();
    // Three spellings are given: the trailing slash goes, "./other/../other2" becomes other2 under
    // the current folder, and "~" becomes the harness's home. The third equals the first once
    // standardized and is still listed: repeats are kept.
    EXPECT_EQ(tool.run({"roots", "--set", "~/logs/", "./other/../other2", "~/logs"}), 0);
    std::string home = tool.home.path().string();
    EXPECT_EQ(tool.output(),
              "Log folders (saved):\n  " + home + "/logs\n  " + current + "/other2\n  " + home + "/logs\n");
    // Set again without the repeat, so the JSON below holds two folders. A set replaces the saved
    // list and does not add to it.
    EXPECT_EQ(tool.run({"roots", "--set", "~/logs/", "./other/../other2"}), 0);

    EXPECT_EQ(tool.run({"roots", "--json"}), 0);
    EXPECT_EQ(json::Json::parse(tool.output()),
              json::Json::parse(R"({"isDefault": false, "roots": [")" + home + R"(/logs", ")" + current + R"(/other2"]})"));

    EXPECT_EQ(tool.run({"roots", "--reset", "--json"}), 0);
    // Read back into a RootsReport, so the JSON has to carry both fields: the default folders and
    // the flag that says they are defaults.
    RootsReport report = json::Json::parse(tool.output()).get<RootsReport>();
    EXPECT_EQ(report, (RootsReport{tool.context.defaultRoots, true}));
    EXPECT_EQ(tool.output().find("\\/"), std::string::npos);  // slashes are not escaped
}

TEST(RootsCommand, SavedFoldersAreShownTerminalSafeAndKeptExact) {
    CommandHarness tool;
    // The folder name holds a raw escape byte. The text output shows it as the visible characters
    // \x1B, while the JSON must give back the byte itself, since the escaped spelling would name
    // another folder.
    EXPECT_EQ(tool.run({"roots", "--set", "/logs/a\x1B[2Jb"}), 0);
    EXPECT_EQ(tool.output(), "Log folders (saved):\n  /logs/a\\x1B[2Jb\n");
    EXPECT_EQ(tool.run({"roots", "--json"}), 0);
    EXPECT_EQ(json::Json::parse(tool.output()).at("roots"), json::Json::array({"/logs/a\x1B[2Jb"}));
}

// The saved list is text: a name that is not UTF-8 would be saved as another folder's.
TEST(RootsCommand, AFolderWhoseNameIsNotUtf8IsNeverSaved) {
    struct Case {
        std::vector<std::string> arguments;
        std::string flag;
    };
    // The byte E9 with nothing after it is not UTF-8. In the first case a valid folder stands
    // before the bad one, and in the second the name comes in through scan, so the message has to
    // name the flag that was used.
    for (const Case& save : {Case{{"roots", "--set", "/ok", "/logs/caf\xE9"}, "--set"},
                             Case{{"scan", "--root", "/logs/caf\xE9", "--save-roots"}, "--root"}}) {
        CommandHarness tool;
        EXPECT_EQ(tool.run(save.arguments), 64);
        // Just the first line of the errors is compared, and the bad byte appears in it as the
        // replacement character.
        EXPECT_EQ(tool.errors().substr(0, tool.errors().find('\n')),
                  "quendarmeter: " + save.flag +
                      " /logs/caf\uFFFD is not valid; expected a folder whose name is UTF-8 text to save it.");
        EXPECT_EQ(tool.run({"roots", "--json"}), 0);
        // Still the defaults: one bad name refuses the whole list, so /ok was not saved either.
        EXPECT_EQ(json::Json::parse(tool.output()).at("isDefault"), true);
    }
}

// The message of a damaged value says saving replaces it: --set and --reset must be able to.
TEST(RootsCommand, SetAndResetReplaceADamagedSavedValue) {
    for (const std::vector<std::string>& repair :
         {std::vector<std::string>{"roots", "--set", "/logs"}, std::vector<std::string>{"roots", "--reset"}}) {
        CommandHarness tool;
        // The setting has to exist before it can be damaged: an UPDATE that matches no row changes
        // nothing, and the runs below would then simply show the defaults. Hence ASSERT.
        ASSERT_EQ(tool.run({"roots", "--set", "/old"}), 0);
        {
            // The block ends the connection's life before the next command opens the same
            // database.
            auto connection = Database::open(tool.databasePath());
            // The value is well-formed JSON of the wrong shape, an object where a list is
            // expected, so parsing alone does not catch it.
            connection->execute("UPDATE settings SET value = '{\"not\": \"a list\"}' WHERE key = 'logRoots'");
        }
        EXPECT_EQ(tool.run({"roots"}), 1);
        EXPECT_EQ(tool.errors(), "quendarmeter: The saved logRoots setting could not be read. Saving it again in "
                                 "Settings replaces it.\n");
        // A scan without --root takes its folders from the same setting, so it fails as well and
        // does not fall back to the defaults.
        EXPECT_EQ(tool.run({"scan"}), 1);

        EXPECT_EQ(tool.run(repair), 0) << tool.errors();
        EXPECT_EQ(tool.run({"roots"}), 0) << tool.errors();
        // The set command has three words and the reset two, so the size tells which repair ran
        // and which listing to expect.
        EXPECT_EQ(tool.output(), repair.size() == 3 ? "Log folders (saved):\n  /logs\n"
                                                    : "Log folders (default):\n  " + tool.context.defaultRoots[0] + "\n");
    }
}

TEST(CleanupCommand, ForgetsVanishedFilesOnlyAndSaysHowMany) {
    CommandHarness tool;
    std::vector<std::filesystem::path> files;
    // Written out of name order on purpose: the removed paths are expected sorted, which here is
    // a/1, b/2, c/3, or files[1], files[2], files[0].
    for (const char* name : {"c/3.jsonl", "a/1.jsonl", "b/2.jsonl", "d/4.jsonl"}) {
        files.push_back(tool.home.write(".claude/projects/" + std::string(name),
                                        logLine(LogTurn("2025-03-01T10:00:00Z").inSession(name))));
    }
    ASSERT_EQ(tool.run({"scan"}), 0) << tool.errors();

    EXPECT_EQ(tool.run({"cleanup"}), 0);
    EXPECT_EQ(tool.output(), "Removed 0 tracking entries for log files that no longer exist. Usage history is kept.\n");

    // The fourth file, d/4.jsonl, stays on disk, so cleanup must leave its entry alone and count
    // 3.
    for (size_t index = 0; index < 3; ++index) std::filesystem::remove(files[index]);
    EXPECT_EQ(tool.run({"cleanup", "--json"}), 0);
    json::Json expected = {{"removedCount", 3},
                           {"removedPaths", {files[1].string(), files[2].string(), files[0].string()}}};
    EXPECT_EQ(json::Json::parse(tool.output()), expected);

    // The usage read from the vanished files stays.
    EXPECT_EQ(tool.run({"cleanup"}), 0);
    // Zero again: the run before took the three entries away, and the file that is left still
    // exists.
    EXPECT_EQ(tool.output(), "Removed 0 tracking entries for log files that no longer exist. Usage history is kept.\n");
}

TEST(CleanupCommand, MessageCountsInTheSingularOnlyForOne) {
    // The same path repeated is enough, as the message depends on the number of paths and not on
    // their text.
    auto report = [](size_t count) { return CleanupReport{std::vector<std::string>(count, "/x")}; };
    EXPECT_EQ(CleanupCommand::message(report(1)),
              "Removed 1 tracking entry for log files that no longer exist. Usage history is kept.");
    EXPECT_EQ(CleanupCommand::message(report(1234)),
              "Removed 1,234 tracking entries for log files that no longer exist. Usage history is kept.");
}
