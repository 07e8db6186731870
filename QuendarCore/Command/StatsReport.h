#pragma once
// The `stats` report: the first and last day with data, all-time totals, spend by model, the top
// five projects and the average calendar day of the last 30 days.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Command/CommandArguments.h"
#include "Command/CommandContext.h"
#include "Cube/UsageRows.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"

namespace quendar::core {

class UsageService;

// Per calendar day over the last `days` days (always 30), idle days included.
struct DailyAverage {
    int64_t days = 30;
    int64_t activeDays = 0;
    double cost = 0;
    double tokens = 0;
    double turns = 0;

    friend bool operator==(const DailyAverage&, const DailyAverage&) = default;
};

struct StatsReport {
    std::optional<LocalDate> firstDate;
    std::optional<LocalDate> lastDate;
    UsageTotals totals;
    std::vector<ModelUsage> models;
    std::vector<ProjectUsage> topProjects;  // at most five, by cost
    DailyAverage last30Days;

    friend bool operator==(const StatsReport&, const StatsReport&) = default;
};

void to_json(json::Json& out, const DailyAverage& average);
void from_json(const json::Json& in, DailyAverage& average);
void to_json(json::Json& out, const StatsReport& report);
void from_json(const json::Json& in, StatsReport& report);

namespace ReportCommands {

int32_t stats(const CommandArguments& arguments, const CommandContext& context);
StatsReport statsReport(UsageService& service, const CommandContext& context);
void printStats(const StatsReport& report, const LocalDate& first, const LocalDate& last,
                const CommandContext& context);
// The lines printStats() writes, without line feeds.
std::vector<std::string> statsLines(const StatsReport& report, const LocalDate& first, const LocalDate& last,
                                    const std::string& timeZone);

}  // namespace ReportCommands

}  // namespace quendar::core
