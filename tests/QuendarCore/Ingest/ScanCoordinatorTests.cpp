#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Cancellation.h"
#include "Ingest/FileParseWorker.h"
#include "Ingest/ScanCoordinator.h"
#include "ScanTestSupport.h"
#include "Store/Database.h"
#include "Store/SettingsStore.h"
#include "Store/StoreError.h"
#include "Store/StoreWriter.h"

using namespace quendar::core;
using namespace quendar::core::testing;

namespace {

// Holds parse threads until released; counts who is waiting.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void awaitWaiter() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

class ScanCoordinatorTest : public ::testing::Test {
protected:
    IngestFolder folder;
    std::string root = folder.folder("logs");
    std::string database = folder / "QuendarMeter/usage.sqlite";
    std::vector<ScanSummary> completed;  // told on the executor, read after the scans end
    std::mutex completedMutex;

    std::unique_ptr<ScanCoordinator> makeCoordinator(std::optional<int> parallelism = 2, ScanHooks hooks = {}) {
        if (!hooks.now) hooks.now = [] { return kScanNow; };
        return std::make_unique<ScanCoordinator>(
            database, std::vector<std::string>{root}, parallelism,
            [this](const ScanSummary& summary) {
                std::lock_guard lock(completedMutex);
                completed.push_back(summary);
            },
            std::move(hooks));
    }

    // The path as discovery reports it (symbolic links of the temporary folder resolved).
    std::string real(const std::string& relative) const {
        return std::filesystem::weakly_canonical(folder / relative).string();
    }

    std::unique_ptr<SQLiteConnection> reader() { return Database::open(database); }
};

// f00.jsonl, f01.jsonl, ...: names whose order is their number's.
std::string numbered(int i) { return std::string("f") + (i < 10 ? "0" : "") + std::to_string(i) + ".jsonl"; }

ScanSummary scanNow(ScanCoordinator& coordinator, bool full = false) { return coordinator.scan(full).get(); }

struct Counts {
    int64_t newFiles, updatedFiles, rewrittenFiles, unchangedFiles, prunedFiles, turnsAdded, turnsUpdated;
    friend bool operator==(const Counts&, const Counts&) = default;
};

Counts countsOf(const ScanSummary& s) {
    return {s.newFiles, s.updatedFiles, s.rewrittenFiles, s.unchangedFiles, s.prunedFiles, s.turnsAdded, s.turnsUpdated};
}

std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "{new " << c.newFiles << ", updated " << c.updatedFiles << ", rewritten " << c.rewrittenFiles
               << ", unchanged " << c.unchangedFiles << ", pruned " << c.prunedFiles << ", added " << c.turnsAdded
               << ", updated turns " << c.turnsUpdated << "}";
}

}  // namespace

