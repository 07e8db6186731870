/*
 * Checks the random source of the demo data and the universes built from it. The first tests pin
 * drawn values and compare state() to count draws, since one extra or missing draw shifts the
 * values that follow. The DemoGenerator tests then build whole universes and either pin known
 * figures or walk sessions, turns and agent runs to check how they fit together. Sessions and runs
 * hold half-open index ranges into one shared turn list, so a check on a range is also a check on
 * that list.
 */
#include "Demo/DemoGenerator.h"
#include "Demo/SeededGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace quendar::app;
using quendar::core::TimeZone;
using quendar::core::ZoneClock;

namespace {

constexpr int64_t kReferenceNow = 1795016520000;  // 2026-11-18 15:42:00 UTC

ZoneClock utc() { return ZoneClock(TimeZone::utc()); }

// Built on the first call and kept for the process, so the tests that use it pay for one
// generation. The const reference keeps them from changing it for one another.
const DemoUniverse& referenceUniverse() {
    static const DemoUniverse universe = DemoGenerator(kReferenceNow, utc()).make();
    return universe;
}

}  // namespace

TEST(SeededGenerator, ReproducesTheFixedSequence) {
    SeededGenerator first;
    EXPECT_EQ(first.next(), 0x6b912ac5be12745bULL);
    SeededGenerator unit;
    // Both generators start from the same default state, so this pins how a draw becomes a
    // fraction: the low 53 bits of the draw above, 0x112ac5be12745b, divided by 2^53 give 0.53647.
    EXPECT_DOUBLE_EQ(unit.unit(), 0.5364712440820186);

    SeededGenerator hex;
    SeededGenerator stepped;
    // One draw is spent per digit, so hex(8) ends in the state that eight next() calls reach, and
    // hex(0) leaves the state alone. The first digit, b, is the lowest hex digit of the first
    // draw, 0x6b912ac5be12745b.
    EXPECT_EQ(hex.hex(8), "b78e6936");
    for (int i = 0; i < 8; ++i) stepped.next();
    EXPECT_EQ(hex.state(), stepped.state());
    EXPECT_EQ(hex.hex(0), "");
    EXPECT_EQ(hex.state(), stepped.state());
}

TEST(SeededGenerator, WeightedDrawsNothingForEmptyOrWeightlessLists) {
    SeededGenerator rng;
    // Both calls below must return without drawing: nullopt when there is nothing to pick, and the
    // first value, 7, when the weights sum to zero.
    const uint64_t start = rng.state();
    EXPECT_EQ(rng.weighted(std::span<const std::pair<int, double>>()), std::nullopt);
    const std::pair<int, double> weightless[] = {{7, 0}, {8, 0}};
    EXPECT_EQ(rng.weighted(std::span<const std::pair<int, double>>(weightless)), 7);
    EXPECT_EQ(rng.state(), start);
}

TEST(SeededGenerator, WeightedWalksTheCumulativeWeights) {
    // With weights 10, 35, 40, 10, 5 the first value takes u below 0.10, the second u below 0.45.
    const std::pair<int, double> efforts[] = {{0, 10}, {1, 35}, {2, 40}, {3, 10}, {4, 5}};
    for (uint64_t state = 1; state < 200; ++state) {
        // A twin with the same seed shows the fraction that weighted() will draw. The running sums
        // are 10, 45, 85, 95 and 100, so u = 0.5 passes 0.45, stays below 0.85 and gives the value
        // 2.
        SeededGenerator peek(state);
        const double u = peek.unit();
        SeededGenerator rng(state);
        const int value = *rng.weighted(std::span<const std::pair<int, double>>(efforts));
        const int expected = u < 0.10 ? 0 : u < 0.45 ? 1 : u < 0.85 ? 2 : u < 0.95 ? 3 : 4;
        EXPECT_EQ(value, expected) << u;
        // Equal states prove that one pick costs exactly one draw.
        EXPECT_EQ(rng.state(), peek.state());
    }
}

TEST(SeededGenerator, BoundedAndSkewedDrawsStayInRange) {
    SeededGenerator rng;
    for (int i = 0; i < 2000; ++i) {
        const uint64_t bounded = rng.next(uint64_t{3});
        EXPECT_LT(bounded, 3u);
        // Both ends of skewed() are inclusive, so 2 is allowed here, while next(3) excludes its
        // bound.
        const int64_t skewed = rng.skewed(0, 2, 1.6);
        EXPECT_GE(skewed, 0);
        EXPECT_LE(skewed, 2);
    }
    // lo == hi still spends one draw.
    SeededGenerator same;
    SeededGenerator reference;
    EXPECT_EQ(same.skewed(5, 5, 2.0), 5);
    reference.next();
    EXPECT_EQ(same.state(), reference.state());
}

