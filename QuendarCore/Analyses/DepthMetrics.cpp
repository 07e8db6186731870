/*
 * Combines an aggregator's usage entries with a separate list of session events, either into one
 * metrics record or into a list of groups. Usage is first summed by interned name id and then by
 * canonical key; events carry plain strings and enter the same groups directly, so both sides meet
 * under one key. Grouping by day takes its own path, keyed by day number and driven by the
 * calendar of the range. The JSON functions decode into a fresh value and replace the target only
 * at the end.
 */
#include "Analyses/DepthMetrics.h"

#include <algorithm>
#include <unordered_map>

#include "Analyses/AnalysisSupport.h"
#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

// Event tallies for one group or for the whole slice. Each event raises exactly one of the
// counters.
struct EventCounts {
    int64_t retriedErrors = 0;
    int64_t failedResponses = 0;
    int64_t compactions = 0;

    // The kind is tested before the detail, so a compaction counts as one whatever its detail
    // says. Every other kind falls through to the two error counters, so a further event kind
    // would be tallied as an error unless it gets its own branch here.
    void add(const AttributedEvent& event) {
        if (event.kind == SessionEventKind::compaction) compactions = saturatingAdd(compactions, 1);
        else if (event.detail == "retry") retriedErrors = saturatingAdd(retriedErrors, 1);
        else failedResponses = saturatingAdd(failedResponses, 1);
    }
};

using RowField = int32_t FactCube::Names::*;

// Usage and event counts per name; canonically equivalent names are one group, shown by the
// first spelling met.
struct NamedGroups {
    // name is the spelling to show; key is its canonical form, used for lookup and for breaking
    // ties.
    struct Group {
        std::string name;
        std::string key;
        UsageMeasure usage;
        EventCounts events;
    };

    // Finds the group of a name or creates it. The reference points into a vector and is valid
    // only until a later call adds a group, so use it at once, as the callers here do.
    Group& operator[](const std::string& name) {
        std::string key = analysis::canonicalKey(name);
        // The candidate position is the current size, which is exactly where push_back then places
        // the new group. try_emplace copies the key and leaves an existing entry alone, so the key
        // can still be moved below.
        auto [it, inserted] = index.try_emplace(key, groups.size());
        if (inserted) groups.push_back(Group{name, std::move(key), {}, {}});
        return groups[it->second];
    }

    // Summed per interned id first, so each distinct id is named and keyed once.
    void addUsage(const CubeAggregator& aggregator, RowField field) {
        std::unordered_map<int32_t, UsageMeasure> byId;
        for (const CubeAggregator::Entry& entry : aggregator.entries()) {
            int32_t id = aggregator.names(entry).*field;
            // Every id without a name reads as the empty name; fold them together.
            if (id < 0 || id >= aggregator.cube().interner().count()) id = NameInterner::none;
            byId[id] += entry.usage();
        }
        // Ids in ascending order, so that the spelling that stands for a group does not depend on
        // hash order.
        std::vector<int32_t> ids;
        for (const auto& [id, usage] : byId) ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        // Different ids can share a canonical key, so usage is added, not assigned. If ids 4 and 9
        // are two spellings of one name with 10 and 5 turns, the group ends with 15 turns under
        // the spelling of id 4.
        for (int32_t id : ids) (*this)[std::string(aggregator.cube().interner().name(id))].usage += byId[id];
    }

    // Turns descending, then key ascending.
    std::vector<Group> sorted() && {
        // Sorts in place and then gives the vector away, which leaves index with outdated
        // positions. The && qualifier makes callers surrender the object with std::move.
        std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
            if (a.usage.turns != b.usage.turns) return a.usage.turns > b.usage.turns;
            // Keys are unique among the groups, so this settles every tie and the order does not
            // depend on insertion.
            return a.key < b.key;
        });
        return std::move(groups);
    }

    std::vector<Group> groups;
    // Canonical key to position in groups. Positions stay right when the vector grows, where
    // pointers to its elements would not.
    std::unordered_map<std::string, size_t> index;
};

// The usage-only list behind the metrics. The member pointer selects the name to group by, so one
// function serves all four lists.
std::vector<DimensionUsage> dimension(const CubeAggregator& aggregator, RowField field) {
    NamedGroups groups;
    groups.addUsage(aggregator, field);
    std::vector<DimensionUsage> result;
    for (auto& group : std::move(groups).sorted()) result.push_back(DimensionUsage{std::move(group.name), group.usage});
    return result;
}

