#include "Cube/StoreReader.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "Cube/FlatIndex.h"
#include "Cube/QuarterHours.h"
#include "Foundation/MemoryAdvice.h"
#include "Foundation/Saturating.h"
#include "Foundation/TaskSupport.h"
#include "Foundation/Unicode.h"
#include "Ingest/ToolNames.h"
#include "Store/StoreError.h"

namespace quendar::core {

namespace {

// The rows reach the loader through SQL functions of its own, registered on the reader's
// connection: each call receives one row's columns as SQLite values, which costs a fraction of
// the statement's column interface per column, and copies them into a batch of the loader bound
// as the first argument (a typed pointer, so no other statement can hand it anything else). The
// functions answer NULL, so the statements return no row at all: SQLite calls them once per row
// in scan order, which is the ORDER BY's, and never comes back between rows. The batches are
// grouped here rather than by SQL GROUP BY, which sorts the wide grouped records in a temporary
// tree at several times the cost of a plain scan; in a complete load, on a second thread while
// SQLite reads on.
constexpr const char* loaderPointerType = "quendar.cube";

constexpr const char* allTurnsSql =
    "SELECT 1 FROM turns\n"
    "WHERE quendar_cube_turn(?1, id, ts, session_id, model, project, branch, is_subagent, agent_id,\n"
    "  effort, entrypoint, service_tier, stop_reason, skill, plugin, mcp_server,\n"
    "  input, output, cache_read, cache_write, cache_write_5m, cache_write_1h, thinking, web_search, web_fetch,\n"
    "  is_error, thinking_recorded, web_recorded, tool_calls) IS NOT NULL\n"
    "ORDER BY id";
// The recent turns through the index on ts; the IN list hands them over in id order.
constexpr const char* recentTurnsSql =
    "SELECT 1 FROM turns\n"
    "WHERE id IN (SELECT id FROM turns WHERE ts >= ?2)\n"
    "  AND quendar_cube_turn(?1, id, ts, session_id, model, project, branch, is_subagent, agent_id,\n"
    "  effort, entrypoint, service_tier, stop_reason, skill, plugin, mcp_server,\n"
    "  input, output, cache_read, cache_write, cache_write_5m, cache_write_1h, thinking, web_search, web_fetch,\n"
    "  is_error, thinking_recorded, web_recorded, tool_calls) IS NOT NULL\n"
    "ORDER BY id";
// The turns of a span of quarter hours, the same way.
constexpr const char* spanTurnsSql =
    "SELECT 1 FROM turns\n"
    "WHERE id IN (SELECT id FROM turns WHERE ts >= ?2 AND ts < ?3)\n"
    "  AND quendar_cube_turn(?1, id, ts, session_id, model, project, branch, is_subagent, agent_id,\n"
    "  effort, entrypoint, service_tier, stop_reason, skill, plugin, mcp_server,\n"
    "  input, output, cache_read, cache_write, cache_write_5m, cache_write_1h, thinking, web_search, web_fetch,\n"
    "  is_error, thinking_recorded, web_recorded, tool_calls) IS NOT NULL\n"
    "ORDER BY id";
// All calls in table order, which a plain scan gives cheaper than the index on turn_id; the
// loader puts them in turn order afterwards when they are not already.
constexpr const char* allToolsSql =
    "SELECT 1 FROM turn_tools WHERE quendar_cube_tool_call(?1, turn_id, name, detail) IS NOT NULL ORDER BY rowid";
// One share of the turns of a load split by turn id (bounds inclusive), with its calls through
// the index on turn_id, which hands them over in turn order, a turn's calls in table order.
constexpr const char* rangeTurnsSql =
    "SELECT 1 FROM turns\n"
    "WHERE id BETWEEN ?2 AND ?3\n"
    "  AND quendar_cube_turn(?1, id, ts, session_id, model, project, branch, is_subagent, agent_id,\n"
    "  effort, entrypoint, service_tier, stop_reason, skill, plugin, mcp_server,\n"
    "  input, output, cache_read, cache_write, cache_write_5m, cache_write_1h, thinking, web_search, web_fetch,\n"
    "  is_error, thinking_recorded, web_recorded, tool_calls) IS NOT NULL\n"
    "ORDER BY id";
constexpr const char* rangeToolsSql =
    "SELECT 1 FROM turn_tools\n"
    "WHERE turn_id BETWEEN ?2 AND ?3 AND quendar_cube_tool_call(?1, turn_id, name, detail) IS NOT NULL\n"
    "ORDER BY turn_id, rowid";
constexpr const char* recentToolsSql =
    "SELECT 1 FROM turn_tools\n"
    "WHERE turn_id IN (SELECT id FROM turns WHERE ts >= ?2)\n"
    "  AND quendar_cube_tool_call(?1, turn_id, name, detail) IS NOT NULL\n"
    "ORDER BY turn_id, rowid";

constexpr const char* allAgentsSql =
    "SELECT 1 FROM agent_runs\n"
    "WHERE quendar_cube_agent(?1, agent_id, COALESCE(resolved_type, 'unknown'), parent_session, status, duration_ms,\n"
    "  tool_uses) IS NOT NULL";
constexpr const char* allTitlesSql =
    "SELECT 1 FROM sessions WHERE quendar_cube_title(?1, session_id, custom_title, generated_title) IS NOT NULL";
constexpr const char* agentsSql =
    "SELECT agent_id, COALESCE(resolved_type, 'unknown'), parent_session, status, duration_ms, tool_uses FROM agent_runs";
constexpr const char* titlesSql = "SELECT session_id, custom_title, generated_title FROM sessions";

using memory::adviseHugePages;
using memory::populateForWriting;

// Capacity for at least `count` elements, in a buffer advised before anything is written to it.
template <typename T>
void reserveAdvised(Table<T>& table, size_t count) {
    if (count <= table.capacity()) return;
    Table<T> larger;
    larger.reserve(count);
    adviseHugePages(larger.data(), larger.capacity() * sizeof(T));
    populateForWriting(larger.data(), table.size() * sizeof(T));
    larger.insert(larger.end(), table.begin(), table.end());
    table.swap(larger);
}

// Room for one more element, doubling the capacity when full. The pages of a large table are
// populated 2 MiB at a time, a step ahead of the elements written: the element that crosses
// into a step must find it populated already.
template <typename T>
void makeRoom(Table<T>& table) {
    if (table.size() == table.capacity()) reserveAdvised(table, std::max<size_t>(table.capacity() * 2, 256));
    constexpr uintptr_t step = uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(table.data());
    const auto next = reinterpret_cast<uintptr_t>(table.data() + table.size());
    const auto end = reinterpret_cast<uintptr_t>(table.data() + table.capacity());
    const bool first = table.size() == 0;
    if (!first && (next - sizeof(T)) / step == next / step) return;
    const uintptr_t from = first ? begin : (next / step + 1) * step;
    const uintptr_t to = std::min((next / step + 2) * step, end);
    if (to > from) populateForWriting(reinterpret_cast<const void*>(from), to - from);
}

uint64_t pair(int32_t a, int32_t b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// The id of a text read from the store: interned names are valid UTF-8, so a text found as it
// is was valid; others are interned repaired when they are not.
int32_t internStored(NameInterner& interner, std::string_view raw) {
    if (auto found = interner.find(raw)) return *found;
    return unicode::isValidUtf8(raw) ? interner.intern(raw) : interner.intern(unicode::repairedUtf8(raw));
}

// Interns one text column, remembering its last few texts: consecutive rows mostly repeat them
// (a session's id and model, a turn's stop reason, the names of the common tools).
template <size_t remembered>
class TextColumn {
public:
    template <typename Intern>
    int32_t id(std::string_view raw, Intern&& intern) {
        const uint64_t print = fingerprint(raw);
        // Nothing is remembered at first: an empty entry would match the empty text.
        if (used_ > 0 && prints_[last_] == print && texts_[last_] == raw) return ids_[last_];
        for (size_t i = 0; i < used_; ++i) {
            if (prints_[i] == print && texts_[i] == raw) {
                last_ = i;
                return ids_[i];
            }
        }
        const int32_t id = intern(raw);
        last_ = next_;
        next_ = (next_ + 1) % remembered;  // the oldest makes way
        used_ = std::max(used_, last_ + 1);
        prints_[last_] = print;
        texts_[last_].assign(raw);
        ids_[last_] = id;
        return id;
    }

private:
    // The length and first eight bytes: most different texts differ in them.
    static uint64_t fingerprint(std::string_view text) {
        uint64_t head = 0;
        std::memcpy(&head, text.data(), std::min<size_t>(text.size(), sizeof head));
        return head ^ (static_cast<uint64_t>(text.size()) * 0x9e3779b97f4a7c15ULL);
    }

    std::array<uint64_t, remembered> prints_{};
    std::array<std::string, remembered> texts_;
    std::array<int32_t, remembered> ids_{};
    size_t used_ = 0;
    size_t last_ = 0;  // the text found last
    size_t next_ = 0;  // the entry the next new text takes
};

// Numbers rows whose key is held by the rows themselves, in one open-addressing table. A key
// hashes in two parts: its group (for usage rows the quarter hour and session, for tool rows the
// calling context), which picks a run of eight slots, and the rest, which picks a slot in it. The
// rows of one group are found and added in a row, so their probes stay in one cache line instead
// of one cache miss each. A slot keeps the row's number and 32 bits of the two hashes, so a probe
// reads a row only when those match.
class RowSlots {
public:
    // The number of the row that `matches`, or `next` once it has been entered for a new row.
    template <typename Matches>
    uint32_t findOrAdd(uint64_t groupHash, uint64_t keyHash, size_t next, Matches&& matches) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const uint64_t tag = ((groupHash >> 40) << 8) | (keyHash >> 56);  // 24 bits of the group, 8 of the rest
        const size_t mask = slots_.size() - 1;
        for (size_t slot = position(tag) & mask;; slot = (slot + 1) & mask) {
            const uint64_t entry = slots_[slot];
            if (entry == empty) {
                if (next >= maxRows) throw std::length_error("The usage data holds more rows than the fact cube can number.");
                slots_[slot] = (tag << 32) | next;
                ++used_;
                return static_cast<uint32_t>(next);
            }
            if ((entry >> 32) == tag && matches(static_cast<uint32_t>(entry))) return static_cast<uint32_t>(entry);
        }
    }

private:
    static constexpr uint64_t empty = ~uint64_t{0};
    static constexpr size_t maxRows = 0xffffffffu;  // a number below it never makes an empty slot

    // The group's run of eight slots, then the slot in it.
    static size_t position(uint64_t tag) { return static_cast<size_t>(((tag >> 8) << 3) | (tag & 7)); }

public:
    // Room for this many rows in all, so adding them grows the table at most once.
    void expect(size_t rows) {
        size_t size = std::max<size_t>(slots_.size(), 1024);
        while ((rows + 1) * 2 > size) size *= 2;
        if (size > slots_.size()) grow(size);
    }

private:
    void grow() { grow(slots_.empty() ? 1024 : slots_.size() * 2); }
    void grow(size_t size) {
        Table<uint64_t> old;
        old.swap(slots_);
        reserveAdvised(slots_, size);
        populateForWriting(slots_.data(), size * sizeof(uint64_t));
        slots_.assign(size, empty);
        const size_t mask = size - 1;
        for (const uint64_t entry : old) {
            if (entry == empty) continue;
            size_t slot = position(entry >> 32) & mask;
            while (slots_[slot] != empty) slot = (slot + 1) & mask;
            slots_[slot] = entry;
        }
    }

    Table<uint64_t> slots_;
    size_t used_ = 0;
};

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

// One row of turn_tools, its texts numbered by the calls' own interner until a turn uses them.
struct ToolCallEntry {
    int64_t turnId = 0;
    int32_t name = NameInterner::none;
    int32_t detail = NameInterner::none;
};

// Calls of one tool and detail (or of one server's tools) within a turn.
struct TurnCalls {
    int32_t name = NameInterner::none;
    int32_t detail = NameInterner::none;
    int64_t calls = 0;
};

struct ToolKeyHash {
    uint64_t operator()(const FactCube::ToolKey& key) const {
        return mixBits(mixBits(pair(key.name, key.detail)) ^ key.names ^ (key.isServer ? uint64_t{1} << 40 : 0));
    }
};

struct NamesHash {
    uint64_t operator()(const FactCube::Names& names) const {
        uint64_t hash = mixBits(pair(names.model, names.project) ^ (names.isSubagent ? 1 : 0));
        hash = mixBits(hash ^ pair(names.branch, names.effort));
        hash = mixBits(hash ^ pair(names.entrypoint, names.serviceTier));
        hash = mixBits(hash ^ pair(names.stopReason, names.skill));
        return mixBits(hash ^ pair(names.plugin, names.mcpServer));
    }
};

// The measures of one table of rows while they are summed: packed while the sums fit, else held
// here (the row's measure is a pending stand-in) until settle() gives them their final form, so
// the wide records the process keeps are only the final sums. One per table: the tables are
// gathered on threads of their own.
class MeasureSums {
public:
    void add(PackedMeasure& target, const RawMeasure& raw, int64_t extra) {
        if (target.tryAdd(raw, extra)) return;
        WideMeasure wide = valueOf(target);
        wide.add(raw, extra);
        if (target.isPending()) {
            pending_[target.pendingIndex()] = wide;
            return;
        }
        const bool mark = target.mark();
        target = PackedMeasure::pending(static_cast<uint32_t>(pending_.size()));
        target.setMark(mark);
        pending_.push_back(wide);
    }

