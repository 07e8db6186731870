/*
 * Pins the order of models inside a group with one catalog whose entries are deliberately out of
 * order, so that each sorting rule moves or holds at least one of them.
 */
#include "Support/ModelGrouping.h"

#include <gtest/gtest.h>

#include "Support/Fmt.h"

namespace quendar::app {
namespace {

ModelInfo anthropicModel(const char* id, const char* name) { return ModelInfo{id, name, ModelProvider::anthropic, true}; }

// Compares by id because the two "Twin" entries share a name.
std::vector<std::string> ids(const std::vector<ModelInfo>& models) {
    std::vector<std::string> result;
    for (const ModelInfo& m : models) result.push_back(m.id);
    return result;
}

TEST(ModelGroupingOrder, NamesByNumberThenCaseAndTiesKeepTheCatalogsOrder) {
    Fmt::setLocale("en_US");
    const std::vector<ModelInfo> catalog = {
        anthropicModel("x-other", "Alpha"),      anthropicModel("opus-b", "Opus 10"), anthropicModel("opus-upper", "OPUS 4"),
        anthropicModel("opus-a", "Opus 4"),      anthropicModel("opus-twin-1", "Twin"), anthropicModel("haiku", "Haiku"),
        anthropicModel("opus-twin-2", "Twin"),   anthropicModel("sonnet", "Sonnet"),
    };
    // Opus comes before Sonnet, Haiku and the rest, so "Alpha" is last despite its name. Within
    // Opus, 4 precedes 10 as a number.
    EXPECT_EQ(ids(ModelGrouping::groups(catalog).at(0).models),
              (std::vector<std::string>{"opus-a", "opus-upper", "opus-b", "opus-twin-1", "opus-twin-2", "sonnet", "haiku",
                                        "x-other"}));
}

}  // namespace
}  // namespace quendar::app
