#pragma once
// The `today` and `week` reports: today's usage by model, and the last seven days by day and by
// model, with totals, sessions, subagents and cache, as text tables or one JSON document.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Command/CommandArguments.h"
#include "Command/CommandContext.h"
#include "Cube/DailyReports.h"
#include "Cube/UsageRows.h"
#include "Foundation/DateRange.h"
#include "Foundation/JsonFwd.h"

namespace quendar::core {

struct PeriodReport {
    DateRange range;
    std::string timeZone;  // the zone's identifier, e.g. Europe/Berlin
    UsageTotals totals;
    double cacheHitRate = 0;  // cache read / (input + cache read), 0 without either
    std::vector<ModelUsage> models;
    std::optional<std::vector<DailyUsage>> days;  // the week report only

    friend bool operator==(const PeriodReport&, const PeriodReport&) = default;
};

void to_json(json::Json& out, const PeriodReport& report);
void from_json(const json::Json& in, PeriodReport& report);

namespace ReportCommands {

int32_t today(const CommandArguments& arguments, const CommandContext& context);
int32_t week(const CommandArguments& arguments, const CommandContext& context);

// The model table: one row per model, then the "Total" row.
void printModels(const PeriodReport& report, const CommandContext& context);
// Sessions, subagents, cache, unpriced turns and the estimate note.
void printFooter(const PeriodReport& report, const CommandContext& context);

// The lines printModels() and printFooter() write, without line feeds.
std::vector<std::string> modelLines(const PeriodReport& report);
std::vector<std::string> footerLines(const PeriodReport& report);

// cacheRead / (input + cacheRead) of the totals; 0 when that sum is below 1.
double cacheHitRate(const UsageTotals& totals);

}  // namespace ReportCommands

}  // namespace quendar::core