    // Adds a measure of another table, pending there or not.
    void add(PackedMeasure& target, const PackedMeasure& from, const MeasureSums& fromSums) {
        if (target.isNarrow() && from.isNarrow()) {
            if (target.tryAdd(from.raw(), from.extra())) return;
        }
        const WideMeasure wide = fromSums.valueOf(from);
        add(target, wide.raw, wide.extra);
    }

    WideMeasure valueOf(const PackedMeasure& measure) const {
        return measure.isPending() ? pending_[measure.pendingIndex()] : measure.wide();
    }

    // Every pending measure of the rows in its final form.
    template <typename Rows>
    void settle(Rows& rows) {
        if (pending_.empty()) return;
        for (auto& row : rows) {
            if (!row.measure.isPending()) continue;
            const bool mark = row.measure.mark();
            row.measure = PackedMeasure::of(pending_[row.measure.pendingIndex()]);
            row.measure.setMark(mark);
        }
        std::vector<WideMeasure>().swap(pending_);
    }

private:
    std::vector<WideMeasure> pending_;
};

// Builds the usage and tool rows from the batches: the tool calls first, kept in turn order,
// then the turns, each taking its own calls. Names get their ids in the order the turns meet
// them: the turn's texts, then its calls' names and details, then their servers; name sets get
// their numbers likewise: the turn's, then its calls' context. A grouper of one share of a split
// load leaves its rows unfinished, for absorb() to gather them into the grouper of the first
// share.
class RowGrouper {
public:
    // `keys`: the name sets and tool keys already numbered (a refresh's, whose kept rows use them).
    explicit RowGrouper(NameInterner& interner, const FactCube::Keys& keys = {}, bool oneShare = false)
        : interner_(interner), oneShare_(oneShare) {
        for (const FactCube::Names& names : keys.names) nameSets_.insert(names);
        for (const FactCube::ToolKey& key : keys.tools) toolKeys_.insert(key);
    }

    // Room for the usage rows of this many turns: growing the largest tables by copying would
    // fault in and fill twice the memory.
    void expectTurns(size_t turns) { reserveAdvised(rows_, turns); }
    // Room for this many tool and server rows, when the calls this grouper reads are not all.
    void expectToolRows(size_t rows) { reserveAdvised(toolRows_, rows); }

    void add(const RowBatch& batch) {
        switch (batch.kind) {
            case RowKind::call:
                for (size_t row = 0; row < batch.rows; ++row) addCall(batch, row);
                break;
            case RowKind::turn:
                if (!callsSorted_) sortCalls();
                for (size_t row = 0; row < batch.rows; ++row) addTurn(batch, row);
                break;
            case RowKind::agent:
                if (!oneShare_) finishRows();  // the turns are all in: order them while the rest comes
                for (size_t row = 0; row < batch.rows; ++row) addAgent(batch, row);
                break;
            case RowKind::title:
                if (!oneShare_) finishRows();
                for (size_t row = 0; row < batch.rows; ++row) addTitle(batch, row);
                break;
        }
    }

    // Once every row is in.
    void finish() {
        if (!oneShare_) finishRows();
    }

    // A share's grouping done, what only grouping needed goes before the shares are gathered:
    // the calls and their names and, unless rows are still to be found (the gathering share),
    // the row numbering.
    void releaseGroupingState(bool keepRowNumbers) {
        Table<ToolCallEntry>().swap(calls_);
        std::vector<int32_t>().swap(callIds_);
        std::vector<size_t>().swap(callsByName_);
        callNames_ = NameInterner();
        if (keepRowNumbers) return;
        usageSlots_ = RowSlots();
        toolSlots_ = RowSlots();
        serverSlots_ = RowSlots();
    }

    // Gathering the shares of a split load, in share order: the names of the next share, which
    // `shareNames` numbered, get their ids here in its order of first meeting, and so do its
    // name sets; then its usage rows, its tool rows and its server rows and metadata (three
    // parts that may be taken in on three threads) merge with equal ones or follow, so the
    // result is the one of a load in one piece.
    // Room for the rows of all shares in the tables that take them.
    void expectShares(const std::vector<RowGrouper*>& shares) {
        size_t usage = rows_.size(), tools = toolRows_.size(), servers = serverRows_.size();
        for (const RowGrouper* share : shares) {
            usage += share->rows_.size();
            tools += share->toolRows_.size();
            servers += share->serverRows_.size();
        }
        usageSlots_.expect(usage);
        toolSlots_.expect(tools);
        serverSlots_.expect(servers);
        reserveAdvised(toolRows_, tools + servers);  // the server rows follow the tool rows at the end
        reserveAdvised(serverRows_, servers);
    }

