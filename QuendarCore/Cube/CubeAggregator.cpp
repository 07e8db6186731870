#include "Cube/CubeAggregator.h"

#include <algorithm>
#include <array>
#include <functional>
#include <thread>

#include "Analytics/SessionAggregator.h"
#include "Analytics/SessionFacts.h"
#include "Cube/ModelRates.h"
#include "Cube/QuarterHours.h"
#include "Foundation/MemoryAdvice.h"
#include "Foundation/Saturating.h"
#include "Foundation/TaskSupport.h"

namespace quendar::core {

namespace {

ZoneClock utcClock() {
    if (auto zone = TimeZone::fixed(0)) return ZoneClock(*zone);
    return ZoneClock(TimeZone::system());
}

// Counts distinct session ids: one mark per id of the names (and one for none); an id beyond
// them, which no loaded cube holds, goes through an index.
class SessionMarks {
public:
    explicit SessionMarks(int32_t names) : names_(names), seen_(static_cast<size_t>(names) + 1, 0) {}

    void mark(int32_t session) {
        if (session >= -1 && session < names_) {
            unsigned char& seen = seen_[static_cast<size_t>(session + 1)];
            if (!seen) {
                seen = 1;
                ++count_;
            }
        } else if (others_.insert(session).second) {
            ++count_;
        }
    }
    int64_t count() const { return count_; }
    // Whether every id marked was one of the names, which a grown set of names keeps.
    bool onlyNames() const { return others_.size() == 0; }
    // For names that grew from these (onlyNames()).
    void grow(int32_t names) {
        if (names <= names_) return;
        names_ = names;
        seen_.resize(static_cast<size_t>(names) + 1, 0);
    }

private:
    int32_t names_;
    std::vector<unsigned char> seen_;
    IdIndex others_;
    int64_t count_ = 0;
};

// Marks days within the entries' span [first, last]: a flag per day, or a set for absurd spans.
class DayMarks {
public:
    DayMarks(int64_t first, int64_t last) : first_(first) {
        if (first <= last && last - first < widestMarkedSpan) flags_.assign(static_cast<size_t>(last - first) + 1, 0);
        else useSet_ = first <= last;
    }

    void mark(int64_t day) {
        if (useSet_) {
            set_.insert(day);
        } else {
            unsigned char& flag = flags_[static_cast<size_t>(day - first_)];
            count_ += flag == 0;
            flag = 1;
        }
    }
    int64_t count() const { return useSet_ ? static_cast<int64_t>(set_.size()) : count_; }
    // The same marks within a span that holds every day marked.
    DayMarks rebased(int64_t first, int64_t last) const {
        DayMarks marks(first, last);
        for (int64_t day : days()) marks.mark(day);
        return marks;
    }
    // Ascending.
    std::vector<int64_t> days() const {
        if (useSet_) return std::vector<int64_t>(set_.begin(), set_.end());
        std::vector<int64_t> days;
        days.reserve(static_cast<size_t>(count_));
        for (size_t index = 0; index < flags_.size(); ++index)
            if (flags_[index]) days.push_back(first_ + static_cast<int64_t>(index));
        return days;
    }

private:
    static constexpr int64_t widestMarkedSpan = 1 << 22;  // days
    int64_t first_;
    bool useSet_ = false;
    std::vector<unsigned char> flags_;
    std::set<int64_t> set_;
    int64_t count_ = 0;
};

// The running totals of UsageTotals, in one pass.
class TotalsFold {
public:
    TotalsFold(const FactCube& cube, int64_t firstDay, int64_t lastDay)
        : cube_(&cube), sessions_(cube.interner().count()), days_(firstDay, lastDay) {}

    // Whether the fold goes on over a cube whose names grew from its cube's.
    bool canGrow() const { return sessions_.onlyNames(); }
    // This fold going on over entries of `cube` within [firstDay, lastDay] (see canGrow).
    TotalsFold rebased(const FactCube& cube, int64_t firstDay, int64_t lastDay) const {
        TotalsFold fold = *this;
        fold.cube_ = &cube;
        fold.sessions_.grow(cube.interner().count());
        fold.days_ = days_.rebased(firstDay, lastDay);
        return fold;
    }

