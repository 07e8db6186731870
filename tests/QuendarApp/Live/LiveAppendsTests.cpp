// A provider that stays open while its store grows turn by turn answers every screen as a provider
// opened afresh on the same store does: what it carries from one change to the next never shows.

#include <gtest/gtest.h>

#include "LiveTestSupport.h"

namespace quendar::app {
namespace {

using test::filterOf;
using test::LiveProviderTest;
using test::Turn;

constexpr int64_t kMinute = 60000;

class LiveAppendsTest : public LiveProviderTest {
protected:
    // Sixty days of a few sessions over two projects and three models, subagents among them.
    void seed() {
        const char* models[] = {"claude-opus-4", "claude-sonnet-4", "mystery"};
        const char* projects[] = {"app", "site"};
        for (int day = 60; day >= 1; --day) {
            for (int turn = 0; turn < 6; ++turn) {
                Turn row;
                row.ts = now - day * core::ZoneClock::millisPerDay + turn * 37 * kMinute;
                row.session = "s" + std::to_string(day / 3) + (turn % 2 ? "a" : "b");
                row.model = models[(day + turn) % 3];
                row.project = projects[day % 2];
                row.branch = turn % 3 ? "main" : "feature";
                row.input = 100 + day * 7 + turn;
                row.output = 10 + turn * 3;
                row.cacheRead = 1000 + day;
                row.cacheWrite = 50;
                row.subagent = turn == 5;
                if (row.subagent) row.agentId = "agent-" + std::to_string(day);
                add(row);
            }
        }
    }

    // The line a session appends while its user works: most join the newest session, some start
    // another or use another model or project, some land in a quarter hour that already has rows.
    Turn appended(int index) const {
        Turn row;
        row.ts = now - 3 * core::ZoneClock::millisPerHour + index * 9000;
        row.session = index % 97 == 0 ? "live-" + std::to_string(index) : "live";
        row.model = index % 11 == 0 ? "claude-sonnet-4" : (index % 53 == 0 ? "mystery" : "claude-opus-4");
        row.project = index % 29 == 0 ? "new-" + std::to_string(index / 290) : "app";
        row.input = 40 + index % 13;
        row.output = 3 + index % 7;
        row.cacheRead = 500 + index % 17;
        row.subagent = index % 41 == 0;
        if (row.subagent) row.agentId = "live-agent-" + std::to_string(index % 3);
        return row;
    }

    // Every screen, the menu bar and the catalog of one filter, as one provider answers them.
    struct Answers {
        OverviewData overview;
        ActivityData activity;
        ModelsData models;
        ProjectsData projects;
        std::vector<SessionRow> sessions;
        AgentsData agents;
        ToolsData tools;
        CacheData cache;
        BudgetData budget;
        std::vector<Insight> insights;
        FilterFacets facets;
        MenuBarData menuBar;
        Catalog catalog;
    };

    static Answers answers(LiveProvider& provider, const UsageFilter& filter) {
        return Answers{provider.overview(filter, {}), provider.activity(filter, {}), provider.models(filter, {}),
                       provider.projects(filter, {}), provider.sessions(filter, "", {}), provider.agents(filter, {}),
                       provider.tools(filter, {}), provider.cache(filter, {}), provider.budget(filter, {}),
                       provider.insights(filter, {}), provider.filterFacets(filter, {}),
                       provider.menuBar(filter.timeZone, {}), provider.catalog({})};
    }

    static void expectSame(const Answers& kept, const Answers& fresh) {
        EXPECT_EQ(kept.overview, fresh.overview);
        EXPECT_EQ(kept.activity, fresh.activity);
        EXPECT_EQ(kept.models, fresh.models);
        EXPECT_EQ(kept.projects, fresh.projects);
        EXPECT_EQ(kept.sessions, fresh.sessions);
        EXPECT_EQ(kept.agents, fresh.agents);
        EXPECT_EQ(kept.tools, fresh.tools);
        EXPECT_EQ(kept.cache, fresh.cache);
        EXPECT_EQ(kept.budget, fresh.budget);
        EXPECT_EQ(kept.insights, fresh.insights);
        EXPECT_EQ(kept.facets, fresh.facets);
        EXPECT_EQ(kept.menuBar, fresh.menuBar);
        EXPECT_EQ(kept.catalog, fresh.catalog);
    }
};

TEST_F(LiveAppendsTest, AfterManyAppendsEveryScreenEqualsAFreshProvidersOwn) {
    constexpr int appends = 1000;
    constexpr int comparedEvery = 250;
    seed();
    const std::vector<UsageFilter> filters = {filterOf(DateRangeSelection::preset(RangePreset::last30)),
                                              filterOf(DateRangeSelection::preset(RangePreset::allTime)),
                                              filterOf(DateRangeSelection::preset(RangePreset::today))};
    LiveProvider& kept = start();
    for (const UsageFilter& filter : filters) answers(kept, filter);

    for (int index = 1; index <= appends; ++index) {
        add(appended(index));
        // As the application asks after a change: the shown screen, then the menu bar and the
        // catalog. The shown screen changes now and then, so every screen takes changes.
        const UsageFilter& filter = filters[static_cast<size_t>(index / 50) % filters.size()];
        switch (index / 10 % 5) {
        case 0: kept.overview(filter, {}); break;
        case 1: kept.sessions(filter, "", {}); break;
        case 2: kept.models(filter, {}); break;
        case 3: kept.insights(filter, {}); break;
        default: kept.activity(filter, {}); break;
        }
        kept.menuBar(filter.timeZone, {});
        kept.catalog({});
        if (index % comparedEvery != 0) continue;

        SCOPED_TRACE("after " + std::to_string(index) + " appends");
        LiveProvider fresh(LiveSettingsStore(settings()), options());
        for (const UsageFilter& filter : filters) {
            SCOPED_TRACE(filter.range == filters[0].range ? "last 30 days" : filter.range == filters[1].range ? "all time" : "today");
            expectSame(answers(kept, filter), answers(fresh, filter));
        }
    }
}

}  // namespace
}  // namespace quendar::app
