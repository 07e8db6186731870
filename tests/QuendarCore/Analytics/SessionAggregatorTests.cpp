/*
 * Checks how priced session facts are rolled up into sessions, projects, branches and counts per
 * model. Two routes are covered: SessionAggregator groups facts by name, and SessionTable groups
 * them by interned id and has to give the same answers. Simple tests write their facts by hand
 * through facts(); the others build a cube and take the facts from a CubeAggregator view. Titles
 * and agent run counts are not part of the facts and are passed in separately.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Analytics/SessionAggregator.h"
#include "Cube/CubeAggregator.h"
#include "Foundation/JSONExport.h"
#include "QuendarCore/Cube/CubeTestSupport.h"

namespace quendar::core {
namespace {

using namespace testing;

// Meant for designated initializers, which C++ requires in declaration order, so a reordered field
// breaks the calls below.
struct FactFields {
    std::string session = "s1";
    std::string model = "opus";
    std::string project = "alpha";
    std::string branch = "main";
    bool isSubagent = false;
    int64_t first = 0;
    // A negative value stands for "same as first", giving a fact of a single moment.
    int64_t last = -1;  // default: first
    int64_t tokens = 0;
    double cost = 0;
};

// Each fact carries exactly one turn and all its tokens as input. The turn totals in the tests
// below are therefore simply the number of facts that were merged.
PricedSessionFact fact(const FactFields& fields) {
    UsageMeasure usage;
    usage.turns = 1;
    usage.tokens.input = fields.tokens;
    usage.cost = fields.cost;
    return PricedSessionFact{SessionFact{fields.session, fields.model, fields.project, fields.branch, fields.isSubagent, fields.first,
                                         fields.last < 0 ? fields.first : fields.last},
                             usage};
}

std::vector<PricedSessionFact> facts(std::initializer_list<FactFields> allFields) {
    std::vector<PricedSessionFact> out;
    for (const FactFields& fields : allFields) out.push_back(fact(fields));
    return out;
}

TEST(SessionSummary, PrimaryModelComesFromTheMainConversation) {
    struct Case {
        const char* name;
        std::vector<PricedSessionFact> group;
        std::string primary;
        std::vector<std::string> models;
    };
    // The primary model has the most tokens among main facts, and subagent facts decide only when
    // there are no others. The models list follows cost instead, over all facts: in the first case
    // B costs 9 and leads the list, while A stays primary. In the second both cost 1 and the name
    // decides, although B has more tokens. In the last A wins with 60 + 60 = 120 over 100.
    const std::vector<Case> cases = {
        {"subagent used more tokens",
         facts({{.model = "A", .tokens = 100, .cost = 1}, {.model = "B", .isSubagent = true, .tokens = 1000, .cost = 9}}),
         "A",
         {"B", "A"}},
        {"only subagent facts",
         facts({{.model = "A", .isSubagent = true, .tokens = 100, .cost = 1},
                {.model = "B", .isSubagent = true, .tokens = 1000, .cost = 1}}),
         "B",
         {"A", "B"}},
        {"equal totals take the first name",
         facts({{.model = "zeta", .tokens = 50, .cost = 2}, {.model = "alpha", .tokens = 50, .cost = 1}}),
         "alpha",
         {"zeta", "alpha"}},
        {"main tokens summed over facts",
         facts({{.model = "A", .tokens = 60}, {.model = "B", .tokens = 100}, {.model = "A", .first = 5, .tokens = 60}}),
         "A",
         {"A", "B"}},
    };
    for (const Case& c : cases) {
        const SessionSummary summary = SessionAggregator::summary("s1", c.group, std::nullopt, 0);
        EXPECT_EQ(summary.primaryModel, c.primary) << c.name;
        EXPECT_EQ(summary.models, c.models) << c.name;
    }
    // A group without facts still gives a usable summary, with a placeholder as project.
    const SessionSummary empty = SessionAggregator::summary("s1", {}, std::nullopt, 0);
    EXPECT_EQ(empty.primaryModel, "");
    EXPECT_EQ(empty.project, "unknown");
    EXPECT_TRUE(empty.branches.empty());
}

TEST(SessionSummary, TitlesPreferTheCustomOneEvenWhenEmpty) {
    struct Case {
        std::optional<SessionTitles> titles;
        std::optional<std::string> title;
        std::optional<TitleKind> kind;
    };
    // A custom title wins over a generated one when both are present. A session without a titles
    // record and one whose record holds neither title are treated alike.
    const std::vector<Case> cases = {
        {SessionTitles{"Mine", "Generated"}, "Mine", TitleKind::custom},
        {SessionTitles{std::nullopt, "Generated"}, "Generated", TitleKind::generated},
        {SessionTitles{"", "Generated"}, "", TitleKind::custom},
        {SessionTitles{}, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    // One fact with all defaults; the titles do not depend on what the facts hold.
    const auto group = facts({{}});
    for (const Case& c : cases) {
        const SessionSummary summary = SessionAggregator::summary("s1", group, c.titles, 0);
        EXPECT_EQ(summary.title, c.title);
        EXPECT_EQ(summary.titleKind, c.kind);
        const json::Json encoded = summary;
        // The two keys appear and vanish together with their values; no null is written.
        EXPECT_EQ(encoded.contains("title"), c.title.has_value());
        EXPECT_EQ(encoded.contains("titleKind"), c.kind.has_value());
    }
}

TEST(SessionSummary, TakesProjectAndBranchesByFirstUseAndSumsUsage) {
    // The facts are listed from latest to earliest, so taking the first in the list would give the
    // project "later". The order of use goes by first activity: main at 100, then feature at 200,
    // and main at 300 adds nothing new.
    const auto group = facts({{.project = "later", .branch = "main", .isSubagent = true, .first = 300, .last = 400, .cost = 4},
                              {.project = "first", .branch = "feature", .first = 200, .last = 250, .cost = 2},
                              {.project = "first", .branch = "main", .first = 100, .last = 150, .cost = 1}});
    const SessionSummary summary = SessionAggregator::summary("s1", group, std::nullopt, 3);
    EXPECT_EQ(summary.project, "first");
    EXPECT_EQ(summary.branches, (std::vector<std::string>{"main", "feature"}));
    EXPECT_EQ(summary.firstActivity, 100);
    EXPECT_EQ(summary.lastActivity, 400);
    // Activity is in milliseconds and the duration in seconds: (400 - 100) / 1000.
    EXPECT_DOUBLE_EQ(summary.duration(), 0.3);
    EXPECT_EQ(summary.usage.turns, 3);
    EXPECT_DOUBLE_EQ(summary.usage.cost, 7);
    EXPECT_EQ(summary.subagentUsage.turns, 1);
    // Subagent usage is a part of the total, not an addition to it: the 4 here is already inside
    // the 7 above.
    EXPECT_DOUBLE_EQ(summary.subagentUsage.cost, 4);
    EXPECT_EQ(summary.agentRuns, 3);
    EXPECT_EQ(SessionAggregator::summary("s1", facts({{.first = 500}}), std::nullopt, 0).duration(), 0);
}

TEST(SessionAggregator, ListsSessionsFromTheCubeLatestFirstWithTiesByIdDescending) {
    const int64_t t = utcMillis(2026, 3, 2, 9);
    CubeBuilder builder;
    // Sessions b and c share their latest activity, so the greater id, c, comes first. The two
    // subagent turns of c are earlier than that and do not move it, but they name two different
    // agents and make two runs.
    builder.add({.millis = t, .session = "a", .input = 10})
        .add({.millis = t + kHour, .session = "b", .input = 10})
        .add({.millis = t + kHour, .session = "c", .input = 10})
        .add({.millis = t, .session = "c", .isSubagent = true, .agent = "agent-1", .input = 5})
        .add({.millis = t + kQuarter, .session = "c", .isSubagent = true, .agent = "agent-2", .input = 5});
    const FactCube cube = builder.build();
    UsageFilter filter(DateRange(day(2026, 3, 2), day(2026, 3, 2)));
    const CubeAggregator view(cube, filter, ZoneClock(), PriceBook::defaults());

    const SessionAggregator aggregator{view.sessionFacts()};
    // Only b has a title; the others must come out without one instead of failing the lookup.
    const SessionTitleMap titles = {{"b", SessionTitles{std::nullopt, "Bee"}}};
    const auto sessions = aggregator.sessions(titles, view.agentRunCounts());
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].id, "c");
    EXPECT_EQ(sessions[1].id, "b");
    EXPECT_EQ(sessions[2].id, "a");
    EXPECT_EQ(sessions[0].agentRuns, 2);
    // One main turn and two subagent turns.
    EXPECT_EQ(sessions[0].usage.turns, 3);
    EXPECT_EQ(sessions[0].subagentUsage.turns, 2);
    EXPECT_EQ(sessions[1].agentRuns, 0);
    EXPECT_EQ(sessions[1].title, "Bee");
    EXPECT_EQ(sessions[2].title, std::nullopt);
}

TEST(SessionTable, GivesWhatTheFactsByNameGiveWhereIdsReadAsTheSameText) {
    // No value, an id beyond the names and the interned empty text all read as "": by name they
    // are one model, project or branch, and by id too, whether or not "" has an id of its own.
    for (const bool emptyInterned : {true, false}) {
        SCOPED_TRACE(emptyInterned);
        const int64_t t = utcMillis(2026, 3, 2, 9);
        const std::string empty = emptyInterned ? "" : "x";
        CubeBuilder builder;
        builder.add({.millis = t, .session = "s1", .model = empty, .project = empty, .branch = empty, .input = 10})
            .add({.millis = t + kQuarter, .session = "s1", .model = "opus", .input = 20})
            .add({.millis = t + kHour, .session = "s2", .model = "opus", .project = "beta", .input = 30})
            .add({.millis = t, .session = "s2", .isSubagent = true, .agent = "a1", .input = 5})
            .add({.millis = t + kQuarter, .session = "s3", .input = 7})
            .add({.millis = t + 2 * kHour, .session = "s4", .isSubagent = true, .agent = "a2", .input = 3});
        builder.setName(1, &FactCube::Names::model, NameInterner::none)
            .setName(2, &FactCube::Names::project, 999)
            .setName(3, &FactCube::Names::branch, NameInterner::none)
            .setName(4, &FactCube::Names::model, 1000);
        // Index 5 is the last turn added, the one for s4. Losing its session id moves it to the
        // session without a name, which has its own entry in the titles given to build() below.
        builder.rows[5].session = NameInterner::none;
        const FactCube cube =
            builder.build({{"s2", SessionTitles{std::nullopt, "Two"}}, {"", SessionTitles{"Nameless", std::nullopt}}});
        const CubeAggregator view(cube, UsageFilter(DateRange(day(2026, 3, 2))), ZoneClock(), PriceBook::defaults());

        const SessionAggregator byName{view.sessionFacts()};
        const SessionTable byId(view.sessionFactTable());
        // The route by name serves as the reference; each result of the table by id is compared
        // with it.
        const auto sessions = byName.sessions(cube.titles(), view.agentRunCounts());
        EXPECT_EQ(byId.sessions(view.titlesById()->titles(), view.titlesById()->byId, view.agentRunCountsById()), sessions);
        EXPECT_EQ(byId.projects(), byName.projects());
        EXPECT_EQ(byId.branches(LocalizedCaseInsensitiveOrder("en_US")), byName.branches(LocalizedCaseInsensitiveOrder("en_US")));
        EXPECT_EQ(byId.sessionsByModel(), byName.sessionsByModel());
        EXPECT_EQ(byName.sessionsByModel().at(""), 2);
        // One session's count of agent runs, asked alone, is the one the whole list holds.
        const std::vector<int64_t> runs = view.agentRunCountsById();
        // The vector is shifted by one place so that the missing id has a slot too: it sits at
        // index 0, and id n at n + 1. This needs NameInterner::none to be -1.
        for (int32_t id = NameInterner::none; id < cube.interner().count(); ++id)
            EXPECT_EQ(view.agentRunCountOf(id), runs[static_cast<size_t>(id + 1)]) << id;
        // The sessions are s1, s2, s3 and the one without a name, which leads the list because its
        // turn at t + 2 hours is the latest.
        ASSERT_EQ(sessions.size(), 4u);
        EXPECT_EQ(sessions[0].title, "Nameless");
        // Asked again, the table answers from the groups it made the first time.
        EXPECT_EQ(byId.sessions(view.titlesById()->titles(), view.titlesById()->byId, view.agentRunCountsById()), sessions);
    }
}

TEST(SessionTable, CostliestIsTheFirstListedOfTheHighestCost) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<PricedSessionFact> facts;
        std::optional<std::string> id;
    };
    // Cost decides first and list order breaks ties, where the list runs from latest activity to
    // earliest, then from greater id to smaller. A NaN never compares greater and nothing compares
    // greater than it, so it wins only by being listed first.
    const std::vector<Case> cases = {
        {"none", {}, std::nullopt},
        // "b" is listed first (latest activity) and its two facts sum to the same cost as "a"'s.
        {"tie goes to the list's first",
         facts({{.session = "a", .first = 10, .cost = 0.3}, {.session = "b", .first = 20, .cost = 0.1},
                {.session = "b", .model = "haiku", .first = 30, .cost = 0.2}, {.session = "c", .first = 5, .cost = 0.05}}),
         "b"},
        {"highest wins wherever listed",
         facts({{.session = "a", .first = 10, .cost = 2}, {.session = "b", .first = 20, .cost = 1}}), "a"},
        {"a cost that is not a number, listed first, stays",
         facts({{.session = "a", .first = 10, .cost = 1}, {.session = "b", .first = 20, .cost = nan}}), "b"},
        {"a cost that is not a number, listed later, is passed over",
         facts({{.session = "a", .first = 10, .cost = nan}, {.session = "b", .first = 20, .cost = 1},
                {.session = "c", .first = 5, .cost = 1}}),
         "b"},
        {"same latest activity: the greater id is listed first",
         facts({{.session = "a", .first = 10, .cost = 1}, {.session = "c", .first = 10, .cost = 1},
                {.session = "b", .first = 10, .cost = 1}}),
         "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionTable table(std::make_shared<const SessionFactTable>(SessionFactTable::of(c.facts)));
        const std::vector<SessionSummary> all = table.sessions({}, {}, {});
        // What a walk over the whole list picks.
        std::optional<SessionSummary> walked;
        // The strict comparison keeps the earlier session on equal costs. It also never replaces a
        // NaN already held, which is what the table has to reproduce.
        for (const SessionSummary& session : all)
            if (!walked || session.usage.cost > walked->usage.cost) walked = session;
        // Called with the same arguments as the full list, so both answers describe the same
        // sessions.
        const std::optional<SessionSummary> costliest = table.costliest({}, {}, {});
        EXPECT_EQ(costliest ? std::optional<std::string>(costliest->id) : std::nullopt, c.id);
        EXPECT_EQ(walked ? std::optional<std::string>(walked->id) : std::nullopt, c.id);
        // The whole summary too, where its cost compares equal to itself.
        if (costliest && !std::isnan(costliest->usage.cost)) {
            EXPECT_EQ(costliest, walked);
        }
    }
}

TEST(SessionAggregator, CountsSessionsPerModelIncludingSubagentUse) {
    // s1 uses A on two branches and still counts once for it. s2 counts for both A and B, so the
    // counts add up to 3 for two sessions; they are not a partition.
    const SessionAggregator aggregator{facts({{.session = "s1", .model = "A"},
                                              {.session = "s1", .model = "A", .branch = "other"},
                                              {.session = "s2", .model = "A"},
                                              {.session = "s2", .model = "B", .isSubagent = true}})};
    const auto counts = aggregator.sessionsByModel();
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts.at("A"), 2);
    EXPECT_EQ(counts.at("B"), 1);
}

TEST(SessionAggregator, ProjectsRankByCostThenTokensThenNameWithNaNLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // After top at cost 5, four projects tie at cost 1. Tokens separate many, 99 + 1 = 100, from
    // few with 10, and the two without tokens fall back to their names. The NaN cost has to go
    // last explicitly, since comparing it directly would give no consistent order.
    const SessionAggregator aggregator{facts({{.session = "s1", .project = "nan", .cost = nan},
                                              {.session = "s1", .project = "few", .tokens = 10, .cost = 1},
                                              {.session = "s2", .project = "many", .branch = "dev", .first = 50, .last = 90,
                                               .tokens = 99, .cost = 1},
                                              {.session = "s3", .project = "many", .first = 10, .tokens = 1},
                                              {.session = "s4", .project = "b-tie", .cost = 1},
                                              {.session = "s5", .project = "a-tie", .cost = 1},
                                              {.session = "s6", .project = "top", .cost = 5}})};
    const auto projects = aggregator.projects();
    std::vector<std::string> names;
    for (const auto& row : projects) names.push_back(row.project);
    EXPECT_EQ(names, (std::vector<std::string>{"top", "many", "few", "a-tie", "b-tie", "nan"}));
    const ProjectUsage& many = projects[1];
    EXPECT_EQ(many.sessions, 2);
    // The branches are ordered by first use, main at 10 and dev at 50, although the fact for dev
    // is listed first.
    EXPECT_EQ(many.branches, (std::vector<std::string>{"main", "dev"}));
    EXPECT_EQ(many.lastActive, 90);
    EXPECT_EQ(many.usage.turns, 2);
}

TEST(SessionAggregator, BranchesRankByCostThenProjectIgnoringCaseThenBranchWhateverTheInputOrder) {
    const LocalizedCaseInsensitiveOrder english("en_US");
    std::vector<PricedSessionFact> input = facts({{.session = "s1", .project = "Beta", .branch = "main", .cost = 1},
                                                  {.session = "s2", .project = "alpha", .branch = "x", .cost = 1},
                                                  {.session = "s3", .project = "alpha", .branch = "b", .cost = 1},
                                                  {.session = "s4", .project = "app", .branch = "main", .cost = 1},
                                                  {.session = "s5", .project = "App", .branch = "main", .cost = 1},
                                                  {.session = "s6", .project = "zed", .branch = "main", .cost = 3},
                                                  {.session = "s7", .project = "zed", .branch = "main", .cost = 2}});
    // The two facts of zed/main merge into one row of cost 5 and lead. The rest tie at 1 and go by
    // project ignoring case, which puts Beta after alpha and App; a plain byte order would put App
    // and Beta before alpha. App and app are equal without case, so a further fixed rule has to
    // order them.
    const std::vector<std::string> expected = {"zed/main", "alpha/b",  "alpha/x", "App/main",
                                               "app/main", "Beta/main"};
    // Each pass starts the list at another fact, seven in all, so a tie that was left to input
    // order would show as a changed result.
    for (int rotation = 0; rotation < static_cast<int>(input.size()); ++rotation) {
        std::rotate(input.begin(), input.begin() + 1, input.end());
        const auto branches = SessionAggregator{input}.branches(english);
        std::vector<std::string> names;
        for (const auto& row : branches) names.push_back(row.project + "/" + row.branch);
        EXPECT_EQ(names, expected) << "rotation " << rotation;
        // The row covers two different sessions, s6 and s7, and the costs 3 + 2 add up below.
        EXPECT_EQ(branches[0].sessions, 2);
        EXPECT_DOUBLE_EQ(branches[0].usage.cost, 5);
    }
    // The process locale (the POSIX one under the test runner) still ignores case.
    const auto inProcessLocale = SessionAggregator{facts({{.project = "Beta"}, {.project = "alpha"}})}.branches();
    EXPECT_EQ(inProcessLocale[0].project, "alpha");
}

TEST(SessionSummary, RoundTripsThroughJson) {
    const SessionSummary summary = SessionAggregator::summary(
        "s1", facts({{.first = 1700000000123, .tokens = 5, .cost = 0.25}}), SessionTitles{"Mine", std::nullopt}, 1);
    // Goes through the exported text and parses it again, so the checks see the date format that
    // JSONExport writes.
    const json::Json encoded = json::Json::parse(JSONExport::string(summary));
    // The summary holds 1700000000123 ms; the trailing 123 ms are dropped in the text.
    EXPECT_EQ(encoded["firstActivity"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(encoded["titleKind"], "custom");
    // The duration follows from the two activity times and is not stored.
    EXPECT_FALSE(encoded.contains("duration"));
    SessionSummary decoded = encoded.get<SessionSummary>();
    decoded.firstActivity = summary.firstActivity;  // the ISO form keeps whole seconds
    decoded.lastActivity = summary.lastActivity;
    EXPECT_EQ(decoded, summary);
}

}  // namespace
}  // namespace quendar::core