    void add(const CubeAggregator::Entry& entry) {
        const FactCube::Row& row = entry.row();
        const RawMeasure measure = row.measure.raw();
        totals_.usage.addPriced(measure, entry.isCosted, entry.cost);
        if (cube_->names(row).isSubagent) totals_.subagentUsage.addPriced(measure, entry.isCosted, entry.cost);
        sessions_.mark(row.session);
        if (measure.turns > 0) days_.mark(entry.day);
    }
    UsageTotals totals() const {
        UsageTotals totals = totals_;
        totals.sessions = sessions_.count();
        totals.activeDays = days_.count();
        return totals;
    }

private:
    const FactCube* cube_;
    UsageTotals totals_;
    SessionMarks sessions_;
    DayMarks days_;
};

int weekdayIndex(int64_t day) {  // 0 = Monday ... 6 = Sunday; 1970-01-01 was a Thursday
    int64_t index = (day + 3) % 7;
    if (index < 0) index += 7;
    return static_cast<int>(index);
}

}  // namespace

void CubeAggregator::IdSums::add(int32_t id, const Entry& entry) {
    int32_t* index = nullptr;
    if (id >= -1 && id < names_) {
        const auto slot = static_cast<size_t>(id + 1);
        if (slot >= indexOfId_.size()) indexOfId_.resize(slot + 1, -1);
        index = &indexOfId_[slot];
    } else {
        const auto [other, isNew] = others_.insert(id);
        if (isNew) indexOfOther_.push_back(-1);
        index = &indexOfOther_[other];
    }
    if (*index < 0) {
        *index = static_cast<int32_t>(sums_.size());
        ids_.push_back(id);
        sums_.emplace_back();
    }
    sums_[static_cast<size_t>(*index)].addPriced(entry.measure(), entry.isCosted, entry.cost);
}

std::vector<NamedUsage> CubeAggregator::IdSums::named(const NameInterner& interner) const {
    std::vector<NamedUsage> pairs;
    pairs.reserve(sums_.size());
    for (size_t index = 0; index < sums_.size(); ++index) pairs.push_back(NamedUsage{std::string(interner.name(ids_[index])), sums_[index]});
    return pairs;
}

namespace {

// How many leading rows of `later` stand at the addresses they have in `earlier`.
size_t leadingRowsInPlace(const FactCube::RowSet& earlier, const FactCube::RowSet& later) {
    size_t same = 0;
    const size_t runs = std::min(earlier.runs().size(), later.runs().size());
    for (size_t run = 0; run < runs; ++run) {
        const FactCube::RowSet::Run& a = earlier.runs()[run];
        const FactCube::RowSet::Run& b = later.runs()[run];
        if (a.first != b.first) break;
        same += std::min(a.count, b.count);
        if (a.count != b.count) break;
    }
    return same;
}

}  // namespace

void CubeAggregator::IdSums::grow(const NameInterner& interner) {
    names_ = std::max(names_, interner.count());
}

struct CubeAggregator::PeriodFoldState {
    TotalsFold totals;
    std::optional<TotalsFold> partTotals;
    std::vector<UsageMeasure> daySums;  // per day of the range
    IdSums models;
};

CubeAggregator::Entries::Entries(size_t count, const Entries* other, size_t shared) : size_(count) {
    const size_t chunks = (count + chunkEntries - 1) >> chunkShift;
    const size_t sharedChunks = other ? std::min(shared, std::min(count, other->size_)) >> chunkShift : 0;
    chunks_.reserve(chunks);
    chunks_.assign(other ? other->chunks_.begin() : chunks_.end(),
                   other ? other->chunks_.begin() + static_cast<std::ptrdiff_t>(sharedChunks) : chunks_.end());
    std::vector<std::pair<const void*, size_t>> fresh;
    for (size_t chunk = sharedChunks; chunk < chunks; ++chunk) {
        // The last chunk holds only what is left: one never shared unless full.
        const size_t bytes = std::min(chunkEntries, count - (chunk << chunkShift)) * sizeof(Entry);
        chunks_.emplace_back(static_cast<Entry*>(::operator new(bytes)), [](Entry* entries) { ::operator delete(entries); });
        fresh.emplace_back(chunks_.back().get(), bytes);
    }
    // Fresh memory costs more to fault in a page at a time than to populate in a few strides.
    constexpr size_t maxParts = 4;
    const size_t parts = std::clamp<size_t>(fresh.size() / 8, 1, maxParts);
    const auto populate = [&](size_t part) {
        for (size_t chunk = part; chunk < fresh.size(); chunk += parts)
            memory::populateForWriting(fresh[chunk].first, fresh[chunk].second);
    };
    if (parts == 1) {
        populate(0);
        return;
    }
    std::vector<std::function<void()>> tasks;
    for (size_t part = 0; part < parts; ++part) tasks.emplace_back([&populate, part] { populate(part); });
    detail::runTogether(tasks);
}

template <typename Admits>
void CubeAggregator::addEntries(const PriceBook& book, Admits&& admits, const Carried& carried) {
    // A large cube is priced and placed in parts at once, each with its own pricer and placer,
    // into one table in row order. Rows before `carried.rows` are not looked at: their entries
    // come from an earlier view of the same rows, first.
    constexpr size_t rowsPerPart = 65536;
    constexpr size_t maxParts = 4;
    const FactCube::RowSet& rows = cube_.rows();
    const size_t firstRow = std::min(carried.rows, rows.size());
    const size_t processors = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    const size_t partCount =
        std::clamp<size_t>((rows.size() - firstRow) / rowsPerPart, 1, std::min(maxParts, processors));
    struct Part {
        size_t begin = 0;
        size_t end = 0;
        size_t admitted = 0;
        size_t at = 0;  // where its entries start
        int64_t firstDay = 0;
        int64_t lastDay = -1;  // before firstDay: none yet
    };
    std::vector<Part> parts(partCount);
    for (size_t i = 0; i < partCount; ++i) {
        parts[i].begin = firstRow + (rows.size() - firstRow) * i / partCount;
        parts[i].end = firstRow + (rows.size() - firstRow) * (i + 1) / partCount;
    }
    auto inParts = [&](auto&& work) {
        if (partCount == 1) return work(parts[0]);
        std::vector<std::function<void()>> tasks;
        for (Part& part : parts) tasks.emplace_back([&work, &part] { work(part); });
        detail::runTogether(tasks);
    };
    // Counted first, so the entries are written once into memory of their own size: fresh
    // memory costs more than the second look at each row's quarter and names.
    inParts([&](Part& part) {
        part.admitted = static_cast<size_t>(std::count_if(rows.begin() + static_cast<std::ptrdiff_t>(part.begin),
                                                          rows.begin() + static_cast<std::ptrdiff_t>(part.end), admits));
    });
    size_t total = carried.entries;
    for (Part& part : parts) {
        part.at = total;
        total += part.admitted;
    }
    const size_t sameRows = carried.table ? leadingRowsInPlace(*carried.earlierRows, rows) : 0;
    const auto inPlace = [&](const Entry& entry) {
        size_t fromRun = 0;
        return carried.earlierRows->indexOf(entry.rowPointer, fromRun) < sameRows;
    };
    if (carried.table && total == carried.table->size() && carried.entries == total &&
        (total == 0 || inPlace(carried.table->back()))) {
        // Every entry carried, none added, each row where it stood: the very table serves.
        entries_ = carried.table;
        if (total > 0) {
            firstDay_ = carried.table->front().day;
            lastDay_ = carried.table->back().day;
        }
        return;
    }
    // The same rows at the same places of other rows: only the row pointers may move. A refresh
    // shares the tables of the rows it keeps, so the entries of the leading rows that stand where
    // they stood are the earlier ones as they are, their whole chunks shared; rows in time order
    // give days in order.
    size_t inPlaceEnd = 0;
    if (carried.entries > 0) {
        const Entries& earlier = *carried.table;
        inPlaceEnd = static_cast<size_t>(
            std::partition_point(earlier.begin(), earlier.begin() + static_cast<std::ptrdiff_t>(carried.entries), inPlace) -
            earlier.begin());
    }
    const size_t shared = inPlaceEnd & ~(Entries::chunkEntries - 1);
    auto entries = std::make_shared<Entries>(total, carried.table.get(), shared);
    int64_t firstDay = 0;
    int64_t lastDay = -1;
    if (carried.entries > 0) {
        const Entries& earlier = *carried.table;
        for (size_t index = shared; index < inPlaceEnd; ++index) entries->slot(index) = earlier[index];
        size_t fromRun = 0;
        size_t toRun = 0;
        for (size_t index = inPlaceEnd; index < carried.entries; ++index) {
            Entry& entry = entries->slot(index);
            entry = earlier[index];
            entry.rowPointer = rows.pointerAt(carried.earlierRows->indexOf(entry.rowPointer, fromRun), toRun);
        }
        firstDay = earlier.front().day;
        lastDay = earlier[carried.entries - 1].day;
    }
    inParts([&](Part& part) {
        ModelRates pricer(book, cube_.interner());
        QuarterPlacer placer(clock_);
        size_t next = part.at;
        auto at = rows.at(part.begin);
        for (size_t index = part.begin; index < part.end; ++index, ++at) {
            const FactCube::Row& row = *at;
            if (!admits(row)) continue;
            const QuarterPlacer::Place place = placer.place(row.quarterHour);
            const PriceRates* rates = pricer.of(cube_.names(row).model);
            entries->slot(next++) = Entry{&row, rates ? PriceBook::cost(row.measure.tokens(), *rates) : 0.0, place.day,
                                          place.hour, rates != nullptr};
            if (part.firstDay > part.lastDay) {
                part.firstDay = part.lastDay = place.day;
            } else {
                part.firstDay = std::min(part.firstDay, place.day);
                part.lastDay = std::max(part.lastDay, place.day);
            }
        }
    });
    for (const Part& part : parts) {
        if (part.firstDay > part.lastDay) continue;
        if (firstDay > lastDay) {
            firstDay = part.firstDay;
            lastDay = part.lastDay;
        } else {
            firstDay = std::min(firstDay, part.firstDay);
            lastDay = std::max(lastDay, part.lastDay);
        }
    }
    entries_ = std::move(entries);
    firstDay_ = firstDay;
    lastDay_ = lastDay;
}

CubeAggregator::CubeAggregator(const FactCube& cube, const UsageFilter& filter, const ZoneClock& clock,
                               const PriceBook& book)
    : cube_(cube), range_(filter.range), clock_(clock) {
    const FactCube::SliceTest test(filter, clock_.interval(range_), cube_);
    addEntries(book, [&](const FactCube::Row& row) { return test.admits(row); }, Carried{});
}

namespace {

// The titles by id of an earlier view, when the later one has the same titles: the earlier names
// keep their ids in the later cube, so only the names added since are looked up. Nothing is made
// for an earlier view that never made its own.
void carryTitles(const CubeAggregator& earlier, const CubeAggregator& later) {
    using TitlesById = CubeAggregator::TitlesById;
    const std::shared_ptr<const TitlesById> before = earlier.made<TitlesById>();
    if (!before) return;
    const FactCube& cube = later.cube();
    const NameInterner& names = cube.interner();
    const NameInterner& earlierNames = before->cube.interner();
    const bool emptyHadId = SessionFactTable::emptyId(earlierNames) != NameInterner::none;
    const bool emptyHasId = SessionFactTable::emptyId(names) != NameInterner::none;
    if (&before->cube.titles() != &cube.titles() || emptyHadId != emptyHasId || names.count() < earlierNames.count() ||
        before->byId.size() != static_cast<size_t>(earlierNames.count()) + 1)
        return;
    TitlesById titles{cube, before->byId};
    titles.byId.resize(static_cast<size_t>(names.count()) + 1, SessionTitleMap::none);
    for (int32_t id = earlierNames.count(); id < names.count(); ++id)
        titles.byId[static_cast<size_t>(id) + 1] = cube.titles().indexOf(names.name(id));
    later.remembered<TitlesById>([](const TitlesById&) { return false; }, [&] { return std::move(titles); });
}

}  // namespace

CubeAggregator::CubeAggregator(const CubeAggregator& earlier, const FactCube& cube, const UsageFilter& filter,
                               const PriceBook& book)
    : cube_(cube), range_(filter.range), clock_(earlier.clock_) {
    const size_t keptRows = cube_.lineage().keptRows;
    const FactCube::RowSet* earlierRows = &earlier.cube_.rows();
    // Entries are in row order, so those of the kept rows lead.
    const Entries& earlierEntries = *earlier.entries_;
    const auto keptEnd = std::partition_point(earlierEntries.begin(), earlierEntries.end(), [&](const Entry& entry) {
        size_t fromRun = 0;
        return earlierRows->indexOf(entry.rowPointer, fromRun) < keptRows;
    });
    const Carried carried{earlier.entries_, static_cast<size_t>(keptEnd - earlierEntries.begin()), earlierRows, keptRows};
    const FactCube::SliceTest test(filter, clock_.interval(range_), cube_);
    addEntries(book, [&](const FactCube::Row& row) { return test.admits(row); }, carried);
    carryEntryFolds(earlier, carried.entries);
    seedSessionFacts(earlier, carried.entries);
    seedPeriodFolds(earlier, carried.entries);
    carryTitles(earlier, *this);
}

void CubeAggregator::carryEntryFolds(const CubeAggregator& earlier, size_t carriedEntries) {
    // The same entries over names that only grew fold the same: a view of days the refresh did not
    // reach keeps its folds. "" newly named would name sessions without an id otherwise.
    if (carriedEntries != earlier.entries_->size() || entries_->size() != carriedEntries ||
        SessionFactTable::emptyId(cube_.interner()) != SessionFactTable::emptyId(earlier.cube_.interner()))
        return;
    // Folds that read more than the entries (tool rows, titles) hold older parts of the cube and
    // check them: those are made again when asked.
    const std::type_index carriedTypes[] = {typeid(SessionFactFold), typeid(SessionTable),  typeid(AgentRunTally),
                                            typeid(PeriodFoldsOfPart), typeid(TotalsFolded), typeid(DailyFolded),
                                            typeid(ModelsFolded),     typeid(PeakFolded),        typeid(ActiveDaysFolded)};
    std::lock_guard lock(earlier.folds_->mutex);
    for (const std::type_index& type : carriedTypes)
        if (const auto found = earlier.folds_->byType.find(type); found != earlier.folds_->byType.end())
            folds_->byType.insert(*found);
}

bool CubeAggregator::extends(const FactCube& cube) const {
    return sameOwner(cube.lineage().earlierRows, cube_.sharedRows());
}

CubeAggregator::CubeAggregator(const FactCube& cube, std::string_view sessionId, const PriceBook& book)
    : cube_(cube), clock_(utcClock()) {
    if (const std::optional<int32_t> session = cube_.interner().find(sessionId))
        addEntries(book, [id = *session](const FactCube::Row& row) { return row.session == id; }, Carried{});
    else
        entries_ = std::make_shared<Entries>();
    if (!entries_->empty()) range_ = DateRange(LocalDate::fromDaysSinceEpoch(firstDay_), LocalDate::fromDaysSinceEpoch(lastDay_));
}

bool CubeAggregator::hasRowsOf(const FactCube& cube) const {
    // Both parts are immutable and this aggregator keeps them alive, so equal addresses are the
    // same rows and names, never new ones built where old ones were.
    return cube.sharedRows() == cube_.sharedRows() && cube.sharedInterner() == cube_.sharedInterner() &&
           cube.sharedKeys() == cube_.sharedKeys();
}

CubeAggregator CubeAggregator::over(const FactCube& cube) const {
    CubeAggregator copy = *this;
    copy.cube_ = cube;
    return copy;
}

UsageMeasure CubeAggregator::total() const {
    UsageMeasure sum = UsageMeasure::zero();
    for (const Entry& entry : *entries_) sum.addPriced(entry.measure(), entry.isCosted, entry.cost);
    return sum;
}

UsageTotals CubeAggregator::totals() const {
    return remembered<TotalsFolded>([](const TotalsFolded&) { return true; },
                                    [this] {
                                        TotalsFold totals(cube_, firstDay_, lastDay_);
                                        for (const Entry& entry : *entries_) totals.add(entry);
                                        return TotalsFolded{totals.totals()};
                                    })
        ->totals;
}

CubeAggregator::PeriodFolds CubeAggregator::periodFolds(const std::optional<UsageFilter>& part) const {
    const auto isCurrent = [&](const PeriodFoldsOfPart& folded) { return folded.part == part; };
    auto folded = remembered<PeriodFoldsOfPart>(isCurrent, [&] { return foldPeriod(part); });
    std::lock_guard lock(folds_->mutex);
    if (folds_->periodSeed && folds_->periodSeed->part == part) folds_->periodSeed.reset();
    return folded->folds;
}

void CubeAggregator::seedPeriodFolds(const CubeAggregator& earlier, size_t carriedEntries) {
    std::shared_ptr<const PeriodFoldsOfPart> fold = earlier.made<PeriodFoldsOfPart>();
    // Ids keep their meaning in names that only grew; the state before the kept entries' end is
    // that of these entries' first ones.
    const std::shared_ptr<const DailyFolded> days = earlier.made<DailyFolded>();
    const std::shared_ptr<const PeakFolded> peak = earlier.made<PeakFolded>();
    std::lock_guard lock(folds_->mutex);
    if (days && days->keptEntries && *days->keptEntries <= carriedEntries && !folds_->byType.contains(typeid(DailyFolded)))
        folds_->dailySeed = days;
    if (peak && peak->keptEntries && *peak->keptEntries <= carriedEntries && !folds_->byType.contains(typeid(PeakFolded)))
        folds_->peakSeed = peak;
    if (!fold || !fold->kept || *fold->keptEntries > carriedEntries ||
        cube_.interner().count() < earlier.cube_.interner().count())
        return;
    if (!folds_->byType.contains(typeid(PeriodFoldsOfPart))) folds_->periodSeed = std::move(fold);
}

size_t CubeAggregator::keptByRefresh() const {
    const Entries& entries = *entries_;
    // The rows are in time order, so their entries too.
    return static_cast<size_t>(
        std::partition_point(entries.begin(), entries.end(),
                             [&](const Entry& entry) { return entry.row().quarterHour < cube_.refreshFromQuarter(); }) -
        entries.begin());
}

CubeAggregator::PeriodFoldsOfPart CubeAggregator::foldPeriod(const std::optional<UsageFilter>& part) const {
    // As foldSessionFacts, a view carried over a refresh goes on from the state its earlier
    // view's fold had after the kept entries: the same sums in the same order.
    std::shared_ptr<const PeriodFoldsOfPart> seeded;
    {
        std::lock_guard lock(folds_->mutex);
        seeded = folds_->periodSeed;
    }
    const PeriodFoldState* seed = seeded && seeded->part == part ? seeded->kept.get() : nullptr;
    const int64_t first = range_.start().daysSinceEpoch();
    const int64_t last = range_.end().daysSinceEpoch();
    std::optional<FactCube::SliceTest> partTest;
    if (part) partTest.emplace(*part, clock_.interval(part->range), cube_);
    std::optional<PeriodFoldState> state;
    if (seed) {
        state.emplace(PeriodFoldState{seed->totals.rebased(cube_, firstDay_, lastDay_), std::nullopt, seed->daySums,
                                      seed->models});
        if (seed->partTotals) state->partTotals = seed->partTotals->rebased(cube_, firstDay_, lastDay_);
        state->models.grow(cube_.interner());
    } else {
        state.emplace(PeriodFoldState{TotalsFold(cube_, firstDay_, lastDay_), std::nullopt,
                                      std::vector<UsageMeasure>(static_cast<size_t>(last - first) + 1),
                                      IdSums(cube_.interner())});
        if (part) state->partTotals.emplace(cube_, firstDay_, lastDay_);
    }
    const Entries& entries = *entries_;
    const size_t from = seed ? *seeded->keptEntries : 0;
    const size_t keepAt = keptByRefresh();
    PeriodFoldsOfPart folded{part, {}, std::nullopt, nullptr};
    const auto keep = [&] {
        // Names beyond this cube's would be taken for others' later.
        if (!state->totals.canGrow() || (state->partTotals && !state->partTotals->canGrow()) || !state->models.onlyNames())
            return;
        folded.keptEntries = keepAt;
        folded.kept = std::make_shared<const PeriodFoldState>(*state);
    };
    for (size_t index = from; index < entries.size(); ++index) {
        if (index == keepAt) keep();
        const Entry& entry = entries[index];
        const FactCube::Row& row = entry.row();
        state->totals.add(entry);
        if (partTest && partTest->admits(row)) state->partTotals->add(entry);
        if (entry.day >= first && entry.day <= last)
            state->daySums[static_cast<size_t>(entry.day - first)].addPriced(entry.measure(), entry.isCosted, entry.cost);
        state->models.add(cube_.names(row).model, entry);
    }
    if (keepAt >= from && keepAt >= entries.size()) keep();
    folded.folds.totals = state->totals.totals();
    if (state->partTotals) folded.folds.partTotals = state->partTotals->totals();
    folded.folds.daily = dailyOf(first, state->daySums);
    folded.folds.byModel = state->models.named(cube_.interner());
    return folded;
}

int64_t CubeAggregator::distinctSessions() const {
    SessionMarks sessions(cube_.interner().count());
    for (const Entry& entry : *entries_) sessions.mark(entry.row().session);
    return sessions.count();
}

UsageMeasure CubeAggregator::subagentTotal() const {
    UsageMeasure sum = UsageMeasure::zero();
    for (const Entry& entry : *entries_)
        if (names(entry).isSubagent) sum.addPriced(entry.measure(), entry.isCosted, entry.cost);
    return sum;
}

std::shared_ptr<const CubeAggregator::ActiveDaysFolded> CubeAggregator::activeDays() const {
    return remembered<ActiveDaysFolded>([](const ActiveDaysFolded&) { return true; }, [this] {
        DayMarks days(firstDay_, lastDay_);
        for (const Entry& entry : *entries_)
            if (entry.row().measure.turns() > 0) days.mark(entry.day);
        return ActiveDaysFolded{days.days()};
    });
}

std::set<LocalDate> CubeAggregator::activeDates() const {
    std::set<LocalDate> dates;
    for (int64_t day : activeDays()->days) dates.insert(dates.end(), LocalDate::fromDaysSinceEpoch(day));
    return dates;
}

std::vector<DailyUsage> CubeAggregator::daily() const {
    auto folded = remembered<DailyFolded>([](const DailyFolded&) { return true; }, [this] {
        // A carried view goes on from its earlier view's sums after the kept entries, in order.
        std::shared_ptr<const DailyFolded> seed;
        {
            std::lock_guard lock(folds_->mutex);
            seed = folds_->dailySeed;
        }
        const int64_t first = range_.start().daysSinceEpoch();
        const int64_t last = range_.end().daysSinceEpoch();
        DailyFolded folded;
        std::vector<UsageMeasure> sums = seed ? seed->keptSums : std::vector<UsageMeasure>(static_cast<size_t>(last - first) + 1);
        const Entries& entries = *entries_;
        const auto add = [&](size_t begin, size_t end) {
            for (size_t index = begin; index < end; ++index) {
                const Entry& entry = entries[index];
                if (entry.day >= first && entry.day <= last)
                    sums[static_cast<size_t>(entry.day - first)].addPriced(entry.measure(), entry.isCosted, entry.cost);
            }
        };
        const size_t from = seed ? *seed->keptEntries : 0;
        const size_t keepAt = keptByRefresh();
        if (keepAt >= from) {
            add(from, keepAt);
            folded.keptEntries = keepAt;
            folded.keptSums = sums;
            add(keepAt, entries.size());
        } else {
            add(from, entries.size());
        }
        folded.days = dailyOf(first, sums);
        return folded;
    });
    std::lock_guard lock(folds_->mutex);
    folds_->dailySeed.reset();
    return folded->days;
}

std::vector<DailyUsage> CubeAggregator::dailyOf(int64_t first, const std::vector<UsageMeasure>& sums) {
    std::vector<DailyUsage> days;
    days.reserve(sums.size());
    for (size_t index = 0; index < sums.size(); ++index)
        days.push_back(DailyUsage{LocalDate::fromDaysSinceEpoch(first + static_cast<int64_t>(index)), sums[index]});
    return days;
}

std::vector<NamedUsage> CubeAggregator::byModel() const {
    return remembered<ModelsFolded>([](const ModelsFolded&) { return true; },
                                    [this] {
                                        return ModelsFolded{grouped(
                                            [](const FactCube::Row&, const FactCube::Names& names) -> std::optional<int32_t> {
                                                return names.model;
                                            })};
                                    })
        ->models;
}

std::vector<NamedUsage> CubeAggregator::byAgentType() const {
    static const std::string unknown = "unknown";
    const NameInterner& interner = cube_.interner();
    const FactCube::Agents& agents = cube_.agents();
    // Each agent id's type is looked up once; sums are kept per distinct type text.
    std::vector<std::string_view> types;
    std::vector<UsageMeasure> sums;
    std::unordered_map<std::string_view, size_t> indexOfType;
    std::unordered_map<int32_t, size_t> indexOfAgent;
    auto indexOf = [&](std::string_view type) {
        auto [found, isNew] = indexOfType.try_emplace(type, types.size());
        if (isNew) {
            types.push_back(type);
            sums.emplace_back();
        }
        return found->second;
    };
    bool known = false;
    int32_t lastAgent = 0;
    size_t lastIndex = 0;
    for (const Entry& entry : *entries_) {
        const FactCube::Row& row = entry.row();
        if (!cube_.names(row).isSubagent) continue;
        if (!known || row.agent != lastAgent) {
            auto found = indexOfAgent.find(row.agent);
            if (found == indexOfAgent.end()) {
                std::string_view type = unknown;
                if (row.agent >= 0)
                    if (const std::optional<AgentMetaMap::View> meta = agents.find(interner.name(row.agent))) type = meta->type;
                found = indexOfAgent.emplace(row.agent, indexOf(type)).first;
            }
            known = true;
            lastAgent = row.agent;
            lastIndex = found->second;
        }
        sums[lastIndex].addPriced(row.measure.raw(), entry.isCosted, entry.cost);
    }
    std::vector<NamedUsage> pairs;
    pairs.reserve(types.size());
    for (size_t index = 0; index < types.size(); ++index) pairs.push_back(NamedUsage{std::string(types[index]), sums[index]});
    return pairs;
}

HourlyProfile CubeAggregator::hourly(HourlyAveraging averaging, const std::optional<DateRange>& elapsed,
                                     const PeakHours& peak) const {
    const std::shared_ptr<const PeakFolded> folded = peakFolded(peak);
    const std::array<UsageMeasure, 24>& sums = folded->hours;
    const PeakSums& peakTotals = folded->sums;

    const DateRange& days = elapsed ? *elapsed : range_;
    const int64_t dayCount =
        averaging == HourlyAveraging::calendarDays
            ? saturatingAdd(saturatingSubtract(days.end().daysSinceEpoch(), days.start().daysSinceEpoch()), 1)
            : static_cast<int64_t>(activeDays()->days.size());
    const std::array<double, 24> shares = peak.hourlyPeakShare(days, clock_);
    const double divisor = dayCount >= 2 ? static_cast<double>(dayCount) : 1.0;

    HourlyProfile profile;
    profile.buckets.reserve(24);
    for (size_t hour = 0; hour < 24; ++hour) {
        const UsageMeasure& total = sums[hour];
        HourlyBucket bucket;
        bucket.hour = static_cast<int>(hour);
        bucket.averageTurns = static_cast<double>(total.turns) / divisor;
        bucket.averageOutputTokens = static_cast<double>(total.tokens.output) / divisor;
        bucket.averageTokens = static_cast<double>(total.tokens.total()) / divisor;
        bucket.averageCost = total.cost / divisor;
        bucket.total = total;
        bucket.peakShare = shares[hour];
        bucket.isPeak = shares[hour] >= 0.5;
        profile.buckets.push_back(bucket);
    }
    const PeakSplit split = splitOf(peakTotals);
    profile.averaging = averaging;
    profile.dayCount = dayCount;
    profile.timeZoneIdentifier = clock_.timeZone().identifier();
    profile.peakTurnShare = split.turnShare;
    profile.peakCostShare = split.costShare;
    return profile;
}

std::shared_ptr<const CubeAggregator::PeakFolded> CubeAggregator::peakFolded(const PeakHours& peak) const {
    auto folded = remembered<PeakFolded>([&](const PeakFolded& folded) { return folded.peak == peak; }, [&] {
        // As daily(): on from the earlier view's sums after the kept entries.
        std::shared_ptr<const PeakFolded> seed;
        {
            std::lock_guard lock(folds_->mutex);
            seed = folds_->peakSeed;
        }
        if (seed && !(seed->peak == peak)) seed.reset();
        PeakFolded folded{peak, {}, {}, std::nullopt, {}, {}};
        if (seed) {
            folded.sums = seed->keptSums;
            folded.hours = seed->keptHours;
        }
        const size_t from = seed ? *seed->keptEntries : 0;
        const size_t keepAt = keptByRefresh();
        if (keepAt >= from) {
            addPeakSums(peak, from, keepAt, folded.sums, folded.hours);
            folded.keptEntries = keepAt;
            folded.keptSums = folded.sums;
            folded.keptHours = folded.hours;
            addPeakSums(peak, keepAt, entries_->size(), folded.sums, folded.hours);
        } else {
            addPeakSums(peak, from, entries_->size(), folded.sums, folded.hours);
        }
        return folded;
    });
    std::lock_guard lock(folds_->mutex);
    folds_->peakSeed.reset();
    return folded;
}

void CubeAggregator::addPeakSums(const PeakHours& peak, size_t begin, size_t end, PeakSums& sums,
                                 std::array<UsageMeasure, 24>& hours) const {
    QuarterPlacer placer = peak.placer();
    // Rows of one quarter hour follow one another: each quarter is placed on the peak clock once.
    bool placed = false;
    int64_t lastQuarter = 0;
    bool lastIsPeak = false;
    const Entries& entries = *entries_;
    for (size_t index = begin; index < end; ++index) {
        const Entry& entry = entries[index];
        const FactCube::Row& row = entry.row();
        const double cost = entry.isCosted ? entry.cost : 0.0;
        const int64_t turns = row.measure.turns();
        sums.allTurns = saturatingAdd(sums.allTurns, turns);
        sums.allCost += cost;
        hours[static_cast<size_t>(entry.hour)].addPriced(row.measure.raw(), entry.isCosted, entry.cost);
        if (!placed || row.quarterHour != lastQuarter) {
            lastIsPeak = PeakHours::isPeak(placer.place(row.quarterHour));
            lastQuarter = row.quarterHour;
            placed = true;
        }
        if (!lastIsPeak) continue;
        sums.peakTurns = saturatingAdd(sums.peakTurns, turns);
        sums.peakCost += cost;
    }
}

CubeAggregator::PeakSplit CubeAggregator::splitOf(const PeakSums& sums) {
    PeakSplit split;
    if (sums.allTurns > 0) split.turnShare = static_cast<double>(sums.peakTurns) / static_cast<double>(sums.allTurns);
    if (sums.allCost > 0) split.costShare = sums.peakCost / sums.allCost;
    return split;
}

CubeAggregator::PeakSplit CubeAggregator::peakSplit(const PeakHours& peak) const { return splitOf(peakFolded(peak)->sums); }

std::vector<WeekdayHourCell> CubeAggregator::weekdayHourGrid() const {
    std::array<UsageMeasure, 168> sums{};
    for (const Entry& entry : *entries_)
        sums[static_cast<size_t>(weekdayIndex(entry.day) * 24 + entry.hour)].addPriced(entry.measure(), entry.isCosted,
                                                                                        entry.cost);
    std::vector<WeekdayHourCell> cells;
    cells.reserve(sums.size());
    for (size_t index = 0; index < sums.size(); ++index)
        cells.push_back(WeekdayHourCell{static_cast<int>(index / 24) + 1, static_cast<int>(index % 24), sums[index]});
    return cells;
}

void AggregatorCache::keepRecent(size_t count, const std::function<void(const CubeAggregator&)>& trim) {
    std::vector<Slot> dropped;
    std::vector<CubeAggregator> kept;
    {
        std::lock_guard lock(mutex_);
        while (slots_.size() > count) {
            dropped.push_back(std::move(slots_.back()));
            slots_.pop_back();
        }
        for (const Slot& slot : slots_) kept.push_back(slot.aggregator);
    }
    // Outside the lock: freeing wide views takes a while.
    dropped.clear();
    for (const CubeAggregator& aggregator : kept) trim(aggregator);
}

CubeAggregator AggregatorCache::aggregator(const FactCube& cube, const UsageFilter& filter, const ZoneClock& clock,
                                           const PriceBook& book) {
    {
        std::lock_guard lock(mutex_);
        for (auto slot = slots_.begin(); slot != slots_.end(); ++slot) {
            if (!slot->aggregator.hasRowsOf(cube) || !(slot->aggregator.clock() == clock) || !(slot->filter == filter) ||
                !(slot->book == book))
                continue;
            // Newer agent metadata, titles or tool rows come with the caller's cube; the slot
            // takes them too, so it stops holding the older ones.
            slot->aggregator = slot->aggregator.over(cube);
            slot->asked = true;
            CubeAggregator found = slot->aggregator;
            if (slot != slots_.begin()) {
                Slot moved = std::move(*slot);
                slots_.erase(slot);
                slots_.push_front(std::move(moved));
            }
            return found;
        }
    }
    // Views of the rows this cube was refreshed from: each one's entries of the rows kept are
    // carried over and only the reloaded rows are priced and placed. All are brought over at
    // once, so no view keeps the earlier rows alive beside the new ones. A wide view that nobody
    // asked for since the last refresh (a screen no longer shown) is dropped instead, since
    // carrying it costs about what making it again does when its screen is next shown; one that
    // was asked for (the shown screen's and the menu bar's, asked after every change) is
    // carried, as making it again would price and place every row of its range.
    constexpr size_t widestCarriedUnasked = 65536;  // entries
    std::vector<Slot> earlier;
    {
        std::lock_guard lock(mutex_);
        for (const Slot& slot : slots_) {
            if (!slot.aggregator.extends(cube)) continue;
            const bool asked = slot.aggregator.clock() == clock && slot.filter == filter && slot.book == book;
            if (asked || slot.asked || slot.aggregator.entries().size() <= widestCarriedUnasked) earlier.push_back(slot);
        }
    }
    std::optional<CubeAggregator> built;
    std::vector<Slot> carried;
    for (Slot& slot : earlier) {
        CubeAggregator view(slot.aggregator, cube, slot.filter, slot.book);
        if (!built && slot.aggregator.clock() == clock && slot.filter == filter && slot.book == book) built = view;
        else carried.push_back(Slot{std::move(slot.filter), std::move(slot.book), std::move(view), false});
    }
    earlier.clear();
    if (!built) built.emplace(cube, filter, clock, book);
    if (capacity_ == 0) return *built;
    std::lock_guard lock(mutex_);
    // Slots over other rows can never be used again: the engine's cube only moves forward. A
    // view another thread made meanwhile is replaced.
    const auto sameView = [](const Slot& a, const ZoneClock& clock, const UsageFilter& filter, const PriceBook& book) {
        return a.aggregator.clock() == clock && a.filter == filter && a.book == book;
    };
    std::erase_if(slots_, [&](const Slot& slot) {
        return !slot.aggregator.hasRowsOf(cube) || sameView(slot, clock, filter, book);
    });
    for (Slot& slot : carried) {
        const bool present = std::any_of(slots_.begin(), slots_.end(), [&](const Slot& other) {
            return sameView(other, slot.aggregator.clock(), slot.filter, slot.book);
        });
        if (!present) slots_.push_back(std::move(slot));
    }
    slots_.push_front(Slot{filter, book, *built});
    while (slots_.size() > capacity_) slots_.pop_back();
    return *built;
}

}  // namespace quendar::core
