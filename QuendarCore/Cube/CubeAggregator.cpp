#include "Cube/CubeAggregator.h"

#include <algorithm>
#include <array>

#include "Cube/QuarterHours.h"
#include "Foundation/Pricer.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

// Rates per model id, each model resolved once; rows often come in runs of one model.
class RowPricer {
public:
    RowPricer(const PriceBook& book, const NameInterner& interner) : pricer_(book), interner_(interner) {}

    const PriceRates* rates(const FactCube::Row& row) {
        if (!known_ || row.model != lastModel_) {
            auto found = byModel_.find(row.model);
            if (found == byModel_.end()) {
                const std::optional<PriceRates>& rates = pricer_.rates(interner_.name(row.model));
                found = byModel_.emplace(row.model, rates ? &*rates : nullptr).first;
            }
            known_ = true;
            lastModel_ = row.model;
            lastRates_ = found->second;
        }
        return lastRates_;
    }

private:
    Pricer pricer_;  // its cache holds the rates the pointers point to
    const NameInterner& interner_;
    std::unordered_map<int32_t, const PriceRates*> byModel_;
    bool known_ = false;
    int32_t lastModel_ = 0;
    const PriceRates* lastRates_ = nullptr;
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
    if (last_ == SIZE_MAX || id != lastId_) {
        const auto [index, isNew] = ids_.insert(id);
        if (isNew) sums_.emplace_back();
        last_ = index;
        lastId_ = id;
    }
    sums_[last_] += usage;
}

std::vector<NamedUsage> CubeAggregator::IdSums::named(const NameInterner& interner) const {
    std::vector<NamedUsage> pairs;
    pairs.reserve(sums_.size());
    for (size_t index = 0; index < sums_.size(); ++index)
        pairs.push_back(NamedUsage{interner.name(ids_.keys()[index]), sums_[index]});
    return pairs;
}

template <typename Admits>
void CubeAggregator::addEntries(const PriceBook& book, Admits&& admits) {
    RowPricer pricer(book, cube_.interner());
    QuarterPlacer placer(clock_);
    for (const FactCube::Row& row : cube_.rows()) {
        if (!admits(row)) continue;
        const QuarterPlacer::Place place = placer.place(row.quarterHour);
        const PriceRates* rates = pricer.rates(row);
        entries_.push_back(
            Entry{&row, rates ? PriceBook::cost(row.measure.tokens, *rates) : 0.0, place.day, place.hour, rates != nullptr});
    }
}

CubeAggregator::CubeAggregator(const FactCube& cube, const UsageFilter& filter, const ZoneClock& clock,
                               const PriceBook& book)
    : cube_(cube), range_(filter.range), clock_(clock) {
    const FactCube::SliceTest test(filter, clock_.interval(range_), cube_.interner());
    addEntries(book, [&](const FactCube::Row& row) { return test.admits(row); });
}

CubeAggregator::CubeAggregator(const FactCube& cube, std::string_view sessionId, const PriceBook& book)
    : cube_(cube), clock_(utcClock()) {
    if (const std::optional<int32_t> session = cube_.interner().find(sessionId))
        addEntries(book, [id = *session](const FactCube::Row& row) { return row.session == id; });
    if (!entries_.empty()) {
        const auto [earliest, latest] = std::minmax_element(
            entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.day < b.day; });
        range_ = DateRange(earliest->date(), latest->date());
    }
}

UsageMeasure CubeAggregator::total() const {
    UsageMeasure sum = UsageMeasure::zero();
    for (const Entry& entry : entries_) sum += entry.usage();
    return sum;
}

UsageMeasure CubeAggregator::subagentTotal() const {
    UsageMeasure sum = UsageMeasure::zero();
    for (const Entry& entry : entries_)
        if (entry.row().isSubagent) sum += entry.usage();
    return sum;
}

