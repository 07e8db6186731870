/*
 * Carries model labels to and from JSON and answers lookups and freshness checks on the catalog. A
 * label's provider travels as its text, and a provider that cannot be parsed makes decoding the
 * whole label fail.
 */
#include "Data/ModelCatalog.h"

#include <algorithm>
#include <chrono>

#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"
#include "Support/SystemClock.h"

namespace quendar::app {

namespace json = core::json;

std::string_view toString(ModelProvider provider) {
    return provider == ModelProvider::anthropic ? "anthropic" : "other";
}

std::optional<ModelProvider> parseModelProvider(std::string_view text) {
    for (ModelProvider provider : kAllModelProviders)
        if (toString(provider) == text) return provider;
    return std::nullopt;
}

void to_json(json::Json& out, const ModelProvider& provider) { out = std::string(toString(provider)); }

void from_json(const json::Json& in, ModelProvider& provider) {
    // A value that is not a string becomes the same empty result as an unknown name, so one check
    // rejects both before the provider is assigned.
    auto parsed = in.is_string() ? parseModelProvider(in.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) throw json::DecodeError("not a model provider: " + in.dump());
    provider = *parsed;
}

size_t ModelInfo::hashValue() const { return RecordHasher().add(id, displayName, provider, isCosted).value(); }

void to_json(json::Json& out, const ModelInfo& model) {
    out = json::Json{{"id", model.id},
                     {"displayName", model.displayName},
                     {"provider", model.provider},
                     {"isCosted", model.isCosted}};
}

void from_json(const json::Json& in, ModelInfo& model) {
    // The new value is complete before it is assigned, so a throw on a bad key leaves the model as
    // it was.
    model = ModelInfo{json::requireString(in, "id"), json::requireString(in, "displayName"),
                      json::require(in, "provider").get<ModelProvider>(), json::requireBool(in, "isCosted")};
}

const Catalog& Catalog::empty() {
    // Built once even when several threads call first, so the clock is read a single time.
    static const Catalog value = [] {
        Catalog catalog;
        catalog.now = SystemClock::nowMillis();
        return catalog;
    }();
    return value;
}

const ModelInfo* Catalog::model(std::string_view id) const {
    auto found = std::find_if(models.begin(), models.end(), [&](const ModelInfo& model) { return model.id == id; });
    // The pointer refers into the catalog's own vector and is valid only while that vector is
    // neither changed nor destroyed.
    return found == models.end() ? nullptr : &*found;
}

bool Catalog::isFresh(const Catalog& held) const {
    // The two times are compared by age, not equality: 59,999 ms later is still fresh, 60,000 ms
    // is not, and a negative difference passes.
    return models == held.models && projects == held.projects && branches == held.branches &&
           earliestDay == held.earliestDay && latestDay == held.latestDay &&
           core::saturatingSubtract(now, held.now) < 60'000;
}

size_t Catalog::hashValue() const {
    return RecordHasher().add(models, projects, branches, earliestDay, latestDay, now).value();
}

}  // namespace quendar::app
