#pragma once
// Writes one log file's records, tracking row and change-log entry in one transaction; also keeps
// the tracking rows, the subagent types and the change log.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Foundation/LogRecords.h"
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
    explicit StoreWriter(std::unique_ptr<SQLiteConnection> connection);

    SQLiteConnection& connection() { return *connection_; }

    std::unordered_map<std::string, TrackedFile> trackedFiles();

    // One statement per path, in the given order; the first failure stops the loop. Only the
    // tracking rows go: the records read from those files stay.
    void forgetFiles(std::span<const std::string> paths);

    // Writes one file's records (anything with turns, titles, agentResults and events lists),
    // its tracking row when given and one change entry, all or nothing.
    template <typename FileRecords>
    WriteCounts write(const FileRecords& records, const std::optional<TrackedFile>& tracking, int64_t scannedAt) {
        return writeRecords(records.turns, records.titles, records.agentResults, records.events, tracking, scannedAt);
    }
    WriteCounts writeRecords(std::span<const TurnRecord> turns, std::span<const TitleRecord> titles,
                             std::span<const AgentResultRecord> agentResults, std::span<const EventRecord> events,
                             const std::optional<TrackedFile>& tracking, int64_t scannedAt);

    // Creates the run rows that only turns know of and settles every run's resolved_type.
    void resolveAgentTypes();

    // Drops every change entry but the newest `keeping` sequence numbers.
    void pruneChangeLog(int64_t keeping);

    // The steps of a file write, each usable inside a caller's own transaction.
    WriteCounts upsert(const TurnRecord& turn);
    void upsert(const TitleRecord& title);
    void upsert(const AgentResultRecord& result);
    void insert(const EventRecord& event);
    void saveTracking(const TrackedFile& file, int64_t scannedAt);
    void logChange(int64_t earliest);
    int64_t insertTurn(const TurnRecord& turn);
    void updateUsage(int64_t turnId, const TurnRecord& turn);

private:
    std::unique_ptr<SQLiteConnection> connection_;
};

}  // namespace quendar::core
