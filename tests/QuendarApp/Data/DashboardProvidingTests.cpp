/*
 * Pins down how filterFacets() builds the amounts shown beside filter choices when a provider only
 * answers models() and projects(). A stub returns fixed rows and records each request, so the
 * tests can check both the filters passed down and the facets built from the rows. Requests run in
 * a fixed order: models, then projects, then projects again when exactly one project is chosen.
 * The remaining tests cover errors passing through, cancellation between requests, and the shared
 * change stream.
 */
#include "Data/DashboardProviding.h"

#include "support/StubProvider.h"

#include <gtest/gtest.h>

using namespace quendar::app;

namespace {

// Answers models() and projects() from fixed rows and keeps every filter it was asked with.
class FacetsProvider : public test::StubProvider {
public:
    // The stop token goes unused, so a cancellation seen by a test comes from filterFacets()
    // itself and not from this stub.
    ModelsData models(const UsageFilter& filter, std::stop_token) override {
        asked.push_back({"models", filter});
        ModelsData data;
        data.rows = {modelRow("claude-opus-5", 12.5, {100, 50, 0, 0, 0}),
                     modelRow("local-llm", std::nullopt, {7, 0, 0, 0, 0}),
                     modelRow("claude-opus-5", 99, {1, 1, 1, 1, 1})};  // a repeated key: the first row wins
        return data;
    }
    ProjectsData projects(const UsageFilter& filter, std::stop_token) override {
        asked.push_back({"projects", filter});
        ProjectsData data;
        data.projects = {projectRow("alpha", 3, {10, 0, 0, 0, 0}), projectRow("beta", 0, {0, 0, 0, 0, 0})};
        // Both rows belong to alpha and come back whatever the filter says. The empty branch name
        // is a real key that must survive into the facets, not a missing value to be dropped.
        data.branches = {branchRow("alpha", "main", 2, {5, 1, 0, 0, 0}), branchRow("alpha", "", 1, {0, 0, 2, 0, 0})};
        return data;
    }

    // Entries stand in call order, and the tests index into them by position. Reordering the
    // requests in filterFacets() breaks these tests even if the resulting amounts stay the same.
    std::vector<std::pair<std::string, UsageFilter>> asked;

private:
    static ModelUsageRow modelRow(const char* id, std::optional<double> cost, TokenCounts tokens) {
        ModelUsageRow row;
        row.model.id = id;
        row.cost = cost;
        row.tokens = tokens;
        return row;
    }
    static ProjectRow projectRow(const char* name, double cost, TokenCounts tokens) {
        ProjectRow row;
        row.name = name;
        row.cost = cost;
        row.tokens = tokens;
        return row;
    }
    static BranchRow branchRow(const char* project, const char* branch, double cost, TokenCounts tokens) {
        BranchRow row;
        row.project = project;
        row.branch = branch;
        row.cost = cost;
        row.tokens = tokens;
        return row;
    }
};

// Sets a range, a model and a time zone that differ from one another in kind, so a test can tell
// which parts of the filter were dropped and which were carried over. Projects and branches are
// left for each test to choose.
UsageFilter baseFilter() {
    UsageFilter filter;
    filter.range = DateRangeSelection::custom({2026, 3, 1}, {2026, 3, 9});
    filter.models = NameSet{"claude-opus-5"};
    filter.timeZone = TimeZoneChoice::utc;
    return filter;
}

}  // namespace

