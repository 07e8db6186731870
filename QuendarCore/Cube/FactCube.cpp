/*
 * Builds the immutable cube out of shared parts, picks the rows that a filter and interval admit,
 * and works out where a partial refresh starts. Slicing first makes a SliceTest, which settles the
 * filter's names once per name set and tool key; select() then walks the rows and looks those
 * verdicts up. The verdict tables are indexed by the numbers that rows carry, so a test belongs to
 * the cube whose keys it was made from. Refresh starts derive from the newest turn, found by a
 * full scan or, for time-ordered rows, by reading back from the end.
 */
#include "Cube/FactCube.h"

#include <algorithm>
#include <limits>

#include "Cube/QuarterHours.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

// The pointers lead into the tables behind `rows`, which must outlive them; row order is kept.
template <typename R>
std::vector<const R*> select(const CubeRows<R>& rows, const FactCube::SliceTest& test) {
    std::vector<const R*> selected;
    for (const auto& run : rows.runs())
        for (const R& row : run.rows())
            if (test.admits(row)) selected.push_back(&row);
    return selected;
}

template <typename T>
std::shared_ptr<const T> shared(T value) {
    return std::make_shared<const T>(std::move(value));
}

}  // namespace

// Both limits are inclusive: `latest` is the last millisecond of quarter INT32_MAX, one below the
// start of the quarter after it. Widening to 64 bits has to come before the +1, which would
// overflow in 32 bits.
int64_t FactCube::instantWithinRows(int64_t millis) {
    constexpr int64_t earliest = int64_t{std::numeric_limits<int32_t>::min()} * QuarterHours::millis;
    constexpr int64_t latest = (int64_t{std::numeric_limits<int32_t>::max()} + 1) * QuarterHours::millis - 1;
    return std::clamp(millis, earliest, latest);
}

int64_t FactCube::Row::firstMillis() const { return saturatingAdd(QuarterHours::start(quarterHour), firstOffset); }

int64_t FactCube::Row::lastMillis() const { return saturatingAdd(QuarterHours::start(quarterHour), lastOffset); }

FactCube::SliceTest::SliceTest(const UsageFilter& filter, const InstantInterval& interval, const FactCube& cube)
    : firstQuarter_(QuarterHours::of(interval.start)) {
    // A bounded end is rounded up, so a quarter it cuts into is still admitted: with a start of 0,
    // an end of 900,001 ms gives 2 and admits quarters 0 and 1, while 900,000 gives 1 and admits
    // quarter 0 alone.
    if (interval.end == std::numeric_limits<int64_t>::max())
        bounded_ = false;
    else
        endQuarter_ = ceilDivide(interval.end, QuarterHours::millis);
    const NameInterner& interner = cube.interner();
    // Only for effort and entry point does the empty text also stand for rows without a value. A
    // restricted model, project or branch set refuses id -1 even if it contains the empty text.
    const Allowed models = allowed(filter.models, interner, false);
    const Allowed projects = allowed(filter.projects, interner, false);
    const Allowed branches = allowed(filter.branches, interner, false);
    const Allowed efforts = allowed(filter.efforts, interner, true);
    const Allowed entrypoints = allowed(filter.entrypoints, interner, true);
    restricted_ = models.restricted || projects.restricted || branches.restricted || efforts.restricted ||
                  entrypoints.restricted;
    // The verdict tables stay empty here, so admits() must check restricted_ before it indexes
    // them.
    if (!restricted_) return;
    admitted_.reserve(cube.keys().names.size());
    for (const Names& names : cube.keys().names)
        admitted_.push_back(models.admits(names.model) && projects.admits(names.project) &&
                            branches.admits(names.branch) && efforts.admits(names.effort) &&
                            entrypoints.admits(names.entrypoint));
    // A tool key takes the verdict of its calling context, so admitted_ has to be complete before
    // this loop.
    toolAdmitted_.reserve(cube.keys().tools.size());
    for (const ToolKey& tool : cube.keys().tools) toolAdmitted_.push_back(admitted_[tool.names]);
}

// An absent set leaves the result unrestricted, whereas a present but empty set restricts it and
// admits nothing. A name the interner does not know adds no id, yet the set still restricts.
FactCube::SliceTest::Allowed FactCube::SliceTest::allowed(const std::optional<NameSet>& names,
                                                          const NameInterner& interner, bool emptyAdmitsNone) {
    Allowed result;
    if (!names) return result;
    result.restricted = true;
    result.ids.assign(static_cast<size_t>(interner.count()), 0);
    for (const std::string& name : *names) {
        if (auto id = interner.find(name)) result.ids[static_cast<size_t>(*id)] = 1;
        if (emptyAdmitsNone && name.empty()) result.admitsNone = true;
    }
    return result;
}

