#pragma once
// Writes one log file's records, tracking row and change-log entry in one transaction; also keeps
// the tracking rows, the subagent types and the change log.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/LogRecords.h"
#include "Store/LogCheckpointer.h"
#include "Store/WriteLedger.h"
#include "Store/SQLiteConnection.h"
#include "Store/TrackedFile.h"

namespace quendar::core {

struct AgentTypes {
    static constexpr std::string_view generalPurpose = "general-purpose";
    static constexpr std::string_view autoCompact = "auto-compact";
    static constexpr std::string_view unknown = "unknown";
};

class StoreWriter {
public:
    // Page cache of the writer's connection, at most (filled only as pages are used).
    static constexpr int cacheKibibytes = 32768;
    // Threads SQLite may sort on while it builds deferred indexes.
    static constexpr int sortThreads = 4;

    explicit StoreWriter(std::unique_ptr<SQLiteConnection> connection);
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // The last commit for a while: a log that grew long is cut back on the checkpoint thread.
    void trimLog() { checkpoints_->trimLog(); }
    // Tells `ledger` of every commit of this writer's connection from now on: whether it changed
    // the runs or titles, and whether another connection had committed since this one's last
    // transaction. Call on the writer's thread.
    void reportCommitsTo(std::shared_ptr<WriteLedger> ledger);
    // For the commits just before a trimLog: see LogCheckpointer::leaveToThread.
    void leaveLogToThread(bool leave) { checkpoints_->leaveToThread(leave); }
    SQLiteConnection& connection() { return *connection_; }

    // Each tracking row by path, in byte order (the row passed is reused for the next); paths are
    // the stored bytes, never repaired, so a path that is not UTF-8 still names its file.
    void readTrackedFiles(const std::function<void(const TrackedFile&)>& each);

    // One statement per path, in the given order; the first failure stops the loop. Only the
    // tracking rows go: the records read from those files stay.
    void forgetFiles(std::span<const std::string> paths);

    // One file's records, its next tracking row (when given) and the time it is written.
    struct FileWrite {
        std::span<const TurnRecord> turns;
        std::span<const TitleRecord> titles;
        std::span<const AgentResultRecord> agentResults;
        std::span<const EventRecord> events;
        const TrackedFile* tracking = nullptr;
        int64_t scannedAt = 0;

        // Anything with turns, titles, agentResults and events lists; both must outlive the write.
        template <typename FileRecords>
        static FileWrite of(const FileRecords& records, const TrackedFile* tracking, int64_t scannedAt) {
            return {records.turns, records.titles, records.agentResults, records.events, tracking, scannedAt};
        }
    };

    // Writes one file's records, its tracking row when given and one change entry, all or nothing.
    template <typename FileRecords>
    WriteCounts write(const FileRecords& records, const std::optional<TrackedFile>& tracking, int64_t scannedAt) {
        return writeRecords(records.turns, records.titles, records.agentResults, records.events, tracking, scannedAt);
    }
    WriteCounts writeRecords(std::span<const TurnRecord> turns, std::span<const TitleRecord> titles,
                             std::span<const AgentResultRecord> agentResults, std::span<const EventRecord> events,
                             const std::optional<TrackedFile>& tracking, int64_t scannedAt);

    // Several files in one transaction, in order, each written exactly as write() writes it alone
    // but for the change log, which gets one entry for them all; all of them or none. One count
    // per file. `scannedAt`, when given, is read once the transaction holds the write lock and
    // stamps every file, so that stamps follow the order of commits. Inside an open transaction
    // (beginFiles) the files join it instead, and a failure rolls the whole transaction back, the
    // calls before this one too.
    std::vector<WriteCounts> writeFiles(std::span<const FileWrite> files,
                                        const std::function<int64_t()>& scannedAt = {});

    // One transaction for several writeFiles calls, until commitFiles writes their one change
    // entry and commits them: a commit writes every page it changed, however few rows changed
    // it, so calls that share one write the pages they share once. commitFiles and rollbackFiles
    // end it, also when they fail.
    void beginFiles();
    bool filesOpen() const { return open_.has_value(); }
    void commitFiles();
    void rollbackFiles() noexcept;