    // How a share's names, name sets and tool keys are numbered here.
    struct ShareNumbers {
        std::vector<int32_t> ids;
        std::vector<uint32_t> nameSets;
        std::vector<uint32_t> toolKeys;

        int32_t id(int32_t shareId) const { return shareId < 0 ? shareId : ids[static_cast<size_t>(shareId)]; }
    };

    ShareNumbers numbersOf(const NameInterner& shareNames, const RowGrouper& share) {
        ShareNumbers numbers;
        numbers.ids.resize(static_cast<size_t>(shareNames.count()));
        for (int32_t id = 0; id < shareNames.count(); ++id)
            numbers.ids[static_cast<size_t>(id)] = interner_.intern(shareNames.name(id));
        for (FactCube::Names names : share.nameSets_.keys()) {
            for (int32_t* id : {&names.model, &names.project, &names.branch, &names.effort, &names.entrypoint,
                                &names.serviceTier, &names.stopReason, &names.skill, &names.plugin, &names.mcpServer})
                *id = numbers.id(*id);
            numbers.nameSets.push_back(nameSets_.insert(names).first);
        }
        for (const FactCube::ToolKey& key : share.toolKeys_.keys())
            numbers.toolKeys.push_back(toolKeys_.insert(FactCube::ToolKey{numbers.nameSets[key.names], numbers.id(key.name),
                                                                         numbers.id(key.detail), key.isServer})
                                           .first);
        return numbers;
    }

    void absorbUsageRows(RowGrouper& share, const ShareNumbers& numbers) {
        for (const FactCube::Row& from : share.rows_) {
            FactCube::Row& row = rows_[usageRow(from.quarterHour, numbers.id(from.session), numbers.id(from.agent),
                                                numbers.nameSets[from.names], from.firstMillis())];
            usageSums_.add(row.measure, from.measure, share.usageSums_);
            row.firstOffset = std::min(row.firstOffset, from.firstOffset);
            row.lastOffset = std::max(row.lastOffset, from.lastOffset);
        }
        FactCube::Rows().swap(share.rows_);
    }

    void absorbToolRows(RowGrouper& share, const ShareNumbers& numbers) {
        mergeToolRows(toolSlots_, toolRows_, toolSums_, share.toolRows_, share.toolSums_, numbers, toolKeys_.keys());
    }

    void absorbServerRowsAndMetadata(RowGrouper& share, const ShareNumbers& numbers) {
        mergeToolRows(serverSlots_, serverRows_, serverSums_, share.serverRows_, share.serverSums_, numbers,
                      toolKeys_.keys());
        for (auto& [id, meta] : share.agents_) agents_.insert_or_assign(id, std::move(meta));
        for (auto& [id, titles] : share.titles_) titles_.insert_or_assign(id, std::move(titles));
    }

    // Once every share is absorbed.
    void finishShares() { finishRows(); }

    // The usage rows in time order, once all are in: consumers meet the quarter hours of one day
    // together, and the rows of one quarter hour keep the order in which their first turns came.
    void orderUsageRows() {
        if (rowsOrdered_) return;
        putInTimeOrder(rows_);
        rowsOrdered_ = true;
    }
    FactCube::Rows takeRows() { return std::move(rows_); }
    FactCube::ToolRows takeToolRows() { return std::move(toolRows_); }
    FactCube::Keys takeKeys() const { return FactCube::Keys{nameSets_.keys(), toolKeys_.keys()}; }
    FactCube::Agents takeAgents() { return std::move(agents_); }
    FactCube::Titles takeTitles() { return std::move(titles_); }
    const FactCube::Agents& agents() const { return agents_; }
    const FactCube::Titles& titles() const { return titles_; }

private:
    static constexpr int32_t unresolved = -2;

    // Once every turn is grouped: the usage rows in time order with their final measures; the
    // tool rows, then the server rows.
    void finishRows() {
        if (rowsFinished_) return;
        if (!callsSorted_) sortCalls();
        usageSums_.settle(rows_);
        toolSums_.settle(toolRows_);
        serverSums_.settle(serverRows_);
        orderUsageRows();
        reserveAdvised(toolRows_, toolRows_.size() + serverRows_.size());
        toolRows_.insert(toolRows_.end(), serverRows_.begin(), serverRows_.end());
        FactCube::ToolRows().swap(serverRows_);
        // The room reserved for every turn and call is mostly not needed: its pages go back.
        releaseSpareRoom(rows_);
        releaseSpareRoom(toolRows_);
        rowsFinished_ = true;
    }

    // A text as Statement::text reads it: NULL as the empty text, invalid UTF-8 repaired.
    static std::string textOf(const std::optional<std::string_view>& raw) {
        if (!raw) return {};
        return unicode::isValidUtf8(*raw) ? std::string(*raw) : unicode::repairedUtf8(*raw);
    }
    static std::optional<std::string> optionalTextOf(const std::optional<std::string_view>& raw) {
        if (!raw) return std::nullopt;
        return textOf(raw);
    }
    static std::optional<int64_t> optionalNumber(const int64_t* numbers) {
        return numbers[0] != 0 ? std::optional<int64_t>(numbers[1]) : std::nullopt;
    }

    void addAgent(const RowBatch& batch, size_t row) {
        const int64_t* number = &batch.numbers[row * agentLayout.numbers];
        const size_t texts = row * agentLayout.texts;
        FactCube::AgentMeta meta;
        meta.type = textOf(batch.text(texts + 1));
        meta.parentSession = optionalTextOf(batch.text(texts + 2));
        meta.status = optionalTextOf(batch.text(texts + 3));
        meta.durationMs = optionalNumber(number);
        meta.toolUses = optionalNumber(number + 2);
        agents_.insert_or_assign(textOf(batch.text(texts)), std::move(meta));
    }

    void addTitle(const RowBatch& batch, size_t row) {
        const size_t texts = row * titleLayout.texts;
        titles_.insert_or_assign(textOf(batch.text(texts)),
                                 SessionTitles{optionalTextOf(batch.text(texts + 1)), optionalTextOf(batch.text(texts + 2))});
    }

    void addCall(const RowBatch& batch, size_t row) {
        auto intern = [&](std::string_view raw) { return callNames_.intern(raw); };
        ToolCallEntry entry;
        entry.turnId = batch.numbers[row * callLayout.numbers];
        const size_t texts = row * callLayout.texts;
        entry.name = callName_.id(batch.text(texts).value_or(std::string_view()), intern);  // never NULL
        if (const auto detail = batch.text(texts + 1)) entry.detail = callDetail_.id(*detail, intern);
        if (!calls_.empty() && entry.turnId < calls_.back().turnId) callsInTurnOrder_ = false;
        makeRoom(calls_);
        calls_.push_back(entry);
        if (static_cast<size_t>(entry.name) >= callsByName_.size()) callsByName_.resize(static_cast<size_t>(entry.name) + 1);
        ++callsByName_[static_cast<size_t>(entry.name)];
    }

    // Once every call is read: the calls in turn order, the calls of one turn in table order.
    void sortCalls() {
        if (!callsInTurnOrder_)
            std::stable_sort(calls_.begin(), calls_.end(),
                             [](const ToolCallEntry& a, const ToolCallEntry& b) { return a.turnId < b.turnId; });
        callsSorted_ = true;
        callIds_.assign(static_cast<size_t>(callNames_.count()), unresolved);
        // A tool row per call at most and a server row per MCP call: room for them now saves
        // growing the largest tables by copying, which faults in and fills twice the memory.
        size_t mcpCalls = 0;
        for (size_t name = 0; name < callsByName_.size(); ++name)
            if (callNames_.name(static_cast<int32_t>(name)).starts_with("mcp__")) mcpCalls += callsByName_[name];
        reserveAdvised(toolRows_, calls_.size() + mcpCalls);
        reserveAdvised(serverRows_, mcpCalls);
    }

    // The number of a name set, made when new; consecutive turns mostly repeat theirs.
    uint32_t nameSetOf(const FactCube::Names& names, FactCube::Names& last, uint32_t& lastNumber, bool& known) {
        if (known && names == last) return lastNumber;
        lastNumber = nameSets_.insert(names).first;
        last = names;
        known = true;
        return lastNumber;
    }

