// The global checks over a provider the test steers: their order and sizes, the two probes, a
// database without sessions, cut tool lists, and the text rules of the export checks.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <variant>

#include "Diagnostics/SelfCheckGlobal.h"
#include "Diagnostics/SelfCheckSuite.h"
#include "support/StubProvider.h"

namespace quendar::app {
namespace {

// Drives the real global checks against an in-memory provider and compares the results by name,
// pass flag and detail text. A test turns a knob on the provider, calls run(), and looks a result
// up by name or counts the list. The provider keeps its prices, budget, plan and call records
// between runs, so a second run in the same test starts from what the first one left. The last
// three tests need no provider: they feed the export text rules, the filter scenarios and the
// facet sums directly.
const core::ZoneClock kLocal = zoneClock(TimeZoneChoice::local);

ToolUsage tool(const char* name, ToolKind kind) {
    ToolUsage usage;
    usage.name = name;
    usage.kind = kind;
    // Matches the calls that toolUsers() reports for its first project, so the per-project sum
    // equals this count for any tool built here.
    usage.calls = 4;
    return usage;
}

// Answers every call the global checks make with small, consistent data; each odd branch is a knob.
class SteeredProvider : public test::StubProvider {
public:
    // Chooses the answer for the id "no-such-session". Only notFound names the id that was asked
    // for; the other three each break the probe in a different way.
    enum class MissingSession { notFound, otherId, record, foreignError };
    // Chooses what happens to a price list whose first pattern is empty. The two rejecting values
    // differ only in the kind of error, which lets a test show that the probe looks at the kind
    // and not just at the throw.
    enum class InvalidPrices { rejected, rejectedAsStorage, accepted };

    std::vector<SessionRow> sessionRows;
    MissingSession missing = MissingSession::notFound;
    InvalidPrices invalidPrices = InvalidPrices::rejected;
    ToolsData toolsData;
    // Length of the project list for each tool. The calls still add up to 4 for any value above
    // zero, so changing it alters only whether the list looks cut, not whether its sum is right.
    size_t projectsPerTool = 2;
    std::filesystem::path folder;

    SteeredProvider() {
        SessionRow a, b;
        a.id = "aaaaaaaa-1";
        a.turns = 3;
        // Equals the sum of the turns that sessionDetail() returns: nothing for the first turn,
        // then 0.375 twice. Both figures are exact in binary, so the sum carries no rounding
        // error.
        a.cost = 0.75;
        b.id = "bbbbbbbb-2";
        // The same number of turns as the first row, which creates a tie for the session with the
        // most turns. The three turns in sessionDetail() fit either row.
        b.turns = 3;
        sessionRows = {a, b};
        // Four built-in tools, although the checks open only the first three. The extra one lets
        // the order test notice if that limit changes.
        for (const char* name : {"Read", "Edit", "Bash", "Grep"}) toolsData.tools.push_back(tool(name, ToolKind::builtIn));
        toolsData.mcpServers.push_back(tool("github", ToolKind::mcp));
        PriceEntry entry;
        entry.pattern = "opus";
        entry.input = 3;
        prices_ = {entry, entry};
    }

    std::vector<ToolRef> askedTools;
    std::string openedSession;

