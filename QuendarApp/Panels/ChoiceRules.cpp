/*
 * Holds the rules behind the model, project and branch choices of a filter, plus the texts shown
 * beside them. Each edit copies the filter it is given and returns the changed copy, leaving the
 * caller's untouched. For projects, the search text is trimmed, matching() filters and orders the
 * names, and listed() shortens that result. Amounts come from the facets, which may be null.
 */
#include "Panels/ChoiceRules.h"

#include <QString>

#include <algorithm>

#include "Support/Fmt.h"

namespace quendar::app {

namespace {

// Tabs and Unicode spaces count, such as the no-break space; a newline does not.
bool isTrimmed(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

}  // namespace

// --- Models

bool ModelChoices::isOn(const UsageFilter& editing, const std::string& id) {
    // An absent set means every model is on, even one the catalog does not know.
    return !editing.models || editing.models->contains(id);
}

UsageFilter ModelChoices::setting(const UsageFilter& editing, const std::string& id, bool on,
                                  const std::vector<ModelInfo>& catalog) {
    NameSet all;
    for (const ModelInfo& model : catalog) all.insert(model.id);
    // "Every model" is spelled out as the catalog's ids first, so that one can be taken away: with
    // a, b and c in the catalog, switching b off gives {a, c}.
    NameSet current = editing.models.value_or(all);
    if (on) {
        current.insert(id);
    } else {
        current.erase(id);
    }
    UsageFilter edited = editing;
    // A set equal to the whole catalog goes back to absent, so a model that joins the catalog
    // later is on too. Switching b on again in {a, c} ends here.
    edited.models = current == all ? std::nullopt : std::optional<NameSet>(current);
    return edited;
}

UsageFilter ModelChoices::all(const UsageFilter& editing) {
    UsageFilter edited = editing;
    edited.models.reset();
    return edited;
}

UsageFilter ModelChoices::none(const UsageFilter& editing) {
    UsageFilter edited = editing;
    // An empty set is not the same as an absent one: here isOn() is false for every id.
    edited.models = NameSet{};
    return edited;
}

std::optional<std::string> ModelChoices::detail(const ModelInfo& model, const FilterFacets* facets) {
    if (!facets) return std::nullopt;
    auto found = facets->models.find(model.id);
    // Facets that lack the model mean zero use, shown in the unit the model is counted in; null
    // facets above mean no amount is known, so nothing is shown.
    if (found == facets->models.end()) return model.isCosted ? Fmt::currency(0) : std::string("0 tokens");
    if (found->second.cost) return Fmt::currency(*found->second.cost);
    return Fmt::compact(found->second.tokens) + " tokens";
}

std::string ModelChoices::help(const ModelInfo& model) {
    return model.isCosted ? model.id : model.id + " · no price-book entry, counted in tokens only";
}

// --- Projects

std::string ProjectChoices::trimmedSearch(const std::string& search) {
    // Trimming works on QChars because a UTF-8 space can take several bytes.
    const QString text = QString::fromStdString(search);
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmed(text[start])) ++start;
    while (end > start && isTrimmed(text[end - 1])) --end;
    return text.mid(start, end - start).toStdString();
}

bool ProjectChoices::isSearching(const std::string& search) { return !trimmedSearch(search).empty(); }

std::vector<std::string> ProjectChoices::matching(const std::vector<std::string>& projects, const std::string& search,
                                                  const FilterFacets* facets) {
    const QString query = QString::fromStdString(trimmedSearch(search));
    std::vector<std::string> found;
    for (const std::string& name : projects) {
        // The search matches anywhere in the name and ignores case; an empty query keeps every
        // project.
        if (query.isEmpty() || QString::fromStdString(name).contains(query, Qt::CaseInsensitive)) found.push_back(name);
    }
    // The order set here decides which projects listed() counts among the top ones.
    return (facets ? *facets : FilterFacets::empty()).projectsBySpend(std::move(found));
}

std::vector<std::string> ProjectChoices::listed(const std::vector<std::string>& matching, bool searching,
                                                bool showsAll, const NameSet& chosen) {
    if (searching || showsAll || matching.size() <= topCount) return matching;
    std::vector<std::string> shown;
    for (size_t index = 0; index < matching.size(); ++index) {
        // A chosen project below the cut stays visible so that it can be unticked. If only the one
        // at index topCount + 3 is chosen, the result has topCount + 1 names, with that one last.
        if (index < topCount || chosen.contains(matching[index])) shown.push_back(matching[index]);
    }
    return shown;
}

std::optional<std::string> ProjectChoices::toggleTitle(bool searching, bool showsAll, size_t matchingCount) {
    // The same limits as in listed(): no button where nothing would be hidden.
    if (searching || matchingCount <= topCount) return std::nullopt;
    if (showsAll) return "Show top " + std::to_string(topCount);
    return "Show all " + std::to_string(matchingCount) + " projects";
}

std::string ProjectChoices::selectionText(size_t chosen, size_t total) {
    // No chosen project means no restriction, so the text says that all are counted.
    if (chosen > 0) return std::to_string(chosen) + " of " + std::to_string(total) + " projects";
    return "All " + std::to_string(total) + " projects counted";
}

std::string ProjectChoices::emptyText(const std::string& search, size_t catalogCount) {
    if (catalogCount == 0) return "No projects yet";
    return "No project matches \u201C" + search + "\u201D";
}

bool ProjectChoices::isOn(const UsageFilter& editing, const std::string& name) {
    return editing.projects.contains(name);
}

// Ticking a project that is already ticked leaves the set equal, so the chosen branches survive.
UsageFilter ProjectChoices::setting(const UsageFilter& editing, const std::string& name, bool on) {
    UsageFilter edited = editing;
    if (on) {
        edited.projects.insert(name);
    } else {
        edited.projects.erase(name);
    }
    // Branches belong to the one chosen project; another project set makes them meaningless.
    if (edited.projects != editing.projects) edited.branches.clear();
    return edited;
}

UsageFilter ProjectChoices::cleared(const UsageFilter& editing) {
    UsageFilter edited = editing;
    // Must look at the projects before they are cleared. If none was chosen the project set does
    // not change, and the branches stay.
    if (!edited.projects.empty()) edited.branches.clear();
    edited.projects.clear();
    return edited;
}

// --- Branches

std::vector<std::string> BranchChoices::choices(const Catalog& catalog, const std::string& project,
                                                const NameSet& chosen) {
    std::vector<std::string> names;
    // A project the catalog has no branches for starts with an empty list.
    if (auto found = catalog.branches.find(project); found != catalog.branches.end()) names = found->second;
    // Chosen elsewhere (another project, an older catalog): still shown, so it can be unticked.
    for (const std::string& name : chosen) {
        // The catalog's order comes first; the search keeps a chosen branch from being listed
        // twice.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// Only the label changes; the filter still holds the empty name.
std::string BranchChoices::title(const std::string& name) { return name.empty() ? "No branch" : name; }

bool BranchChoices::isOn(const UsageFilter& editing, const std::string& name) {
    return editing.branches.contains(name);
}

UsageFilter BranchChoices::setting(const UsageFilter& editing, const std::string& name, bool on) {
    UsageFilter edited = editing;
    if (on) {
        edited.branches.insert(name);
    } else {
        edited.branches.erase(name);
    }
    return edited;
}

UsageFilter BranchChoices::cleared(const UsageFilter& editing) {
    UsageFilter edited = editing;
    edited.branches.clear();
    return edited;
}

std::optional<std::string> amountDetail(const std::map<std::string, FilterFacets::Amount>& amounts,
                                        const std::string& name, const FilterFacets* facets) {
    if (!facets) return std::nullopt;
    auto found = amounts.find(name);
    // No entry for the name shows the no-value mark, while an entry without a cost shows a zero
    // amount.
    if (found == amounts.end()) return std::string(Fmt::noValue);
    return Fmt::currency(found->second.cost.value_or(0));
}

}  // namespace quendar::app
