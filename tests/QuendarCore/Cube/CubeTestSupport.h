/*
 * Turns readable row descriptions into a FactCube. In CubeBuilder, add interns the strings of a
 * RowFields and passes the ids to addRow, which works out the quarter hour and offsets and stores
 * the row; tool stores tool rows. Both kinds refer to name combinations by index into one key
 * table, so the rows, keys and interner of a builder belong together. Once the rows are in, build
 * hands everything to the cube. The free functions supply dates, instants, filters and clocks.
 */
#pragma once
// Shared helpers of the cube tests: cubes built by hand from readable row descriptions, and zones.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Cube/FactCube.h"
#include "Cube/PackedMeasure.h"
#include "Foundation/LocalDate.h"
#include "Foundation/UsageFilter.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core::testing {

constexpr int64_t kQuarter = 900000;
constexpr int64_t kHour = 3600000;
constexpr int64_t kDay = 86400000;

// The result of make is dereferenced unchecked, so the arguments must form a date that make
// accepts.
inline LocalDate day(int64_t year, int64_t month, int64_t dayOfMonth) {
    return *LocalDate::make(year, month, dayOfMonth);
}

// Epoch milliseconds of a UTC wall time.
inline int64_t utcMillis(int64_t year, int64_t month, int64_t dayOfMonth, int64_t hour = 0, int64_t minute = 0) {
    // Hour and minute are simply added, with no range check. For example, utcMillis(1970, 1, 3, 2)
    // is 2 * 86400000 + 2 * 3600000 = 180000000.
    return day(year, month, dayOfMonth).daysSinceEpoch() * kDay + hour * kHour + minute * 60000;
}

inline UsageFilter filterFor(const DateRange& range) {
    UsageFilter filter;
    filter.range = range;
    return filter;
}

inline ZoneClock zoneClock(const std::string& identifier) {
    auto zone = TimeZone::named(identifier);
    // EXPECT records the failure and carries on, so an unknown identifier gives a failed test that
    // runs on in UTC.
    EXPECT_TRUE(zone.has_value()) << identifier;
    return ZoneClock(zone.value_or(TimeZone::utc()));
}

// Designated initialisers must follow declaration order, so reordering these fields breaks callers
// that write, say, .millis before .model.
struct RowFields {
    int64_t millis = 0;  // any instant inside the row's quarter hour
    std::string session = "s1";
    std::string model = "claude-opus-4";
    std::string project = "alpha";
    std::string branch = "main";
    bool isSubagent = false;
    std::optional<std::string> agent = std::nullopt;
    std::optional<std::string> effort = std::nullopt;
    std::optional<std::string> entrypoint = std::nullopt;
    int64_t turns = 1;
    int64_t input = 0;
    int64_t output = 0;
    int64_t cacheRead = 0;
    int64_t toolCalls = 0;
    std::optional<int64_t> firstMillis = std::nullopt;  // default: millis
    std::optional<int64_t> lastMillis = std::nullopt;   // default: millis
};

// The quarter hour of an instant, rounded toward minus infinity.
inline int64_t quarterOf(int64_t millis) {
    // Integer division truncates toward zero, which would put -1 into quarter 0. The negative
    // branch rounds the other way: -1 and -900000 give -1, -900001 gives -2.
    return millis >= 0 ? millis / kQuarter : -((-millis + kQuarter - 1) / kQuarter);
}

class CubeBuilder {
public:
    CubeBuilder& add(const RowFields& fields) {
        FactCube::Names names;
        names.model = interner.intern(fields.model);
        names.project = interner.intern(fields.project);
        names.branch = interner.intern(fields.branch);
        names.isSubagent = fields.isSubagent;
        names.effort = fields.effort ? interner.intern(*fields.effort) : -1;
        names.entrypoint = fields.entrypoint ? interner.intern(*fields.entrypoint) : -1;
        RawMeasure measure;
        measure.turns = fields.turns;
        measure.tokens.input = fields.input;
        measure.tokens.output = fields.output;
        measure.tokens.cacheRead = fields.cacheRead;
        return addRow(fields.millis, interner.intern(fields.session),
                      fields.agent ? interner.intern(*fields.agent) : -1, names, measure, fields.toolCalls,
                      fields.firstMillis.value_or(fields.millis), fields.lastMillis.value_or(fields.millis));
    }

    // A row with its names and measure as given, ids and all.
    CubeBuilder& addRow(int64_t millis, int32_t session, int32_t agent, const FactCube::Names& names,
                        const RawMeasure& measure, int64_t toolCalls = 0, std::optional<int64_t> first = std::nullopt,
                        std::optional<int64_t> last = std::nullopt) {
        FactCube::Row row;
        row.quarterHour = quarterOf(millis);
        row.session = session;
        row.agent = agent;
        row.names = nameSet(names);
        const int64_t start = row.quarterHour * kQuarter;
        // Offsets count milliseconds from the start of the row's quarter hour: millis 1000000
        // falls in quarter 1, which starts at 900000, giving 100000. The cast is unsigned, so
        // first and last must not precede that start.
        row.firstOffset = static_cast<uint32_t>(first.value_or(millis) - start);
        row.lastOffset = static_cast<uint32_t>(last.value_or(millis) - start);
        row.measure = PackedMeasure::of(measure, toolCalls);
        rows.push_back(row);
        return *this;
    }

    // Changes one name of a row, ids beyond the interner included.
    CubeBuilder& setName(size_t row, int32_t FactCube::Names::*field, int32_t id) {
        // Works on a copy and registers the result through nameSet, since other rows may share the
        // set. The old set stays in keys, so indices already handed out remain valid.
        FactCube::Names names = keys.names[rows[row].names];
        names.*field = id;
        rows[row].names = nameSet(names);
        return *this;
    }

    // A tool (or, `isServer`, MCP server) row of a quarter hour in a calling context.
    CubeBuilder& tool(int64_t millis, const FactCube::Names& context, bool isServer, int32_t name, int32_t detail,
                      int64_t calls, const RawMeasure& measure) {
        const FactCube::ToolKey key{nameSet(context), name, detail, isServer};
        FactCube::ToolRow row;
        row.quarterHour = quarterOf(millis);
        // When the key is absent, find returns end and the difference equals the size, which is
        // the index the push_back below gives the key.
        row.tool = static_cast<uint32_t>(std::find(keys.tools.begin(), keys.tools.end(), key) - keys.tools.begin());
        if (row.tool == keys.tools.size()) keys.tools.push_back(key);
        row.measure = PackedMeasure::of(measure, calls);
        toolRows.push_back(row);
        return *this;
    }

    CubeBuilder& agentMeta(const std::string& id, FactCube::AgentMeta meta) {
        agents.insert_or_assign(id, meta);
        return *this;
    }

    // Equal combinations share one index, and new ones go at the end, so earlier indices do not
    // shift.
    uint32_t nameSet(const FactCube::Names& names) {
        for (size_t i = 0; i < keys.names.size(); ++i)
            if (keys.names[i] == names) return static_cast<uint32_t>(i);
        keys.names.push_back(names);
        return static_cast<uint32_t>(keys.names.size() - 1);
    }

    // Rows go in as added, with no sorting or merging here. Being const, this leaves the builder
    // ready for more rows or another build.
    FactCube build(FactCube::Titles titles = {}) const {
        return FactCube(rows, toolRows, interner, keys, agents, std::move(titles), 0, 0);
    }

    NameInterner interner;
    FactCube::Rows rows;
    FactCube::ToolRows toolRows;
    FactCube::Keys keys;
    FactCube::Agents agents;
};

}  // namespace quendar::core::testing