TEST_F(ScanCoordinatorTest, AnAssistantLineBecomesOneTurnWithItsToolCallAndOneChange) {
    const std::string line =
        R"({"type":"assistant","sessionId":"s1","uuid":"u1","timestamp":"2026-03-01T12:34:56.789+01:00","cwd":"/home/u/work/app","gitBranch":"main","message":{"id":"m1","model":"x-opus-1","usage":{"input_tokens":1000,"output_tokens":500,"cache_read_input_tokens":10000,"cache_creation_input_tokens":3000,"cache_creation":{"ephemeral_5m_input_tokens":500,"ephemeral_1h_input_tokens":1500}},"content":[{"type":"tool_use","id":"t1","name":"Task","input":{"subagent_type":"explorer"}}]}})"
        "\n";
    folder.write("logs/app/s1.jsonl", line);
    auto coordinator = makeCoordinator();

    const ScanSummary summary = scanNow(*coordinator);

    EXPECT_EQ(countsOf(summary), (Counts{1, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(summary.sessionsTouched, 1);
    EXPECT_EQ(summary.bytesRead, static_cast<int64_t>(line.size()));
    EXPECT_TRUE(summary.issues.empty());
    EXPECT_EQ(summary.startedAt, kScanNow);
    auto db = reader();
    EXPECT_EQ(queryText(*db, "SELECT message_key || '|' || ts || '|' || project || '|' || branch || '|' || input || '|' ||"
                             " output || '|' || cache_read || '|' || cache_write || '|' || cache_write_5m || '|' ||"
                             " cache_write_1h FROM turns"),
              "m1|1772364896789|work/app|main|1000|500|10000|3000|500|1500");
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM turns"), 1);
    EXPECT_EQ(queryText(*db, "SELECT tool_use_id || '|' || name || '|' || detail FROM turn_tools"), "t1|Task|explorer");
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM turn_tools"), 1);
    EXPECT_EQ(queryText(*db, "SELECT group_concat(min_ts) FROM changes"), "1772364896789");
}

TEST_F(ScanCoordinatorTest, FollowsFilesThroughNewUnchangedAppendedRewrittenAndRemoved) {
    const std::string a = folder.write("logs/p/a.jsonl", assistantLine("ma1", "sa", "2026-02-01T10:00:00Z", 5) +
                                                            assistantLine("ma2", "sa", "2026-02-01T10:01:00Z", 6));
    const std::string b = folder.write("logs/p/b.jsonl", assistantLine("mb1", "sb", "2026-02-02T10:00:00Z", 7));
    const std::string c = folder.write("logs/q/c.jsonl", assistantLine("mc1", "sc", "2026-02-03T10:00:00Z", 8));
    const auto size = [](const std::string& path) { return static_cast<int64_t>(std::filesystem::file_size(path)); };
    auto coordinator = makeCoordinator();

    ScanSummary first = scanNow(*coordinator);
    EXPECT_EQ(countsOf(first), (Counts{3, 0, 0, 0, 0, 4, 0}));
    EXPECT_EQ(first.sessionsTouched, 3);
    EXPECT_EQ(first.bytesRead, size(a) + size(b) + size(c));
    EXPECT_TRUE(first.changedData());

    // Nothing changed: nothing is read and nothing but the "lastScan" record is written.
    auto db = reader();
    const std::string rowsBefore = databaseDigest(database);
    const std::string writesBefore =
        queryText(*db, "SELECT (SELECT group_concat(scanned_at) FROM files) || '/' || (SELECT COUNT(*) FROM changes)");
    ScanSummary second = scanNow(*coordinator);
    EXPECT_EQ(countsOf(second), (Counts{0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(second.bytesRead, 0);
    EXPECT_EQ(second.sessionsTouched, 0);
    EXPECT_FALSE(second.changedData());
    EXPECT_EQ(databaseDigest(database), rowsBefore);
    EXPECT_EQ(queryText(*db, "SELECT (SELECT group_concat(scanned_at) FROM files) || '/' || (SELECT COUNT(*) FROM changes)"),
              writesBefore);

    // One more line: only its bytes are read.
    const std::string added = assistantLine("ma3", "sa", "2026-02-01T10:02:00Z", 9);
    appendTo(a, added);
    ScanSummary third = scanNow(*coordinator);
    EXPECT_EQ(countsOf(third), (Counts{0, 1, 0, 2, 0, 1, 0}));
    EXPECT_EQ(third.bytesRead, static_cast<int64_t>(added.size()));
    EXPECT_EQ(third.sessionsTouched, 1);

    // A rewritten file is read from the start; what it held before stays in the store.
    folder.write("logs/p/b.jsonl", assistantLine("mb2", "sb", "2026-02-02T11:00:00Z", 70) +
                                       assistantLine("mb3", "sb", "2026-02-02T11:01:00Z", 71));
    ScanSummary fourth = scanNow(*coordinator);
    EXPECT_EQ(countsOf(fourth), (Counts{0, 0, 1, 2, 0, 2, 0}));
    EXPECT_EQ(fourth.bytesRead, size(b));

    // A vanished file loses its tracking row, not its turns.
    std::filesystem::remove(c);
    ScanSummary fifth = scanNow(*coordinator);
    EXPECT_EQ(countsOf(fifth), (Counts{0, 0, 0, 2, 1, 0, 0}));
    EXPECT_FALSE(fifth.changedData());
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM files"), 2);
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM turns WHERE message_key = 'mc1'"), 1);
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM turns"), 7);

    // A full scan reads every file again from the start and changes nothing.
    ScanSummary full = scanNow(*coordinator, true);
    EXPECT_EQ(countsOf(full), (Counts{0, 0, 2, 0, 0, 0, 0}));
    EXPECT_EQ(full.bytesRead, size(a) + size(b));
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM turns"), 7);
    {
        std::lock_guard lock(completedMutex);
        EXPECT_EQ(completed.size(), 6u);
    }
}

TEST_F(ScanCoordinatorTest, ClassifiesAChangedFileBySizeTimeAndItsTwoWindows) {
    // Lines longer than a window, so the head window lies in the first line and the tail window in the last.
    const std::string pad(1400, 'p');
    const std::string first = assistantLine("k1", "s", "2026-02-01T10:00:00Z", 1, "", pad);
    const std::string second = assistantLine("k2", "s", "2026-02-01T10:01:00Z", 2, "", pad);
    const std::string third = assistantLine("k3", "s", "2026-02-01T10:02:00Z", 3);
    // One padding byte changed: same length, still a valid line.
    const auto changedAt = [](std::string text, size_t at) {
        if (text.at(at) != 'p') throw std::logic_error("not in the padding");
        text[at] = 'q';
        return text;
    };
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        bool keepTime;  // restore the modification time after writing `after`
        FileChange change;
        int64_t bytesRead;
        int64_t turnsAdded;
    };
    const int64_t all = static_cast<int64_t>(first.size() + second.size() + third.size());
    const std::vector<Case> cases = {
        {"same size and time, other bytes: not read", first + second, changedAt(first, 700) + second, true,
         FileChange::unchanged, 0, 0},
        {"only the time moved", first + second, first + second, false, FileChange::appended, 0, 0},
        {"one line appended", first + second, first + second + third, false, FileChange::appended,
         static_cast<int64_t>(third.size()), 1},
        {"shrank below what was read", first + second, first, false, FileChange::rewritten,
         static_cast<int64_t>(first.size()), 0},
        {"head changed", first + second, changedAt(first, 700) + second + third, false, FileChange::rewritten, all, 1},
        {"tail changed", first + second, first + changedAt(second, 750) + third, false, FileChange::rewritten, all, 1},
        {"read up to offset 0 before", "", first + second, false, FileChange::appended,
         static_cast<int64_t>(first.size() + second.size()), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IngestFolder own;
        const std::string path = own.write("logs/s.jsonl", c.before);
        const int64_t time = 1767225600000;
        setModified(path, time);
        ScanCoordinator coordinator(own / "QuendarMeter/usage.sqlite", {own / "logs"}, 1, {},
                                    ScanHooks{[] { return kScanNow; }, {}});
        ASSERT_EQ(coordinator.scan(false).get().newFiles, 1);

        own.write("logs/s.jsonl", c.after);
        setModified(path, c.keepTime ? time : time + 5000);
        std::vector<ScanProgress> reports;
        const ScanSummary summary =
            coordinator.scan(false, std::nullopt, [&](const ScanProgress& p) { reports.push_back(p); }).get();

        const Counts expected{0, c.change == FileChange::appended, c.change == FileChange::rewritten,
                              c.change == FileChange::unchanged, 0, c.turnsAdded, 0};
        EXPECT_EQ(countsOf(summary), expected);
        EXPECT_EQ(summary.bytesRead, c.bytesRead);
        EXPECT_TRUE(summary.issues.empty());
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().currentChange,
                  c.change == FileChange::unchanged ? std::nullopt : std::optional<FileChange>(c.change));
    }
}

TEST_F(ScanCoordinatorTest, ReportsProgressInOrderAndAnswersWhileScanning) {
    folder.write("logs/a.jsonl", assistantLine("m1", "s1", "2026-02-01T10:00:00Z", 1));
    std::optional<ScanProgress> seenDuringScan;
    std::optional<CleanupReport> cleanupDuringScan;
    ScanCoordinator* self = nullptr;
    std::atomic<bool> probe = false;
    auto coordinator = makeCoordinator(1, ScanHooks{{}, [&](const FilePlan&) {
                                                        if (!probe.exchange(false)) return;
                                                        seenDuringScan = self->currentProgress();
                                                        cleanupDuringScan = self->cleanUpMissingFiles();
                                                    }});
    self = coordinator.get();
    scanNow(*coordinator);

    const std::string b = folder.write("logs/b.jsonl", assistantLine("m2", "s2", "2026-02-01T10:00:00Z", 2));
    const std::string c = folder.write("logs/c.jsonl", assistantLine("m3", "s3", "2026-02-01T10:00:00Z", 3) +
                                                          assistantLine("m4", "s3", "2026-02-01T10:00:01Z", 4));
    const int64_t bBytes = static_cast<int64_t>(std::filesystem::file_size(b));
    const int64_t cBytes = static_cast<int64_t>(std::filesystem::file_size(c));
    std::vector<ScanProgress> reports;
    probe = true;
    coordinator->scan(false, std::nullopt, [&](const ScanProgress& p) { reports.push_back(p); }).get();

    const std::vector<ScanProgress> expected = {
        {1, 3, 0, bBytes + cBytes, std::nullopt, std::nullopt},
        {2, 3, bBytes, bBytes + cBytes, real("logs/b.jsonl"), FileChange::newFile},
        {3, 3, bBytes + cBytes, bBytes + cBytes, real("logs/c.jsonl"), FileChange::newFile},
    };
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(seenDuringScan, expected[0]);
    EXPECT_EQ(cleanupDuringScan, CleanupReport{});
    EXPECT_EQ(coordinator->currentProgress(), std::nullopt);

    // Without work the planning report is the only one, with every file done.
    reports.clear();
    coordinator->scan(false, std::nullopt, [&](const ScanProgress& p) { reports.push_back(p); }).get();
    EXPECT_EQ(reports, (std::vector<ScanProgress>{{3, 3, 0, 0, std::nullopt, std::nullopt}}));
}

TEST_F(ScanCoordinatorTest, WritesInPlanOrderWhenAnEarlyParseIsSlowAndBoundsWaitingResults) {
    std::vector<std::string> expectedPaths;
    for (int i = 0; i < 16; ++i) {
        const std::string name = numbered(i);
        folder.write("logs/" + name, assistantLine(std::string("m") + std::to_string(i), "s", "2026-02-01T10:00:00Z", i + 1));
        expectedPaths.push_back(real("logs/" + name));
    }
    struct Case {
        std::string name;
        ScanLimits limits;
        int mostStarted;  // the first file and those parsed while it waits
    };
    const Case cases[] = {
        // 2 x 3 files parsed or parsing and not yet written, and a commit's worth (4) more.
        {"files", {4, 16384}, 10},
        // Parse threads start a file while fewer than 3 turns wait: 3, one more per other thread.
        {"turns", {1024, 3}, 1 + 3 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> started = 0;
        std::atomic<int> startedWhileFirstWaited = 0;
        ScanHooks hooks{{}, [&](const FilePlan& plan) {
                            ++started;
                            if (plan.file.path != expectedPaths[0]) return;
                            std::this_thread::sleep_for(std::chrono::milliseconds(300));
                            startedWhileFirstWaited = started.load();
                        }};
        hooks.limits = c.limits;
        auto coordinator = makeCoordinator(3, std::move(hooks));
        std::vector<std::string> written;
        // The second case reads every file again.
        const ScanSummary summary = coordinator
                                        ->scan(&c != &cases[0], std::nullopt,
                                               [&](const ScanProgress& p) {
                                                   if (p.currentPath) written.push_back(*p.currentPath);
                                               })
                                        .get();

        EXPECT_EQ(summary.newFiles + summary.rewrittenFiles, 16);
        EXPECT_EQ(written, expectedPaths);
        EXPECT_LE(startedWhileFirstWaited.load(), c.mostStarted);
    }
    auto db = reader();
    // One change entry per commit, covering the earliest turn it wrote.
    EXPECT_GE(queryInt(*db, "SELECT COUNT(*) FROM changes"), 1);
    EXPECT_LE(queryInt(*db, "SELECT COUNT(*) FROM changes"), 16);
    EXPECT_EQ(queryInt(*db, "SELECT MIN(min_ts) FROM changes"), 1769940000000);  // 2026-02-01T10:00:00Z
    std::string order;
    for (int i = 0; i < 16; ++i) order += std::string("m") + std::to_string(i) + (i < 15 ? "," : "");
    EXPECT_EQ(queryText(*db, "SELECT group_concat(message_key) FROM (SELECT message_key FROM turns ORDER BY id)"), order);
}

// The files before a failing one stay written, whether they share its batch or went in earlier
// batches of its transaction (whose records are freed by then).
TEST_F(ScanCoordinatorTest, AWriteFailingInsideABatchKeepsTheFilesBeforeIt) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        std::string text = assistantLine(std::string("m") + std::to_string(i), "s", "2026-02-01T10:00:00Z", i + 1);
        if (i == 4)
            text += R"({"type":"system","subtype":"compact_boundary","uuid":"boom","sessionId":"s",)"
                    R"("timestamp":"2026-02-01T10:00:01Z"})"
                    "\n";
        folder.write("logs/" + numbered(i), text);
        paths.push_back(real("logs/" + numbered(i)));
    }
    enum class Order { oneBatch, laterBatch };
    for (const Order order : {Order::oneBatch, Order::laterBatch}) {
        SCOPED_TRACE(order == Order::oneBatch ? "one batch" : "a later batch of one transaction");
        database = folder / (order == Order::oneBatch ? "one.sqlite" : "later.sqlite");
        std::atomic<int> started = 0;
        std::atomic<int> reported = 0;
        ScanHooks hooks{{}, [&](const FilePlan& plan) {
                            ++started;
                            if (order == Order::oneBatch) {
                                // The first parse waits until the others are parsed, so that they
                                // reach the writer together.
                                if (plan.file.path != paths[0]) return;
                                while (started < 8) std::this_thread::yield();
                                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                            } else if (plan.file.path == paths[4]) {
                                // The files before it are written, not committed, by then.
                                while (reported < 4) std::this_thread::yield();
                            }
                        }};
        hooks.limits.commitAfter = std::chrono::hours(1);
        auto coordinator = makeCoordinator(order == Order::oneBatch ? 2 : 1, std::move(hooks));
        reader()->execute(
            "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.event_key = 'boom' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");

        std::vector<std::string> written;
        try {
            coordinator->scan(false, std::nullopt, [&](const ScanProgress& p) {
                if (!p.currentPath) return;
                written.push_back(*p.currentPath);
                ++reported;
            }).get();
            ADD_FAILURE() << "the scan did not fail";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.as<StoreError::Sqlite>()->message, "refused");
        }
        EXPECT_EQ(written, std::vector<std::string>(paths.begin(), paths.begin() + 4));
        auto db = reader();
        EXPECT_EQ(queryText(*db, "SELECT group_concat(message_key) FROM (SELECT message_key FROM turns ORDER BY id)"),
                  "m0,m1,m2,m3");
        EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM files"), 4);
        EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM changes"), 4) << "one commit a file";
    }
}

namespace {

std::string subagentLine(const std::string& id, const std::string& agent, const std::string& extra = "") {
    return R"({"type":"assistant","sessionId":"s","agentId":")" + agent + R"(","uuid":"u-)" + id +
           R"(","timestamp":"2026-02-01T10:00:00Z",)" + extra + R"("message":{"id":")" + id +
           R"(","model":"x-opus-1","usage":{"input_tokens":10,"output_tokens":1},"content":[]}})" + "\n";
}

std::string launchLine(const std::string& id, const std::string& call, const std::string& type) {
    return R"({"type":"assistant","sessionId":"s","uuid":"u-)" + id +
           R"(","timestamp":"2026-02-01T10:00:00Z","message":{"id":")" + id +
           R"(","model":"x-opus-1","usage":{"input_tokens":10,"output_tokens":1},"content":[)" +
           R"({"type":"tool_use","id":")" + call + R"(","name":"Task","input":{"subagent_type":")" + type +
           R"("}}]}})" + "\n";
}

