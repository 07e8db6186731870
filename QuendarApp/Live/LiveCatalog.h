#pragma once
// The live provider's reference data and scan records: the model catalog from the data's filter
// options, a core scan summary and progress as the application shows them, and the trace text of
// a finished scan.

#include <cstdint>
#include <string>

#include "Cube/FilterOptions.h"
#include "Data/ModelCatalog.h"
#include "Data/ScanRecords.h"
#include "Ingest/ScanSummary.h"

namespace quendar::app {

struct LiveCatalog {
    LiveCatalog() = delete;

    // Models in the options' order (labelled from their names), project names in order, each
    // project's branches (the first entry of a repeated name wins), the first and last days.
    static Catalog make(const core::FilterOptions& options, int64_t now);
};

struct LiveScanMapping {
    LiveScanMapping() = delete;

    // Appended and rewritten files count together as updated; finishedAt is start plus duration.
    static ScanSummary summary(const core::ScanSummary& summary);
    static ScanProgress progress(const core::ScanProgress& progress);
};

struct LiveTraceText {
    LiveTraceText() = delete;

    // "files=12 new=1 appended=2 rewritten=0 unchanged=9 turnsAdded=40 turnsUpdated=3 sessions=2
    // bytes=812 issues=0 duration=0.84s".
    static std::string scan(const core::ScanSummary& summary);
};

}  // namespace quendar::app
