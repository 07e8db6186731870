#pragma once
// Loads the usage database into a FactCube, and brings a cube up to date from the change log,
// reloading only its recent rows when the log vouches that nothing older changed. A complete
// load groups the rows on a thread of its own while this one reads them.
//
// The parts of loading, by concern: StoreReader.cpp (loads in one piece, refreshes, runs and
// titles), SplitLoad.cpp (a complete load in shares), LoaderQueries.h (the statements),
// RowReader (rows out of SQLite into batches), RowGrouper and RowGathering.cpp (batches into
// cube rows, shares gathered), RowBatch.h and LoadTables.h (the batches and tables they fill).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "Analytics/SessionFacts.h"
#include "Cube/FactCube.h"
#include "Cube/RowGrouper.h"
#include "Foundation/ZoneClock.h"
#include "Store/SQLiteConnection.h"
#include "Store/WriteLedger.h"

namespace quendar::core {

class StoreReader {
public:
    // What the change log holds after a given number.
    struct PendingChanges {
        int64_t latestSeq = 0;
        std::optional<int64_t> earliestTimestamp;  // earliest turn any pending entry touched
        bool isContiguous = true;                  // no entry after the given number was pruned

        friend bool operator==(const PendingChanges&, const PendingChanges&) = default;
    };

    using NowMillis = std::function<int64_t()>;

    // How a complete load of a large store is split by turn id: into at most `maxShares` shares of
    // at least `minTurnsPerShare` ids each, read on connections of their own that share one
    // snapshot, and gathered into the cube a load in one piece would make.
    struct LoadSplit {
        int maxShares = 1;
        int64_t minTurnsPerShare = 0;
        // The ids a share of a usage-only load reads at a time: the finer, the closer together
        // the shares end, taking over parts of one another.
        int64_t pieceIds = 2048;
    };
    // Half the processors, at most four shares, of at least 100,000 turns each.
    static LoadSplit defaultLoadSplit();
    // For a caller that only waits for the load: every processor, at most eight shares.
    static LoadSplit oneShotLoadSplit();

    // What a complete load reads: everything (the default) or, for a caller that asks only
    // usage questions (totals, models, days, projects, the first and last days), the usage rows
    // alone, of every turn or of the turns within a span of instants (widened to whole quarter
    // hours, as a slice of the cube reads them). Those rows are grouped by the keys these
    // questions read alone (session, model, project, branch), so they are fewer and coarser
    // than a complete load's, and answer them with the same sums; a narrowed cube is never
    // refreshed, only loaded again.
    struct LoadScope {
        bool usageOnly = false;
        std::optional<InstantInterval> instants;  // with usageOnly: the turns read

        friend bool operator==(const LoadScope&, const LoadScope&) = default;
    };

    // Reads through `connection` (which must outlive the reader). `now` gives the current epoch
    // milliseconds; tests pass their own.
    explicit StoreReader(SQLiteConnection& connection, NowMillis now = {});
    ~StoreReader();
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    SQLiteConnection& connection() const { return connection_; }
    void setLoadSplit(LoadSplit split) { split_ = split; }
    void setLoadScope(LoadScope scope) { scope_ = scope; }
    // The commits of this process's writer: a refresh keeps the runs and titles without reading
    // them while the writer's commits alone moved the store and none of them changed either.
    void followWrites(std::shared_ptr<const WriteLedger> ledger) { ledger_ = std::move(ledger); }
    const LoadScope& loadScope() const { return scope_; }
    // The shares the last complete load was read in; 1 when it was read in one piece.
    int sharesOfLastLoad() const { return sharesOfLastLoad_; }

    // The caller runs the loads inside one read transaction, so the change number and all rows
    // come from one snapshot. Every failure is a StoreError.
    PendingChanges pendingChanges(int64_t after);
    FactCube loadCube();
    // The rows a complete load makes for the quarter hours from `fromQuarter` on, with the tool
    // rows of their turns and every agent run and title: a cube that answers as the complete
    // one does for any span within them, and that refresh() keeps current. The runs and titles
    // are read meanwhile through a connection of their own on this one's snapshot.
    FactCube loadRecent(int64_t fromQuarter);
    // The cube brought up to date, or nothing when only a complete load can do it (entries were
    // pruned unseen, or a change reaches older data than the cube reloads). The cube is one that
    // a reader made, whose rows are in time order.
    std::optional<FactCube> refresh(const FactCube& cube);

