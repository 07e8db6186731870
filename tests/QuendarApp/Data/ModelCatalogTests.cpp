/*
 * Checks the catalog of models, projects and branches that filters choose from, and the JSON form
 * of one model. Lookup by id returns a pointer into the catalog, or null when nothing matches.
 * Equality takes in the time the catalog was made, while isFresh() allows that time to move on a
 * little as long as the contents match.
 */
#include "Data/ModelCatalog.h"

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"

using namespace quendar::app;
using Json = quendar::core::json::Json;
using quendar::core::json::DecodeError;

namespace {

Catalog sampleCatalog(int64_t now) {
    Catalog catalog;
    // The first and third entries share an id on purpose, so the lookup test can tell which one is
    // returned.
    catalog.models = {{"claude-opus-5", "Opus 5", ModelProvider::anthropic, true},
                      {"local-llm", "local-llm", ModelProvider::other, false},
                      {"claude-opus-5", "Opus 5 (second)", ModelProvider::anthropic, true}};
    catalog.projects = {"app", "site"};
    catalog.branches = {{"app", {"main", ""}}};  // "site" has no branch choices
    catalog.earliestDay = CalendarDay{2026, 1, 5};
    catalog.latestDay = CalendarDay{2026, 11, 18};
    catalog.now = now;
    return catalog;
}

}  // namespace

TEST(Catalog, ModelLookupIsExactAndTakesTheFirst) {
    const Catalog catalog = sampleCatalog(0);
    // Asserted rather than expected, because the next line dereferences the pointer.
    ASSERT_NE(catalog.model("claude-opus-5"), nullptr);
    EXPECT_EQ(catalog.model("claude-opus-5")->displayName, "Opus 5");
    EXPECT_EQ(catalog.model("local-llm")->provider, ModelProvider::other);
    // Wrong case, a prefix and an unknown id all miss; there is no nearest match.
    for (std::string_view id : {"", "Claude-Opus-5", "claude-opus", "claude-sonnet-5"})
        EXPECT_EQ(catalog.model(id), nullptr) << id;
}

TEST(Catalog, NowTakesPartInEqualityButNotInFreshness) {
    const Catalog held = sampleCatalog(1'800'000'000'000);
    const Catalog later = sampleCatalog(held.now + 59'900);
    EXPECT_NE(later, held);
    EXPECT_NE(std::hash<Catalog>{}(later), std::hash<Catalog>{}(held));
    // The gap of 59'900 is below the limit of 60'000, which itself is already too old. A catalog
    // stamped 5'000 earlier also passes.
    EXPECT_TRUE(later.isFresh(held));
    EXPECT_FALSE(sampleCatalog(held.now + 60'000).isFresh(held));
    EXPECT_TRUE(sampleCatalog(held.now - 5'000).isFresh(held));

    Catalog moreData = later;
    moreData.latestDay = CalendarDay{2026, 11, 19};
    EXPECT_FALSE(moreData.isFresh(held));
    Catalog otherBranches = later;
    // Giving a project its first branch entry counts as new content, although the project list is
    // unchanged.
    otherBranches.branches["site"] = {"main"};
    EXPECT_FALSE(otherBranches.isFresh(held));
}

TEST(Catalog, EmptyIsMadeOnce) {
    const Catalog& first = Catalog::empty();
    // The addresses are compared, so callers share one object and its now does not change between
    // calls.
    EXPECT_EQ(&first, &Catalog::empty());
    EXPECT_TRUE(first.models.empty() && first.projects.empty() && first.branches.empty());
    EXPECT_FALSE(first.earliestDay || first.latestDay);
    EXPECT_GT(first.now, 0);
}

TEST(ModelInfo, CodesItsFourKeys) {
    const ModelInfo opus{"claude-opus-5", "Opus 5", ModelProvider::anthropic, true};
    const Json encoded = opus;
    EXPECT_EQ(encoded,
              Json::parse(R"({"id":"claude-opus-5","displayName":"Opus 5","provider":"anthropic","isCosted":true})"));
    // Decoding what was encoded must give back an equal value.
    EXPECT_EQ(encoded.get<ModelInfo>(), opus);
    EXPECT_NE(opus, (ModelInfo{"claude-opus-5", "Opus 5", ModelProvider::anthropic, false}));

    // Each text breaks one rule: an unknown provider, a provider in the wrong case, a missing key,
    // a string in place of a boolean, and a number in place of the id. None of them may fall back
    // to a default.
    for (const char* text : {
             R"({"id":"m","displayName":"m","provider":"openai","isCosted":true})",
             R"({"id":"m","displayName":"m","provider":"Anthropic","isCosted":true})",
             R"({"id":"m","displayName":"m","provider":"other"})",
             R"({"id":"m","displayName":"m","provider":"other","isCosted":"yes"})",
             R"({"id":7,"displayName":"m","provider":"other","isCosted":false})",
         })
        EXPECT_THROW(Json::parse(text).get<ModelInfo>(), DecodeError) << text;
}
