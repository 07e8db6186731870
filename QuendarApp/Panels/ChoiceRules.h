#pragma once
// The rules of the filters panel's model, project and branch sections: whether a row is ticked,
// the whole filter a tick stages, which rows are listed, and the amount beside each row. Pure
// functions of the editing filter, the catalog and the loaded facets (nullptr until loaded).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Data/FilterFacets.h"
#include "Data/ModelCatalog.h"
#include "Data/UsageFilter.h"

namespace quendar::app {

struct ModelChoices {
    ModelChoices() = delete;

    static bool isOn(const UsageFilter& editing, const std::string& id);
    // Ticking the last missing catalog model returns to "every model" (absent), never a full set.
    static UsageFilter setting(const UsageFilter& editing, const std::string& id, bool on,
                               const std::vector<ModelInfo>& catalog);
    static UsageFilter all(const UsageFilter& editing);
    static UsageFilter none(const UsageFilter& editing);
    // The cost, the compact token count of an unpriced model, or nothing before facets load.
    static std::optional<std::string> detail(const ModelInfo& model, const FilterFacets* facets);
    // The model id, with a note when the price book does not price it.
    static std::string help(const ModelInfo& model);
};

struct ProjectChoices {
    ProjectChoices() = delete;

    // Projects listed while collapsed (besides chosen ones) and the count from which a
    // "Show all" button appears.
    static constexpr size_t topCount = 8;

    // The search without surrounding space separators and tabs (line breaks stay).
    static std::string trimmedSearch(const std::string& search);
    static bool isSearching(const std::string& search);
    // The catalog projects containing the search (case ignored), highest spend first.
    static std::vector<std::string> matching(const std::vector<std::string>& projects, const std::string& search,
                                             const FilterFacets* facets);
    // Searching or expanded: every match; else the top ones plus every chosen match, in order.
    static std::vector<std::string> listed(const std::vector<std::string>& matching, bool searching, bool showsAll,
                                           const NameSet& chosen);
    // The show-all button's title, or nothing when it is not shown.
    static std::optional<std::string> toggleTitle(bool searching, bool showsAll, size_t matchingCount);
    // "3 of 40 projects" or "All 40 projects counted".
    static std::string selectionText(size_t chosen, size_t total);
    // What the section says when no row is listed.
    static std::string emptyText(const std::string& search, size_t catalogCount);

    static bool isOn(const UsageFilter& editing, const std::string& name);
    // A change of the project set also clears the branches, in the same edit.
    static UsageFilter setting(const UsageFilter& editing, const std::string& name, bool on);
    static UsageFilter cleared(const UsageFilter& editing);
};

struct BranchChoices {
    BranchChoices() = delete;

    // The project's branches in the catalog's order, then chosen branches it does not list.
    static std::vector<std::string> choices(const Catalog& catalog, const std::string& project,
                                            const NameSet& chosen);
    // "No branch" for the empty name.
    static std::string title(const std::string& name);
    static bool isOn(const UsageFilter& editing, const std::string& name);
    static UsageFilter setting(const UsageFilter& editing, const std::string& name, bool on);
    static UsageFilter cleared(const UsageFilter& editing);
};

// A project's or branch's amount: its cost (an absent cost as 0), "—" without an entry, nothing
// before the facets load.
std::optional<std::string> amountDetail(const std::map<std::string, FilterFacets::Amount>& amounts,
                                        const std::string& name, const FilterFacets* facets);

}  // namespace quendar::app
