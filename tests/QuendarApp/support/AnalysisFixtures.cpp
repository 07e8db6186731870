/*
 * Builds fixed data for the models, cache and insights screens and serves it through a provider
 * that counts its calls and can be made to fail. The fixture functions give the provider its
 * initial records, and the setters replace them between loads. Each screen request first passes
 * through `count`, which may throw, and then copies the held record under the same mutex. Filters
 * and stop tokens are ignored, so an answer depends only on what the provider holds.
 */
#include "support/AnalysisFixtures.h"

#include <cmath>

namespace quendar::app::test {

namespace {

// Built on first use and kept for the whole run, so the returned reference stays valid.
const core::ZoneClock& utcClock() {
    static const core::ZoneClock clock(core::TimeZone::utc());
    return clock;
}

Insight fixtureInsight(const char* id, InsightSeverity severity, const char* title, const char* detail, const char* figure,
                InsightDestination::Kind destination, const char* evidence) {
    Insight result;
    result.id = id;
    result.severity = severity;
    result.title = title;
    result.detail = detail;
    result.figure = figure;
    result.action = InsightAction{InsightDestination::screen(destination), std::nullopt, std::nullopt, std::nullopt};
    result.evidence = evidence;
    return result;
}

}  // namespace

// Both ends count: December 3 to January 1 is 30 days, and the last one is the UTC day of
// `kAnalysisNow`.
ResolvedRange analysisRange() { return ResolvedRange{CalendarDay{2025, 12, 3}, CalendarDay{2026, 1, 1}}; }

ModelInfo analysisModel(const char* id, const char* name, ModelProvider provider, bool costed) {
    return ModelInfo{id, name, provider, costed};
}

ModelUsageRow modelRow(const ModelInfo& model, int64_t turns, TokenCounts tokens, std::optional<double> cost) {
    return ModelUsageRow{model, turns, tokens, cost};
}

// The share and row tables must agree. A slice's tokens are its row's input plus output (Opus:
// 900,000 + 1,500,000 = 2,400,000), its fraction is taken of the 5,000,000 total (0.48), and the
// costs are equal. Models made with `costed` false have no cost rather than zero.
ModelsData fixtureModels(MixBucket bucket) {
    const ModelInfo opus = analysisModel("claude-opus-4-5", "Opus 4.5");
    const ModelInfo sonnet = analysisModel("claude-sonnet-4-5", "Sonnet 4.5");
    const ModelInfo local = analysisModel("qwen-coder", "qwen-coder", ModelProvider::other, false);
    const ModelInfo haiku = analysisModel("claude-haiku-4-5", "Haiku 4.5");
    const ModelInfo mystery = analysisModel("claude-mystery", "Mystery", ModelProvider::anthropic, false);

    ModelsData data;
    data.range = analysisRange();
    data.mixBucket = bucket;
    data.share = {{opus, 2'400'000, 0.48, 310.2}, {sonnet, 1'600'000, 0.32, 88.4}, {local, 500'000, 0.10, std::nullopt},
                  {haiku, 400'000, 0.08, 6.1},    {mystery, 100'000, 0.02, std::nullopt}};
    data.rows = {modelRow(opus, 820, TokenCounts{900'000, 1'500'000, 96'000'000, 3'200'000, 600'000}, 310.2),
                 modelRow(sonnet, 1340, TokenCounts{700'000, 900'000, 64'000'000, 2'100'000, 0}, 88.4),
                 modelRow(local, 90, TokenCounts{300'000, 200'000, 0, 0, 0}, std::nullopt),
                 modelRow(haiku, 410, TokenCounts{250'000, 150'000, 8'000'000, 400'000, 0}, 6.1),
                 modelRow(mystery, 12, TokenCounts{60'000, 40'000, 0, 0, 0}, std::nullopt)};
    // Weekly steps from December 3 give five buckets, the last starting December 31; daily steps
    // give 30.
    const int step = bucket == MixBucket::week ? 7 : 1;
    int index = 0;
    for (CalendarDay day = data.range.start; day <= data.range.end; day = day.adding(step, utcClock()), ++index) {
        // The sine stays within -1 and 1, so the Opus and Sonnet amounts below never drop under
        // 36,000 and 16,000. They move in opposite directions, which makes their proportions shift
        // from bucket to bucket.
        const double wave = std::sin(index * (bucket == MixBucket::week ? 1.1 : 0.4));
        data.mix.push_back({day, opus.id, static_cast<int64_t>(60'000 * (1.6 + wave))});
        data.mix.push_back({day, sonnet.id, static_cast<int64_t>(40'000 * (1.4 - wave))});
        // Leaves gaps in this model's series: by week it has no entry for December 10 and 31
        // (indices 1 and 4).
        if (index % 3 != 1) data.mix.push_back({day, local.id, 12'000});
        data.mix.push_back({day, haiku.id, static_cast<int64_t>(10'000 + 4'000 * index)});
        // One lone entry in the whole series: December 17 by week, December 5 by day.
        if (index == 2) data.mix.push_back({day, mystery.id, 9'000});
    }
    return data;
}

// The totals and both breakdowns must add up when edited. Reads are 96 + 64 + 8 million by model
// and 120 + 40 + 8 million by project, both 168 million; write spend is 131.6 + 24.8 = 156.4, and
// savings come to 412.8 either way.
CacheData fixtureCache() {
    CacheData data;
    data.range = analysisRange();
    data.hitRate = {0.912, 0.874};
    data.savedByReads = 412.8;
    data.spentOnWrites = 31.25;
    data.writeSpend = 156.4;
    data.readTokens = 168'000'000;
    data.write5mTokens = 5'700'000;
    data.write1hTokens = 600'000;
    data.write5mCost = 131.6;
    data.write1hCost = 24.8;
    int index = 0;
    for (const CalendarDay& day : data.range.days(utcClock())) {
        // Idle days fall on indices 5, 12, 19 and 26, the first being December 8. They carry no
        // rate at all, which differs from a rate of zero.
        const bool idle = index % 7 == 5 || index == 12;
        // The rate swings between 0.84 and 0.96, except on index 17 (December 20), where the extra
        // 0.2 pulls it down to about 0.66.
        const double rate = 0.9 + 0.06 * std::sin(index * 0.6) - (index == 17 ? 0.2 : 0);
        data.trend.push_back({day, idle ? std::nullopt : std::optional<double>(rate), idle ? 0 : 8 + 9 * (1 + std::sin(index * 0.5))});
        ++index;
    }
    data.byModel = {{"claude-opus-4-5", "Opus 4.5", 0.94, 900'000, 96'000'000, 3'800'000, 290.5, 98.2, true},
                    {"claude-sonnet-4-5", "Sonnet 4.5", 0.91, 700'000, 64'000'000, 2'100'000, 115.2, 52.1, true},
                    {"claude-mystery", "Mystery", 0.0, 60'000, 0, 0, 0, 0, false},
                    {"claude-haiku-4-5", "Haiku 4.5", 0.88, 250'000, 8'000'000, 400'000, 7.1, 6.1, true}};
    data.byProject = {{"quendar-meter", "quendar-meter", 0.93, 1'200'000, 120'000'000, 4'000'000, 300.1, 110.0, true},
                      {"a-very-long-project-name-that-needs-truncating-in-the-middle/services/ingest",
                       "a-very-long-project-name-that-needs-truncating-in-the-middle/services/ingest", 0.88, 500'000,
                       40'000'000, 1'800'000, 100.4, 40.2, true},
                      {"dotfiles", "dotfiles", 0.71, 210'000, 8'000'000, 500'000, 12.3, 6.2, true}};
    return data;
}

// Figures inside a text agree with each other: $45.20 over $14.10 is 3.2, and 30% to 48% is +18
// points. They are not computed from the other fixtures; the 41% hit rate here is unrelated to the
// 0.912 in `fixtureCache`. One detail contains tags and an ampersand, so it shows whether text is
// displayed literally.
std::vector<Insight> fixtureInsights() {
    using Kind = InsightDestination::Kind;
    return {
        fixtureInsight("costSpike|2025-12-16", InsightSeverity::warning, "Spending spiked on Tuesday, December 16",
                "That day cost $45.20, 3.2\u00D7 a typical active day ($14.10).", "$45.20", Kind::overview,
                "Based on Dec 3, 2025 \u2013 Jan 1, 2026"),
        fixtureInsight("expensiveSession|S-1", InsightSeverity::notice, "One session drove 22% of spend",
                "\u201CRefactor the <b>parser</b> & lexer\u201D in api cost $90.12.", "22%", Kind::projects,
                "Based on Dec 3, 2025 \u2013 Jan 1, 2026"),
        fixtureInsight("lowCacheHitRate", InsightSeverity::notice, "Cache hit rate is 41%",
                "Less than half of cacheable input was read from the cache. Pauses longer than the cache lifetime let it expire.",
                "41%", Kind::cache, "Based on Dec 3, 2025 \u2013 Jan 1, 2026"),
        fixtureInsight("modelMixShift|claude-opus-4-5", InsightSeverity::info, "Opus 4.5 took a bigger share",
                "Its share of input and output tokens moved from 30% to 48%, compared with Nov 3 \u2013 Dec 2, 2025.", "+18 pts",
                Kind::models, "Based on Dec 3, 2025 \u2013 Jan 1, 2026, compared with Nov 3 \u2013 Dec 2, 2025"),
    };
}

// The model list follows the current share slices, so `setModels` changes it too, while the days
// and the moment stay fixed.
Catalog AnalysisProvider::catalog(std::stop_token) {
    // Must come before the lock: `count` takes the same non-recursive mutex and would deadlock if
    // called while holding it.
    count("catalog");
    Catalog made;
    std::lock_guard lock(mutex_);
    for (const ModelShareSlice& slice : models_.share) made.models.push_back(slice.model);
    made.earliestDay = analysisRange().start;
    made.latestDay = analysisRange().end;
    made.now = kAnalysisNow;
    return made;
}

ModelsData AnalysisProvider::models(const UsageFilter&, std::stop_token) {
    count("models");
    std::lock_guard lock(mutex_);
    return models_;
}

// Returns constants and reads no held state, hence no lock here.
WhatIfResult AnalysisProvider::whatIf(const UsageFilter&, const WhatIfScenario&, std::stop_token) {
    count("whatIf");
    return WhatIfResult{404.7, 236.15, 410};
}

CacheData AnalysisProvider::cache(const UsageFilter&, std::stop_token) {
    count("cache");
    std::lock_guard lock(mutex_);
    return cache_;
}

std::vector<Insight> AnalysisProvider::insights(const UsageFilter&, std::stop_token) {
    count("insights");
    std::lock_guard lock(mutex_);
    return insights_;
}

// Affects later requests only, since earlier answers were copies.
void AnalysisProvider::setModels(ModelsData data) {
    std::lock_guard lock(mutex_);
    models_ = std::move(data);
}

void AnalysisProvider::setCache(CacheData data) {
    std::lock_guard lock(mutex_);
    cache_ = std::move(data);
}

void AnalysisProvider::setInsights(std::vector<Insight> insights) {
    std::lock_guard lock(mutex_);
    insights_ = std::move(insights);
}

// Looks up without inserting; a name not yet requested gives 0.
int AnalysisProvider::calls(const std::string& requirement) const {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find(requirement);
    return found == calls_.end() ? 0 : found->second;
}

void AnalysisProvider::setFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

void AnalysisProvider::count(const std::string& requirement) {
    std::lock_guard lock(mutex_);
    // Counted before the throw, so failed requests are included in `calls`.
    ++calls_[requirement];
    // The catalog stays available while failing, so `AnalysisHarness::makeModel`, which asks for
    // it, can still build a model.
    if (failing_ && requirement != "catalog" && requirement != "whatIf")
        throw ProviderError::storage("The usage database is busy. Try again in a moment.");
}

}  // namespace quendar::app::test