    void addTurn(const RowBatch& batch, size_t row) {
        const int64_t* number = &batch.numbers[row * turnLayout.numbers];
        const size_t texts = row * turnLayout.texts;
        const int64_t turnId = number[0];
        const int64_t ts = number[1];
        const int64_t quarter = QuarterHours::of(ts);
        auto intern = [&](std::string_view raw) { return internStored(interner_, raw); };
        std::array<int32_t, 12> ids;
        for (size_t i = 0; i < ids.size(); ++i) {
            const std::optional<std::string_view> text = batch.text(texts + i);
            ids[i] = text ? texts_[i].id(*text, intern) : NameInterner::none;
        }
        const FactCube::Names names{ids[1], ids[2], ids[3], ids[5], ids[6], ids[7],
                                    ids[8], ids[9], ids[10], ids[11], number[2] != 0};

        RawMeasure measure;
        measure.turns = 1;
        measure.tokens.input = number[3];
        measure.tokens.output = number[4];
        measure.tokens.cacheRead = number[5];
        measure.tokens.cacheWrite = number[6];
        measure.tokens.cacheWrite5m = number[7];
        measure.tokens.cacheWrite1h = number[8];
        measure.thinking = number[9];
        measure.webSearches = number[10];
        measure.webFetches = number[11];
        measure.errors = number[12];
        measure.thinkingRecorded = number[13];
        measure.webRecorded = number[14];
        const int64_t toolCalls = number[15];

        const uint32_t nameSet = nameSetOf(names, lastNames_, lastNameSet_, hasLastNames_);
        FactCube::Row& usage = rows_[usageRow(quarter, ids[0], ids[4], nameSet, ts)];
        usageSums_.add(usage.measure, measure, toolCalls);
        const uint32_t offset = offsetInQuarter(quarter, ts);
        usage.firstOffset = std::min(usage.firstOffset, offset);
        usage.lastOffset = std::max(usage.lastOffset, offset);

        if (!takeCalls(turnId)) return;
        // Each distinct tool and detail, and each MCP server, is one row in which the turn counts
        // once, with the number of its calls.
        const FactCube::Names contextNames{ids[1], ids[2], ids[3], ids[5], ids[6]};
        const Context context{quarter, nameSetOf(contextNames, lastContext_, lastContextSet_, hasLastContext_)};
        const uint64_t contextHash = hashOf(context);
        servers_.clear();
        for (const TurnCalls& tool : turnCalls_) {
            addToolRow(toolSlots_, toolRows_, toolSums_, context, contextHash, toolKeyOf(context.names, tool, false), measure,
                       tool.calls);
            const int32_t server = serverOf(tool.name);
            if (server == NameInterner::none) continue;
            auto found = std::find_if(servers_.begin(), servers_.end(), [&](const TurnCalls& c) { return c.name == server; });
            if (found == servers_.end())
                servers_.push_back(TurnCalls{server, NameInterner::none, tool.calls});
            else
                found->calls = saturatingAdd(found->calls, tool.calls);
        }
        for (const TurnCalls& server : servers_)
            addToolRow(serverSlots_, serverRows_, serverSums_, context, contextHash, toolKeyOf(context.names, server, true),
                       measure, server.calls);
    }

    // An instant's distance from the start of its quarter hour, which fits 32 bits.
    static uint32_t offsetInQuarter(int64_t quarter, int64_t ts) {
        return static_cast<uint32_t>(saturatingSubtract(ts, QuarterHours::start(quarter)));
    }

    // The number of the usage row of a turn's grouping, made when new.
    uint32_t usageRow(int64_t quarter, int32_t session, int32_t agent, uint32_t nameSet, int64_t ts) {
        // Consecutive turns mostly fall in the row of the turn before.
        if (hasLast_ && quarter == lastQuarter_ && session == lastSession_ && agent == lastAgent_ && nameSet == lastSet_)
            return lastRow_;
        const uint64_t group = mixBits(mixBits(static_cast<uint64_t>(quarter)) ^ static_cast<uint32_t>(session));
        const uint64_t rest = mixBits(pair(agent, static_cast<int32_t>(nameSet)));
        const uint32_t number = usageSlots_.findOrAdd(group, rest, rows_.size(), [&](uint32_t candidate) {
            const FactCube::Row& row = rows_[candidate];
            return row.quarterHour == quarter && row.session == session && row.agent == agent && row.names == nameSet;
        });
        if (number == rows_.size()) {
            FactCube::Row row;
            row.quarterHour = quarter;
            row.session = session;
            row.agent = agent;
            row.names = nameSet;
            row.firstOffset = row.lastOffset = offsetInQuarter(quarter, ts);
            makeRoom(rows_);
            rows_.push_back(row);
        }
        hasLast_ = true;
        lastQuarter_ = quarter;
        lastSession_ = session;
        lastAgent_ = agent;
        lastSet_ = nameSet;
        lastRow_ = number;
        return number;
    }

    // The turn's calls into turnCalls_, counted per tool and detail; false when it has none.
    bool takeCalls(int64_t turnId) {
        // Both run in turn-id order, so the turn's calls are at or after the cursor.
        if (nextCall_ > 0 && calls_[nextCall_ - 1].turnId >= turnId)  // only if ids ever went back
            nextCall_ = static_cast<size_t>(
                std::lower_bound(calls_.begin(), calls_.end(), turnId,
                                 [](const ToolCallEntry& entry, int64_t id) { return entry.turnId < id; }) -
                calls_.begin());
        while (nextCall_ < calls_.size() && calls_[nextCall_].turnId < turnId) ++nextCall_;
        if (nextCall_ == calls_.size() || calls_[nextCall_].turnId != turnId) return false;
        turnCalls_.clear();
        for (; nextCall_ < calls_.size() && calls_[nextCall_].turnId == turnId; ++nextCall_) {
            const int32_t name = globalName(calls_[nextCall_].name);
            const int32_t detail = globalName(calls_[nextCall_].detail);
            auto found = std::find_if(turnCalls_.begin(), turnCalls_.end(),
                                      [&](const TurnCalls& c) { return c.name == name && c.detail == detail; });
            if (found == turnCalls_.end())
                turnCalls_.push_back(TurnCalls{name, detail, 1});
            else
                ++found->calls;
        }
        return true;
    }

    // The calling context of a turn's tool rows: its quarter hour and the set of its model,
    // project, branch, effort and entry point.
    struct Context {
        int64_t quarter = 0;
        uint32_t names = 0;
    };

    static uint64_t hashOf(const Context& context) {
        return mixBits(mixBits(static_cast<uint64_t>(context.quarter)) ^ context.names);
    }

    // Tool rows of a share: each finds or makes its row here under the same quarter hour and
    // the key its key is numbered as here.
    static void mergeToolRows(RowSlots& slots, FactCube::ToolRows& rows, MeasureSums& sums, FactCube::ToolRows& from,
                              const MeasureSums& fromSums, const ShareNumbers& numbers,
                              const std::vector<FactCube::ToolKey>& keys) {
        reserveAdvised(rows, rows.size() + from.size());
        for (const FactCube::ToolRow& row : from) {
            const uint32_t key = numbers.toolKeys[row.tool];
            const Context context{row.quarterHour, keys[key].names};
            const WideMeasure measure = fromSums.valueOf(row.measure);
            addToolRow(slots, rows, sums, context, hashOf(context), key, measure.raw, measure.extra);
        }
        FactCube::ToolRows().swap(from);
    }

    static void addToolRow(RowSlots& slots, FactCube::ToolRows& rows, MeasureSums& sums, const Context& context,
                           uint64_t contextHash, uint32_t key, const RawMeasure& measure, int64_t calls) {
        const uint32_t number = slots.findOrAdd(contextHash, mixBits(key), rows.size(), [&](uint32_t candidate) {
            const FactCube::ToolRow& row = rows[candidate];
            return row.tool == key && row.quarterHour == context.quarter;
        });
        if (number == rows.size()) {
            FactCube::ToolRow row;
            row.quarterHour = context.quarter;
            row.tool = key;
            makeRoom(rows);
            rows.push_back(row);
        }
        sums.add(rows[number].measure, measure, calls);
    }

    uint32_t toolKeyOf(uint32_t context, const TurnCalls& call, bool isServer) {
        return toolKeys_.insert(FactCube::ToolKey{context, call.name, call.detail, isServer}).first;
    }

    // The cube's id of a text the calls' interner numbered, interned on first use.
    int32_t globalName(int32_t callId) {
        if (callId < 0) return NameInterner::none;
        int32_t& id = callIds_[static_cast<size_t>(callId)];
        if (id == unresolved) id = internStored(interner_, callNames_.name(callId));
        return id;
    }

    // The interned MCP server of an interned tool name (as ToolNames decides it), or none.
    int32_t serverOf(int32_t name) {
        if (name < 0) return NameInterner::none;
        const auto slot = static_cast<size_t>(name);
        if (slot >= serverOfName_.size()) serverOfName_.resize(slot + 1, unresolved);
        if (serverOfName_[slot] == unresolved) {
            const std::optional<std::string> server = ToolNames::mcpServer(interner_.name(name));
            serverOfName_[slot] = server ? interner_.intern(*server) : NameInterner::none;
        }
        return serverOfName_[slot];
    }

