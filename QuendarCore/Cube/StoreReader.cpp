#include "Cube/StoreReader.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "Cube/LoaderQueries.h"
#include "Cube/QuarterHours.h"
#include "Cube/RowOrder.h"
#include "Cube/RowReader.h"
#include "Foundation/MemoryAdvice.h"
#include "Foundation/TaskSupport.h"
#include "Foundation/Unicode.h"
#include "Foundation/WallClock.h"
#include "Store/StoreError.h"

namespace quendar::core {

using namespace cubeload;

namespace cubeload {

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

}  // namespace cubeload

namespace {

// Whether a text column holds `expected` as Statement::text would read it.
bool textEquals(const Statement& statement, int column, std::string_view expected) {
    const std::string_view raw = statement.rawText(column);
    return unicode::isValidUtf8(raw) ? raw == expected : unicode::repairedUtf8(raw) == expected;
}

bool optionalTextEquals(const Statement& statement, int column, std::optional<std::string_view> expected) {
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

// Runs made by refreshes, one or two each, made into one table once they are many, so reading
// the rows stays a walk over a few tables. Only the short runs at the end are copied, never the
// first: a load's table stays shared, however few rows it holds.
template <typename T>
CubeRows<T> compacted(CubeRows<T> rows) {
    constexpr size_t mostRuns = 32;
    constexpr size_t shortRun = 65536;
    if (rows.runs().size() <= mostRuns) return rows;
    const auto& runs = rows.runs();
    size_t firstShort = runs.size();
    size_t copied = 0;
    while (firstShort > 1 && copied + runs[firstShort - 1].count <= shortRun) copied += runs[--firstShort].count;
    if (runs.size() - firstShort < 2) return rows;
    Table<T> table;
    table.reserve(copied);
    for (size_t run = firstShort; run < runs.size(); ++run)
        table.insert(table.end(), runs[run].first, runs[run].first + runs[run].count);
    CubeRows<T> result;
    for (size_t run = 0; run < firstShort; ++run) result.append(runs[run]);
    result.append(std::make_shared<const Table<T>>(std::move(table)));
    return result;
}

}  // namespace

StoreReader::StoreReader(SQLiteConnection& connection, NowMillis now)
    : connection_(connection), now_(now ? std::move(now) : NowMillis(wallClockMillis)) {}

StoreReader::~StoreReader() {
    if (lettingGo_.joinable()) lettingGo_.join();
}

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
                                              const RowSelection& selection, RowGrouper::KeyIndexes* indexes) {
    const bool all = !selection.fromQuarter;
    // A complete load groups on a second thread while this one reads; the recent rows of a
    // refresh are few.
    RowReader reader(interner, keys, prepareRowFunctions(), all || selection.groupAside, false, indexes);
    auto run = [&](const char* sql, bool bounded = true) {
        Statement statement = connection_.prepare(sql);
        if (bounded && selection.fromQuarter) {
            statement.bindAt(2, QuarterHours::start(*selection.fromQuarter));
            if (selection.endQuarter) statement.bindAt(3, QuarterHours::start(*selection.endQuarter));
        }
        runLoader(statement, reader);
    };
    if (all) {
        Statement count = connection_.prepare("SELECT COUNT(*) FROM turns");
        if (count.step()) reader.grouper().expectTurns(static_cast<size_t>(std::max<int64_t>(count.int64(0), 0)));
        reader.grouper().releaseCallsAsTaken();  // the turns come in id order
    }
    if (selection.tools) run(all ? allToolsSql : recentToolsSql);
    const TurnStatements& turns = selection.usageKeysOnly ? usageTurnStatements : turnStatements;
    run(all ? turns.all : selection.endQuarter ? turns.span : turns.recent);
    const bool metadata = selection.metadata;
    if (metadata) {
        run(allAgentsSql, false);
        run(allTitlesSql, false);
    }
    reader.finish();
    LoadedRows loaded;
    loaded.rows = reader.grouper().takeRows();
    loaded.toolRows = reader.grouper().takeToolRows();
    loaded.keys = reader.grouper().takeKeys();
    loaded.agents = metadata ? reader.grouper().takeAgents() : FactCube::Agents{};
    loaded.titles = metadata ? reader.grouper().takeTitles() : FactCube::Titles{};
    loaded.keyIndexes = reader.grouper().takeKeyIndexes();
    orderRows(loaded.rows, loaded.toolRows, interner, loaded.keys);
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
        agents.insert_or_assign(statement.text(0), meta);
    }
    agents.shrinkToFit();
    return agents;
}

