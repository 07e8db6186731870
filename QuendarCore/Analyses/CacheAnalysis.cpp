#include "Analyses/CacheAnalysis.h"

#include <algorithm>
#include <unordered_map>

#include "Analyses/AnalysisSupport.h"
#include "Cube/CostOrder.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

struct Effect {
    double savings = 0;
    double writeSpend = 0;
    double writeSpend1h = 0;
    double writePremium = 0;
};

Effect effectOf(const TokenCounts& t, const PriceRates& r) {
    constexpr double perUnit = PriceBook::tokensPerUnit;
    const int64_t unsplit = std::max<int64_t>(0, saturatingSubtract(saturatingSubtract(t.cacheWrite, t.cacheWrite5m), t.cacheWrite1h));
    const double fiveMinute = static_cast<double>(t.cacheWrite5m) + static_cast<double>(unsplit);
    Effect e;
    e.writeSpend = (fiveMinute * r.cacheWrite5m + static_cast<double>(t.cacheWrite1h) * r.cacheWrite1h) / perUnit;
    e.writeSpend1h = static_cast<double>(t.cacheWrite1h) * r.cacheWrite1h / perUnit;
    e.savings = static_cast<double>(t.cacheRead) * (r.input - r.cacheRead) / perUnit;
    e.writePremium = e.writeSpend - static_cast<double>(t.cacheWrite) * r.input / perUnit;
    return e;
}

// One group of samples: the first name met stands for every canonically equal one.
struct Group {
    std::string name;
    std::string key;
    TokenCounts tokens;
    double savings = 0;
    double writeSpend = 0;
};

class Grouping {
public:
    void add(const std::string& name, const TokenCounts& tokens, const Effect& effect) {
        std::string key = analysis::canonicalKey(name);
        auto [it, inserted] = index_.try_emplace(key, groups_.size());
        if (inserted) groups_.push_back(Group{name, std::move(key), {}, 0, 0});
        Group& group = groups_[it->second];
        group.tokens += tokens;
        group.savings += effect.savings;
        group.writeSpend += effect.writeSpend;
    }

    // Savings descending (NaN last), then name.
    std::vector<Group> sorted() && {
        std::stable_sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& b) {
            if (auto order = compareCostDescending(a.savings, b.savings); order != 0) return order < 0;
            return a.key < b.key;
        });
        return std::move(groups_);
    }

private:
    std::vector<Group> groups_;
    std::unordered_map<std::string, size_t> index_;
};

struct DayTotals {
    TokenCounts tokens;
    double savings = 0;
};

}  // namespace

namespace CacheAnalyzer {

double hitRate(const TokenCounts& tokens) {
    const int64_t denominator = saturatingAdd(tokens.input, tokens.cacheRead);
    if (denominator <= 0) return 0;
    return static_cast<double>(tokens.cacheRead) / static_cast<double>(denominator);
}

CacheReport report(const std::vector<Sample>& samples, const std::vector<LocalDate>& days, const PriceBook& book) {
    std::unordered_map<std::string, std::optional<PriceRates>> prices;
    Grouping models;
    Grouping projects;
    std::unordered_map<LocalDate, DayTotals> byDay;
    CacheReport result;

    for (const Sample& sample : samples) {
        std::string key = analysis::canonicalKey(sample.model);
        auto found = prices.find(key);
        if (found == prices.end()) {
            std::optional<PriceRates> rates;
            if (!sample.model.empty())
                if (auto resolved = book.resolve(sample.model)) rates = resolved->entry.rates;
            found = prices.emplace(std::move(key), rates).first;
        }
        const Effect effect = found->second ? effectOf(sample.tokens, *found->second) : Effect{};

        result.tokens += sample.tokens;
        result.savings += effect.savings;
        result.writeSpend += effect.writeSpend;
        result.writeSpend1h += effect.writeSpend1h;
        result.writePremium += effect.writePremium;

        models.add(sample.model, sample.tokens, effect);
        if (sample.project) projects.add(*sample.project, sample.tokens, effect);
        DayTotals& day = byDay[sample.date];
        day.tokens += sample.tokens;
        day.savings += effect.savings;
    }

    result.hitRate = hitRate(result.tokens);
    result.writeSpend5m = result.writeSpend - result.writeSpend1h;
    result.netSavings = result.savings - result.writePremium;
    const TokenCounts& t = result.tokens;
    result.unattributedWrites =
        std::max<int64_t>(0, saturatingSubtract(saturatingSubtract(t.cacheWrite, t.cacheWrite5m), t.cacheWrite1h));

    for (Group& group : std::move(models).sorted())
        result.byModel.push_back(
            CacheModelRow{std::move(group.name), group.tokens, hitRate(group.tokens), group.savings, group.writeSpend});
    for (Group& group : std::move(projects).sorted())
        result.byProject.push_back(
            CacheProjectRow{std::move(group.name), group.tokens, hitRate(group.tokens), group.savings, group.writeSpend});

    result.daily.reserve(days.size());
    for (const LocalDate& date : days) {
        auto found = byDay.find(date);
        if (found == byDay.end()) result.daily.push_back(DailyCache{date, 0, 0});
        else result.daily.push_back(DailyCache{date, hitRate(found->second.tokens), found->second.savings});
    }
    return result;
}

}  // namespace CacheAnalyzer

