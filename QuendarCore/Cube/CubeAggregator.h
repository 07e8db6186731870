#pragma once
// The priced, zoned view of the fact cube for one query (a usage filter, a time zone and a price
// book), from which the usage reports are folded: totals, days, models, agent types, the average
// day by hour, peak-time shares and the weekday-by-hour grid. Copies share the entries and the
// folds remembered from them, so a kept aggregator serves report after report.

#include <algorithm>
#include <array>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Analytics/SessionFacts.h"
#include "Cube/AgentRun.h"
#include "Cube/DailyReports.h"
#include "Cube/FactCube.h"
#include "Cube/FlatIndex.h"
#include "Cube/PeakHours.h"
#include "Cube/UsageRows.h"
#include "Foundation/DateRange.h"
#include "Foundation/LocalDate.h"
#include "Foundation/PriceBook.h"
#include "Foundation/UsageFilter.h"
#include "Foundation/UsageMeasure.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core {

class SessionTable;
namespace sessionfacts {
struct KeyHandoff;
}

class CubeAggregator {
public:
    // One selected cube row, priced and placed on its local day and hour (those of the start of
    // its quarter hour). Kept small: the priced measure is rebuilt from the row and its cost.
    struct Entry {
        const FactCube::Row* rowPointer = nullptr;  // into the aggregator's cube
        double cost = 0;                            // at the rates of the row's model, when it has them
        int64_t day = 0;                            // days since 1970-01-01 of the local date
        int hour = 0;                               // 0 to 23
        bool isCosted = false;                      // the row's model has rates

        const FactCube::Row& row() const { return *rowPointer; }
        RawMeasure measure() const { return rowPointer->measure.raw(); }
        LocalDate date() const { return LocalDate::fromDaysSinceEpoch(day); }
        // The row's priced measure: its cost and no uncosted turns, or cost 0 and every turn uncosted.
        UsageMeasure usage() const { return UsageMeasure::withCost(measure(), isCosted, cost); }
    };

    struct PeakSplit {
        double turnShare = 0;
        double costShare = 0;

        friend bool operator==(const PeakSplit&, const PeakSplit&) = default;
    };

    // The filter's range and name sets, local to the clock. Keeps its own copy of the cube (whose
    // parts are shared), so a later refresh leaves it as it was.
    CubeAggregator(const FactCube& cube, const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book);
    // The view `CubeAggregator(cube, filter, earlier.clock(), book)` would make, where `cube` was
    // refreshed from the rows of `earlier` (extends) and `earlier` was made for the same filter,
    // clock and book: the entries of the rows kept are taken over, only the others are looked at.
    CubeAggregator(const CubeAggregator& earlier, const FactCube& cube, const UsageFilter& filter,
                   const PriceBook& book);
    // Every row of one session, subagent rows included, local to UTC; the range runs from its
    // first to its last day (1970-01-01 alone when the cube holds no such session).
    CubeAggregator(const FactCube& cube, std::string_view sessionId, const PriceBook& book);

    const FactCube& cube() const { return cube_; }
    // The names of an entry's row besides its session and agent.
    const FactCube::Names& names(const Entry& entry) const { return cube_.names(entry.row()); }
    const DateRange& range() const { return range_; }
    const ZoneClock& clock() const { return clock_; }
    // The entries in chunks that a view carried over a refresh shares with its earlier view's
    // table wherever both hold the same entries at the same places: a line appended copies the
    // chunk the kept entries end in and the entries after them, not every entry kept.
    class Entries {
    public:
        static constexpr size_t chunkShift = 14;
        static constexpr size_t chunkEntries = size_t{1} << chunkShift;  // 512 KiB

        class const_iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = Entry;
            using difference_type = std::ptrdiff_t;
            using pointer = const Entry*;
            using reference = const Entry&;