// breakdown handles day before it calls this, since a day is no interned name. The model field is
// just the fallback that gives every path a value.
RowField fieldOf(DepthGrouping grouping) {
    switch (grouping) {
    case DepthGrouping::model: return &FactCube::Names::model;
    case DepthGrouping::project: return &FactCube::Names::project;
    case DepthGrouping::effort: return &FactCube::Names::effort;
    case DepthGrouping::entrypoint: return &FactCube::Names::entrypoint;
    case DepthGrouping::day: break;
    }
    return &FactCube::Names::model;
}

// Must pair each grouping with the same dimension as fieldOf, or events would be joined to the
// usage of another dimension. The result refers into the event and lives no longer than it does.
const std::optional<std::string>& eventName(const AttributedEvent& event, DepthGrouping grouping) {
    switch (grouping) {
    case DepthGrouping::project: return event.project;
    case DepthGrouping::effort: return event.effort;
    case DepthGrouping::entrypoint: return event.entrypoint;
    case DepthGrouping::model:
    case DepthGrouping::day: break;
    }
    return event.model;
}

DepthGroup groupOf(std::string key, std::optional<LocalDate> date, const UsageMeasure& usage, const EventCounts& events) {
    return DepthGroup{std::move(key), date, usage, events.retriedErrors, events.failedResponses, events.compactions};
}

// Buckets usage and events by days since the epoch, then looks up each day of the range. A day
// with neither still gets a row of zeros, and buckets outside the range are simply not looked up.
std::vector<DepthGroup> dayBreakdown(const CubeAggregator& aggregator, const std::vector<AttributedEvent>& events) {
    const DateRange& range = aggregator.range();
    std::unordered_map<int64_t, UsageMeasure> usage;
    for (const CubeAggregator::Entry& entry : aggregator.entries()) usage[entry.day] += entry.usage();
    std::unordered_map<int64_t, EventCounts> counts;
    // Entries already hold a day number, but events hold timestamps. The aggregator's own clock
    // converts them; a clock in another zone could move an event near midnight to the wrong row.
    for (const AttributedEvent& event : events) counts[aggregator.clock().localDate(event.timestamp).daysSinceEpoch()].add(event);

    std::vector<DepthGroup> result;
    for (const LocalDate& date : range.days()) {
        const int64_t day = date.daysSinceEpoch();
        const auto u = usage.find(day);
        const auto c = counts.find(day);
        result.push_back(groupOf(date.description(), date, u == usage.end() ? UsageMeasure::zero() : u->second,
                                 c == counts.end() ? EventCounts{} : c->second));
    }
    return result;
}

}  // namespace

// These strings are also the JSON form and the text that parseDepthGrouping accepts, so changing
// one makes values written earlier unreadable.
std::string_view toString(DepthGrouping grouping) {
    switch (grouping) {
    case DepthGrouping::day: return "day";
    case DepthGrouping::model: return "model";
    case DepthGrouping::project: return "project";
    case DepthGrouping::effort: return "effort";
    case DepthGrouping::entrypoint: return "entrypoint";
    }
    return "day";
}

// Searches the listed groupings through toString, so no second table has to be kept in step. The
// match is exact, including case, and a grouping missing from the list could not be parsed.
std::optional<DepthGrouping> parseDepthGrouping(std::string_view text) {
    for (DepthGrouping grouping : kAllDepthGroupings)
        if (toString(grouping) == text) return grouping;
    return std::nullopt;
}

namespace DepthAggregator {

DepthMetrics metrics(const CubeAggregator& aggregator, const std::vector<AttributedEvent>& events) {
    const UsageMeasure total = aggregator.total();
    DepthMetrics result;
    if (total.thinkingRecordedTurns > 0) {
        result.thinkingTokens = total.thinkingTokens;
        // The divisor is the output of the whole slice, including turns that recorded no thinking:
        // 300 thinking tokens of 1200 output give 0.25. Zero output gives 0.0 instead of a
        // division by zero.
        result.thinkingShareOfOutput = total.tokens.output > 0 ? static_cast<double>(total.thinkingTokens) /
                                                                     static_cast<double>(total.tokens.output)
                                                               : 0.0;
    }
    if (total.webRecordedTurns > 0) {
        result.webSearches = total.webSearches;
        result.webFetches = total.webFetches;
    }
    result.thinkingRecordedTurns = total.thinkingRecordedTurns;
    result.webRecordedTurns = total.webRecordedTurns;
    result.byEffort = dimension(aggregator, &FactCube::Names::effort);
    result.byEntrypoint = dimension(aggregator, &FactCube::Names::entrypoint);
    result.byServiceTier = dimension(aggregator, &FactCube::Names::serviceTier);
    result.byStopReason = dimension(aggregator, &FactCube::Names::stopReason);
    EventCounts counts;
    for (const AttributedEvent& event : events) counts.add(event);
    result.retriedErrors = counts.retriedErrors;
    result.failedResponses = counts.failedResponses;
    result.compactions = counts.compactions;
    return result;
}

std::vector<DepthGroup> breakdown(const CubeAggregator& aggregator, const std::vector<AttributedEvent>& events,
                                  DepthGrouping grouping) {
    if (grouping == DepthGrouping::day) return dayBreakdown(aggregator, events);
    NamedGroups groups;
    // Usage goes in first, so its spelling names a group it shares with events. A name that only
    // events carry still gets a group, with zero usage.
    groups.addUsage(aggregator, fieldOf(grouping));
    // Events without a name join the group of usage without one. As a named const string it also
    // lets the conditional below yield a reference, with no copy per event.
    static const std::string none;
    for (const AttributedEvent& event : events) {
        const auto& name = eventName(event, grouping);
        groups[name ? *name : none].events.add(event);
    }
    std::vector<DepthGroup> result;
    for (auto& group : std::move(groups).sorted())
        result.push_back(groupOf(std::move(group.name), std::nullopt, group.usage, group.events));
    return result;
}

}  // namespace DepthAggregator