void to_json(json::Json& out, const CacheModelRow& row) {
    out = json::Json{{"model", row.model},           {"tokens", row.tokens},         {"hitRate", row.hitRate},
                     {"savings", row.savings},       {"writeSpend", row.writeSpend}};
}

void from_json(const json::Json& in, CacheModelRow& row) {
    row = CacheModelRow{json::requireString(in, "model"), json::require(in, "tokens").get<TokenCounts>(),
                        json::requireDouble(in, "hitRate"), json::requireDouble(in, "savings"),
                        json::requireDouble(in, "writeSpend")};
}

void to_json(json::Json& out, const CacheProjectRow& row) {
    out = json::Json{{"project", row.project},       {"tokens", row.tokens},         {"hitRate", row.hitRate},
                     {"savings", row.savings},       {"writeSpend", row.writeSpend}};
}

void from_json(const json::Json& in, CacheProjectRow& row) {
    row = CacheProjectRow{json::requireString(in, "project"), json::require(in, "tokens").get<TokenCounts>(),
                          json::requireDouble(in, "hitRate"), json::requireDouble(in, "savings"),
                          json::requireDouble(in, "writeSpend")};
}

void to_json(json::Json& out, const DailyCache& day) {
    out = json::Json{{"date", day.date}, {"hitRate", day.hitRate}, {"savings", day.savings}};
}

void from_json(const json::Json& in, DailyCache& day) {
    day = DailyCache{json::require(in, "date").get<LocalDate>(), json::requireDouble(in, "hitRate"),
                     json::requireDouble(in, "savings")};
}

void to_json(json::Json& out, const CacheReport& r) {
    out = json::Json{{"tokens", r.tokens},
                     {"hitRate", r.hitRate},
                     {"savings", r.savings},
                     {"writeSpend", r.writeSpend},
                     {"writeSpend5m", r.writeSpend5m},
                     {"writeSpend1h", r.writeSpend1h},
                     {"writePremium", r.writePremium},
                     {"netSavings", r.netSavings},
                     {"unattributedWrites", r.unattributedWrites},
                     {"byModel", r.byModel},
                     {"byProject", r.byProject},
                     {"daily", r.daily}};
}

void from_json(const json::Json& in, CacheReport& r) {
    CacheReport decoded;
    decoded.tokens = json::require(in, "tokens").get<TokenCounts>();
    decoded.hitRate = json::requireDouble(in, "hitRate");
    decoded.savings = json::requireDouble(in, "savings");
    decoded.writeSpend = json::requireDouble(in, "writeSpend");
    decoded.writeSpend5m = json::requireDouble(in, "writeSpend5m");
    decoded.writeSpend1h = json::requireDouble(in, "writeSpend1h");
    decoded.writePremium = json::requireDouble(in, "writePremium");
    decoded.netSavings = json::requireDouble(in, "netSavings");
    decoded.unattributedWrites = json::requireInt64(in, "unattributedWrites");
    decoded.byModel = json::require(in, "byModel").get<std::vector<CacheModelRow>>();
    decoded.byProject = json::require(in, "byProject").get<std::vector<CacheProjectRow>>();
    decoded.daily = json::require(in, "daily").get<std::vector<DailyCache>>();
    r = std::move(decoded);
}

}  // namespace quendar::core