TEST(DefaultFilterFacets, LeavesEachKindOfChoiceOpen) {
    FacetsProvider provider;
    UsageFilter filter = baseFilter();
    filter.branches = {"main"};
    const FilterFacets facets = provider.filterFacets(filter, {});

    ASSERT_EQ(provider.asked.size(), 2u);  // no single project chosen: no branch amounts
    const UsageFilter& modelsAsked = provider.asked[0].second;
    // The model choice is lifted for the models request; otherwise unselected models would have no
    // amount to show. The other parts of the filter still apply.
    EXPECT_EQ(modelsAsked.models, std::nullopt);
    EXPECT_EQ(modelsAsked.branches, NameSet{"main"});
    EXPECT_EQ(modelsAsked.range, filter.range);
    EXPECT_EQ(modelsAsked.timeZone, TimeZoneChoice::utc);
    const UsageFilter& projectsAsked = provider.asked[1].second;
    // The reverse holds here: the projects request keeps the model choice.
    EXPECT_EQ(projectsAsked.models, filter.models);
    EXPECT_EQ(projectsAsked.branches, NameSet{"main"});  // still respected with no project chosen

    // Tokens are summed over the five counts, 100 + 50 = 150. The later row with the same id,
    // costing 99, neither replaces nor adds to the first.
    EXPECT_EQ(facets.models.at("claude-opus-5"), (FilterFacets::Amount{12.5, 150}));
    // An unknown cost stays absent instead of turning into 0, while beta below keeps its real
    // zero.
    EXPECT_EQ(facets.models.at("local-llm"), (FilterFacets::Amount{std::nullopt, 7}));
    EXPECT_EQ(facets.projects.at("alpha"), (FilterFacets::Amount{3.0, 10}));
    EXPECT_EQ(facets.projects.at("beta"), (FilterFacets::Amount{0.0, 0}));
    EXPECT_TRUE(facets.branches.empty());
}

TEST(DefaultFilterFacets, ListsTheBranchesOfTheOneChosenProject) {
    FacetsProvider provider;
    UsageFilter filter = baseFilter();
    filter.projects = {"alpha"};
    filter.branches = {"main"};
    const FilterFacets facets = provider.filterFacets(filter, {});

    ASSERT_EQ(provider.asked.size(), 3u);
    EXPECT_EQ(provider.asked[1].second.projects, NameSet{});
    EXPECT_EQ(provider.asked[1].second.branches, NameSet{});  // a chosen project opens every branch
    EXPECT_EQ(provider.asked[2].first, "projects");
    // The third request narrows to the chosen project but still drops the branch choice, so
    // branches other than main get amounts too.
    EXPECT_EQ(provider.asked[2].second.projects, NameSet{"alpha"});
    EXPECT_EQ(provider.asked[2].second.branches, NameSet{});
    // main has 5 + 1 = 6 tokens, and the unnamed branch has its 2 from the third count alone.
    EXPECT_EQ(facets.branches, (std::map<std::string, FilterFacets::Amount>{{"main", {2.0, 6}}, {"", {1.0, 2}}}));

    // With two projects chosen there is no third request, so the branch rows the stub returns with
    // the second one must be ignored.
    FacetsProvider twoProjects;
    filter.projects = {"alpha", "beta"};
    EXPECT_TRUE(twoProjects.filterFacets(filter, {}).branches.empty());
    EXPECT_EQ(twoProjects.asked.size(), 2u);
}

TEST(DefaultFilterFacets, PassesTheRequirementsFailureOn) {
    test::StubProvider provider;
    // A try block is used instead of EXPECT_THROW because the error's value is compared, not just
    // its type.
    try {
        (void)provider.filterFacets(UsageFilter::standard(), {});
        FAIL() << "no error";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error, ProviderError::storage("models is not answered in this test."));
    }
}

TEST(DashboardProviding, ChangesIsOneStreamThatKeepsTheNewestSignal) {
    test::StubProvider provider;
    const auto stream = provider.changes();
    // Both calls must return the same stream; otherwise the signals sent below through a fresh
    // call would never reach the one held here.
    EXPECT_EQ(stream, provider.changes());
    for (int i = 0; i < 5; ++i) provider.changes()->signal();
    EXPECT_TRUE(stream->tryNext());
    EXPECT_FALSE(stream->tryNext());
}

TEST(DefaultFilterFacets, StopsBetweenRequestsOnceAskedTo) {
    class StoppingProvider : public FacetsProvider {
    public:
        ModelsData models(const UsageFilter& filter, std::stop_token stop) override {
            // Stopping inside the first request makes the timing exact: the token is clear when
            // filterFacets() starts and set by the time models() returns.
            source.request_stop();
            return FacetsProvider::models(filter, stop);
        }
        std::stop_source source;
    } provider;
    EXPECT_THROW((void)provider.filterFacets(UsageFilter::standard(), provider.source.get_token()),
                 quendar::core::OperationCancelled);
    // The models request was recorded, and the projects request was never made.
    EXPECT_EQ(provider.asked.size(), 1u);
}
