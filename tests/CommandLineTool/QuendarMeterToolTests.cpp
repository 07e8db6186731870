// Drives the built `quendarmeter` executable as a user would: real processes, real streams and
// exit statuses, a temporary home and database.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#ifndef QM_TOOL_PATH
#error "QM_TOOL_PATH names the quendarmeter executable under test"
#endif

namespace {

// Filled by `run` once the process is reaped. A normal exit sets `status` and leaves `signal` at
// 0; a death by signal sets `signal` and leaves `status` at -1, so a killed tool cannot pass for
// one that failed.
struct Outcome {
    int status = -1;  // the exit status; -1 when the process did not exit normally
    int signal = 0;
    std::string out;
    std::string err;
};

// Each test gets its own fixture, hence its own home folder and database. `environment_` and
// `fileSizeLimit_` are read anew at each run, so a test changes them between two runs to change
// what the next process sees.
class ToolTest : public ::testing::Test {
protected:
    ToolTest() {
        // mkdtemp writes the final name over the X's in place, so it needs this writable string,
        // and `home_` can be set only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-tool-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        home_ = pattern;
        std::filesystem::create_directories(home_ / "bin");
        // This is the child's whole environment, since nothing of the test process's own is passed
        // on. PATH holds just the temporary `bin`, so an xdg-open installed on the machine is not
        // found. The `data` folder is named but not created, which lets tests see whether a
        // command made it.
        environment_ = {{"HOME", home_.string()},
                        {"QUENDARMETER_DB", (home_ / "data/usage.sqlite").string()},
                        {"TZ", "UTC"},
                        {"PATH", (home_ / "bin").string()}};
    }
    ~ToolTest() override {
        // The overload with an error code does not throw when a file cannot be removed; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // How the tool's standard output is connected.
    struct OutputMode {
        bool closed = false;        // a pipe nobody reads
        // The descriptor stays the caller's: `run` duplicates it for the child and never closes
        // it.
        int file = -1;              // this descriptor instead of a pipe
        bool nonBlocking = false;   // a pipe whose writing end does not block...
        int readDelayMillis = 0;    // ...and whose reader starts late
    };

    // Runs the tool; with `closedOutput` its standard output is a pipe nobody reads.
    Outcome run(const std::vector<std::string>& arguments, bool closedOutput = false) {
        // The single value initializes the first member, `closed`, so this call depends on the
        // order of the fields in OutputMode.
        return run(arguments, OutputMode{closedOutput});
    }

    // Starts the tool, collects both streams until they end, then reaps the process. It throws
    // when the process cannot be started; a failure of the tool itself comes back in the Outcome.
    // There is no timeout, so a tool that hangs also hangs the test.
    Outcome run(const std::vector<std::string>& arguments, OutputMode mode) {
        std::vector<std::string> texts{QM_TOOL_PATH};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // `argv` borrows the strings' own storage, so `texts` must be complete before the first
        // pointer is taken: a later push_back could move the strings. The same holds for `entries`
        // and `envp`, and both must live until the spawn.
        for (auto& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        std::vector<std::string> entries;
        for (const auto& [key, value] : environment_) entries.push_back(key + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);

        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
        // The flag belongs to the open pipe end rather than to the descriptor number, so the
        // child's duplicate on standard output does not block either. The reading end keeps its
        // blocking mode.
        if (mode.nonBlocking) ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, mode.file >= 0 ? mode.file : out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // A child that kept a reading end would itself count as a reader, and its writes to an
        // abandoned pipe would fill the pipe instead of failing.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        // The tool must cope with a closed pipe and a file-size limit itself, whatever its parent
        // ignored.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGXFSZ);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        const bool readOutput = !mode.closed && mode.file < 0;
        // The last reader goes before the child starts, so even its first write finds the pipe
        // abandoned. Closing it after the spawn would leave that to timing. With a file as output
        // the pipe is simply not used.
        if (!readOutput) ::close(out[0]);

        // The child takes the limit over, as from a shell's `ulimit -f`; this process writes
        // nothing meanwhile.
        rlimit held{};
        ::getrlimit(RLIMIT_FSIZE, &held);
        if (fileSizeLimit_) {
            rlimit limited = held;
            // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit
            // again, so lowering that too would make the restoring call after the spawn fail.
            limited.rlim_cur = *fileSizeLimit_;
            if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit failed");
        }
        pid_t child = 0;
        // posix_spawn returns the error number instead of setting errno. The result is examined
        // only after the limit is restored and the descriptors are closed, so a failed start does
        // not leave this process limited.
        int spawned = ::posix_spawn(&child, texts[0].c_str(), &actions, &attributes, argv.data(), envp.data());
        if (fileSizeLimit_) ::setrlimit(RLIMIT_FSIZE, &held);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(out[1]);
        ::close(err[1]);
        if (spawned != 0) throw std::runtime_error("cannot start " + texts[0]);
        // Nothing is read during the delay, so a large output fills the pipe and the tool's next
        // write meets a full one.
        if (mode.readDelayMillis > 0) ::usleep(static_cast<useconds_t>(mode.readDelayMillis) * 1000);

        Outcome outcome;
        // Both streams are polled together. Reading one to its end first could deadlock: the tool
        // would block on the other full pipe and never close the first.
        std::vector<pollfd> open;
        if (readOutput) open.push_back({out[0], POLLIN, 0});
        open.push_back({err[0], POLLIN, 0});
        // A stream leaves the list at end of file, which arrives only when no process holds its
        // writing end any more. That is why the parent closed its own copies right after the
        // spawn.
        while (!open.empty()) {
            ::poll(open.data(), open.size(), -1);
            for (size_t index = 0; index < open.size();) {
                char buffer[4096];
                // -2 marks a stream with nothing to report this round, apart from 0 for its end
                // and -1 for a failed read. A pipe whose writer has gone may report POLLHUP
                // without POLLIN, and the read then returns 0.
                ssize_t count = (open[index].revents & (POLLIN | POLLHUP)) ? ::read(open[index].fd, buffer, sizeof buffer) : -2;
                if (count > 0) {
                    (open[index].fd == err[0] ? outcome.err : outcome.out).append(buffer, static_cast<size_t>(count));
                } else if (count == 0 || count == -1) {
                    ::close(open[index].fd);
                    // Erasing moves the next stream into this index, so the loop continues without
                    // advancing.
                    open.erase(open.begin() + static_cast<long>(index));
                    continue;
                }
                ++index;
            }
        }
        // Waiting comes after the streams have ended: a tool still blocked on a full pipe would
        // never exit.
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
        return outcome;
    }

    // Creates the parent folders and replaces a file already there, which lets a test install the
    // opener twice. The stream is a temporary, so the contents are flushed and closed before this
    // returns.
    std::filesystem::path write(const std::string& relative, const std::string& contents) {
        std::filesystem::path file = home_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
        return file;
    }

    // A stand-in for xdg-open that records its arguments and exits with `status`.
    void standInOpener(int status) {
        // printf puts each argument on its own line of `opened`, and each call replaces what the
        // last one recorded.
        std::filesystem::path script = write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                                                                 (home_ / "opened").string() + "\"\nexit " +
                                                                 std::to_string(status) + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    // One assistant turn as a log line, newline included. The uuid and message id are made of
    // session and timestamp, so session `a` at 10:00:00 has one fixed id, and turns meant to count
    // separately must differ in one of the two. The texts go in unescaped and must not need JSON
    // escaping.
    static std::string line(const std::string& timestamp, const std::string& session, const std::string& model,
                            int input, int output) {
        return R"({"type":"assistant","sessionId":")" + session + R"(","cwd":"/home/dev/shop","gitBranch":"main",)" +
               R"("uuid":"u-)" + session + timestamp + R"(","timestamp":")" + timestamp +
               R"(","message":{"id":"m-)" + session + timestamp + R"(","type":"message","role":"assistant","model":")" +
               model + R"(","content":[],"usage":{"input_tokens":)" + std::to_string(input) +
               R"(,"output_tokens":)" + std::to_string(output) +
               R"(,"cache_read_input_tokens":0,"cache_creation_input_tokens":0}}})" + "\n";
    }

    std::filesystem::path database() const { return home_ / "data/usage.sqlite"; }

    // The turns stored, as `stats --json` counts them.
    int storedTurns() {
        // A failed run gives -1, which matches no count a test expects. This is a run like the
        // others, so the current environment and file-size limit apply to it too.
        const Outcome stats = run({"stats", "--json"});
        if (stats.status != 0) return -1;
        return nlohmann::json::parse(stats.out).at("totals").at("usage").at("turns").get<int>();
    }

    std::filesystem::path home_;
    std::map<std::string, std::string> environment_;
    // Empty means the child inherits this process's limit. Once set, it applies to each run until
    // it is reset.
    std::optional<rlim_t> fileSizeLimit_;  // RLIMIT_FSIZE of the runs, in bytes
};

const std::string kHint = "Run `quendarmeter --help` for usage.\n";

// The permission bits alone, without the file type. The struct starts zeroed, so a file that does
// not exist gives 0 and fails the comparisons with 0600 or 0644.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

}  // namespace

// Status 64 stands for a wrong command line, 1 for a valid command that failed. The help text goes
// to standard output when asked for and to standard error when it answers a mistake.
TEST_F(ToolTest, HelpVersionAndUsageErrorsUseTheRightStreamsAndStatuses) {
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("quendarmeter \u2014 QuendarMeter (Quendar Usage Meter): Claude Code usage on this computer\n"));
    EXPECT_TRUE(help.out.ends_with("Costs are estimates at public API rates.\n"));
    EXPECT_EQ(help.err, "");

    Outcome version = run({"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quendarmeter 1.1\n");

    Outcome bare = run({});
    EXPECT_EQ(bare.status, 64);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, help.out);

    // An unknown command gets the full help before its message, while the mistakes in the table
    // below get just the message and the hint.
    Outcome unknown = run({"foo"});
    EXPECT_EQ(unknown.status, 64);
    EXPECT_EQ(unknown.err, help.out + "quendarmeter: Unknown command \"foo\".\n" + kHint);

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    std::vector<Case> usage{
        {{"--bogus", "today"}, "Unknown option --bogus."},
        {{"export", "--range"}, "--range needs a value."},
        {{"scan", "--save-roots"}, "Missing --root PATH to save."},
        {{"roots", "--set"}, "Missing folders after --set."},
        {{"today", "foo"}, "Unexpected argument \"foo\"."},
        {{"week", "foo"}, "Unexpected argument \"foo\"."},
        {{"stats", "foo"}, "Unexpected argument \"foo\"."},
        {{"cleanup", "foo"}, "Unexpected argument \"foo\"."},
        {{"export"}, "Missing report name."},
        {{"export", "models", "--format", "xml"}, "--format xml is not valid; expected csv or json."},
        {{"open", "--range", "lastweek"}, "--range lastweek is not valid; expected a preset or YYYY-MM-DD..YYYY-MM-DD."},
    };
    for (const auto& c : usage) {
        Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, 64) << c.message;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "quendarmeter: " + c.message + "\n" + kHint);
    }
    // The fixture never creates this folder, so its absence shows that none of the runs above got
    // as far as making a database.
    EXPECT_FALSE(std::filesystem::exists(database().parent_path()));
}

