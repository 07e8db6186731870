/*
 * Checks the demo data from the bottom up: the seeded random source, the builder that turns draws
 * into one session, the generator that spreads sessions over days, and the step that writes them
 * to a database. One random stream runs through all of these, so a draw added, removed or moved
 * changes what comes after it; several tests therefore count draws or pin exact results. Shape
 * tests search generated sessions for the cases they need and then assert that those cases
 * occurred. Database tests each work in their own temporary folder and compare stored rows with
 * sessions generated again from the same configuration.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Demo/DemoData.h"
#include "Demo/DemoGenerator.h"
#include "Demo/DemoSessionBuilder.h"
#include "Demo/SeededRandom.h"
#include "Foundation/JsonSupport.h"
#include "Store/Database.h"
#include "Store/StoreError.h"

namespace quendar::core {
namespace {

namespace fs = std::filesystem;

constexpr int64_t hourMillis = 3600000;

LocalDate date(int y, int m, int d) { return *LocalDate::make(y, m, d); }

// Takes the day count first because most tests vary only that, while the constructor wants seed,
// end date, days and zone. The pinned results below rest on these defaults, so changing the seed,
// the zone or the end date (a Wednesday) invalidates them.
DemoConfiguration configuration(int64_t days, const TimeZone& zone = TimeZone::utc(),
                                uint64_t seed = DemoConfiguration::defaultSeed, LocalDate end = date(2026, 11, 18)) {
    return DemoConfiguration(seed, end, days, zone);
}

std::vector<FileParseResult> generate(const DemoConfiguration& config) { return DemoGenerator(config).allSessions(); }

// How many next() calls took the source from `before` to `after`: each call adds the same odd
// constant to the state, so the count is the difference times that constant's inverse mod 2^64.
uint64_t drawsBetween(const SeededRandom& before, const SeededRandom& after) {
    const uint64_t gamma = 0x9e3779b97f4a7c15ULL;
    uint64_t inverse = gamma;
    // Newton's iteration for an inverse mod 2^64. An odd number is its own inverse mod 8, so the
    // start has 3 correct bits and each round doubles them: 6, 12, 24, 48, 96. Five rounds cover
    // 64 bits; a further round multiplies by 2 - 1 and changes nothing.
    for (int i = 0; i < 6; ++i) inverse *= 2 - gamma * inverse;
    // Unsigned wraparound makes this hold even when the state has passed 2^64: after two calls the
    // difference is 2 * gamma, and the product is 2.
    return (after.state - before.state) * inverse;
}

// The session must hold at least one main turn, since the search result is dereferenced unchecked.
// turns.front() will not do instead, because a subagent run's turns are stored ahead of the main
// turn that launched it. The reference points into the session and lives only as long as it does.
const TurnRecord& firstMainTurn(const FileParseResult& session) {
    return *std::find_if(session.turns.begin(), session.turns.end(), [](const TurnRecord& t) { return !t.isSubagent; });
}

// ---- Random source ----

TEST(SeededRandomTests, FollowsThePublishedSplitMix64Sequence) {
    SeededRandom random(0);
    EXPECT_EQ(random.next(), 0xe220a8397b1dcdafULL);
    EXPECT_EQ(random.next(), 0x6e789e6aa1b965f4ULL);
    EXPECT_EQ(random.next(), 0x06c45d188009454fULL);
}

TEST(SeededRandomTests, DerivedDrawsUseTheRawValueAsStated) {
    const uint64_t first = 0xe220a8397b1dcdafULL;
    // The top 53 bits divided by 2^53 fill a double's precision exactly and keep the result in [0,
    // 1), so 1.0 cannot come up.
    EXPECT_EQ(SeededRandom(0).unit(), static_cast<double>(first >> 11) / 9007199254740992.0);
    // Both ends of the range are included: 10 to 16 has 7 values, and -3 to 1000000 has 1000004.
    EXPECT_EQ(SeededRandom(0).integer(10, 16), static_cast<int64_t>(10 + first % 7));
    EXPECT_EQ(SeededRandom(0).integer(-3, 1000000), static_cast<int64_t>(first % 1000004) - 3);
    // An identifier takes two draws: the first gives the 16 digits up to "cdaf", the second the
    // rest. The draw counts further down rely on this cost of two.
    EXPECT_EQ(SeededRandom(0).identifier(), "e220a839-7b1d-cdaf-6e78-9e6aa1b965f4");

    // A one-value range still consumes a draw.
    SeededRandom single(0);
    EXPECT_EQ(single.integer(7, 7), 7);
    // From seed 0 the state after one call is the added constant itself, so equality here means
    // exactly one draw. Skipping the draw for a single value would make later values depend on the
    // width of the range.
    EXPECT_EQ(single.state, SeededRandom(0x9e3779b97f4a7c15ULL).state);
}

TEST(SeededRandomTests, IdentifiersAreGroupedLowerCaseHex) {
    SeededRandom random(42);
    for (int i = 0; i < 200; ++i) {
        std::string id = random.identifier();
        ASSERT_EQ(id.size(), 36u) << id;
        for (size_t k = 0; k < id.size(); ++k) {
            // These are the dash positions of the 8-4-4-4-12 grouping.
            bool dash = k == 8 || k == 13 || k == 18 || k == 23;
            if (dash) EXPECT_EQ(id[k], '-') << id;
            else EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[k])) || (id[k] >= 'a' && id[k] <= 'f')) << id;
        }
    }
}

TEST(SeededRandomTests, WeightedSplitsTheUnitDrawByWeight) {
    // Equal weights put the boundary at u = 0.5, with u = 0.5 itself going to the second value.
    // Reading unit() from a separate source with the same seed shows the very number weighted() is
    // about to use.
    const std::array<std::pair<std::string_view, double>, 2> even{{{"first", 1.0}, {"second", 1.0}}};
    int seen[2] = {0, 0};
    for (uint64_t seed = 0; seed < 64; ++seed) {
        double u = SeededRandom(seed).unit();
        SeededRandom random(seed);
        std::string_view picked = random.weighted(even);
        EXPECT_EQ(picked, u < 0.5 ? "first" : "second") << "seed " << seed << " u " << u;
        ++seen[picked == "first" ? 0 : 1];
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);

    // A zero weight is never chosen; the walk falls back to the last value only through rounding.
    const std::array<std::pair<std::string_view, double>, 3> skip{{{"a", 0.0}, {"b", 2.0}, {"c", 0.0}}};
    SeededRandom random(9);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(random.weighted(skip), "b");
}

// ---- Session builder ----

// The invariants every generated session keeps, checked over months of sessions.
TEST(DemoSessionBuilderTests, GeneratedSessionsKeepTheirShape) {
    std::vector<FileParseResult> sessions = generate(configuration(120));
    ASSERT_GT(sessions.size(), 150u);

    std::set<std::string> sessionIds;
    int64_t compactions = 0, customTitles = 0, runs = 0, toollessTurns = 0;
    for (const FileParseResult& session : sessions) {
        ASSERT_FALSE(session.turns.empty());
        const std::string& sessionId = session.turns.front().sessionId;
        EXPECT_TRUE(sessionIds.insert(sessionId).second) << "repeated session id " << sessionId;
        EXPECT_EQ(session.sessionIds(), std::set<std::string>{sessionId});
        EXPECT_EQ(session.consumedOffset, 0);

        // One or two titles, the generated one first.
        ASSERT_THAT(session.titles.size(), testing::AnyOf(1u, 2u));
        EXPECT_EQ(session.titles[0].kind, TitleKind::generated);
        if (session.titles.size() == 2) {
            EXPECT_EQ(session.titles[1].kind, TitleKind::custom);
            EXPECT_THAT(session.titles[1].title, testing::EndsWith(" work"));
            ++customTitles;
        }

        // Main turns are in time order; every field that belongs to the session is the same on all.
        int64_t lastMain = 0;
        for (const TurnRecord& turn : session.turns) {
            EXPECT_EQ(turn.serviceTier, "standard");
            EXPECT_EQ(turn.version, "2.5.0");
            EXPECT_EQ(turn.project, session.turns.front().project);
            EXPECT_EQ(turn.effort, session.turns.front().effort);
            EXPECT_FALSE(turn.agentAttribution);
            EXPECT_FALSE(turn.isApiError);
            EXPECT_EQ(turn.isSubagent, turn.agentId.has_value());
            // The stop reason is tied to the tool list: a turn ends the exchange exactly when it
            // calls no tool.
            EXPECT_EQ(turn.stopReason, turn.tools.empty() ? "end_turn" : "tool_use");
            // Asserted, not merely expected, because the optionals are dereferenced below.
            ASSERT_TRUE(turn.webSearches && turn.webFetches && turn.thinkingTokens);
            // Thinking is at most 40% of output, written in integers to avoid rounding: with 743
            // output tokens the right side is 2972, so 297 thinking tokens pass and 298 fail.
            EXPECT_LE(*turn.thinkingTokens * 10, turn.tokens.output * 4);
            if (turn.tools.empty()) {
                ++toollessTurns;
                EXPECT_EQ(*turn.webSearches, 0);
                EXPECT_EQ(*turn.webFetches, 0);
            }
            if (turn.isSubagent) {
                // Subagent turns put their whole cache write in the five-minute part, while a main
                // turn may use either part as long as the two add up.
                EXPECT_EQ(turn.tokens.cacheWrite5m, turn.tokens.cacheWrite);
                EXPECT_EQ(turn.tokens.cacheWrite1h, 0);
            } else {
                EXPECT_GT(turn.timestamp, lastMain);
                lastMain = turn.timestamp;
                EXPECT_EQ(turn.tokens.cacheWrite5m + turn.tokens.cacheWrite1h, turn.tokens.cacheWrite);
            }
        }

        // Each run's turns come just before the main turn that launched it, though they are later.
        EXPECT_LE(session.agentResults.size(), 3u);
        runs += static_cast<int64_t>(session.agentResults.size());
        for (const AgentResultRecord& run : session.agentResults) {
            EXPECT_EQ(run.agentId.size(), 17u);
            EXPECT_EQ(run.agentId.find('-'), std::string::npos);
            EXPECT_EQ(run.parentSessionId, sessionId);
            EXPECT_EQ(run.status, "completed");
            EXPECT_FALSE(run.agentType);

            // A run is located by position: its first turn is found by agent id, and the next main
            // turn after that is its launcher. This works only while a run's turns are stored
            // together directly before the launcher.
            auto firstOfRun = std::find_if(session.turns.begin(), session.turns.end(),
                                           [&](const TurnRecord& t) { return t.agentId == run.agentId; });
            auto launcher = std::find_if(firstOfRun, session.turns.end(), [](const TurnRecord& t) { return !t.isSubagent; });
            ASSERT_NE(launcher, session.turns.end());
            // At least four turns per run. The assertion also guarantees that launcher - 1 below
            // is a turn of this run.
            ASSERT_GE(launcher - firstOfRun, 4);
            ASSERT_FALSE(launcher->tools.empty());
            // The launching call is appended after the turn's other tools, so it is the last one,
            // and its id links the result to the turn.
            const ToolCall& launch = launcher->tools.back();
            EXPECT_EQ(launch.name, "Agent");
            EXPECT_EQ(run.toolUseId, launch.id);
            ASSERT_TRUE(launch.detail);
            int64_t total = 0, toolUses = 0;
            // Each turn in the span must carry this run's id, which rules out two runs mixed
            // together or one main turn with two runs in front of it.
            for (auto turn = firstOfRun; turn != launcher; ++turn) {
                EXPECT_EQ(turn->agentId, run.agentId);
                EXPECT_GT(turn->timestamp, launcher->timestamp);
                total += turn->tokens.total();
                toolUses += static_cast<int64_t>(turn->tools.size());
            }
            int64_t lastTime = (launcher - 1)->timestamp;
            EXPECT_EQ(run.totalTokens, total);
            EXPECT_EQ(run.toolUseCount, toolUses);
            // Duration counts from the launching turn, not from the run's first turn, and the
            // result is stamped one second after the last turn. A run of 291708 ms is thus
            // reported 292708 ms after its launch.
            EXPECT_EQ(run.durationMs, lastTime - launcher->timestamp);
            EXPECT_EQ(run.timestamp, lastTime + 1000);
        }

        // A compaction records the context just before the reset; the next main turn reads 25,000.
        for (const EventRecord& event : session.events) {
            EXPECT_EQ(event.sessionId, sessionId);
            // Only two kinds of event are expected: whatever is not an API error is checked as a
            // compaction.
            if (event.kind == SessionEventKind::apiError) {
                EXPECT_EQ(event.detail, "retry");
                EXPECT_EQ(event.value, 529);
                continue;
            }
            ++compactions;
            EXPECT_EQ(event.detail, "auto");
            // value_or(0) turns a missing value into a failed comparison instead of an access to
            // an empty optional.
            EXPECT_GT(event.value.value_or(0), 170000);
            EXPECT_EQ(event.secondaryValue, 25000);
            // Subagent turns are passed over because they do not show the main conversation's
            // context. The next main turn is sought by time, and there may be none when the
            // compaction falls at the end of the session.
            auto next = std::find_if(session.turns.begin(), session.turns.end(), [&](const TurnRecord& t) {
                return !t.isSubagent && t.timestamp > event.timestamp;
            });
            if (next != session.turns.end()) {
                EXPECT_EQ(next->tokens.cacheRead, 25000);
            }
        }
    }
    // The sample is large enough that every branch above was taken.
    EXPECT_GT(compactions, 0);
    EXPECT_GT(customTitles, 0);
    EXPECT_GT(runs, 0);
    EXPECT_GT(toollessTurns, 0);
}

// Counts the draws one main turn makes from what it produced: a tool count, per tool a name,
// a skill pick for "Skill" and an id; the launch test while under three runs; four token draws;
// the key, thinking share and plugin test (plus its pick); the retry test; two per event id.
TEST(DemoSessionBuilderTests, MainTurnMakesExactlyItsDraws) {
    int launchTestsSkipped = 0;
    for (uint64_t seed = 0; seed < 300; ++seed) {
        DemoSessionBuilder builder(SeededRandom(seed), 1'000'000'000'000);
        bool full = seed % 2 == 0;
        // Three results already present put the builder at its limit, so the even seeds cover the
        // path where the launch test is not drawn: 150 of the 300.
        if (full) builder.agentResults.resize(3);
        // A copy of the source, taken after the constructor has made its own draws, so that only
        // the turn's draws are counted.
        SeededRandom before = builder.random;
        size_t eventsBefore = builder.events.size();
        builder.addMainTurn(1'000'000'060'000);
        if (!full && !builder.agentResults.empty()) continue;  // a run's own draws are not counted here

        ASSERT_EQ(builder.turns.size(), 1u);
        const TurnRecord& turn = builder.turns.back();
        // Starts at 1 for the tool count. A turn below the limit with no tools, plugin or event
        // comes to 1 + 1 + 4 + 2 + 1 + 1 + 1 = 11 draws; a single "Skill" call adds 1 + 1 + 2 and
        // makes it 15.
        uint64_t expected = 1;
        for (const ToolCall& call : turn.tools) expected += 1 + (call.name == "Skill" ? 1 : 0) + 2;
        if (!full) expected += 1;
        else ++launchTestsSkipped;
        // In order: four token draws, two for the key's identifier, the thinking share, the plugin
        // test, the pick only if that test succeeded, and the retry test.
        expected += 4 + 2 + 1 + 1 + (turn.plugin ? 1 : 0) + 1;
        expected += 2 * (builder.events.size() - eventsBefore);
        EXPECT_EQ(drawsBetween(before, builder.random), expected) << "seed " << seed;
        EXPECT_EQ(builder.agentResults.size(), full ? 3u : 0u);
        EXPECT_TRUE(std::none_of(turn.tools.begin(), turn.tools.end(), [](const ToolCall& c) { return c.name == "Agent"; }));
    }
    EXPECT_EQ(launchTestsSkipped, 150);
}

TEST(DemoSessionBuilderTests, TurnFieldsFollowTheirTools) {
    // Search the stream for the turn shapes that matter rather than hand-building them.
    bool sawSkill = false, sawMcp = false, sawWeb = false;
    for (const FileParseResult& session : generate(configuration(60))) {
        for (const TurnRecord& turn : session.turns) {
            auto firstMcp = std::find_if(turn.tools.begin(), turn.tools.end(),
                                         [](const ToolCall& c) { return c.name.starts_with("mcp__"); });
            if (firstMcp == turn.tools.end()) {
                EXPECT_FALSE(turn.mcpServer);
            } else {
                sawMcp = true;
                // Drops the five characters of "mcp__" and reads up to the next "__", so
                // "mcp__docs__search" would give "docs". With several such tools in a turn, the
                // first one names the server.
                std::string rest = firstMcp->name.substr(5);
                EXPECT_EQ(turn.mcpServer, rest.substr(0, rest.find("__")));
            }
            auto skill = std::find_if(turn.tools.begin(), turn.tools.end(), [](const ToolCall& c) { return c.name == "Skill"; });
            if (skill == turn.tools.end()) {
                EXPECT_FALSE(turn.skill);
            } else {
                sawSkill = true;
                EXPECT_EQ(turn.skill, skill->detail);
                EXPECT_THAT(*skill->detail, testing::AnyOf("changelog", "release-notes", "pdf-report"));
            }
            bool search = std::any_of(turn.tools.begin(), turn.tools.end(), [](const ToolCall& c) { return c.name == "WebSearch"; });
            sawWeb = sawWeb || search;
            // The count is 1 however many WebSearch calls the turn holds; it is a flag in effect,
            // not a tally.
            EXPECT_EQ(turn.webSearches, search ? 1 : 0);
            for (const ToolCall& call : turn.tools) {
                EXPECT_THAT(call.id, testing::StartsWith("toolu_"));
                if (call.name != "Skill" && call.name != "Agent") {
                    EXPECT_FALSE(call.detail);
                }
            }
        }
    }
    // Without this the loop would also pass if no session ever had a skill, an MCP tool or a
    // search.
    EXPECT_TRUE(sawSkill && sawMcp && sawWeb);
}

TEST(DemoSessionBuilderTests, CustomTitleCapitalisesEveryWord) {
    const std::set<std::string> expected{
        "Checkout Flow work", "Search Ranking work", "Invoice Export work", "Login Retries work",
        "Image Cache work",   "Build Scripts work",  "Api Pagination work", "Settings Screen work",
        "Release Notes work", "Error States work"};
    std::set<std::string> custom;
    // Only some sessions get a custom title, so a year of them is generated to bring up all ten
    // topics. Comparing whole sets also catches a topic that was added or renamed.
    for (const FileParseResult& session : generate(configuration(365))) {
        if (session.titles.size() == 2) custom.insert(session.titles[1].title);
    }
    EXPECT_EQ(custom, expected);
}

// ---- Generator ----

TEST(DemoGeneratorTests, SameConfigurationGivesIdenticalRecords) {
    DemoGenerator a(configuration(20));
    DemoGenerator b(configuration(20));
    std::vector<FileParseResult> first = a.allSessions();
    std::vector<FileParseResult> second = b.allSessions();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].turns, second[i].turns);
        EXPECT_EQ(first[i].titles, second[i].titles);
        EXPECT_EQ(first[i].agentResults, second[i].agentResults);
        EXPECT_EQ(first[i].events, second[i].events);
    }
    // Equal end states show that both generators made the same number of draws, even draws that
    // left no trace in the records. The next check makes sure the source moved at all, since two
    // untouched sources would be equal too.
    EXPECT_EQ(a.random, b.random);
    EXPECT_NE(a.random, SeededRandom(DemoConfiguration::defaultSeed));

    // Another seed gives other records.
    std::vector<FileParseResult> other = generate(configuration(20, TimeZone::utc(), 7));
    EXPECT_NE(other.front().turns.front().sessionId, first.front().turns.front().sessionId);
}

TEST(DemoGeneratorTests, DayCountBelowOneCoversTheEndDateAlone) {
    // Counts below one are raised to 1 in the configuration itself, so 0, -5 and 1 give equal
    // objects with equal hashes.
    for (int64_t days : {0, -5}) {
        DemoConfiguration config = configuration(days);
        EXPECT_EQ(config.days, 1);
        EXPECT_EQ(config, configuration(1));
        EXPECT_EQ(std::hash<DemoConfiguration>{}(config), std::hash<DemoConfiguration>{}(configuration(1)));
    }
    std::vector<FileParseResult> oneDay = generate(configuration(0));
    ASSERT_FALSE(oneDay.empty());
    ZoneClock utc;
    // Start times end before 21:00, so the first main turn cannot slip past midnight into the next
    // date.
    for (const FileParseResult& session : oneDay) EXPECT_EQ(utc.localDate(firstMainTurn(session).timestamp), date(2026, 11, 18));
}

TEST(DemoGeneratorTests, ConfigurationsDifferInEveryField) {
    DemoConfiguration base = configuration(10);
    EXPECT_NE(base, configuration(11));
    EXPECT_NE(base, configuration(10, TimeZone::utc(), 1));
    EXPECT_NE(base, configuration(10, TimeZone::utc(), DemoConfiguration::defaultSeed, date(2026, 11, 17)));
    EXPECT_NE(base, configuration(10, *TimeZone::named("Europe/Berlin")));
}

// Sessions start 08:00 to 20:59:59.999 counted in elapsed time from local midnight, so the first
// main turn lies 15 s to 21:04 after midnight; weekends hold at most one session, weekdays five.
TEST(DemoGeneratorTests, SessionsFallInTheDayWindowAndDailyLimits) {
    TimeZone newYork = *TimeZone::named("America/New_York");
    ZoneClock clock(newYork);
    // 2026-03-08 starts daylight saving in New York; 2026-11-01 ends it.
    for (LocalDate end : {date(2026, 3, 20), date(2026, 11, 10)}) {
        std::map<LocalDate, int> perDay;
        for (const FileParseResult& session : generate(configuration(40, newYork, DemoConfiguration::defaultSeed, end))) {
            int64_t first = firstMainTurn(session).timestamp;
            LocalDate day = clock.localDate(first);
            // Measured from the start of the local day, not read off the wall clock. On 2026-03-08
            // eight elapsed hours end at 09:00 in New York, and on 2026-11-01 at 07:00, so a check
            // on the clock hour would fail there.
            int64_t elapsed = first - clock.startOfDay(day);
            EXPECT_GE(elapsed, 8 * hourMillis + 15000);
            // The latest start is 1 ms before 21 hours, and the first main turn follows at most
            // 240000 ms (four minutes) later.
            EXPECT_LE(elapsed, 21 * hourMillis - 1 + 240000);
            ++perDay[day];
        }
        EXPECT_GT(perDay.size(), 20u);
        for (const auto& [day, count] : perDay) EXPECT_LE(count, day.isWeekday() ? 5 : 1) << day;
    }
}

TEST(DemoGeneratorTests, AnotherZoneShiftsOnlyTheTimestamps) {
    TimeZone berlin = *TimeZone::named("Europe/Berlin");
    // Late March holds Berlin's change to summer time.
    LocalDate end = date(2026, 4, 5);
    std::vector<FileParseResult> inUtc = generate(configuration(14, TimeZone::utc(), 99, end));
    std::vector<FileParseResult> inBerlin = generate(configuration(14, berlin, 99, end));
    ASSERT_EQ(inUtc.size(), inBerlin.size());
    std::set<int64_t> shifts;
    for (size_t i = 0; i < inUtc.size(); ++i) {
        const FileParseResult& a = inUtc[i];
        const FileParseResult& b = inBerlin[i];
        ASSERT_EQ(a.turns.size(), b.turns.size());
        LocalDate day = ZoneClock().localDate(firstMainTurn(a).timestamp);
        // The distance between the two local midnights of the same date: -1 h while Berlin is on
        // winter time and -2 h once summer time applies. It is worked out per session because the
        // 14 days span the change on 29 March.
        int64_t shift = ZoneClock(berlin).startOfDay(day) - ZoneClock().startOfDay(day);
        shifts.insert(shift);
        for (size_t k = 0; k < a.turns.size(); ++k) {
            // Shifting only the timestamp of a copy and comparing whole records proves that no
            // other field depends on the zone.
            TurnRecord moved = a.turns[k];
            moved.timestamp += shift;
            EXPECT_EQ(moved, b.turns[k]);
        }
        EXPECT_EQ(a.titles, b.titles);
        ASSERT_EQ(a.events.size(), b.events.size());
        for (size_t k = 0; k < a.events.size(); ++k) EXPECT_EQ(a.events[k].timestamp + shift, b.events[k].timestamp);
        ASSERT_EQ(a.agentResults.size(), b.agentResults.size());
        for (size_t k = 0; k < a.agentResults.size(); ++k) {
            EXPECT_EQ(*a.agentResults[k].timestamp + shift, *b.agentResults[k].timestamp);
            EXPECT_EQ(a.agentResults[k].durationMs, b.agentResults[k].durationMs);
        }
    }
    // Both shifts must turn up, otherwise the sample would have missed one side of the clock
    // change.
    EXPECT_EQ(shifts, (std::set<int64_t>{-1 * hourMillis, -2 * hourMillis}));
}

// ---- Summary ----

TEST(DemoSummaryTests, JsonHasItsThreeMembers) {
    DemoSummary summary{3, 140, 2};
    json::Json encoded = summary;
    EXPECT_EQ(encoded, json::Json::parse(R"({"sessions": 3, "turns": 140, "agentRuns": 2})"));
    // Unknown keys are ignored when decoding, but a missing key, a fraction such as 1.5 or a
    // number given as text is refused, as the cases below show.
    EXPECT_EQ(json::Json::parse(R"({"sessions": 3, "turns": 140, "agentRuns": 2, "extra": "x"})").get<DemoSummary>(),
              summary);
    for (const char* text : {R"({"turns": 1, "agentRuns": 0})", R"({"sessions": 1, "turns": 1.5, "agentRuns": 0})",
                             R"({"sessions": 1, "turns": 1, "agentRuns": "0"})"}) {
        EXPECT_THROW(json::Json::parse(text).get<DemoSummary>(), json::DecodeError) << text;
    }
}

// ---- Populating a database ----

class DemoDataTests : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // string then holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "qm-demo-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The "QuendarMeter" folder does not exist after SetUp, so whatever opens the database first
    // has to create it.
    fs::path databaseFile() const { return folder_ / "QuendarMeter" / "usage.sqlite"; }

    // Returns -1 when the query yields no row, which cannot be mistaken for a count of 0.
    static int64_t count(SQLiteConnection& connection, const std::string& sql) {
        Statement statement = connection.prepare(sql);
        return statement.step() ? statement.int64(0) : -1;
    }

    using TurnRow = std::tuple<int64_t, std::string, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t>;
    // Reads the row ids along with the contents, in id order, so that a row deleted and inserted
    // again under a new id shows up as a difference.
    static std::vector<TurnRow> turnRows(SQLiteConnection& connection) {
        std::vector<TurnRow> rows;
        Statement statement = connection.prepare(
            "SELECT id, message_key, ts, input, output, cache_read, cache_write, cache_write_5m, cache_write_1h "
            "FROM turns ORDER BY id");
        while (statement.step()) {
            rows.emplace_back(statement.int64(0), statement.text(1), statement.int64(2), statement.int64(3),
                              statement.int64(4), statement.int64(5), statement.int64(6), statement.int64(7),
                              statement.int64(8));
        }
        return rows;
    }

    fs::path folder_;
};

// Pinned from the generator so that any change to the draws, their order or the tables shows.
TEST_F(DemoDataTests, SummaryOfKnownConfigurationsIsPinned) {
    EXPECT_EQ(DemoData::populate(databaseFile(), configuration(1)), (DemoSummary{1, 20, 1}));
    // Clears the first database away, so the 30-day figures do not build on the rows of the
    // one-day run.
    fs::remove_all(folder_ / "QuendarMeter");
    EXPECT_EQ(DemoData::populate(databaseFile(), configuration(30)), (DemoSummary{54, 2751, 84}));

    // Over a longer span the stream must end in the same state: no draw added, lost or moved.
    DemoGenerator longer(configuration(DemoConfiguration::defaultDays));
    std::vector<FileParseResult> sessions = longer.allSessions();
    EXPECT_EQ(sessions.size(), 235u);
    EXPECT_EQ(longer.random.state, 0xeda49be2bc295217ULL);

    DemoSessionBuilder first = [] {
        // The one session of the one-day configuration, rebuilt by hand to pin its identity.
        SeededRandom random(DemoConfiguration::defaultSeed);
        // These four calls repeat what the generator draws before it builds the first session: the
        // activity test, the number of sessions, the start hour and the milliseconds within that
        // hour. Their order and ranges must match the generator, or every identity below changes.
        random.unit();
        random.integer(1, 5);
        random.integer(8, 20);
        random.integer(0, 3599999);
        // A start time of 0 is enough because the identity comes from the draws alone; the id is
        // compared with the generated session's further down.
        return DemoSessionBuilder(random, 0);
    }();
    EXPECT_EQ(first.sessionId, "c648e800-271a-9d74-0372-14fa8876475d");
    EXPECT_EQ(first.project, "beacon/docs-site");
    EXPECT_EQ(first.branch, "feature/onboarding");
    EXPECT_EQ(first.model, "claude-opus-5");
    EXPECT_EQ(first.effort, "xhigh");
    EXPECT_EQ(first.entrypoint, "claude-desktop");
    EXPECT_FALSE(first.usesOneHourCache);

    std::vector<FileParseResult> oneDay = generate(configuration(1));
    ASSERT_EQ(oneDay.size(), 1u);
    EXPECT_EQ(oneDay[0].turns.front().sessionId, first.sessionId);
    EXPECT_EQ(oneDay[0].turns.front().key, "msg_abbbe338-859b-37bb-2b47-26f498fa83d8");
    EXPECT_EQ(oneDay[0].turns.back().key, "msg_bf6a13b3-cf77-71b0-8ece-b3a03462fff1");
    const TurnRecord& opening = firstMainTurn(oneDay[0]);
    // This is 10:43:19.144 UTC on 2026-11-18, inside the daily window.
    EXPECT_EQ(opening.timestamp, 1794998599144);
    // The cache write of 671 falls wholly in its five-minute part and leaves 0 for one hour, as
    // the session does not use the one-hour cache.
    EXPECT_EQ(opening.tokens, (TokenCounts{174, 743, 24000, 671, 671, 0}));
    ASSERT_EQ(oneDay[0].agentResults.size(), 1u);
    const AgentResultRecord& run = oneDay[0].agentResults[0];
    EXPECT_EQ(run.agentId, "22ebcd7efb7387d0c");
    EXPECT_EQ(run.toolUseId, "toolu_82532684-be50-8468-6229-6c0050f08d3a");
    EXPECT_EQ(run.totalTokens, 193465);
    EXPECT_EQ(run.durationMs, 291708);
    EXPECT_EQ(run.toolUseCount, 15);
    ASSERT_EQ(oneDay[0].titles.size(), 1u);
    EXPECT_EQ(oneDay[0].titles[0].title, "Fix image cache");
}

TEST_F(DemoDataTests, WritesEverySessionAndResolvesAgentTypes) {
    DemoSummary summary = DemoData::populate(databaseFile(), configuration(10));
    ASSERT_GT(summary.agentRuns, 0);

    // Generating again from an equal configuration gives the same sessions that populate() wrote,
    // so the expected row counts need no fixed numbers.
    std::vector<FileParseResult> sessions = generate(configuration(10));
    int64_t events = 0, titles = 0, tools = 0;
    for (const FileParseResult& session : sessions) {
        events += static_cast<int64_t>(session.events.size());
        for (const TurnRecord& turn : session.turns) tools += static_cast<int64_t>(turn.tools.size());
        titles += static_cast<int64_t>(session.titles.size());
    }

    auto connection = Database::open(databaseFile());
    EXPECT_EQ(summary.sessions, static_cast<int64_t>(sessions.size()));
    EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM turns"), summary.turns);
    EXPECT_EQ(count(*connection, "SELECT COUNT(DISTINCT session_id) FROM turns"), summary.sessions);
    EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM turn_tools"), tools);
    EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM events"), events);
    EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM sessions"), summary.sessions);
    // COUNT of a column skips nulls, so the sum is the number of titles stored, one or two per
    // session.
    EXPECT_EQ(count(*connection, "SELECT COUNT(custom_title) + COUNT(generated_title) FROM sessions"), titles);
    EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM agent_runs"), summary.agentRuns);
    // Generated results carry no agent type, so each type found here was resolved while storing.
    EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM agent_runs WHERE resolved_type IN "
                                 "('Explore', 'general-purpose', 'Plan', 'code-reviewer')"),
              summary.agentRuns);
    EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM files"), 0);
    // One change entry per session: each one's turns were all new.
    EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM changes"), summary.sessions);
}

TEST_F(DemoDataTests, PopulatingAgainChangesNothing) {
    DemoSummary first = DemoData::populate(databaseFile(), configuration(5));
    std::vector<TurnRow> turnsBefore;
    int64_t changesBefore = 0;
    {
        auto connection = Database::open(databaseFile());
        turnsBefore = turnRows(*connection);
        changesBefore = count(*connection, "SELECT COUNT(*) FROM changes");
    }
    ASSERT_FALSE(turnsBefore.empty());

    // The summary describes the generated data, not the rows added, so it is the same the second
    // time although nothing new is stored.
    EXPECT_EQ(DemoData::populate(databaseFile(), configuration(5)), first);
    auto connection = Database::open(databaseFile());
    EXPECT_EQ(turnRows(*connection), turnsBefore);
    EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM changes"), changesBefore);
    EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM agent_runs"), first.agentRuns);
}

TEST_F(DemoDataTests, InactiveDayGivesAnEmptyDatabase) {
    // A weekday whose activity draw fails yields no session at all.
    uint64_t seed = 0;
    while (SeededRandom(seed).unit() < DemoGenerator::weekdayActiveChance) ++seed;
    DemoConfiguration config = configuration(1, TimeZone::utc(), seed);
    EXPECT_TRUE(generate(config).empty());
    EXPECT_EQ(DemoData::populate(databaseFile(), config), (DemoSummary{0, 0, 0}));
    auto connection = Database::open(databaseFile());
    // The query succeeds only if the tables exist, so the schema is set up even when there is
    // nothing to store.
    EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM turns"), 0);
    EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM changes"), 0);
}

TEST_F(DemoDataTests, StoreErrorsPassThroughAndWriteNothing) {
    {
        auto connection = Database::open(databaseFile());
        // Marks the file as written by a newer schema. The inner scope closes this connection
        // before populate() opens the file.
        connection->setUserVersion(Schema::currentVersion + 1);
    }
    try {
        DemoData::populate(databaseFile(), configuration(3));
        FAIL() << "expected a store error";
    } catch (const StoreError& error) {
        EXPECT_TRUE(error.as<StoreError::SchemaTooNew>()) << error.technicalDetail();
    }
    // Opened directly because the file still carries the newer version number, which the store
    // refuses. The table is there from the first open above.
    SQLiteConnection raw(databaseFile().native(), true);
    EXPECT_EQ(count(raw, "SELECT COUNT(*) FROM turns"), 0);
}

}  // namespace
}  // namespace quendar::core
