#include "Analytics/ToolAnalytics.h"

#include <algorithm>
#include <cstdint>

#include "Analytics/TextOrder.h"
#include "Cube/FlatIndex.h"
#include "Cube/ModelRates.h"
#include "Cube/ValueSupport.h"
#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"
#include "Ingest/ToolNames.h"

namespace quendar::core {

namespace {

// The running sums of one line. Adding a row's raw counts and its cost is what adding its priced
// measure does, without building the measure for each of the slice's many rows.
struct ToolLineSums {
    int32_t name = 0;
    int32_t detail = 0;
    int64_t calls = 0;
    RawMeasure raw;
    double cost = 0;
    int64_t uncostedTurns = 0;

    static ToolLineSums of(int32_t name, int32_t detail) {
        ToolLineSums sums;
        sums.name = name;
        sums.detail = detail;
        return sums;
    }

    void add(const FactCube::ToolRow& row, const PriceRates* rates) {
        calls = saturatingAdd(calls, row.calls());
        const RawMeasure m = row.measure.raw();
        raw += m;
        if (rates) cost += PriceBook::cost(m.tokens, *rates);
        else uncostedTurns = saturatingAdd(uncostedTurns, m.turns);
    }

    UsageMeasure usage() const {
        UsageMeasure usage = UsageMeasure::priced(raw, nullptr);
        usage.cost = cost;
        usage.uncostedTurns = uncostedTurns;
        return usage;
    }
};

struct ToolKeyHash {
    uint64_t operator()(uint64_t key) const { return mixBits(key); }
};

// Sums per (name id, detail id) in order of first appearance. A name has few details, so each
// name id leads to a short list of its lines: no hashing per row.
class ToolLineGroups {
public:
    explicit ToolLineGroups(const NameInterner& interner)
        : interner_(interner), firstOfName_(static_cast<size_t>(interner.count()) + 1, -1) {}

    void add(const FactCube::ToolRow& row, const FactCube::ToolKey& key, const PriceRates* rates) {
        const int32_t detail = key.detail < 0 ? NameInterner::none : key.detail;
        if (last_ < 0 || key.name != sums_[static_cast<size_t>(last_)].name ||
            detail != sums_[static_cast<size_t>(last_)].detail)
            last_ = lineOf(key.name, detail);
        sums_[static_cast<size_t>(last_)].add(row, rates);
    }

    // The lines: most calls, then most turns, then id in text order; equal ids keep their order.
    std::vector<ToolUsage> lines(bool servers) const {
        const NameInterner& interner = interner_;
        struct Line {
            ToolUsage usage;
            std::string id;
        };
        std::vector<Line> lines;
        lines.reserve(sums_.size());
        for (const ToolLineSums& sum : sums_) {
            ToolUsage usage;
            usage.name = interner.name(sum.name);
            if (sum.detail >= 0) usage.detail = interner.name(sum.detail);
            if (!servers) usage.mcpServer = ToolNames::mcpServer(usage.name);
            usage.calls = sum.calls;
            usage.usage = sum.usage();
            usage.turns = usage.usage.turns;
            std::string id = usage.id();
            lines.push_back(Line{std::move(usage), std::move(id)});
        }
        std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
            if (a.usage.calls != b.usage.calls) return a.usage.calls > b.usage.calls;
            if (a.usage.turns != b.usage.turns) return a.usage.turns > b.usage.turns;
            return textLess(a.id, b.id);
        });
        std::vector<ToolUsage> result;
        result.reserve(lines.size());
        for (Line& line : lines) result.push_back(std::move(line.usage));
        return result;
    }

private:
    int32_t lineOf(int32_t name, int32_t detail) {
        int32_t* first = nullptr;
        if (name >= -1 && name < interner_.count()) {
            first = &firstOfName_[static_cast<size_t>(name + 1)];
        } else {
            // Not an id of the names, which no loaded cube holds.
            const auto [index, isNew] = otherNames_.insert(static_cast<uint64_t>(static_cast<uint32_t>(name)));
            if (isNew) firstOfOther_.push_back(-1);
            first = &firstOfOther_[index];
        }
        for (int32_t line = *first; line >= 0; line = next_[static_cast<size_t>(line)])
            if (sums_[static_cast<size_t>(line)].detail == detail) return line;
        const auto line = static_cast<int32_t>(sums_.size());
        sums_.push_back(ToolLineSums::of(name, detail));
        next_.push_back(*first);
        *first = line;
        return line;
    }

