/*
 * Checks a filter on usage rows, made of a date range and optional name sets. Rows go through one
 * helper that hands their texts to the filter in a fixed order and passes no date, so the range
 * plays no part in whether a row passes. The later tests check that copies with another range keep
 * the sets, and that an absent set stays distinct from an empty one in equality, hash and JSON.
 */
#include "Foundation/UsageFilter.h"

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"

using namespace quendar::core;

namespace {

DateRange march() { return *DateRange::parseIso("2026-03-01..2026-03-31"); }

using Text = std::optional<std::string_view>;

// Trailing fields left out of an initializer stay absent, so {"m", "p"} has no branch, effort or
// entry point. That differs from giving them as empty texts.
struct Row {
    Text model = std::nullopt, project = std::nullopt, branch = std::nullopt, effort = std::nullopt,
         entrypoint = std::nullopt;
};

bool permits(const UsageFilter& filter, const Row& row) {
    return filter.permits(row.model, row.project, row.branch, row.effort, row.entrypoint);
}

}  // namespace

TEST(UsageFilter, AbsentSetsPassEveryRow) {
    const UsageFilter filter{march()};
    EXPECT_TRUE(permits(filter, {}));
    EXPECT_TRUE(permits(filter, {"claude-opus-4", "app", "main", "high", "cli"}));
    EXPECT_TRUE(permits(filter, {"", "", "", "", ""}));
}

TEST(UsageFilter, PermitsEachDimension) {
    // A filter restricting one dimension; the others stay absent.
    enum Dimension { model, project, branch, effort, entrypoint };
    const auto only = [](Dimension dimension, NameSet names) {
        UsageFilter filter(march());
        // The order must match the Dimension enum, whose value is the index here. The chosen set
        // becomes present even when no names are given, so only(model, {}) yields an empty set,
        // not an absent one.
        std::optional<NameSet>* sets[] = {&filter.models, &filter.projects, &filter.branches, &filter.efforts,
                                          &filter.entrypoints};
        *sets[dimension] = std::move(names);
        return filter;
    };
    const UsageFilter everyDimension(march(), NameSet{"m"}, NameSet{"p"}, NameSet{"b"}, NameSet{"e"}, NameSet{"x"});
    struct Case {
        const char* what;
        UsageFilter filter;
        Row row;
        bool passes;
    };
    // An absent model or project fails once its set is present, even if the set lists the empty
    // name. An absent branch or effort counts as the empty name, so a set holding "" lets it pass.
    const Case cases[] = {
        {"empty model set", only(model, {}), {"claude-opus-4", "app"}, false},
        {"empty model set, no model", only(model, {}), Row{}, false},
        {"listed model", only(model, {"claude-opus-4"}), {"claude-opus-4"}, true},
        {"model compared exactly", only(model, {"claude-opus-4"}), {"Claude-Opus-4"}, false},
        {"no model under a model set", only(model, {"", "unknown"}), {std::nullopt, "app"}, false},
        {"project unknown", only(project, {"unknown"}), {"m", "unknown"}, true},
        {"no project under a project set", only(project, {"unknown", ""}), {"m", std::nullopt}, false},
        {"absent branch as empty", only(branch, {""}), {"m", "p", std::nullopt}, true},
        {"empty branch", only(branch, {""}), {"m", "p", ""}, true},
        {"named branch under empty-only set", only(branch, {""}), {"m", "p", "main"}, false},
        {"absent effort as empty", only(effort, {""}), Row{}, true},
        {"unlisted effort", only(effort, {"high"}), {"m", "p", "b", "low"}, false},
        {"absent entry point", only(entrypoint, {"cli"}), Row{}, false},
        {"listed entry point", only(entrypoint, {"cli", ""}), {"m", "p", "b", "e", "cli"}, true},
        {"all dimensions listed", everyDimension, {"m", "p", "b", "e", "x"}, true},
        {"last dimension fails", everyDimension, {"m", "p", "b", "e", "y"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(permits(c.filter, c.row), c.passes) << c.what;

    // Owned strings pass as they are.
    const std::optional<std::string> ownedModel = "m";
    EXPECT_TRUE(only(model, {"m"}).permits(ownedModel, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
}

TEST(UsageFilter, CopiesKeepTheSets) {
    const UsageFilter filter{march(), NameSet{"m"}, std::nullopt, NameSet{}, NameSet{"high"}, std::nullopt};
    const UsageFilter previous = filter.previousPeriod();
    // March has 31 days, so the previous period is the 31 days that end on February 28: all 28 of
    // February and the last three of January.
    EXPECT_EQ(previous.range, *DateRange::parseIso("2026-01-29..2026-02-28"));
    // Going back to March must give an equal filter, with the empty branch set still present and
    // the project set still absent.
    EXPECT_EQ(previous.withRange(march()), filter);
    EXPECT_EQ(filter.withRange(DateRange(march().start())).models, filter.models);
}

TEST(UsageFilter, AbsentDiffersFromEmpty) {
    const UsageFilter absent{march()};
    UsageFilter empty{march()};
    empty.branches = NameSet{};
    EXPECT_NE(absent, empty);
    // Unequal values may share a hash in general; the test asks that absent and empty differ here,
    // so presence has to enter the hash.
    EXPECT_NE(std::hash<UsageFilter>{}(absent), std::hash<UsageFilter>{}(empty));
    UsageFilter same{march()};
    same.branches = NameSet{};
    EXPECT_EQ(same, empty);
    EXPECT_EQ(std::hash<UsageFilter>{}(same), std::hash<UsageFilter>{}(empty));
    // A set moved to another dimension is another filter.
    UsageFilter moved{march()};
    moved.efforts = NameSet{};
    EXPECT_NE(std::hash<UsageFilter>{}(moved), std::hash<UsageFilter>{}(empty));
}

TEST(UsageFilter, JsonForm) {
    const UsageFilter filter{march(), NameSet{"b-model", "a-model"}, std::nullopt, NameSet{""}, NameSet{}, std::nullopt};
    const json::Json encoded = filter;
    // Names come out sorted whatever order they were given in. Absent sets have no key at all,
    // while an empty set is written as [], which lets the round trip keep the two apart.
    EXPECT_EQ(encoded, json::Json::parse(R"({"range":{"start":"2026-03-01","end":"2026-03-31"},
        "models":["a-model","b-model"],"branches":[""],"efforts":[]})"));
    EXPECT_EQ(encoded.get<UsageFilter>(), filter);

    const auto read = json::Json::parse(R"({"range":{"start":"2026-03-01","end":"2026-03-01"},"projects":["x","x"]})")
                          .get<UsageFilter>();
    EXPECT_EQ(read.projects, NameSet{"x"});
    EXPECT_FALSE(read.models.has_value());

    // The inputs fail in turn for a missing range, a text where a list belongs, a number among the
    // names, and an array in place of the object.
    for (const char* bad : {R"({"models":[]})", R"({"range":{"start":"2026-03-01","end":"2026-03-31"},"models":"m"})",
                            R"({"range":{"start":"2026-03-01","end":"2026-03-31"},"models":[1]})", R"([])"}) {
        EXPECT_THROW((void)json::Json::parse(bad).get<UsageFilter>(), json::DecodeError) << bad;
    }
}
