// The global checks' order, and the groups that only read: menu bar, session detail, tool users.
#include "Diagnostics/SelfCheckGlobal.h"

#include "Diagnostics/SelfCheckInvariants.h"
#include "Foundation/Saturating.h"

namespace quendar::app {

namespace {

// Takes the second list by value and moves its elements out, so a group's temporary result is
// never copied.
void append(std::vector<CheckResult>& results, std::vector<CheckResult> more) {
    results.insert(results.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The reference the tool inspector asks about for a row.
ToolRef referenceOf(const ToolUsage& tool) {
    // A built-in tool is asked about by its export name when it has one, otherwise by its
    // displayed name, together with its detail. Other kinds go by name alone.
    if (tool.kind == ToolKind::builtIn) return {tool.kind, tool.exportName.value_or(tool.name), tool.detail};
    return {tool.kind, tool.name, std::nullopt};
}

}  // namespace

SelfCheckGlobal::SelfCheckGlobal(DashboardProviding& provider, Catalog catalog)
    : provider_(provider), catalog_(std::move(catalog)) {}

UsageFilter SelfCheckGlobal::allTime() {
    UsageFilter filter = UsageFilter::standard();
    filter.range = DateRangeSelection::preset(RangePreset::allTime);
    return filter;
}

// Results keep the order in which the groups run, which is also the order they are returned in. An
// exception from a group passes straight through and takes the results collected so far with it.
std::vector<CheckResult> SelfCheckGlobal::run() {
    std::vector<CheckResult> results = menuBar();
    append(results, sessionDetail());
    append(results, toolDrillDown());
    append(results, scanning());
    append(results, prices());
    append(results, budgets());
    append(results, exports());
    append(results, files());
    return results;
}

// Every check works on one snapshot, so the figures belong to the same moment. The small allowance
// on the typical cost absorbs floating-point rounding.
std::vector<CheckResult> SelfCheckGlobal::menuBar() {
    const MenuBarData data = provider_.menuBar(TimeZoneChoice::local, {});
    const core::ZoneClock calendar = zoneClock(TimeZoneChoice::local);
    // Today comes from the snapshot's own time, not from a second look at the clock, so a run that
    // crosses midnight still compares matching days.
    const CalendarDay today = CalendarDay::at(data.now, calendar);
    std::vector<CalendarDay> days;
    for (const DailyUsage& day : data.lastFourteenDays) days.push_back(day.day);
    // With no days at all, -1 stands in for the last cost, so a today cost of zero or more cannot
    // match it and the check fails instead of reading past an empty list.
    const double lastDay = data.lastFourteenDays.empty() ? -1 : data.lastFourteenDays.back().cost;
    // The range includes both ends, hence 13 days back for 14 days: if today is the 14th, it
    // starts on the 1st.
    return {
        SelfCheckInvariants::contiguous("menu bar: 14 days ending today", days,
                                        ResolvedRange{today.adding(-13, calendar), today}, calendar),
        Check::equal("menu bar: today = last sparkline day", data.todayCost, lastDay),
        Check::that("menu bar: typical by now within typical day", data.typicalByNow <= data.typicalDayCost + 0.000000001),
        Check::nonNegative("menu bar: values non-negative", {data.todayCost, data.typicalDayCost, data.typicalByNow}),
    };
}

std::vector<CheckResult> SelfCheckGlobal::sessionDetail() {
    const std::vector<SessionRow> rows = provider_.sessions(allTime(), "", {});
    // Everything below needs a row, so an empty list ends the group with one failed check.
    if (rows.empty()) return {Check::that("sessions exist", false)};

    // Picks the session with the most turns, which gives the sums and the time order the most to
    // test. The first wins a tie: turns of 4, 9 and 9 choose the second row. The pointer refers
    // into rows, which must stay unchanged while it is used.
    const SessionRow* chosen = &rows.front();
    for (const SessionRow& row : rows)
        if (row.turns > chosen->turns) chosen = &row;

    const SessionDetail detail = provider_.sessionDetail(chosen->id, {});

    // Passes only if the call throws a ProviderError of the right kind that carries the requested
    // id. A normal return fails with a detail text, another kind or payload fails without one, and
    // other exception types leave the function.
    CheckResult notFound;
    try {
        provider_.sessionDetail("no-such-session", {});
        notFound = Check::that("unknown session reports not found", false, "no error thrown");
    } catch (const ProviderError& error) {
        notFound = Check::that("unknown session reports not found",
                               error.kind() == ProviderError::Kind::sessionNotFound && error.payload() == "no-such-session");
    }

    const std::vector<SessionRow> found = provider_.sessions(allTime(), chosen->shortID(), {});

    // A turn without a cost adds 0, just as a row without a cost is compared as 0. Neighbouring
    // turns with equal timestamps count as ordered.
    double turnCost = 0;
    bool inTimeOrder = true;
    for (size_t i = 0; i < detail.turns.size(); ++i) {
        turnCost += detail.turns[i].cost.value_or(0);
        if (i > 0 && detail.turns[i - 1].timestamp > detail.turns[i].timestamp) inTimeOrder = false;
    }
    // The search may return other sessions too; the chosen one only has to be among them.
    bool foundChosen = false;
    for (const SessionRow& row : found)
        if (row.id == chosen->id) foundChosen = true;

    return {
        Check::equal("session detail turns = row turns", static_cast<int64_t>(detail.turns.size()), chosen->turns),
        Check::equal("session detail cost = row cost", turnCost, chosen->cost.value_or(0)),
        Check::that("session turns in time order", inTimeOrder),
        Check::that("search by id prefix finds the session", foundChosen),
        std::move(notFound),
    };
}

std::vector<CheckResult> SelfCheckGlobal::toolDrillDown() {
    const ToolsData tools = provider_.tools(allTime(), {});
    // Probes up to three tools from the front of the list and the first MCP server, so at most
    // four queries. The pointers refer into tools, which has to outlive the loop.
    std::vector<const ToolUsage*> probed;
    for (size_t i = 0; i < tools.tools.size() && i < 3; ++i) probed.push_back(&tools.tools[i]);
    if (!tools.mcpServers.empty()) probed.push_back(&tools.mcpServers.front());

    std::vector<CheckResult> results;
    for (const ToolUsage* tool : probed) {
        // Uses the same all-time filter as the list above; otherwise the call counts could not be
        // compared.
        const ToolUsersData users = provider_.toolUsers(referenceOf(*tool), allTime(), {});
        const std::string prefix = "tool drill-down " + tool->name + ": ";
        results.push_back(Check::that(prefix + "has sessions", !users.sessions.empty()));
        // The provider lists at most 10 projects: a full list may be cut short.
        if (users.projects.size() <= 9) {
            // Five calls in one project and three in another must give the tool's eight.
            int64_t calls = 0;
            for (const ToolUserEntry& project : users.projects) calls = core::saturatingAdd(calls, project.calls);
            results.push_back(Check::equal(prefix + "project calls = tool calls", calls, tool->calls));
        }
    }
    // Runs after the probes, so their figures are compared before the clean-up group starts.
    append(results, cleanUp());
    return results;
}

}  // namespace quendar::app