FactCube::Titles StoreReader::sessionTitles() {
    Statement statement = connection_.prepare(titlesSql);
    FactCube::Titles titles;
    while (statement.step())
        titles.insert_or_assign(statement.text(0), SessionTitles{statement.optionalText(1), statement.optionalText(2)});
    titles.shrinkToFit();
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
        if (!found || !sameValue(*found)) return false;
        ++rows;
    }
    return rows == map.size();
}

}  // namespace

bool StoreReader::agentsUnchanged(const FactCube::Agents& agents) {
    Statement statement = connection_.prepare(agentsSql);
    return rowsMatch(statement, agents, [&](const AgentMetaMap::View& meta) {
        return textEquals(statement, 1, meta.type) && optionalTextEquals(statement, 2, meta.parentSession) &&
               optionalTextEquals(statement, 3, meta.status) && optionalInt64Equals(statement, 4, meta.durationMs) &&
               optionalInt64Equals(statement, 5, meta.toolUses);
    });
}

bool StoreReader::titlesUnchanged(const FactCube::Titles& titles) {
    Statement statement = connection_.prepare(titlesSql);
    const auto sameText = [&](int column, std::optional<std::string_view> expected) {
        if (statement.isNull(column)) return !expected;
        return expected && textEquals(statement, column, *expected);
    };
    std::string key;
    size_t rows = 0;
    while (statement.step()) {
        if (!readDistinctKey(statement, key)) return false;
        const int32_t found = titles.indexOf(key);
        if (found == FactCube::Titles::none || !sameText(1, titles.custom(found)) ||
            !sameText(2, titles.generated(found)))
            return false;
        ++rows;
    }
    return rows == titles.size();
}

namespace {

// Two independent 64-bit lanes over pieces of bytes, word by word; each piece's length goes in
// too, and the pieces come in an order the content fixes (a type byte before each value), so equal
// tables give equal digests and different ones differ but by a chance of about 2^-128.
class TableDigester {
public:
    void add(const void* bytes, size_t count) {
        const auto* at = static_cast<const unsigned char*>(bytes);
        size_t left = count;
        for (; left >= 8; left -= 8, at += 8) {
            uint64_t word;
            std::memcpy(&word, at, 8);
            mix(word);
        }
        uint64_t tail = 0;
        std::memcpy(&tail, at, left);
        mix(tail ^ (static_cast<uint64_t>(count) << 3));
    }
    uint64_t low() const { return low_ ^ (high_ >> 29); }
    uint64_t high() const { return high_ ^ (low_ >> 31); }

private:
    void mix(uint64_t word) {
        low_ = std::rotl((low_ ^ word) * 0x9E3779B97F4A7C15ULL, 27);
        high_ = std::rotl((high_ + word) * 0xC2B2AE3D27D4EB4FULL, 31) ^ low_;
    }
    uint64_t low_ = 0x243F6A8885A308D3ULL;
    uint64_t high_ = 0x13198A2E03707344ULL;
};

}  // namespace

StoreReader::TableDigest StoreReader::tableDigest(const char* sql) {
    Statement statement = connection_.prepare(sql);
    sqlite3_stmt* handle = statement.handle();
    const int columns = sqlite3_column_count(handle);
    TableDigester digester;
    while (statement.step()) {
        for (int column = 0; column < columns; ++column) {
            const auto type = static_cast<unsigned char>(sqlite3_column_type(handle, column));
            digester.add(&type, 1);
            if (type == SQLITE_INTEGER) {
                const sqlite3_int64 value = sqlite3_column_int64(handle, column);
                digester.add(&value, sizeof value);
            } else if (type == SQLITE_FLOAT) {
                const double value = sqlite3_column_double(handle, column);
                digester.add(&value, sizeof value);
            } else if (type != SQLITE_NULL) {
                const void* bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(handle, column))
                                                        : sqlite3_column_blob(handle, column);
                const int length = sqlite3_column_bytes(handle, column);
                digester.add(bytes, length > 0 ? static_cast<size_t>(length) : 0);
            }
        }
    }
    return TableDigest{digester.low(), digester.high()};
}

