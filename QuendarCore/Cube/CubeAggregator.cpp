#include "Cube/CubeAggregator.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "Cube/QuarterHours.h"
#include "Foundation/Pricer.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

// Rates per model id, each model resolved once; rows often come in runs of one model.
class RowPricer {
public:
    RowPricer(const PriceBook& book, const NameInterner& interner) : pricer_(book), interner_(interner) {}

    UsageMeasure price(const FactCube::Row& row) {
        if (!last_ || row.model != lastModel_) {
            auto found = byModel_.find(row.model);
            if (found == byModel_.end()) {
                const std::optional<PriceRates>& rates = pricer_.rates(interner_.name(row.model));
                found = byModel_.emplace(row.model, rates ? &*rates : nullptr).first;
            }
            lastModel_ = row.model;
            last_ = &found->second;
        }
        return UsageMeasure::priced(row.measure, *last_);
    }

private:
    Pricer pricer_;
    const NameInterner& interner_;
    std::unordered_map<int32_t, const PriceRates*> byModel_;
    int32_t lastModel_ = 0;
    const PriceRates* const* last_ = nullptr;
};

ZoneClock utcClock() {
    if (auto zone = TimeZone::fixed(0)) return ZoneClock(*zone);
    return ZoneClock(TimeZone::system());
}

int weekdayIndex(int64_t day) {  // 0 = Monday ... 6 = Sunday; 1970-01-01 was a Thursday
    int64_t index = (day + 3) % 7;
    if (index < 0) index += 7;
    return static_cast<int>(index);
}

}  // namespace

void CubeAggregator::IdSums::add(int32_t id, const UsageMeasure& usage) {
    if (!last_ || id != lastId_) {
        last_ = &sums_[id];  // nodes stay put when the table grows
        lastId_ = id;
    }
    *last_ += usage;
}

std::vector<NamedUsage> CubeAggregator::IdSums::named(const NameInterner& interner) const {
    std::vector<NamedUsage> pairs;
    pairs.reserve(sums_.size());
    for (const auto& [id, usage] : sums_) pairs.push_back(NamedUsage{interner.name(id), usage});
    return pairs;
}

CubeAggregator::CubeAggregator(const FactCube& cube, const UsageFilter& filter, const ZoneClock& clock,
                               const PriceBook& book)
    : cube_(cube), range_(filter.range), clock_(clock) {
    addEntries(cube_.slice(filter, clock_.interval(range_)), book);
}

CubeAggregator::CubeAggregator(const FactCube& cube, std::string_view sessionId, const PriceBook& book)
    : cube_(cube), clock_(utcClock()) {
    std::vector<const FactCube::Row*> rows;
    if (const std::optional<int32_t> session = cube_.interner().find(sessionId)) {
        for (const FactCube::Row& row : cube_.rows())
            if (row.session == *session) rows.push_back(&row);
    }
    addEntries(rows, book);
    if (!entries_.empty()) {
        const auto [earliest, latest] = std::minmax_element(
            entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.day < b.day; });
        range_ = DateRange(earliest->date(), latest->date());
    }
}

void CubeAggregator::addEntries(const std::vector<const FactCube::Row*>& rows, const PriceBook& book) {
    RowPricer pricer(book, cube_.interner());
    QuarterPlacer placer(clock_);
    entries_.reserve(rows.size());
    for (const FactCube::Row* row : rows) {
        const QuarterPlacer::Place place = placer.place(row->quarterHour);
        entries_.push_back(Entry{row, pricer.price(*row), place.day, place.hour});
    }
}

UsageMeasure CubeAggregator::total() const {
    UsageMeasure sum = UsageMeasure::zero();
    for (const Entry& entry : entries_) sum += entry.usage;
    return sum;
}

UsageMeasure CubeAggregator::subagentTotal() const {
    UsageMeasure sum = UsageMeasure::zero();
    for (const Entry& entry : entries_)
        if (entry.row().isSubagent) sum += entry.usage;
    return sum;
}

std::set<LocalDate> CubeAggregator::activeDates() const {
    std::unordered_set<int64_t> days;
    for (const Entry& entry : entries_)
        if (entry.usage.turns > 0) days.insert(entry.day);
    std::set<LocalDate> dates;
    for (int64_t day : days) dates.insert(LocalDate::fromDaysSinceEpoch(day));
    return dates;
}

int64_t CubeAggregator::activeDayCount() const {
    std::unordered_set<int64_t> days;
    for (const Entry& entry : entries_)
        if (entry.usage.turns > 0) days.insert(entry.day);
    return static_cast<int64_t>(days.size());
}

