/*
 * Pure rules that work only on their arguments: filters to time, a session to open, and the
 * wording and limits of the bench. The bench and the tour differ in the "all" filter they start
 * from and share variants() for the rest. Paths are judged by their text, without touching the
 * disk, so callers must resolve links first.
 */
#include "Diagnostics/DiagnosticRules.h"

#include <algorithm>
#include <cstdio>

namespace quendar::app::DiagnosticRules {

std::vector<FilterVariant> variants(const UsageFilter& all, const Catalog& catalog) {
    UsageFilter oneProject = all;
    if (!catalog.projects.empty()) {
        const NameSet chosen {catalog.projects.front()};
        // Branches belong to the project selection, so they are dropped when it changes and kept
        // when the filter already named exactly this project.
        if (chosen != oneProject.projects) oneProject.branches.clear();
        oneProject.projects = chosen;
    }
    return {FilterVariant {"all", all}, FilterVariant {"one-project", oneProject}, FilterVariant {"all-again", all}};
}

std::vector<FilterVariant> benchVariants(const Catalog& catalog) { return variants(UsageFilter::standard(), catalog); }

UsageFilter tourAll(const UsageFilter& current) {
    UsageFilter all = current;
    all.range = DateRangeSelection::preset(RangePreset::last30);
    all.models.reset();
    // Must come before the projects are cleared, since it asks whether there were any.
    if (!all.projects.empty()) all.branches.clear();
    all.projects.clear();
    return all;
}

std::optional<size_t> largestSession(const std::vector<SessionRow>& rows) {
    std::optional<size_t> largest;
    for (size_t index = 0; index < rows.size(); ++index)
        if (!largest || rows[index].turns > rows[*largest].turns) largest = index;
    return largest;
}

int64_t wholeMilliseconds(std::chrono::nanoseconds elapsed) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

std::string memoryLine(const std::string& name, int64_t kibibytes, double goalMegabytes) {
    const double megabytes = static_cast<double>(kibibytes) * 1024 / 1e6;
    char text[160];
    // The verdict uses the unrounded figure: 195400 KiB is 200.09 MB, so against a goal of 200 it
    // prints "200 MB" and still MISSED. A long name is cut to fit the buffer.
    std::snprintf(text, sizeof text, "bench memory %s: %.0f MB goal<=%.0f MB %s", name.c_str(), megabytes,
                  goalMegabytes, megabytes <= goalMegabytes ? "ok" : "MISSED");
    return text;
}

bool within(const std::filesystem::path& folder, const std::filesystem::path& path) {
    // "/a/b/" ends in an empty name; without it "/a/b/" and "/a/b" name one folder.
    const auto named = [](const std::filesystem::path& given) {
        std::vector<std::filesystem::path> names;
        // Normalizing first resolves "..", so "/a/b/../c" is compared as "/a/c" and is not beneath
        // "/a/b".
        for (const std::filesystem::path& name : given.lexically_normal())
            if (!name.empty()) names.push_back(name);
        return names;
    };
    const std::vector<std::filesystem::path> outer = named(folder);
    const std::vector<std::filesystem::path> inner = named(path);
    // The size test must come first, because std::equal reads as many names from inner as outer
    // has.
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

// The first rule broken supplies the message.
std::optional<std::string> scratchRefusal(const std::filesystem::path& scratch, const std::filesystem::path& database,
                                          const std::optional<std::vector<std::filesystem::path>>& logRoots) {
    const std::string where = " inside the scratch folder " + scratch.string();
    if (!logRoots) return "bench: the window, live and memory phases need --log-root folders" + where;
    // within() also accepts the folder itself, which a database file cannot be, hence the second
    // test; a log folder may be the scratch folder.
    if (!within(scratch, database) || database == scratch)
        return "bench: the database " + database.string() + " is not" + where;
    for (const std::filesystem::path& root : *logRoots)
        if (!within(scratch, root)) return "bench: the log folder " + root.string() + " is not" + where;
    return std::nullopt;
}

}  // namespace quendar::app::DiagnosticRules
