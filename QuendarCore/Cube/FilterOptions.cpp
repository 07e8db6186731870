/*
 * Makes the choices that a usage filter can offer: models, projects with their branches, and the
 * first and last local day of the data. Rows are summed per name set in a Tally, a Rollup merges
 * the sets by model, project and branch, and build() adds families, prices and dates and sorts the
 * lists. FilterOptionsCache keeps the sums of the rows before the refresh quarter, so a refresh
 * that extends the same rows need not read those again. Since turns are summed, row ranges must be
 * added without overlap.
 */
#include "Cube/FilterOptions.h"

#include <algorithm>
#include <vector>

#include "Cube/FlatIndex.h"
#include "Cube/QuarterHours.h"
#include "Cube/UsageRows.h"
#include "Cube/ValueSupport.h"
#include "Foundation/JSONExport.h"
#include "Foundation/Pricer.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

// Prefers the models with rates. When none has them all models are returned, so the result is
// empty only if there are no models.
std::set<std::string> FilterOptions::defaultModels() const {
    std::set<std::string> names;
    for (const ModelOption& model : models)
        if (model.isCosted) names.insert(model.name);
    if (names.empty())
        for (const ModelOption& model : models) names.insert(model.name);
    return names;
}

// Adds rows [begin, end) to what earlier calls summed. bySet is indexed by row.names, so
// `nameSets` must be greater than each of those numbers. The table only grows, which keeps the
// earlier sums when an extended cube brings more sets.
void FilterOptionsBuilder::Tally::add(const FactCube::RowSet& rows, size_t begin, size_t end, size_t nameSets) {
    if (bySet.size() < nameSets) bySet.resize(nameSets);
    auto at = rows.at(begin);
    for (size_t index = begin; index < end; ++index, ++at) {
        const FactCube::Row& row = *at;
        SetSums& sums = bySet[row.names];
        sums.turns = saturatingAdd(sums.turns, row.measure.turns());
        sums.latest = std::max<int64_t>(sums.latest, row.quarterHour);
        // Tells a set that has rows from one that merely has a number; a turn sum of 0 would not
        // show the difference.
        sums.used = true;
        // Quarter 0 is a valid quarter, so "nothing counted yet" is an empty optional rather than
        // a zero.
        firstQuarter = firstQuarter ? std::min<int64_t>(*firstQuarter, row.quarterHour) : row.quarterHour;
        lastQuarter = lastQuarter ? std::max<int64_t>(*lastQuarter, row.quarterHour) : row.quarterHour;
    }
}

// Goes by way of the tally so that the rollup's index lookups run once per used name set instead
// of once per row.
FilterOptions FilterOptionsBuilder::build(const FactCube& cube, const ZoneClock& clock, const PriceBook& book) {
    Tally tally;
    tally.add(cube.rows(), 0, cube.rows().size(), cube.keys().names.size());
    return build(cube, Rollup::of(tally, cube.keys()), clock, book);
}

void FilterOptionsBuilder::Rollup::add(const FactCube::Names& names, int64_t turns, int64_t latest) {
    // Finds or adds the value of a key. A new key's number is the position of the value pushed for
    // it, so values[n] belongs to index.keys()[n]. The returned reference holds only until the
    // same vector grows, so it must be used before the next call for that vector.
    const auto slot = [](auto& index, std::vector<int64_t>& values, const auto& key) -> int64_t& {
        const auto [number, isNew] = index.insert(key);
        if (isNew) values.push_back(0);
        return values[number];
    };
    const auto raise = [](int64_t& value, int64_t quarter) { value = std::max(value, quarter); };
    int64_t& modelSum = slot(models, modelTurns, names.model);
    modelSum = saturatingAdd(modelSum, turns);
    raise(slot(projects, projectLatest, names.project), latest);
    // Packs project and branch ids into one key, as a branch name may occur in several projects.
    // The casts through uint32_t stop a branch of -1 from spreading its sign into the project
    // half: project 3 with branch -1 gives 0x00000003FFFFFFFF.
    const uint64_t pair =
        (static_cast<uint64_t>(static_cast<uint32_t>(names.project)) << 32) | static_cast<uint32_t>(names.branch);
    raise(slot(branches, branchLatest, pair), latest);
}

