/*
 * Turns core records into the application's own by copying fields, without asking the service for
 * anything or keeping state. The live provider calls it on both sides of a scan: progress while it
 * runs, then the trace text and the summary from the same core result. The catalog is built
 * separately, from filter options the provider has already read.
 */
#include "Live/LiveCatalog.h"

#include "Data/CoreBridge.h"

#include "Foundation/Formatting.h"
#include "Foundation/Saturating.h"
#include "Live/LiveQuery.h"

namespace quendar::app {

Catalog LiveCatalog::make(const core::FilterOptions& options, int64_t now) {
    Catalog catalog;
    catalog.models.reserve(options.models.size());
    // Labels are made with an empty ModelNames, because the provider builds its real name table
    // from the catalog returned here.
    for (const core::ModelOption& model : options.models)
        catalog.models.push_back(LiveConvert::model(model.name, model.isCosted, ModelNames()));
    // Needs the complete list, so it runs after the loop and not model by model.
    ModelNaming::keepNamesApart(catalog.models);
    catalog.projects.reserve(options.projects.size());
    for (const core::ProjectOption& project : options.projects) {
        catalog.projects.push_back(project.name);
        // A repeated project name is still pushed to projects again; just its branches are taken
        // from the first entry.
        catalog.branches.try_emplace(project.name, project.branches);
    }
    if (options.firstDate) catalog.earliestDay = CalendarDay::from(*options.firstDate);
    if (options.lastDate) catalog.latestDay = CalendarDay::from(*options.lastDate);
    catalog.now = now;
    return catalog;
}

ScanSummary LiveScanMapping::summary(const core::ScanSummary& summary) {
    ScanSummary result;
    result.newFiles = summary.newFiles;
    // With 2 appended and 1 rewritten file this gives 3. The trace text below keeps the two counts
    // apart.
    result.updatedFiles = core::saturatingAdd(summary.updatedFiles, summary.rewrittenFiles);
    result.unchangedFiles = summary.unchangedFiles;
    result.turnsAdded = summary.turnsAdded;
    result.turnsUpdated = summary.turnsUpdated;
    result.sessionsTouched = summary.sessionsTouched;
    result.duration = summary.duration;
    // The duration is in seconds and the start in milliseconds. The cast drops the fraction:
    // 0.8479 s adds 847 ms.
    result.finishedAt = summary.startedAt + static_cast<int64_t>(summary.duration * 1000.0);
    return result;
}

ScanProgress LiveScanMapping::progress(const core::ScanProgress& progress) {
    return ScanProgress{progress.filesDone, progress.filesTotal, progress.bytesDone, progress.bytesTotal};
}

std::string LiveTraceText::scan(const core::ScanSummary& summary) {
    using core::saturatingAdd;
    // The total is worked out here from the four file counts, for example 1 + 2 + 0 + 9 = 12, and
    // saturates instead of overflowing.
    const int64_t files = saturatingAdd(saturatingAdd(summary.newFiles, summary.updatedFiles),
                                        saturatingAdd(summary.rewrittenFiles, summary.unchangedFiles));
    auto pair = [](const char* key, int64_t value) { return std::string(key) + "=" + std::to_string(value) + " "; };
    return pair("files", files) + pair("new", summary.newFiles) + pair("appended", summary.updatedFiles) +
           pair("rewritten", summary.rewrittenFiles) + pair("unchanged", summary.unchangedFiles) +
           pair("turnsAdded", summary.turnsAdded) + pair("turnsUpdated", summary.turnsUpdated) +
           pair("sessions", summary.sessionsTouched) + pair("bytes", summary.bytesRead) +
           pair("issues", static_cast<int64_t>(summary.issues.size())) + "duration=" +
           core::Formatting::fixed(summary.duration, 2) + "s";
}

}  // namespace quendar::app