    const NameInterner& interner_;
    std::vector<int32_t> firstOfName_;  // index name + 1
    FlatIndex<uint64_t, ToolKeyHash> otherNames_;
    std::vector<int32_t> firstOfOther_;
    std::vector<ToolLineSums> sums_;
    std::vector<int32_t> next_;  // per line: the next line of its name, or -1
    int32_t last_ = -1;          // rows of one tool often follow one another
};

// Usage per skill, plugin and MCP server that the turns' own log lines name, as the view's
// grouping by each of the three columns gives it, in one pass over the entries.
class AttributionSums {
public:
    void add(int32_t id, const CubeAggregator::Entry& entry) {
        if (id < 0) return;
        if (last_ == SIZE_MAX || id != lastId_) {
            const auto [index, isNew] = ids_.insert(id);
            if (isNew) sums_.push_back(UsageMeasure::zero());
            last_ = index;
            lastId_ = id;
        }
        sums_[last_].addPriced(entry.measure(), entry.isCosted, entry.cost);
    }

    // Most turns first, then name in text order.
    std::vector<ToolUsage> lines(const NameInterner& interner) const {
        std::vector<ToolUsage> lines;
        lines.reserve(sums_.size());
        for (size_t index = 0; index < sums_.size(); ++index) {
            const UsageMeasure& usage = sums_[index];
            ToolUsage line;
            line.name = interner.name(ids_.keys()[index]);
            line.turns = usage.turns;
            line.usage = usage;
            lines.push_back(std::move(line));
        }
        std::stable_sort(lines.begin(), lines.end(), [](const ToolUsage& a, const ToolUsage& b) {
            if (a.turns != b.turns) return a.turns > b.turns;
            if (auto order = compareText(a.name, b.name); order != 0) return order < 0;
            // Canonically equivalent spellings: byte order.
            return a.name < b.name;
        });
        return lines;
    }

private:
    IdIndex ids_;
    std::vector<UsageMeasure> sums_;
    // Entries of one skill, plugin or server often follow one another.
    int32_t lastId_ = 0;
    size_t last_ = SIZE_MAX;
};

}  // namespace

std::string ToolUsage::id() const {
    if (!detail) return name;
    std::string text = name;
    text += '\x1f';
    text += *detail;
    return text;
}

namespace {

// The running sums of the tool lines and of the attributions for one query, with what they were
// made from: the cube's tool rows and names, the filter, the clock and the book.
struct ToolFold {
    FactCube cube;  // holds the tool rows and names the sums were made from
    UsageFilter filter;
    ZoneClock clock;
    PriceBook book;
    ToolLineGroups tools;
    ToolLineGroups servers;
    AttributionSums skills;
    AttributionSums plugins;
    AttributionSums attributedServers;
};

ToolFold foldTools(const FactCube& cube, const UsageFilter& filter, const ZoneClock& clock, const CubeAggregator& view,
                   const PriceBook& book) {
    ToolFold fold{cube, filter, clock, book, ToolLineGroups(cube.interner()), ToolLineGroups(cube.interner()), {}, {}, {}};
    // The slice's rows, in cube order, tested as they are met: one pass, pricing each row as it
    // is summed, with no list of the slice and no priced copy of it in fresh memory.
    const FactCube::SliceTest slice(filter, clock.interval(filter.range), cube);
    ModelRates rates(book, cube.interner());
    for (const FactCube::ToolRow& row : cube.toolRows()) {
        if (!slice.admits(row)) continue;
        const FactCube::ToolKey& key = cube.tool(row);
        (key.isServer ? fold.servers : fold.tools).add(row, key, rates.of(cube.keys().names[key.names].model));
    }

    for (const CubeAggregator::Entry& entry : view.entries()) {
        const FactCube::Names& names = view.names(entry);
        if (names.skill < 0 && names.plugin < 0 && names.mcpServer < 0) continue;
        fold.skills.add(names.skill, entry);
        fold.plugins.add(names.plugin, entry);
        fold.attributedServers.add(names.mcpServer, entry);
    }
    return fold;
}

}  // namespace