std::string resultLine(const std::string& agent, const std::string& call) {
    return R"({"type":"user","sessionId":"s","timestamp":"2026-02-01T10:00:00Z","message":{"role":"user",)"
           R"("content":[{"type":"tool_result","tool_use_id":")" +
           call + R"("}]},"toolUseResult":{"agentId":")" + agent + R"(","status":"completed"}})" + "\n";
}

std::string agentRuns(SQLiteConnection& db) {
    return queryText(db, "SELECT group_concat(row, ' ') FROM (SELECT agent_id || ':' || ifnull(parent_session, '-') || "
                         "':' || ifnull(resolved_type, '-') AS row FROM agent_runs ORDER BY agent_id)");
}

}  // namespace

TEST_F(ScanCoordinatorTest, ScansThatChangeFewRunsSettleThemAsTheFullPassWould) {
    const std::string main = folder.write("logs/p/s.jsonl", launchLine("m1", "call-1", "explore") +
                                                                  resultLine("a1", "call-1") + resultLine("a3", "call-3"));
    const std::string sub = folder.write("logs/p/s/subagents/agent-a1.jsonl", subagentLine("m2", "a1"));
    std::function<void()> duringParse;
    auto coordinator = makeCoordinator(2, ScanHooks{{}, [&](const FilePlan&) {
                                                        if (duringParse) std::exchange(duringParse, nullptr)();
                                                    }});
    // After every scan a full pass over the store changes nothing.
    const auto expectSettled = [&](const std::string& expected) {
        auto db = reader();
        EXPECT_EQ(agentRuns(*db), expected);
        StoreWriter(Database::open(database)).resolveAgentTypes();
        EXPECT_EQ(agentRuns(*db), expected);
    };
    scanNow(*coordinator);
    expectSettled("a1:s:explore a3:s:unknown");

    // A launching call after its run's result, a run known from turns alone, an attribution.
    appendTo(main, launchLine("m3", "call-3", "reviewer"));
    appendTo(sub, subagentLine("m4", "acompact-9") + subagentLine("m5", "a4", R"("attributionAgent":"critic",)"));
    scanNow(*coordinator);
    expectSettled("a1:s:explore a3:s:reviewer a4:s:critic acompact-9:s:auto-compact");

    // Another writer (the tool's scan, say) commits files during a scan and dies before its pass:
    // this scan settles every run, not only its own.
    duringParse = [&] {
        TurnRecord turn;
        turn.key = std::string("m7");
        turn.sessionId = std::string("s");
        turn.timestamp = kScanNow - 86400000;
        turn.tokens.input = 10;
        turn.isSubagent = true;
        turn.agentId = std::string("a6");
        StoreWriter other(Database::open(database));
        other.writeRecords({&turn, 1}, {}, {}, {}, std::nullopt, kScanNow);
    };
    appendTo(sub, subagentLine("m6", "a5"));
    scanNow(*coordinator);
    expectSettled("a1:s:explore a3:s:reviewer a4:s:critic a5:s:unknown a6:s:unknown acompact-9:s:auto-compact");
}