    // Creates the run rows that only turns know of and settles every run's resolved_type, in one
    // transaction.
    void resolveAgentTypes();
    // The same inside the caller's transaction, for the runs that the writes since the last pass
    // may have changed (their agent ids and launching tool calls): when the runs were settled
    // before those writes and nothing else wrote since, the result is the full pass's. Every run
    // when `everything` is set, when those writes touched too many to list, or when the marker
    // says other writers' files wait for the pass. Clears the marker.
    void settleAgentTypes(bool everything);
    // Whether file writes, this writer's or another's, wait for the agent-type pass: a scan that
    // wrote files and never got to its end (killed, or failed) leaves the marker behind. Read it
    // inside the transaction that settles, so no other writer's commit falls in between.
    bool passOwed();
    // Called once the transaction of settleAgentTypes committed: those writes are settled.
    void agentTypesSettled();

    // For a load into a store that holds no records yet: drops the Schema::deferrableIndexes that
    // a first load drops, in one transaction, and answers true; answers false, dropping nothing,
    // when the store holds any.
    bool deferIndexes();
    // Builds the deferred indexes that are missing, whoever left them so, sorting on a few threads
    // (see Schema::restoreDeferred); only reads the schema when none is missing.
    void restoreIndexes();

    // Drops every change entry but the newest `keeping` sequence numbers.
    void pruneChangeLog(int64_t keeping);

    // The steps of a file write, each usable inside a caller's own transaction. A turn whose key
    // is stored by a turn of the same log (StoredTurn::sameLog) takes every field of the record,
    // so a message whose lines two reads split, or a file read again whole, ends as one read of
    // its lines merges it; any other keeps its session, time and attributes and takes the usage
    // only when the six counts differ.
    WriteCounts upsert(const TurnRecord& turn);
    void upsert(const TitleRecord& title);
    void upsert(const AgentResultRecord& result);
    void insert(const EventRecord& event);
    void saveTracking(const TrackedFile& file, int64_t scannedAt);
    void logChange(int64_t earliest);
    int64_t insertTurn(const TurnRecord& turn);
    void updateUsage(int64_t turnId, const TurnRecord& turn);

private:
    enum class Slot {
        findTurn,
        addToolCalls,
        updateUsage,
        insertTurn,
        largestTurnId,
        keysAfter,
        callsAfter,
        change,
        takeOverTurn,
    };
    static constexpr size_t slotCount = 9;

    // Tables written several rows a statement: each a statement per number of rows, a power of two
    // up to maxRows, prepared on first use and kept. Fewer, larger statements spare SQLite its
    // per-statement work (step, reset, cursors opened and positioned from the root) for each row.
    enum class Rows { turns, calls, customTitles, generatedTitles, agentRuns, events, tracking };
    static constexpr size_t rowsKinds = 7;
    static constexpr size_t rowSizes = 7;
    static constexpr size_t maxRows = size_t{1} << (rowSizes - 1);

    // The file-write statements, prepared on first use and kept, so a row costs no cache lookup.
    Statement& statement(Slot slot);
    Statement& rowsStatement(Rows table, size_t rows);
    // Writes `items` in order, as many rows a statement as they allow; `bind(statement, first,
    // item)` binds one row from parameter `first` on.
    template <typename Item, typename Bind>
    void writeRows(Rows table, std::span<const Item> items, Bind&& bind);

