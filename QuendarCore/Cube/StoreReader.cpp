#include "Cube/StoreReader.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "Cube/MeasureColumns.h"
#include "Cube/FlatIndex.h"
#include "Cube/QuarterHours.h"
#include "Foundation/Saturating.h"
#include "Foundation/Unicode.h"
#include "Ingest/ToolNames.h"

namespace quendar::core {

namespace {

// The turns are read one by one and grouped here rather than by SQL GROUP BY: SQLite sorts the
// wide grouped records in a temporary tree, which costs several times a plain scan. The
// tool calls are read in turn order beside them, so each turn's own usage is at hand.
constexpr const char* allTurnsSql =
    "SELECT id, ts, session_id, model, project, branch, is_subagent, agent_id,\n"
    "  effort, entrypoint, service_tier, stop_reason, skill, plugin, mcp_server,\n"
    "  input, output, cache_read, cache_write, cache_write_5m, cache_write_1h, thinking, web_search, web_fetch,\n"
    "  is_error, thinking_recorded, web_recorded, tool_calls\n"
    "FROM turns ORDER BY id";
constexpr const char* recentTurnsSql =
    "SELECT id, ts, session_id, model, project, branch, is_subagent, agent_id,\n"
    "  effort, entrypoint, service_tier, stop_reason, skill, plugin, mcp_server,\n"
    "  input, output, cache_read, cache_write, cache_write_5m, cache_write_1h, thinking, web_search, web_fetch,\n"
    "  is_error, thinking_recorded, web_recorded, tool_calls\n"
    "FROM turns WHERE ts >= ? ORDER BY id";
constexpr const char* allToolsSql = "SELECT turn_id, name, detail FROM turn_tools ORDER BY turn_id";
constexpr const char* recentToolsSql =
    "SELECT tt.turn_id, tt.name, tt.detail FROM turn_tools tt JOIN turns s ON s.id = tt.turn_id\n"
    "WHERE s.ts >= ? ORDER BY tt.turn_id";

// Interns text columns, remembering each column's last text: consecutive turns mostly share
// their session, model, project and branch.
class ColumnInterner {
public:
    explicit ColumnInterner(NameInterner& interner) : interner_(interner) {}

