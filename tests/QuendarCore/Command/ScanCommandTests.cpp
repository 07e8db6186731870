/*
 * Runs the scan command over log files written into a temporary home and checks announcements,
 * progress lines, the summary table, the JSON summary and the warnings. A typical test writes
 * logs, scans, changes something and scans again, so the second run is judged against what the
 * first one recorded in the same database. The rows of the table are read through summaryValue,
 * which keeps the checks free of column widths. The last test calls the progress and rendering
 * functions directly with made-up values.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Command/ScanCommand.h"
#include "CommandTestSupport.h"
#include "Foundation/JsonSupport.h"

using namespace quendar::core;
using namespace quendar::core::testing;

namespace {

// Gives the permission bits of a path: the mask 0777 drops the file type, so a folder and a file
// can both be compared with a plain octal number.
unsigned modeOf(const std::filesystem::path& path) {
    // Zeroed first, so a path that cannot be read gives mode 0, which matches neither of the
    // expected modes and fails the check.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// The summary table's value for a label, "" when the row is missing.
std::string summaryValue(const std::string& output, const std::string& label) {
    // The newline and the indent tie the match to the start of a row, so the same words inside a
    // path are not taken for it. The space after the label stops a longer word that merely begins
    // with it.
    size_t at = output.find("\n  " + label + " ");
    if (at == std::string::npos) return "";
    // The search starts one past the match, because the match itself begins with a newline and
    // would otherwise end the row at once.
    size_t end = output.find('\n', at + 1);
    std::string line = output.substr(at + 1, end - at - 1);
    // The value is what follows the last space: "  New files                 2" gives "2". A value
    // that holds a space itself would lose its first part.
    return line.substr(line.find_last_of(' ') + 1);
}

}  // namespace

TEST(ScanCommand, FirstScanCreatesAPrivateDatabaseAndReportsEveryNewFile) {
    CommandHarness tool;
    std::string logs = tool.logs().string();
    tool.home.write(".claude/projects/a/one.jsonl",
                    logLines({LogTurn("2025-03-01T10:00:00Z"), LogTurn("2025-03-01T11:00:00Z")}));
    // The two turns above share the default session and this one has its own, which makes 3 turns
    // in 2 sessions.
    tool.home.write(".claude/projects/b/two.jsonl", logLine(LogTurn("2025-03-02T10:00:00Z").inSession("s2")));

    EXPECT_EQ(tool.run({"scan"}), 0);
    EXPECT_EQ(tool.errors(), "");
    // The change is padded to a common width, so "new" takes seven spaces where "rewritten" takes
    // one and the paths line up. The comparison stops after the first row of the table; the rows
    // below are checked by label.
    EXPECT_TRUE(tool.output().starts_with("Scanning " + logs + "\n"
                                          "[1/2] new       " + logs + "/a/one.jsonl\n"
                                          "[2/2] new       " + logs + "/b/two.jsonl\n"
                                          "\n"
                                          "  Scan summary\n"
                                          "  ───────────────────────────\n"
                                          "  New files                 2\n"))
        << tool.output();
    EXPECT_EQ(summaryValue(tool.output(), "Turns added"), "3");
    EXPECT_EQ(summaryValue(tool.output(), "Sessions touched"), "2");
    EXPECT_EQ(summaryValue(tool.output(), "Problems"), "0");
    // The amount read and the time taken vary from run to run, so just the start of the line is
    // looked for.
    EXPECT_NE(tool.output().find("\n  Read "), std::string::npos);
    // Access is for the owner alone: 0600 on the database and 0700 on the folder that the first
    // scan had to create.
    EXPECT_EQ(modeOf(tool.databasePath()), 0600u);
    EXPECT_EQ(modeOf(tool.databasePath().parent_path()), 0700u);

    // Nothing changed: announcements, no progress lines, a summary of unchanged files.
    EXPECT_EQ(tool.run({"scan"}), 0);
    EXPECT_EQ(tool.output().find("["), std::string::npos) << tool.output();
    EXPECT_EQ(summaryValue(tool.output(), "New files"), "0");
    EXPECT_EQ(summaryValue(tool.output(), "Unchanged files"), "2");
    EXPECT_EQ(summaryValue(tool.output(), "Turns added"), "0");
    // Zero bytes: an unchanged file is recognised without reading its lines. The duration after it
    // is left open.
    EXPECT_NE(tool.output().find("\n  Read 0 B in "), std::string::npos);

    // A full scan reads unchanged files again and reports them as rewritten, although their text
    // is the same.
    EXPECT_EQ(tool.run({"scan", "--full"}), 0);
    EXPECT_NE(tool.output().find("[1/2] rewritten " + logs + "/a/one.jsonl\n"), std::string::npos);
    EXPECT_EQ(summaryValue(tool.output(), "Rewritten files"), "2");
}

TEST(ScanCommand, AppendedLinesAreReadFromWhereTheLastScanStopped) {
    CommandHarness tool;
    std::string logs = tool.logs().string();
    tool.home.write(".claude/projects/a/one.jsonl", logLine(LogTurn("2025-03-01T10:00:00Z")));
    tool.home.write(".claude/projects/b/two.jsonl", logLine(LogTurn("2025-03-01T10:00:00Z").inSession("s2")));
    ASSERT_EQ(tool.run({"scan"}), 0);
    // The final true adds this line after the one already in the file, which is what makes the
    // next scan see an append and not a rewrite.
    tool.home.write(".claude/projects/b/two.jsonl", logLine(LogTurn("2025-03-01T12:00:00Z").inSession("s2")), true);
    EXPECT_EQ(tool.run({"scan"}), 0);
    // The counter covers unchanged files too: a/one.jsonl is the first of the two, so the appended
    // file is number 2 of 2.
    EXPECT_NE(tool.output().find("[2/2] appended  " + logs + "/b/two.jsonl\n"), std::string::npos) << tool.output();
    EXPECT_EQ(summaryValue(tool.output(), "Updated files"), "1");
    // One turn and not two: the line read by the first scan is not counted again.
    EXPECT_EQ(summaryValue(tool.output(), "Turns added"), "1");
}

TEST(ScanCommand, GivenRootsAreStandardizedSoOneLogIsNeverReadTwice) {
    CommandHarness tool;
    tool.home.write("logs/p/one.jsonl", logLine(LogTurn("2025-03-01T10:00:00Z")));
    std::string logs = (tool.home / "logs").string();

    // Both given folders are announced; the log in them is read once.
    EXPECT_EQ(tool.run({"scan", "--root", "~/logs/", "--root", logs}), 0);
    EXPECT_TRUE(tool.output().starts_with("Scanning " + logs + "\nScanning " + logs + "\n[1/1] new       " + logs +
                                          "/p/one.jsonl\n"))
        << tool.output();
    // Each spelling leads to the same folder. If one were used as typed, the log would come up
    // under another path and count as new instead of unchanged.
    for (const std::string& spelling : {logs + "/./", logs + "//", logs + "/p/.."}) {
        EXPECT_EQ(tool.run({"scan", "--root", spelling}), 0);
        EXPECT_EQ(summaryValue(tool.output(), "New files"), "0") << spelling;
        EXPECT_EQ(summaryValue(tool.output(), "Unchanged files"), "1") << spelling;
    }
    // A given root is for this scan only: the default folder does not exist.
    EXPECT_EQ(tool.run({"scan"}), 0);
    EXPECT_TRUE(tool.output().starts_with("No log folders found (looked in " + tool.logs().string() + ")\n"));
    EXPECT_EQ(summaryValue(tool.output(), "Unchanged files"), "0");
}

TEST(ScanCommand, ARootThatIsAFileIsNamedAsNoFolder) {
    CommandHarness tool;
    const std::string file = tool.home.write("logs/one.jsonl", logLine(LogTurn("2025-03-01T10:00:00Z"))).string();
    // The warning goes to the error output in both modes, so it does not mix with the JSON
    // document, and the exit code stays 0.
    for (bool json : {false, true}) {
        std::vector<std::string> arguments{"scan", "--root", file};
        if (json) arguments.emplace_back("--json");
        EXPECT_EQ(tool.run(arguments), 0);
        if (!json) {
            EXPECT_TRUE(tool.output().starts_with("No log folders found (looked in " + file + ")\n")) << tool.output();
        }
        EXPECT_EQ(tool.errors(), "warning: " + file + " is not a folder; give the folder that holds the logs.\n");
    }
    // Saved all the same, as a folder still to come is.
    EXPECT_EQ(tool.run({"roots", "--set", file}), 0);
    EXPECT_EQ(tool.output(), "Log folders (saved):\n  " + file + "\n");
    EXPECT_EQ(tool.errors(), "warning: " + file + " is not a folder; give the folder that holds the logs.\n");
}

TEST(ScanCommand, SaveRootsKeepsTheFoldersForLaterScans) {
    CommandHarness tool;
    tool.home.write("a/x.jsonl", logLine(LogTurn("2025-03-01T10:00:00Z")));
    std::string a = (tool.home / "a").string();
    std::string b = (tool.home / "b").string();

    // The save flag stands between the two roots, and still both are saved, in the order given and
    // without the trailing slash of the second. Folder b does not exist: it is saved, but only a
    // is announced as scanned.
    EXPECT_EQ(tool.run({"scan", "--root", a, "--save-roots", "--root", b + "/"}), 0);
    EXPECT_TRUE(tool.output().starts_with("Saved log folders for every scan: " + a + ", " + b + "\nScanning " + a +
                                          "\n[1/1] new "))
        << tool.output();

    EXPECT_EQ(tool.run({"scan"}), 0);
    // The blank line comes right after the announcement: the one log is unchanged since the scan
    // before, so there is no progress line, and b is passed over again.
    EXPECT_TRUE(tool.output().starts_with("Scanning " + a + "\n\n")) << tool.output();
    EXPECT_EQ(tool.run({"roots"}), 0);
    EXPECT_EQ(tool.output(), "Log folders (saved):\n  " + a + "\n  " + b + "\n");
}

TEST(ScanCommand, JsonPrintsOnlyTheSummary) {
    CommandHarness tool;
    // The broken line stands between two good ones. It is counted as undecodable, and the turn
    // after it must still be read, hence 2 turns below.
    tool.home.write(".claude/projects/p/one.jsonl",
                    logLine(LogTurn("2025-03-01T10:00:00Z")) + "{\"type\":\"assistant\", broken\n" + logLine(LogTurn("2025-03-01T10:05:00Z")));
    std::filesystem::path missing = tool.home / "missing";
    EXPECT_EQ(tool.run({"scan", "--json", "--root", tool.logs().string(), "--root", missing.string()}), 0);
    // The whole output parses as one document: no announcements, progress lines or table.
    json::Json summary = json::Json::parse(tool.output());
    EXPECT_EQ(summary.at("newFiles"), 1);
    EXPECT_EQ(summary.at("turnsAdded"), 2);
    EXPECT_EQ(summary.at("undecodableLines"), 1);
    EXPECT_TRUE(summary.contains("invalidTurns"));
    EXPECT_TRUE(summary.at("startedAt").get<std::string>().ends_with("Z"));
    EXPECT_TRUE(tool.output().ends_with("}\n"));
    // A root that does not exist brings no warning, unlike a root that is a file.
    EXPECT_EQ(tool.errors(), "");
}

TEST(ScanCommand, ProgressLinesAndTheProblemsRow) {
    // Fills a ScanProgress from plain values, so the cases below can leave out the path and the
    // change.
    auto progress = [](int64_t done, int64_t total, std::optional<std::string> path, std::optional<FileChange> change) {
        ScanProgress value;
        value.filesDone = done;
        value.filesTotal = total;
        value.currentPath = std::move(path);
        value.currentChange = change;
        return value;
    };
    // Without a current path there is nothing to show, so no line comes back, even though the
    // counters are set.
    EXPECT_EQ(ScanCommand::progressLine(progress(40, 42, std::nullopt, std::nullopt)), std::nullopt);
    EXPECT_EQ(ScanCommand::progressLine(progress(41, 42, "/l/x.jsonl", FileChange::newFile)),
              "[41/42] new       /l/x.jsonl");
    // The counters are printed without a thousands separator, unlike the counts in the tables.
    EXPECT_EQ(ScanCommand::progressLine(progress(1234, 5000, "/l/x.jsonl", FileChange::appended)),
              "[1234/5000] appended  /l/x.jsonl");
    // A file name is someone else's text: it must not move the cursor or start an escape sequence.
    const struct {
        // The raw name, and below it the text the line must show. Control characters become
        // visible escapes, a stray byte becomes the replacement character, and the valid accented
        // letter passes. One literal is split after \x9b because the digits of "31m" would
        // otherwise be read as part of the hex escape.
        std::string name;
        std::string shown;
    } names[] = {
        {"/l/a\nb.jsonl", "/l/a\\nb.jsonl"},
        {"/l/\x1b]0;owned\x07\x1b[2J.jsonl", "/l/\\x1B]0;owned\\x07\\x1B[2J.jsonl"},
        {"/l/tab\there\r.jsonl", "/l/tab\\there\\r.jsonl"},
        {"/l/\xc2\x9b" "31m\x7f.jsonl", "/l/\\u009B31m\\x7F.jsonl"},
        {"/l/caf\xe9 \u00e9.jsonl", "/l/caf\ufffd \u00e9.jsonl"},
        // The printable ASCII edges pass as they are; a control byte after them does not.
        {"/l/a b~.jsonl", "/l/a b~.jsonl"},
        {"/l/x.jsonl\x1f", "/l/x.jsonl\\x1F"},
    };
    for (const auto& name : names)
        EXPECT_EQ(ScanCommand::progressLine(progress(1, 1, name.name, FileChange::newFile)), "[1/1] new       " + name.shown);

    ScanSummary summary;
    summary.issues = {{"/logs/a.jsonl", "Could not read /logs/a.jsonl: Input/output error."}};
    // 1500 bytes print as "1.5 KB", so a kilobyte is 1000 bytes, and 0.256 seconds are rounded to
    // "0.26 s".
    summary.bytesRead = 1500;
    summary.duration = 0.256;
    // Both counts are above zero, so the missing rows below cannot be explained by rows being
    // dropped when they are empty.
    summary.invalidTurns = 2;
    summary.oversizedLines = 3;
    CommandHarness tool;
    ScanCommand::render(summary, tool.context);
    // The ten rows and the read line; the lines read but not kept are counted in --json only.
    EXPECT_NE(tool.output().find("\n  Unreadable lines          0\n  Problems                  1\n"
                                 "  Read 1.5 KB in 0.26 s\n"),
              std::string::npos)
        << tool.output();
    EXPECT_EQ(tool.output().find("Invalid turns"), std::string::npos);
    EXPECT_EQ(tool.output().find("Oversized lines"), std::string::npos);
}