template <typename T, typename IsUnchanged, typename Load>
std::shared_ptr<const T> StoreReader::current(TableImage& seen, const char* sql, const std::shared_ptr<const T>& held,
                                              const std::optional<WriteLedger::Mark>& mark, IsUnchanged isUnchanged,
                                              Load load) {
    const bool ofHeld = sameOwner(seen.of, held);
    if (ofHeld && mark && seen.mark && WriteLedger::keepsRunsAndTitles(*seen.mark, *mark)) {
        seen.mark = mark;
        return held;
    }
    // The table and the comparison or load all come from the refresh's one snapshot.
    const TableDigest digest = tableDigest(sql);
    if (ofHeld && digest == seen.digest) {
        seen.mark = mark;
        return held;
    }
    std::shared_ptr<const T> now = isUnchanged(*held) ? held : std::make_shared<const T>(load());
    seen = TableImage{now, digest, mark};
    return now;
}

std::shared_ptr<const FactCube::Agents> StoreReader::currentAgents(const FactCube& cube,
                                                                   const std::optional<WriteLedger::Mark>& mark) {
    return current(agentsImage_, agentsSql, cube.sharedAgents(), mark,
                   [this](const FactCube::Agents& agents) { return agentsUnchanged(agents); },
                   [this] { return loadAgentMeta(); });
}