    int32_t operator()(const Statement& statement, int column) {
        if (statement.isNull(column)) return NameInterner::none;
        const std::string_view raw = statement.rawText(column);
        Last& last = last_.at(static_cast<size_t>(column));
        if (last.known && last.raw == raw) return last.id;
        int32_t id;
        if (auto found = interner_.find(raw))
            id = *found;  // interned names are valid UTF-8, so an equal text was valid too
        else
            id = unicode::isValidUtf8(raw) ? interner_.intern(raw) : interner_.intern(unicode::repairedUtf8(raw));
        last.known = true;
        last.raw.assign(raw);
        last.id = id;
        return id;
    }

private:
    struct Last {
        bool known = false;
        std::string raw;
        int32_t id = NameInterner::none;
    };
    NameInterner& interner_;
    std::array<Last, 32> last_;
};

void addInto(RawMeasure& sum, const RawMeasure& add) {
    sum.turns = saturatingAdd(sum.turns, add.turns);
    sum.tokens += add.tokens;
    sum.thinking = saturatingAdd(sum.thinking, add.thinking);
    sum.webSearches = saturatingAdd(sum.webSearches, add.webSearches);
    sum.webFetches = saturatingAdd(sum.webFetches, add.webFetches);
    sum.errors = saturatingAdd(sum.errors, add.errors);
    sum.thinkingRecorded = saturatingAdd(sum.thinkingRecorded, add.thinkingRecorded);
    sum.webRecorded = saturatingAdd(sum.webRecorded, add.webRecorded);
}

uint64_t pair(int32_t a, int32_t b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// The grouping of a usage row: quarter hour, the twelve name ids and the subagent flag.
struct UsageKey {
    int64_t quarter = 0;
    std::array<int32_t, 12> ids{};
    bool isSubagent = false;

    friend bool operator==(const UsageKey&, const UsageKey&) = default;
};

struct UsageKeyHash {
    uint64_t operator()(const UsageKey& key) const {
        uint64_t h = mixBits(static_cast<uint64_t>(key.quarter) * 2 + (key.isSubagent ? 1 : 0));
        for (size_t i = 0; i < key.ids.size(); i += 2) h = mixBits(h ^ pair(key.ids[i], key.ids[i + 1]));
        return h;
    }
};

// The grouping of a tool row: quarter hour, calling context, tool (or server) and detail.
struct ToolKey {
    int64_t quarter = 0;
    int32_t model = 0, project = 0, branch = 0, effort = 0, entrypoint = 0, name = 0, detail = 0;
    bool isServer = false;

    friend bool operator==(const ToolKey&, const ToolKey&) = default;
};

struct ToolKeyHash {
    uint64_t operator()(const ToolKey& key) const {
        uint64_t h = mixBits(static_cast<uint64_t>(key.quarter) * 2 + (key.isServer ? 1 : 0));
        h = mixBits(h ^ pair(key.model, key.project));
        h = mixBits(h ^ pair(key.branch, key.effort));
        h = mixBits(h ^ pair(key.entrypoint, key.name));
        return mixBits(h ^ static_cast<uint32_t>(key.detail));
    }
};

// One turn as the tool rows need it.
struct CallingTurn {
    int64_t quarter = 0;
    int32_t model = 0, project = 0, branch = 0, effort = 0, entrypoint = 0;
    RawMeasure measure;
};

// Calls of one tool (or one server) within a turn.
struct TurnCalls {
    int32_t name = 0;
    int32_t detail = 0;
    int64_t calls = 0;
};

class ToolRowsBuilder {
public:
    explicit ToolRowsBuilder(NameInterner& interner) : interner_(interner) {}

    // Adds one turn's calls: each distinct tool and detail, and each MCP server, is one row in
    // which the turn counts once, with the number of its calls.
    void addTurn(const CallingTurn& turn, const std::vector<TurnCalls>& tools) {
        servers_.clear();
        for (const TurnCalls& tool : tools) {
            add(tools_, toolRows_, turn, false, tool.name, tool.detail, tool.calls);
            const int32_t server = serverOf(tool.name);
            if (server == NameInterner::none) continue;
            auto found = std::find_if(servers_.begin(), servers_.end(), [&](const TurnCalls& c) { return c.name == server; });
            if (found == servers_.end())
                servers_.push_back(TurnCalls{server, NameInterner::none, tool.calls});
            else
                found->calls = saturatingAdd(found->calls, tool.calls);
        }
        for (const TurnCalls& server : servers_)
            add(serverIndex_, serverRows_, turn, true, server.name, NameInterner::none, server.calls);
    }

    FactCube::ToolRows finish() {
        toolRows_.insert(toolRows_.end(), serverRows_.begin(), serverRows_.end());
        return std::move(toolRows_);
    }

private:
    using ToolIndex = FlatIndex<ToolKey, ToolKeyHash>;

    void add(ToolIndex& index, FactCube::ToolRows& rows, const CallingTurn& turn, bool isServer, int32_t name,
             int32_t detail, int64_t calls) {
        const ToolKey key{turn.quarter, turn.model, turn.project, turn.branch, turn.effort, turn.entrypoint, name, detail, isServer};
        const auto [number, isNew] = index.insert(key);
        if (isNew) {
            FactCube::ToolRow row;
            row.quarterHour = turn.quarter;
            row.model = turn.model;
            row.project = turn.project;
            row.branch = turn.branch;
            row.effort = turn.effort;
            row.entrypoint = turn.entrypoint;
            row.isServer = isServer;
            row.name = name;
            row.detail = detail;
            rows.push_back(row);
        }
        FactCube::ToolRow& row = rows[number];
        row.calls = saturatingAdd(row.calls, calls);
        addInto(row.measure, turn.measure);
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

    static constexpr int32_t unresolved = -2;

    NameInterner& interner_;
    ToolIndex tools_;
    ToolIndex serverIndex_;
    FactCube::ToolRows toolRows_;
    FactCube::ToolRows serverRows_;
    std::vector<TurnCalls> servers_;
    std::vector<int32_t> serverOfName_;
};

int64_t systemNowMillis() {
    using namespace std::chrono;
    return std::chrono::floor<milliseconds>(system_clock::now()).time_since_epoch().count();
}

}  // namespace

StoreReader::StoreReader(SQLiteConnection& connection, NowMillis now)
    : connection_(connection), now_(now ? std::move(now) : NowMillis(systemNowMillis)) {}

StoreReader::PendingChanges StoreReader::pendingChanges(int64_t after) {
    int64_t latest = 0;
    {
        Statement statement = connection_.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'changes'");
        if (statement.step()) latest = statement.int64(0);
    }
    if (after >= latest) return PendingChanges{after, std::nullopt, true};
    Statement statement = connection_.prepare("SELECT MIN(seq), MIN(min_ts) FROM changes WHERE seq > ?").bind(after);
    PendingChanges pending;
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

StoreReader::LoadedRows StoreReader::loadRows(NameInterner& interner, std::optional<int64_t> fromQuarter) {
    Statement turns = connection_.prepare(fromQuarter ? recentTurnsSql : allTurnsSql);
    Statement tools = connection_.prepare(fromQuarter ? recentToolsSql : allToolsSql);
    if (fromQuarter) {
        turns.bind(QuarterHours::start(*fromQuarter));
        tools.bind(QuarterHours::start(*fromQuarter));
    }

    ColumnInterner intern(interner);
    ColumnInterner internTool(interner);  // its own memo: tool names repeat apart from the turns' texts
    FlatIndex<UsageKey, UsageKeyHash> usageIndex;
    LoadedRows loaded;
    ToolRowsBuilder toolRows(interner);
    std::vector<TurnCalls> calls;
    UsageKey lastKey;
    size_t lastRow = SIZE_MAX;
    bool toolPending = tools.step();

    while (turns.step()) {
        const int64_t turnId = turns.int64(0);
        const int64_t ts = turns.int64(1);
        UsageKey key;
        key.quarter = QuarterHours::of(ts);
        for (int column = 2; column <= 5; ++column) key.ids[static_cast<size_t>(column - 2)] = intern(turns, column);
        key.isSubagent = turns.int64(6) != 0;
        for (int column = 7; column <= 14; ++column) key.ids[static_cast<size_t>(column - 3)] = intern(turns, column);

        RawMeasure measure;
        measure.turns = 1;
        measure.tokens = readTokenCounts(turns, 15);
        measure.thinking = turns.int64(21);
        measure.webSearches = turns.int64(22);
        measure.webFetches = turns.int64(23);
        measure.errors = turns.int64(24);
        measure.thinkingRecorded = turns.int64(25);
        measure.webRecorded = turns.int64(26);
        const int64_t toolCalls = turns.int64(27);

        // Consecutive turns mostly fall in the row of the turn before.
        const bool sameRow = lastRow != SIZE_MAX && key == lastKey;
        const auto [number, isNew] = sameRow ? std::pair<uint32_t, bool>(static_cast<uint32_t>(lastRow), false)
                                             : usageIndex.insert(key);
        lastKey = key;
        lastRow = number;
        if (isNew) {
            FactCube::Row row;
            row.quarterHour = key.quarter;
            row.session = key.ids[0];
            row.model = key.ids[1];
            row.project = key.ids[2];
            row.branch = key.ids[3];
            row.isSubagent = key.isSubagent;
            row.agent = key.ids[4];
            row.effort = key.ids[5];
            row.entrypoint = key.ids[6];
            row.serviceTier = key.ids[7];
            row.stopReason = key.ids[8];
            row.skill = key.ids[9];
            row.plugin = key.ids[10];
            row.mcpServer = key.ids[11];
            row.firstMillis = ts;
            row.lastMillis = ts;
            loaded.rows.push_back(row);
        }
        FactCube::Row& row = loaded.rows[number];
        addInto(row.measure, measure);
        row.toolCalls = saturatingAdd(row.toolCalls, toolCalls);
        row.firstMillis = std::min(row.firstMillis, ts);
        row.lastMillis = std::max(row.lastMillis, ts);

        // The tool calls of this turn: both statements run in turn-id order.
        while (toolPending && tools.int64(0) < turnId) toolPending = tools.step();
        calls.clear();
        while (toolPending && tools.int64(0) == turnId) {
            const int32_t name = internTool(tools, 1);
            const int32_t detail = internTool(tools, 2);
            auto found = std::find_if(calls.begin(), calls.end(),
                                      [&](const TurnCalls& c) { return c.name == name && c.detail == detail; });
            if (found == calls.end())
                calls.push_back(TurnCalls{name, detail, 1});
            else
                ++found->calls;
            toolPending = tools.step();
        }
        if (!calls.empty())
            toolRows.addTurn(CallingTurn{key.quarter, key.ids[1], key.ids[2], key.ids[3], key.ids[5], key.ids[6], measure},
                             calls);
    }
    // Rows in time order, so consumers meet the quarter hours of one day together.
    std::stable_sort(loaded.rows.begin(), loaded.rows.end(),
                     [](const FactCube::Row& a, const FactCube::Row& b) { return a.quarterHour < b.quarterHour; });
    loaded.toolRows = toolRows.finish();
    return loaded;
}

FactCube::Agents StoreReader::loadAgentMeta() {
    Statement statement = connection_.prepare(
        "SELECT agent_id, COALESCE(resolved_type, 'unknown'), parent_session, status, duration_ms, tool_uses FROM agent_runs");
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
    Statement statement = connection_.prepare("SELECT session_id, custom_title, generated_title FROM sessions");
    std::unordered_map<std::string, SessionTitles> titles;
    while (statement.step())
        titles.insert_or_assign(statement.text(0), SessionTitles{statement.optionalText(1), statement.optionalText(2)});
    return titles;
}

FactCube StoreReader::loadCube() {
    const PendingChanges pending = pendingChanges(0);
    NameInterner interner;
    LoadedRows loaded = loadRows(interner, std::nullopt);
    const int64_t refreshFrom = FactCube::refreshStart(loaded.rows, now_());
    FactCube::Agents agents = loadAgentMeta();
    FactCube::Titles titles = sessionTitles();
    return FactCube(std::move(loaded.rows), std::move(loaded.toolRows), std::move(interner), std::move(agents),
                    std::move(titles), refreshFrom, pending.latestSeq);
}

std::optional<FactCube> StoreReader::refresh(const FactCube& cube) {
    const PendingChanges pending = pendingChanges(cube.changeSeq());
    if (!pending.isContiguous) return std::nullopt;

    if (!pending.earliestTimestamp) {
        const int64_t refreshFrom = FactCube::refreshStart(cube.rows(), now_());
        auto agents = std::make_shared<const FactCube::Agents>(loadAgentMeta());
        auto titles = std::make_shared<const FactCube::Titles>(sessionTitles());
        return FactCube(cube.sharedRows(), cube.sharedToolRows(), cube.sharedInterner(), std::move(agents),
                        std::move(titles), refreshFrom, pending.latestSeq);
    }

    if (QuarterHours::of(*pending.earliestTimestamp) < cube.refreshFromQuarter()) return std::nullopt;

    const int64_t from = cube.refreshFromQuarter();
    NameInterner interner = cube.interner();  // existing ids keep their meaning
    FactCube::Rows rows;
    rows.reserve(cube.rows().size());
    for (const FactCube::Row& row : cube.rows())
        if (row.quarterHour < from) rows.push_back(row);
    LoadedRows reloaded = loadRows(interner, from);
    rows.insert(rows.end(), reloaded.rows.begin(), reloaded.rows.end());

    FactCube::ToolRows toolRows;
    toolRows.reserve(cube.toolRows().size());
    for (const FactCube::ToolRow& row : cube.toolRows())
        if (row.quarterHour < from) toolRows.push_back(row);
    toolRows.insert(toolRows.end(), reloaded.toolRows.begin(), reloaded.toolRows.end());

    const int64_t refreshFrom = FactCube::refreshStart(rows, now_());
    FactCube::Agents agents = loadAgentMeta();
    FactCube::Titles titles = sessionTitles();
    return FactCube(std::move(rows), std::move(toolRows), std::move(interner), std::move(agents), std::move(titles),
                    refreshFrom, pending.latestSeq);
}

}  // namespace quendar::core
