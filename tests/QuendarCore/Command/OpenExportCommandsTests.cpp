#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Command/CommandError.h"
#include "Command/OpenExportCommands.h"
#include "CommandTestSupport.h"
#include "Foundation/JsonSupport.h"

using namespace quendar::core;
using namespace quendar::core::testing;

TEST(OpenCommand, BuildsTheLinkFromTheGivenOptionsOnly) {
    struct Case {
        std::vector<std::string> arguments;
        std::string link;
    };
    std::vector<Case> cases{
        {{"open"}, "quendarmeter://open"},
        {{"open", "--range", "2025-03-05..2025-03-01", "--models", "b,a"},
         "quendarmeter://open?range=2025-03-01..2025-03-05&models=a,b"},
        {{"open", "--range", "2025-03-05"}, "quendarmeter://open?range=2025-03-05..2025-03-05"},
        {{"open", "--range", "7d"}, "quendarmeter://open?range=7d"},
        {{"open", "--models="}, "quendarmeter://open?models="},
        // Items keep their order whatever the command line's: screen, range, models, projects, branches.
        {{"open", "--branches", "dev", "--projects", "p", "--screen", "cache", "--range", "all"},
         "quendarmeter://open?screen=cache&range=all&projects=p&branches=dev"},
        // Values are percent-encoded so nothing in them can end or split an item.
        {{"open", "--screen", "a&b=c d#e+f", "--projects", "100%,x"},
         "quendarmeter://open?screen=a%26b%3Dc%20d%23e%2Bf&projects=100%2525,x"},
        {{"open", "--projects", "Café"}, "quendarmeter://open?projects=Caf%C3%A9"},
    };
    for (const auto& c : cases) {
        CommandHarness tool;
        EXPECT_EQ(tool.run(c.arguments), 0) << tool.errors();
        EXPECT_EQ(*tool.opened, std::vector<std::string>{c.link});
        EXPECT_EQ(tool.output(), "Opened " + c.link + "\n");
    }
}

TEST(OpenCommand, AFailedLaunchPrintsNothingButTheError) {
    CommandHarness tool;
    tool.context.openURL = [](const std::string&) {
        throw CommandError::openFailed("the system could not find the QuendarMeter app.");
    };
    EXPECT_EQ(tool.run({"open", "--screen", "models"}), 1);
    EXPECT_EQ(tool.output(), "");
    EXPECT_EQ(tool.errors(), "quendarmeter: Could not open QuendarMeter: the system could not find the QuendarMeter app.\n");
}

namespace {

void scanShopLogs(CommandHarness& tool) {
    tool.home.write(".claude/projects/shop/log.jsonl",
                    logLines({LogTurn("2025-03-01T10:00:00Z"), LogTurn("2025-03-03T10:00:00Z").withTokens(7, 8),
                              LogTurn("2025-03-03T11:00:00Z").inProject("/home/dev/blog").inSession("s2")}));
    ASSERT_EQ(tool.run({"scan"}), 0) << tool.errors();
}

}  // namespace

TEST(ExportCommand, WritesTheReportForTheRangeToStandardOutput) {
    CommandHarness tool;
    scanShopLogs(tool);

    EXPECT_EQ(tool.run({"export", "daily", "--range", "2025-03-05..2025-03-01", "--format", "json"}), 0) << tool.errors();
    json::Json days = json::Json::parse(tool.output());
    ASSERT_EQ(days.size(), 5u);
    EXPECT_EQ(days[0].at("date"), "2025-03-01");
    EXPECT_EQ(days[4].at("date"), "2025-03-05");
    EXPECT_EQ(days[2].at("usage").at("turns"), 2);
    EXPECT_EQ(tool.output().back(), '\n');

    // CSV already ends with a line feed: nothing is added.
    EXPECT_EQ(tool.run({"export", "projects", "--range", "all"}), 0);
    EXPECT_TRUE(tool.output().ends_with("\n"));
    EXPECT_FALSE(tool.output().ends_with("\n\n"));
    EXPECT_EQ(std::count(tool.output().begin(), tool.output().end(), '\n'), 3);  // header and two projects

    // A present but empty name list matches no model.
    EXPECT_EQ(tool.run({"export", "models", "--range", "all", "--models=", "--format", "json"}), 0);
    EXPECT_EQ(json::Json::parse(tool.output()), json::Json::array());
}