std::shared_ptr<const FactCube::Titles> StoreReader::currentTitles(const FactCube& cube,
                                                                   const std::optional<WriteLedger::Mark>& mark) {
    return current(titlesImage_, titlesSql, cube.sharedTitles(), mark,
                   [this](const FactCube::Titles& titles) { return titlesUnchanged(titles); },
                   [this] { return sessionTitles(); });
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
    selection.usageKeysOnly = scope_.usageOnly;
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

namespace {

// Every agent run and title, read through a connection of their own while the turns are read.
struct MetadataRead {
    FactCube::Agents agents;
    FactCube::Titles titles;
    std::exception_ptr failure;

    void run(SQLiteConnection& connection) {
        try {
            NameInterner unused;  // runs and titles intern no names
            RowReader reader(unused, {}, registerRowFunctions(connection), true, true);
            for (const char* sql : {allAgentsSql, allTitlesSql}) {
                Statement statement = connection.prepare(sql);
                runLoader(statement, reader);
            }
            reader.finish();
            agents = reader.grouper().takeAgents();
            titles = reader.grouper().takeTitles();
        } catch (...) {
            failure = std::current_exception();
        }
    }
};

}  // namespace

FactCube StoreReader::loadRecent(int64_t fromQuarter) {
    // Every agent run and title costs about as much to read as the recent turns: they are read
    // meanwhile on a connection that shares this one's snapshot, or after the rows when none
    // can be had.
    std::vector<std::unique_ptr<SQLiteConnection>> beside = openOnOneSnapshot(connection_.path(), 1, &connection_);
    MetadataRead metadata;
    std::thread metadataThread;
    if (!beside.empty()) {
        try {
            metadataThread = std::thread([&metadata, &connection = *beside.front()] {
                detail::nameCurrentThread("qm.cube.meta");
                metadata.run(connection);
            });
        } catch (const std::system_error&) {
            metadata.run(*beside.front());  // no thread to be had: slower, not wrong
        }
    }
    NameInterner interner;
    RowSelection selection{fromQuarter, std::nullopt, true, beside.empty(), true};
    std::optional<PendingChanges> pending;
    std::optional<LoadedRows> loaded;
    std::exception_ptr failure;
    // Any failure waits for the metadata thread before it leaves.
    try {
        pending = pendingChanges(0);
        loaded = loadRows(interner, {}, selection);
    } catch (...) {
        failure = std::current_exception();
    }
    if (metadataThread.joinable()) metadataThread.join();
    if (failure) std::rethrow_exception(failure);
    if (metadata.failure) std::rethrow_exception(metadata.failure);
    if (!beside.empty()) {
        loaded->agents = std::move(metadata.agents);
        loaded->titles = std::move(metadata.titles);
    }
    interner.settle();  // refreshes copy it
    const int64_t refreshFrom = FactCube::refreshStartOfTimeOrdered(loaded->rows, now_());
    return FactCube(std::move(loaded->rows), std::move(loaded->toolRows), std::move(interner), std::move(loaded->keys),
                    std::move(*loaded->agents), std::move(*loaded->titles), refreshFrom, pending->latestSeq);
}

std::optional<FactCube> StoreReader::refresh(const FactCube& cube) {
    if (scope_.usageOnly) return std::nullopt;  // a narrowed cube is only ever loaded anew
    // Read before the snapshot begins (at the first statement): a commit the ledger counts is
    // then in the snapshot, or is seen by the next refresh.
    std::optional<WriteLedger::Mark> mark;
    if (ledger_) mark = ledger_->mark();
    const PendingChanges pending = pendingChanges(cube.changeSeq());
    if (!pending.isContiguous) return std::nullopt;

    if (!pending.earliestTimestamp) {
        const int64_t refreshFrom = FactCube::refreshStartOfTimeOrdered(cube.rows(), now_());
        auto agents = currentAgents(cube, mark);
        auto titles = currentTitles(cube, mark);
        return FactCube(cube.sharedRows(), cube.sharedToolRows(), cube.sharedInterner(), cube.sharedKeys(),
                        std::move(agents), std::move(titles), refreshFrom, pending.latestSeq);
    }

    if (QuarterHours::of(*pending.earliestTimestamp) < cube.refreshFromQuarter()) return std::nullopt;

    // Rows before the quarter of the earliest instant the changes touched are as the cube holds
    // them: a line appended while the user works reads back its own quarter hour, not the day.
    const int64_t from = std::max(cube.refreshFromQuarter(),
                                  QuarterHours::of(FactCube::instantWithinRows(*pending.earliestTimestamp)));
    NameInterner interner = cube.interner();  // existing ids keep their meaning
    // Existing ids and name-set numbers keep their meaning: the kept rows use them.
    // Taken out first: a refresh that fails part way leaves none that could be taken for whole.
    KeptKeyIndexes indexes = std::exchange(keyIndexes_, KeptKeyIndexes{});
    LoadedRows reloaded = loadRows(interner, cube.keys(), RowSelection{from, std::nullopt, true, false},
                                   sameOwner(indexes.of, cube.sharedKeys()) ? &indexes.indexes : nullptr);

    // The kept rows lead the cube's rows, which are in time order: whole runs as they are, then
    // the leading part of the run where the refresh quarter falls.
    FactCube::RowSet rows;
    for (const FactCube::RowSet::Run& run : cube.rows().runs()) {
        if (run.lastQuarter < from) {
            rows.append(run);
            continue;
        }
        const std::span<const FactCube::Row> part = run.rows();
        const auto end = std::partition_point(part.begin(), part.end(),
                                              [&](const FactCube::Row& row) { return row.quarterHour < from; });
        rows.append(run.table, run.first, static_cast<size_t>(end - part.begin()));
        break;
    }
    const size_t keptRows = rows.size();
    rows.append(std::make_shared<const FactCube::Rows>(std::move(reloaded.rows)));
    rows = compacted(std::move(rows));

    // Tool rows are in the order their turns were met, so each run keeps its rows before the
    // refresh quarter as the runs they make.
    FactCube::ToolRowSet toolRows;
    for (const FactCube::ToolRowSet::Run& run : cube.toolRows().runs()) {
        if (run.lastQuarter < from) {
            toolRows.append(run);
            continue;
        }
        const FactCube::ToolRow* keptFrom = nullptr;
        for (const FactCube::ToolRow& row : run.rows()) {
            if (row.quarterHour < from) {
                if (!keptFrom) keptFrom = &row;
            } else if (keptFrom) {
                toolRows.append(run.table, keptFrom, static_cast<size_t>(&row - keptFrom));
                keptFrom = nullptr;
            }
        }
        if (keptFrom) toolRows.append(run.table, keptFrom, static_cast<size_t>(run.first + run.count - keptFrom));
    }
    toolRows.append(std::make_shared<const FactCube::ToolRows>(std::move(reloaded.toolRows)));
    toolRows = compacted(std::move(toolRows));

    interner.settle();
    const int64_t refreshFrom = FactCube::refreshStartOfTimeOrdered(rows, now_());
    auto agents = currentAgents(cube, mark);
    auto titles = currentTitles(cube, mark);
    auto keys = std::make_shared<const FactCube::Keys>(std::move(reloaded.keys));
    keyIndexes_ = KeptKeyIndexes{keys, std::move(reloaded.keyIndexes)};
    return FactCube(std::make_shared<const FactCube::RowSet>(std::move(rows)),
                    std::make_shared<const FactCube::ToolRowSet>(std::move(toolRows)),
                    std::make_shared<const NameInterner>(std::move(interner)), std::move(keys), std::move(agents),
                    std::move(titles), refreshFrom, pending.latestSeq)
        .extending(cube, keptRows);
}

}  // namespace quendar::core
