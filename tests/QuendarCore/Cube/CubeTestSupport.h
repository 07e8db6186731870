#pragma once
// Shared helpers of the cube tests: cubes built by hand from readable row descriptions, and zones.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Cube/FactCube.h"
#include "Foundation/LocalDate.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core::testing {

constexpr int64_t kQuarter = 900000;
constexpr int64_t kHour = 3600000;
constexpr int64_t kDay = 86400000;

inline LocalDate day(int64_t year, int64_t month, int64_t dayOfMonth) {
    return *LocalDate::make(year, month, dayOfMonth);
}

// Epoch milliseconds of a UTC wall time.
inline int64_t utcMillis(int64_t year, int64_t month, int64_t dayOfMonth, int64_t hour = 0, int64_t minute = 0) {
    return day(year, month, dayOfMonth).daysSinceEpoch() * kDay + hour * kHour + minute * 60000;
}

inline ZoneClock zoneClock(const std::string& identifier) {
    auto zone = TimeZone::named(identifier);
    EXPECT_TRUE(zone.has_value()) << identifier;
    return ZoneClock(zone.value_or(TimeZone::utc()));
}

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

class CubeBuilder {
public:
    CubeBuilder& add(const RowFields& fields) {
        FactCube::Row row;
        row.quarterHour = fields.millis >= 0 ? fields.millis / kQuarter : -((-fields.millis + kQuarter - 1) / kQuarter);
        row.session = interner.intern(fields.session);
        row.model = interner.intern(fields.model);
        row.project = interner.intern(fields.project);
        row.branch = interner.intern(fields.branch);
        row.isSubagent = fields.isSubagent;
        row.agent = fields.agent ? interner.intern(*fields.agent) : -1;
        row.effort = fields.effort ? interner.intern(*fields.effort) : -1;
        row.entrypoint = fields.entrypoint ? interner.intern(*fields.entrypoint) : -1;
        row.measure.turns = fields.turns;
        row.measure.tokens.input = fields.input;
        row.measure.tokens.output = fields.output;
        row.measure.tokens.cacheRead = fields.cacheRead;
        row.toolCalls = fields.toolCalls;
        row.firstMillis = fields.firstMillis.value_or(fields.millis);
        row.lastMillis = fields.lastMillis.value_or(fields.millis);
        rows.push_back(row);
        return *this;
    }

    CubeBuilder& agentMeta(const std::string& id, FactCube::AgentMeta meta) {
        agents[id] = std::move(meta);
        return *this;
    }

    FactCube build() const { return FactCube(rows, {}, interner, agents, {}, 0, 0); }

    NameInterner interner;
    FactCube::Rows rows;
    FactCube::Agents agents;
};

}  // namespace quendar::core::testing
