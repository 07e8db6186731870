#pragma once
// Loads the usage database into a FactCube, and brings a cube up to date from the change log,
// reloading only its recent rows when the log vouches that nothing older changed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "Analytics/SessionFacts.h"
#include "Cube/FactCube.h"
#include "Store/SQLiteConnection.h"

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

    // Reads through `connection` (which must outlive the reader). `now` gives the current epoch
    // milliseconds; tests pass their own.
    explicit StoreReader(SQLiteConnection& connection, NowMillis now = {});

    SQLiteConnection& connection() const { return connection_; }

    // The caller runs the loads inside one read transaction, so the change number and all rows
    // come from one snapshot. Every failure is a StoreError.
    PendingChanges pendingChanges(int64_t after);
    FactCube loadCube();
    // The cube brought up to date, or nothing when only a complete load can do it (entries were
    // pruned unseen, or a change reaches older data than the cube reloads).
    std::optional<FactCube> refresh(const FactCube& cube);

    // Session id (the empty text for NULL) to its titles, one entry per row of `sessions`.
    std::unordered_map<std::string, SessionTitles> sessionTitles();

private:
    struct LoadedRows {
        FactCube::Rows rows;
        FactCube::ToolRows toolRows;  // tool rows, then MCP-server rows
    };
    // The usage and tool rows of the turns from a first quarter hour on (all turns without one),
    // interning into `interner`.
    LoadedRows loadRows(NameInterner& interner, std::optional<int64_t> fromQuarter);
    FactCube::Agents loadAgentMeta();

    SQLiteConnection& connection_;
    NowMillis now_;
};

}  // namespace quendar::core
