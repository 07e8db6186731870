/*
 * Checks how a usage filter is put into words, from the model list up to the whole filter.
 * ModelGrouping sorts a catalog into titled groups and words a choice of models; FilterSummary
 * lists what narrows the filter, with model wording of the same form. The tests share one catalog
 * of priced and unpriced models, and selections refer to it by id while the texts show names.
 */
#include "Support/FilterSummary.h"
#include "Support/ModelGrouping.h"

#include <gtest/gtest.h>

using namespace quendar::app;

namespace {

// The costed flag decides between the priced and the unpriced group; the provider is the same for
// each model here.
ModelInfo model(const char* id, const char* name, bool costed = true) {
    return ModelInfo{id, name, ModelProvider::anthropic, costed};
}

// Deliberately out of display order.
const std::vector<ModelInfo> kCatalog = {
    model("claude-haiku-4", "Haiku 4"),   model("claude-opus-4-10", "Opus 10"), model("local-llm", "Local", false),
    model("claude-opus-4", "Opus 4"),     model("claude-sonnet-4", "Sonnet 4"), model("mystery", "Mystery", false),
};

}  // namespace

TEST(ModelGrouping, GroupsPricedModelsFirstInFamilyThenNameOrder) {
    const std::vector<ModelGrouping::Group> groups = ModelGrouping::groups(kCatalog);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].title, "Priced");
    std::vector<std::string> ids;
    for (const ModelInfo& info : groups[0].models) ids.push_back(info.id);
    // Families come as Opus, Sonnet, Haiku, not alphabetically. Within a family numbers compare by
    // value: Opus 4 stands before Opus 10, which plain text order would reverse.
    EXPECT_EQ(ids, (std::vector<std::string>{"claude-opus-4", "claude-opus-4-10", "claude-sonnet-4", "claude-haiku-4"}));
    EXPECT_EQ(groups[1].title, "Unpriced");
    // A title only serves to tell groups apart, so a lone group has none.
    EXPECT_EQ(ModelGrouping::groups({model("a", "A")}).at(0).title, std::nullopt);
    EXPECT_TRUE(ModelGrouping::groups({}).empty());
}

TEST(ModelGrouping, SummaryWordsTheChoice) {
    using Ids = std::set<std::string>;
    struct Case {
        std::optional<Ids> selection;
        std::vector<ModelInfo> catalog;
        std::string text;
    };
    const std::vector<ModelInfo> pricedOnly = {model("claude-opus-4", "Opus 4"), model("claude-haiku-4", "Haiku 4")};
    // No selection means no restriction, whereas an empty set means nothing is chosen. Ids absent
    // from the catalog are ignored. Names follow display order and stop after two: five chosen
    // models give two names and +3. Choosing all priced models reads "All models" only if the
    // catalog has no unpriced ones left out.
    const Case cases[] = {
        {std::nullopt, {}, "All models"},
        {Ids{}, kCatalog, "No models"},
        {Ids{"gone"}, kCatalog, "No models"},
        {Ids{"gone", "claude-sonnet-4"}, kCatalog, "Sonnet 4"},
        {Ids{"claude-haiku-4", "claude-opus-4"}, kCatalog, "Opus 4, Haiku 4"},
        {Ids{"claude-haiku-4", "claude-opus-4", "claude-opus-4-10", "claude-sonnet-4", "local-llm"}, kCatalog,
         "Opus 4, Opus 10 +3"},
        {Ids{"claude-haiku-4", "claude-opus-4", "claude-opus-4-10", "claude-sonnet-4"}, kCatalog, "All priced models"},
        {Ids{"claude-opus-4", "claude-haiku-4"}, pricedOnly, "All models"},
        {Ids{"claude-opus-4", "local-llm"}, {model("claude-opus-4", "Opus 4"), model("local-llm", "Local", false)},
         "All models"},
    };
    for (const Case& c : cases) EXPECT_EQ(ModelGrouping::summary(c.selection, c.catalog), c.text);
}

TEST(FilterSummary, NarrowingNamesModelsProjectsBranchesAndTheZone) {
    using Naming = FilterSummary::Naming;
    for (Naming naming : {Naming::counts, Naming::singleName, Naming::allNames})
        EXPECT_TRUE(FilterSummary::narrowing(UsageFilter::standard(), kCatalog, naming).empty());

    UsageFilter today;
    today.range = DateRangeSelection::preset(RangePreset::today);
    today.timeZone = TimeZoneChoice::utc;
    // The range preset adds no entry, although it was changed too; only the zone is listed.
    EXPECT_EQ(FilterSummary::narrowing(today, kCatalog, Naming::counts), std::vector<std::string>{"UTC"});

    UsageFilter chosen;
    chosen.models = NameSet{"claude-opus-4"};
    chosen.projects = {"beta", "Alpha"};
    chosen.branches = {"", "No branch"};
    // A single model is named even when counting. The two branch entries come out as one.
    EXPECT_EQ(FilterSummary::narrowing(chosen, kCatalog, Naming::counts),
              (std::vector<std::string>{"Opus 4", "2 projects", "1 branch"}));
    // Under singleName a lone entry is named, but two projects are still counted.
    EXPECT_EQ(FilterSummary::narrowing(chosen, kCatalog, Naming::singleName),
              (std::vector<std::string>{"Opus 4", "2 projects", "No branch"}));
    EXPECT_EQ(FilterSummary::narrowing(chosen, kCatalog, Naming::allNames),
              (std::vector<std::string>{"Opus 4", "Alpha, beta", "No branch"}));

    chosen.projects = {"web"};
    EXPECT_EQ(FilterSummary::narrowing(chosen, kCatalog, Naming::counts).at(1), "1 project");
    EXPECT_EQ(FilterSummary::narrowing(chosen, kCatalog, Naming::singleName).at(1), "web");
}