// Delegates with empty parts rather than null pointers, because the accessors dereference them
// unchecked.
FactCube::FactCube() : FactCube(Rows{}, ToolRows{}, NameInterner{}, Keys{}, Agents{}, Titles{}, 0, 0) {}

FactCube::FactCube(Rows rows, ToolRows toolRows, NameInterner interner, Keys keys, Agents agents, Titles titles,
                   int64_t refreshFromQuarter, int64_t changeSeq)
    : FactCube(shared(RowSet(std::move(rows))), shared(ToolRowSet(std::move(toolRows))), shared(std::move(interner)),
               shared(std::move(keys)),
               shared(std::move(agents)), shared(std::move(titles)), refreshFromQuarter, changeSeq) {}

FactCube::FactCube(std::shared_ptr<const RowSet> rows, std::shared_ptr<const ToolRowSet> toolRows,
                   std::shared_ptr<const NameInterner> interner, std::shared_ptr<const Keys> keys,
                   std::shared_ptr<const Agents> agents, std::shared_ptr<const Titles> titles,
                   int64_t refreshFromQuarter, int64_t changeSeq)
    : rows_(std::move(rows)),
      toolRows_(std::move(toolRows)),
      interner_(std::move(interner)),
      keys_(std::move(keys)),
      agents_(std::move(agents)),
      titles_(std::move(titles)),
      refreshFromQuarter_(refreshFromQuarter),
      changeSeq_(changeSeq) {}

// The count is capped by both row sets: 500 kept rows of 400 earlier ones become 400. The lineage
// holds the earlier rows weakly, so it does not keep them alive.
FactCube FactCube::extending(const FactCube& earlier, size_t keptRows) const {
    FactCube cube = *this;
    cube.lineage_ = Lineage{earlier.rows_, std::min(keptRows, std::min(earlier.rows_->size(), rows_->size()))};
    return cube;
}

std::vector<const FactCube::Row*> FactCube::slice(const UsageFilter& filter, const InstantInterval& interval) const {
    return select(*rows_, SliceTest(filter, interval, *this));
}

std::vector<const FactCube::ToolRow*> FactCube::toolSlice(const UsageFilter& filter,
                                                          const InstantInterval& interval) const {
    return select(*toolRows_, SliceTest(filter, interval, *this));
}

namespace {

// Steps back one day, which is 96 quarters: with the newest turn in quarter 1,000 and now later,
// the result is 904.
int64_t refreshStartAfter(int64_t newestMillis, int64_t nowMillis) {
    return QuarterHours::of(saturatingSubtract(std::min(nowMillis, newestMillis), ZoneClock::millisPerDay));
}

}  // namespace

int64_t FactCube::refreshStart(const RowSet& rows, int64_t nowMillis) {
    int64_t newest = 0;
    if (!rows.empty()) {
        // Starting from a real row matters for turns before 1970, which would lose to the initial
        // 0.
        newest = rows.front().lastMillis();
        for (const Row& row : rows) newest = std::max(newest, row.lastMillis());
    }
    return refreshStartAfter(newest, nowMillis);
}

int64_t FactCube::refreshStartOfTimeOrdered(std::span<const Row> rows, int64_t nowMillis) {
    int64_t newest = 0;
    if (!rows.empty()) {
        // A row's turns all lie in its quarter hour, so the latest is among the last quarter's rows.
        newest = rows.back().lastMillis();
        // Rows of one quarter are not assumed to be ordered by last offset, so the whole quarter
        // is compared.
        for (auto row = rows.rbegin(); row != rows.rend() && row->quarterHour == rows.back().quarterHour; ++row)
            newest = std::max(newest, row->lastMillis());
    }
    return refreshStartAfter(newest, nowMillis);
}

int64_t FactCube::refreshStartOfTimeOrdered(const RowSet& rows, int64_t nowMillis) {
    // The last quarter's rows may span runs only when a run ends within it: read back over runs.
    int64_t newest = 0;
    bool any = false;
    const auto& runs = rows.runs();
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const int64_t quarter = rows.back().quarterHour;
        for (auto row = run->rows().rbegin(); row != run->rows().rend(); ++row) {
            // The first row of an earlier quarter ends the search, in whichever run it lies.
            // Leaving both loops normally means that all rows share one quarter or that there are
            // none.
            if (row->quarterHour != quarter) return refreshStartAfter(newest, nowMillis);
            newest = any ? std::max(newest, row->lastMillis()) : row->lastMillis();
            any = true;
        }
    }
    return refreshStartAfter(newest, nowMillis);
}

}  // namespace quendar::core
