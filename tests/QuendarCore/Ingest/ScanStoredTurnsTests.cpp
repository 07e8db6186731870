// Turns met again by a scan: a message whose lines several reads of its log split, a log
// truncated or rewritten between scans, copies of a message in other logs, and what a scan reads
// to tell them apart.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Ingest/ScanCoordinator.h"
#include "ScanTestSupport.h"
#include "Store/Database.h"

using namespace quendar::core;
using namespace quendar::core::testing;

namespace {

// One line of an assistant message: `stop` is a JSON value, `extra` top-level keys.
std::string messagePiece(const std::string& key, const std::string& session, const std::string& cwd,
                         const std::string& timestamp, const std::string& stop, const std::string& call,
                         int64_t output, const std::string& extra = "") {
    return R"({"type":"assistant","sessionId":")" + session + R"(","uuid":"u-)" + call + R"(","timestamp":")" +
           timestamp + R"(","cwd":")" + cwd + R"(",)" + extra + R"("message":{"id":")" + key +
           R"(","model":"x-opus-1","stop_reason":)" + stop + R"(,"usage":{"input_tokens":10,"output_tokens":)" +
           std::to_string(output) + R"(},"content":[{"type":"tool_use","id":")" + call +
           R"(","name":"Read","input":{}}]}})" + "\n";
}

std::string promptLine(const std::string& session, const std::string& cwd, const std::string& text) {
    return R"({"type":"user","sessionId":")" + session + R"(","uuid":"p-)" + session +
           R"(","timestamp":"2026-02-01T10:37:00Z","cwd":")" + cwd + R"(","message":{"role":"user","content":")" +
           text + R"("}})" + "\n";
}

// Every stored field of every turn but its row id, and every tool call by its turn's key.
std::string storedTurns(SQLiteConnection& db) {
    std::string digest;
    for (const char* sql :
         {"SELECT message_key, session_id, ts, model, input, output, cache_read, cache_write, cache_write_5m,"
          " cache_write_1h, thinking, web_search, web_fetch, service_tier, project, branch, is_subagent, agent_id,"
          " agent_attr, stop_reason, effort, entrypoint, version, skill, plugin, mcp_server, is_error, tool_calls,"
          " thinking_recorded, web_recorded FROM turns ORDER BY message_key",
          "SELECT tool_use_id, message_key, name FROM turn_tools JOIN turns ON turns.id = turn_id"
          " ORDER BY tool_use_id"}) {
        Statement rows = db.prepare(sql);
        while (rows.step()) {
            for (int column = 0; column < sqlite3_column_count(rows.handle()); ++column)
                digest += (rows.isNull(column) ? std::string("<null>") : rows.text(column)) + "|";
            digest += "\n";
        }
        digest += "--\n";
    }
    return digest;
}

// Bytes this process has read through read(2) and its kin so far, every thread's.
int64_t bytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string name;
    int64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:") return value;
    throw std::runtime_error("no rchar in /proc/self/io");
}

class StoredTurnScanTest : public ::testing::Test {
protected:
    IngestFolder folder;
    std::string root = folder.folder("logs");
    int64_t modified = 1769990400000;  // each write a second later, so no change looks unchanged

    std::unique_ptr<ScanCoordinator> coordinatorFor(const std::string& database) {
        return std::make_unique<ScanCoordinator>(database, std::vector<std::string>{root}, 2, ScanCompletionHandler{},
                                                 ScanHooks{[] { return kScanNow; }, {}});
    }

    // Writes the log (or removes it when `text` is absent) with a modification time of its own.
    void put(const std::string& relative, const std::optional<std::string>& text) {
        if (!text) {
            std::filesystem::remove(folder / ("logs/" + relative));
            return;
        }
        setModified(folder.write("logs/" + relative, *text), modified += 1000);
    }

    // What a scan into a new database of the logs as they stand stores.
    std::string cleanScan(const std::string& name) {
        const std::string database = folder / (name + "/usage.sqlite");
        coordinatorFor(database)->scan(false).get();
        return storedTurns(*Database::open(database));
    }
};

}  // namespace