std::vector<int64_t> CubeAggregator::activeDays() const {
    std::vector<int64_t> days;
    bool any = false;
    int64_t first = 0;
    int64_t last = 0;
    for (const Entry& entry : entries_) {
        if (entry.row().measure.turns <= 0) continue;
        first = any ? std::min(first, entry.day) : entry.day;
        last = any ? std::max(last, entry.day) : entry.day;
        any = true;
    }
    if (!any) return days;
    constexpr int64_t widestMarkedSpan = 1 << 22;  // days; wider spans (absurd dates) use a set
    if (last - first < widestMarkedSpan) {
        std::vector<unsigned char> marked(static_cast<size_t>(last - first) + 1, 0);
        for (const Entry& entry : entries_)
            if (entry.row().measure.turns > 0) marked[static_cast<size_t>(entry.day - first)] = 1;
        for (size_t index = 0; index < marked.size(); ++index)
            if (marked[index]) days.push_back(first + static_cast<int64_t>(index));
        return days;
    }
    std::set<int64_t> unique;
    for (const Entry& entry : entries_)
        if (entry.row().measure.turns > 0) unique.insert(entry.day);
    days.assign(unique.begin(), unique.end());
    return days;
}

std::set<LocalDate> CubeAggregator::activeDates() const {
    std::set<LocalDate> dates;
    for (int64_t day : activeDays()) dates.insert(dates.end(), LocalDate::fromDaysSinceEpoch(day));
    return dates;
}

std::vector<DailyUsage> CubeAggregator::daily() const {
    const int64_t first = range_.start().daysSinceEpoch();
    const int64_t last = range_.end().daysSinceEpoch();
    const auto count = static_cast<size_t>(last - first) + 1;
    std::vector<UsageMeasure> sums(count);
    for (const Entry& entry : entries_)
        if (entry.day >= first && entry.day <= last) sums[static_cast<size_t>(entry.day - first)] += entry.usage();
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
    // Each agent id's type is looked up once; sums are kept per distinct type text.
    std::vector<const std::string*> types;
    std::vector<UsageMeasure> sums;
    std::unordered_map<std::string_view, size_t> indexOfType;
    std::unordered_map<int32_t, size_t> indexOfAgent;
    auto indexOf = [&](const std::string& type) {
        auto [found, isNew] = indexOfType.try_emplace(type, types.size());
        if (isNew) {
            types.push_back(&type);
            sums.emplace_back();
        }
        return found->second;
    };
    bool known = false;
    int32_t lastAgent = 0;
    size_t lastIndex = 0;
    for (const Entry& entry : entries_) {
        const FactCube::Row& row = entry.row();
        if (!row.isSubagent) continue;
        if (!known || row.agent != lastAgent) {
            auto found = indexOfAgent.find(row.agent);
            if (found == indexOfAgent.end()) {
                const std::string* type = &unknown;
                if (row.agent >= 0) {
                    auto meta = agents.find(interner.name(row.agent));
                    if (meta != agents.end()) type = &meta->second.type;
                }
                found = indexOfAgent.emplace(row.agent, indexOf(*type)).first;
            }
            known = true;
            lastAgent = row.agent;
            lastIndex = found->second;
        }
        sums[lastIndex] += entry.usage();
    }
    std::vector<NamedUsage> pairs;
    pairs.reserve(types.size());
    for (size_t index = 0; index < types.size(); ++index) pairs.push_back(NamedUsage{*types[index], sums[index]});
    return pairs;
}

HourlyProfile CubeAggregator::hourly(HourlyAveraging averaging, const std::optional<DateRange>& elapsed,
                                     const PeakHours& peak) const {
    std::array<UsageMeasure, 24> sums{};
    for (const Entry& entry : entries_) sums[static_cast<size_t>(entry.hour)] += entry.usage();

    const DateRange& days = elapsed ? *elapsed : range_;
    const int64_t dayCount =
        averaging == HourlyAveraging::calendarDays
            ? saturatingAdd(saturatingSubtract(days.end().daysSinceEpoch(), days.start().daysSinceEpoch()), 1)
            : static_cast<int64_t>(activeDays().size());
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
        const UsageMeasure usage = entry.usage();
        peakTurns = saturatingAdd(peakTurns, usage.turns);
        peakCost += usage.cost;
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
        sums[static_cast<size_t>(weekdayIndex(entry.day) * 24 + entry.hour)] += entry.usage();
    std::vector<WeekdayHourCell> cells;
    cells.reserve(sums.size());
    for (size_t index = 0; index < sums.size(); ++index)
        cells.push_back(WeekdayHourCell{static_cast<int>(index / 24) + 1, static_cast<int>(index % 24), sums[index]});
    return cells;
}

}  // namespace quendar::core
