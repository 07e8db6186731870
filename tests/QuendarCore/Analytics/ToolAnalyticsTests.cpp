/*
 * Checks how tool calls and usage rows in a fact cube turn into ranked lines per tool, server,
 * skill and plugin. A small chaining builder collects rows, builds a cube, sets up an aggregator
 * view over it and asks for the analytics. Call lines come from tool rows, while attribution lines
 * come from the names on usage rows, so the tests can fill one side and leave the other empty. The
 * remaining tests cover reuse of one view for different questions, ordering, prices, server names
 * and the JSON form.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "Analytics/ToolAnalytics.h"
#include "Foundation/JsonSupport.h"
#include "QuendarCore/Cube/CubeTestSupport.h"

namespace quendar::core {
namespace {

using namespace testing;

// Describes one tool row. The defaults stand for a single call made by a single turn without a
// detail, so a test names just the values it depends on. Designated initializers must follow the
// order of these fields.
struct ToolFields {
    int64_t millis = 0;
    std::string name;
    std::optional<std::string> detail = std::nullopt;
    bool isServer = false;
    int64_t calls = 1;
    int64_t turns = 1;
    int64_t input = 0;
    std::string model = "claude-opus-4";
};

// A cube of usage rows (for attribution) and tool rows, sharing one interner.
class ToolCube {
public:
    // Adds a usage row, then puts the optional names on it. The index is taken after the add, so
    // it points at the row just stored; a name that is not passed leaves the row unattributed for
    // that list.
    ToolCube& row(const RowFields& fields, std::optional<std::string> skill = std::nullopt,
                  std::optional<std::string> plugin = std::nullopt, std::optional<std::string> server = std::nullopt) {
        builder_.add(fields);
        const size_t last = builder_.rows.size() - 1;
        if (skill) builder_.setName(last, &FactCube::Names::skill, builder_.interner.intern(*skill));
        if (plugin) builder_.setName(last, &FactCube::Names::plugin, builder_.interner.intern(*plugin));
        if (server) builder_.setName(last, &FactCube::Names::mcpServer, builder_.interner.intern(*server));
        return *this;
    }

    // Adds a tool row under a fixed project and branch. Its names go through the same interner as
    // the usage rows, which keeps the ids of both kinds comparable within one cube.
    ToolCube& tool(const ToolFields& fields) {
        NameInterner& names = builder_.interner;
        FactCube::Names context;
        context.model = names.intern(fields.model);
        context.project = names.intern("alpha");
        context.branch = names.intern("main");
        RawMeasure measure;
        measure.turns = fields.turns;
        measure.tokens.input = fields.input;
        // The test is for presence, not for content: a missing detail becomes the none id, while
        // an empty string is interned as a name of its own. The ordering test relies on this
        // difference.
        builder_.tool(fields.millis, context, fields.isServer, names.intern(fields.name),
                      fields.detail ? names.intern(*fields.detail) : NameInterner::none, fields.calls, measure);
        return *this;
    }

    // Gives the answer of a fresh aggregator, with the view and the question sharing the same
    // cube, filter, clock and prices. The cube is declared before the view and therefore outlives
    // it.
    ToolAnalytics analytics(const UsageFilter& filter, const ZoneClock& clock = ZoneClock()) const {
        const FactCube cube = build();
        const CubeAggregator view(cube, filter, clock, opusBook());
        return ToolAggregator::analytics(cube, filter, clock, view, opusBook());
    }

    FactCube build() const { return builder_.build(); }

private:
    CubeBuilder builder_;
};

// 09:00 UTC on the single day that the filter below covers, so adding an hour stays inside the
// range and subtracting a day falls outside it.
const int64_t t = utcMillis(2026, 3, 2, 9);
const UsageFilter march2(DateRange(day(2026, 3, 2), day(2026, 3, 2)));

// Reduces lines to their ids, so one comparison checks both which lines exist and their order. An
// id is the name alone or, when a detail is present, the name, a \x1f separator and the detail.
std::vector<std::string> ids(const std::vector<ToolUsage>& lines) {
    std::vector<std::string> out;
    for (const ToolUsage& line : lines) out.push_back(line.id());
    return out;
}

// One view is asked with a different filter, price book, clock and cube in turn. Each question
// changes one input, so an answer kept from an earlier question and wrongly reused would show in
// the matching check.
TEST(ToolAnalytics, AnAggregatorAskedAgainAnswersForWhatItIsAskedWith) {
    ToolCube tools;
    tools.row({.millis = t, .input = 1000}, "pdf")
        .tool({.millis = t, .name = "Read", .input = 1000000})
        .tool({.millis = t + kHour, .name = "Bash", .calls = 2, .input = 500000, .model = "claude-haiku-4"});
    const FactCube cube = tools.build();
    const ToolAnalytics expected = tools.analytics(march2);
    const CubeAggregator view(cube, march2, ZoneClock(), opusBook());
    UsageFilter opusOnly = march2;
    opusOnly.models = NameSet{"claude-opus-4"};
    PriceBook dearer = opusBook();
    // The first entry prices the opus model, so the Read line is the one whose cost triples.
    dearer.entries[0].rates.input *= 3;
    // Grep is added after the first cube was built. That cube must still answer with two tools,
    // while the one built next answers with three.
    tools.tool({.millis = t, .name = "Grep"});
    const FactCube moreTools = tools.build();

    // The tool lines are kept with the aggregator; each question gets the answer a fresh
    // aggregator gives, however often it is asked and in whatever order.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(ToolAggregator::analytics(cube, march2, ZoneClock(), view, opusBook()), expected);
        EXPECT_EQ(ToolAggregator::analytics(cube, opusOnly, ZoneClock(), view, opusBook()).tools.size(), 1u);
        const ToolAnalytics repriced = ToolAggregator::analytics(cube, march2, ZoneClock(), view, dearer);
        // Bash leads with two calls against one, which puts Read at index 1 for the cost check.
        ASSERT_EQ(ids(repriced.tools), (std::vector<std::string>{"Bash", "Read"}));
        EXPECT_DOUBLE_EQ(repriced.tools[1].usage.cost, 3 * 10.0);  // a million input tokens at three times $10
        // Twelve hours behind: the local 2 March starts after both calls.
        EXPECT_TRUE(ToolAggregator::analytics(cube, march2, zoneClock("Etc/GMT+12"), view, opusBook()).tools.empty());
        EXPECT_EQ(ToolAggregator::analytics(moreTools, march2, ZoneClock(), view, opusBook()).tools.size(), 3u);
    }
}

TEST(ToolAnalytics, EmptyRangeGivesEmptyLists) {
    const ToolAnalytics analytics = ToolCube().tool({.millis = t - kDay, .name = "Read"}).analytics(march2);
    EXPECT_EQ(analytics, ToolAnalytics{});
}

// Both tools carry the full 1000 input tokens: usage is neither split between tools nor multiplied
// by calls. At $10 per million that is 1000 x 10 / 1e6 = 0.01 per line, so adding up the cost of
// several lines can count the same turn more than once.
TEST(ToolAnalytics, CountsCallsPerToolWithTheWholeUsageOfTheCallingTurns) {
    const ToolAnalytics analytics = ToolCube()
                                        .tool({.millis = t, .name = "Read", .calls = 3, .input = 1000})
                                        .tool({.millis = t, .name = "Bash", .calls = 1, .input = 1000})
                                        .analytics(march2);
    ASSERT_EQ(analytics.tools.size(), 2u);
    const ToolUsage& read = analytics.tools[0];
    EXPECT_EQ(read.name, "Read");
    EXPECT_EQ(read.calls, 3);
    EXPECT_EQ(read.turns, 1);
    EXPECT_EQ(read.usage.tokens.input, 1000);
    EXPECT_DOUBLE_EQ(read.usage.cost, 0.01);
    EXPECT_EQ(read.mcpServer, std::nullopt);
    EXPECT_EQ(analytics.tools[1].name, "Bash");
    EXPECT_EQ(analytics.tools[1].calls, 1);
    EXPECT_EQ(analytics.tools[1].usage, read.usage);
    EXPECT_EQ(analytics.totalCalls, 4);
}

// The two matching rows, an hour apart, merge into one line with 2 + 1 calls and 1 + 2 turns. The
// third row fails the model filter, and the fourth falls on the first instant after the range.
TEST(ToolAnalytics, SumsRowsOfOneToolAcrossQuartersAndKeepsOnlyTheFilteredSlice) {
    UsageFilter opusOnly = march2;
    opusOnly.models = NameSet{"claude-opus-4"};
    const ToolAnalytics analytics = ToolCube()
                                        .tool({.millis = t, .name = "Read", .calls = 2})
                                        .tool({.millis = t + kHour, .name = "Read", .calls = 1, .turns = 2})
                                        .tool({.millis = t, .name = "Read", .model = "other"})
                                        .tool({.millis = utcMillis(2026, 3, 3), .name = "Read"})
                                        .analytics(opusOnly);
    ASSERT_EQ(analytics.tools.size(), 1u);
    EXPECT_EQ(analytics.tools[0].calls, 3);
    EXPECT_EQ(analytics.tools[0].turns, 3);
}

// Server rows are separate from tool rows. The server line takes its 2 calls and 1 turn from its
// own row; adding up the two tool lines would give 2 turns for what may be a single one.
TEST(ToolAnalytics, McpCallsCountOncePerToolAndOncePerServer) {
    const ToolAnalytics analytics = ToolCube()
                                        .tool({.millis = t, .name = "mcp__github__search"})
                                        .tool({.millis = t, .name = "mcp__github__get_issue"})
                                        .tool({.millis = t, .name = "github", .isServer = true, .calls = 2})
                                        .analytics(march2);
    ASSERT_EQ(analytics.tools.size(), 2u);
    for (const ToolUsage& line : analytics.tools) EXPECT_EQ(line.mcpServer, "github");
    ASSERT_EQ(analytics.mcpServers.size(), 1u);
    EXPECT_EQ(analytics.mcpServers[0].name, "github");
    EXPECT_EQ(analytics.mcpServers[0].calls, 2);
    EXPECT_EQ(analytics.mcpServers[0].turns, 1);
    EXPECT_EQ(analytics.mcpServers[0].mcpServer, std::nullopt);
    // Only the tool rows enter the total. Including the server row would count the same calls
    // again and give 4.
    EXPECT_EQ(analytics.totalCalls, 2);
}

// The server is the text between the case-sensitive prefix mcp__ and the next double underscore,
// or the end of the name. A bare prefix gives an empty server, whereas an empty part followed by a
// separator gives none at all.
TEST(ToolAnalytics, ServerOfAToolName) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"mcp__github", "github"}, {"mcp__", ""},           {"mcp____tool", std::nullopt},
        {"mcp__a__b__c", "a"},     {"MCP__github__x", std::nullopt}, {"Bash", std::nullopt}};
    ToolCube cube;
    for (const auto& [name, server] : cases) cube.tool({.millis = t, .name = name});
    const ToolAnalytics analytics = cube.analytics(march2);
    for (const auto& [name, server] : cases) {
        // Lines come back ranked, not in the order of the cases, so each is looked up by name.
        const auto line = std::find_if(analytics.tools.begin(), analytics.tools.end(),
                                       [&](const ToolUsage& tool) { return tool.name == name; });
        // A fatal assertion, because the next check dereferences the iterator.
        ASSERT_NE(line, analytics.tools.end()) << name;
        EXPECT_EQ(line->mcpServer, server) << name;
    }
}

// A call counts as a skill call when the tool is Skill and a detail is present. Skill without a
// detail and Task with one both stay in the tool list but not in the skill list.
TEST(ToolAnalytics, SkillCallsAreTheSkillLinesThatNameASkill) {
    const ToolAnalytics analytics = ToolCube()
                                        .tool({.millis = t, .name = "Skill", .detail = "pdf", .calls = 2})
                                        .tool({.millis = t, .name = "Skill"})
                                        .tool({.millis = t, .name = "Task", .detail = "Explore"})
                                        .analytics(march2);
    // The last literal is split because a hex escape takes in as many hex digits as follow, and
    // the E of Explore is one. The p of pdf is not, so the first literal can stay whole.
    EXPECT_EQ(ids(analytics.tools), (std::vector<std::string>{"Skill\x1fpdf", "Skill", "Task\x1f" "Explore"}));
    ASSERT_EQ(analytics.skillCalls.size(), 1u);
    EXPECT_EQ(analytics.skillCalls[0], analytics.tools[0]);
}

// Write wins on turns among the three tools with two calls, then Bash precedes Edit by id. The two
// Read rows stay separate lines, and the one without a detail sorts first because its id is a
// prefix of the other.
TEST(ToolAnalytics, OrdersByCallsThenTurnsThenIdAndTellsAbsentFromEmptyDetail) {
    const ToolAnalytics analytics = ToolCube()
                                        .tool({.millis = t, .name = "Edit", .calls = 2})
                                        .tool({.millis = t, .name = "Bash", .calls = 2})
                                        .tool({.millis = t, .name = "Write", .calls = 2, .turns = 2})
                                        .tool({.millis = t, .name = "Read", .detail = ""})
                                        .tool({.millis = t, .name = "Read"})
                                        .analytics(march2);
    EXPECT_EQ(ids(analytics.tools), (std::vector<std::string>{"Write", "Bash", "Edit", "Read", "Read\x1f"}));
    EXPECT_EQ(analytics.tools[3].detail, std::nullopt);
    EXPECT_EQ(analytics.tools[4].detail, "");
}

// The uncosted figure is 3 although there is just one call, so it counts turns and not calls.
TEST(ToolAnalytics, ModelsWithoutAPriceAreUncosted) {
    const ToolAnalytics analytics =
        ToolCube().tool({.millis = t, .name = "Read", .turns = 3, .input = 500, .model = "mystery"}).analytics(march2);
    ASSERT_EQ(analytics.tools.size(), 1u);
    EXPECT_EQ(analytics.tools[0].usage.cost, 0);
    EXPECT_EQ(analytics.tools[0].usage.uncostedTurns, 3);
}

// The row with 9 turns names no skill, plugin or server and so yields no line, even though it has
// the most turns. The xlsx row counts under both its skill and its server. With 4 turns it ranks
// first, and docx precedes pdf by name at 1 turn each.
TEST(ToolAnalytics, AttributionComesFromTheTurnsAndRanksByTurnsThenName) {
    const ToolAnalytics analytics = ToolCube()
                                        .row({.millis = t, .turns = 1}, "pdf")
                                        .row({.millis = t, .session = "s2", .turns = 1}, "docx", "toolkit")
                                        .row({.millis = t, .session = "s3", .turns = 4}, "xlsx", std::nullopt, "github")
                                        .row({.millis = t, .session = "s4", .turns = 9})
                                        .analytics(march2);
    EXPECT_TRUE(analytics.tools.empty());
    EXPECT_TRUE(analytics.skillCalls.empty());
    EXPECT_EQ(ids(analytics.skillAttribution), (std::vector<std::string>{"xlsx", "docx", "pdf"}));
    for (const ToolUsage& line : analytics.skillAttribution) {
        // Usage rows hold no call counts, so attribution lines report zero calls and take their
        // turns from the usage itself.
        EXPECT_EQ(line.calls, 0);
        EXPECT_EQ(line.turns, line.usage.turns);
    }
    EXPECT_EQ(analytics.skillAttribution[0].turns, 4);
    EXPECT_EQ(ids(analytics.pluginAttribution), (std::vector<std::string>{"toolkit"}));
    EXPECT_EQ(ids(analytics.mcpAttribution), (std::vector<std::string>{"github"}));
    EXPECT_EQ(analytics.totalCalls, 0);
}

TEST(ToolAnalytics, EncodesLinesWithoutAbsentKeys) {
    // The two absent values are the detail and the server, which leaves four of the six fields as
    // keys.
    ToolUsage line{"Read", std::nullopt, std::nullopt, 3, 1, UsageMeasure::zero()};
    const json::Json encoded = line;
    EXPECT_EQ(encoded.size(), 4u);
    for (const char* key : {"name", "calls", "turns", "usage"}) EXPECT_TRUE(encoded.contains(key)) << key;

    ToolAnalytics analytics;
    // Pairs a line lacking both optional values with one that has both, so the round trip covers
    // each form.
    analytics.tools = {line, ToolUsage{"mcp__x__y", "d", "x", 1, 1, UsageMeasure::zero()}};
    analytics.totalCalls = 4;
    const json::Json whole = analytics;
    EXPECT_EQ(whole.get<ToolAnalytics>(), analytics);
}

}  // namespace
}  // namespace quendar::core
