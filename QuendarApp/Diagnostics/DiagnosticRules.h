#pragma once
// What the screen bench and the UI tour share: the three filter variants each screen is timed
// under, the choice of the largest session, and elapsed time as whole milliseconds.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Data/ModelCatalog.h"
#include "Data/SessionRecords.h"
#include "Data/UsageFilter.h"

namespace quendar::app {

struct FilterVariant {
    std::string name;  // "all", "one-project", "all-again"
    UsageFilter filter;

    friend bool operator==(const FilterVariant&, const FilterVariant&) = default;
};

namespace DiagnosticRules {

// "all", the same narrowed to the catalog's first project (its branches dropped; "all" again when
// the catalog lists none), and "all-again", from the given "all" filter.
std::vector<FilterVariant> variants(const UsageFilter& all, const Catalog& catalog);
// The bench's "all": the standard filter.
std::vector<FilterVariant> benchVariants(const Catalog& catalog);
// The tour's "all": the current filter over the last 30 days, every model and every project (its
// branches kept only when it named no project).
UsageFilter tourAll(const UsageFilter& current);

// The row with the most turns; on a tie the first listed.
std::optional<size_t> largestSession(const std::vector<SessionRow>& rows);

// Whole milliseconds, a partial millisecond dropped.
int64_t wholeMilliseconds(std::chrono::nanoseconds elapsed);

// One memory line of the screen bench: "bench memory <name>: <MB> MB goal<=<goal> MB ok" (or
// "MISSED"), megabytes of 1,000,000 bytes from the kernel's KiB.
std::string memoryLine(const std::string& name, int64_t kibibytes, double goalMegabytes);

// Whether `path` is `folder` or lies beneath it, by their names alone (both absolute, with links
// already resolved): "/a/bc" is not beneath "/a/b".
bool within(const std::filesystem::path& folder, const std::filesystem::path& path);
// Why the bench's window, live and memory phases may not run: the database or a log folder
// outside the scratch folder, or no log folder given (the saved ones are the user's); none when
// they may. Every path absolute, with links resolved.
std::optional<std::string> scratchRefusal(const std::filesystem::path& scratch, const std::filesystem::path& database,
                                          const std::optional<std::vector<std::filesystem::path>>& logRoots);

}  // namespace DiagnosticRules

}  // namespace quendar::app
