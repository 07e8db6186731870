#pragma once
// Records for the models, cache and insights screens' tests and renders: a month of use across
// five models (one of another provider, one without a price), a cache record with its trend and
// breakdowns, and seven insights as the providers word them. A provider answers those screens and
// the what-if question with whatever it holds (changeable between loads). Dates as the other
// screen fixtures: "today" is 2026-01-01 in UTC.

#include "Data/CacheRecords.h"
#include "Data/InsightRecords.h"
#include "Data/ModelsRecords.h"
#include "support/StubProvider.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quendar::app::test {

inline constexpr int64_t kAnalysisNow = 1767225600000;  // 2026-01-01T00:00:00Z

ResolvedRange analysisRange();
ModelInfo analysisModel(const char* id, const char* name, ModelProvider provider = ModelProvider::anthropic, bool costed = true);
ModelUsageRow modelRow(const ModelInfo& model, int64_t turns, TokenCounts tokens, std::optional<double> cost);

ModelsData fixtureModels(MixBucket bucket = MixBucket::week);
CacheData fixtureCache();
std::vector<Insight> fixtureInsights();

class AnalysisProvider : public StubProvider {
public:
    Catalog catalog(std::stop_token) override;
    ModelsData models(const UsageFilter& filter, std::stop_token) override;
    WhatIfResult whatIf(const UsageFilter& filter, const WhatIfScenario& scenario, std::stop_token) override;
    CacheData cache(const UsageFilter& filter, std::stop_token) override;
    std::vector<Insight> insights(const UsageFilter& filter, std::stop_token) override;

    void setModels(ModelsData data);
    void setCache(CacheData data);
    void setInsights(std::vector<Insight> insights);
    // While failing, the three screens' requirements throw a storage error.
    void setFailing(bool failing);
    int calls(const std::string& requirement) const;

private:
    // Counts the call and throws while failing.
    void count(const std::string& requirement);

    mutable std::mutex mutex_;
    ModelsData models_ = fixtureModels();
    CacheData cache_ = fixtureCache();
    std::vector<Insight> insights_ = fixtureInsights();
    std::map<std::string, int> calls_;
    bool failing_ = false;
};

}  // namespace quendar::app::test
