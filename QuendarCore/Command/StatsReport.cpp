/*
 * Builds the all-time report in two stages: statsReport() gathers the figures, and statsLines() or
 * the JSON functions give them a form. The service's loads are narrowed first, then the first and
 * last days are found, since the all-time range is resolved from them. The heavier queries run in
 * two parallel groups, the second relying on the view prepared by the first. Printing borrows the
 * table columns and modelLines() of the period reports, so the tables match across commands.
 */
#include "Command/StatsReport.h"

#include <tuple>

#include "Command/CommandError.h"
#include "Command/QuendarCommand.h"
#include "Command/TerminalTable.h"
#include "Command/TodayWeekReports.h"
#include "Foundation/DateRange.h"
#include "Foundation/Formatting.h"
#include "Foundation/JSONExport.h"
#include "Foundation/Saturating.h"
#include "Foundation/TaskSupport.h"
#include "Foundation/UsageFilter.h"
#include "Service/UsageService.h"

namespace quendar::core {

// The keys here and in the from_json() below must stay the same, or a written report can't be read
// back.
void to_json(json::Json& out, const DailyAverage& average) {
    out = json::Json{{"days", average.days},
                     {"activeDays", average.activeDays},
                     {"cost", average.cost},
                     {"tokens", average.tokens},
                     {"turns", average.turns}};
}

void from_json(const json::Json& in, DailyAverage& average) {
    average.days = json::requireInt64(in, "days");
    average.activeDays = json::requireInt64(in, "activeDays");
    average.cost = json::requireDouble(in, "cost");
    average.tokens = json::requireDouble(in, "tokens");
    average.turns = json::requireDouble(in, "turns");
}

void to_json(json::Json& out, const StatsReport& report) {
    out = json::Json{{"totals", report.totals},
                     {"models", report.models},
                     {"topProjects", report.topProjects},
                     {"last30Days", report.last30Days}};
    json::putOptional(out, "firstDate", report.firstDate);
    json::putOptional(out, "lastDate", report.lastDate);
}

void from_json(const json::Json& in, StatsReport& report) {
    // A missing key and an explicit null both read as no date, so a report of an empty store can
    // be read back either way.
    auto optionalDate = [&in](const char* key) -> std::optional<LocalDate> {
        if (!in.contains(key) || in.at(key).is_null()) return std::nullopt;
        return in.at(key).get<LocalDate>();
    };
    report.firstDate = optionalDate("firstDate");
    report.lastDate = optionalDate("lastDate");
    report.totals = json::require(in, "totals").get<UsageTotals>();
    report.models = json::require(in, "models").get<std::vector<ModelUsage>>();
    report.topProjects = json::require(in, "topProjects").get<std::vector<ProjectUsage>>();
    report.last30Days = json::require(in, "last30Days").get<DailyAverage>();
}

namespace ReportCommands {

int32_t stats(const CommandArguments& arguments, const CommandContext& context) {
    if (!arguments.positionals.empty()) throw CommandError::unexpectedArgument(arguments.positionals.front());
    auto service = QuendarCommand::readService(context);
    QuendarCommand::warnAboutPrices(*service, context);
    // The report is complete before anything goes to standard output, so a query that throws
    // leaves it empty.
    StatsReport report = statsReport(*service, context);
    if (arguments.has("--json")) {
        context.standardOutput(JSONExport::string(report) + "\n");
    } else if (!report.firstDate || !report.lastDate || report.totals.usage.turns < 1) {
        context.standardOutput("No usage recorded yet. Run `quendarmeter scan` to read your logs.\n");
    } else {
        // Both dates are known to be set here, because the branch above took the case where either
        // is missing.
        printStats(report, *report.firstDate, *report.lastDate, context);
    }
    return 0;
}

StatsReport statsReport(UsageService& service, const CommandContext& context) {
    // Only usage is asked for: tool calls, agent runs and titles are not read.
    service.engine().narrowLoads({true, std::nullopt});
    StatsReport report;
    // Only the first and last days are needed: the filter choices' other tallies are not made.
    std::tie(report.firstDate, report.lastDate) = service.engine().firstAndLastDays(ZoneClock(context.timeZone));

    // Read once, so both ranges below agree on the day even if midnight passes during the queries.
    LocalDate today = context.today();
    UsageFilter allTime(resolve(RangePreset::allTime, today, report.firstDate, report.lastDate));
    // Both ends count, so going back 29 days gives 30: with today as 30 June, the range starts on
    // 1 June.
    UsageFilter last30(DateRange(LocalDate::fromDaysSinceEpoch(today.daysSinceEpoch() - 29), today));

    // The last 30 days' view is built and folded on a thread of its own while the view of all
    // time is made. Its reports share that view, which threads asking at once would each make:
    // once it is made, the totals, the models and the projects are folded side by side.
    std::vector<DailyUsage> days30;
    // The two tasks share no result variable: one fills days30, the other prepares the view inside
    // the service. The next group must wait for this one, or its three reports would each find the
    // view not yet made.
    detail::runTogether({[&] { days30 = service.daily(last30, context.timeZone); },
                         [&] { service.prepareView(allTime, context.timeZone); }});
    std::vector<ProjectUsage> projects;
    // Each task writes its own target, a separate report field or the local list, so the results
    // need no lock.
    detail::runTogether({[&] { report.totals = service.totals(allTime, context.timeZone); },
                         [&] { report.models = service.models(allTime, context.timeZone); },
                         [&] { projects = service.projects(allTime, ProjectRanking::cost, context.timeZone); }});
    UsageMeasure sum30;
    int64_t activeDays = 0;
    for (const DailyUsage& day : days30) {
        sum30 += day.usage;
        // Days without turns add nothing to the sum and aren't counted as active, but they still
        // weigh on the averages below.
        if (day.usage.turns > 0) ++activeDays;
    }
    // The projects were asked for ranked by cost, so cutting the tail keeps the five costliest; a
    // shorter list stays as it is.
    if (projects.size() > 5) projects.resize(5);
    report.topProjects = std::move(projects);
    // Divided by 30 calendar days, not by activeDays: a cost of 60 spread over 10 active days
    // gives 2 a day, not 6. The 30 must match the length of the last30 range.
    report.last30Days = DailyAverage{30, activeDays, sum30.cost / 30.0, static_cast<double>(sum30.tokens.total()) / 30.0,
                                     static_cast<double>(sum30.turns) / 30.0};
    return report;
}

// Takes the dates as plain values, so the caller has to settle beforehand that both exist.
std::vector<std::string> statsLines(const StatsReport& report, const LocalDate& first, const LocalDate& last,
                                    const std::string& timeZone) {
    const UsageMeasure& usage = report.totals.usage;
    const UsageMeasure& subagents = report.totals.subagentUsage;
    std::vector<std::string> lines{"All time, " + first.description() + " to " + last.description()};

    using Alignment = TextTable::Alignment;
    // Values are left-aligned because several carry a note in brackets, which would spoil a
    // right-aligned column of numbers.
    TextTable totals{
        {{"Totals", Alignment::left}, {"", Alignment::left}},
        {
            {"Sessions", Formatting::grouped(report.totals.sessions)},
            {"Turns", Formatting::grouped(usage.turns) + " (" + Formatting::grouped(subagents.turns) + " by subagents)"},
            {"Input tokens", Formatting::compact(usage.tokens.input)},
            {"Output tokens", Formatting::compact(usage.tokens.output)},
            {"Cache read", Formatting::compact(usage.tokens.cacheRead) + " (billed below the input rate)"},
            {"Cache write", Formatting::compact(usage.tokens.cacheWrite) + " (billed above the input rate)"},
            {"Subagent tokens", Formatting::compact(subagents.tokens.total()) + " (included above)"},
            {"Estimated cost", Formatting::cost(usage)},
        },
    };
    auto append = [&lines](const std::vector<std::string>& more) { lines.insert(lines.end(), more.begin(), more.end()); };
    append(totals.render());
    lines.emplace_back();

    // Wraps the figures as a period report to reuse modelLines(), which reads just the models and
    // the totals. The 0 fills the cache hit rate and the last value leaves out the days; neither
    // shows up in the table.
    PeriodReport models{DateRange(first, last), timeZone, report.totals, 0, report.models, std::nullopt};
    append(modelLines(models));
    lines.emplace_back();

    TextTable projects{UsageColumns::columns("Top projects"), {}};
    for (const ProjectUsage& project : report.topProjects) {
        projects.rows.push_back(UsageColumns::cells(project.project, project.usage));
    }
    append(projects.render());
    lines.emplace_back();

    const DailyAverage& average = report.last30Days;
    // The token average is fractional, so it is clamped to an integer for the compact form, while
    // turns keep one decimal: 45 turns in 30 days show as 1.5.
    lines.push_back("  Last 30 days, per calendar day: " + Formatting::currency(average.cost) + ", " +
                    Formatting::compact(clampingInt64(average.tokens)) + " tokens, " +
                    Formatting::fixed(average.turns, 1) + " turns (" + std::to_string(average.activeDays) +
                    " active days)");
    lines.push_back("  Costs are estimates at public API rates.");
    return lines;
}

void printStats(const StatsReport& report, const LocalDate& first, const LocalDate& last,
                const CommandContext& context) {
    std::string text;
    for (const std::string& line : statsLines(report, first, last, context.timeZone.identifier())) text += line + "\n";
    context.standardOutput(text);
}

}  // namespace ReportCommands

}  // namespace quendar::core