TEST(DemoGenerator, ReproducesTheReferenceUniverse) {
    const DemoUniverse& universe = referenceUniverse();
    // These figures hold for this seed, moment and zone. 22 July is 119 days before 18 November,
    // so the universe spans 120 calendar days including today. A change to the number or order of
    // draws can move them even when the data still looks plausible.
    EXPECT_EQ(universe.firstDay, (CalendarDay{2026, 7, 22}));
    EXPECT_EQ(universe.sessions.size(), 444u);
    EXPECT_EQ(universe.turns.size(), 25630u);
    EXPECT_EQ(universe.agentRuns.size(), 684u);
    EXPECT_EQ(universe.errors.size(), 102u);

    const DemoSession& session = universe.sessions.at(0);
    EXPECT_EQ(session.id, "57f92c93-7a4e-ebb3-3dad-54afd73b2ef5");
    EXPECT_EQ(session.project, "oss/quartz-cli");
    EXPECT_EQ(session.branch, "main");
    EXPECT_EQ(session.model, 2);  // claude-opus-5
    const DemoTurn& turn = universe.turns.at(session.turns.begin);
    EXPECT_EQ(turn.tokens.input, 83);
    EXPECT_EQ(turn.tokens.output, 2370);
    EXPECT_EQ(turn.tokens.cacheWrite5m, 18000);

    EXPECT_EQ(DemoGenerator(kReferenceNow, utc()).make(), universe);
}