TEST_F(ToolTest, ReportsRefuseAMissingDatabaseWithItsExpandedPath) {
    // No shell stands between the test and the tool, so the tilde reaches it as written and the
    // tool has to expand it from HOME.
    environment_["QUENDARMETER_DB"] = "~/elsewhere/usage.sqlite";
    for (const char* command : {"today", "week", "stats", "cleanup"}) {
        Outcome outcome = run({command});
        EXPECT_EQ(outcome.status, 1) << command;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "quendarmeter: No usage database at " + (home_ / "elsewhere/usage.sqlite").string() +
                                   ". Run `quendarmeter scan` first to create it (set QUENDARMETER_DB to use another "
                                   "location).\n");
    }
    EXPECT_FALSE(std::filesystem::exists(home_ / "elsewhere"));
}

TEST_F(ToolTest, ScanRootsAndCleanupOnAFolderOfLogs) {
    std::string logs = (home_ / ".claude/projects").string();
    // Two turns in this file and one in the next make the 3 turns the summary must report.
    write(".claude/projects/shop/a.jsonl", line("2025-03-01T10:00:00Z", "a", "claude-sonnet-4-5", 100, 50) +
                                               line("2025-03-02T10:00:00Z", "a", "claude-opus-4-1", 200, 80));
    std::filesystem::path second = write(".claude/projects/shop/b.jsonl", line("2025-03-02T11:00:00Z", "b", "claude-sonnet-4-5", 10, 5));

    Outcome roots = run({"roots"});
    EXPECT_EQ(roots.status, 0);
    EXPECT_EQ(roots.out, "Log folders (default):\n  " + logs + "\n  " + (home_ / "Library/Developer/Xcode/CodingAssistant/ClaudeAgentConfig/projects").string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(database()));

    // Of the two default folders only the first exists here, and the expected output names it
    // alone.
    Outcome first = run({"scan"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(first.out.starts_with("Scanning " + logs + "\n[1/2] new       " + logs + "/shop/a.jsonl\n[2/2] new       " +
                                      logs + "/shop/b.jsonl\n\n  Scan summary\n"))
        << first.out;
    EXPECT_NE(first.out.find("  Turns added               3\n"), std::string::npos);
    EXPECT_EQ(modeOf(database()), 0600u);
    EXPECT_EQ(modeOf(database().parent_path()), 0700u);

    Outcome again = run({"scan", "--json"});
    EXPECT_EQ(again.status, 0);
    nlohmann::json summary = nlohmann::json::parse(again.out);
    EXPECT_EQ(summary.at("newFiles"), 0);
    EXPECT_EQ(summary.at("unchangedFiles"), 2);
    EXPECT_EQ(summary.at("bytesRead"), 0);

    // The log of `b` is gone and that of `a` remains, so exactly one tracking entry is stale.
    std::filesystem::remove(second);
    Outcome cleanup = run({"cleanup"});
    EXPECT_EQ(cleanup.status, 0);
    EXPECT_EQ(cleanup.out, "Removed 1 tracking entry for log files that no longer exist. Usage history is kept.\n");
}

TEST_F(ToolTest, ReportsAndExportsOnScannedLogs) {
    write(".claude/projects/shop/a.jsonl", line("2025-03-01T10:00:00Z", "a", "claude-sonnet-4-5", 100, 50) +
                                               line("2025-03-02T10:00:00Z", "a", "claude-opus-4-1", 200, 80));
    ASSERT_EQ(run({"scan"}).status, 0);

    // The logs are older than the week before the real today.
    Outcome today = run({"today"});
    EXPECT_EQ(today.status, 0) << today.err;
    EXPECT_TRUE(today.out.starts_with("Today, ")) << today.out;
    EXPECT_TRUE(today.out.ends_with(" (UTC)\n  No usage today yet.\n")) << today.out;

    Outcome week = run({"week"});
    EXPECT_EQ(week.status, 0);
    EXPECT_TRUE(week.out.starts_with("Last 7 days, ")) << week.out;
    EXPECT_TRUE(week.out.ends_with("\n\n  No usage in the last 7 days.\n")) << week.out;
    EXPECT_EQ(nlohmann::json::parse(run({"week", "--json"}).out).at("days").size(), 7u);

    Outcome stats = run({"stats"});
    EXPECT_EQ(stats.status, 0);
    EXPECT_TRUE(stats.out.starts_with("All time, 2025-03-01 to 2025-03-02\n  Totals\n")) << stats.out;
    EXPECT_NE(stats.out.find("\n  Turns            2 (0 by subagents)\n"), std::string::npos) << stats.out;

    // The range is given backwards and must be put in order. Days without usage are listed too: 1
    // to 5 March give five entries, and index 1 is 2 March with its single turn.
    Outcome exported = run({"export", "daily", "--range", "2025-03-05..2025-03-01", "--format", "json"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    nlohmann::json days = nlohmann::json::parse(exported.out);
    ASSERT_EQ(days.size(), 5u);
    EXPECT_EQ(days[0].at("date"), "2025-03-01");
    EXPECT_EQ(days[1].at("usage").at("turns"), 1);
    EXPECT_EQ(days[4].at("date"), "2025-03-05");

    Outcome written = run({"export", "models", "--range", "all", "--out", (home_ / "models.csv").string()});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_TRUE(written.out.starts_with("Wrote models for 2025-03-01..")) << written.out;
    EXPECT_EQ(modeOf(home_ / "models.csv"), 0600u);

    // The arguments are valid, so this refusal has status 1 and no usage hint.
    Outcome refused = run({"export", "models", "--out", database().string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "quendarmeter: Could not write " + database().string() +
                               ": that file belongs to the usage database in use.\n");

    // `--out /dev/stdout > file`: the file holds the report alone, from its start.
    const std::filesystem::path shown = home_ / "shown.csv";
    const int file = ::open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    OutputMode toFile;
    toFile.file = file;
    Outcome throughOutput = run({"export", "models", "--range", "all", "--out", "/dev/stdout"}, toFile);
    ::close(file);
    EXPECT_EQ(throughOutput.status, 0) << throughOutput.err;
    std::ifstream in(shown, std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(held.starts_with("Model,")) << held;
    // The "Wrote ..." line that an export to a named file prints would land inside the report
    // here.
    EXPECT_EQ(held.find("Wrote"), std::string::npos) << held;
}

TEST_F(ToolTest, OpenHandsTheLinkToXdgOpenAndMapsItsFailures) {
    standInOpener(0);
    // The link is normalized: the reversed range comes out in date order and the models `b,a` come
    // out sorted as `a,b`.
    Outcome opened = run({"open", "--screen", "models", "--range", "2025-03-05..2025-03-01", "--models", "b,a"});
    const std::string link = "quendarmeter://open?screen=models&range=2025-03-01..2025-03-05&models=a,b";
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "Opened " + link + "\n");
    std::ifstream recorded(home_ / "opened");
    std::string argument;
    std::getline(recorded, argument);
    EXPECT_EQ(argument, link);

    standInOpener(3);
    Outcome refused = run({"open"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "quendarmeter: Could not open QuendarMeter: the system could not find the QuendarMeter app.\n");

    // PATH now leads to no xdg-open at all, so starting it fails, unlike the opener above that ran
    // and returned 3.
    std::filesystem::remove(home_ / "bin/xdg-open");
    Outcome missing = run({"open"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "quendarmeter: Could not open QuendarMeter: could not start xdg-open to open "
                           "quendarmeter://open: No such file or directory\n");
}

TEST_F(ToolTest, AClosedPipeEndsQuietly) {
    write(".claude/projects/shop/a.jsonl", line("2025-03-01T10:00:00Z", "a", "claude-sonnet-4-5", 100, 50));
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"--help"}, {"scan"}, {"roots", "--json"}}) {
        Outcome outcome = run(arguments, true);
        // `run` gives the child SIGPIPE's default action, which kills, so a signal of 0 shows that
        // the tool dealt with the closed pipe itself.
        EXPECT_EQ(outcome.signal, 0) << arguments.front();
        EXPECT_EQ(outcome.status, 0) << arguments.front();
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(ToolTest, AnotherProgramsDatabaseIsRefusedAndLeftAsItWas) {
    std::filesystem::path other = home_ / "other.sqlite";
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE files (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO files(name) VALUES ('a');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the bytes are read, so the snapshot is of a file no connection is using. The
    // mode set next differs from the 0600 the tool gives its own database, so a tightened mode
    // would show.
    sqlite3_close(handle);
    ::chmod(other.c_str(), 0644);
    std::ifstream in(other, std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(in), {}};
    environment_["QUENDARMETER_DB"] = other.string();
    for (const char* command : {"stats", "scan"}) {
        Outcome outcome = run({command});
        EXPECT_EQ(outcome.status, 1) << command;
        EXPECT_EQ(outcome.err, "quendarmeter: " + other.string() + " is not a QuendarMeter database.\n") << command;
    }
    std::ifstream after(other, std::ios::binary);
    // Compared inside EXPECT_TRUE so that a failure prints the short message instead of two binary
    // files.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(after), {}) == before) << "the file was changed";
    EXPECT_EQ(modeOf(other), 0644u);

    // A file that is not SQLite at all is reported as damaged, while a sound database of another
    // program is reported as not QuendarMeter's.
    write("notes.sqlite", "not a database at all, just some text that is long enough to look like a header....\n");
    environment_["QUENDARMETER_DB"] = (home_ / "notes.sqlite").string();
    Outcome damaged = run({"stats"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find((home_ / "notes.sqlite").string() + " is damaged"), std::string::npos) << damaged.err;
}

TEST_F(ToolTest, OutputThatCannotBeWrittenFailsWhileAGoneReaderEndsQuietly) {
    write(".claude/projects/shop/a.jsonl", line("2025-03-01T10:00:00Z", "a", "claude-sonnet-4-5", 100, 50));
    ASSERT_EQ(run({"scan"}).status, 0);

    // A non-blocking pipe whose reader is slow: the tool waits for room, all of it arrives.
    const std::vector<std::string> large{"export", "daily", "--range", "2000-01-01..2025-03-05", "--format", "json"};
    const Outcome full = run(large);
    ASSERT_EQ(full.status, 0) << full.err;
    // Guards the next step: a Linux pipe holds 64 KiB by default, and an output that fitted would
    // never make the tool wait.
    ASSERT_GT(full.out.size(), 200000u);
    OutputMode slowReader;
    slowReader.nonBlocking = true;
    slowReader.readDelayMillis = 300;
    const Outcome waited = run(large, slowReader);
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(waited.out.size(), full.out.size());
    EXPECT_EQ(waited.err, "");

    // A full disk is a failure, reported once.
    const int disk = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(disk, 0);
    OutputMode toFullDisk;
    // /dev/full fails each write with "No space left on device". The duplicate made for the
    // child's standard output does not carry the close-on-exec flag, so it stays open there.
    toFullDisk.file = disk;
    // `--help` needs no database, so its failure can come only from writing the output.
    for (const char* command : {"stats", "--help"}) {
        const Outcome refused = run({command}, toFullDisk);
        EXPECT_EQ(refused.status, 1) << command;
        EXPECT_EQ(refused.err, "quendarmeter: Could not write standard output: No space left on device\n") << command;
    }
    ::close(disk);
}

// `ulimit -f` in the user's shell: a scan that would grow the database past it fails as on a full
// disk instead of being killed, keeps what earlier scans stored, and a scan without the limit
// reads the rest.
TEST_F(ToolTest, AFileSizeLimitFailsAScanAsAFullDiskAndKeepsTheData) {
    write(".claude/projects/shop/a.jsonl", line("2025-03-01T10:00:00Z", "a", "claude-sonnet-4-5", 100, 50) +
                                               line("2025-03-02T10:00:00Z", "a", "claude-opus-4-1", 200, 80));
    ASSERT_EQ(run({"scan"}).status, 0);
    ASSERT_EQ(storedTurns(), 2);
    for (int file = 0; file < 20; ++file) {
        std::string lines;
        // The seconds run from 10 to 59 and the fraction from 1000 to 1999, so both keep their
        // width. Turn 57 gets 10:00:17.1057; the fraction makes it unique within the file and the
        // session name makes it unique among the 20 files.
        for (int turn = 0; turn < 1000; ++turn)
            lines += line("2025-03-03T10:00:" + std::to_string(10 + turn % 50) + "." + std::to_string(1000 + turn) + "Z",
                          "s" + std::to_string(file), "claude-sonnet-4-5", turn + 1, file);
        write(".claude/projects/big/" + std::to_string(file) + ".jsonl", lines);
    }

    // 1 MiB has room for the database of two turns but not for 20000 more.
    fileSizeLimit_ = 1 << 20;
    const Outcome limited = run({"scan"});
    // Reset before `storedTurns`, which starts the tool again and would otherwise run under the
    // limit.
    fileSizeLimit_.reset();
    // SIGXFSZ has its default action in the child and would kill it, so a signal of 0 shows that
    // the tool turned the limit into an ordinary write error.
    EXPECT_EQ(limited.signal, 0);
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "quendarmeter: The disk is full, so the usage database could not be updated. Free some "
                           "space and try again.\n");
    // Still the first two turns: nothing of the failed scan was kept.
    EXPECT_EQ(storedTurns(), 2);

    const Outcome again = run({"scan"});
    EXPECT_EQ(again.status, 0) << again.err;
    // The 2 earlier turns plus 20 files of 1000. A lower count would mean that the failed scan had
    // marked some of the files as read.
    EXPECT_EQ(storedTurns(), 20002);
}

// A database the user made read-only (0444) refused every scan; it is this user's, so it is made
// private and writable again.
TEST_F(ToolTest, AReadOnlyDatabaseOfTheUsersIsMadePrivateAndScansAgain) {
    write(".claude/projects/shop/a.jsonl", line("2025-03-01T10:00:00Z", "a", "claude-sonnet-4-5", 100, 50));
    ASSERT_EQ(run({"scan"}).status, 0);
    ASSERT_EQ(::chmod(database().c_str(), 0444), 0);
    // A new log gives the next scan a turn to store, so it has to write to the database instead of
    // finding everything unchanged.
    write(".claude/projects/shop/b.jsonl", line("2025-03-02T10:00:00Z", "b", "claude-sonnet-4-5", 10, 5));

    const Outcome scan = run({"scan"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(modeOf(database()), 0600u);
    EXPECT_EQ(storedTurns(), 2);
}
