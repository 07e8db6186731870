#pragma once
// Shared helpers of the scan tests: log lines, generated log trees, and a text digest of every
// row a scan leaves in the database (the parts that must not depend on timing or write order).

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "IngestTestSupport.h"
#include "QuendarCore/Store/StoreTestSupport.h"

namespace quendar::core::testing {

// The scans' "now": 2026-06-01T00:00:00Z, after every fixture timestamp.
constexpr int64_t kScanNow = 1780272000000;

// One assistant line with a Read tool call; `extra` is spliced in among the top-level keys.
inline std::string assistantLine(const std::string& id, const std::string& session, const std::string& timestamp,
                                 int64_t outputTokens, const std::string& extra = "", const std::string& padding = "") {
    std::string line = R"({"type":"assistant","sessionId":")" + session + R"(","uuid":"u-)" + id +
                       R"(","timestamp":")" + timestamp + R"(","cwd":"/home/u/work/app","gitBranch":"main",)" + extra +
                       R"("message":{"id":")" + id + R"(","model":"x-opus-1","usage":{"input_tokens":10,"output_tokens":)" +
                       std::to_string(outputTokens) + R"(},"content":[)";
    if (!padding.empty()) line += R"({"type":"text","text":")" + padding + R"("},)";
    line += R"({"type":"tool_use","id":"t-)" + id + R"(","name":"Read","input":{}}]}})" + "\n";
    return line;
}

inline void appendTo(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
    if (!out) throw std::runtime_error("cannot append to " + path);
}

// Sets a file's modification time (epoch milliseconds).
inline void setModified(const std::string& path, int64_t millis) {
    timespec times[2] = {{0, UTIME_OMIT}, {millis / 1000, (millis % 1000) * 1000000}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

// `files` session files of `lines` turns each under root/proj-N/, a third of them subagent logs
// (with agent ids, so agent-type resolution has work), each turn padded with `padding` bytes of text.
inline void writeCorpus(const IngestFolder& folder, const std::string& root, int files, int lines, size_t padding) {
    const std::string pad(padding, 'x');
    for (int f = 0; f < files; ++f) {
        const std::string session = std::string("s") + std::to_string(f);
        const bool subagent = f % 3 == 2;
        std::string text;
        for (int l = 0; l < lines; ++l) {
            const std::string id = std::string("m") + std::to_string(f) + std::string("-") + std::to_string(l);
            const std::string extra = subagent ? std::string(R"("agentId":"agent-)") + std::to_string(f) + R"(",)" : "";
            text += assistantLine(id, session, std::string("2026-02-0") + std::to_string(1 + l % 9) + "T10:00:00Z", 5 + l, extra, pad);
        }
        const std::string relative = root + std::string("/proj-") + std::to_string(f % 5) +
                                     (subagent ? "/" + session + "/subagents/agent-" : "/session-") +
                                     std::to_string(f) + ".jsonl";
        folder.write(relative, text);
    }
}

// Every row of the data tables, without row ids, scan times and the change log, and the indexes
// and triggers.
inline std::string databaseDigest(const std::string& database) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + database);
    }
    sqlite3_busy_timeout(db, 5000);
    const char* queries[] = {
        "SELECT message_key, session_id, ts, model, input, output, cache_read, cache_write, cache_write_5m,"
        " cache_write_1h, project, branch, is_subagent, agent_id, tool_calls FROM turns ORDER BY message_key",
        "SELECT tool_use_id, turns.message_key, name, detail FROM turn_tools JOIN turns ON turns.id = turn_id"
        " ORDER BY tool_use_id",
        "SELECT * FROM sessions ORDER BY session_id",
        "SELECT * FROM agent_runs ORDER BY agent_id",
        "SELECT * FROM events ORDER BY event_key",
        "SELECT path, size, mtime_ms, consumed, fingerprint, fingerprint_length, tail_fingerprint, tail_length"
        " FROM files ORDER BY path",
        "SELECT type, name, sql FROM sqlite_schema WHERE type IN ('index', 'trigger') ORDER BY name",
    };
    std::string digest;
    for (const char* sql : queries) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            std::string message = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error(message);
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const unsigned char* text = sqlite3_column_text(statement, column);
                digest += text ? reinterpret_cast<const char*>(text) : "<null>";
                digest += '|';
            }
            digest += '\n';
        }
        sqlite3_finalize(statement);
        digest += "--\n";
    }
    sqlite3_close(db);
    return digest;
}

}  // namespace quendar::core::testing