// The coordinator keeps the tracking rows between scans: its own writes update them, a commit
// by any other connection makes it read them again.
TEST_F(ScanCoordinatorTest, KeepsTrackingRowsOnlyWhileNoOtherConnectionWrites) {
    const std::string a = folder.write("logs/a.jsonl", assistantLine("m1", "s1", "2026-02-01T10:00:00Z", 1));
    auto coordinator = makeCoordinator();
    EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{1, 0, 0, 0, 0, 1, 0}));

    appendTo(a, assistantLine("m2", "s1", "2026-02-01T10:00:01Z", 2));
    EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{0, 0, 0, 1, 0, 0, 0}));

    reader()->execute("DELETE FROM files");
    EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{1, 0, 0, 0, 0, 0, 0}));
    reader()->execute("UPDATE files SET size = size + 1");
    EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{0, 1, 0, 0, 0, 0, 0}));

    std::filesystem::remove(a);
    EXPECT_EQ(coordinator->cleanUpMissingFiles().removedPaths, std::vector<std::string>{real("logs/a.jsonl")});
    EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{0, 0, 0, 0, 0, 0, 0}));
}

// Files are matched to their tracking rows in one pass in path order: new files before, between
// and after tracked ones ('-' < '.' < '/' in byte order) and a vanished one in between.
TEST_F(ScanCoordinatorTest, MatchesFilesToTheirRowsWhereNewAndGoneOnesInterleave) {
    const auto line = [](const std::string& id) { return assistantLine(id, "s-" + id, "2026-02-01T10:00:00Z", 1); };
    folder.write("logs/p/a.jsonl", line("m1"));
    const std::string appended = folder.write("logs/p/ab.jsonl", line("m2"));
    const std::string gone = folder.write("logs/q/z.jsonl", line("m3"));
    auto coordinator = makeCoordinator();
    EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{3, 0, 0, 0, 0, 3, 0}));

    folder.write("logs/p/0.jsonl", line("m4"));
    folder.write("logs/p/a-b.jsonl", line("m5"));
    folder.write("logs/p/a/subagents/agent-1.jsonl", line("m6"));
    folder.write("logs/r/z.jsonl", line("m7"));
    appendTo(appended, line("m8"));
    std::filesystem::remove(gone);
    EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{4, 1, 0, 1, 1, 5, 0}));
    EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{0, 0, 0, 6, 0, 0, 0}));
}

TEST_F(ScanCoordinatorTest, JoinsOnlyTheLastWaitingIdenticalRequest) {
    const std::string other = folder.folder("other");
    folder.write("logs/a.jsonl", assistantLine("m1", "s1", "2026-02-01T10:00:00Z", 1));
    Gate gate;
    std::atomic<bool> holdFirst = true;
    std::atomic<int64_t> clock = kScanNow;
    auto coordinator = makeCoordinator(1, ScanHooks{[&] { return clock++; }, [&](const FilePlan&) {
                                                        if (holdFirst.exchange(false)) gate.pass();
                                                    }});
    auto running = coordinator->scan(false);
    gate.awaitWaiter();

    std::atomic<int> progressA = 0, progressJoined = 0;
    auto a = coordinator->scan(false, std::nullopt, [&](const ScanProgress&) { ++progressA; });  // running one: no join
    auto joined = coordinator->scan(false, std::vector<std::string>{root}, [&](const ScanProgress&) { ++progressJoined; });
    auto fullScan = coordinator->scan(true);                                 // differs in `full`
    auto afterFull = coordinator->scan(false);                               // equals `a`, but `a` is not last
    auto twoRoots = coordinator->scan(false, std::vector<std::string>{root, other});
    auto swapped = coordinator->scan(false, std::vector<std::string>{other, root});  // same roots, other order
    auto swappedAgain = coordinator->scan(false, std::vector<std::string>{other, root});
    gate.open();

    const std::vector<const ScanSummary*> results = {&running.get(), &a.get(),        &fullScan.get(),
                                                     &afterFull.get(), &twoRoots.get(), &swapped.get()};
    EXPECT_EQ(&joined.get(), &a.get());
    EXPECT_EQ(&swappedAgain.get(), &swapped.get());
    EXPECT_EQ(progressA.load(), 1);  // no work for `a`: its planning report only
    EXPECT_EQ(progressJoined.load(), 1);
    for (size_t i = 1; i < results.size(); ++i) {
        EXPECT_NE(results[i], results[i - 1]);
        EXPECT_LT(results[i - 1]->startedAt, results[i]->startedAt) << "scans run in request order";
    }
    EXPECT_EQ(fullScan.get().rewrittenFiles, 1);
    std::lock_guard lock(completedMutex);
    EXPECT_EQ(completed.size(), 6u);
}

TEST_F(ScanCoordinatorTest, AFailedScanReachesEveryJoinedCallerAndTheNextScanStillRuns) {
    const std::string other = folder.folder("other");
    folder.write("other/o.jsonl", assistantLine("o1", "so", "2026-02-01T10:00:00Z", 1));
    for (const char* name : {"a", "b-bad", "c"})
        folder.write(std::string("logs/") + name + ".jsonl",
                     assistantLine(std::string("m-") + name, "s", "2026-02-01T10:00:00Z", 1));
    Gate gate;
    std::atomic<bool> holdFirst = true;
    auto coordinator = makeCoordinator(1, ScanHooks{{}, [&](const FilePlan&) {
                                                        if (holdFirst.exchange(false)) gate.pass();
                                                    }});
    auto running = coordinator->scan(false, std::vector<std::string>{other});
    gate.awaitWaiter();
    auto failing = coordinator->scan(false);
    auto joined = coordinator->scan(false);
    auto next = coordinator->scan(false, std::vector<std::string>{other});
    auto db = reader();
    db->execute("CREATE TRIGGER refuse BEFORE INSERT ON files WHEN NEW.path LIKE '%bad%' BEGIN"
                " SELECT RAISE(ABORT, 'refused'); END");
    gate.open();

    EXPECT_EQ(running.get().newFiles, 1);
    EXPECT_THROW(failing.get(), StoreError);
    EXPECT_THROW(joined.get(), StoreError);
    EXPECT_EQ(next.get().unchangedFiles, 1);
    // Files before the failed one stay written; none after it is written; its transaction left nothing.
    EXPECT_EQ(queryText(*db, "SELECT group_concat(message_key) FROM (SELECT message_key FROM turns ORDER BY id)"),
              "o1,m-a");
    {
        std::lock_guard lock(completedMutex);
        EXPECT_EQ(completed.size(), 2u);
    }

    db->execute("DROP TRIGGER refuse");
    const ScanSummary retry = scanNow(*coordinator);
    EXPECT_EQ(countsOf(retry), (Counts{2, 0, 0, 1, 0, 2, 0}));
}

