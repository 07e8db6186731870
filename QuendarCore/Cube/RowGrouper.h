#pragma once
// Groups the rows a cube load reads into the cube's usage and tool rows: the tool calls first,
// kept in turn order, then the turns, each taking its own calls; and, for a load split into
// shares, gathers the shares' groupings into the first one's, so the result is the one of a
// load in one piece.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Cube/FactCube.h"
#include "Cube/FlatIndex.h"
#include "Cube/LoadTables.h"
#include "Cube/NameInterner.h"
#include "Cube/PackedMeasure.h"
#include "Cube/RowBatch.h"

namespace quendar::core::cubeload {

// The id of a text read from the store: interned names are valid UTF-8, so a text found as it
// is was valid; others are interned repaired when they are not.
int32_t internStored(NameInterner& interner, std::string_view raw);

// Interns one text column, remembering its last few texts: consecutive rows mostly repeat them
// (a session's id and model, a turn's stop reason, the names of the common tools).
template <size_t remembered>
class TextColumn {
public:
    template <typename Intern>
    int32_t id(std::string_view raw, Intern&& intern) {
        const uint64_t print = fingerprint(raw);
        // Nothing is remembered at first: an empty entry would match the empty text.
        if (used_ > 0 && prints_[last_] == print && sameAfterHead(texts_[last_], raw)) return ids_[last_];
        for (size_t i = 0; i < used_; ++i) {
            if (prints_[i] == print && sameAfterHead(texts_[i], raw)) {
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
    // The length and first eight bytes: most different texts differ in them. Loads of a fixed
    // size, so a row's dozen texts cost no call to the C library each.
    static uint64_t fingerprint(std::string_view text) {
        return headOf(text) ^ (static_cast<uint64_t>(text.size()) * 0x9e3779b97f4a7c15ULL);
    }
    static uint64_t headOf(std::string_view text) {
        uint64_t head = 0;
        if (text.size() >= sizeof head) {
            std::memcpy(&head, text.data(), sizeof head);
        } else {
            for (size_t i = 0; i < text.size(); ++i)
                head |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
        }
        return head;
    }
    static uint64_t wordAt(const char* at) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }
    // Whether a text whose fingerprint matched `raw`'s is `raw`: of equal length, their heads are
    // equal, which is all of a text of eight bytes or fewer; the rest is compared eight bytes at
    // a time, the last word overlapping the one before.
    static bool sameAfterHead(const std::string& kept, std::string_view raw) {
        const size_t size = raw.size();
        if (kept.size() != size) return false;
        if (size <= 8) return true;
        for (size_t at = 8; at + 8 < size; at += 8)
            if (wordAt(kept.data() + at) != wordAt(raw.data() + at)) return false;
        return wordAt(kept.data() + size - 8) == wordAt(raw.data() + size - 8);
    }

    std::array<uint64_t, remembered> prints_{};
    std::array<std::string, remembered> texts_;
    std::array<int32_t, remembered> ids_{};
    size_t used_ = 0;
    size_t last_ = 0;  // the text found last
    size_t next_ = 0;  // the entry the next new text takes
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

// Builds the usage and tool rows from the batches. Names get their ids in the order the turns
// meet them: the turn's texts, then its calls' names and details, then their servers; name sets
// and tool keys get their numbers likewise: the turn's, then its calls' context and keys. A
// grouper of one share of a split load leaves its rows unfinished, for the absorb calls to
// gather them into the grouper of the first share (RowGathering.cpp).
class RowGrouper {
public:
    // The name sets and tool keys numbered so far, as a grouper looks them up.
    struct KeyIndexes {
        FlatIndex<FactCube::Names, NamesHash> nameSets;
        FlatIndex<FactCube::ToolKey, ToolKeyHash> toolKeys;
    };

    // `keys`: the name sets and tool keys already numbered (a refresh's, whose kept rows use them).
    // `indexes`, when given, hold exactly those keys (an earlier refresh's grouper's): they are
    // taken over instead of numbering every key again.
    explicit RowGrouper(NameInterner& interner, const FactCube::Keys& keys = {}, bool oneShare = false,
                        KeyIndexes* indexes = nullptr);

    // Room for the usage rows of this many turns: growing the largest tables by copying would
    // fault in and fill twice the memory.
    void expectTurns(size_t turns) { reserveAdvised(rows_, turns); }
    // Room for this many tool and server rows, when the calls this grouper reads are not all.
    void expectToolRows(size_t rows) { reserveAdvised(toolRows_, rows); }
    // For turns that come in id order: the memory of the calls the turns have taken goes back
    // as they go, since none is read again.
    void releaseCallsAsTaken() { releaseTakenCalls_ = true; }

    void add(const RowBatch& batch);
    // Once every row is in.
    void finish() {
        if (!oneShare_) finishRows();
    }

    // A share's grouping done, what only grouping needed goes before the shares are gathered:
    // the calls and their names and, unless rows are still to be found (the gathering share),
    // the row numbering.
    void releaseGroupingState(bool keepRowNumbers);

    // Gathering the shares of a split load, in share order: the names of the next share get the
    // ids interning them here in its order of first meeting would give them (the caller works
    // them out), and its name sets and tool keys are numbered here in that order; then its usage
    // rows, its tool rows and its server rows (three parts that may be taken in on three threads)
    // merge with equal ones or follow, and its metadata joins, so the result is the one of a load
    // in one piece.

    // How a share's names, name sets and tool keys are numbered here.
    struct ShareNumbers {
        std::vector<int32_t> ids;
        std::vector<uint32_t> nameSets;
        std::vector<uint32_t> toolKeys;

        int32_t id(int32_t shareId) const { return shareId < 0 ? shareId : ids[static_cast<size_t>(shareId)]; }
    };
    // `ids`: the ids here of the share's names, by its own id.
    ShareNumbers numbersOf(std::vector<int32_t> ids, const RowGrouper& share);
    // Room for the rows of all shares in the tables that take them, once every share is numbered
    // here (`numbers` in the order of `shares`); `names`: how many names there are with every
    // share's (their texts may still be joining the names here).
    void expectShares(const std::vector<RowGrouper*>& shares, const std::vector<ShareNumbers>& numbers, int64_t names);

    // Room for this many gathered usage rows (at most the rows of every share), made ready ahead.
    void expectUsageRows(size_t rows);
    size_t usageRowCount() const { return rows_.size(); }
    // The usage rows of all shares (`numbers` in the order of `shares`), merged and in time
    // order, as absorbing them one after another and then ordering them would give: each row
    // goes straight to its place, every share's on a thread of its own.
    void gatherUsageRows(const std::vector<RowGrouper*>& shares, const std::vector<ShareNumbers>& numbers);
    void absorbUsageRows(RowGrouper& share, const ShareNumbers& numbers);
    // The tool rows of all shares, merged and in the order absorbing them one after another
    // would give, the rows meeting earlier ones found on a few threads.
    void gatherToolRows(const std::vector<RowGrouper*>& shares, const std::vector<ShareNumbers>& numbers);
    void absorbServerRows(RowGrouper& share, const ShareNumbers& numbers);
    // The share's agent runs and titles, taken over when none are here yet.
    void absorbMetadata(RowGrouper& share);
    // Once every share is absorbed.
    void finishShares() {
        std::vector<char>().swap(sessionAcrossShares_);
        finishRows();
    }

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
    // After takeKeys(): the indexes of those keys, for the next refresh's grouper.
    KeyIndexes takeKeyIndexes() { return KeyIndexes{std::move(nameSets_), std::move(toolKeys_)}; }
    FactCube::Agents takeAgents() {
        agents_.shrinkToFit();
        return std::move(agents_);
    }
    FactCube::Titles takeTitles() {
        titles_.shrinkToFit();
        return std::move(titles_);
    }
    const FactCube::Agents& agents() const { return agents_; }
    const FactCube::Titles& titles() const { return titles_; }

private:
    static constexpr int32_t unresolved = -2;

    // The calling context of a turn's tool rows: its quarter hour and the set of its model,
    // project, branch, effort and entry point.
    struct Context {
        int64_t quarter = 0;
        uint32_t names = 0;
    };
    static uint64_t hashOf(const Context& context) {
        return mixBits(mixBits(static_cast<uint64_t>(context.quarter)) ^ context.names);
    }

    void finishRows();
    static std::string textOf(const std::optional<std::string_view>& raw);
    static std::optional<std::string> optionalTextOf(const std::optional<std::string_view>& raw);
    static std::optional<int64_t> optionalNumber(const int64_t* numbers);
    void addAgent(const RowBatch& batch, size_t row);
    void addTitle(const RowBatch& batch, size_t row);
    void addCall(const RowBatch& batch, size_t row);
    void sortCalls();
    uint32_t nameSetOf(const FactCube::Names& names, FactCube::Names& last, uint32_t& lastNumber, bool& known);
    void addTurn(const RowBatch& batch, size_t row);
    static uint32_t offsetInQuarter(int64_t quarter, int64_t ts);
    uint32_t usageRow(int64_t quarter, int32_t session, int32_t agent, uint32_t nameSet, int64_t ts);
    bool takeCalls(int64_t turnId);
    void releaseTakenCalls();
    static void mergeToolRows(RowSlots& slots, FactCube::ToolRows& rows, MeasureSums& sums, FactCube::ToolRows& from,
                              const MeasureSums& fromSums, const ShareNumbers& numbers,
                              const std::vector<FactCube::ToolKey>& keys);
    static void addToolRow(RowSlots& slots, FactCube::ToolRows& rows, MeasureSums& sums, const Context& context,
                           uint64_t contextHash, uint32_t key, const RawMeasure& measure, int64_t calls);
    uint32_t toolKeyOf(uint32_t context, const TurnCalls& call, bool isServer);
    int32_t globalName(int32_t callId);
    int32_t serverOf(int32_t name);
    static void putInTimeOrder(FactCube::Rows& rows);
    template <typename T>
    static void populateInParts(Table<T>& table, size_t more);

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
    bool releaseTakenCalls_ = false;
    size_t releasedCallBytes_ = 0;  // from the start of calls_, whole pages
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
    FactCube::Rows gatheredRows_;  // room for the shares' usage rows, until they are gathered
    // While shares are gathered: 1 for each session with rows in more than one share.
    std::vector<char> sessionAcrossShares_;
    bool sessionStaysInOneShare(int32_t session) const {
        return session >= 0 && static_cast<size_t>(session) < sessionAcrossShares_.size() &&
               sessionAcrossShares_[static_cast<size_t>(session)] == 0;
    }

    FactCube::Agents agents_;
    FactCube::Titles titles_;
};

}  // namespace quendar::core::cubeload