    MenuBarData menuBar(TimeZoneChoice, std::stop_token) override {
        MenuBarData data;
        // One hour past local midnight on 20 March, in milliseconds, so that the current moment
        // falls inside the last day of the list below.
        data.now = CalendarDay{2026, 3, 20}.start(kLocal) + 3600000;
        // Counts down so that the days come out oldest first, from 7 March to 20 March: 14 entries
        // with today at the end. Each costs 1.5, the same as todayCost.
        for (int back = 13; back >= 0; --back)
            data.lastFourteenDays.push_back({CalendarDay{2026, 3, 20}.adding(-back, kLocal), {}, 1.5, 1});
        data.todayCost = 1.5;
        data.typicalDayCost = 2;
        data.typicalByNow = 2;
        return data;
    }
    std::vector<SessionRow> sessions(const UsageFilter&, const std::string& search, std::stop_token) override {
        // An empty search keeps all rows; otherwise the id must start with the text. "aaaaaaaa"
        // therefore finds the first row alone, and the order of sessionRows is preserved.
        std::vector<SessionRow> found;
        for (const SessionRow& row : sessionRows)
            if (search.empty() || row.id.starts_with(search)) found.push_back(row);
        return found;
    }
    SessionDetail sessionDetail(const std::string& id, std::stop_token) override {
        // The unknown id is handled before openedSession is set, so the probe cannot overwrite the
        // record of which real session was opened.
        if (id == "no-such-session") {
            switch (missing) {
                case MissingSession::notFound: throw ProviderError::sessionNotFound(id);
                case MissingSession::otherId: throw ProviderError::sessionNotFound("no-such-session-2");
                // Leaves the switch and returns an empty record below, as if the session existed.
                case MissingSession::record: break;
                case MissingSession::foreignError: throw std::runtime_error("disk on fire");
            }
            return {};
        }
        openedSession = id;
        SessionDetail detail;
        for (int i = 0; i < 3; ++i) {
            TurnPoint turn;
            turn.index = i + 1;
            // Index counts from 1 while the timestamps are 0, 1000 and 2000, so both rise strictly
            // from turn to turn.
            turn.timestamp = 1000 * i;
            if (i > 0) turn.cost = 0.375;  // the first turn has no price
            detail.turns.push_back(turn);
        }
        return detail;
    }
    ToolsData tools(const UsageFilter&, std::stop_token) override { return toolsData; }
    ToolUsersData toolUsers(const ToolRef& tool, const UsageFilter&, std::stop_token) override {
        // Appends on every call and is not cleared between runs, so a test that counts the entries
        // must do so before it runs the checks again.
        askedTools.push_back(tool);
        ToolUsersData users;
        users.sessions.push_back({"aaaaaaaa-1", "p", std::nullopt, 4, 1, 1.0});
        for (size_t i = 0; i < projectsPerTool; ++i)
            users.projects.push_back({"p" + std::to_string(i), "p", std::nullopt, i == 0 ? 4 : 0, 1, 1.0});
        return users;
    }
    OverviewData overview(const UsageFilter&, std::stop_token) override {
        OverviewData data;
        // The cost follows the input price of the first entry: 3 gives 10, and doubling it to 6
        // gives 20. A changed or reset price book therefore shows up in the overview without any
        // stored usage being recalculated.
        data.days = {{CalendarDay{2026, 3, 1}, {}, 10 * prices_.front().input / 3, 7}};
        return data;
    }
    int64_t cleanUpMissingFiles(std::stop_token) override { return 0; }
    ScanSummary scanNow(bool, const ScanProgressHandler&, std::stop_token) override { return {}; }
    std::vector<std::filesystem::path> watchedFolders(std::stop_token) override { return {folder}; }
    PriceBook priceBook(std::stop_token) override { return {prices_, "2026"}; }
    void updatePriceBook(const std::vector<PriceEntry>& entries, std::stop_token) override {
        // Looks at the first entry only and needs a list that isn't empty. With the accepted
        // setting neither throw applies, and the faulty list replaces the stored prices.
        if (entries.front().pattern.empty()) {
            if (invalidPrices == InvalidPrices::rejected) throw ProviderError::invalidPrices("empty pattern");
            if (invalidPrices == InvalidPrices::rejectedAsStorage) throw ProviderError::storage("locked");
        }
        prices_ = entries;
    }
    PriceBook resetPriceBook(std::stop_token) override {
        // Takes the starting prices from a freshly built provider, which keeps them defined in the
        // constructor alone. The knobs, budget and plan of this object stay as they are.
        prices_ = SteeredProvider().prices_;
        return {prices_, "2026"};
    }
    std::pair<BudgetSettings, PlanSettings> budgetSettings(std::stop_token) override { return {budget_, plan_}; }
    void updateBudgetSettings(const BudgetSettings& settings, std::stop_token) override { budget_ = settings; }
    void updatePlanSettings(const PlanSettings& plan, std::stop_token) override { plan_ = plan; }
    BudgetData budget(const UsageFilter&, std::stop_token) override {
        BudgetData data;
        // The March row takes its second figure from the stored plan, so a saved plan price is
        // visible here at once, while the February row stays at 40 whatever is saved.
        data.planMonths = {{{2026, 2, 1}, 50, 40, true}, {{2026, 3, 1}, 80, plan_.monthlyPrice, false}};
        return data;
    }
    std::string exportTable(ExportKind, const UsageFilter&, const std::string& search, ExportFileFormat format,
                            const std::optional<std::vector<std::string>>& rows, std::stop_token) override {
        // An empty array is enough for the JSON exports, as it counts as parsable JSON in the text
        // rules tested further down.
        if (format == ExportFileFormat::json) return "[]";
        std::string text = "id,cost\r\n";
        // Search and row list both have to match. An absent row list means no restriction, whereas
        // a present but empty one leaves only the header line.
        for (const SessionRow& row : sessionRows)
            if ((search.empty() || row.id.starts_with(search)) &&
                (!rows || std::find(rows->begin(), rows->end(), row.id) != rows->end()))
                text += row.id + ",1\r\n";
        return text;
    }
    DataLocations dataLocations(std::stop_token) override { return {{folder}, folder / "usage.sqlite", 4096, std::nullopt}; }
    void backupDatabase(const std::filesystem::path& destination, std::stop_token) override {
        // Truncation makes a second backup to the same path replace the first. The temporary
        // stream is destroyed at the end of the statement, so the file is flushed and closed
        // before the caller reads it.
        std::ofstream(destination, std::ios::trunc) << "backup";
    }

private:
    std::vector<PriceEntry> prices_;
    BudgetSettings budget_;
    PlanSettings plan_;
};

// Joins name and detail of the failed results so that a broken run prints what went wrong rather
// than just a count.
std::vector<std::string> failures(const std::vector<CheckResult>& results) {
    std::vector<std::string> failed;
    for (const CheckResult& result : results)
        if (!result.passed) failed.push_back(result.name + (result.detail.empty() ? "" : " — " + result.detail));
    return failed;
}

// Returns nothing when the check did not run. An empty optional differs from any expected result,
// so comparing with one also fails when the check is absent.
std::optional<CheckResult> find(const std::vector<CheckResult>& results, const std::string& name) {
    for (const CheckResult& result : results)
        if (result.name == name) return result;
    return std::nullopt;
}

class SelfCheckGlobalTest : public ::testing::Test {
protected:
    // Runs before each test, because the provider's own constructor knows no folder. QTemporaryDir
    // removes the directory and the files written into it when the fixture is destroyed.
    void SetUp() override { provider.folder = folder.path().toStdString(); }