            const_iterator() = default;
            const_iterator(const Entries* table, size_t index) : table_(table) { moveTo(index); }
            reference operator*() const { return *at_; }
            pointer operator->() const { return at_; }
            reference operator[](difference_type offset) const { return (*table_)[index() + static_cast<size_t>(offset)]; }
            // Compares addresses only, so a loop over the entries costs what one over an array does.
            const_iterator& operator++() {
                if (++at_ == chunkEnd_) moveTo((chunk_ + 1) << chunkShift);
                return *this;
            }
            const_iterator operator++(int) {
                const_iterator was = *this;
                ++*this;
                return was;
            }
            const_iterator& operator+=(difference_type offset) {
                moveTo(index() + static_cast<size_t>(offset));
                return *this;
            }
            const_iterator& operator--() { return *this += -1; }
            const_iterator& operator-=(difference_type offset) { return *this += -offset; }
            friend const_iterator operator+(const_iterator at, difference_type offset) { return at += offset; }
            friend const_iterator operator+(difference_type offset, const_iterator at) { return at += offset; }
            friend const_iterator operator-(const_iterator at, difference_type offset) { return at -= offset; }
            friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
                return static_cast<difference_type>(a.index()) - static_cast<difference_type>(b.index());
            }
            friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
            friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index() <=> b.index(); }

        private:
            size_t index() const {
                if (!at_) return table_ ? table_->size_ : 0;
                return (chunk_ << chunkShift) + static_cast<size_t>(at_ - table_->chunks_[chunk_].get());
            }
            // The end (no address) from the table's size on.
            void moveTo(size_t index) {
                if (!table_ || index >= table_->size_) {
                    at_ = chunkEnd_ = nullptr;
                    return;
                }
                chunk_ = index >> chunkShift;
                const Entry* first = table_->chunks_[chunk_].get();
                const size_t start = chunk_ << chunkShift;
                at_ = first + (index - start);
                chunkEnd_ = first + std::min(chunkEntries, table_->size_ - start);
            }
            const Entries* table_ = nullptr;
            size_t chunk_ = 0;
            const Entry* at_ = nullptr;
            const Entry* chunkEnd_ = nullptr;
        };

        Entries() = default;
        // `count` entries, not yet written (written once where they stand, so not cleared first),
        // of which the first `shared` (whole chunks of `other`) are other's, in its very chunks.
        Entries(size_t count, const Entries* other, size_t shared);

        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        const Entry& operator[](size_t index) const { return chunks_[index >> chunkShift][index & (chunkEntries - 1)]; }
        const Entry& front() const { return (*this)[0]; }
        const Entry& back() const { return (*this)[size_ - 1]; }
        const_iterator begin() const { return {this, 0}; }
        const_iterator end() const { return {this, size_}; }
        // Entry `index` to write: only those after the shared ones, each by one thread.
        Entry& slot(size_t index) { return chunks_[index >> chunkShift][index & (chunkEntries - 1)]; }
        // Whether both tables hold entry `index` in the very same place.
        bool sameAt(size_t index, const Entries& other) const {
            return index < size_ && index < other.size_ && chunks_[index >> chunkShift] == other.chunks_[index >> chunkShift];
        }

    private:
        std::vector<std::shared_ptr<Entry[]>> chunks_;
        size_t size_ = 0;
    };

    // Shared by copies: copying an aggregator copies no entries.
    const Entries& entries() const { return *entries_; }

    // A fold of this aggregator that another part makes, remembered with it: the last value of
    // type T that `make()` gave, while `isCurrent(value)` holds. The entries never change, so a
    // fold of them alone is always current; one that reads more (tool rows, titles, a filter)
    // keeps what it read and checks it. Not locked while `make()` runs; a thread that asks for a
    // fold another is making waits for that one rather than making it again beside it.
    template <typename T, typename IsCurrent, typename Make>
    std::shared_ptr<const T> remembered(IsCurrent&& isCurrent, Make&& make) const {
        const std::type_index type(typeid(T));
        {
            std::unique_lock lock(folds_->mutex);
            folds_->made.wait(lock, [&] { return !folds_->making.contains(type); });
            const auto found = folds_->byType.find(type);
            if (found != folds_->byType.end()) {
                auto value = std::static_pointer_cast<const T>(found->second);
                if (isCurrent(*value)) return value;
            }
            folds_->making.insert(type);
        }
        std::shared_ptr<const T> value;
        try {
            value = std::make_shared<const T>(make());
        } catch (...) {
            std::lock_guard lock(folds_->mutex);
            folds_->making.erase(type);
            folds_->made.notify_all();
            throw;
        }
        std::lock_guard lock(folds_->mutex);
        folds_->byType[type] = value;
        folds_->making.erase(type);
        folds_->made.notify_all();
        return value;
    }
    // The remembered fold of type T once one being made is done; null when none was made.
    template <typename T>
    std::shared_ptr<const T> made() const {
        std::unique_lock lock(folds_->mutex);
        const std::type_index type(typeid(T));
        folds_->made.wait(lock, [&] { return !folds_->making.contains(type); });
        const auto found = folds_->byType.find(type);
        return found != folds_->byType.end() ? std::static_pointer_cast<const T>(found->second) : nullptr;
    }
    // Forgets the remembered fold of type T, if any; the next remembered<T>() makes it again.
    template <typename T>
    void forget() const {
        std::shared_ptr<const void> dropped;  // freed outside the lock
        std::lock_guard lock(folds_->mutex);
        if (const auto found = folds_->byType.find(std::type_index(typeid(T))); found != folds_->byType.end()) {
            dropped = std::move(found->second);
            folds_->byType.erase(found);
        }
    }

    // Whether `cube` holds the very rows and names this aggregator's entries were made from.
    bool hasRowsOf(const FactCube& cube) const;
    // Whether `cube` was refreshed from the rows this aggregator's entries were made from.
    bool extends(const FactCube& cube) const;
    // The same entries over `cube`, which must hold the same rows and names (hasRowsOf); its
    // agent metadata, titles and tool rows may be newer.
    CubeAggregator over(const FactCube& cube) const;

    UsageMeasure total() const;
    UsageMeasure subagentTotal() const;
    // The local days with at least one turn.
    std::set<LocalDate> activeDates() const;
    // One record per day of the range, oldest first, zero on days without entries.
    std::vector<DailyUsage> daily() const;

    // Usage summed per interned id that `keyOf(row, names)` gives (std::optional<int32_t>; entries
    // without a key are skipped), named by the interner. In no particular order.
    template <typename KeyOf>
    std::vector<NamedUsage> grouped(KeyOf&& keyOf) const {
        IdSums sums(cube_.interner());
        for (const Entry& entry : *entries_)
            if (const std::optional<int32_t> key = keyOf(entry.row(), names(entry))) sums.add(*key, entry);
        return sums.named(cube_.interner());
    }
    std::vector<NamedUsage> byModel() const;
    // total, sessionCount, subagentTotal and the number of activeDates, in one pass.
    UsageTotals totals() const;
    // totals(), daily() and byModel() in one pass, for the reports that show all three. With
    // `part`, a filter with this one's name sets over a range within its range (a period up to
    // today), also the totals of the aggregator that `part` gives in the same clock and book: its
    // entries are those of these that its range admits, in the same order. Remembered with the
    // aggregator (for the last `part`): the overview asks for all of it every time.
    struct PeriodFolds {
        UsageTotals totals;
        std::vector<DailyUsage> daily;
        std::vector<NamedUsage> byModel;
        std::optional<UsageTotals> partTotals;
    };
    PeriodFolds periodFolds(const std::optional<UsageFilter>& part = std::nullopt) const;
    // Subagent usage per agent type ("unknown" without an agent or its metadata). In no particular order.
    std::vector<NamedUsage> byAgentType() const;

    // The average day by local hour; `elapsed` (default: the range) gives the calendar days and
    // the peak shares.
    HourlyProfile hourly(HourlyAveraging averaging, const std::optional<DateRange>& elapsed, const PeakHours& peak) const;
    // The share of turns and of cost whose quarter hour starts in peak time.
    PeakSplit peakSplit(const PeakHours& peak) const;
    // All 168 cells, Monday hour 0 first.
    std::vector<WeekdayHourCell> weekdayHourGrid() const;

    // One run per agent id among the entries; most tokens first, ties by id descending.
    std::vector<AgentRun> agentRuns() const;

    // The entries folded per session, model, project, branch and subagent flag; in no defined order.
    std::vector<PricedSessionFact> sessionFacts() const;
    // The same facts, in the same order, by interned id. Folded once per aggregator and shared by
    // its copies, since the session, project, branch and model reports all start from it.
    std::shared_ptr<const SessionFactTable> sessionFactTable() const;
    // The session table over those facts, remembered; a view carried over a refresh takes over
    // what its earlier view's table made for the sessions, projects and models no line changed.
    std::shared_ptr<const SessionTable> sessionTable() const;
    // Distinct sessions among the entries.
    int64_t sessionCount() const;
    // Session id to the number of distinct subagents among its entries; sessions without any are absent.
    std::unordered_map<std::string, int64_t> agentRunCounts() const;
    // The same per session id + 1 as SessionFactTable numbers them (0 for sessions without any).
    std::vector<int64_t> agentRunCountsById() const;
    // agentRunCountsById() for one session id as SessionFactTable numbers it.
    int64_t agentRunCountOf(int32_t session) const;
    // The cube's session titles per session id + 1 as SessionFactTable numbers them: the number
    // of the titles in the cube's map (SessionTitleMap::none for sessions without). Looked up once
    // per aggregator and titles, not once per report.
    struct TitlesById {
        FactCube cube;  // holds the titles numbered
        std::vector<int32_t> byId;

        const SessionTitleMap& titles() const { return cube.titles(); }
    };
    std::shared_ptr<const TitlesById> titlesById() const;

