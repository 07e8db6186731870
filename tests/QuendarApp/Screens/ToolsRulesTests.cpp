// The pure rules behind the tools screen, its tool cards and the tool inspector.
#include "Screens/ToolsTexts.h"
#include "Support/Fmt.h"
#include "Support/RelativeTime.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quendar::app;

namespace {

// The locale is fixed because the tests compare finished text with grouped and shortened numbers,
// such as 1,234 and 1.5K.
class ToolsRules : public ::testing::Test {
protected:
    void SetUp() override { Fmt::setLocale("en_US"); }
};

// Turns are set equal to calls, so a test that gives 12345 calls can expect 12345 turns in the
// cost help. Without an export name the tool is known to exports by its plain name.
ToolUsage tool(std::string name, int64_t calls = 1, double cost = 0, ToolKind kind = ToolKind::builtIn,
               std::optional<std::string> exportName = std::nullopt) {
    ToolUsage usage;
    usage.name = std::move(name);
    usage.kind = kind;
    usage.calls = calls;
    usage.turns = calls;
    usage.turnCost = cost;
    usage.exportName = std::move(exportName);
    return usage;
}

std::vector<std::string> toolNames(const std::vector<ToolUsage>& rows) {
    std::vector<std::string> found;
    for (const ToolUsage& row : rows) found.push_back(row.name);
    return found;
}

}  // namespace

// The search ignores case and the spaces and tabs around it. With " READ " the kept rows are "Read
// (file)" and "ReadMcpResource"; the first gives its export name "Read" as key, the second has
// none and gives its own name.
TEST_F(ToolsRules, SearchNarrowsByNameAndGivesExportKeysOnlyWhenItNarrows) {
    const std::vector<ToolUsage> rows = {tool("Read (file)", 1, 0, ToolKind::builtIn, "Read"), tool("Edit"),
                                         tool("ReadMcpResource"), tool("Bash")};
    struct Case {
        std::string search;
        std::vector<std::string> kept;
        // No value means that the search did not narrow, so the export is not limited. An empty
        // list means that it narrowed to nothing. The two must stay apart, or a search without
        // matches would look like no search at all.
        std::optional<std::vector<std::string>> keys;
    };
    const std::vector<Case> cases = {
        {" READ ", {"Read (file)", "ReadMcpResource"}, std::vector<std::string>{"Read", "ReadMcpResource"}},
        {"\tread\t", {"Read (file)", "ReadMcpResource"}, std::vector<std::string>{"Read", "ReadMcpResource"}},
        {"   ", {"Read (file)", "Edit", "ReadMcpResource", "Bash"}, std::nullopt},
        {"", {"Read (file)", "Edit", "ReadMcpResource", "Bash"}, std::nullopt},
        {"zzz", {}, std::vector<std::string>{}},
        // A line break is not trimmed, so it must be found in a name.
        {"read\n", {}, std::vector<std::string>{}},
    };
    for (const Case& c : cases) {
        const auto kept = ToolsTexts::narrowed(rows, c.search);
        EXPECT_EQ(toolNames(kept), c.kept) << c.search;
        EXPECT_EQ(ToolsTexts::exportKeys(kept, c.search), c.keys) << c.search;
    }
}

