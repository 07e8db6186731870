#pragma once
// How the tools screen and the tool inspector are read from the core's tool, depth, totals and
// API-error reports, with the labels the screen shows for effort levels, entry points and errors.

#include <string>
#include <vector>

#include "Analyses/ApiErrors.h"
#include "Analyses/DepthMetrics.h"
#include "Analytics/ToolAnalytics.h"
#include "Analytics/ToolUsers.h"
#include "Cube/UsageRows.h"
#include "Data/ResolvedRange.h"
#include "Data/ToolsRecords.h"

namespace quendar::app {

struct ToolsMapping {
    ToolsMapping() = delete;

    static ToolsData make(const ResolvedRange& range, const core::ToolAnalytics& tools, const core::DepthMetrics& depth,
                          const core::UsageTotals& totals, const std::vector<core::APIErrorEvent>& errors);

    // "Failed response" or "Retried request", with " (HTTP <status>)" when the event has one.
    static std::string errorLabel(const core::APIErrorEvent& event);
    // One row per label: count, latest time; most first, then by label.
    static std::vector<ApiErrorRow> apiErrors(const std::vector<core::APIErrorEvent>& events);
    // "Low" ... "Max" for the known levels, else the value with its first letter upper-cased;
    // "Not recorded" for the empty value.
    static std::string effortLabel(const std::string& effort);
    // "Terminal", "Desktop app", "SDK", "IDE extension", "Xcode" by the lower-cased value's
    // prefix, else the value as it is; "Not recorded" for the empty value.
    static std::string entryPointLabel(const std::string& entryPoint);

    // The core's selector for a tool reference (the detail only for built-in tools).
    static core::ToolSelector selector(const ToolRef& tool);
    static ToolUsersData users(const ToolRef& tool, const core::ToolUsers& users);
};

}  // namespace quendar::app
