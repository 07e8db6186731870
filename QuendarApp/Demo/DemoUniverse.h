#pragma once
// The generated sample data of demo mode: sessions, their turns, sub-agent runs and API errors up
// to one moment. Records refer to each other by index and by half-open ranges of turn indices,
// so a query slices a session's or a run's turns directly. Built once and never changed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Data/CalendarDay.h"
#include "Data/SessionRecords.h"
#include "Data/TokenCounts.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

// Turn indices begin ..< end.
struct TurnRange {
    size_t begin = 0;
    size_t end = 0;

    size_t size() const { return end > begin ? end - begin : 0; }
    bool empty() const { return size() == 0; }
    bool contains(size_t index) const { return begin <= index && index < end; }

    friend bool operator==(const TurnRange&, const TurnRange&) = default;
};

struct DemoSession {
    std::string id;
    std::string project;
    std::string branch;
    std::optional<std::string> title;
    std::string entryPoint;
    int model = 0;           // index into DemoVocabulary::models()
    int64_t startedAt = 0;   // epoch milliseconds of the first turn
    int64_t lastActive = 0;  // of the last turn in `turns`
    TurnRange turns;         // main turns and the turns of its sub-agent runs
    std::vector<CompactionEvent> compactions;

    friend bool operator==(const DemoSession&, const DemoSession&) = default;
};

struct DemoTurn {
    size_t session = 0;
    // 0, 1, 2 ... for main turns; parent turn index * 100 + j for the j-th turn of a run.
    int64_t indexInSession = 0;
    int64_t timestamp = 0;  // epoch milliseconds
    int model = 0;
    TokenCounts tokens;
    int64_t thinking = 0;            // part of output
    std::vector<std::string> tools;  // in call order, repeats kept
    std::optional<std::string> skill;
    std::optional<size_t> agentRun;  // present for a sub-agent's turn
    int64_t webSearches = 0;
    int64_t webFetches = 0;
    std::string effort;
    int64_t contextTokens = 0;  // cache read + cache write + input

    friend bool operator==(const DemoTurn&, const DemoTurn&) = default;
};

struct DemoAgentRun {
    std::string id;  // "a" and 15 hex digits
    std::string type;
    size_t session = 0;
    int model = 0;
    int64_t startedAt = 0;
    int64_t endedAt = 0;  // where the run's clock stopped, at or after its last turn
    TurnRange turns;
    int64_t toolUses = 0;

    friend bool operator==(const DemoAgentRun&, const DemoAgentRun&) = default;
};

struct DemoErrorEvent {
    size_t session = 0;
    int64_t timestamp = 0;
    std::string kind;

    friend bool operator==(const DemoErrorEvent&, const DemoErrorEvent&) = default;
};

struct DemoUniverse {
    int64_t now = 0;          // nothing is generated at or after it
    core::ZoneClock clock;    // the zone days and weekdays were reckoned in
    CalendarDay firstDay;     // the day of `now` minus 119 days
    std::vector<DemoSession> sessions;
    std::vector<DemoTurn> turns;
    std::vector<DemoAgentRun> agentRuns;
    std::vector<DemoErrorEvent> errors;

    // No sessions, starting on the day of `now`.
    static DemoUniverse empty(int64_t now, const core::ZoneClock& clock);

    friend bool operator==(const DemoUniverse&, const DemoUniverse&) = default;
};

}  // namespace quendar::app