    // Stable by quarter hour, in place. The quarters of a store mostly span a few years, so
    // counting them places every row in two passes; a wider span is sorted.
    static void putInTimeOrder(FactCube::Rows& rows) {
        if (std::is_sorted(rows.begin(), rows.end(),
                           [](const FactCube::Row& a, const FactCube::Row& b) { return a.quarterHour < b.quarterHour; }))
            return;
        const auto [lowest, highest] = std::minmax_element(
            rows.begin(), rows.end(), [](const FactCube::Row& a, const FactCube::Row& b) { return a.quarterHour < b.quarterHour; });
        const int64_t first = lowest->quarterHour;
        const uint64_t span = static_cast<uint64_t>(highest->quarterHour) - static_cast<uint64_t>(first) + 1;
        std::vector<uint32_t> place(rows.size());  // where each row goes
        if (span <= std::max<uint64_t>(rows.size() * 4, 1 << 20)) {
            std::vector<uint32_t> next(static_cast<size_t>(span) + 1, 0);
            for (const FactCube::Row& row : rows) ++next[static_cast<size_t>(row.quarterHour - first) + 1];
            for (size_t i = 1; i < next.size(); ++i) next[i] += next[i - 1];
            for (size_t i = 0; i < rows.size(); ++i) place[i] = next[static_cast<size_t>(rows[i].quarterHour - first)]++;
        } else {
            std::vector<std::pair<int64_t, uint32_t>> keys;
            keys.reserve(rows.size());
            for (size_t i = 0; i < rows.size(); ++i) keys.emplace_back(rows[i].quarterHour, static_cast<uint32_t>(i));
            std::sort(keys.begin(), keys.end());  // by quarter, then by position: stable
            for (size_t i = 0; i < keys.size(); ++i) place[keys[i].second] = static_cast<uint32_t>(i);
        }
        // Cycle by cycle, rather than into a second table as large; the rows a few steps ahead
        // are fetched early, since each step's row lies anywhere in the table.
        for (size_t start = 0; start < rows.size(); ++start) {
            if (place[start] == start) continue;
            FactCube::Row moving = rows[start];
            size_t to = place[start];
            place[start] = static_cast<uint32_t>(start);
            while (to != start) {
                const size_t next = place[to];
                const size_t later = place[next];
                __builtin_prefetch(&rows[later]);
                __builtin_prefetch(reinterpret_cast<const char*>(&rows[later]) + 64);
                std::swap(moving, rows[to]);
                place[to] = static_cast<uint32_t>(to);
                to = next;
            }
            rows[start] = moving;
        }
    }

    NameInterner& interner_;
    const bool oneShare_;
    FlatIndex<FactCube::Names, NamesHash> nameSets_;
    FlatIndex<FactCube::ToolKey, ToolKeyHash> toolKeys_;
    FactCube::Names lastNames_, lastContext_;
    uint32_t lastNameSet_ = 0, lastContextSet_ = 0;
    bool hasLastNames_ = false, hasLastContext_ = false;

    // The tool calls, their texts numbered apart until a turn takes them.
    NameInterner callNames_;
    TextColumn<16> callName_;
    TextColumn<4> callDetail_;
    Table<ToolCallEntry> calls_;
    std::vector<size_t> callsByName_;
    bool callsInTurnOrder_ = true;
    bool callsSorted_ = false;
    std::vector<int32_t> callIds_;  // calls' interner id to the cube's, or unresolved
    size_t nextCall_ = 0;
    std::vector<TurnCalls> turnCalls_;
    std::vector<TurnCalls> servers_;
    std::vector<int32_t> serverOfName_;

    std::array<TextColumn<4>, 12> texts_;
    FactCube::Rows rows_;
    MeasureSums usageSums_;
    RowSlots usageSlots_;
    bool hasLast_ = false;
    int64_t lastQuarter_ = 0;
    int32_t lastSession_ = 0, lastAgent_ = 0;
    uint32_t lastSet_ = 0;
    uint32_t lastRow_ = 0;

    FactCube::ToolRows toolRows_;
    FactCube::ToolRows serverRows_;
    MeasureSums toolSums_;
    MeasureSums serverSums_;
    RowSlots toolSlots_;
    RowSlots serverSlots_;

    bool rowsFinished_ = false;
    bool rowsOrdered_ = false;

    FactCube::Agents agents_;
    FactCube::Titles titles_;
};

// Hands full batches to a thread that groups them while this one reads on: in a complete load,
// reading SQLite and grouping take about as long each.
class GroupingThread {
public:
    explicit GroupingThread(RowGrouper& grouper) : grouper_(grouper) {
        for (RowBatch& batch : batches_) free_.push_back(&batch);
        filling_ = takeFree();
        thread_ = std::thread([this] { work(); });
    }
    ~GroupingThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;  // when still running, the load failed
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    GroupingThread(const GroupingThread&) = delete;
    GroupingThread& operator=(const GroupingThread&) = delete;

    RowBatch& filling() { return *filling_; }

    // Queues the filled batch; a failure of the grouping so far comes out here.
    void submit() {
        {
            std::lock_guard lock(mutex_);
            queued_.push_back(filling_);
        }
        changed_.notify_all();
        filling_ = takeFree();
    }

    // Waits until every batch is grouped; a failure of the grouping comes out here.
    void finish() {
        if (filling_->rows > 0) submit();
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    RowBatch* takeFree() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || failure_; });
        if (failure_) std::rethrow_exception(failure_);
        RowBatch* batch = free_.back();
        free_.pop_back();
        return batch;
    }

    void work() {
        detail::nameCurrentThread("qm.cube");
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return !queued_.empty() || ending_ || stopping_; });
            if (stopping_) return;
            const bool last = queued_.empty();  // ending, every batch grouped
            RowBatch* batch = last ? nullptr : queued_.front();
            if (!last) queued_.pop_front();
            lock.unlock();
            try {
                if (last) {
                    grouper_.finish();
                    return;
                }
                grouper_.add(*batch);
            } catch (...) {
                lock.lock();
                failure_ = std::current_exception();
                changed_.notify_all();
                return;
            }
            batch->clear();
            lock.lock();
            free_.push_back(batch);
            changed_.notify_all();
        }
    }

    RowGrouper& grouper_;
    std::array<RowBatch, 4> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RowBatch*> free_;
    std::deque<RowBatch*> queued_;
    RowBatch* filling_ = nullptr;
    bool ending_ = false;    // no batch follows the queued ones
    bool stopping_ = false;  // abandoned: stop at once
    std::exception_ptr failure_;
    std::thread thread_;
};

// Receives the rows from the row functions and copies them into batches for the grouping, on a
// thread of its own for a complete load.
class RowReader {
public:
    RowReader(NameInterner& interner, const FactCube::Keys& keys, bool storedAsUtf8, bool groupAside,
              bool oneShare = false)
        : grouper_(interner, keys, oneShare), storedAsUtf8_(storedAsUtf8) {
        if (!groupAside) return;
        try {
            grouping_.emplace(grouper_);
        } catch (const std::system_error&) {
            // No thread to be had: grouping here is slower, not wrong.
        }
    }

    RowGrouper& grouper() { return grouper_; }

    // Receives the columns of a row of `kind`.
    template <RowKind kind>
    void add(sqlite3_value** values) {
        RowBatch& batch = filling(kind);
        if constexpr (kind == RowKind::call) {
            batch.numbers[batch.rows * callLayout.numbers] = sqlite3_value_int64(values[0]);
            const size_t text = batch.rows * callLayout.texts;
            putText(batch, text, values[1]);
            putText(batch, text + 1, values[2]);
        } else if constexpr (kind == RowKind::turn) {
            int64_t* number = &batch.numbers[batch.rows * turnLayout.numbers];
            number[0] = sqlite3_value_int64(values[0]);
            number[1] = sqlite3_value_int64(values[1]);
            number[2] = sqlite3_value_int64(values[6]);
            for (int column = 15; column < turnLayout.columns; ++column)
                number[column - 12] = sqlite3_value_int64(values[column]);
            const size_t text = batch.rows * turnLayout.texts;
            for (size_t i = 0; i < 4; ++i) putText(batch, text + i, values[2 + i]);
            for (size_t i = 4; i < 12; ++i) putText(batch, text + i, values[3 + i]);
        } else if constexpr (kind == RowKind::agent) {
            int64_t* number = &batch.numbers[batch.rows * agentLayout.numbers];
            putOptionalNumber(number, values[4]);
            putOptionalNumber(number + 2, values[5]);
            const size_t text = batch.rows * agentLayout.texts;
            for (size_t i = 0; i < 4; ++i) putText(batch, text + i, values[i]);
        } else {
            const size_t text = batch.rows * titleLayout.texts;
            for (size_t i = 0; i < 3; ++i) putText(batch, text + i, values[i]);
        }
        ++batch.rows;
        if (batch.full()) hand();
    }