// Positions in bySet are indexes into `keys`, so these must be the tallied cube's keys or an
// extension of them. Unused sets are skipped, so names without any rows do not become options.
FilterOptionsBuilder::Rollup FilterOptionsBuilder::Rollup::of(const Tally& tally, const FactCube::Keys& keys) {
    Rollup rollup;
    for (size_t set = 0; set < tally.bySet.size(); ++set)
        if (const Tally::SetSums& sums = tally.bySet[set]; sums.used) rollup.add(keys.names[set], sums.turns, sums.latest);
    rollup.firstQuarter = tally.firstQuarter;
    rollup.lastQuarter = tally.lastQuarter;
    return rollup;
}

// Adds rows directly, with index lookups for each one, which suits a short range such as the
// cache's tail. Keys may be numbered in another order than by way of a tally, but build() sorts
// its lists, so that does not show.
void FilterOptionsBuilder::Rollup::add(const FactCube& cube, size_t begin, size_t end) {
    auto at = cube.rows().at(begin);
    for (size_t index = begin; index < end; ++index, ++at) {
        const FactCube::Row& row = *at;
        // As the tally sums a set: from 0, so a row's quarter counts only when it is later.
        add(cube.names(row), row.measure.turns(), std::max<int64_t>(0, row.quarterHour));
        firstQuarter = firstQuarter ? std::min<int64_t>(*firstQuarter, row.quarterHour) : row.quarterHour;
        lastQuarter = lastQuarter ? std::max<int64_t>(*lastQuarter, row.quarterHour) : row.quarterHour;
    }
}

// The cube serves only to turn ids into names; counts and quarters come from `rollup`, whose ids
// must be those of this cube's interner.
FilterOptions FilterOptionsBuilder::build(const FactCube& cube, const Rollup& rollup, const ZoneClock& clock,
                                          const PriceBook& book) {
    Pricer pricer(book);
    const IdIndex& models = rollup.models;
    const IdIndex& projects = rollup.projects;
    const std::optional<int64_t>& firstQuarter = rollup.firstQuarter;
    const std::optional<int64_t>& lastQuarter = rollup.lastQuarter;

    const NameInterner& interner = cube.interner();
    FilterOptions options;

    struct RankedModel {
        ModelOption option;
        int rank = 0;
    };
    std::vector<RankedModel> ranked;
    ranked.reserve(models.size());
    for (size_t index = 0; index < models.size(); ++index) {
        const std::string name(interner.name(models.keys()[index]));
        ranked.push_back(RankedModel{ModelOption{name, ModelFamily::of(name), pricer.rates(name).has_value(),
                                                 rollup.modelTurns[index]},
                                     ModelFamily::rank(name)});
    }
    // Costed models come first whatever their rank: a costed one of rank 5 precedes an uncosted
    // one of rank 1. Within each group the lower rank wins, then the name.
    std::sort(ranked.begin(), ranked.end(), [](const RankedModel& a, const RankedModel& b) {
        if (a.option.isCosted != b.option.isCosted) return a.option.isCosted;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.option.name < b.option.name;
    });
    for (RankedModel& model : ranked) options.models.push_back(std::move(model.option));

    std::vector<std::vector<std::pair<int64_t, std::string_view>>> branchesOf(projects.size());
    // insert() serves as the lookup and needs a mutable index, hence the copy. Each pair's project
    // was entered in the rollup together with the pair, so no new number can arise that would lie
    // outside branchesOf.
    IdIndex projectNumbers = projects;
    for (size_t index = 0; index < rollup.branches.size(); ++index) {
        const uint64_t pair = rollup.branches.keys()[index];
        const uint32_t project = projectNumbers.insert(static_cast<int32_t>(static_cast<uint32_t>(pair >> 32))).first;
        branchesOf[project].emplace_back(rollup.branchLatest[index],
                                         interner.name(static_cast<int32_t>(static_cast<uint32_t>(pair))));
    }
    for (size_t index = 0; index < projects.size(); ++index) {
        std::vector<std::pair<int64_t, std::string_view>>& ofProject = branchesOf[index];
        // Newest first; branches of one quarter by name, so the order does not follow the hash table.
        std::sort(ofProject.begin(), ofProject.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first > b.first;
            return a.second < b.second;
        });
        ProjectOption option;
        option.name = interner.name(projects.keys()[index]);
        for (const auto& branch : ofProject) option.branches.emplace_back(branch.second);
        // Activity is known to the quarter hour only: a latest turn at 2,000,000 ms lies in
        // quarter 2 and is given as 1,800,000.
        option.lastActive = QuarterHours::start(rollup.projectLatest[index]);
        options.projects.push_back(std::move(option));
    }
    // Times rounded to quarters can tie, and the name then settles the order.
    std::sort(options.projects.begin(), options.projects.end(), [](const ProjectOption& a, const ProjectOption& b) {
        if (a.lastActive != b.lastActive) return a.lastActive > b.lastActive;
        return a.name < b.name;
    });

    // Both quarters are set by the same rows, so testing one is enough. Without rows the dates
    // stay unset.
    if (firstQuarter) {
        options.firstDate = clock.localDate(QuarterHours::start(*firstQuarter));
        options.lastDate = clock.localDate(QuarterHours::start(*lastQuarter));
    }
    return options;
}

