/*
 * Reports what prompt caching saved and cost, in total and by model, project and day. One report
 * function takes loose samples, the other a cube view; both price tokens with effectOf, add them
 * up through addEffect and Grouping, and end in finished, which derives the rates and builds the
 * rows. The view route swaps most string lookups for tables indexed by interned id and remembers
 * its report with the view. A change to how one route accumulates has to be made in the other as
 * well.
 */
#include "Analyses/CacheAnalysis.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "Analyses/AnalysisSupport.h"
#include "Cube/CostOrder.h"
#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

// The money effects of one set of tokens at one model's rates. An unpriced model uses the all-zero
// default, so its tokens still count while its money does not. writeSpend1h is a part of
// writeSpend, not an addition to it.
struct Effect {
    double savings = 0;
    double writeSpend = 0;
    double writeSpend1h = 0;
    double writePremium = 0;
};

// Rates are prices per tokensPerUnit tokens. With an input rate of 4, a read rate of 1 and a
// five-minute write rate of 5, one unit of cache reads saves 3, and one unit of five-minute writes
// spends 5, of which 1 is premium.
[[gnu::always_inline]] inline Effect effectOf(const TokenCounts& t, const PriceRates& r) {
    constexpr double perUnit = PriceBook::tokensPerUnit;
    // Writes that the 5m/1h split does not account for are charged at the five-minute rate: 100
    // written, 60 as 5m and 30 as 1h leave 10, so fiveMinute is 70. The floor at 0 covers a split
    // that adds up to more than the total.
    const int64_t unsplit = std::max<int64_t>(0, saturatingSubtract(saturatingSubtract(t.cacheWrite, t.cacheWrite5m), t.cacheWrite1h));
    const double fiveMinute = static_cast<double>(t.cacheWrite5m) + static_cast<double>(unsplit);
    Effect e;
    e.writeSpend = (fiveMinute * r.cacheWrite5m + static_cast<double>(t.cacheWrite1h) * r.cacheWrite1h) / perUnit;
    e.writeSpend1h = static_cast<double>(t.cacheWrite1h) * r.cacheWrite1h / perUnit;
    e.savings = static_cast<double>(t.cacheRead) * (r.input - r.cacheRead) / perUnit;
    // The premium is the spending beyond what the same tokens would have cost as plain input; it
    // is negative when writing is cheaper than input.
    e.writePremium = e.writeSpend - static_cast<double>(t.cacheWrite) * r.input / perUnit;
    return e;
}

// One group of samples: the first name met stands for every canonically equal one.
struct Group {
    std::string name;
    // The canonical key of name. Sorting breaks ties on it, so the order does not hang on which
    // spelling was met first.
    std::string key;
    TokenCounts tokens;
    double savings = 0;
    double writeSpend = 0;
};