TEST(DemoGenerator, KeepsItsInvariantsInAnyZoneAndMoment) {
    const int64_t hour = 3600000;
    struct Case {
        const char* zone;
        int64_t now;
    };
    // The New York window crosses the end of daylight saving on 1 November 2026, and the Auckland
    // moment is 04:42 local on 26 February 2027, a day ahead of UTC, so day arithmetic that
    // ignores the zone can show up here.
    const Case cases[] = {
        {"UTC", kReferenceNow},
        {"America/New_York", kReferenceNow - 17 * hour},  // 2026-11-17 22:42 local
        {"Pacific/Auckland", kReferenceNow + 99 * 24 * hour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const ZoneClock clock(*TimeZone::named(c.zone));
        const DemoUniverse universe = DemoGenerator(c.now, clock).make();
        ASSERT_FALSE(universe.sessions.empty());

        std::map<CalendarDay, int> sessionsPerDay;
        size_t expectedStart = 0;
        for (size_t s = 0; s < universe.sessions.size(); ++s) {
            const DemoSession& session = universe.sessions[s];
            ASSERT_EQ(session.turns.begin, expectedStart);  // sessions tile the turn list
            ASSERT_FALSE(session.turns.empty());
            expectedStart = session.turns.end;
            EXPECT_LE(session.startedAt, session.lastActive);
            EXPECT_LT(session.lastActive, universe.now);
            const DemoTurn& first = universe.turns[session.turns.begin];
            EXPECT_EQ(first.indexInSession, 0);
            EXPECT_EQ(first.tokens.cacheRead, 0);
            EXPECT_EQ(first.tokens.cacheWrite(), 18000);
            // The opening turn decides the cache lifetime for the session: its 18000 written
            // tokens are of one kind, and the session's own turns keep to it. In a five-minute
            // session the check below also demands a non-zero five-minute write on those turns.
            const bool oneHour = first.tokens.cacheWrite1h > 0;
            for (size_t t = session.turns.begin; t < session.turns.end; ++t) {
                const DemoTurn& turn = universe.turns[t];
                EXPECT_EQ(turn.session, s);
                if (!turn.agentRun) EXPECT_EQ(turn.tokens.cacheWrite5m == 0, oneHour);
                else EXPECT_EQ(turn.tokens.cacheWrite1h, 0);  // runs always write five-minute entries
            }
            for (const CompactionEvent& compaction : session.compactions) {
                EXPECT_GT(compaction.tokensBefore, 150000);
                // Run turns must be left out of the search because their numbers can equal a main
                // turn's: a run under turn 1 counts from 100, a number that a long session also
                // reaches by itself.
                auto compacted = std::find_if(universe.turns.begin() + session.turns.begin,
                                              universe.turns.begin() + session.turns.end, [&](const DemoTurn& turn) {
                                                  return !turn.agentRun && turn.indexInSession == compaction.turnIndex;
                                              });
                ASSERT_NE(compacted, universe.turns.begin() + session.turns.end);
                EXPECT_EQ(compacted->timestamp, compaction.timestamp);
                // A compaction starts the cache afresh, so this turn reads nothing from it and
                // writes 32000 tokens, against 18000 when a session opens.
                EXPECT_EQ(compacted->tokens.cacheRead, 0);
                EXPECT_EQ(compacted->tokens.cacheWrite(), 32000);
            }
            const int day = static_cast<int>(universe.firstDay.daysTo(CalendarDay::at(session.startedAt, clock), clock));
            ++sessionsPerDay[CalendarDay::at(session.startedAt, clock)];
            EXPECT_GE(day, 0);
            EXPECT_LT(day, 120);
        }
        // Together with the check on session.turns.begin, this shows that no turn lies outside the
        // sessions or in two of them.
        EXPECT_EQ(expectedStart, universe.turns.size());
        // Days 38 to 44 form a quiet week with at most one session a day. operator[] adds a zero
        // for a day without sessions, so such a day passes.
        for (int64_t day = 38; day <= 44; ++day)
            EXPECT_LE(sessionsPerDay[universe.firstDay.adding(day, clock)], 1) << "day " << day;

        for (size_t r = 0; r < universe.agentRuns.size(); ++r) {
            const DemoAgentRun& run = universe.agentRuns[r];
            const DemoSession& session = universe.sessions[run.session];
            // The first comparison is strict because a run can't open a session: the turn before
            // it exists and belongs to the same session, which the parent lookup below relies on.
            EXPECT_TRUE(session.turns.begin < run.turns.begin && run.turns.end <= session.turns.end);
            const DemoTurn& parent = universe.turns[run.turns.begin - 1];
            // The turn before a run is a main turn, so two runs can't lie back to back in the
            // list.
            EXPECT_FALSE(parent.agentRun);
            EXPECT_NE(std::find(parent.tools.begin(), parent.tools.end(), "Task"), parent.tools.end());
            EXPECT_EQ(universe.turns[run.turns.begin].tokens.cacheWrite5m, 12000);
            for (size_t t = run.turns.begin; t < run.turns.end; ++t) {
                const DemoTurn& turn = universe.turns[t];
                EXPECT_EQ(turn.agentRun, r);
                EXPECT_EQ(turn.indexInSession, parent.indexInSession * 100 + int64_t(t - run.turns.begin));
                // Run turns don't use Task, so a run starts no further runs.
                EXPECT_EQ(std::find(turn.tools.begin(), turn.tools.end(), "Task"), turn.tools.end());
            }
            EXPECT_EQ(run.id.size(), 16u);
            EXPECT_EQ(run.id[0], 'a');
        }
        for (const DemoTurn& turn : universe.turns) EXPECT_LT(turn.timestamp, universe.now);
    }
}

TEST(DemoGenerator, NumbersRunTurnsAfterTheirParentTurn) {
    const DemoUniverse& universe = referenceUniverse();
    bool seen = false;
    for (const DemoAgentRun& run : universe.agentRuns) {
        // A run shorter than three turns has no turn at begin + 2. Under parent turn 7 that turn
        // is numbered 7 * 100 + 2 = 702.
        if (universe.turns[run.turns.begin - 1].indexInSession != 7 || run.turns.size() < 3) continue;
        EXPECT_EQ(universe.turns[run.turns.begin + 2].indexInSession, 702);
        seen = true;
    }
    // Without this the test would also pass when no run matched the condition above.
    EXPECT_TRUE(seen);
}

TEST(DemoGenerator, StartsNothingTodayBeforeSixAndStopsAtNow) {
    const int64_t justAfterMidnight = 1794961800000;  // 2026-11-18 00:30 UTC
    const DemoUniverse universe = DemoGenerator(justAfterMidnight, utc()).make();
    const CalendarDay today{2026, 11, 18};
    for (const DemoSession& session : universe.sessions) EXPECT_LT(CalendarDay::at(session.startedAt, utc()), today);
    for (const DemoTurn& turn : universe.turns) EXPECT_LT(turn.timestamp, justAfterMidnight);
    // Turns stop before now, but a run's recorded end may lie up to 40 seconds past it, here as
    // late as 00:30:40.
    for (const DemoAgentRun& run : universe.agentRuns) EXPECT_LE(run.endedAt, justAfterMidnight + 40000);
}