// Running out of memory on a parse thread fails the scan with that error instead of ending the
// process; the coordinator goes on with the next scan.
TEST_F(ScanCoordinatorTest, OutOfMemoryWhileParsingFailsTheScanNotTheProcess) {
    for (int i = 0; i < 6; ++i) folder.write("logs/" + numbered(i), assistantLine(std::string("m") + std::to_string(i), "s", "2026-02-01T10:00:00Z", 1));
    std::atomic<int> failOnce = 1;
    auto coordinator = makeCoordinator(3, ScanHooks{{}, [&](const FilePlan& plan) {
                                                        if (plan.file.path.ends_with(numbered(2)) && failOnce.exchange(0) == 1)
                                                            throw std::bad_alloc();
                                                    }});
    EXPECT_THROW(scanNow(*coordinator), std::bad_alloc);
    const ScanSummary retry = scanNow(*coordinator);
    EXPECT_EQ(retry.newFiles + retry.unchangedFiles, 6);
    EXPECT_EQ(queryInt(*reader(), "SELECT COUNT(*) FROM turns"), 6);
}

TEST_F(ScanCoordinatorTest, SavesTheLastScanRecordBeforeTellingTheCompletionHandler) {
    folder.write("logs/a.jsonl", assistantLine("m1", "s1", "2026-02-01T10:00:00Z", 1));
    std::optional<LastScanRecord> storedWhenTold;
    ScanCoordinator coordinator(
        database, {root}, 1,
        [&](const ScanSummary&) { storedWhenTold = SettingsStore(database).value<LastScanRecord>(SettingsStore::Key::lastScan); },
        ScanHooks{[] { return kScanNow; }, {}});

    const ScanSummary summary = coordinator.scan(false).get();

    const LastScanRecord expected{kScanNow, summary};
    EXPECT_EQ(storedWhenTold, expected);
    auto db = reader();
    const json::Json stored = json::Json::parse(queryText(*db, "SELECT value FROM settings WHERE key = 'lastScan'"));
    EXPECT_DOUBLE_EQ(stored.at("finishedAt").get<double>(), (kScanNow - 978307200000) / 1000.0);
    EXPECT_DOUBLE_EQ(stored.at("summary").at("startedAt").get<double>(), (kScanNow - 978307200000) / 1000.0);
    EXPECT_EQ(stored.at("summary").at("newFiles"), 1);
}

TEST_F(ScanCoordinatorTest, ForgetsOnlyTrackedFilesThatNoLongerExist) {
    const std::string other = folder.folder("other");
    const std::string kept = folder.write("other/kept.jsonl", assistantLine("k1", "sk", "2026-02-01T10:00:00Z", 1));
    const std::string a1 = folder.write("logs/a1.jsonl", assistantLine("a1", "sa", "2026-02-01T10:00:00Z", 1));
    const std::string a2 = folder.write("logs/a2.jsonl", assistantLine("a2", "sa", "2026-02-01T10:00:00Z", 2));
    auto coordinator = makeCoordinator();
    ASSERT_EQ(coordinator->scan(false, std::vector<std::string>{root, other}).get().newFiles, 3);

    // No roots: nothing discovered; only the row of the vanished file goes, its turn stays.
    std::filesystem::remove(a2);
    const ScanSummary none = coordinator->scan(false, std::vector<std::string>{}).get();
    EXPECT_EQ(countsOf(none), (Counts{0, 0, 0, 0, 1, 0, 0}));
    auto db = reader();
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM files"), 2);
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM turns WHERE message_key = 'a2'"), 1);

    // Scanning one root keeps the row of a file below another root that still exists.
    EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM files"), 2);

    EXPECT_EQ(coordinator->cleanUpMissingFiles(), CleanupReport{});
    std::filesystem::remove(a1);
    std::filesystem::remove(kept);
    const CleanupReport report = coordinator->cleanUpMissingFiles();
    std::vector<std::string> removed = {real("logs/a1.jsonl"), real("other/kept.jsonl")};
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(report.removedPaths, removed);
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM files"), 0);
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM turns"), 3);
}

// A path is tracked by its exact bytes, valid UTF-8 or not: a later scan (of another process,
// which reads the rows from the database) finds the file unchanged, and clean-up keeps it.
TEST_F(ScanCoordinatorTest, TracksPathsThatAreNotUtf8ByTheirBytes) {
    const std::string latin1 = "logs/caf\xe9-\xff.jsonl";
    folder.write(latin1, assistantLine("m1", "s1", "2026-02-01T10:00:00Z", 1));
    ASSERT_EQ(countsOf(scanNow(*makeCoordinator())), (Counts{1, 0, 0, 0, 0, 1, 0}));

    auto later = makeCoordinator();
    EXPECT_EQ(countsOf(scanNow(*later)), (Counts{0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(makeCoordinator()->cleanUpMissingFiles(), CleanupReport{});
    auto db = reader();
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM files"), 1);

    std::filesystem::remove(folder / latin1);
    const CleanupReport gone = makeCoordinator()->cleanUpMissingFiles();
    ASSERT_EQ(gone.removedPaths.size(), 1u);
    EXPECT_EQ(gone.removedPaths.front(), real(latin1));
}

TEST_F(ScanCoordinatorTest, AFileThatCannotBeReadBecomesAnIssueAndIsReadNextTime) {
    const std::string a = folder.write("logs/a.jsonl", assistantLine("m1", "s1", "2026-02-01T10:00:00Z", 1));
    folder.write("logs/b.jsonl", assistantLine("m2", "s2", "2026-02-01T10:00:00Z", 2));
    const std::string aside = folder / "aside.jsonl";
    const std::string found = real("logs/a.jsonl");
    std::atomic<bool> hideOnce = true;
    auto coordinator = makeCoordinator(2, ScanHooks{{}, [&](const FilePlan& plan) {
                                                        if (plan.file.path == found && hideOnce.exchange(false))
                                                            std::filesystem::rename(a, aside);
                                                    }});

    const ScanSummary first = scanNow(*coordinator);
    EXPECT_EQ(countsOf(first), (Counts{1, 0, 0, 0, 0, 1, 0}));
    ASSERT_EQ(first.issues.size(), 1u);
    EXPECT_EQ(first.issues[0].path, found);
    EXPECT_NE(first.issues[0].message.find("a.jsonl"), std::string::npos);

    std::filesystem::rename(aside, a);
    EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{1, 0, 0, 1, 0, 1, 0}));
}

// Also when the coordinator had settled the store itself. Told by a marker the unfinished scan's
// writes leave, never by times: a clock set back (a time sync, a restored machine) stamps that
// scan's writes before the last record.
TEST_F(ScanCoordinatorTest, ResolvesAgentTypesLeftOverByAScanThatDidNotFinish) {
    const struct {
        bool scannedBefore;
        int64_t writtenAt;
    } cases[] = {{false, kScanNow + 1}, {true, kScanNow + 1}, {true, kScanNow - 3600000}};
    int run = 0;
    for (const auto& c : cases) {
        const bool scannedBefore = c.scannedBefore;
        SCOPED_TRACE(::testing::Message() << scannedBefore << " " << c.writtenAt);
        std::filesystem::remove_all(root);
        folder.folder("logs");
        database = folder / ("run-" + std::to_string(run++) + "/usage.sqlite");
        std::unique_ptr<ScanCoordinator> coordinator;
        if (scannedBefore) {
            coordinator = makeCoordinator();
            EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{0, 0, 0, 0, 0, 0, 0}));
        }
        // A scan that wrote a subagent file and then died before its agent-type pass and its record.
        folder.write("logs/s/subagents/agent-x.jsonl",
                     assistantLine("m1", "s", "2026-02-01T10:00:00Z", 1, R"("agentId":"agent-x",)"));
        {
            FileWorker worker([] { return kScanNow; });
            const std::vector<DiscoveredFile> found = FileDiscovery::discover({root}).files;
            ASSERT_EQ(found.size(), 1u);
            FilePlan plan{found[0], FileChange::newFile, 0};
            ParsedFile parsed = std::get<ParsedFile>(worker.parse(plan));
            StoreWriter writer(Database::open(database));
            writer.write(parsed.result, parsed.tracking, c.writtenAt);
        }
        if (!coordinator) coordinator = makeCoordinator();

        const ScanSummary summary = scanNow(*coordinator);

        EXPECT_EQ(countsOf(summary), (Counts{0, 0, 0, 1, 0, 0, 0}));
        auto db = reader();
        EXPECT_EQ(queryText(*db, "SELECT agent_id || '|' || resolved_type FROM agent_runs"), "agent-x|unknown");
        EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM settings WHERE key = 'unfinishedScan'"), 0);
    }
}