    // Groups what is left and waits for the grouping.
    void finish() {
        if (grouping_) {
            grouping_->finish();
            grouping_.reset();
            return;
        }
        if (own_.rows > 0) grouper_.add(own_);
        own_.clear();
        grouper_.finish();
    }

private:
    // The batch to fill with rows of one kind; a batch holds one kind only.
    RowBatch& filling(RowKind kind) {
        RowBatch* batch = grouping_ ? &grouping_->filling() : &own_;
        if (batch->rows > 0 && batch->kind != kind) {
            hand();
            batch = grouping_ ? &grouping_->filling() : &own_;
        }
        batch->kind = kind;
        return *batch;
    }

    void hand() {
        if (grouping_) {
            grouping_->submit();
        } else {
            grouper_.add(own_);
            own_.clear();
        }
    }

    static void putOptionalNumber(int64_t* number, sqlite3_value* value) {
        const bool present = sqlite3_value_type(value) != SQLITE_NULL;
        number[0] = present ? 1 : 0;
        number[1] = present ? sqlite3_value_int64(value) : 0;
    }

    // Copies a text column's value as a text column reads it. In a UTF-8 database texts and
    // blobs are taken as stored, without the copy that adding a terminator costs; only an empty
    // value needs its type asked to tell it from NULL.
    void putText(RowBatch& batch, size_t index, sqlite3_value* value) {
        if (storedAsUtf8_) {
            if (const void* data = sqlite3_value_blob(value))  // numbers come as their text
                batch.putText(index, {static_cast<const char*>(data), static_cast<size_t>(sqlite3_value_bytes(value))});
            else if (sqlite3_value_type(value) == SQLITE_NULL)
                batch.putNull(index);
            else
                batch.putText(index, {});
            return;
        }
        if (sqlite3_value_type(value) == SQLITE_NULL) {
            batch.putNull(index);
            return;
        }
        const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
        batch.putText(index, data ? std::string_view(data, static_cast<size_t>(sqlite3_value_bytes(value))) : std::string_view());
    }

    RowGrouper grouper_;
    const bool storedAsUtf8_;
    RowBatch own_;  // the batch when grouping here
    std::optional<GroupingThread> grouping_;  // last: stopped before the grouper goes
};

// What a row function hands back to the loader: the reader, and the first failure inside it.
struct LoaderCall {
    RowReader& reader;
    std::exception_ptr failure;
};

template <RowKind kind, const RowLayout& layout>
void rowFunction(sqlite3_context* context, int count, sqlite3_value** values) {
    auto* call = static_cast<LoaderCall*>(sqlite3_value_pointer(values[0], loaderPointerType));
    if (!call || count != layout.columns + 1) {
        sqlite3_result_error(context, "The fact cube's row function was called outside the cube loader.", -1);
        return;
    }
    if (call->failure) {
        sqlite3_result_error(context, "The fact cube load failed.", -1);
        return;
    }
    try {
        call->reader.add<kind>(values + 1);
    } catch (...) {
        call->failure = std::current_exception();
        sqlite3_result_error(context, "The fact cube load failed.", -1);
    }
}

// Steps a row-function statement to its end with the reader bound; a failure inside the reader
// comes out as itself rather than as SQLite's error.
void runLoader(Statement& statement, RowReader& reader) {
    LoaderCall call{reader, nullptr};
    const int code = sqlite3_bind_pointer(statement.handle(), 1, &call, loaderPointerType, nullptr);
    if (code != SQLITE_OK)
        throw StoreError::sqlite(code, sqlite3_errmsg(sqlite3_db_handle(statement.handle())), statement.sql());
    try {
        statement.run();
    } catch (...) {
        sqlite3_clear_bindings(statement.handle());
        if (call.failure) std::rethrow_exception(call.failure);
        throw;
    }
    sqlite3_clear_bindings(statement.handle());  // the pointer dies with this call
}

// Whether a text column holds `expected` as Statement::text would read it.
bool textEquals(const Statement& statement, int column, const std::string& expected) {
    const std::string_view raw = statement.rawText(column);
    return unicode::isValidUtf8(raw) ? raw == expected : unicode::repairedUtf8(raw) == expected;
}

bool optionalTextEquals(const Statement& statement, int column, const std::optional<std::string>& expected) {
    if (statement.isNull(column)) return !expected;
    return expected && textEquals(statement, column, *expected);
}

bool optionalInt64Equals(const Statement& statement, int column, const std::optional<int64_t>& expected) {
    return statement.optionalInt64(column) == expected;
}

// The key of a map row read by Statement::text, into `key`, when it is a valid text: only such
// keys are known to be distinct, so only then can rows be matched one to one with entries.
bool readDistinctKey(const Statement& statement, std::string& key) {
    if (sqlite3_column_type(statement.handle(), 0) != SQLITE_TEXT) return false;
    const std::string_view raw = statement.rawText(0);
    if (!unicode::isValidUtf8(raw)) return false;
    key.assign(raw);
    return true;
}

// Registers the loader's row functions on a connection; whether texts are stored as UTF-8.
bool registerRowFunctions(SQLiteConnection& connection) {
    Statement encoding = connection.prepare("PRAGMA encoding");
    sqlite3* database = sqlite3_db_handle(encoding.handle());
    const bool storedAsUtf8 = encoding.step() && encoding.rawText(0) == "UTF-8";
    struct Function {
        const RowLayout& layout;
        void (*body)(sqlite3_context*, int, sqlite3_value**);
    };
    const Function functions[] = {
        {callLayout, rowFunction<RowKind::call, callLayout>},
        {turnLayout, rowFunction<RowKind::turn, turnLayout>},
        {agentLayout, rowFunction<RowKind::agent, agentLayout>},
        {titleLayout, rowFunction<RowKind::title, titleLayout>},
    };
    for (const Function& function : functions) {
        // Busy means the function is already there (another reader on this connection made it
        // while a statement runs); it is the same function.
        const int code = sqlite3_create_function_v2(database, function.layout.function, function.layout.columns + 1,
                                                    SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, function.body,
                                                    nullptr, nullptr, nullptr);
        if (code != SQLITE_OK && code != SQLITE_BUSY)
            throw StoreError::sqlite(code, sqlite3_errmsg(database), function.layout.function);
    }
    return storedAsUtf8;
}

StoreReader::PendingChanges readPendingChanges(SQLiteConnection& connection, int64_t after) {
    int64_t latest = 0;
    {
        Statement statement = connection.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'changes'");
        if (statement.step()) latest = statement.int64(0);
    }
    if (after >= latest) return StoreReader::PendingChanges{after, std::nullopt, true};
    Statement statement = connection.prepare("SELECT MIN(seq), MIN(min_ts) FROM changes WHERE seq > ?").bind(after);
    StoreReader::PendingChanges pending;
    pending.latestSeq = latest;
    if (statement.step()) {
        const std::optional<int64_t> firstSeq = statement.optionalInt64(0);
        pending.earliestTimestamp = statement.optionalInt64(1);
        pending.isContiguous = firstSeq && *firstSeq == after + 1;  // after < latest, so no overflow
    } else {
        pending.isContiguous = false;
    }
    return pending;
}