// One message over lines 3-6 of its log; a scan that read its first line, then the log truncated
// or its head rewritten, then the log whole: the turn is what one read of the whole log gives
// (its last line's time and stop reason, every call), and the session lasts as long.
TEST_F(StoredTurnScanTest, AMessageReadAgainAfterItsLogWasTruncatedOrRewrittenEndsAsOneReadOfTheLog) {
    const std::string cwd = "/home/u/work/app";
    const std::vector<std::string> lines = {
        promptLine("s1", cwd, "Look at the build"),
        messagePiece("m0", "s1", cwd, "2026-02-01T10:37:10.000Z", R"("end_turn")", "c0", 3),
        messagePiece("m1", "s1", cwd, "2026-02-01T10:37:19.414Z", "null", "c1", 7),
        messagePiece("m1", "s1", cwd, "2026-02-01T10:37:20.100Z", "null", "c2", 7),
        messagePiece("m1", "s1", cwd, "2026-02-01T10:37:22.500Z", "null", "c3", 7),
        messagePiece("m1", "s1", cwd, "2026-02-01T10:37:24.817Z", R"("tool_use")", "c4", 7),
    };
    const auto firstLines = [&](size_t count, const std::string& head = "") {
        std::string text = head.empty() ? lines[0] : head;
        for (size_t line = 1; line < count; ++line) text += lines[line];
        return text;
    };
    const std::string otherHead = promptLine("s1", cwd, "Look at the build again, with the tests");
    const struct {
        const char* name;
        std::vector<std::string> before;  // the log as each earlier scan finds it
    } cases[] = {
        {"truncated, then whole", {firstLines(3), firstLines(2)}},
        {"its head rewritten with the rest", {firstLines(3), firstLines(6, otherHead)}},
        {"its head rewritten, the rest later", {firstLines(4), firstLines(3, otherHead)}},
    };
    put("p/s1.jsonl", firstLines(6));
    const std::string clean = cleanScan("clean");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string database = folder / (std::string(c.name) + "/usage.sqlite");
        auto coordinator = coordinatorFor(database);
        for (const std::string& text : c.before) {
            put("p/s1.jsonl", text);
            coordinator->scan(false).get();
        }
        put("p/s1.jsonl", firstLines(6));
        coordinator->scan(false).get();
        auto db = Database::open(database);
        EXPECT_EQ(queryText(*db, "SELECT ts || '|' || ifnull(stop_reason, '-') || '|' || tool_calls FROM turns"
                                 " WHERE message_key = 'm1'"),
                  "1769942244817|tool_use|4");
        EXPECT_EQ(queryInt(*db, "SELECT MAX(ts) - MIN(ts) FROM turns WHERE session_id = 's1'"), 14817);
        EXPECT_EQ(storedTurns(*db), clean);
    }
}

// Logs scanned at random moments of their lives (partly written, cut back, their head rewritten,
// gone and back, scanned in full or not), then whole: every stored turn is what a clean scan of
// the whole logs stores.
TEST_F(StoredTurnScanTest, ScansOfLogsAtAnyStageEndAsACleanScanOfTheirLastContent) {
    struct Log {
        std::string path;
        std::vector<std::string> lines;  // the first a prompt
        std::string otherHead;
    };
    std::vector<Log> logs;
    const auto makeLog = [&](const std::string& path, const std::string& session, const std::string& cwd,
                             const std::string& prefix, const std::string& extra) {
        Log log{path, {promptLine(session, cwd, "Start " + prefix)}, promptLine(session, cwd, "Begin again " + prefix)};
        int second = 0;
        for (int message = 0; message < 4; ++message) {
            const int pieces = 1 + (message + static_cast<int>(prefix.size())) % 4;
            for (int piece = 0; piece < pieces; ++piece) {
                const bool last = piece == pieces - 1;
                const std::string time = "2026-02-01T1" + std::to_string(message) + ":00:" +
                                         (second < 10 ? "0" : "") + std::to_string(second) + ".250Z";
                ++second;
                log.lines.push_back(messagePiece(prefix + "m" + std::to_string(message), session, cwd, time,
                                                 last ? (message % 2 ? R"("tool_use")" : R"("end_turn")") : "null",
                                                 prefix + "c" + std::to_string(message) + "-" + std::to_string(piece),
                                                 5 + piece, extra));
            }
        }
        logs.push_back(std::move(log));
    };
    makeLog("p/s1.jsonl", "s1", "/home/u/work/app", "a", "");
    makeLog("p/s1/subagents/agent-x1.jsonl", "s1", "/home/u/work/app", "bb", R"("isSidechain":true,"agentId":"x1",)");
    makeLog("q/s2.jsonl", "s2", "/home/u/work/web", "ccc", "");
    const auto whole = [](const Log& log) {
        std::string text;
        for (const std::string& line : log.lines) text += line;
        return text;
    };

    for (const Log& log : logs) put(log.path, whole(log));
    const std::string clean = cleanScan("clean");

    uint64_t state = 0x9e3779b97f4a7c15;
    const auto next = [&](uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % bound;
    };
    for (int order = 0; order < 24; ++order) {
        SCOPED_TRACE(order);
        const std::string database = folder / ("order-" + std::to_string(order) + "/usage.sqlite");
        auto coordinator = coordinatorFor(database);
        for (int step = 0; step < 8; ++step) {
            for (const Log& log : logs) {
                if (next(3) == 0) continue;  // as it was
                const size_t kept = next(log.lines.size() + 2);
                if (kept > log.lines.size()) {
                    put(log.path, std::nullopt);
                    continue;
                }
                std::string text = kept > 0 && next(3) == 0 ? log.otherHead : (kept > 0 ? log.lines[0] : "");
                for (size_t line = 1; line < kept; ++line) text += log.lines[line];
                // Half of the next line: a writer caught mid-line.
                if (kept < log.lines.size() && next(2) == 0)
                    text += log.lines[kept].substr(0, log.lines[kept].size() / 2);
                put(log.path, text);
            }
            coordinator->scan(next(5) == 0).get();
        }
        for (const Log& log : logs) put(log.path, whole(log));
        coordinator->scan(false).get();
        EXPECT_EQ(storedTurns(*Database::open(database)), clean);
    }
}