    // Session id (the empty text for NULL) to its titles, one entry per row of `sessions`.
    FactCube::Titles sessionTitles();

private:
    struct LoadedRows {
        FactCube::Rows rows;
        FactCube::ToolRows toolRows;  // tool rows, then MCP-server rows
        FactCube::Keys keys;
        std::optional<FactCube::Agents> agents;  // with all turns only
        std::optional<FactCube::Titles> titles;
        cubeload::RowGrouper::KeyIndexes keyIndexes;  // of `keys`
    };
    // Which turns loadRows reads, and whether their tool calls, the agent runs and the titles too.
    struct RowSelection {
        std::optional<int64_t> fromQuarter;  // absent: all turns
        std::optional<int64_t> endQuarter;   // with fromQuarter: the first quarter not read
        bool tools = true;
        bool metadata = true;  // every agent run and title, whichever turns are read
        bool groupAside = false;  // on a thread of its own while this one reads (always for all turns)
        bool usageKeysOnly = false;  // the turns' session, model, project and branch as their only keys
    };
    // The usage and tool rows of the selected turns, interning into `interner` and numbering
    // their name sets and tool keys after `keys`.
    // `indexes`: those of `keys`, when at hand.
    LoadedRows loadRows(NameInterner& interner, const FactCube::Keys& keys, const RowSelection& selection,
                        cubeload::RowGrouper::KeyIndexes* indexes = nullptr);
    // A complete load in shares, or nothing when the store is too small to split or its file
    // cannot be opened again on one snapshot.
    std::optional<FactCube> loadCubeInShares();
    // Registers the loader's row functions on the connection once; whether texts are stored as UTF-8.
    bool prepareRowFunctions();
    FactCube::Agents loadAgentMeta();
    // Whether the store holds exactly these runs or titles: a refresh then keeps the cube's own,
    // which costs no allocation.
    bool agentsUnchanged(const FactCube::Agents& agents);
    bool titlesUnchanged(const FactCube::Titles& titles);
    std::shared_ptr<const FactCube::Agents> currentAgents(const FactCube& cube, const std::optional<WriteLedger::Mark>& mark);
    std::shared_ptr<const FactCube::Titles> currentTitles(const FactCube& cube, const std::optional<WriteLedger::Mark>& mark);

    // A 128-bit digest of the rows of the runs or titles table, each column as the store holds it,
    // as a refresh last read them, the runs or titles they were found to be, and the writer's
    // ledger as it stood before that refresh's snapshot: while the ledger vouches for the table,
    // it is not read at all; while it reads the same, those are still its content, with no lookup
    // of entry after entry. A digest rather than the bytes themselves: the titles of 100,000
    // sessions are some 10 MB held for nothing else.
    struct TableDigest {
        uint64_t low = 0;
        uint64_t high = 0;
        friend bool operator==(const TableDigest&, const TableDigest&) = default;
    };
    struct TableImage {
        std::weak_ptr<const void> of;
        std::optional<TableDigest> digest;
        std::optional<WriteLedger::Mark> mark;
    };
    TableDigest tableDigest(const char* sql);
    // The runs or titles as the store holds them now: `held` while the table reads as last seen,
    // or compares equal to it; else loaded again.
    template <typename T, typename IsUnchanged, typename Load>
    std::shared_ptr<const T> current(TableImage& seen, const char* sql, const std::shared_ptr<const T>& held,
                                     const std::optional<WriteLedger::Mark>& mark, IsUnchanged isUnchanged, Load load);

    SQLiteConnection& connection_;
    NowMillis now_;
    LoadSplit split_ = defaultLoadSplit();
    LoadScope scope_;
    int sharesOfLastLoad_ = 0;
    // Lets the shares of the last narrowed split load go, while its caller goes on with the cube.
    std::thread lettingGo_;
    bool rowFunctions_ = false;
    bool storedAsUtf8_ = true;
    std::shared_ptr<const WriteLedger> ledger_;
    TableImage agentsImage_;
    TableImage titlesImage_;
    // The indexes of the name sets and tool keys of the cube the last refresh made, so the next
    // refresh of that cube looks up its new keys without numbering the old ones again.
    struct KeptKeyIndexes {
        std::weak_ptr<const FactCube::Keys> of;
        cubeload::RowGrouper::KeyIndexes indexes;
    };
    KeptKeyIndexes keyIndexes_;
};

}  // namespace quendar::core
