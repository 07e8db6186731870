/*
 * Writes rows with plain SQL into the turns, turn_tools and events tables of a database in a
 * temporary folder, and offers a StoreReader on the same connection. addTurn returns the id of the
 * new row, which addTool needs, so a turn has to be stored before its tools. The three insert
 * methods draw their unique keys from one counter, so the same turn or event can be added
 * repeatedly without its keys colliding.
 */
#pragma once
// Shared helpers of the analytics tests: a usage database with turns, tool calls and events
// inserted by readable descriptions, and a small price book.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Cube/StoreReader.h"
#include "Foundation/PriceBook.h"
#include "QuendarCore/Store/StoreTestSupport.h"
#include "Store/Database.h"

namespace quendar::core::testing {

// $ per million tokens: input 10, output 50, cache read 1, 5-minute write 12.5, 1-hour write 20.
inline PriceBook opusBook() {
    PriceBook book;
    book.entries.push_back(PriceEntry{"opus", PriceRates{10, 50, 1, 12.5, 20}, std::nullopt});
    return book;
}

// The defaults describe a turn of the main conversation in session s1 with no tokens, so a test
// needs to set only what it is about.
struct StoredTurn {
    int64_t ts = 0;
    std::string session = "s1";
    std::string model = "claude-opus-4";
    std::string project = "alpha";
    std::string branch = "main";
    bool isSubagent = false;
    std::optional<std::string> agent = std::nullopt;
    std::optional<std::string> stopReason = std::nullopt;
    std::optional<std::string> effort = std::nullopt;
    std::optional<std::string> entrypoint = std::nullopt;
    std::optional<std::string> skill = std::nullopt;
    std::optional<std::string> plugin = std::nullopt;
    std::optional<std::string> mcpServer = std::nullopt;
    int64_t input = 0;
    int64_t output = 0;
    int64_t cacheRead = 0;
    // Stored exactly as given. Nothing here derives this total from the 5-minute and 1-hour parts
    // below, so a test that uses them has to keep the three consistent.
    int64_t cacheWrite = 0;
    int64_t cacheWrite5m = 0;
    int64_t cacheWrite1h = 0;
    int64_t thinking = 0;
};

class UsageDatabase {
public:
    int64_t addTurn(const StoredTurn& turn) {
        Statement statement = db->prepare(
            "INSERT INTO turns(message_key, session_id, ts, model, project, branch, is_subagent, agent_id, stop_reason,"
            " effort, entrypoint, skill, plugin, mcp_server, input, output, cache_read, cache_write, cache_write_5m,"
            " cache_write_1h, thinking) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
        // Values are bound by position and must follow the column list above. Note that the
        // session comes before ts, the reverse of their order in StoredTurn.
        statement.bind(std::string("k") + std::to_string(++keys_), turn.session, turn.ts, turn.model, turn.project, turn.branch,
                       turn.isSubagent, turn.agent, turn.stopReason, turn.effort, turn.entrypoint, turn.skill,
                       turn.plugin, turn.mcpServer, turn.input, turn.output, turn.cacheRead, turn.cacheWrite,
                       turn.cacheWrite5m, turn.cacheWrite1h, turn.thinking);
        // RETURNING makes the insert yield one row, whose only column is the new id. The check is
        // an EXPECT because ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(statement.step());
        return statement.int64(0);
    }

    void addTool(int64_t turnId, const std::string& name, std::optional<std::string> detail = std::nullopt) {
        db->prepare("INSERT INTO turn_tools(tool_use_id, turn_id, name, detail) VALUES (?, ?, ?, ?)")
            .bind(std::string("tu") + std::to_string(++keys_), turnId, name, detail)
            .run();
    }

    void addEvent(const std::string& session, int64_t ts, const std::string& kind,
                  std::optional<std::string> detail = std::nullopt, std::optional<int64_t> value = std::nullopt,
                  std::optional<int64_t> secondary = std::nullopt) {
        db->prepare(
              "INSERT INTO events(event_key, session_id, ts, kind, detail, value, secondary_value)"
              " VALUES (?, ?, ?, ?, ?, ?, ?)")
            .bind(std::string("e") + std::to_string(++keys_), session, ts, kind, detail, value, secondary)
            .run();
    }

    // The declaration order of these three members matters. The folder must exist before the
    // database opens in it, and the reader refers to the connection; destruction runs in reverse,
    // so the connection goes before the folder.
    TempFolder folder;
    std::unique_ptr<SQLiteConnection> db = Database::open(folder / "usage.sqlite");
    // The function handed to the reader returns a constant 0, which keeps tests independent of the
    // real time.
    StoreReader reader{*db, [] { return int64_t{0}; }};

private:
    int64_t keys_ = 0;
};

}  // namespace quendar::core::testing