TEST(ExportCommand, RangeDefaultsToThirtyDaysAndRejectsWhatIsNotADay) {
    CommandHarness tool;
    scanShopLogs(tool);
    std::filesystem::path out = tool.home / "out.csv";
    EXPECT_EQ(tool.run({"export", "daily", "--out", out.string()}), 0);
    EXPECT_EQ(tool.output(), "Wrote daily for 2025-02-04..2025-03-05 to " + out.string() + "\n");

    for (std::string value : {"2025-02-30", "2025-3-01", "7days", "2025-03-01..2025-03-02..2025-03-03"}) {
        EXPECT_EQ(tool.run({"export", "daily", "--range", value}), 64) << value;
        EXPECT_EQ(tool.output(), "");
        EXPECT_EQ(tool.errors(), "quendarmeter: --range " + value +
                                     " is not valid; expected a preset (7d, 30d, \u2026) or YYYY-MM-DD..YYYY-MM-DD.\n"
                                     "Run `quendarmeter --help` for usage.\n");
    }
}

// A row per day of any span would make a report of a range like 0001..9999 take gigabytes; no
// usage can lie a century apart, so longer spans are refused as a usage error.
TEST(ExportCommand, RefusesRangesLongerThanACentury) {
    CommandHarness tool;
    scanShopLogs(tool);
    ASSERT_EQ(tool.run({"export", "daily", "--range", "1925-03-06..2025-03-05", "--format", "json"}), 0) << tool.errors();
    EXPECT_EQ(json::Json::parse(tool.output()).size(), 36525u);
    ASSERT_EQ(tool.run({"export", "daily", "--range", "1925-03-05..2025-03-05"}), 64);
    for (std::string range : {"1925-03-05..2025-03-05", "0001-01-01..9999-12-31"}) {
        EXPECT_EQ(tool.run({"export", "daily", "--range", range, "--format", "json"}), 64) << range;
        EXPECT_EQ(tool.output(), "");
        EXPECT_EQ(tool.errors(), "quendarmeter: --range " + range +
                                     " is not valid; expected a range of at most 100 years.\n"
                                     "Run `quendarmeter --help` for usage.\n");
    }
}

TEST(ExportCommand, WritesPrivateFilesNamedByTheReportWhenGivenAFolder) {
    CommandHarness tool;
    scanShopLogs(tool);
    std::filesystem::create_directories(tool.home / "exports");

    EXPECT_EQ(tool.run({"export", "sessions", "--format", "json", "--out", "~/exports/"}), 0) << tool.errors();
    std::filesystem::path file = tool.home / "exports/sessions_2025-03-05_1200.json";
    EXPECT_EQ(tool.output(), "Wrote sessions for 2025-02-04..2025-03-05 to " + file.string() + "\n");
    EXPECT_EQ(json::Json::parse(readFile(file)).size(), 2u);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    EXPECT_EQ(tool.run({"export", "models", "--out", (tool.home / "missing/models.csv").string()}), 1);
    EXPECT_EQ(tool.output(), "");
    EXPECT_EQ(tool.errors(), "quendarmeter: Could not write " + (tool.home / "missing/models.csv").string() +
                                 ": No such file or directory\n");

    // A trailing slash names a folder, whether nothing or a file has that name.
    tool.home.write("taken.csv", "kept");
    for (const char* name : {"missing", "taken.csv"}) {
        EXPECT_EQ(tool.run({"export", "models", "--out", (tool.home / name).string() + "/"}), 1);
        EXPECT_EQ(tool.errors(),
                  "quendarmeter: Could not write " + (tool.home / name).string() + "/: no such folder.\n");
        EXPECT_FALSE(std::filesystem::exists(tool.home / "missing"));
        EXPECT_EQ(readFile(tool.home / "taken.csv"), "kept");
    }
}

