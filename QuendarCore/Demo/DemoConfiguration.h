#pragma once
// What a demo database is built from (seed, last day, day count, zone) and what building it wrote.

#include <cstdint>
#include <functional>

#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core {

struct DemoConfiguration {
    static constexpr uint64_t defaultSeed = 20261118;
    static constexpr int64_t defaultDays = 120;

    // A day count below 1 is stored as 1: the end date alone.
    DemoConfiguration(uint64_t seed, LocalDate endDate, int64_t days, TimeZone timeZone)
        : seed(seed), endDate(endDate), days(days < 1 ? 1 : days), timeZone(std::move(timeZone)) {}

    uint64_t seed;
    LocalDate endDate;  // the last day that receives sessions
    int64_t days;       // days ending with endDate that receive sessions
    TimeZone timeZone;  // where days start and session times are laid out

    friend bool operator==(const DemoConfiguration&, const DemoConfiguration&) = default;
};

struct DemoSummary {
    int64_t sessions = 0;   // distinct session ids among the generated records
    int64_t turns = 0;      // main and sub-agent turns
    int64_t agentRuns = 0;  // distinct sub-agent ids among the turns

    friend bool operator==(const DemoSummary&, const DemoSummary&) = default;
};

// {"sessions", "turns", "agentRuns"}: all three integers required, other members ignored.
void to_json(json::Json& out, const DemoSummary& summary);
void from_json(const json::Json& in, DemoSummary& summary);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::DemoConfiguration> {
    size_t operator()(const quendar::core::DemoConfiguration& configuration) const noexcept;
};

template <>
struct std::hash<quendar::core::DemoSummary> {
    size_t operator()(const quendar::core::DemoSummary& summary) const noexcept;
};
