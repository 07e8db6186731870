#include "Support/ModelGrouping.h"

#include <gtest/gtest.h>

#include "Support/Fmt.h"

namespace quendar::app {
namespace {

ModelInfo model(const char* id, const char* name) { return ModelInfo{id, name, ModelProvider::anthropic, true}; }

std::vector<std::string> ids(const std::vector<ModelInfo>& models) {
    std::vector<std::string> result;
    for (const ModelInfo& m : models) result.push_back(m.id);
    return result;
}

TEST(ModelGroupingOrder, NamesByNumberThenCaseAndTiesKeepTheCatalogsOrder) {
    Fmt::setLocale("en_US");
    const std::vector<ModelInfo> catalog = {
        model("x-other", "Alpha"),      model("opus-b", "Opus 10"), model("opus-upper", "OPUS 4"),
        model("opus-a", "Opus 4"),      model("opus-twin-1", "Twin"), model("haiku", "Haiku"),
        model("opus-twin-2", "Twin"),   model("sonnet", "Sonnet"),
    };
    EXPECT_EQ(ids(ModelGrouping::groups(catalog).at(0).models),
              (std::vector<std::string>{"opus-a", "opus-upper", "opus-b", "opus-twin-1", "opus-twin-2", "sonnet", "haiku",
                                        "x-other"}));
}

}  // namespace
}  // namespace quendar::app