TEST(ExportCommand, NeverWritesOverTheDatabaseOrThePriceList) {
    CommandHarness tool;
    scanShopLogs(tool);
    std::filesystem::path database = tool.databasePath();
    tool.home.write("data/prices.json", "[]");
    const std::string before = readFile(database);
    for (const std::string& target : {database.string(), database.string() + "-wal", database.string() + "-shm",
                                      database.string() + "-journal",
                                      (database.parent_path() / "../data/./usage.sqlite").string(),
                                      (database.parent_path() / "prices.json").string()}) {
        EXPECT_EQ(tool.run({"export", "models", "--out", target}), 1) << target;
        EXPECT_EQ(tool.output(), "");
        // After the warning that "[]" is no price list.
        EXPECT_NE(tool.errors().find("\nquendarmeter: Could not write "), std::string::npos) << tool.errors();
    }
    EXPECT_EQ(readFile(database), before);
    EXPECT_EQ(readFile(database.parent_path() / "prices.json"), "[]");
    EXPECT_EQ(tool.run({"today"}), 0);

    // The database named through a link is still the file the link leads to.
    std::filesystem::create_symlink(database, tool.home / "link.sqlite");
    tool.context.environment["QUENDARMETER_DB"] = (tool.home / "link.sqlite").string();
    for (const std::string& target : {database.string(), database.string() + "-wal", database.string() + "-journal"}) {
        EXPECT_EQ(tool.run({"export", "models", "--out", target}), 1);
        EXPECT_EQ(tool.errors(), "quendarmeter: Could not write " + target +
                                     ": that file belongs to the usage database in use.\n");
    }
    EXPECT_EQ(readFile(database), before);
    EXPECT_FALSE(std::filesystem::exists(database.string() + "-journal"));
    EXPECT_EQ(tool.run({"today"}), 0) << tool.errors();
}

// A destination that exists and is no regular file is written where it is: a pipe stays a pipe
// and gets the text, a link is followed, and nothing is renamed over them or narrowed.
TEST(ExportCommand, WritesIntoPipesAndThroughLinksInPlace) {
    CommandHarness tool;
    scanShopLogs(tool);
    const std::filesystem::path fifo = tool.home / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The reading end is held open, so the export neither waits for a reader nor fills the pipe.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(tool.run({"export", "models", "--range", "all", "--out", fifo.string()}), 0) << tool.errors();
    std::string received(65536, '\0');
    const ssize_t count = ::read(reader, received.data(), received.size());
    received.resize(count > 0 ? static_cast<size_t>(count) : 0);
    ::close(reader);
    EXPECT_TRUE(received.starts_with("Model,")) << received;
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // A link to a longer file: the file gets exactly the text, the link stays a link.
    const std::filesystem::path target = tool.home.write("target.csv", std::string(10000, 'x'));
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, tool.home / "link.csv");
    EXPECT_EQ(tool.run({"export", "models", "--range", "all", "--out", (tool.home / "link.csv").string()}), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(tool.home / "link.csv"));
    EXPECT_TRUE(readFile(target) == received) << "the linked file does not hold the export alone";
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));

    // A link to standard output's own file (/dev/stdout with output sent to a file): written
    // through standard output, so nothing else writes over it at another offset.
    const std::filesystem::path shown = tool.home.write("shown.txt", "");
    const int output = ::open(shown.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(output, 0);
    tool.context.outputDescriptor = output;
    std::filesystem::create_symlink(shown, tool.home / "stdout");
    EXPECT_EQ(tool.run({"export", "models", "--range", "all", "--out", (tool.home / "stdout").string()}), 0);
    tool.context.outputDescriptor = -1;
    ::close(output);
    EXPECT_TRUE(tool.output() == received) << tool.output();
    EXPECT_EQ(readFile(shown), "");

    // A link to the database is refused like the database itself.
    std::filesystem::create_symlink(tool.databasePath(), tool.home / "sneaky.csv");
    const std::string before = readFile(tool.databasePath());
    EXPECT_EQ(tool.run({"export", "models", "--out", (tool.home / "sneaky.csv").string()}), 1);
    EXPECT_EQ(tool.errors(), "quendarmeter: Could not write " + (tool.home / "sneaky.csv").string() +
                                 ": that file belongs to the usage database in use.\n");
    EXPECT_TRUE(readFile(tool.databasePath()) == before);

    // A folder where the file would go is refused.
    std::filesystem::create_directories(tool.home / "out/models_2025-03-05_1200.csv");
    EXPECT_EQ(tool.run({"export", "models", "--out", (tool.home / "out").string()}), 1);
    EXPECT_EQ(tool.errors(), "quendarmeter: Could not write " + (tool.home / "out/models_2025-03-05_1200.csv").string() +
                                 ": that is a folder.\n");
}
