#include "Cube/FactCube.h"

#include <algorithm>
#include <limits>

#include "Cube/QuarterHours.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

// One name set of a filter as the ids it admits, so rows are tested on integers only.
class AllowedNames {
public:
    // Absent set: everything passes. `emptyAdmitsNone`: the empty text in the set also admits
    // rows without a value (-1).
    AllowedNames(const std::optional<NameSet>& names, const NameInterner& interner, bool emptyAdmitsNone) {
        if (!names) return;
        restricted_ = true;
        ids_.assign(static_cast<size_t>(interner.count()), 0);
        for (const std::string& name : *names) {
            if (auto id = interner.find(name)) ids_[static_cast<size_t>(*id)] = 1;
            if (emptyAdmitsNone && name.empty()) admitsNone_ = true;
        }
    }

    bool restricted() const { return restricted_; }
    bool admits(int32_t id) const {
        if (!restricted_) return true;
        if (id < 0) return admitsNone_;
        return static_cast<size_t>(id) < ids_.size() && ids_[static_cast<size_t>(id)] != 0;
    }

private:
    bool restricted_ = false;
    bool admitsNone_ = false;
    std::vector<unsigned char> ids_;
};

struct QuarterWindow {
    int64_t first = 0;
    std::optional<int64_t> end;  // exclusive; absent: no upper bound

    explicit QuarterWindow(const InstantInterval& interval) : first(QuarterHours::of(interval.start)) {
        if (interval.end != std::numeric_limits<int64_t>::max()) end = ceilDivide(interval.end, QuarterHours::millis);
    }
    bool contains(int64_t quarter) const { return quarter >= first && (!end || quarter < *end); }
};

struct FilterIds {
    AllowedNames models, projects, branches, efforts, entrypoints;

    FilterIds(const UsageFilter& filter, const NameInterner& interner)
        : models(filter.models, interner, false),
          projects(filter.projects, interner, false),
          branches(filter.branches, interner, false),
          efforts(filter.efforts, interner, true),
          entrypoints(filter.entrypoints, interner, true) {}

    bool restricted() const {
        return models.restricted() || projects.restricted() || branches.restricted() || efforts.restricted() ||
               entrypoints.restricted();
    }

    template <typename R>
    bool admits(const R& row) const {
        return models.admits(row.model) && projects.admits(row.project) && branches.admits(row.branch) &&
               efforts.admits(row.effort) && entrypoints.admits(row.entrypoint);
    }
};

template <typename R>
std::vector<const R*> select(const std::vector<R>& rows, const UsageFilter& filter, const InstantInterval& interval,
                             const NameInterner& interner) {
    const QuarterWindow window(interval);
    const FilterIds ids(filter, interner);
    std::vector<const R*> selected;
    if (!ids.restricted()) {
        for (const R& row : rows)
            if (window.contains(row.quarterHour)) selected.push_back(&row);
    } else {
        for (const R& row : rows)
            if (window.contains(row.quarterHour) && ids.admits(row)) selected.push_back(&row);
    }
    return selected;
}

template <typename T>
std::shared_ptr<const T> shared(T value) {
    return std::make_shared<const T>(std::move(value));
}

}  // namespace

FactCube::FactCube() : FactCube(Rows{}, ToolRows{}, NameInterner{}, Agents{}, Titles{}, 0, 0) {}

FactCube::FactCube(Rows rows, ToolRows toolRows, NameInterner interner, Agents agents, Titles titles,
                   int64_t refreshFromQuarter, int64_t changeSeq)
    : FactCube(shared(std::move(rows)), shared(std::move(toolRows)), shared(std::move(interner)), shared(std::move(agents)),
               shared(std::move(titles)), refreshFromQuarter, changeSeq) {}

FactCube::FactCube(std::shared_ptr<const Rows> rows, std::shared_ptr<const ToolRows> toolRows,
                   std::shared_ptr<const NameInterner> interner, std::shared_ptr<const Agents> agents,
                   std::shared_ptr<const Titles> titles, int64_t refreshFromQuarter, int64_t changeSeq)
    : rows_(std::move(rows)),
      toolRows_(std::move(toolRows)),
      interner_(std::move(interner)),
      agents_(std::move(agents)),
      titles_(std::move(titles)),
      refreshFromQuarter_(refreshFromQuarter),
      changeSeq_(changeSeq) {}

std::vector<const FactCube::Row*> FactCube::slice(const UsageFilter& filter, const InstantInterval& interval) const {
    return select(*rows_, filter, interval, *interner_);
}

std::vector<const FactCube::ToolRow*> FactCube::toolSlice(const UsageFilter& filter,
                                                          const InstantInterval& interval) const {
    return select(*toolRows_, filter, interval, *interner_);
}

int64_t FactCube::refreshStart(const Rows& rows, int64_t nowMillis) {
    int64_t newest = 0;
    if (!rows.empty()) {
        newest = rows.front().lastMillis;
        for (const Row& row : rows) newest = std::max(newest, row.lastMillis);
    }
    return QuarterHours::of(saturatingSubtract(std::min(nowMillis, newest), ZoneClock::millisPerDay));
}

}  // namespace quendar::core