    // Builds new checks for each call but passes the same provider, so settings changed between
    // calls take effect and recorded calls pile up.
    std::vector<CheckResult> run() { return SelfCheckGlobal(provider, Catalog{}).run(); }

    QTemporaryDir folder;
    SteeredProvider provider;
};

TEST_F(SelfCheckGlobalTest, AConsistentProviderPassesInTheFixedOrder) {
    const std::vector<CheckResult> results = run();
    EXPECT_TRUE(failures(results).empty()) << ::testing::PrintToString(failures(results));
    // 4 menu bar, 5 session detail, 3 built-in tools and 1 MCP server × 2, 2 clean-up, 2 scanning,
    // 4 prices, 4 budgets, 18 + 2 exports, 2 files.
    ASSERT_EQ(results.size(), 51u);
    EXPECT_EQ(results.front().name, "menu bar: 14 days ending today");
    EXPECT_EQ(results[4].name, "session detail turns = row turns");
    EXPECT_EQ(results[9].name, "tool drill-down Read: has sessions");
    EXPECT_EQ(results[16].name, "tool drill-down github: project calls = tool calls");
    EXPECT_EQ(results[17].name, "clean-up reports a count");
    EXPECT_EQ(results[29].name, "export models CSV has a header");
    EXPECT_EQ(results.back().name, "backup written and replaceable");

    // The first of the sessions with the most turns is opened; its id's first 8 characters find it.
    EXPECT_EQ(provider.openedSession, "aaaaaaaa-1");
    // Three built-in tools and then the MCP server, hence index 3 for the last one; Grep is not
    // asked about.
    ASSERT_EQ(provider.askedTools.size(), 4u);
    EXPECT_EQ(provider.askedTools[3], (ToolRef{ToolKind::mcp, "github", std::nullopt}));
}

TEST_F(SelfCheckGlobalTest, TheMissingSessionProbe) {
    using Missing = SteeredProvider::MissingSession;
    const std::pair<Missing, CheckResult> cases[] = {
        {Missing::notFound, {"unknown session reports not found", true, ""}},
        {Missing::otherId, {"unknown session reports not found", false, ""}},
        {Missing::record, {"unknown session reports not found", false, "no error thrown"}},
    };
    for (const auto& [missing, expected] : cases) {
        // A failed probe still yields a complete result list, so one provider can serve all three
        // cases in turn.
        provider.missing = missing;
        EXPECT_EQ(find(run(), expected.name), expected);
    }
    // An error of another type is not turned into a failed result. It leaves run() and no list
    // comes back, which is why this case stands outside the table.
    provider.missing = Missing::foreignError;
    EXPECT_THROW(run(), std::runtime_error);
}

TEST_F(SelfCheckGlobalTest, TheInvalidPriceProbe) {
    using Invalid = SteeredProvider::InvalidPrices;
    const std::pair<Invalid, CheckResult> cases[] = {
        {Invalid::rejected, {"invalid prices are rejected", true, ""}},
        {Invalid::rejectedAsStorage, {"invalid prices are rejected", false, ""}},
        {Invalid::accepted, {"invalid prices are rejected", false, "saved"}},
    };
    for (const auto& [invalid, expected] : cases) {
        // The accepting case comes last because it is the one in which the provider stores the
        // faulty list.
        provider.invalidPrices = invalid;
        EXPECT_EQ(find(run(), expected.name), expected);
    }
}

TEST_F(SelfCheckGlobalTest, WithoutSessionsOneResultStandsForTheDetailAndExportsStopAtTheKinds) {
    provider.sessionRows.clear();
    const std::vector<CheckResult> results = run();
    EXPECT_EQ(find(results, "sessions exist"), (CheckResult{"sessions exist", false, ""}));
    EXPECT_EQ(find(results, "session detail turns = row turns"), std::nullopt);
    EXPECT_EQ(find(results, "sessions export honours search"), std::nullopt);
    // The five session detail results shrink to the single failed one, which takes away 4, and the
    // two exports that need a session drop out, leaving 45. The 18 exports by kind remain, since a
    // CSV without rows still has its header.
    EXPECT_EQ(results.size(), 51u - 4 - 2);
}

TEST_F(SelfCheckGlobalTest, ToolListsThatMayBeCutAreNotSummed) {
    provider.toolsData.tools.resize(2);
    provider.toolsData.mcpServers.clear();
    // Ten projects may be the cut-off of a longer list, so a sum could be too low without any
    // fault. The check is left out rather than reported as failed.
    provider.projectsPerTool = 10;
    const std::vector<CheckResult> results = run();
    EXPECT_NE(find(results, "tool drill-down Edit: has sessions"), std::nullopt);
    EXPECT_EQ(find(results, "tool drill-down Edit: project calls = tool calls"), std::nullopt);
    EXPECT_EQ(provider.askedTools.size(), 2u);

    // Nine is the largest length that still counts as complete, so the sum check returns.
    provider.projectsPerTool = 9;
    EXPECT_NE(find(run(), "tool drill-down Edit: project calls = tool calls"), std::nullopt);
}

TEST(SelfCheckExportTextTest, LinesHeadersAndJson) {
    using Global = SelfCheckGlobal;
    EXPECT_EQ(Global::lines("a,b\r\nc\r\n\r\n"), (std::vector<std::string_view>{"a,b", "c"}));
    EXPECT_EQ(Global::lines("a\u2028b\u0085c\fd"), (std::vector<std::string_view>{"a", "b", "c", "d"}));
    EXPECT_TRUE(Global::lines("").empty());

    const std::pair<const char*, bool> csv[] = {
        {"a,b\n1,2\n", true}, {"a,b\r\n", true}, {"a,b\u2029", true},
        {"a,b\n1,2", false},  // no final line break
        {"ab\n", false},      // no comma in the first line
        {"", false},
    };
    for (const auto& [text, passes] : csv) EXPECT_EQ(Global::csvHasHeader(text), passes) << text;

    // The outermost value must be an object or an array; a bare string or number is refused
    // although it is valid JSON by itself.
    const std::pair<const char*, bool> json[] = {
        {"[]", true}, {"[{\"a\":\"1\"}]", true}, {"{}", true}, {"\"text\"", false}, {"3", false}, {"[", false}, {"", false},
    };
    for (const auto& [text, passes] : json) EXPECT_EQ(Global::jsonParses(text), passes) << text;
}

TEST(SelfCheckSuiteTest, ScenariosFollowTheCatalog) {
    Catalog catalog;
    catalog.models = {ModelInfo{"claude-opus-4", "Opus 4", ModelProvider::anthropic, true}};
    catalog.projects = {"atlas", "beacon"};
    catalog.branches = {{"atlas", {"main", "dev"}}};
    const CalendarDay today{2026, 3, 29};
    const auto scenarios = SelfCheckSuite::filters(catalog, today);

    std::vector<std::string> names;
    for (const auto& scenario : scenarios) names.push_back(scenario.first);
    EXPECT_EQ(names, (std::vector<std::string>{"30d", "7d", "today", "yesterday", "week", "last-month", "all", "custom",
                                               "no models", "utc 90d", "one model", "one project", "one branch"}));
    const CustomRange* custom = scenarios[7].second.range.customRange();
    ASSERT_NE(custom, nullptr);
    // The distance between the two days leaves one end out, hence the 1. With today at 29 March
    // the range runs from 12 February to 9 March, 26 days with both ends.
    EXPECT_EQ(custom->start.daysTo(custom->end, kLocal) + 1, 26);
    EXPECT_EQ(custom->end, today.adding(-20, kLocal));
    EXPECT_EQ(scenarios[9].second.timeZone, TimeZoneChoice::utc);
    // The first branch of the first project is taken, so the order within the catalog decides.
    EXPECT_EQ(scenarios[12].second.branches, NameSet{"main"});

    // Each of the last three scenarios needs a catalog entry: no branches drops one of the 13, and
    // an empty catalog drops all three.
    catalog.branches.clear();
    EXPECT_EQ(SelfCheckSuite::filters(catalog, today).size(), 12u);
    EXPECT_EQ(SelfCheckSuite::filters(Catalog{}, today).size(), 10u);
}

TEST(SelfCheckSuiteTest, FacetSumsOnlyWhereTheFilterLeavesTheListOpen) {
    OverviewData overview;
    overview.days = {{CalendarDay{2026, 3, 1}, {}, 3.0, 1}};
    const SelfCheckTotals totals(overview);
    FilterFacets facets;
    facets.projects = {{"a", {1.0, 1}}, {"b", {2.0, 1}}};
    // The entry without a cost adds nothing, so the models still sum to 3. The second figures add
    // up to 6 against 1 for the day, which shows that only costs are compared.
    facets.models = {{"m", {3.0, 1}}, {"unpriced", {std::nullopt, 5}}};
    // Deliberately 0.5 short of the total, so a branch sum shows up as failed wherever it is made
    // and is easy to tell from one that was skipped.
    facets.branches = {{"main", {2.5, 1}}};

    const auto scenarios = SelfCheckSuite::filters(
        Catalog{{ModelInfo{"m", "M", ModelProvider::anthropic, true}}, {"a"}, {{"a", {"main"}}}, {}, {}, 0}, {2026, 3, 29});
    // Collects the checks by scenario, with the "name: " prefix cut off. A scenario that made no
    // checks reads as an empty list.
    std::map<std::string, std::vector<std::string>> checks;
    for (const auto& [name, filter] : scenarios)
        for (const CheckResult& result : SelfCheckSuite::facetChecks(name, facets, filter, totals))
            checks[name].push_back(result.name.substr(name.size() + 2) + (result.passed ? "" : " (failed)"));
    EXPECT_EQ(checks["30d"], (std::vector<std::string>{"project facets add up to the total", "model facets add up to the total"}));
    EXPECT_EQ(checks["no models"], std::vector<std::string>{"project facets add up to the total"});
    EXPECT_EQ(checks["one model"], std::vector<std::string>{"project facets add up to the total"});
    // Branches are summed only here, with one project chosen and its branches left open. The
    // project list is skipped because the filter already narrows it.
    EXPECT_EQ(checks["one project"],
              (std::vector<std::string>{"model facets add up to the total", "branch facets add up to the total (failed)"}));
    EXPECT_EQ(checks["one branch"], std::vector<std::string>{"model facets add up to the total"});
}

}  // namespace
}  // namespace quendar::app