FilterOptions FilterOptionsCache::options(const FactCube& cube, const ZoneClock& clock, const PriceBook& book) {
    // Comparing the identity of the shared parts replaces comparing their contents, which works
    // because the parts are immutable.
    const bool sameRows = sameOwner(rows_, cube.sharedRows()) && sameOwner(interner_, cube.sharedInterner()) &&
                          sameOwner(keys_, cube.sharedKeys());
    if (sameRows && clock_ && *clock_ == clock && book_ && *book_ == book) return options_;
    // When only the clock or the price book changed, all_ still holds and just the build at the
    // end is repeated.
    if (!sameRows) {
        const FactCube::RowSet& rows = cube.rows();
        const size_t sets = cube.keys().names.size();
        // The rows a refresh of this cube will keep: those before its refresh quarter (rows are
        // in time order). A tally of them serves every refresh that keeps at least as many.
        const auto keepable = static_cast<size_t>(
            std::partition_point(rows.begin(), rows.end(),
                                 [&](const FactCube::Row& row) { return row.quarterHour < cube.refreshFromQuarter(); }) -
            rows.begin());
        // The kept tally can be continued if this cube extends the very rows it was made from, and
        // if its rows are all among both the kept rows and those before the new refresh quarter.
        // The test needs rows_ to name the earlier rows still, so rows_ is replaced only further
        // down.
        const bool carried = sameOwner(cube.lineage().earlierRows, rows_) && prefixRows_ <= cube.lineage().keptRows &&
                             prefixRows_ <= keepable;
        if (!carried) {
            prefix_ = FilterOptionsBuilder::Tally{};
            prefixRows_ = 0;
        }
        // Tallies just the rows that became keepable: with 900 tallied and 950 keepable, rows 900
        // to 949 are added. A tally that was not carried must come through here even when nothing
        // is keepable, or prefixSums_ would still describe the former rows.
        if (!carried || prefixRows_ != keepable) {
            prefix_.add(rows, prefixRows_, keepable, sets);
            prefixRows_ = keepable;
            prefixSums_ = FilterOptionsBuilder::Rollup::of(prefix_, cube.keys());
        }
        // The rows from `keepable` on go into a copy, because the next refresh may replace them
        // and sums cannot be taken back out of a rollup.
        all_ = prefixSums_;
        all_.add(cube, keepable, rows.size());
        rows_ = cube.sharedRows();
        interner_ = cube.sharedInterner();
        keys_ = cube.sharedKeys();
    }
    options_ = FilterOptionsBuilder::build(cube, all_, clock, book);
    clock_ = clock;
    book_ = book;
    return options_;
}

