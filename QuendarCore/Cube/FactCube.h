#pragma once
// The in-memory fact cube: usage pre-grouped per quarter hour and combination of interned names,
// tool use per quarter hour, the subagent runs' metadata and the session titles. An immutable
// value whose large parts are shared, so copies are cheap and a refresh reuses what it keeps.
// Rows are compact (a million turns make some 60 MB of them): the names other than session and
// agent are one shared set per row, the measures are packed.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Analytics/SessionFacts.h"
#include "Cube/AgentMetaMap.h"
#include "Cube/CubeRows.h"
#include "Cube/NameInterner.h"
#include "Cube/PackedMeasure.h"
#include "Cube/SessionTitleMap.h"
#include "Cube/TableAllocator.h"
#include "Foundation/UsageFilter.h"
#include "Foundation/UsageMeasure.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core {

class FactCube {
public:
    // The names that the turns of a usage row share besides their session and agent: few
    // combinations occur, so rows keep only the number of theirs. Tool keys name one too, of
    // which only model, project, branch, effort and entry point are set. Ids are the interner's;
    // -1 stands for a NULL column.
    struct Names {
        int32_t model = NameInterner::none;
        int32_t project = NameInterner::none;
        int32_t branch = NameInterner::none;  // the empty branch has an id like any other
        int32_t effort = NameInterner::none;
        int32_t entrypoint = NameInterner::none;
        int32_t serviceTier = NameInterner::none;
        int32_t stopReason = NameInterner::none;
        int32_t skill = NameInterner::none;
        int32_t plugin = NameInterner::none;
        int32_t mcpServer = NameInterner::none;
        bool isSubagent = false;

        friend bool operator==(const Names&, const Names&) = default;
    };

    // Rows keep their quarter hour in 32 bits, some 61,000 years either side of 1970: a loader
    // places a turn beyond that at the nearer end, which no log gives (the decoder keeps instants
    // from 2020 to a day ahead).
    static int64_t instantWithinRows(int64_t millis);

    // The turns of one quarter hour that agree in every name column.
    struct Row {
        int32_t quarterHour = 0;  // QuarterHours since 1970 (see instantWithinRows)
        int32_t session = NameInterner::none;
        int32_t agent = NameInterner::none;
        uint32_t names = 0;        // index into keys().names
        uint32_t firstOffset = 0;  // earliest turn of the group, in ms after its quarter hour starts
        uint32_t lastOffset = 0;   // latest turn of the group, likewise
        PackedMeasure measure;     // with the turns' tool calls as its extra count

        int64_t firstMillis() const;
        int64_t lastMillis() const;
        int64_t toolCalls() const { return measure.extra(); }

        friend bool operator==(const Row&, const Row&) = default;
    };

    // What the tool rows of one tool (or of the tools of one MCP server) in one calling context
    // share: few combinations occur, so rows keep only the number of theirs.
    struct ToolKey {
        uint32_t names = 0;  // the calling context: a name set of only model, project, branch, effort and entry point
        int32_t name = NameInterner::none;
        int32_t detail = NameInterner::none;  // always -1 for server rows
        bool isServer = false;                // name is an MCP server's rather than a tool's

        friend bool operator==(const ToolKey&, const ToolKey&) = default;
    };

    // Calls of one tool (or of the tools of one MCP server) per quarter hour and calling context.
    struct ToolRow {
        int32_t quarterHour = 0;  // as a usage row's
        uint32_t tool = 0;      // index into keys().tools
        PackedMeasure measure;  // each calling turn counted once per row; the calls as its extra count

        int64_t calls() const { return measure.extra(); }

        friend bool operator==(const ToolRow&, const ToolRow&) = default;
    };

    // The name sets and tool keys of the rows, numbered in order of first meeting.
    struct Keys {
        std::vector<Names> names;
        std::vector<ToolKey> tools;

        friend bool operator==(const Keys&, const Keys&) = default;
    };

    using AgentMeta = core::AgentMeta;

    // The tables rows are made in; a cube reads them as runs of such tables.
    using Rows = Table<Row>;
    using ToolRows = Table<ToolRow>;
    using RowSet = CubeRows<Row>;
    using ToolRowSet = CubeRows<ToolRow>;
    using Agents = AgentMetaMap;
    using Titles = SessionTitleMap;

    // An empty cube.
    FactCube();
    FactCube(Rows rows, ToolRows toolRows, NameInterner interner, Keys keys, Agents agents, Titles titles,
             int64_t refreshFromQuarter, int64_t changeSeq);
    // A cube made of parts that other cubes may share.
    FactCube(std::shared_ptr<const RowSet> rows, std::shared_ptr<const ToolRowSet> toolRows,
             std::shared_ptr<const NameInterner> interner, std::shared_ptr<const Keys> keys,
             std::shared_ptr<const Agents> agents, std::shared_ptr<const Titles> titles, int64_t refreshFromQuarter,
             int64_t changeSeq);

