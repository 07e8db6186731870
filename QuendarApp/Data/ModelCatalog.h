#pragma once
// The application's reference data: the label of each model, and the catalog of the models,
// projects, branches and first and last days that the usage data holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Data/CalendarDay.h"
#include "Data/RecordHasher.h"
#include "Foundation/JsonFwd.h"

namespace quendar::app {

// Whose model a name is: one of the known model families, or anything else the logs hold.
enum class ModelProvider { anthropic, other };
inline constexpr std::array<ModelProvider, 2> kAllModelProviders = {ModelProvider::anthropic, ModelProvider::other};
std::string_view toString(ModelProvider provider);
std::optional<ModelProvider> parseModelProvider(std::string_view text);
void to_json(core::json::Json& out, const ModelProvider& provider);
void from_json(const core::json::Json& in, ModelProvider& provider);

// The label of one model, also the model field of every row that names one.
struct ModelInfo {
    std::string id;           // the name exactly as logged; filters and prices know the model by it
    std::string displayName;  // the short label shown
    ModelProvider provider = ModelProvider::other;
    bool isCosted = false;    // the price book prices it

    size_t hashValue() const;
    friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

// All four keys required.
void to_json(core::json::Json& out, const ModelInfo& model);
void from_json(const core::json::Json& in, ModelInfo& model);

struct Catalog {
    std::vector<ModelInfo> models;
    std::vector<std::string> projects;
    // Branches seen per project; a branch may be the empty name. A project may have no entry.
    std::map<std::string, std::vector<std::string>> branches;
    std::optional<CalendarDay> earliestDay;  // absent when the data holds no usage
    std::optional<CalendarDay> latestDay;
    int64_t now = 0;  // when the provider made it, milliseconds since 1970

    // No content, made on first use with that moment as `now`; the same value ever after.
    static const Catalog& empty();

    // The first model whose id equals the text exactly; nullptr when none does.
    const ModelInfo* model(std::string_view id) const;

    // True when this newly fetched catalog holds what `held` holds and was made less than a
    // minute after it (or before it), so the held one may stay.
    bool isFresh(const Catalog& held) const;

    size_t hashValue() const;
    friend bool operator==(const Catalog&, const Catalog&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::ModelInfo> : quendar::app::RecordHash<quendar::app::ModelInfo> {};
template <>
struct std::hash<quendar::app::Catalog> : quendar::app::RecordHash<quendar::app::Catalog> {};
