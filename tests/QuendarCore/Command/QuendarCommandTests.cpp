/*
 * These tests drive the command-line tool through CommandHarness: a vector of words goes in, and
 * the exit status, the output and the error text come back, each pair of texts belonging to the
 * latest run. The expected statuses sort the outcomes: 0 for success, 1 for a command that failed
 * while working, 64 for a command line that was refused. Together the tests pin an order of
 * checks: options are parsed first, then help and version are answered, then the command's own
 * arguments are checked, and only then is the database needed. Harness tests that expect a refusal
 * also check that no database or folder was left behind.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Command/QuendarCommand.h"
#include "CommandTestSupport.h"
#include "Foundation/Unicode.h"

using namespace quendar::core;
using namespace quendar::core::testing;

namespace {

// Closes the usage errors that carry a message. An empty command line gets the help text instead,
// and failures with status 1 must not contain it.
const std::string kHint = "Run `quendarmeter --help` for usage.\n";

// Splits at newlines and drops them. A final newline adds no empty entry, while a blank line in
// the middle is kept as an empty string, so indexes match the printed lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

}  // namespace

TEST(QuendarCommand, HelpTextLinesUpItsDescriptionColumnAndListsTheReports) {
    const std::string& help = QuendarCommand::helpText();
    // The text carries no final newline of its own; the tests that compare printed help add one.
    EXPECT_NE(help.back(), '\n');
    std::vector<std::string> all = lines(help);
    // Fatal, because the checks below index up to 38.
    ASSERT_EQ(all.size(), 39u);
    EXPECT_EQ(all[0], "quendarmeter \u2014 QuendarMeter (Quendar Usage Meter): Claude Code usage on this computer");
    EXPECT_EQ(all[18], "Reports:");
    EXPECT_EQ(all[19], "  models                             Spend by model");
    EXPECT_EQ(all[25], "  agent-types                        Spend by agent type");
    EXPECT_EQ(all[27], "  tools                              Tools");
    EXPECT_EQ(all[28], "");
    EXPECT_EQ(all[29], "Options:");
    EXPECT_EQ(all[37], "The database is ~/.local/share/QuendarMeter/usage.sqlite (override with QUENDARMETER_DB).");
    EXPECT_EQ(all[38], "Costs are estimates at public API rates.");
    // Every description (and continuation line) starts at the 38th character.
    for (size_t index : {6, 7, 8, 9, 13, 15, 16, 19, 27, 30, 31, 32, 33, 34, 35}) {
        // Offsets count from zero, so the description starts at index 37 with two spaces at 35 and
        // 36. For "  models" that is 2 of indent, 6 letters and 29 spaces. The offsets are bytes,
        // which equal columns only while the text before them is ASCII.
        const std::string& line = all[index];
        ASSERT_GT(line.size(), 37u) << line;
        EXPECT_EQ(line.substr(35, 2), "  ") << line;
        EXPECT_NE(line[37], ' ') << line;
    }
}

TEST(QuendarCommand, HelpAndVersionWinOverEverythingButParseErrors) {
    CommandHarness tool;
    const std::string help = QuendarCommand::helpText() + "\n";
    // With `scan --help` the help replaces the command: no scan runs, which the missing database
    // at the end of the test confirms.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"help"}, {"--help"}, {"-h"}, {"scan", "--help"}}) {
        EXPECT_EQ(tool.run(arguments), 0);
        EXPECT_EQ(tool.output(), help);
        EXPECT_EQ(tool.errors(), "");
    }
    // Version is looked at before help, so giving both prints the version. A surplus word after
    // `version` is no error either.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"version"}, {"--version"}, {"-V"}, {"--help", "--version"}, {"version", "x"}}) {
        EXPECT_EQ(tool.run(arguments), 0);
        EXPECT_EQ(tool.output(), "quendarmeter 1.1\n");
    }
    // Parsing covers the whole line before anything is answered, so one unknown option suppresses
    // the version text and leaves the output empty.
    EXPECT_EQ(tool.run({"--version", "--bogus"}), 64);
    EXPECT_EQ(tool.output(), "");
    EXPECT_EQ(tool.errors(), "quendarmeter: Unknown option --bogus.\n" + kHint);
    EXPECT_FALSE(std::filesystem::exists(tool.databasePath()));
}

TEST(QuendarCommand, MissingOrUnknownCommandsAreUsageErrors) {
    CommandHarness tool;
    const std::string help = QuendarCommand::helpText() + "\n";

    // With no words at all the help goes to the error text, not the output, and no message or hint
    // follows it.
    EXPECT_EQ(tool.run({}), 64);
    EXPECT_EQ(tool.output(), "");
    EXPECT_EQ(tool.errors(), help);

    // An unknown command gets the help, then the message, then the hint, all as error text.
    EXPECT_EQ(tool.run({"foo"}), 64);
    EXPECT_EQ(tool.errors(), help + "quendarmeter: Unknown command \"foo\".\n" + kHint);

    EXPECT_EQ(tool.run({"Today"}), 64);  // words are case-sensitive

    // A parse error shows only its message and the hint, without the help, and it comes before the
    // command word is considered.
    EXPECT_EQ(tool.run({"--bogus", "today"}), 64);
    EXPECT_EQ(tool.errors(), "quendarmeter: Unknown option --bogus.\n" + kHint);

    // As the last word, --out has nothing after it to take as its value.
    EXPECT_EQ(tool.run({"export", "models", "--out"}), 64);
    EXPECT_EQ(tool.errors(), "quendarmeter: --out needs a value.\n" + kHint);
}

TEST(QuendarCommand, ReadingCommandsRefuseAMissingDatabaseAndCreateNothing) {
    CommandHarness tool;
    // The leading ~ stands for the harness's home folder, and the message has to show the path
    // after that expansion.
    tool.context.environment["QUENDARMETER_DB"] = "~/nowhere/usage.sqlite";
    const std::string expanded = (tool.home / "nowhere/usage.sqlite").string();
    // `cleanup` belongs here too: it works on an existing database and must not create one.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"today"}, {"week"}, {"stats"}, {"export", "models"}, {"cleanup"}, {"today", "--json"}}) {
        EXPECT_EQ(tool.run(arguments), 1) << arguments.front();
        EXPECT_EQ(tool.output(), "");
        EXPECT_EQ(tool.errors(), "quendarmeter: No usage database at " + expanded +
                                     ". Run `quendarmeter scan` first to create it (set QUENDARMETER_DB to use "
                                     "another location).\n");
    }
    // Checks the folder and not just the file, since creating the parent folder would already
    // leave a trace.
    EXPECT_FALSE(std::filesystem::exists(tool.home / "nowhere"));

    // An empty variable counts as unset: the user's data folder is named instead.
    tool.context.environment = {{"QUENDARMETER_DB", ""}, {"XDG_DATA_HOME", (tool.home / "xdg").string()}};
    EXPECT_EQ(tool.run({"today"}), 1);
    EXPECT_NE(tool.errors().find((tool.home / "xdg/QuendarMeter/usage.sqlite").string()), std::string::npos);
}

TEST(QuendarCommand, OptionsACommandDoesNotReadChangeNothing) {
    CommandHarness tool;
    tool.home.write(".claude/projects/p/one.jsonl", logLine(LogTurn("2025-03-05T10:00:00Z")));
    // The commands compared below refuse to run without a database, so one scan has to come first.
    ASSERT_EQ(tool.run({"scan"}), 0);
    struct Case {
        std::vector<std::string> plain;
        std::vector<std::string> extra;  // options the command does not read, added to `plain`
    };
    std::vector<Case> cases{
        {{"stats"}, {"--models", "x", "--range", "7d"}},
        // Values the command would refuse are not even looked at.
        {{"today"}, {"--range=", "--format", "xml", "--out", "", "--full"}},
        {{"week", "--json"}, {"--root", "/r", "--screen", "s", "--save-roots"}},
        {{"export", "models"}, {"--json", "--root", "", "--screen", "s", "--full"}},
        {{"roots"}, {"--range", "all", "--format=", "--models", "x"}},
        {{"cleanup"}, {"--full", "--out", "x"}},
    };
    for (const auto& c : cases) {
        // The plain run sets the expected output, and the second run must repeat it on the same
        // database. For `cleanup` this also means that a second cleanup prints the same as the
        // first.
        ASSERT_EQ(tool.run(c.plain), 0) << tool.errors();
        const std::string expected = tool.output();
        std::vector<std::string> arguments = c.plain;
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(tool.run(arguments), 0) << c.plain.front() << ": " << tool.errors();
        EXPECT_EQ(tool.output(), expected) << c.plain.front();
        EXPECT_EQ(tool.errors(), "") << c.plain.front();
    }
}

TEST(QuendarCommand, UsageErrorsComeBeforeTheDatabaseIsOpened) {
    CommandHarness tool;  // no database exists: the usage error must still win
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Only the first surplus word is named, so `week a b` complains about a. In the terminal-safe
    // case the escape byte must come out as the four visible characters \x1B and the newline as
    // \n, so that a message cannot steer the terminal or break its line.
    std::vector<Case> cases{
        {{"today", "foo"}, "Unexpected argument \"foo\"."},
        {{"week", "a", "b"}, "Unexpected argument \"a\"."},
        {{"stats", "x"}, "Unexpected argument \"x\"."},
        {{"cleanup", "x"}, "Unexpected argument \"x\"."},
        {{"export"}, "Missing report name."},
        {{"export", "models", "daily"}, "Unexpected argument \"daily\"."},
        {{"export", "Models"},
         "export Models is not valid; expected models, daily, hourly, sessions, projects, branches, agent-types, "
         "agent-runs, tools."},
        {{"export", "models", "--format", "xml"}, "--format xml is not valid; expected csv or json."},
        // What was given is quoted terminal-safe.
        {{"export", "models", "--format", "x\x1B[2J\n"}, "--format x\\x1B[2J\\n is not valid; expected csv or json."},
        {{"scan", "extra"}, "Unexpected argument \"extra\"."},
        {{"scan", "--save-roots"}, "Missing --root PATH to save."},
        {{"roots", "--set"}, "Missing folders after --set."},
        {{"roots", "--set", "/a", "--reset"}, "Unexpected argument \"--reset\"."},
        {{"roots", "/a"}, "Unexpected argument \"/a\"."},
        {{"roots", "--set", "/a", ""}, "--set \"\" is not valid; expected a folder's path."},
        {{"open", "x"}, "Unexpected argument \"x\"."},
        {{"open", "--range", "lastweek"}, "--range lastweek is not valid; expected a preset or YYYY-MM-DD..YYYY-MM-DD."},
        // An empty value is a value like any other; an empty path names nothing.
        {{"export", "models", "--format="}, "--format  is not valid; expected csv or json."},
        {{"open", "--range="}, "--range  is not valid; expected a preset or YYYY-MM-DD..YYYY-MM-DD."},
        {{"export", "models", "--out="}, "--out needs a value."},
        {{"scan", "--root", "/a", "--root", ""}, "--root needs a value."},
        // A switch written with a value is no known option.
        {{"today", "--json=1"}, "Unknown option --json."},
    };
    for (const auto& c : cases) {
        // Without a database a reading command would end with 1, so 64 shows that the arguments
        // were judged first.
        EXPECT_EQ(tool.run(c.arguments), 64) << c.message;
        EXPECT_EQ(tool.output(), "");
        EXPECT_EQ(tool.errors(), "quendarmeter: " + c.message + "\n" + kHint);
    }
    EXPECT_FALSE(std::filesystem::exists(tool.databasePath()));
    // The refused `open` commands must not have recorded anything here.
    EXPECT_TRUE(tool.opened->empty());
}

TEST(QuendarCommand, OtherErrorsPrintTheirMessageWithoutHint) {
    CommandHarness tool;
    std::filesystem::create_directories(tool.databasePath().parent_path());
    TemporaryFolder scratch;
    // SQLite examines a file's header when it first reads it, not when it opens it, so the failure
    // arises inside a correctly written command and gives status 1.
    scratch.write("usage.sqlite", "this is not a database, just some text that is long enough to be read");
    tool.context.environment["QUENDARMETER_DB"] = (scratch / "usage.sqlite").string();
    EXPECT_EQ(tool.run({"today"}), 1);
    EXPECT_EQ(tool.output(), "");
    // Fatal, so that the later call to back() has a non-empty string to work on.
    ASSERT_TRUE(tool.errors().starts_with("quendarmeter: "));
    EXPECT_EQ(tool.errors().find("Run `quendarmeter --help`"), std::string::npos);
    EXPECT_EQ(tool.errors().back(), '\n');
}