// Message m in p1/a.jsonl (session A, project alpha, Dec 10) and a copy in p2/b.jsonl (session B,
// project beta, Dec 12): a full scan of p2 alone leaves it A's, also once a.jsonl is gone.
TEST_F(StoredTurnScanTest, AFullScanOfSomeFoldersLeavesTurnsThatOtherLogsStored) {
    put("p1/a.jsonl", messagePiece("m", "A", "/home/u/alpha", "2025-12-10T09:00:00Z", R"("end_turn")", "c1", 9));
    put("p2/b.jsonl", messagePiece("m", "B", "/home/u/beta", "2025-12-12T09:00:00Z", R"("tool_use")", "c1", 9));
    const std::string database = folder / "db/usage.sqlite";
    auto coordinator = coordinatorFor(database);
    coordinator->scan(false).get();
    auto db = Database::open(database);
    const std::string stored = "A|u/alpha|1765357200000|end_turn";
    const std::string query = "SELECT session_id || '|' || project || '|' || ts || '|' || stop_reason FROM turns";
    ASSERT_EQ(queryText(*db, query), stored);

    coordinator->scan(true, std::vector<std::string>{folder / "logs/p2"}).get();
    EXPECT_EQ(queryText(*db, query), stored);

    std::filesystem::remove(folder / "logs/p1/a.jsonl");
    EXPECT_EQ(coordinator->scan(true).get().prunedFiles, 1);
    EXPECT_EQ(queryText(*db, query), stored);
}

// Lines appended to a large log whose message ids another log stored (a resumed session's copies)
// cost what their own bytes cost: nothing before them in the log is read to tell whose they are.
TEST_F(StoredTurnScanTest, AppendedCopiesOfStoredTurnsReadNothingBeforeTheAppendedLines) {
    const std::string cwd = "/home/u/work/app";
    std::string other, copies;
    for (int i = 0; i < 20; ++i) {
        const std::string key = "r" + std::to_string(i);
        other += messagePiece(key, "first", cwd, "2026-02-01T11:00:00Z", R"("end_turn")", "c-" + key, 4);
        copies += messagePiece(key, "resumed", cwd, "2026-02-02T11:00:00Z", R"("end_turn")", "c-" + key, 4);
    }
    std::string large;
    for (int i = 0; i < 200; ++i)
        large += assistantLine("big" + std::to_string(i), "resumed", "2026-02-02T10:00:00Z", 3, "",
                               std::string(10000, 'x'));
    put("p/first.jsonl", other);
    put("p/resumed.jsonl", large);
    const std::string database = folder / "db/usage.sqlite";
    auto coordinator = coordinatorFor(database);
    coordinator->scan(false).get();

    appendTo(folder / "logs/p/resumed.jsonl", copies);
    const int64_t before = bytesReadByProcess();
    const ScanSummary summary = coordinator->scan(false).get();
    const int64_t read = bytesReadByProcess() - before;
    EXPECT_EQ(summary.updatedFiles, 1);
    EXPECT_EQ(summary.turnsAdded + summary.turnsUpdated, 0);
    EXPECT_LT(read, int64_t{256} << 10) << "the log holds " << large.size() << " bytes before the "
                                        << copies.size() << " appended";
    auto db = Database::open(database);
    EXPECT_EQ(queryInt(*db, "SELECT COUNT(*) FROM turns WHERE session_id = 'first'"), 20);
}