// Runs the tasks at once, the last on this thread, and rethrows the first failure once all are done.
void runTogether(const std::vector<std::function<void()>>& tasks) {
    std::vector<std::exception_ptr> failures(tasks.size());
    auto run = [&](size_t i) {
        try {
            tasks[i]();
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(tasks.size());  // nothing may throw between starting and joining them
    for (size_t i = 0; i + 1 < tasks.size(); ++i) {
        try {
            threads.emplace_back(run, i);
        } catch (const std::system_error&) {
            run(i);  // no thread to be had: slower, not wrong
        }
    }
    if (!tasks.empty()) run(tasks.size() - 1);
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

// Read connections that all see one snapshot of the database file: a write lock held while they
// start keeps any commit from falling between them. None when the lock is not to be had at once
// (a writer is busy, the file is read-only) or the database is no file.
std::vector<std::unique_ptr<SQLiteConnection>> openOnOneSnapshot(const std::string& path, size_t count) {
    constexpr int lockWaitMillis = 100;
    std::vector<std::unique_ptr<SQLiteConnection>> readers;
    // The lock's connection could create the file: not where it is gone.
    std::error_code error;
    if (path.empty() || path == ":memory:" || !std::filesystem::is_regular_file(path, error)) return readers;
    try {
        SQLiteConnection lock(path, false);
        lock.execute("PRAGMA busy_timeout = " + std::to_string(lockWaitMillis));
        lock.execute("BEGIN IMMEDIATE");
        for (size_t i = 0; i < count; ++i) {
            auto reader = std::make_unique<SQLiteConnection>(path, true);
            // A share reads its rows once, in order: a few pages of cache do, and the memory its
            // thread would take for more stays with that thread's allocator after the load.
            reader->execute("PRAGMA cache_size = -256");
            reader->execute("BEGIN");
            reader->prepare("SELECT COUNT(*) FROM sqlite_schema").step();  // the snapshot starts with a read
            readers.push_back(std::move(reader));
        }
        lock.execute("ROLLBACK");
    } catch (const StoreError&) {
        readers.clear();
    }
    return readers;
}

int64_t systemNowMillis() {
    using namespace std::chrono;
    return std::chrono::floor<milliseconds>(system_clock::now()).time_since_epoch().count();
}

}  // namespace

StoreReader::LoadSplit StoreReader::defaultLoadSplit() {
    constexpr int maxShares = 4;
    constexpr int64_t minTurnsPerShare = 100000;
    const unsigned processors = std::thread::hardware_concurrency();
    return LoadSplit{std::clamp(static_cast<int>(processors / 2), 1, maxShares), minTurnsPerShare};
}

StoreReader::LoadSplit StoreReader::oneShotLoadSplit() {
    // Each share takes two threads (reading and grouping); more shares than processors but two
    // only wait for one another.
    constexpr int maxShares = 8;
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    return LoadSplit{std::clamp(processors >= 4 ? processors - 2 : processors, 1, maxShares),
                     defaultLoadSplit().minTurnsPerShare};
}

StoreReader::StoreReader(SQLiteConnection& connection, NowMillis now)
    : connection_(connection), now_(now ? std::move(now) : NowMillis(systemNowMillis)) {}

StoreReader::PendingChanges StoreReader::pendingChanges(int64_t after) {
    return readPendingChanges(connection_, after);
}

bool StoreReader::prepareRowFunctions() {
    if (!rowFunctions_) {
        storedAsUtf8_ = registerRowFunctions(connection_);
        rowFunctions_ = true;
    }
    return storedAsUtf8_;
}

StoreReader::LoadedRows StoreReader::loadRows(NameInterner& interner, const FactCube::Keys& keys,
                                              const RowSelection& selection) {
    const bool all = !selection.fromQuarter;
    // A complete load groups on a second thread while this one reads; the recent rows of a
    // refresh are few.
    RowReader reader(interner, keys, prepareRowFunctions(), all);
    auto run = [&](const char* sql) {
        Statement statement = connection_.prepare(sql);
        if (selection.fromQuarter) {
            statement.bindAt(2, QuarterHours::start(*selection.fromQuarter));
            if (selection.endQuarter) statement.bindAt(3, QuarterHours::start(*selection.endQuarter));
        }
        runLoader(statement, reader);
    };
    if (all) {
        Statement count = connection_.prepare("SELECT COUNT(*) FROM turns");
        if (count.step()) reader.grouper().expectTurns(static_cast<size_t>(std::max<int64_t>(count.int64(0), 0)));
    }
    if (selection.tools) run(all ? allToolsSql : recentToolsSql);
    run(all ? allTurnsSql : selection.endQuarter ? spanTurnsSql : recentTurnsSql);
    const bool metadata = all && selection.metadata;
    if (metadata) {
        run(allAgentsSql);
        run(allTitlesSql);
    }
    reader.finish();
    LoadedRows loaded;
    loaded.rows = reader.grouper().takeRows();
    loaded.toolRows = reader.grouper().takeToolRows();
    loaded.keys = reader.grouper().takeKeys();
    loaded.agents = metadata ? reader.grouper().takeAgents() : FactCube::Agents{};
    loaded.titles = metadata ? reader.grouper().takeTitles() : FactCube::Titles{};
    return loaded;
}

FactCube::Agents StoreReader::loadAgentMeta() {
    Statement statement = connection_.prepare(agentsSql);
    FactCube::Agents agents;
    while (statement.step()) {
        FactCube::AgentMeta meta;
        meta.type = statement.text(1);
        meta.parentSession = statement.optionalText(2);
        meta.status = statement.optionalText(3);
        meta.durationMs = statement.optionalInt64(4);
        meta.toolUses = statement.optionalInt64(5);
        agents.insert_or_assign(statement.text(0), std::move(meta));
    }
    return agents;
}

std::unordered_map<std::string, SessionTitles> StoreReader::sessionTitles() {
    Statement statement = connection_.prepare(titlesSql);
    std::unordered_map<std::string, SessionTitles> titles;
    while (statement.step())
        titles.insert_or_assign(statement.text(0), SessionTitles{statement.optionalText(1), statement.optionalText(2)});
    return titles;
}

namespace {

// Whether the statement's rows, keyed by their first column, are exactly the map's entries.
template <typename Map, typename SameValue>
bool rowsMatch(Statement& statement, const Map& map, SameValue sameValue) {
    std::string key;
    size_t rows = 0;
    while (statement.step()) {
        if (!readDistinctKey(statement, key)) return false;
        const auto found = map.find(key);
        if (found == map.end() || !sameValue(found->second)) return false;
        ++rows;
    }
    return rows == map.size();
}

}  // namespace

bool StoreReader::agentsUnchanged(const FactCube::Agents& agents) {
    Statement statement = connection_.prepare(agentsSql);
    return rowsMatch(statement, agents, [&](const FactCube::AgentMeta& meta) {
        return textEquals(statement, 1, meta.type) && optionalTextEquals(statement, 2, meta.parentSession) &&
               optionalTextEquals(statement, 3, meta.status) && optionalInt64Equals(statement, 4, meta.durationMs) &&
               optionalInt64Equals(statement, 5, meta.toolUses);
    });
}

bool StoreReader::titlesUnchanged(const FactCube::Titles& titles) {
    Statement statement = connection_.prepare(titlesSql);
    return rowsMatch(statement, titles, [&](const SessionTitles& title) {
        return optionalTextEquals(statement, 1, title.custom) && optionalTextEquals(statement, 2, title.generated);
    });
}

std::shared_ptr<const FactCube::Agents> StoreReader::currentAgents(const FactCube& cube) {
    if (agentsUnchanged(cube.agents())) return cube.sharedAgents();
    return std::make_shared<const FactCube::Agents>(loadAgentMeta());
}

std::shared_ptr<const FactCube::Titles> StoreReader::currentTitles(const FactCube& cube) {
    if (titlesUnchanged(cube.titles())) return cube.sharedTitles();
    return std::make_shared<const FactCube::Titles>(sessionTitles());
}

std::optional<FactCube> StoreReader::loadCubeInShares() {
    if (split_.maxShares < 2) return std::nullopt;
    uint64_t span = 0;
    int64_t firstId = 0;
    {
        // Sizes the split only: the shares' bounds cover every id whatever the snapshot holds.
        Statement bounds = connection_.prepare("SELECT (SELECT MIN(id) FROM turns), (SELECT MAX(id) FROM turns)");
        if (!bounds.step() || !bounds.optionalInt64(0)) return std::nullopt;
        firstId = bounds.int64(0);
        span = static_cast<uint64_t>(bounds.int64(1)) - static_cast<uint64_t>(firstId) + 1;
    }
    const uint64_t perShare = static_cast<uint64_t>(std::max<int64_t>(split_.minTurnsPerShare, 1));
    const size_t shareCount = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(split_.maxShares), span / perShare));
    if (shareCount < 2) return std::nullopt;

    // One more connection reads the agent runs and titles meanwhile.
    const bool usageOnly = scope_.usageOnly;
    const size_t readers = shareCount + (usageOnly ? 0 : 1);
    std::vector<std::unique_ptr<SQLiteConnection>> connections = openOnOneSnapshot(connection_.path(), readers);
    if (connections.empty()) return std::nullopt;

    struct Share {
        SQLiteConnection* connection = nullptr;
        NameInterner ownNames;
        NameInterner* names = &ownNames;
        int64_t firstId = 0;
        int64_t lastId = 0;
        size_t expectedTurns = 0;
        bool turns = true;  // else the agent runs and titles
        std::optional<RowReader> reader;
        std::exception_ptr failure;
    };
    NameInterner interner;
    std::vector<std::unique_ptr<Share>> shares;
    const uint64_t step = span / shareCount;
    for (size_t i = 0; i < readers; ++i) {
        auto share = std::make_unique<Share>();
        share->connection = connections[i].get();
        share->turns = i < shareCount;
        share->firstId = i == 0 ? INT64_MIN : static_cast<int64_t>(static_cast<uint64_t>(firstId) + step * i);
        share->lastId = i + 1 >= shareCount ? INT64_MAX
                                            : static_cast<int64_t>(static_cast<uint64_t>(firstId) + step * (i + 1) - 1);
        share->expectedTurns = static_cast<size_t>(i + 1 == shareCount ? span - step * i : step);
        if (i == 0) share->names = &interner;
        shares.push_back(std::move(share));
    }
    const PendingChanges pending = readPendingChanges(*shares[0]->connection, 0);

    auto load = [usageOnly](Share& share, bool first) {
        try {
            SQLiteConnection& connection = *share.connection;
            RowReader& reader = share.reader.emplace(*share.names, FactCube::Keys{}, registerRowFunctions(connection), true, true);
            auto run = [&](const char* sql) {
                Statement statement = connection.prepare(sql);
                if (share.turns) statement.bind(nullptr, share.firstId, share.lastId);
                runLoader(statement, reader);
            };
            if (share.turns) reader.grouper().expectTurns(share.expectedTurns);  // so they are not copied on the way
            if (first) {
                // The first share gathers every row: room for all of them.
                Statement turns = connection.prepare("SELECT COUNT(*) FROM turns");
                if (turns.step()) reader.grouper().expectTurns(static_cast<size_t>(std::max<int64_t>(turns.int64(0), 0)));
                if (!usageOnly) {
                    Statement calls = connection.prepare("SELECT COUNT(*) FROM turn_tools");
                    if (calls.step())
                        reader.grouper().expectToolRows(2 * static_cast<size_t>(std::max<int64_t>(calls.int64(0), 0)));
                }
            }
            if (share.turns) {
                if (!usageOnly) run(rangeToolsSql);
                run(rangeTurnsSql);
            } else {
                run(allAgentsSql);
                run(allTitlesSql);
            }
            reader.finish();
        } catch (...) {
            share.failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(shares.size());  // nothing may throw between starting and joining them
    for (size_t i = 1; i < shares.size(); ++i) {
        Share& share = *shares[i];
        try {
            threads.emplace_back([&share, &load] {
                detail::nameCurrentThread("qm.cube.share");
                load(share, false);
            });
        } catch (const std::system_error&) {
            load(share, false);  // no thread to be had: slower, not wrong
        }
    }
    load(*shares[0], true);
    for (std::thread& thread : threads) thread.join();
    for (const auto& share : shares)
        if (share->failure) std::rethrow_exception(share->failure);

    RowGrouper& gathered = shares[0]->reader->grouper();
    std::vector<RowGrouper::ShareNumbers> numbers;
    std::vector<RowGrouper*> others;
    gathered.releaseGroupingState(true);
    for (size_t i = 1; i < shares.size(); ++i) {
        RowGrouper& share = shares[i]->reader->grouper();
        share.releaseGroupingState(false);
        numbers.push_back(gathered.numbersOf(shares[i]->ownNames, share));
        others.push_back(&share);
    }
    gathered.expectShares(others);
    auto each = [&](auto&& absorb) {
        return [&, absorb] {
            for (size_t i = 1; i < shares.size(); ++i) absorb(shares[i]->reader->grouper(), numbers[i - 1]);
        };
    };
    using Numbers = RowGrouper::ShareNumbers;
    const auto absorbUsageRows =
        each([&](RowGrouper& share, const Numbers& shareNumbers) { gathered.absorbUsageRows(share, shareNumbers); });
    runTogether({each([&](RowGrouper& share, const Numbers& shareNumbers) { gathered.absorbToolRows(share, shareNumbers); }),
                 [&] {
                     absorbUsageRows();
                     gathered.orderUsageRows();
                 },
                 each([&](RowGrouper& share, const Numbers& shareNumbers) {
                     gathered.absorbServerRowsAndMetadata(share, shareNumbers);
                 })});
    for (size_t i = 1; i < shares.size(); ++i) shares[i]->reader.reset();
    gathered.finishShares();
    FactCube::Rows rows = gathered.takeRows();
    FactCube::ToolRows toolRows = gathered.takeToolRows();
    FactCube::Keys keys = gathered.takeKeys();
    // The names and metadata the cube keeps were made on the shares' threads, among what those
    // threads freed since: copied here, they leave nothing behind there, so all of it can go
    // back. Not for a narrowed load, whose caller only waits for its answer.
    const bool compact = !scope_.usageOnly;
    NameInterner names = compact ? NameInterner(interner) : std::move(interner);
    FactCube::Agents agents = compact ? FactCube::Agents(gathered.agents().begin(), gathered.agents().end())
                                      : gathered.takeAgents();
    FactCube::Titles titles = compact ? FactCube::Titles(gathered.titles().begin(), gathered.titles().end())
                                      : gathered.takeTitles();
    shares.clear();
    connections.clear();
    if (compact) {
        interner = NameInterner();
        memory::releaseFreedMemory();
    }
    names.settle();  // refreshes copy it
    const int64_t refreshFrom = FactCube::refreshStartOfTimeOrdered(rows, now_());
    sharesOfLastLoad_ = static_cast<int>(shareCount);
    return FactCube(std::move(rows), std::move(toolRows), std::move(names), std::move(keys), std::move(agents),
                    std::move(titles), refreshFrom, pending.latestSeq);
}

FactCube StoreReader::loadCube() {
    if (!scope_.usageOnly || !scope_.instants) {
        try {
            if (std::optional<FactCube> cube = loadCubeInShares()) return std::move(*cube);
        } catch (const StoreError&) {
            // The shares' own connections failed where this one may not: load here, as a whole.
        }
    }
    sharesOfLastLoad_ = 1;
    const PendingChanges pending = pendingChanges(0);
    NameInterner interner;
    RowSelection selection;
    selection.tools = selection.metadata = !scope_.usageOnly;
    if (scope_.usageOnly && scope_.instants) {
        // Whole quarter hours, as FactCube::slice widens an interval.
        selection.fromQuarter = QuarterHours::of(scope_.instants->start);
        selection.endQuarter = scope_.instants->end > scope_.instants->start
                                   ? QuarterHours::of(scope_.instants->end - 1) + 1
                                   : *selection.fromQuarter;
    }
    LoadedRows loaded = loadRows(interner, {}, selection);
    interner.settle();  // refreshes copy it
    const int64_t refreshFrom = FactCube::refreshStartOfTimeOrdered(loaded.rows, now_());
    return FactCube(std::move(loaded.rows), std::move(loaded.toolRows), std::move(interner), std::move(loaded.keys),
                    std::move(*loaded.agents), std::move(*loaded.titles), refreshFrom, pending.latestSeq);
}

std::optional<FactCube> StoreReader::refresh(const FactCube& cube) {
    if (scope_.usageOnly) return std::nullopt;  // a narrowed cube is only ever loaded anew
    const PendingChanges pending = pendingChanges(cube.changeSeq());
    if (!pending.isContiguous) return std::nullopt;

    if (!pending.earliestTimestamp) {
        const int64_t refreshFrom = FactCube::refreshStartOfTimeOrdered(cube.rows(), now_());
        auto agents = currentAgents(cube);
        auto titles = currentTitles(cube);
        return FactCube(cube.sharedRows(), cube.sharedToolRows(), cube.sharedInterner(), cube.sharedKeys(),
                        std::move(agents), std::move(titles), refreshFrom, pending.latestSeq);
    }

    if (QuarterHours::of(*pending.earliestTimestamp) < cube.refreshFromQuarter()) return std::nullopt;

    const int64_t from = cube.refreshFromQuarter();
    NameInterner interner = cube.interner();  // existing ids keep their meaning
    // Existing ids and name-set numbers keep their meaning: the kept rows use them.
    LoadedRows reloaded = loadRows(interner, cube.keys(), RowSelection{from, std::nullopt, true, false});

    // The kept rows lead the cube's rows, which are in time order.
    const auto kept = std::partition_point(cube.rows().begin(), cube.rows().end(),
                                           [&](const FactCube::Row& row) { return row.quarterHour < from; });
    FactCube::Rows rows;
    reserveAdvised(rows, static_cast<size_t>(kept - cube.rows().begin()) + reloaded.rows.size());
    populateForWriting(rows.data(), rows.capacity() * sizeof(FactCube::Row));
    rows.insert(rows.end(), cube.rows().begin(), kept);
    rows.insert(rows.end(), reloaded.rows.begin(), reloaded.rows.end());

    FactCube::ToolRows toolRows;
    reserveAdvised(toolRows, cube.toolRows().size() + reloaded.toolRows.size());
    populateForWriting(toolRows.data(), toolRows.capacity() * sizeof(FactCube::ToolRow));
    for (const FactCube::ToolRow& row : cube.toolRows())
        if (row.quarterHour < from) toolRows.push_back(row);
    toolRows.insert(toolRows.end(), reloaded.toolRows.begin(), reloaded.toolRows.end());

    interner.settle();
    const int64_t refreshFrom = FactCube::refreshStartOfTimeOrdered(rows, now_());
    auto agents = currentAgents(cube);
    auto titles = currentTitles(cube);
    return FactCube(std::make_shared<const FactCube::Rows>(std::move(rows)),
                    std::make_shared<const FactCube::ToolRows>(std::move(toolRows)),
                    std::make_shared<const NameInterner>(std::move(interner)),
                    std::make_shared<const FactCube::Keys>(std::move(reloaded.keys)), std::move(agents),
                    std::move(titles), refreshFrom, pending.latestSeq);
}

}  // namespace quendar::core
