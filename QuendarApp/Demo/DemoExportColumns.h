#pragma once
// The export columns of demo mode over the application's own row records: the same titles in the
// same order as the live tables, so an export has one shape whichever provider made it. Cells the
// demo records cannot fill stay empty.

#include <vector>

#include "Data/ActivityRecords.h"
#include "Data/AgentRecords.h"
#include "Data/ModelsRecords.h"
#include "Data/OverviewRecords.h"
#include "Data/ProjectsRecords.h"
#include "Data/SessionRecords.h"
#include "Data/ToolsRecords.h"
#include "Foundation/ExportTable.h"
#include "Foundation/ZoneClock.h"
#include "Support/TableExport.h"

namespace quendar::app {

struct DemoExportColumns {
    DemoExportColumns() = delete;

    static const std::vector<CSVColumn<ModelUsageRow>>& models();
    static const std::vector<CSVColumn<DailyUsage>>& daily();
    static const std::vector<CSVColumn<HourlyActivity>>& hourly();
    static const std::vector<CSVColumn<ProjectRow>>& projects();
    static const std::vector<CSVColumn<BranchRow>>& branches();
    static const std::vector<CSVColumn<AgentTypeUsage>>& agentTypes();
    static const std::vector<CSVColumn<ToolUsage>>& tools();

    // Their date-time column is titled with the zone's offsets over the rows' dates.
    static core::ExportTable sessions(const std::vector<SessionRow>& rows, const core::TimeZone& zone);
    static core::ExportTable agentRuns(const std::vector<AgentRunRow>& rows, const core::TimeZone& zone);
};

}  // namespace quendar::app