ToolAnalytics ToolAggregator::analytics(const FactCube& cube, const UsageFilter& filter, const ZoneClock& clock,
                                        const CubeAggregator& view, const PriceBook& book) {
    // The tool rows outnumber the cube's rows: their sums are folded once per aggregator and
    // query, and each report only names and orders the lines.
    const auto isCurrent = [&](const ToolFold& fold) {
        return &fold.cube.toolRows() == &cube.toolRows() && &fold.cube.interner() == &cube.interner() &&
               &fold.cube.keys() == &cube.keys() &&
               fold.filter == filter && fold.clock == clock && fold.book == book;
    };
    const std::shared_ptr<const ToolFold> fold =
        view.remembered<ToolFold>(isCurrent, [&] { return foldTools(cube, filter, clock, view, book); });

    ToolAnalytics analytics;
    analytics.tools = fold->tools.lines(false);
    analytics.mcpServers = fold->servers.lines(true);
    for (const ToolUsage& line : analytics.tools) {
        if (line.name == "Skill" && line.detail) analytics.skillCalls.push_back(line);
        analytics.totalCalls = saturatingAdd(analytics.totalCalls, line.calls);
    }
    analytics.skillAttribution = fold->skills.lines(view.cube().interner());
    analytics.pluginAttribution = fold->plugins.lines(view.cube().interner());
    analytics.mcpAttribution = fold->attributedServers.lines(view.cube().interner());
    return analytics;
}

void to_json(json::Json& out, const ToolUsage& value) {
    out = json::Json{{"name", value.name}, {"calls", value.calls}, {"turns", value.turns}, {"usage", value.usage}};
    json::putOptional(out, "detail", value.detail);
    json::putOptional(out, "mcpServer", value.mcpServer);
}

void from_json(const json::Json& in, ToolUsage& value) {
    value.name = json::requireString(in, "name");
    value.detail = json::optionalString(in, "detail");
    value.mcpServer = json::optionalString(in, "mcpServer");
    value.calls = json::requireInt64(in, "calls");
    value.turns = json::requireInt64(in, "turns");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
}

namespace {

constexpr const char* listKeys[] = {"tools",          "mcpServers",        "skillCalls",
                                    "skillAttribution", "pluginAttribution", "mcpAttribution"};

std::vector<ToolUsage> ToolAnalytics::*const listMembers[] = {
    &ToolAnalytics::tools,            &ToolAnalytics::mcpServers,        &ToolAnalytics::skillCalls,
    &ToolAnalytics::skillAttribution, &ToolAnalytics::pluginAttribution, &ToolAnalytics::mcpAttribution};

}  // namespace

void to_json(json::Json& out, const ToolAnalytics& value) {
    out = json::Json::object();
    for (size_t i = 0; i < std::size(listKeys); ++i) out[listKeys[i]] = value.*listMembers[i];
    out["totalCalls"] = value.totalCalls;
}

void from_json(const json::Json& in, ToolAnalytics& value) {
    for (size_t i = 0; i < std::size(listKeys); ++i) {
        const json::Json& list = json::require(in, listKeys[i]);
        if (!list.is_array()) throw json::DecodeError(std::string("\"") + listKeys[i] + "\" must be an array");
        std::vector<ToolUsage>& target = value.*listMembers[i];
        target.clear();
        for (const json::Json& item : list) target.push_back(item.get<ToolUsage>());
    }
    value.totalCalls = json::requireInt64(in, "totalCalls");
}

}  // namespace quendar::core

using quendar::core::detail::hashMixValue;

size_t std::hash<quendar::core::ToolUsage>::operator()(const quendar::core::ToolUsage& value) const noexcept {
    size_t h = std::hash<std::string>{}(value.name);
    h = hashMixValue(h, value.detail.has_value());
    if (value.detail) h = hashMixValue(h, *value.detail);
    h = hashMixValue(h, value.mcpServer.has_value());
    if (value.mcpServer) h = hashMixValue(h, *value.mcpServer);
    h = hashMixValue(h, value.calls);
    h = hashMixValue(h, value.turns);
    return hashMixValue(h, value.usage);
}

size_t std::hash<quendar::core::ToolAnalytics>::operator()(const quendar::core::ToolAnalytics& value) const noexcept {
    size_t h = std::hash<int64_t>{}(value.totalCalls);
    for (const auto* list : {&value.tools, &value.mcpServers, &value.skillCalls, &value.skillAttribution,
                             &value.pluginAttribution, &value.mcpAttribution}) {
        h = hashMixValue(h, list->size());
        for (const auto& line : *list) h = hashMixValue(h, line);
    }
    return h;
}
