#pragma once
// A small hand-made demo universe for tests: sessions and turns placed exactly where a test needs
// them, and a price list whose rates make costs easy to read.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Data/PriceRecords.h"
#include "Data/UsageFilter.h"
#include "Demo/DemoUniverse.h"
#include "Foundation/LocalDate.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app::test {

// Model indices of the demo vocabulary.
enum DemoModel { fable = 0, opus55 = 1, opus5 = 2, sonnet = 3, haiku = 4, nova = 5 };

inline int64_t utcMillis(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    const int64_t days = core::LocalDate::make(year, month, day)->daysSinceEpoch();
    return ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000;
}

// The tests' "now": Wednesday 2026-11-18 15:42 UTC.
inline const int64_t kDemoNow = utcMillis(2026, 11, 18, 15, 42);
inline constexpr int64_t kHourMillis = 3600000;

// The days from `start` to `end`, both included.
inline UsageFilter customFilter(CalendarDay start, CalendarDay end, TimeZoneChoice zone = TimeZoneChoice::utc) {
    UsageFilter filter;
    filter.range = DateRangeSelection::custom(start, end);
    filter.timeZone = zone;
    return filter;
}

inline UsageFilter presetFilter(RangePreset preset, TimeZoneChoice zone = TimeZoneChoice::utc) {
    UsageFilter filter;
    filter.range = DateRangeSelection::preset(preset);
    filter.timeZone = zone;
    return filter;
}

inline TokenCounts tokens(int64_t input, int64_t output, int64_t cacheRead = 0, int64_t cacheWrite5m = 0,
                          int64_t cacheWrite1h = 0) {
    return TokenCounts{input, output, cacheRead, cacheWrite5m, cacheWrite1h};
}

// Per million tokens: input 1, output 2, cache read 0.5, five-minute write 1.25, one-hour write 2;
// one row for the Sonnet, Haiku and Opus models, none for Fable or nova-coder.
inline PriceEntry price(std::string pattern, double input = 1, double output = 2, double cacheRead = 0.5,
                        double write5m = 1.25, double write1h = 2) {
    return PriceEntry{Uuid(), std::move(pattern), input, output, cacheRead, write5m, write1h};
}

inline std::vector<PriceEntry> simplePrices() { return {price("sonnet"), price("haiku"), price("opus")}; }

class DemoFixture {
public:
    explicit DemoFixture(int64_t now, core::ZoneClock clock = core::ZoneClock()) {
        universe_.now = now;
        universe_.clock = clock;
        universe_.firstDay = CalendarDay::at(now, clock).adding(-119, clock);
    }

    // Starts a session; the turns added next belong to it.
    size_t session(std::string project, std::string branch = "main", int model = sonnet,
                   std::optional<std::string> title = std::nullopt, std::string entryPoint = "Terminal") {
        DemoSession session;
        session.id = "session-" + std::to_string(universe_.sessions.size());
        session.project = std::move(project);
        session.branch = std::move(branch);
        session.title = std::move(title);
        session.entryPoint = std::move(entryPoint);
        session.model = model;
        session.turns = TurnRange{universe_.turns.size(), universe_.turns.size()};
        universe_.sessions.push_back(std::move(session));
        return universe_.sessions.size() - 1;
    }

    // A turn of the last session; the model defaults to the session's.
    DemoTurn& turn(int64_t timestamp, const TokenCounts& counts = tokens(100, 10), std::optional<int> model = {},
                   std::vector<std::string> tools = {}) {
        DemoSession& session = universe_.sessions.back();
        DemoTurn turn;
        turn.session = universe_.sessions.size() - 1;
        turn.indexInSession = static_cast<int64_t>(session.turns.size());
        turn.timestamp = timestamp;
        turn.model = model.value_or(session.model);
        turn.tokens = counts;
        turn.tools = std::move(tools);
        turn.effort = "Medium";
        universe_.turns.push_back(std::move(turn));
        session.turns.end = universe_.turns.size();
        if (session.turns.size() == 1) session.startedAt = timestamp;
        session.lastActive = timestamp;
        return universe_.turns.back();
    }

    // Makes the last `count` turns of the last session one sub-agent run.
    size_t run(size_t count, std::string type = "Explore", std::string id = "") {
        const size_t end = universe_.turns.size();
        DemoAgentRun run;
        run.id = id.empty() ? "a" + std::to_string(universe_.agentRuns.size()) : std::move(id);
        run.type = std::move(type);
        run.session = universe_.sessions.size() - 1;
        run.turns = TurnRange{end - count, end};
        run.model = universe_.turns[end - count].model;
        run.startedAt = universe_.turns[end - count].timestamp;
        run.endedAt = universe_.turns[end - 1].timestamp;
        for (size_t t = end - count; t < end; ++t) {
            universe_.turns[t].agentRun = universe_.agentRuns.size();
            run.toolUses += static_cast<int64_t>(universe_.turns[t].tools.size());
        }
        universe_.agentRuns.push_back(std::move(run));
        return universe_.agentRuns.size() - 1;
    }

    void error(int64_t timestamp, std::string kind, std::optional<size_t> session = {}) {
        universe_.errors.push_back(
            DemoErrorEvent{session.value_or(universe_.sessions.size() - 1), timestamp, std::move(kind)});
    }

    DemoUniverse& universe() { return universe_; }
    std::shared_ptr<const DemoUniverse> shared() const { return std::make_shared<const DemoUniverse>(universe_); }

private:
    DemoUniverse universe_;
};

}  // namespace quendar::app::test
