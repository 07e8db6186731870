#pragma once
// Rows as the loader's row functions copy them out of SQLite, in batches of one kind, and the
// layout of each kind's columns.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace quendar::core::cubeload {

// What one row function receives: the columns after the loader's pointer, of which `numbers`
// are copied as integers (an optional integer as two: whether it is there, then its value) and
// `texts` as texts, in this order.
enum class RowKind { call, turn, agent, title };

struct RowLayout {
    const char* function;
    int columns;
    size_t numbers;
    size_t texts;
};

// turn_id; name, detail.
constexpr RowLayout callLayout{"quendar_cube_tool_call", 3, 1, 2};
// id, ts, is_subagent, the twelve measure columns, tool_calls; session, model, project, branch,
// agent, effort, entry point, service tier, stop reason, skill, plugin, MCP server.
constexpr RowLayout turnLayout{"quendar_cube_turn", 28, 16, 12};
// Where the turn function finds those columns among its arguments (QUENDAR_CUBE_TURN_COLUMNS in
// LoaderQueries.h: web_recorded, id, session_id, ts, model, input, output, cache_read,
// cache_write, cache_write_5m, cache_write_1h, thinking, web_search, web_fetch, service_tier,
// project, branch, is_subagent, agent_id, stop_reason, effort, entrypoint, skill, plugin,
// mcp_server, is_error, tool_calls, thinking_recorded).
constexpr std::array<uint8_t, 16> turnNumberColumns{1, 3, 17, 5, 6, 7, 8, 9, 10, 11, 12, 13, 25, 27, 0, 26};
constexpr std::array<uint8_t, 12> turnTextColumns{2, 4, 15, 16, 18, 20, 21, 14, 19, 22, 23, 24};
// A turn of a usage-only load, which the usage reports read by session, model, project and
// branch alone: id, ts, is_subagent, the twelve measure columns; session, model, project, branch.
// It fills a turn's row with no other key and no tool calls, so its rows group more coarsely and
// it reads nine columns fewer.
constexpr RowLayout usageTurnLayout{"quendar_cube_usage_turn", 19, 15, 4};
// Where the usage turn function finds them (QUENDAR_CUBE_USAGE_TURN_COLUMNS in LoaderQueries.h:
// web_recorded, id, session_id, ts, model, input, output, cache_read, cache_write, cache_write_5m,
// cache_write_1h, thinking, web_search, web_fetch, project, branch, is_subagent, is_error,
// thinking_recorded).
constexpr std::array<uint8_t, 15> usageTurnNumberColumns{1, 3, 16, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18, 0};
constexpr std::array<uint8_t, 4> usageTurnTextColumns{2, 4, 14, 15};
// duration_ms, tool_uses (optional); agent_id, type, parent_session, status.
constexpr RowLayout agentLayout{"quendar_cube_agent", 6, 4, 4};
// session_id, custom_title, generated_title.
constexpr RowLayout titleLayout{"quendar_cube_title", 3, 0, 3};

// Rows of one kind as the row functions copy them out of SQLite, for the grouping to take. The
// tables are laid out for the widest row and reused batch after batch; they are left
// uninitialised, so a refresh's few rows touch little memory.
struct RowBatch {
    static constexpr size_t capacity = 1024;
    static constexpr size_t maxNumbers = 16;
    static constexpr size_t maxTexts = 12;
    static constexpr uint32_t null = 0xffffffffu;

    struct TextRef {
        uint32_t offset;
        uint32_t length;  // `null` for NULL
    };

    RowKind kind = RowKind::call;
    size_t rows = 0;
    std::unique_ptr<int64_t[]> numbers{new int64_t[capacity * maxNumbers]};
    std::unique_ptr<TextRef[]> texts{new TextRef[capacity * maxTexts]};
    std::unique_ptr<char[]> bytes{new char[size_t{256} << 10]};
    size_t byteCapacity = size_t{256} << 10;
    size_t usedBytes = 0;

    bool full() const { return rows == capacity || usedBytes > (size_t{16} << 20); }
    void clear() {
        rows = 0;
        usedBytes = 0;
    }
    void putText(size_t index, std::string_view text) {
        if (usedBytes + text.size() > byteCapacity) {
            const size_t larger = std::max(byteCapacity * 2, usedBytes + text.size());
            std::unique_ptr<char[]> grown(new char[larger]);
            std::memcpy(grown.get(), bytes.get(), usedBytes);
            bytes = std::move(grown);
            byteCapacity = larger;
        }
        if (!text.empty()) std::memcpy(bytes.get() + usedBytes, text.data(), text.size());
        texts[index] = TextRef{static_cast<uint32_t>(usedBytes), static_cast<uint32_t>(text.size())};
        usedBytes += text.size();
    }
    void putNull(size_t index) { texts[index] = TextRef{0, null}; }
    // A text of the batch; absent for NULL.
    std::optional<std::string_view> text(size_t index) const {
        const TextRef ref = texts[index];
        if (ref.length == null) return std::nullopt;
        return std::string_view(bytes.get() + ref.offset, ref.length);
    }
};

}  // namespace quendar::core::cubeload