// Groups in order of first appearance, with an index from canonical key to position. Positions
// stay valid while groups are added, which lets foldReport store them in its slots. Sorting would
// make the index wrong, so sorted() can only be called on an expiring object.
class Grouping {
public:
    // The group of the name's canonical key, made with this name when new.
    size_t indexOf(const std::string& name) {
        std::string key = analysis::canonicalKey(name);
        // The size before the push is the position the new group will take. try_emplace copies the
        // key, so it can still be moved into the group.
        auto [it, inserted] = index_.try_emplace(key, groups_.size());
        if (inserted) groups_.push_back(Group{name, std::move(key), {}, 0, 0});
        return it->second;
    }
    void add(size_t index, const TokenCounts& tokens, const Effect& effect) {
        Group& group = groups_[index];
        group.tokens += tokens;
        group.savings += effect.savings;
        group.writeSpend += effect.writeSpend;
    }
    void add(const std::string& name, const TokenCounts& tokens, const Effect& effect) {
        add(indexOf(name), tokens, effect);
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

// Keeps token sums, not a hit rate, because a day's rate has to come from its totals; averaging
// the rates of single samples would weigh small and large ones alike.
struct DayTotals {
    TokenCounts tokens;
    double savings = 0;
};

// Each model name's rates, looked up by its canonical key: the first name met with a key resolves
// it for every name with that key. The empty name has no price.
class KeyedPrices {
public:
    // Holds a reference, so the book must outlive this object.
    explicit KeyedPrices(const PriceBook& book) : book_(book) {}

    const std::optional<PriceRates>& of(const std::string& model) {
        std::string key = analysis::canonicalKey(model);
        auto found = prices_.find(key);
        if (found == prices_.end()) {
            // An absent result is stored too, so a model without a price is resolved just once.
            std::optional<PriceRates> rates;
            if (!model.empty())
                if (auto resolved = book_.resolve(model)) rates = resolved->entry.rates;
            found = prices_.emplace(std::move(key), rates).first;
        }
        return found->second;  // map nodes stay put
    }

private:
    const PriceBook& book_;
    std::unordered_map<std::string, std::optional<PriceRates>> prices_;
};

// Expects complete sums in result and fills in what derives from them. The groupings are taken by
// value because sorting consumes them, and dayOf returns null for a day without usage.
CacheReport finished(CacheReport result, Grouping models, Grouping projects,
                     const std::vector<LocalDate>& days, const std::function<const DayTotals*(const LocalDate&)>& dayOf) {
    result.hitRate = CacheAnalyzer::hitRate(result.tokens);
    // Taken by subtraction, so it includes the unsplit writes that effectOf charged at the
    // five-minute rate.
    result.writeSpend5m = result.writeSpend - result.writeSpend1h;
    result.netSavings = result.savings - result.writePremium;
    const TokenCounts& t = result.tokens;
    result.unattributedWrites =
        std::max<int64_t>(0, saturatingSubtract(saturatingSubtract(t.cacheWrite, t.cacheWrite5m), t.cacheWrite1h));

    // The loop keeps the returned vector alive, so names can be moved out of its groups.
    for (Group& group : std::move(models).sorted())
        result.byModel.push_back(CacheModelRow{std::move(group.name), group.tokens, CacheAnalyzer::hitRate(group.tokens),
                                               group.savings, group.writeSpend});
    for (Group& group : std::move(projects).sorted())
        result.byProject.push_back(CacheProjectRow{std::move(group.name), group.tokens,
                                                   CacheAnalyzer::hitRate(group.tokens), group.savings, group.writeSpend});

    result.daily.reserve(days.size());
    for (const LocalDate& date : days) {
        // Each requested day gets a row, in the order given, with zeros when nothing was used.
        // Usage on a day outside the list still counts in the totals and groups, but has no daily
        // row.
        const DayTotals* day = dayOf(date);
        if (!day) result.daily.push_back(DailyCache{date, 0, 0});
        else result.daily.push_back(DailyCache{date, CacheAnalyzer::hitRate(day->tokens), day->savings});
    }
    return result;
}

// Adds only the plain sums; hitRate, writeSpend5m and netSavings wait for finished, as they cannot
// be built up piecewise from unfinished totals.
void addEffect(CacheReport& result, const TokenCounts& tokens, const Effect& effect) {
    result.tokens += tokens;
    result.savings += effect.savings;
    result.writeSpend += effect.writeSpend;
    result.writeSpend1h += effect.writeSpend1h;
    result.writePremium += effect.writePremium;
}

}  // namespace

namespace CacheAnalyzer {

// The share of read tokens among plain input and cache reads; cache writes are left out. With 100
// input and 300 read tokens it is 0.75, and with neither it is 0.
double hitRate(const TokenCounts& tokens) {
    const int64_t denominator = saturatingAdd(tokens.input, tokens.cacheRead);
    if (denominator <= 0) return 0;
    return static_cast<double>(tokens.cacheRead) / static_cast<double>(denominator);
}

CacheReport report(const std::vector<Sample>& samples, const std::vector<LocalDate>& days, const PriceBook& book) {
    KeyedPrices prices(book);
    Grouping models;
    Grouping projects;
    std::unordered_map<LocalDate, DayTotals> byDay;
    CacheReport result;

    for (const Sample& sample : samples) {
        const std::optional<PriceRates>& rates = prices.of(sample.model);
        const Effect effect = rates ? effectOf(sample.tokens, *rates) : Effect{};
        addEffect(result, sample.tokens, effect);
        models.add(sample.model, sample.tokens, effect);
        // A sample without a project counts in the totals, its model and its day, but appears in
        // no project row.
        if (sample.project) projects.add(*sample.project, sample.tokens, effect);
        DayTotals& day = byDay[sample.date];
        day.tokens += sample.tokens;
        day.savings += effect.savings;
    }
    // The lambda refers to the local byDay, which lives until finished has returned.
    return finished(std::move(result), std::move(models), std::move(projects), days, [&](const LocalDate& date) {
        const auto found = byDay.find(date);
        return found == byDay.end() ? nullptr : &found->second;
    });
}

namespace {

// A view's report for a list of days and a price book, remembered with the view: the report
// reads every entry, and a screen asks for it again each time it is shown.
struct CacheFold {
    // days and book are copies of the arguments the report was made for, kept to tell whether it
    // still answers a later request.
    std::vector<LocalDate> days;
    PriceBook book;
    CacheReport report;
};

CacheReport foldReport(const CubeAggregator& view, const std::vector<LocalDate>& days, const PriceBook& book) {
    // The samples of the view's entries (model and project by name, the entry's day), taken in
    // order by interned id: each id is named, keyed and priced once.
    const NameInterner& names = view.cube().interner();
    const int32_t emptyId = SessionFactTable::emptyId(names);
    // The shift by one maps ids from -1 to count() - 1 onto indexes 0 to count(), which is why
    // both slot tables have count() + 1 elements.
    const auto slotOf = [&](int32_t id) {
        return static_cast<size_t>(SessionFactTable::canonicalId(names, id, emptyId) + 1);
    };
    // A negative group marks a model not met yet. rates is set in the same step as group, so it is
    // non-null whenever group is 0 or more.
    struct ModelSlot {
        int64_t group = -1;
        const std::optional<PriceRates>* rates = nullptr;
    };
    std::vector<ModelSlot> modelSlots(static_cast<size_t>(names.count()) + 1);
    std::vector<int64_t> projectSlots(static_cast<size_t>(names.count()) + 1, -1);
    // The model slots point into this object's map, so it has to live as long as they are used.
    KeyedPrices prices(book);
    Grouping models;
    Grouping projects;
    std::unordered_map<int64_t, DayTotals> byDay;
    // Remembers the day last added to, sparing a map lookup for runs of entries on the same day.
    // The null pointer marks the start, since 0 is itself a valid day number.
    DayTotals* lastDay = nullptr;
    int64_t lastDayNumber = 0;
    CacheReport result;

    for (const CubeAggregator::Entry& entry : view.entries()) {
        const FactCube::Names& rowNames = view.names(entry);
        ModelSlot& model = modelSlots[slotOf(rowNames.model)];
        if (model.group < 0) {
            const std::string name(names.name(rowNames.model));
            // Priced before it is grouped, as a sample is.
            model.rates = &prices.of(name);
            model.group = static_cast<int64_t>(models.indexOf(name));
        }
        int64_t& project = projectSlots[slotOf(rowNames.project)];
        if (project < 0) project = static_cast<int64_t>(projects.indexOf(std::string(names.name(rowNames.project))));

        const TokenCounts tokens = entry.row().measure.tokens();
        // The first dereference reaches the optional, which is empty for an unpriced model; the
        // second reaches the rates.
        const Effect effect = *model.rates ? effectOf(tokens, **model.rates) : Effect{};
        addEffect(result, tokens, effect);
        models.add(static_cast<size_t>(model.group), tokens, effect);
        projects.add(static_cast<size_t>(project), tokens, effect);
        // Entries need not be ordered by day for the sums to be right: coming back to an earlier
        // day finds its existing totals.
        if (!lastDay || entry.day != lastDayNumber) {
            lastDay = &byDay[entry.day];  // map nodes stay put
            lastDayNumber = entry.day;
        }
        lastDay->tokens += tokens;
        lastDay->savings += effect.savings;
    }
    return finished(std::move(result), std::move(models), std::move(projects), days, [&](const LocalDate& date) {
        // The map is keyed by day number here, so each requested date is converted before the
        // lookup.
        const auto found = byDay.find(date.daysSinceEpoch());
        return found == byDay.end() ? nullptr : &found->second;
    });
}

}  // namespace

CacheReport report(const CubeAggregator& view, const std::vector<LocalDate>& days, const PriceBook& book) {
    // Both the day list and the book must be equal. The same days in another order do not match,
    // as the daily rows follow the list's order.
    const auto isCurrent = [&](const CacheFold& fold) { return fold.days == days && fold.book == book; };
    return view.remembered<CacheFold>(isCurrent, [&] { return CacheFold{days, book, foldReport(view, days, book)}; })
        ->report;
}

}  // namespace CacheAnalyzer

void to_json(json::Json& out, const CacheModelRow& row) {
    out = json::Json{{"model", row.model},           {"tokens", row.tokens},         {"hitRate", row.hitRate},
                     {"savings", row.savings},       {"writeSpend", row.writeSpend}};
}

void from_json(const json::Json& in, CacheModelRow& row) {
    // The initialisers run in order and before the assignment, so a key that throws leaves row
    // unchanged.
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

// Derived figures such as hitRate and netSavings are read back as stored and not recomputed, so
// nothing here checks that they agree with the tokens and sums beside them.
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