void to_json(json::Json& out, const DepthMetrics& m) {
    out = json::Json{{"thinkingRecordedTurns", m.thinkingRecordedTurns},
                     {"webRecordedTurns", m.webRecordedTurns},
                     {"byEffort", m.byEffort},
                     {"byEntrypoint", m.byEntrypoint},
                     {"byServiceTier", m.byServiceTier},
                     {"byStopReason", m.byStopReason},
                     {"retriedErrors", m.retriedErrors},
                     {"failedResponses", m.failedResponses},
                     {"compactions", m.compactions}};
    json::putOptional(out, "thinkingTokens", m.thinkingTokens);
    json::putOptional(out, "thinkingShareOfOutput", m.thinkingShareOfOutput);
    json::putOptional(out, "webSearches", m.webSearches);
    json::putOptional(out, "webFetches", m.webFetches);
}

void from_json(const json::Json& in, DepthMetrics& m) {
    // Decoding into a local means that a throw on a missing key leaves m as it was.
    DepthMetrics decoded;
    decoded.thinkingTokens = json::optionalInt64(in, "thinkingTokens");
    decoded.thinkingShareOfOutput = json::optionalDouble(in, "thinkingShareOfOutput");
    decoded.webSearches = json::optionalInt64(in, "webSearches");
    decoded.webFetches = json::optionalInt64(in, "webFetches");
    decoded.thinkingRecordedTurns = json::requireInt64(in, "thinkingRecordedTurns");
    decoded.webRecordedTurns = json::requireInt64(in, "webRecordedTurns");
    decoded.byEffort = json::require(in, "byEffort").get<std::vector<DimensionUsage>>();
    decoded.byEntrypoint = json::require(in, "byEntrypoint").get<std::vector<DimensionUsage>>();
    decoded.byServiceTier = json::require(in, "byServiceTier").get<std::vector<DimensionUsage>>();
    decoded.byStopReason = json::require(in, "byStopReason").get<std::vector<DimensionUsage>>();
    decoded.retriedErrors = json::requireInt64(in, "retriedErrors");
    decoded.failedResponses = json::requireInt64(in, "failedResponses");
    decoded.compactions = json::requireInt64(in, "compactions");
    m = std::move(decoded);
}

void to_json(json::Json& out, const DepthGrouping& grouping) { out = std::string(toString(grouping)); }

void from_json(const json::Json& in, DepthGrouping& grouping) {
    // Checking the type first makes a number or null end in the DecodeError below instead of the
    // JSON library's own type error.
    auto parsed = in.is_string() ? parseDepthGrouping(in.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) throw json::DecodeError("not a depth grouping: " + in.dump());
    grouping = *parsed;
}

void to_json(json::Json& out, const DepthGroup& g) {
    out = json::Json{{"key", g.key},
                     {"usage", g.usage},
                     {"retriedErrors", g.retriedErrors},
                     {"failedResponses", g.failedResponses},
                     {"compactions", g.compactions}};
    json::putOptional(out, "date", g.date);
}

void from_json(const json::Json& in, DepthGroup& g) {
    DepthGroup decoded;
    decoded.key = json::requireString(in, "key");
    // A missing key and an explicit null both read as no date.
    if (auto it = in.find("date"); it != in.end() && !it->is_null()) decoded.date = it->get<LocalDate>();
    decoded.usage = json::require(in, "usage").get<UsageMeasure>();
    decoded.retriedErrors = json::requireInt64(in, "retriedErrors");
    decoded.failedResponses = json::requireInt64(in, "failedResponses");
    decoded.compactions = json::requireInt64(in, "compactions");
    g = std::move(decoded);
}

}  // namespace quendar::core