    const RowSet& rows() const { return *rows_; }
    const ToolRowSet& toolRows() const { return *toolRows_; }
    const NameInterner& interner() const { return *interner_; }
    const Keys& keys() const { return *keys_; }
    const Names& names(const Row& row) const { return keys_->names[row.names]; }
    const ToolKey& tool(const ToolRow& row) const { return keys_->tools[row.tool]; }
    // The calling context of a tool row.
    const Names& names(const ToolRow& row) const { return keys_->names[tool(row).names]; }
    const Agents& agents() const { return *agents_; }
    const Titles& titles() const { return *titles_; }
    // First quarter hour that a partial refresh reloads.
    int64_t refreshFromQuarter() const { return refreshFromQuarter_; }
    // Highest change-log number the cube includes.
    int64_t changeSeq() const { return changeSeq_; }

    const std::shared_ptr<const RowSet>& sharedRows() const { return rows_; }
    const std::shared_ptr<const ToolRowSet>& sharedToolRows() const { return toolRows_; }
    const std::shared_ptr<const NameInterner>& sharedInterner() const { return interner_; }
    const std::shared_ptr<const Keys>& sharedKeys() const { return keys_; }
    const std::shared_ptr<const Agents>& sharedAgents() const { return agents_; }
    const std::shared_ptr<const Titles>& sharedTitles() const { return titles_; }

    // How a refresh made this cube out of an earlier one: its first `keptRows` rows are the
    // earlier rows' first rows, unchanged, and its names and name sets extend the earlier ones
    // (every earlier id and number keeps its meaning). What was made of those rows can then be
    // carried over rather than made again. Empty for a cube that was loaded whole.
    struct Lineage {
        std::weak_ptr<const RowSet> earlierRows;
        size_t keptRows = 0;
    };
    const Lineage& lineage() const { return lineage_; }
    // This cube, told that it extends `earlier`'s first `keptRows` rows.
    FactCube extending(const FactCube& earlier, size_t keptRows) const;

    // The test of slice() for one filter and interval: the quarter window, and the filter's five
    // name sets turned into one verdict per name set and tool key of the cube, so each row costs
    // only integer comparisons.
    class SliceTest {
    public:
        SliceTest(const UsageFilter& filter, const InstantInterval& interval, const FactCube& cube);

        bool admits(const Row& row) const { return inWindow(row.quarterHour) && (!restricted_ || admitted_[row.names]); }
        bool admits(const ToolRow& row) const {
            return inWindow(row.quarterHour) && (!restricted_ || toolAdmitted_[row.tool]);
        }

    private:
        // One name set of the filter as the ids it admits; absent sets admit everything.
        struct Allowed {
            bool restricted = false;
            bool admitsNone = false;  // the empty text also admits rows without a value (-1)
            std::vector<unsigned char> ids;

            bool admits(int32_t id) const {
                if (!restricted) return true;
                if (id < 0) return admitsNone;
                return static_cast<size_t>(id) < ids.size() && ids[static_cast<size_t>(id)] != 0;
            }
        };
        static Allowed allowed(const std::optional<NameSet>& names, const NameInterner& interner,
                               bool emptyAdmitsNone);

        bool inWindow(int64_t quarter) const { return quarter >= firstQuarter_ && (!bounded_ || quarter < endQuarter_); }

        int64_t firstQuarter_ = 0;
        int64_t endQuarter_ = 0;  // exclusive, when bounded
        bool bounded_ = true;
        bool restricted_ = false;
        std::vector<unsigned char> admitted_;      // per name set of the cube, when restricted
        std::vector<unsigned char> toolAdmitted_;  // per tool key of the cube, likewise
    };

    // The rows, in cube order, whose quarter hour lies in the interval (rounded outward to whole
    // quarter hours; an end of INT64_MAX has no bound) and whose names pass the filter's sets.
    // The pointers live as long as this cube's rows (shared by its copies).
    std::vector<const Row*> slice(const UsageFilter& filter, const InstantInterval& interval) const;
    std::vector<const ToolRow*> toolSlice(const UsageFilter& filter, const InstantInterval& interval) const;

    // The first quarter hour a partial refresh of these rows reloads: the last day before the
    // newest turn, or before now when the data run into the future.
    static int64_t refreshStart(const RowSet& rows, int64_t nowMillis);
    // The same for rows in time order (as the store reader makes them): the newest turn is in the
    // last quarter hour's rows, so only those are read.
    static int64_t refreshStartOfTimeOrdered(std::span<const Row> rows, int64_t nowMillis);
    static int64_t refreshStartOfTimeOrdered(const RowSet& rows, int64_t nowMillis);

private:
    std::shared_ptr<const RowSet> rows_;
    std::shared_ptr<const ToolRowSet> toolRows_;
    std::shared_ptr<const NameInterner> interner_;
    std::shared_ptr<const Keys> keys_;
    std::shared_ptr<const Agents> agents_;
    std::shared_ptr<const Titles> titles_;
    int64_t refreshFromQuarter_ = 0;
    int64_t changeSeq_ = 0;
    Lineage lineage_;
};

// Whether two pointers name the same object, alive or not: an object's control block outlives it
// while any weak pointer names it, so it is never taken for another meanwhile. Two empty ones
// name none.
template <typename A, typename B>
bool sameOwner(const A& a, const B& b) {
    const std::weak_ptr<const void> none;
    const bool namesOne = a.owner_before(none) || none.owner_before(a);
    return namesOne && !a.owner_before(b) && !b.owner_before(a);
}

static_assert(sizeof(FactCube::Row) == 68 && sizeof(FactCube::ToolRow) == 52);

}  // namespace quendar::core
