/*
 * Produces the usage reports for one day and for seven days from a shared path. today() and week()
 * pick a date range, periodReport() runs the queries for it, and the finished report becomes
 * either JSON or a list of lines. The text form is put together from modelLines() and
 * footerLines() and written in one go. Prices are checked for warnings before the report is built.
 * The date range, the loads and the queries use the context's time zone, so a day means a local
 * day.
 */
#include "Command/TodayWeekReports.h"

#include "Command/CommandError.h"
#include "Command/QuendarCommand.h"
#include "Command/TerminalTable.h"
#include "Foundation/Formatting.h"
#include "Foundation/JSONExport.h"
#include "Foundation/Saturating.h"
#include "Foundation/UsageFilter.h"
#include "Service/UsageService.h"

namespace quendar::core {

void to_json(json::Json& out, const PeriodReport& report) {
    out = json::Json{{"range", report.range},
                     {"timeZone", report.timeZone},
                     {"totals", report.totals},
                     {"cacheHitRate", report.cacheHitRate},
                     {"models", report.models}};
    // Set by the week report alone, so today's JSON carries no list of days.
    json::putOptional(out, "days", report.days);
}

void from_json(const json::Json& in, PeriodReport& report) {
    report.range = json::require(in, "range").get<DateRange>();
    report.timeZone = json::requireString(in, "timeZone");
    report.totals = json::require(in, "totals").get<UsageTotals>();
    report.cacheHitRate = json::requireDouble(in, "cacheHitRate");
    report.models = json::require(in, "models").get<std::vector<ModelUsage>>();
    // Cleared first, so reading into a report that already holds days doesn't keep them when the
    // key is missing or null.
    report.days.reset();
    if (in.contains("days") && !in.at("days").is_null()) report.days = in.at("days").get<std::vector<DailyUsage>>();
}

namespace ReportCommands {

namespace {

// Every query runs before anything is printed, so a failing one leaves standard output empty.
PeriodReport periodReport(UsageService& service, const CommandContext& context, const DateRange& range,
                          bool withDays) {
    // Only usage of these days is asked for: the rest of the store is not read.
    service.engine().narrowLoads({true, ZoneClock(context.timeZone).interval(range)});
    // One filter serves the queries below, so totals, models and days cover the same range.
    UsageFilter filter(range);
    PeriodReport report;
    report.range = range;
    report.timeZone = context.timeZone.identifier();
    report.totals = service.totals(filter, context.timeZone);
    // Derived from the totals just read, which therefore have to come first.
    report.cacheHitRate = cacheHitRate(report.totals);
    report.models = service.models(filter, context.timeZone);
    if (withDays) report.days = service.daily(filter, context.timeZone);
    return report;
}

// Joins the lines, each with its line feed, into one string, so a report reaches standard output
// in a single call.
void writeLines(const CommandContext& context, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    context.standardOutput(text);
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

}  // namespace

// Cache writes stay out of the ratio: 200 input and 600 cache-read tokens give 600 / 800 = 0.75,
// whatever was written.
double cacheHitRate(const UsageTotals& totals) {
    const TokenCounts& tokens = totals.usage.tokens;
    // The saturating sum stops at the integer limit where a plain one would overflow.
    int64_t cacheable = saturatingAdd(tokens.input, tokens.cacheRead);
    // Also keeps the division below from a zero divisor.
    if (cacheable < 1) return 0;
    return static_cast<double>(tokens.cacheRead) / static_cast<double>(cacheable);
}

int32_t today(const CommandArguments& arguments, const CommandContext& context) {
    if (!arguments.positionals.empty()) throw CommandError::unexpectedArgument(arguments.positionals.front());
    auto service = QuendarCommand::readService(context);
    QuendarCommand::warnAboutPrices(*service, context);
    LocalDate day = context.today();
    // A range whose start and end are the same day covers that one day; the last argument leaves
    // out the per-day list.
    PeriodReport report = periodReport(*service, context, DateRange(day, day), false);

    // Decided before the check for usage, so a script gets a full JSON document with zero totals
    // even on a day without turns.
    if (arguments.has("--json")) {
        context.standardOutput(JSONExport::string(report) + "\n");
        return 0;
    }
    std::vector<std::string> lines{"Today, " + day.description() + " (" + report.timeZone + ")"};
    if (report.totals.usage.turns < 1) {
        lines.push_back("  No usage today yet.");
    } else {
        append(lines, modelLines(report));
        append(lines, footerLines(report));
    }
    writeLines(context, lines);
    return 0;
}

int32_t week(const CommandArguments& arguments, const CommandContext& context) {
    if (!arguments.positionals.empty()) throw CommandError::unexpectedArgument(arguments.positionals.front());
    auto service = QuendarCommand::readService(context);
    QuendarCommand::warnAboutPrices(*service, context);
    LocalDate day = context.today();
    // Both ends count, so today and the six days before it make seven: for the 10th, the range
    // runs from the 4th to the 10th.
    DateRange range(LocalDate::fromDaysSinceEpoch(day.daysSinceEpoch() - 6), day);
    PeriodReport report = periodReport(*service, context, range, true);

    if (arguments.has("--json")) {
        context.standardOutput(JSONExport::string(report) + "\n");
        return 0;
    }
    std::vector<std::string> lines{"Last 7 days, " + range.start().description() + " to " +
                                   range.end().description() + " (" + report.timeZone + ")"};
    TextTable days{UsageColumns::columns("Day"), {}};
    // The days were requested above, so the empty fallback merely keeps the loop valid if the
    // optional were unset.
    for (const DailyUsage& row : report.days.value_or(std::vector<DailyUsage>{})) {
        days.rows.push_back(UsageColumns::cells(row.date.description(), row.usage));
    }
    append(lines, days.render());
    lines.emplace_back();
    // The day table is already in place by now; without turns, this one sentence stands in for the
    // model table and the footer.
    if (report.totals.usage.turns < 1) {
        lines.push_back("  No usage in the last 7 days.");
    } else {
        append(lines, modelLines(report));
        append(lines, footerLines(report));
    }
    writeLines(context, lines);
    return 0;
}

// The stats report calls this too, with a placeholder hit rate and no days, so the table must not
// come to depend on those two fields.
std::vector<std::string> modelLines(const PeriodReport& report) {
    TextTable table{UsageColumns::columns("Model"), {}};
    for (const ModelUsage& model : report.models) table.rows.push_back(UsageColumns::cells(model.model, model.usage));
    // Taken from the report's totals rather than summed from the rows above, so it agrees with the
    // footer's figures.
    table.rows.push_back(UsageColumns::cells("Total", report.totals.usage));
    return table.render();
}

std::vector<std::string> footerLines(const PeriodReport& report) {
    const UsageMeasure& usage = report.totals.usage;
    const UsageMeasure& subagents = report.totals.subagentUsage;
    int64_t allTokens = usage.tokens.total();
    // Subagent usage is part of the overall usage, so this is a share of the whole: 25,000 of
    // 100,000 tokens give 0.25. No tokens give 0 instead of a division by zero.
    double share = allTokens < 1 ? 0 : static_cast<double>(subagents.tokens.total()) / static_cast<double>(allTokens);
    // The empty first line separates the footer from the table printed before it.
    std::vector<std::string> lines{
        "",
        "  Sessions: " + Formatting::grouped(report.totals.sessions),
        "  Subagents: " + Formatting::compact(subagents.tokens.total()) + " tokens in " +
            Formatting::grouped(subagents.turns) + " turns (" + Formatting::percent(share) +
            " of tokens, included above)",
        "  Cache: " + Formatting::compact(usage.tokens.cacheRead) + " read, " +
            Formatting::compact(usage.tokens.cacheWrite) + " written, hit rate " +
            Formatting::percent(report.cacheHitRate),
    };
    // Turns without a price would otherwise be missing from the cost unnoticed, so the line
    // appears as soon as there is one.
    if (usage.uncostedTurns > 0) {
        lines.push_back("  " + Formatting::grouped(usage.uncostedTurns) +
                        " turns use models with no price and are not in the cost.");
    }
    lines.push_back("  Costs are estimates at public API rates.");
    return lines;
}

void printModels(const PeriodReport& report, const CommandContext& context) { writeLines(context, modelLines(report)); }

void printFooter(const PeriodReport& report, const CommandContext& context) { writeLines(context, footerLines(report)); }

}  // namespace ReportCommands

}  // namespace quendar::core