std::vector<DailyUsage> CubeAggregator::daily() const {
    const int64_t first = range_.start().daysSinceEpoch();
    const int64_t last = range_.end().daysSinceEpoch();
    const auto count = static_cast<size_t>(last - first) + 1;
    std::vector<UsageMeasure> sums(count);
    for (const Entry& entry : entries_)
        if (entry.day >= first && entry.day <= last) sums[static_cast<size_t>(entry.day - first)] += entry.usage;
    std::vector<DailyUsage> days;
    days.reserve(count);
    for (size_t index = 0; index < count; ++index)
        days.push_back(DailyUsage{LocalDate::fromDaysSinceEpoch(first + static_cast<int64_t>(index)), sums[index]});
    return days;
}

std::vector<NamedUsage> CubeAggregator::byModel() const {
    return grouped([](const FactCube::Row& row) -> std::optional<int32_t> { return row.model; });
}

std::vector<NamedUsage> CubeAggregator::byAgentType() const {
    static const std::string unknown = "unknown";
    const NameInterner& interner = cube_.interner();
    const FactCube::Agents& agents = cube_.agents();
    // The type of each agent id is looked up once.
    std::unordered_map<int32_t, const std::string*> typeOfAgent;
    std::unordered_map<std::string_view, UsageMeasure> sums;
    for (const Entry& entry : entries_) {
        const FactCube::Row& row = entry.row();
        if (!row.isSubagent) continue;
        const std::string* type = &unknown;
        if (row.agent >= 0) {
            auto found = typeOfAgent.find(row.agent);
            if (found == typeOfAgent.end()) {
                auto meta = agents.find(interner.name(row.agent));
                found = typeOfAgent.emplace(row.agent, meta == agents.end() ? &unknown : &meta->second.type).first;
            }
            type = found->second;
        }
        sums[*type] += entry.usage;
    }
    std::vector<NamedUsage> pairs;
    pairs.reserve(sums.size());
    for (const auto& [type, usage] : sums) pairs.push_back(NamedUsage{std::string(type), usage});
    return pairs;
}

HourlyProfile CubeAggregator::hourly(HourlyAveraging averaging, const std::optional<DateRange>& elapsed,
                                     const PeakHours& peak) const {
    std::array<UsageMeasure, 24> sums{};
    for (const Entry& entry : entries_) sums[static_cast<size_t>(entry.hour)] += entry.usage;

    const DateRange& days = elapsed ? *elapsed : range_;
    const int64_t dayCount =
        averaging == HourlyAveraging::calendarDays
            ? saturatingAdd(saturatingSubtract(days.end().daysSinceEpoch(), days.start().daysSinceEpoch()), 1)
            : activeDayCount();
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
    const PeakSplit split = peakSplit(peak);
    profile.averaging = averaging;
    profile.dayCount = dayCount;
    profile.timeZoneIdentifier = clock_.timeZone().identifier();
    profile.peakTurnShare = split.turnShare;
    profile.peakCostShare = split.costShare;
    return profile;
}

CubeAggregator::PeakSplit CubeAggregator::peakSplit(const PeakHours& peak) const {
    QuarterPlacer placer = peak.placer();
    int64_t peakTurns = 0;
    double peakCost = 0;
    for (const Entry& entry : entries_) {
        if (!PeakHours::isPeak(placer.place(entry.row().quarterHour))) continue;
        peakTurns = saturatingAdd(peakTurns, entry.usage.turns);
        peakCost += entry.usage.cost;
    }
    const UsageMeasure all = total();
    PeakSplit split;
    if (all.turns > 0) split.turnShare = static_cast<double>(peakTurns) / static_cast<double>(all.turns);
    if (all.cost > 0) split.costShare = peakCost / all.cost;
    return split;
}

std::vector<WeekdayHourCell> CubeAggregator::weekdayHourGrid() const {
    std::array<UsageMeasure, 168> sums{};
    for (const Entry& entry : entries_)
        sums[static_cast<size_t>(weekdayIndex(entry.day) * 24 + entry.hour)] += entry.usage;
    std::vector<WeekdayHourCell> cells;
    cells.reserve(sums.size());
    for (size_t index = 0; index < sums.size(); ++index)
        cells.push_back(WeekdayHourCell{static_cast<int>(index / 24) + 1, static_cast<int>(index % 24), sums[index]});
    return cells;
}

}  // namespace quendar::core