    // The files' writes inside the caller's transaction, but their change entry; each table's
    // rows in file order (no table's rows depend on another's). Adds to each file's counts.
    void writeBatch(std::span<const FileWrite> files, std::optional<int64_t> stamp, std::span<WriteCounts> counts);
    struct PendingTurn {
        const TurnRecord* turn;
        size_t file;
    };
    // Turns offered as new several a statement; those refused (key stored) go the way of upsert.
    void writeTurns(std::span<const PendingTurn> turns, std::span<WriteCounts> counts);
    struct NewTurn {
        const TurnRecord* turn;
        int64_t id;
        int64_t expectedCalls;  // stored with the turn; corrected once its calls are offered
    };
    // Offers the calls of each turn to turn_tools under its id, in order; `newCalls` gets for each
    // turn the number of its calls that were new.
    void offerCalls(std::span<const NewTurn> turns, std::vector<int64_t>& newCalls);
    // The calls of turns just inserted; corrects the stored count of any whose calls were not all new.
    void settleCalls(std::span<const NewTurn> turns);
    // A turn that did not go in as new: when its key is stored, that turn is taken over (one of
    // the same log) or its usage updated if it changed, and its new calls are added; otherwise
    // the plain insert reports why, or picks the id.
    WriteCounts upsertSeen(const TurnRecord& turn);
    struct StoredTurn {
        int64_t id = 0;
        TokenCounts tokens;
        int64_t timestamp = 0;
        // What names the log a turn came from: a session's own log holds its lines, a subagent's
        // log its agent's, and a copy in another session's log (resumed, forked) another session.
        std::string sessionId;
        bool isSubagent = false;
        std::optional<std::string> agentId;
        std::string project;

        bool sameLog(const TurnRecord& turn) const {
            return sessionId == turn.sessionId && isSubagent == turn.isSubagent && agentId == turn.agentId &&
                   project == turn.project;
        }
    };
    std::optional<StoredTurn> findStored(const std::string& key);
    // The largest turn id, 0 in an empty table.
    int64_t largestId();
    static int64_t distinctIds(const std::vector<ToolCall>& tools);

    // Inside one of its own transactions the writer is the only one adding turns, so the largest
    // id is read once and then followed; outside, it is read again for every turn.
    struct IdTracking {
        StoreWriter& writer;
        explicit IdTracking(StoreWriter& writer) : writer(writer) {
            writer.trackingIds_ = true;
            writer.largestTurnId_.reset();
        }
        ~IdTracking() {
            writer.trackingIds_ = false;
            writer.largestTurnId_.reset();
        }
    };

    // What the writes since the last agent-type pass may have changed for it. Writes rolled back
    // stay listed: settling a run again gives the same type.
    struct AgentTypeTouches {
        std::set<std::string> agentIds;
        std::set<std::string> launcherCalls;
        bool overflowed = false;
    };
    static constexpr size_t maxTouchedIds = 512;
    void touchAgent(const std::string& agentId);
    void touchLauncher(const ToolCall& call);

    // The marker under the settings key "unfinishedScan": a JSON text naming the writer whose
    // file writes wait for their agent-type pass, or "shared" once writers of several connections
    // (the application's, the tool's) wrote. Set by every file write, in its transaction, and
    // cleared by the pass. It counts writes, not time, so no clock that moves can hide one.
    static constexpr std::string_view unfinishedScanKey = "unfinishedScan";
    static constexpr std::string_view sharedMark = "\"shared\"";
    void markPassOwed();
    std::optional<std::string> passOwner();
    std::string ownMark_;  // this writer's JSON text: a random name, for the life of the writer

    // The transaction that writeFiles calls share, while one is open.
    struct OpenFiles {
        std::optional<int64_t> earliest;  // of the change entry the commit writes
    };
    std::optional<OpenFiles> open_;
    bool openMarked_ = false;  // the marker is written in the open transaction

    std::unique_ptr<SQLiteConnection> connection_;
    // After the connection: released first.
    std::unique_ptr<LogCheckpointer> checkpoints_;
    std::shared_ptr<WriteLedger> ledger_;
    bool runsOrTitlesChanged_ = false;  // by the transaction under way
    unsigned pagerVersion_ = 0;         // the connection's pager data version after its last commit
    std::array<std::optional<Statement>, slotCount> statements_;
    std::array<std::array<std::optional<Statement>, rowSizes>, rowsKinds> rows_;
    bool trackingIds_ = false;
    std::optional<int64_t> largestTurnId_;
    AgentTypeTouches touches_;
};

}  // namespace quendar::core
