/*
 * Checks how a cube is summarised into the choices a filter offers: models with turn totals,
 * projects with their branches, and the first and last date. Each test passes a small or empty
 * cube, a clock and a price book to FilterOptionsBuilder::build and compares the result. The price
 * book decides which models count as costed, and the clock decides which calendar day an instant
 * belongs to. Two tests also send the options through JSON and back.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Cube/FilterOptions.h"
#include "CubeTestSupport.h"
#include "Foundation/JsonSupport.h"

namespace quendar::core {
namespace {

using namespace testing;

std::vector<std::string> modelNames(const FilterOptions& options) {
    std::vector<std::string> names;
    for (const ModelOption& model : options.models) names.push_back(model.name);
    return names;
}

TEST(FilterOptions, EmptyCubeHasNoChoices) {
    const FilterOptions options = FilterOptionsBuilder::build(FactCube(), ZoneClock(), PriceBook::defaults());
    EXPECT_TRUE(options.models.empty());
    EXPECT_TRUE(options.projects.empty());
    EXPECT_EQ(options.firstDate, std::nullopt);
    EXPECT_EQ(options.lastDate, std::nullopt);
    EXPECT_TRUE(options.defaultModels().empty());
    const json::Json encoded = options;
    // An absent date is left out of the object, and reading it back must still give nullopt.
    EXPECT_FALSE(encoded.contains("firstDate"));
    EXPECT_EQ(encoded.get<FilterOptions>(), options);
}

TEST(FilterOptions, ModelsCostedFirstThenFamilyRankThenName) {
    // Only opus, haiku and sonnet ids are priced here; "opus-z" is priced too but "opusish" is not.
    PriceBook book;
    book.entries = {PriceEntry{"opus-", {1, 1, 0, 0, 0}, std::nullopt}, PriceEntry{"haiku", {1, 1, 0, 0, 0}, std::nullopt},
                    PriceEntry{"sonnet", {1, 1, 0, 0, 0}, std::nullopt}};
    const FactCube cube = CubeBuilder()
                              .add({.millis = 0, .model = "other-c", .turns = 1})
                              .add({.millis = 0, .model = "haiku-b", .turns = 2})
                              .add({.millis = 0, .model = "opusish", .turns = 3})
                              .add({.millis = 0, .model = "sonnet-y", .turns = 4})
                              .add({.millis = 0, .model = "opus-a", .turns = 5})
                              .add({.millis = kQuarter, .model = "opus-a", .turns = 6})
                              .add({.millis = 0, .model = "sonnet-x", .turns = 7})
                              .build();
    const FilterOptions options = FilterOptionsBuilder::build(cube, ZoneClock(), book);
    // Costed models lead: opus, the two sonnets by name, then haiku. The model opusish follows
    // haiku-b although it has more turns, 3 against 2, because no entry prices it.
    EXPECT_EQ(modelNames(options),
              (std::vector<std::string>{"opus-a", "sonnet-x", "sonnet-y", "haiku-b", "opusish", "other-c"}));
    // The two opus-a rows lie in different quarter hours and add up to 5 + 6 = 11 turns.
    EXPECT_EQ(options.models[0], (ModelOption{"opus-a", "opus", true, 11}));
    EXPECT_EQ(options.models[5], (ModelOption{"other-c", std::nullopt, false, 1}));
    EXPECT_EQ(options.defaultModels(), (std::set<std::string>{"opus-a", "sonnet-x", "sonnet-y", "haiku-b"}));

    const FilterOptions unpriced = FilterOptionsBuilder::build(cube, ZoneClock(), PriceBook{});
    // With nothing costed, the defaults fall back to all six models rather than to none.
    EXPECT_EQ(unpriced.defaultModels().size(), 6u);
}

TEST(FilterOptions, TurnCountsSaturate) {
    const FactCube cube = CubeBuilder()
                              .add({.millis = 0, .turns = std::numeric_limits<int64_t>::max()})
                              .add({.millis = kQuarter, .turns = 5})
                              .build();
    // Both rows use the default model, so their turns are summed; the maximum plus 5 must stay at
    // the maximum instead of overflowing.
    EXPECT_EQ(FilterOptionsBuilder::build(cube, ZoneClock(), PriceBook::defaults()).models.at(0).turns,
              std::numeric_limits<int64_t>::max());
}

TEST(FilterOptions, ProjectsNewestFirstWithBranchesByLatestActivity) {
    const FactCube cube = CubeBuilder()
                              .add({.millis = 100 * kQuarter, .project = "p", .branch = "old"})
                              .add({.millis = 200 * kQuarter, .project = "p", .branch = ""})
                              .add({.millis = 150 * kQuarter, .project = "p", .branch = "mid"})
                              .add({.millis = 120 * kQuarter, .project = "p", .branch = "old"})
                              .add({.millis = 200 * kQuarter, .project = "b-same"})
                              .add({.millis = 50 * kQuarter, .project = "a-older"})
                              .build();
    const FilterOptions options = FilterOptionsBuilder::build(cube, ZoneClock(), PriceBook::defaults());
    ASSERT_EQ(options.projects.size(), 3u);
    EXPECT_EQ(options.projects[0].name, "b-same");  // equal times by name
    EXPECT_EQ(options.projects[1].name, "p");
    EXPECT_EQ(options.projects[2].name, "a-older");
    EXPECT_EQ(options.projects[1].lastActive, 180000000);  // 1970-01-03 02:00 UTC
    // Latest activity per branch: the empty name at quarter 200, mid at 150, old at 120, the later
    // of its rows at 100 and 120. An empty branch name is kept as a choice.
    EXPECT_EQ(options.projects[1].branches, (std::vector<std::string>{"", "mid", "old"}));
    const json::Json encoded = options;
    EXPECT_EQ(encoded.get<FilterOptions>(), options);
}

TEST(FilterOptions, DatesFollowTheClock) {
    const FactCube cube = CubeBuilder().add({.millis = 4 * kQuarter}).build();  // 01:00 UTC on 1970-01-01
    // Two hours behind UTC, 01:00 is 23:00 on the day before, so the sole row sets both dates to
    // 31 December 1969.
    const FilterOptions behind = FilterOptionsBuilder::build(cube, ZoneClock(*TimeZone::fixed(-2 * 3600)), PriceBook{});
    EXPECT_EQ(behind.firstDate, day(1969, 12, 31));
    EXPECT_EQ(behind.lastDate, day(1969, 12, 31));
    const FilterOptions utc = FilterOptionsBuilder::build(cube, ZoneClock(), PriceBook{});
    EXPECT_EQ(utc.firstDate, day(1970, 1, 1));
}

}  // namespace
}  // namespace quendar::core