TEST_F(ToolsRules, DepthTilesShowWhatTheLogsRecordAndSayWhatTheyDoNot) {
    ToolsData data;
    // A recorded zero is a figure and shows as "0" with its usual footnote and no help. The web
    // searches are left unset, and that tile shows a dash and says why.
    data.webFetches = 0;
    data.thinkingTokens = 500;
    // With no output tokens there is nothing to divide by: the share must come out as "0%", while
    // the footnote still gives both counts.
    data.outputTokens = 0;
    data.totalTurns = 1234;
    const auto tiles = ToolsTexts::depthTiles(data);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[0].title, "Web searches");
    EXPECT_EQ(tiles[0].value, QString::fromUtf8("\u2014"));
    EXPECT_EQ(tiles[0].footnote, "Not recorded");
    EXPECT_EQ(tiles[0].help, QString::fromUtf8(ToolsTexts::kNotRecorded));
    EXPECT_EQ(tiles[1].value, "0");
    EXPECT_EQ(tiles[1].footnote, "Pages fetched");
    EXPECT_FALSE(tiles[1].help);
    EXPECT_EQ(tiles[2].value, "0%");
    EXPECT_EQ(tiles[2].footnote, "500 of 0 output");
    EXPECT_EQ(tiles[3].value, "0");
    EXPECT_EQ(tiles[3].footnote, "Across 1,234 turns");
    // The footnote keeps the plural for a single turn. The tiles made earlier are not affected by
    // this change to the data, so the loop below still checks the first set.
    data.totalTurns = 1;
    EXPECT_EQ(ToolsTexts::depthTiles(data)[3].footnote, "Across 1 turns");
    for (const auto& tile : tiles) {
        EXPECT_EQ(tile.comparisonLabel, "vs previous period");
        EXPECT_FALSE(tile.change);
    }

    data.thinkingTokens.reset();
    data.outputTokens = 900;
    data.webSearches = 3;
    // The errors tile adds up the counts of all kinds, 4 + 2 = 6; a kind without a last time
    // counts like the others.
    data.apiErrors = {{"overloaded", 4, std::nullopt}, {"rate_limit", 2, std::nullopt}};
    const auto later = ToolsTexts::depthTiles(data);
    EXPECT_EQ(later[0].footnote, "Search requests made");
    EXPECT_EQ(later[2].value, QString::fromUtf8("\u2014"));
    EXPECT_EQ(later[2].footnote, "Not recorded");
    EXPECT_EQ(later[3].value, "6");
    // 1500 of 6000 tokens is a quarter, so the tile shows "25%", and the footnote shortens both
    // counts to one decimal.
    data.thinkingTokens = 1500;
    data.outputTokens = 6000;
    EXPECT_EQ(ToolsTexts::depthTiles(data)[2].value, "25%");
    EXPECT_EQ(ToolsTexts::depthTiles(data)[2].footnote, "1.5K of 6.0K output");
}