void to_json(json::Json& out, const ModelOption& value) {
    out = json::Json{{"name", value.name}, {"isCosted", value.isCosted}, {"turns", value.turns}};
    json::putOptional(out, "family", value.family);
}

void from_json(const json::Json& in, ModelOption& value) {
    value.name = json::requireString(in, "name");
    value.family = json::optionalString(in, "family");
    value.isCosted = json::requireBool(in, "isCosted");
    value.turns = json::requireInt64(in, "turns");
}

// lastActive is written by instantToJson and read back by instantFromJson, so a change of its form
// has to be made in both directions.
void to_json(json::Json& out, const ProjectOption& value) {
    out = json::Json{{"name", value.name}, {"branches", value.branches}, {"lastActive", instantToJson(value.lastActive)}};
}

void from_json(const json::Json& in, ProjectOption& value) {
    value.name = json::requireString(in, "name");
    value.branches = json::requireStringList(in, "branches");
    value.lastActive = detail::instantFromJson(json::require(in, "lastActive"), "lastActive");
}

void to_json(json::Json& out, const FilterOptions& value) {
    out = json::Json{{"models", value.models}, {"projects", value.projects}};
    json::putOptional(out, "firstDate", value.firstDate);
    json::putOptional(out, "lastDate", value.lastDate);
}

void from_json(const json::Json& in, FilterOptions& value) {
    value.models = json::require(in, "models").get<std::vector<ModelOption>>();
    value.projects = json::require(in, "projects").get<std::vector<ProjectOption>>();
    // Clears dates left from an earlier use of `value`, since a missing or null field assigns
    // nothing below.
    value.firstDate.reset();
    value.lastDate.reset();
    if (const auto it = in.find("firstDate"); it != in.end() && !it->is_null()) value.firstDate = it->get<LocalDate>();
    if (const auto it = in.find("lastDate"); it != in.end() && !it->is_null()) value.lastDate = it->get<LocalDate>();
}

}  // namespace quendar::core

using namespace quendar::core;
using quendar::core::detail::hashMixValue;

// Whether there is a family is mixed in before the family itself, so that its absence also leaves
// a mark in the hash.
size_t std::hash<ModelOption>::operator()(const ModelOption& value) const noexcept {
    size_t h = std::hash<std::string>{}(value.name);
    h = hashMixValue(h, value.family.has_value());
    if (value.family) h = hashMixValue(h, *value.family);
    h = hashMixValue(h, value.isCosted);
    return hashMixValue(h, value.turns);
}

// Branches are mixed in list order, so the same branches in another order generally hash
// differently.
size_t std::hash<ProjectOption>::operator()(const ProjectOption& value) const noexcept {
    size_t h = std::hash<std::string>{}(value.name);
    for (const std::string& branch : value.branches) h = hashMixValue(h, branch);
    return hashMixValue(h, value.lastActive);
}

// Each date is preceded by its presence flag, so a lone first date and a lone last date of the
// same day are mixed in differently.
size_t std::hash<FilterOptions>::operator()(const FilterOptions& value) const noexcept {
    size_t h = 0;
    for (const ModelOption& model : value.models) h = hashMixValue(h, model);
    for (const ProjectOption& project : value.projects) h = hashMixValue(h, project);
    h = hashMixValue(h, value.firstDate.has_value());
    if (value.firstDate) h = hashMixValue(h, *value.firstDate);
    h = hashMixValue(h, value.lastDate.has_value());
    if (value.lastDate) h = hashMixValue(h, *value.lastDate);
    return h;
}