private:
    // Running sums keyed by interned id, numbered by first appearance. Ids of the names (and none)
    // find their sums through a table; any other id through an index.
    class IdSums {
    public:
        explicit IdSums(const NameInterner& interner) : names_(interner.count()) {}

        void add(int32_t id, const Entry& entry);
        std::vector<NamedUsage> named(const NameInterner& interner) const;
        // Whether every id added was one of the names, which a grown set of names keeps.
        bool onlyNames() const { return others_.size() == 0; }
        // For names that grew from these (onlyNames()).
        void grow(const NameInterner& interner);

    private:
        int32_t names_;
        // Index id + 1, up to the highest id added: the keys (models, agent types) are a few of
        // the names, and a carried fold copies its sums twice a line.
        std::vector<int32_t> indexOfId_;
        IdIndex others_;
        std::vector<int32_t> indexOfOther_;
        std::vector<int32_t> ids_;  // by number
        std::vector<UsageMeasure> sums_;
    };

    // The sums that peakSplit divides, with the totals it divides them by (the turns and cost
    // that total() would give).
    struct PeakSums {
        int64_t allTurns = 0;
        double allCost = 0;
        int64_t peakTurns = 0;
        double peakCost = 0;
    };
    // Adds entries [begin, end) to the sums and the sums per local hour.
    void addPeakSums(const PeakHours& peak, size_t begin, size_t end, PeakSums& sums,
                     std::array<UsageMeasure, 24>& hours) const;
    // How many entries lead that a refresh of the cube keeps (those of rows before its refresh
    // quarter), the state after which a carried view's folds go on from.
    size_t keptByRefresh() const;
    static PeakSplit splitOf(const PeakSums& sums);

    // Folds of the entries alone, remembered: the overview and the menu bar ask for them after
    // every change, often twice, and a view that a refresh left as it was carries them.
    struct TotalsFolded {
        UsageTotals totals;
    };
    struct DailyFolded {
        std::vector<DailyUsage> days;
        // The sums after the entries a refresh keeps; none when the fold began after them.
        std::optional<size_t> keptEntries;
        std::vector<UsageMeasure> keptSums;
    };
    struct ModelsFolded {
        std::vector<NamedUsage> models;
    };
    struct ActiveDaysFolded {
        std::vector<int64_t> days;
    };
    struct PeakFolded {
        PeakHours peak;
        PeakSums sums;
        std::array<UsageMeasure, 24> hours{};
        // As DailyFolded keeps them.
        std::optional<size_t> keptEntries;
        PeakSums keptSums;
        std::array<UsageMeasure, 24> keptHours{};
    };
    std::shared_ptr<const PeakFolded> peakFolded(const PeakHours& peak) const;

    // Entries taken over from a view of the same first rows in another table.
    struct Carried {
        std::shared_ptr<const Entries> table;           // whose first `entries` are taken over
        size_t entries = 0;
        const FactCube::RowSet* earlierRows = nullptr;  // the rows they point into
        size_t rows = 0;                                // the rows they stand for: the first ones
    };
    template <typename Admits>
    void addEntries(const PriceBook& book, Admits&& admits, const Carried& carried);
    // The distinct local days of entries with turns, ascending.
    std::shared_ptr<const ActiveDaysFolded> activeDays() const;
    // One record per day from `first`, with the sums of those days.
    static std::vector<DailyUsage> dailyOf(int64_t first, const std::vector<UsageMeasure>& sums);
    // How many distinct session ids the entries hold.
    int64_t distinctSessions() const;

    // Session ids (as the rows hold them) with their number of distinct agent ids, sessions in
    // order of their first agent.
    struct AgentRunTally {
        std::vector<int32_t> sessions;
        std::vector<int64_t> counts;
    };
    // The session facts with the fold's state after the entries a refresh of the cube keeps
    // (those of rows before its refresh quarter), from which a view carried over that refresh
    // folds only the entries it adds: how many entries those are, the facts they made, the facts
    // that later entries changed as they stood then, and the ids as the rows hold them of kept
    // facts whose ids the table holds as the one id of their text.
    struct SessionFactFold {
        struct RowIds {
            uint32_t fact = 0;
            int32_t session = 0;
            int32_t model = 0;
            int32_t project = 0;
            int32_t branch = 0;
        };
        std::shared_ptr<const SessionFactTable> table;
        std::optional<size_t> keptEntries;  // none: the refresh quarter lies before these entries' fold began
        size_t keptFacts = 0;
        std::vector<std::pair<uint32_t, SessionFactTable::Fact>> changedLater;
        std::vector<RowIds> rowIds;
        // Folded on from a seed: the seed's kept facts, which lead both tables, and those of them
        // that may differ between the seed's table and this one (ascending).
        size_t seedKeptFacts = 0;
        std::vector<uint32_t> changedSinceSeed;
        // The index of every fact's key, which the fold going on from this one takes over (once)
        // rather than numbering every kept fact again.
        std::shared_ptr<sessionfacts::KeyHandoff> keys;
    };
    struct PeriodFoldsOfPart;
    // The folds remembered, one per type, shared by the copies that share the entries.
    struct Folds {
        std::mutex mutex;
        std::condition_variable made;
        std::unordered_map<std::type_index, std::shared_ptr<const void>> byType;
        std::set<std::type_index> making;  // folds a thread is making now
        // The session facts of the earlier view these entries were carried from, which their own
        // fold goes on from; dropped once that fold is made.
        std::shared_ptr<const SessionFactFold> sessionFactSeed;
        // The earlier view's session table over the facts of that seed, if it made one.
        std::shared_ptr<const SessionTable> sessionTableSeed;
        // Likewise the period folds of the earlier view, its days and its peak sums.
        std::shared_ptr<const PeriodFoldsOfPart> periodSeed;
        std::shared_ptr<const DailyFolded> dailySeed;
        std::shared_ptr<const PeakFolded> peakSeed;
    };
    // The running state of foldPeriod().
    struct PeriodFoldState;
    // periodFolds() for the part it was made for, with the fold's state after the entries a
    // refresh of the cube keeps (as SessionFactFold keeps it), from which a view carried over
    // that refresh folds only the entries it adds.
    struct PeriodFoldsOfPart {
        std::optional<UsageFilter> part;
        PeriodFolds folds;
        std::optional<size_t> keptEntries;  // none: the refresh quarter lies before these entries' fold began
        std::shared_ptr<const PeriodFoldState> kept;
    };
    // Takes over the folds of `earlier` that are made from the entries and their names alone,
    // when these entries are its own, all of them carried and none added, and name sessions as
    // its did.
    void carryEntryFolds(const CubeAggregator& earlier, size_t carriedEntries);
    // Keeps the earlier view's session facts to go on from, when it made them and the state it
    // kept lies within these carried entries.
    void seedSessionFacts(const CubeAggregator& earlier, size_t carriedEntries);
    // The same for the period folds, the days and the peak sums.
    void seedPeriodFolds(const CubeAggregator& earlier, size_t carriedEntries);
    SessionFactFold foldSessionFacts() const;
    AgentRunTally foldAgentRuns() const;
    PeriodFoldsOfPart foldPeriod(const std::optional<UsageFilter>& part) const;
    std::shared_ptr<const AgentRunTally> agentRunTally() const;

    FactCube cube_;
    DateRange range_;
    ZoneClock clock_;
    std::shared_ptr<const Entries> entries_;
    std::shared_ptr<Folds> folds_ = std::make_shared<Folds>();
    // The span of the entries' days (first > last without entries).
    int64_t firstDay_ = 0;
    int64_t lastDay_ = -1;
};

// The last few aggregators built, so that the reports of one screen, asked one after another for
// the same filter, zone and price book, price and place the cube's rows once. An aggregator is
// reused only over the very rows and names it was made from: a refreshed cube brings new rows, so
// nothing stale is served. Safe to use from any thread; the lock is never held while building.
class AggregatorCache {
public:
    explicit AggregatorCache(size_t capacity = 4) : capacity_(capacity) {}

    // The aggregator CubeAggregator(cube, filter, clock, book) would build.
    CubeAggregator aggregator(const FactCube& cube, const UsageFilter& filter, const ZoneClock& clock,
                              const PriceBook& book);
    // Keeps the `count` aggregators asked for last, each handed to `trim`, and forgets the others;
    // callers holding one keep theirs.
    void keepRecent(size_t count, const std::function<void(const CubeAggregator&)>& trim);

private:
    struct Slot {
        UsageFilter filter;
        PriceBook book;
        CubeAggregator aggregator;  // holds its cube's rows, so their address is never reused meanwhile
        bool asked = true;          // asked for since it was made or carried over a refresh
    };

    std::mutex mutex_;
    std::deque<Slot> slots_;  // most recently used first
    size_t capacity_;
};

}  // namespace quendar::core