TEST_F(ToolsRules, CardsKeepTheFirstRowsInRankingOrderWithBarsAgainstTheTop) {
    std::vector<ToolUsage> items;
    // Calls rise with the index while cost falls, so the two rankings are exact opposites: t19 has
    // 19 calls and costs 1, t0 has no calls and costs 20. Rows cut to the limit before sorting
    // would lose t19.
    for (int index = 0; index < 20; ++index) items.push_back(tool("t" + std::to_string(index), index, 20.0 - index));
    const auto byCalls = ToolsTexts::shownRows(items, ToolRanking::calls, 12);
    ASSERT_EQ(byCalls.size(), 12u);
    EXPECT_EQ(byCalls.front().name, "t19");
    EXPECT_EQ(ToolsTexts::shownRows(items, ToolRanking::cost, 6).front().name, "t0");
    EXPECT_EQ(ToolsTexts::builtInTitle(ToolRanking::cost), "Costliest tools");
    EXPECT_EQ(ToolsTexts::builtInTitle(ToolRanking::calls), "Most-used tools");
    EXPECT_EQ(ToolsTexts::rankingTitle(ToolRanking::calls), "By calls");

    struct Case {
        std::vector<ToolUsage> rows;
        ToolRanking ranking;
        std::vector<double> fractions;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each bar is the row's figure over the largest one in the chosen ranking: 10, 5 and 0 calls
    // give 1, 0.5 and 0. If the largest is zero, all bars are zero. A cost that is not a number
    // counts as zero and does not become the top, so the other row still gets a full bar.
    const std::vector<Case> cases = {
        {{tool("a", 10), tool("b", 5), tool("c", 0)}, ToolRanking::calls, {1, 0.5, 0}},
        {{tool("a", 1, 0), tool("b", 9, 0)}, ToolRanking::cost, {0, 0}},
        {{tool("a", 1, 4), tool("b", 9, 1)}, ToolRanking::cost, {1, 0.25}},
        {{tool("a", 1, nan), tool("b", 9, 2)}, ToolRanking::cost, {0, 1}},
        {{}, ToolRanking::calls, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ToolsTexts::barFractions(c.rows, c.ranking), c.fractions);
    EXPECT_EQ(ToolsTexts::costHelp(tool("a", 12345)), "Estimated cost of the 12345 turns that called it");
    EXPECT_EQ(ToolsTexts::costHelp(tool("a", 1)), "Estimated cost of the 1 turns that called it");
}

TEST_F(ToolsRules, ACardsColumnsFollowFromItsWidthAloneAndANarrowCardShortensItsNameLast) {
    // The calls, cost, chevron, gaps and padding take 193 points; the name has half the rest, held to
    // 72...220, while the bar keeps 24. Narrower, the bar goes and the name takes its room and gap;
    // then the cost gives way (to 44), the calls (to 28) and the name (to 24).
    const std::vector<std::pair<int, ToolsTexts::ToolRowWidths>> cases = {
        {900, {220, 52, 76, true}}, {633, {220, 52, 76, true}}, {631, {219, 52, 76, true}},
        {400, {103, 52, 76, true}}, {337, {72, 52, 76, true}},  {289, {72, 52, 76, true}},
        {288, {107, 52, 76, false}}, {265, {84, 52, 76, false}}, {250, {72, 52, 73, false}},
        {221, {72, 52, 44, false}}, {197, {72, 28, 44, false}}, {186, {61, 28, 44, false}},
        {149, {24, 28, 44, false}}, {100, {24, 28, 44, false}},
    };
    for (const auto& [row, widths] : cases) EXPECT_EQ(ToolsTexts::rowWidths(row), widths) << row;
}

TEST_F(ToolsRules, TheToolDetailAsksForABuiltInToolByItsExportNameAndDetail) {
    ToolUsage bash = tool("Bash (git)", 3, 1, ToolKind::builtIn, "Bash");
    bash.detail = "git";
    EXPECT_EQ(ToolsTexts::reference(bash), (ToolRef{ToolKind::builtIn, "Bash", std::string("git")}));
    EXPECT_EQ(ToolsTexts::reference(tool("Read")), (ToolRef{ToolKind::builtIn, "Read", std::nullopt}));
    // For a server the reference takes the name itself and drops both the export name and the
    // detail. Only the built-in tool above is asked for by those two.
    ToolUsage server = tool("github", 3, 1, ToolKind::mcp, "mcp-github");
    server.detail = "ignored";
    EXPECT_EQ(ToolsTexts::reference(server), (ToolRef{ToolKind::mcp, "github", std::nullopt}));
    EXPECT_EQ(ToolsTexts::kindTitle(ToolKind::builtIn), "Built-in");
    EXPECT_EQ(ToolsTexts::kindTitle(ToolKind::plugin), "Plugin");

    // The key moves with the tool's reference, the filter and the data version, never the search.
    LoadKey query;
    const ToolsTexts::UsersKey key = ToolsTexts::usersKey(bash, query, 3);
    // New counts for the same tool leave the key equal, so a refreshed row does not by itself call
    // for another load of its users.
    ToolUsage recounted = bash;
    recounted.calls = 99;
    EXPECT_EQ(ToolsTexts::usersKey(recounted, query, 3), key);
    EXPECT_NE(ToolsTexts::usersKey(bash, query, 4), key);
    LoadKey narrowed = query;
    narrowed.filter.projects = {"api"};
    EXPECT_NE(ToolsTexts::usersKey(bash, narrowed, 3), key);
    EXPECT_NE(ToolsTexts::usersKey(server, query, 3), key);
}

TEST_F(ToolsRules, LastSeenSpeaksOfTheLargestUnitThatDiffers) {
    // Words such as yesterday and last year follow the calendar, so the time zone is fixed; under
    // the machine's own zone the same instants could fall on other days.
    quendar::app::test::ScopedEnvironment zone("TZ", "UTC");
    const int64_t now = 1767225600000;  // 2026-01-01T00:00Z
    struct Case {
        int64_t seen;
        std::string text;
    };
    // The list runs from no difference to the past year, with one time in the future. The factor
    // for 400 days is 64 bits wide from the start, because that many milliseconds, about 34.6
    // billion, do not fit in 32 bits.
    const std::vector<Case> cases = {
        {now, "Last seen now"},
        {now - 45'000, "Last seen 45 seconds ago"},
        {now - 2 * 3600'000, "Last seen 2 hours ago"},
        {now - 24 * 3600'000, "Last seen yesterday"},
        {now - 3 * 24 * 3600'000LL, "Last seen 3 days ago"},
        {now - 8 * 24 * 3600'000LL, "Last seen last week"},
        {now - 400LL * 24 * 3600'000, "Last seen last year"},
        {now + 2 * 24 * 3600'000LL, "Last seen in 2 days"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToolsTexts::lastSeen(c.seen, now), c.text);
    // A missing time gives no text at all, and so no line to show. Below, 90 minutes back come out
    // as one whole hour with a minus sign for the past; the other 30 minutes are dropped.
    EXPECT_FALSE(ToolsTexts::lastSeen(std::nullopt, now));
    EXPECT_EQ(RelativeTime::largestDifference(now - 90 * 60'000, now),
              (RelativeTime::Difference{RelativeTime::Difference::Unit::hour, -1}));
}
