/*
 * Checks how project names are ranked by the amounts held in the facets, and how facets compare
 * and hash. Ranking goes by cost, then tokens, then localized name, with names lacking an entry
 * placed last.
 */
#include "Data/FilterFacets.h"
#include "Support/Fmt.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quendar::app;
using Names = std::vector<std::string>;

namespace {

class FilterFacetsTest : public ::testing::Test {
protected:
    // Name order depends on the locale held by Fmt, so it is fixed before each test.
    void SetUp() override { Fmt::setLocale("en_US"); }
};

}  // namespace

TEST_F(FilterFacetsTest, OrdersProjectsBySpend) {
    FilterFacets facets;
    facets.projects = {{"cheap", {1.0, 900}},         {"dear", {20.0, 10}},   {"tied b", {5.0, 100}},
                       {"tied a", {5.0, 100}},        {"more tokens", {5.0, 200}}, {"file 10", {2.0, 5}},
                       {"file 2", {2.0, 5}},          {"unpriced", {std::nullopt, 50}}, {"broken", {std::nan(""), 70}}};
    // At cost 5, 200 tokens beat 100, and the remaining tie falls to the name. The unpriced and
    // NaN entries follow the priced ones, and their token counts (50 and 70) do not decide between
    // them.
    EXPECT_EQ(facets.projectsBySpend({"missing", "cheap", "unpriced", "tied b", "file 10", "dear", "broken", "tied a",
                                      "file 2", "more tokens"}),
              (Names{"dear", "more tokens", "tied a", "tied b", "file 2", "file 10", "cheap", "unpriced", "broken",
                     "missing"}));
}

TEST_F(FilterFacetsTest, FallsBackToTheLocalizedOrder) {
    FilterFacets facets;
    EXPECT_EQ(facets.projectsBySpend({"file 10", "Beta", "file 2", "alpha"}), (Names{"alpha", "Beta", "file 2", "file 10"}));
    // Names equal but for case keep their given order.
    EXPECT_EQ(facets.projectsBySpend({"Same", "same"}), (Names{"Same", "same"}));
    facets.projects = {{"known", {0.0, 0}}};
    // An entry with zero cost and zero tokens still ranks above names without one.
    EXPECT_EQ(facets.projectsBySpend({"zeta", "file 10", "known", "file 2"}), (Names{"known", "file 2", "file 10", "zeta"}));
}

TEST_F(FilterFacetsTest, EmptyHasNoEntries) {
    EXPECT_EQ(FilterFacets::empty(), (FilterFacets{{}, {}, {}}));
    const std::hash<FilterFacets> hash;
    FilterFacets zero, negativeZero;
    zero.models["m"] = {0.0, 1};
    negativeZero.models["m"] = {-0.0, 1};
    EXPECT_EQ(zero, negativeZero);
    // Equal values must hash alike, so the sign of zero may not leak into the hash.
    EXPECT_EQ(hash(zero), hash(negativeZero));
    EXPECT_NE(zero, (FilterFacets{{{"m", {std::nullopt, 1}}}, {}, {}}));
}
