/*
 * Stores turns and tool calls in a database, then checks which projects and sessions come out as
 * users of a tool, skill, server or plugin. ToolUsersQuery::turns picks the turns that fit a
 * selector and interval, and ToolUsersBuilder::build filters, prices, groups and ranks them into
 * rows. The fixture's store is the shared state, so turns must be added before users() runs. The
 * closing test needs no database and checks a selector's JSON form.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "Analytics/ToolUsers.h"
#include "Foundation/JsonSupport.h"

namespace quendar::core {
namespace {

using namespace testing;

// The end is exclusive: turns at 999 and at 100000 both fall outside, while those at 2000 to 4000
// count.
const InstantInterval day1{1000, 100000};

class ToolUsersTest : public ::testing::Test {
protected:
    // The turn goes in first because its id ties the calls to it. With an empty list, a turn can
    // be selected through its skill, server or plugin attribution alone.
    int64_t turnWith(const StoredTurn& turn, const std::vector<std::pair<std::string, std::optional<std::string>>>& calls) {
        const int64_t id = store.addTurn(turn);
        for (const auto& [name, detail] : calls) store.addTool(id, name, detail);
        return id;
    }

    // Selector and interval act in the query; filter, titles, limit and prices act in the builder.
    ToolUsers users(const ToolSelector& selector, int64_t limit = 10, const UsageFilter& filter = UsageFilter(),
                    const SessionTitleMap& titles = {}) {
        return ToolUsersBuilder::build(selector, ToolUsersQuery::turns(store.reader, selector, day1), filter, titles,
                                       limit, opusBook());
    }

    // name:calls per row.
    static std::vector<std::string> describe(const std::vector<ToolUserRow>& rows) {
        // Order is kept, so comparing with a literal list checks the ranking along with the
        // counts.
        std::vector<std::string> out;
        for (const ToolUserRow& row : rows) out.push_back(row.name + std::string(":") + std::to_string(row.calls));
        return out;
    }

    UsageDatabase store;
};

TEST_F(ToolUsersTest, ToolSelectorCountsMatchingCallsOfTurnsThatMadeThem) {
    // Counting is per matching call, not per turn: this turn gives 2 for Skill and 1 for Skill
    // with detail pdf, and its Read adds to neither.
    turnWith({.ts = 2000, .session = "a"}, {{"Skill", "pdf"}, {"Skill", "docx"}, {"Read", std::nullopt}});
    turnWith({.ts = 3000, .session = "b", .skill = "pdf"}, {{"Bash", std::nullopt}});
    turnWith({.ts = 4000, .session = "c"}, {{"Skill", "pdf"}});
    turnWith({.ts = 999, .session = "early"}, {{"Skill", "pdf"}});
    turnWith({.ts = 100000, .session = "late"}, {{"Skill", "pdf"}});

    EXPECT_EQ(describe(users(ToolSelector::tool("Skill")).sessions), (std::vector<std::string>{"a:2", "c:1"}));
    EXPECT_EQ(describe(users(ToolSelector::tool("Skill", "pdf")).sessions), (std::vector<std::string>{"a:1", "c:1"}));
    EXPECT_EQ(describe(users(ToolSelector::tool("Bash")).sessions), (std::vector<std::string>{"b:1"}));
    // A skill also selects the turns the log attributes to it, without calls of its own.
    EXPECT_EQ(describe(users(ToolSelector::skill("pdf")).sessions), (std::vector<std::string>{"a:1", "c:1", "b:0"}));
}

TEST_F(ToolUsersTest, ServerSelectorMatchesTheServersToolsAndAttributedTurnsOnly) {
    turnWith({.ts = 2000, .session = "exact"}, {{"mcp__git", std::nullopt}});
    turnWith({.ts = 2000, .session = "tools"}, {{"mcp__git__log", std::nullopt}, {"mcp__git__diff", std::nullopt}});
    // mcp__github__search begins with mcp__git but lacks the two underscores that must follow the
    // server name, so it stays out.
    turnWith({.ts = 2000, .session = "longer-name"}, {{"mcp__github__search", std::nullopt}});
    turnWith({.ts = 2000, .session = "capitals"}, {{"MCP__GIT__log", std::nullopt}});
    turnWith({.ts = 2000, .session = "attributed", .mcpServer = "git"}, {});
    EXPECT_EQ(describe(users(ToolSelector::mcpServer("git")).sessions),
              (std::vector<std::string>{"tools:2", "capitals:1", "exact:1", "attributed:0"}));
}

TEST_F(ToolUsersTest, ServerNamesMatchWildcardsLiterally) {
    // In a LIKE pattern an underscore stands for one character and a percent sign for a run of
    // them, so without escaping a_b would also catch axb, and 5% would catch 5abc.
    turnWith({.ts = 2000, .session = "underscore"}, {{"mcp__a_b__x", std::nullopt}});
    turnWith({.ts = 2000, .session = "any-letter"}, {{"mcp__axb__x", std::nullopt}});
    turnWith({.ts = 2000, .session = "percent"}, {{"mcp__5%__x", std::nullopt}});
    turnWith({.ts = 2000, .session = "any-text"}, {{"mcp__5abc__x", std::nullopt}});
    turnWith({.ts = 2000, .session = "backslash"}, {{"mcp__c\\d__x", std::nullopt}});
    EXPECT_EQ(describe(users(ToolSelector::mcpServer("a_b")).sessions), (std::vector<std::string>{"underscore:1"}));
    EXPECT_EQ(describe(users(ToolSelector::mcpServer("5%")).sessions), (std::vector<std::string>{"percent:1"}));
    EXPECT_EQ(describe(users(ToolSelector::mcpServer("c\\d")).sessions), (std::vector<std::string>{"backslash:1"}));

    // The backslash is doubled, the percent sign and the name's underscore each gain a backslash,
    // and two escaped separator underscores follow. The last percent sign stays bare as the
    // wildcard for the tool's name.
    EXPECT_EQ(ToolUsersQuery::serverPattern("a\\%_"), "mcp\\_\\_a\\\\\\%\\_\\_\\_%");
}

TEST_F(ToolUsersTest, PluginRowsHaveNoCallsAndRankByCostThenName) {
    turnWith({.ts = 2000, .session = "cheap", .plugin = "kit", .input = 100}, {});
    turnWith({.ts = 2000, .session = "dear", .plugin = "kit", .input = 900}, {});
    turnWith({.ts = 2000, .session = "b-same", .plugin = "kit", .input = 100}, {});
    turnWith({.ts = 2000, .session = "other", .plugin = "else", .input = 5000}, {});
    const ToolUsers result = users(ToolSelector::plugin("kit"));
    // With no calls to rank by, cost decides: dear leads, and the two equal costs fall back to the
    // name.
    EXPECT_EQ(describe(result.sessions), (std::vector<std::string>{"dear:0", "b-same:0", "cheap:0"}));
    EXPECT_DOUBLE_EQ(result.sessions[0].usage.cost, 900 * 10 / 1e6);
    ASSERT_EQ(result.projects.size(), 1u);
    EXPECT_EQ(result.projects[0].usage.turns, 3);
}

TEST_F(ToolUsersTest, GroupsPerProjectAndSessionWithTitles) {
    turnWith({.ts = 2000, .session = "custom", .project = "one"}, {{"Read", std::nullopt}});
    // This session spans two projects, so its calls are split: one gets 1, and two gets 2 here
    // plus 1 from each of the next two sessions, making 4. In the session list its 3 calls stay
    // together.
    turnWith({.ts = 3000, .session = "custom", .project = "two"}, {{"Read", std::nullopt}, {"Read", std::nullopt}});
    // A model without a price still counts: the turn goes to uncostedTurns and its 7 tokens to the
    // totals.
    turnWith({.ts = 2000, .session = "generated", .model = "mystery", .project = "two", .input = 7}, {{"Read", std::nullopt}});
    turnWith({.ts = 2000, .session = "untitled", .project = "two"}, {{"Read", std::nullopt}});
    // The first title wins where both are set; the second is the fallback.
    const SessionTitleMap titles = {{"custom", SessionTitles{"Mine", "Theirs"}},
                                    {"generated", SessionTitles{std::nullopt, "Gen"}}};
    const ToolUsers result = users(ToolSelector::tool("Read"), 10, UsageFilter(), titles);
    EXPECT_EQ(describe(result.projects), (std::vector<std::string>{"two:4", "one:1"}));
    EXPECT_EQ(result.projects[0].title, std::nullopt);
    EXPECT_EQ(result.projects[0].usage.uncostedTurns, 1);
    EXPECT_EQ(result.projects[0].usage.tokens.input, 7);

    ASSERT_EQ(result.sessions.size(), 3u);
    EXPECT_EQ(result.sessions[0].name, "custom");
    EXPECT_EQ(result.sessions[0].project, "one");  // its first turn's
    EXPECT_EQ(result.sessions[0].title, "Mine");
    EXPECT_EQ(result.sessions[1].name, "generated");
    EXPECT_EQ(result.sessions[1].title, "Gen");
    EXPECT_EQ(result.sessions[2].title, std::nullopt);
    EXPECT_FALSE(json::Json(result.sessions[2]).contains("title"));
}

TEST_F(ToolUsersTest, LimitsAndFiltersTheRows) {
    for (int i = 0; i < 5; ++i)
        turnWith({.ts = 2000, .session = std::string("s") + std::to_string(i), .project = std::string("p") + std::to_string(i),
                  .effort = i == 0 ? std::optional<std::string>("high") : std::nullopt},
                 std::vector<std::pair<std::string, std::optional<std::string>>>(5 - i, {"Read", std::nullopt}));
    const ToolSelector read = ToolSelector::tool("Read");
    EXPECT_EQ(describe(users(read, 3).projects), (std::vector<std::string>{"p0:5", "p1:4", "p2:3"}));
    // A limit of zero or below gives no rows, yet the result still names its selector.
    for (int64_t limit : {0, -1}) {
        const ToolUsers none = users(read, limit);
        EXPECT_TRUE(none.projects.empty());
        EXPECT_TRUE(none.sessions.empty());
        EXPECT_EQ(none.selector, read);
    }

    // An empty set admits no model, unlike the default filter, which leaves models unrestricted.
    UsageFilter noModels;
    noModels.models = NameSet{};
    EXPECT_TRUE(users(read, 10, noModels).sessions.empty());
    UsageFilter withoutEffort;
    withoutEffort.efforts = NameSet{""};
    // s1 to s4 carry no effort and pass; s0 has one and drops out.
    EXPECT_EQ(users(read, 10, withoutEffort).sessions.size(), 4u);
}

TEST(ToolSelector, EncodesOneCaseKey) {
    struct Case {
        ToolSelector selector;
        const char* json;
    };
    // The tool case has named fields and leaves out a missing detail; the other cases hold their
    // single value under _0.
    const std::vector<Case> cases = {
        {ToolSelector::tool("Task", "Explore"), R"({"tool": {"name": "Task", "detail": "Explore"}})"},
        {ToolSelector::tool("Read"), R"({"tool": {"name": "Read"}})"},
        {ToolSelector::mcpServer("git"), R"({"mcpServer": {"_0": "git"}})"},
        {ToolSelector::skill("pdf"), R"({"skill": {"_0": "pdf"}})"},
        {ToolSelector::plugin("kit"), R"({"plugin": {"_0": "kit"}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::Json(c.selector), json::Json::parse(c.json)) << c.json;
        EXPECT_EQ(json::Json::parse(c.json).get<ToolSelector>(), c.selector) << c.json;
    }
    // Unknown keys are ignored: the one-key rule counts the known case keys.
    EXPECT_EQ(json::Json::parse(R"({"plugin": {"_0": "kit"}, "other": 1})").get<ToolSelector>(),
              ToolSelector::plugin("kit"));
    for (const char* invalid : {"{}", R"({"tool": {"name": "a"}, "skill": {"_0": "b"}})"}) {
        try {
            (void)json::Json::parse(invalid).get<ToolSelector>();
            ADD_FAILURE() << invalid;
        } catch (const json::DecodeError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW((void)json::Json::parse(R"({"skill": {}})").get<ToolSelector>(), json::DecodeError);
}

}  // namespace
}  // namespace quendar::core