TEST_F(ScanCoordinatorTest, ShuttingDownCancelsWaitingScansAndStopsTheRunningOne) {
    for (int i = 0; i < 4; ++i)
        folder.write("logs/" + numbered(i), assistantLine(std::string("m") + std::to_string(i), "s", "2026-02-01T10:00:00Z", 1));
    Gate gate;
    std::atomic<bool> holdFirst = true;
    auto coordinator = makeCoordinator(1, ScanHooks{{}, [&](const FilePlan&) {
                                                        if (holdFirst.exchange(false)) gate.pass();
                                                    }});
    auto running = coordinator->scan(false);
    auto waiting = coordinator->scan(true);
    gate.awaitWaiter();
    std::thread closer([&] { coordinator.reset(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.open();
    closer.join();

    EXPECT_THROW(running.get(), OperationCancelled);
    EXPECT_THROW(waiting.get(), OperationCancelled);
    // What was not written is read by the next coordinator.
    auto again = makeCoordinator();
    const ScanSummary summary = scanNow(*again);
    EXPECT_EQ(summary.newFiles + summary.unchangedFiles, 4);
    EXPECT_EQ(queryInt(*reader(), "SELECT COUNT(*) FROM turns"), 4);
}

// A stop is seen between files and between commits: what was committed stays whole, and the next
// scan reads on to exactly what a scan never stopped gives.
TEST_F(ScanCoordinatorTest, AStoppedScanKeepsWholeFilesAndTheNextScanCompletesIt) {
    writeCorpus(folder, "logs", 24, 5, 10);
    const std::string cleanDatabase = folder / "clean.sqlite";
    ScanCoordinator(cleanDatabase, {root}, 2, {}, ScanHooks{[] { return kScanNow; }, {}}).scan(false).get();

    // The clean scan above kept its indexes all along; this first load goes without them.
    std::stop_source stop;
    std::atomic<int> parsed = 0;
    std::atomic<int64_t> indexesWhileParsing = -1;
    ScanHooks hooks{{}, [&](const FilePlan&) {
                        const int count = ++parsed;  // once: the other thread may count on meanwhile
                        if (count == 1) {
                            SQLiteConnection look(database, true);
                            indexesWhileParsing = queryInt(look, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'turns_ts'");
                        }
                        if (count == 9) stop.request_stop();
                    }};
    hooks.limits = {3, 16384, 1, std::chrono::milliseconds(0)};
    auto coordinator = makeCoordinator(2, std::move(hooks));
    std::atomic<int> written = 0;
    auto stopped = coordinator->scan(false, std::nullopt, [&](const ScanProgress& p) { written += p.currentPath ? 1 : 0; },
                                     stop.get_token());
    EXPECT_THROW(stopped.get(), OperationCancelled);
    EXPECT_EQ(indexesWhileParsing.load(), 0);
    const auto indexesLeft = [&] {
        SQLiteConnection look(database, true);
        return queryInt(look, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'turns_ts'");
    };
    // A stop does not wait for the builds: the next scan's end (or opening the file) does them.
    EXPECT_EQ(indexesLeft(), 0);
    int64_t files = 0;
    {
        SQLiteConnection counting(database, true);
        files = queryInt(counting, "SELECT COUNT(*) FROM files");
        EXPECT_LT(files, 24);
        // Files are reported as written before their commit, which the stop may roll back.
        EXPECT_LE(files, written.load());
        EXPECT_EQ(queryInt(counting, "SELECT COUNT(*) FROM turns"), 5 * files) << "every file written whole or not at all";
    }
    {
        std::lock_guard lock(completedMutex);
        EXPECT_TRUE(completed.empty());
    }

    const ScanSummary next = scanNow(*coordinator);
    EXPECT_EQ(indexesLeft(), 1);
    EXPECT_EQ(next.newFiles, 24 - files);
    EXPECT_EQ(next.unchangedFiles, files);
    EXPECT_EQ(databaseDigest(database), databaseDigest(cleanDatabase));
}

// A stop that comes while a commit is under way interrupts it: the commit is rolled back whole,
// and the next scan gives exactly what a scan never stopped gives.
TEST_F(ScanCoordinatorTest, AStopDuringACommitRollsItBackWholeAndTheNextScanCompletesIt) {
    writeCorpus(folder, "logs", 24, 5, 10);
    const std::string cleanDatabase = folder / "clean.sqlite";
    ScanCoordinator(cleanDatabase, {root}, 2, {}, ScanHooks{[] { return kScanNow; }, {}}).scan(false).get();

    std::stop_source stop;
    std::atomic<std::thread::id> writer{};
    std::atomic<int> written = 0;
    std::atomic<int> writtenAtStop = -1;
    ScanHooks hooks;
    // The writer reads its stamp once it holds the write lock, inside the commit's transaction.
    hooks.now = [&] {
        if (std::this_thread::get_id() == writer.load() && written >= 3 && writtenAtStop < 0) {
            writtenAtStop = written.load();
            stop.request_stop();
        }
        return kScanNow;
    };
    hooks.limits = {3, 16384, 256, std::chrono::milliseconds(0)};
    auto coordinator = makeCoordinator(2, std::move(hooks));
    auto stopped = coordinator->scan(
        false, std::nullopt,
        [&](const ScanProgress& p) {
            writer = std::this_thread::get_id();  // progress is told on the writer's executor
            written += p.currentPath ? 1 : 0;
        },
        stop.get_token());
    EXPECT_THROW(stopped.get(), OperationCancelled);
    ASSERT_GE(writtenAtStop.load(), 3);
    auto db = reader();
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM files"), writtenAtStop.load()) << "the commit under way left nothing";
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM turns"), 5 * writtenAtStop.load());

    const ScanSummary next = scanNow(*coordinator);
    EXPECT_EQ(next.newFiles, 24 - writtenAtStop.load());
    EXPECT_EQ(databaseDigest(database), databaseDigest(cleanDatabase));
}

// Batches that share a transaction go together: a stop rolls back every one since the last
// commit, and the next scan reads them again to exactly what a scan never stopped gives.
TEST_F(ScanCoordinatorTest, AStopRollsBackEveryBatchSinceTheLastCommit) {
    writeCorpus(folder, "logs", 24, 5, 10);
    const std::string cleanDatabase = folder / "clean.sqlite";
    ScanCoordinator(cleanDatabase, {root}, 2, {}, ScanHooks{[] { return kScanNow; }, {}}).scan(false).get();

    std::stop_source stop;
    std::atomic<int> written = 0;
    ScanHooks hooks;
    hooks.limits = {3, 16384, 256, std::chrono::hours(1)};
    auto coordinator = makeCoordinator(2, std::move(hooks));
    auto stopped = coordinator->scan(
        false, std::nullopt,
        [&](const ScanProgress& p) {
            if (p.currentPath && ++written == 9) stop.request_stop();
        },
        stop.get_token());
    EXPECT_THROW(stopped.get(), OperationCancelled);
    EXPECT_GE(written.load(), 9);
    auto db = reader();
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM files"), 0);
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM turns"), 0);
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM changes"), 0);

    const ScanSummary next = scanNow(*coordinator);
    EXPECT_EQ(next.newFiles, 24);
    EXPECT_EQ(databaseDigest(database), databaseDigest(cleanDatabase));
}

// A scan ends only when none of its callers wants it any more; a waiting one ends at once and the
// scan queued behind it still runs.
TEST_F(ScanCoordinatorTest, AScanIsCancelledOnlyWhenEveryCallerStops) {
    for (int i = 0; i < 3; ++i)
        folder.write("logs/" + numbered(i), assistantLine(std::string("m") + std::to_string(i), "s", "2026-02-01T10:00:00Z", 1));
    Gate gate;
    std::atomic<bool> holdFirst = true;
    auto coordinator = makeCoordinator(1, ScanHooks{{}, [&](const FilePlan&) {
                                                        if (holdFirst.exchange(false)) gate.pass();
                                                    }});
    std::stop_source first, joiner, waiter, stopsLater;
    auto running = coordinator->scan(false, std::nullopt, {}, first.get_token());
    gate.awaitWaiter();
    auto waiting = coordinator->scan(true, std::nullopt, {}, waiter.get_token());
    auto behind = coordinator->scan(false);
    auto joined = coordinator->scan(false, std::nullopt, {}, joiner.get_token());  // joins `behind`
    auto alone = coordinator->scan(true, std::nullopt, {}, stopsLater.get_token());
    auto joinedToo = coordinator->scan(true, std::nullopt, {}, stopsLater.get_token());
    waiter.request_stop();
    joiner.request_stop();
    stopsLater.request_stop();
    EXPECT_THROW(waiting.get(), OperationCancelled);
    EXPECT_THROW(alone.get(), OperationCancelled);
    EXPECT_THROW(joinedToo.get(), OperationCancelled);
    gate.open();

    EXPECT_EQ(running.get().newFiles, 3);
    EXPECT_EQ(behind.get().unchangedFiles, 3) << "a caller without a stop keeps the scan it shares";
    EXPECT_EQ(&joined.get(), &behind.get());

    // A stop asked before the request: nothing is read.
    folder.write("logs/late.jsonl", assistantLine("late", "s", "2026-02-01T10:00:00Z", 1));
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(coordinator->scan(false, std::nullopt, {}, before.get_token()).get(), OperationCancelled);
    EXPECT_EQ(queryInt(*reader(), "SELECT COUNT(*) FROM turns"), 3);
}

// The watcher's changed paths scanned alone give, for those files, what a scan of the whole
// roots gives: appended, new and gone files alike; what the walk would not list is left alone.
TEST_F(ScanCoordinatorTest, AScanOfChangedFilesEqualsAWholeRescanForThem) {
    folder.write("logs/p/a.jsonl", assistantLine("a1", "s", "2026-02-01T10:00:00Z", 1));
    folder.write("logs/p/b.jsonl", assistantLine("b1", "s", "2026-02-01T10:00:00Z", 2));
    folder.write("logs/q/c.jsonl", assistantLine("c1", "t", "2026-02-01T10:00:00Z", 3));
    const std::string otherDatabase = folder / "whole.sqlite";
    auto targeted = makeCoordinator();
    ScanCoordinator whole(otherDatabase, {root}, 2, {}, ScanHooks{[] { return kScanNow; }, {}});
    scanNow(*targeted);
    whole.scan(false).get();

    appendTo(folder / "logs/p/a.jsonl", assistantLine("a2", "s", "2026-02-01T11:00:00Z", 4));
    folder.write("logs/p/d.jsonl", assistantLine("d1", "u", "2026-02-01T12:00:00Z", 5));
    std::filesystem::remove(folder / "logs/q/c.jsonl");
    folder.write("logs/.hidden/e.jsonl", assistantLine("e1", "v", "2026-02-01T12:00:00Z", 6));
    folder.write("elsewhere/f.jsonl", assistantLine("f1", "w", "2026-02-01T12:00:00Z", 7));
    const std::vector<std::string> changed = {folder / "logs/p/a.jsonl",      folder / "logs/p/d.jsonl",
                                              folder / "logs/q/c.jsonl",      folder / "logs/.hidden/e.jsonl",
                                              folder / "elsewhere/f.jsonl",   folder / "logs/p/never.jsonl",
                                              folder / "logs/p/a.jsonl"};
    const ScanSummary some = targeted->scanFiles(changed).get();
    const ScanSummary all = whole.scan(false).get();

    EXPECT_EQ(countsOf(some), (Counts{1, 1, 0, 0, 1, 2, 0}));
    EXPECT_EQ(countsOf(all), (Counts{1, 1, 0, 1, 1, 2, 0})) << "b unchanged, looked at only by the whole scan";
    EXPECT_EQ(databaseDigest(database), databaseDigest(otherDatabase));
}

// Indexes that another process's first load dropped after this coordinator opened the store (a
// load killed before its end) are built again at this coordinator's next scan's end, whether that
// scan has files to read or not.
TEST_F(ScanCoordinatorTest, EveryScanEndsWithTheIndexesOthersLeftMissing) {
    folder.write("logs/a.jsonl", assistantLine("a1", "s", "2026-02-01T10:00:00Z", 1));
    auto coordinator = makeCoordinator();
    scanNow(*coordinator);
    auto other = reader();
    const std::string indexes = "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema WHERE type = "
                                "'index' AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name)";
    const std::string all = "events_session events_ts turn_tools_turn turns_agent turns_session turns_ts";
    for (const bool withWork : {false, true}) {
        SCOPED_TRACE(withWork);
        other->execute("DROP INDEX turns_ts; DROP INDEX turns_session; DROP INDEX events_ts;");
        if (withWork) appendTo(folder / "logs/a.jsonl", assistantLine("a2", "s", "2026-02-01T11:00:00Z", 2));
        scanNow(*coordinator);
        EXPECT_EQ(queryText(*other, indexes), all);
    }
}

TEST_F(ScanCoordinatorTest, ChoosesItsParallelism) {
    for (auto [processors, expected] : std::vector<std::pair<int, int>>{{8, 6}, {4, 2}, {3, 1}, {1, 1}})
        EXPECT_EQ(ScanCoordinator::defaultParallelism(processors), expected) << processors;
    EXPECT_EQ(makeCoordinator(0)->parallelism(), 1);
    EXPECT_EQ(makeCoordinator(-3)->parallelism(), 1);
    EXPECT_EQ(makeCoordinator(5)->parallelism(), 5);
    EXPECT_EQ(makeCoordinator(std::nullopt)->parallelism(),
              ScanCoordinator::defaultParallelism(ScanCoordinator::activeProcessorCount()));
}

TEST_F(ScanCoordinatorTest, CreationFailsWhenTheDatabaseCannotBeOpened) {
    folder.folder("QuendarMeter/usage.sqlite");  // a folder where the file should be
    EXPECT_THROW(makeCoordinator(), StoreError);
}

TEST_F(ScanCoordinatorTest, WaitsOutAnotherWriterThatKeepsCommittingButNotAStuckLock) {
    folder.write("logs/a.jsonl", assistantLine("m1", "s1", "2026-02-01T10:00:00Z", 1));
    auto coordinator = makeCoordinator();
    auto other = reader();

    // Back-to-back write transactions for longer than a busy timeout, as a second scan makes them.
    std::thread writer([&] {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(SQLiteConnection::busyTimeoutMillis + 1500);
        while (std::chrono::steady_clock::now() < until)
            other->immediateTransaction([&] {
                other->execute("INSERT INTO changes(min_ts) VALUES (0)");
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::optional<ScanSummary> waited;
    try {
        waited = scanNow(*coordinator);
    } catch (const StoreError& error) {
        ADD_FAILURE() << error.message();
    }
    writer.join();
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(waited->newFiles, 1);

    // A lock held without any commit still ends the scan as busy.
    folder.write("logs/b.jsonl", assistantLine("m2", "s2", "2026-02-01T10:00:00Z", 1));
    other->execute("BEGIN IMMEDIATE");
    try {
        scanNow(*coordinator);
        ADD_FAILURE() << "the scan did not fail";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.sqlitePrimaryCode(), 5);
    }
    other->execute("ROLLBACK");
    EXPECT_EQ(scanNow(*coordinator).newFiles, 1);
}

namespace {

// One line of message m1, whose lines share its usage; the last one carries the stop reason.
std::string messageLine(const std::string& session, const std::string& timestamp, const std::string& stopReason,
                        const std::string& call) {
    return R"({"type":"assistant","sessionId":")" + session + R"(","uuid":"u-)" + call + R"(","timestamp":")" +
           timestamp + R"(","cwd":"/home/u/work/app","message":{"id":"m1","model":"x-opus-1","stop_reason":)" +
           stopReason + R"(,"usage":{"input_tokens":10,"output_tokens":7},"content":[{"type":"tool_use","id":")" +
           call + R"(","name":"Read","input":{}}]}})" + "\n";
}

std::string storedMessage(SQLiteConnection& db) {
    return queryText(db, "SELECT session_id || '|' || ts || '|' || ifnull(stop_reason, '-') || '|' || tool_calls"
                         " FROM turns WHERE message_key = 'm1'");
}

}  // namespace

// The figures do not depend on where reads stopped: a message whose lines two scans read (the
// second line written a second after midnight) is stored as one read of the file merges it, on
// the later day with its stop reason, and both days are logged as changed.
TEST_F(ScanCoordinatorTest, AMessageSplitBetweenTwoReadsIsStoredAsOneReadOfItsFileMergesIt) {
    const std::string first = messageLine("s1", "2026-02-01T23:59:59.500Z", "null", "t1");
    const std::string second = messageLine("s1", "2026-02-02T00:00:01Z", R"("end_turn")", "t2");
    const std::string merged = "s1|1769990401000|end_turn|2";
    const std::string log = folder.write("logs/a/s1.jsonl", first);
    auto coordinator = makeCoordinator();
    scanNow(*coordinator);
    auto db = reader();
    EXPECT_EQ(storedMessage(*db), "s1|1769990399500|-|1");

    appendTo(log, second);
    EXPECT_EQ(countsOf(scanNow(*coordinator)), (Counts{0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(storedMessage(*db), merged);
    EXPECT_EQ(queryInt(*db, "SELECT min_ts FROM changes ORDER BY seq DESC LIMIT 1"), 1769990399500);

    // The same message in another file (a resumed session's copy): the stored turn keeps its
    // session and time, whether that file is read whole or on from an earlier read.
    const std::string copy = folder.write("logs/b/s2.jsonl", messageLine("s2", "2026-02-03T10:00:00Z", "null", "t1"));
    scanNow(*coordinator);
    appendTo(copy, messageLine("s2", "2026-02-03T10:00:05Z", R"("tool_use")", "t3"));
    scanNow(*coordinator);
    EXPECT_EQ(storedMessage(*db), "s1|1769990401000|end_turn|3");

    // A row stored the old way, on the earlier day without its stop reason, is mended by a full
    // scan: the first file that holds the message takes it over as a clean scan would store it.
    db->execute("UPDATE turns SET ts = 1769990399500, stop_reason = NULL WHERE message_key = 'm1'");
    EXPECT_EQ(countsOf(scanNow(*coordinator, true)), (Counts{0, 0, 2, 0, 0, 0, 1}));
    EXPECT_EQ(storedMessage(*db), "s1|1769990401000|end_turn|3");
}

// A log file or a folder on its way swapped for a link after the walk saw it: nothing beyond the
// link is read, and the file is a problem of this scan.
TEST_F(ScanCoordinatorTest, AFileOrFolderSwappedForALinkAfterTheWalkIsNotFollowed) {
    folder.write("outside/p/s.jsonl", assistantLine("x1", "outside", "2026-02-01T10:00:00Z", 1));
    const struct {
        const char* name;
        std::string swapped;  // what becomes a link
        std::string target;
    } cases[] = {
        {"file", folder / "logs/p/s.jsonl", folder / "outside/p/s.jsonl"},
        {"folder", folder / "logs/p", folder / "outside/p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root);
        database = folder / (std::string(c.name) + "/usage.sqlite");
        const std::string log = folder.write("logs/p/s.jsonl", assistantLine("m1", "inside", "2026-02-01T10:00:00Z", 1));
        auto coordinator = makeCoordinator(1, ScanHooks{{}, [&](const FilePlan&) {
                                                            std::filesystem::rename(c.swapped, c.swapped + ".old");
                                                            std::filesystem::create_symlink(c.target, c.swapped);
                                                        }});
        const ScanSummary summary = scanNow(*coordinator);
        EXPECT_EQ(summary.issues, (std::vector<ScanIssue>{{log, "Skipped " + log + ": it is not a regular file."}}));
        EXPECT_EQ(queryInt(*reader(), "SELECT COUNT(*) FROM turns"), 0);
    }
}
