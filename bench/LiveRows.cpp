/*
 * Measures the processor time one more log line costs a running service: append a line, scan that
 * file, then ask for the reports an open application would show. This is repeated on a live
 * UsageService and reduced to medians, once for the demo database beside one live file and once
 * for a store of many small sessions. Each run also checks that the line raised today's count by
 * exactly one, so a fast but wrong answer counts as a miss.
 */
#include "LiveRows.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "Service/UsageService.h"
#include "loggen/LogGenerator.h"

namespace quendar::bench {

namespace {

namespace core = quendar::core;
using Clock = std::chrono::steady_clock;

constexpr int appendRuns = 15;
constexpr double goalMs = 20;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the whole process, every thread, in milliseconds.
double cpuMilliseconds() {
    // User and system time together, so work the service hands to other threads is included, which
    // a wall clock would hide.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& time) { return static_cast<double>(time.tv_sec) * 1000 + static_cast<double>(time.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Takes a copy, so the caller's order stays as it was. The list must not be empty, which
// appendLines ensures with its fixed number of runs.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Both ends are included, hence the + 1: 30 days up to day 100 start at day 71.
core::UsageFilter lastDays(const core::LocalDate& today, int64_t days) {
    return core::UsageFilter(
        core::DateRange(core::LocalDate::fromDaysSinceEpoch(today.daysSinceEpoch() - days + 1), today));
}

// What the application asks of the service after a data change while the overview of the last
// 30 days is shown: the screen's reports, then the menu bar's figures and the catalog. Returns
// the turns of today, which the appended line raises.
int64_t askAsTheApplicationDoes(core::UsageService& service, const core::TimeZone& zone) {
    // One moment serves all the reports, so they agree on which day is today.
    const int64_t now = nowMillis();
    const core::LocalDate today = core::ZoneClock(zone).localDate(now);
    const core::UsageFilter month(core::DateRange(*core::LocalDate::make(today.year(), today.month(), 1), today));
    // The overview screen.
    service.filterOptions(zone);
    const core::UsageFilter shown = lastDays(today, 30);
    service.overview(shown, now, zone);
    service.forecast(std::nullopt, now, zone);
    service.daily(month, zone);
    service.insights(shown, now, zone);
    // The repeated requests belong to the measured load; folding them into one would lower the
    // figure.
    service.filterOptions(zone);
    // The menu bar.
    service.filterOptions(zone);
    service.forecast(std::nullopt, now, zone);
    service.daily(month, zone);
    const std::vector<core::DailyUsage> recent = service.daily(lastDays(today, 15), zone);
    // The 30 full days before today: with today as day 100, days 70 to 99.
    const core::UsageFilter lastMonth(core::DateRange(core::LocalDate::fromDaysSinceEpoch(today.daysSinceEpoch() - 30),
                                                      core::LocalDate::fromDaysSinceEpoch(today.daysSinceEpoch() - 1)));
    service.hourly(lastMonth, core::HourlyAveraging::activeDays, now, zone);
    service.burnRate(now);
    // The catalog.
    service.filterOptions(zone);
    // The range ends today, so the last entry holds the count that appendLines compares from run
    // to run.
    return recent.empty() ? 0 : recent.back().usage.turns;
}

struct AppendRuns {
    double cpu = 0;       // median per line, whole process
    double scanCpu = 0;   // of which the scan
    double wall = 0;      // median per line
    bool counted = true;  // each line added one turn to today
    int64_t turnsInStore = 0;
};

AppendRuns appendLines(core::UsageService& service, const std::filesystem::path& file, uint64_t seed) {
    const core::TimeZone zone = core::TimeZone::utc();
    // The first scan and the first round of reports happen outside the timing, so the runs below
    // measure a service that is already loaded, and turns has a starting value.
    service.scan(false);
    int64_t turns = askAsTheApplicationDoes(service, zone);
    std::vector<double> cpu, scanCpu, wall;
    AppendRuns runs;
    for (int run = 0; run < appendRuns; ++run) {
        // A different seed per run makes each line a new one. Writing it comes before the clocks
        // start, so the generator's work is not counted.
        loggen::appendAssistantLine(file, seed + static_cast<uint64_t>(run), nowMillis());
        const double cpuStart = cpuMilliseconds();
        const auto start = Clock::now();
        // The application's folder watcher names the file it saw written.
        const core::ScanSummary summary = service.scanFiles({file});
        // Splits the processor time in two: up to here the scan, after it the reports.
        const double scanned = cpuMilliseconds();
        const int64_t now = askAsTheApplicationDoes(service, zone);
        wall.push_back(millisecondsSince(start));
        cpu.push_back(cpuMilliseconds() - cpuStart);
        scanCpu.push_back(scanned - cpuStart);
        // Once false it stays false, so a single miscounted line marks the whole row.
        runs.counted = runs.counted && summary.turnsAdded == 1 && now == turns + 1;
        turns = now;
    }
    // Asked after the last timed run, so this query over all time adds nothing to the medians.
    const core::UsageFilter everything(service.resolve(core::RangePreset::allTime, nowMillis(), zone));
    runs.turnsInStore = service.totals(everything, zone).usage.turns;
    runs.cpu = median(cpu);
    runs.scanCpu = median(scanCpu);
    runs.wall = median(wall);
    return runs;
}

// The verdict rests on processor time alone; the wall time is shown for information.
BenchRow rowOf(const std::string& label, const AppendRuns& runs, const std::string& store) {
    BenchRow row{label, fmt::format("≤ {:.0f} ms", goalMs),
                 fmt::format("{:.1f} ms (scan {:.1f} ms; {:.1f} ms wall; {})", runs.cpu, runs.scanCpu, runs.wall, store),
                 runs.cpu <= goalMs ? Verdict::met : Verdict::missed};
    if (!runs.counted) {
        row.result += " (an appended line was not counted once)";
        row.verdict = Verdict::missed;
    }
    return row;
}

// Directory order is undefined, so the smallest path is taken to get the same file each time.
// Subagent files are passed over, and a tree without a session file gives an empty path.
std::filesystem::path firstSessionFile(const std::filesystem::path& root) {
    std::optional<std::filesystem::path> first;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl" &&
            entry.path().string().find("/subagents/") == std::string::npos && (!first || entry.path() < *first))
            first = entry.path();
    return first.value_or(std::filesystem::path{});
}

}  // namespace

std::vector<BenchRow> liveAppendRows(BenchContext& context) {
    std::vector<BenchRow> rows;
    const std::string label = fmt::format("CPU per appended line, core (scan, cube, overview and menu bar; median of {})",
                                          appendRuns);

    // Left out when there is no separate demo database, as with --cube-days 0, where the cube rows
    // use the full scan's own.
    if (!context.cubeDatabase.empty() && context.cubeDatabase != context.scanDatabase) {
        // The demo database beside one live session file.
        loggen::GeneratorOptions options;
        options.root = context.work / "live-logs";
        options.seed = context.seed + 7;
        options.endDay = context.endDay;
        options.smallFiles = 1;
        loggen::generateTree(options);
        core::UsageService service(
            core::ServiceConfiguration(context.cubeDatabase, context.work / "prices.json", {options.root}, std::nullopt));
        const AppendRuns runs = appendLines(service, firstSessionFile(options.root), context.seed + 2000);
        rows.push_back(rowOf(label, runs, fmt::format("{} turns and one live file", runs.turnsInStore)));
    }

    // A store of many small sessions, one of which grows.
    if (context.liveSessions == 0) return rows;
    loggen::GeneratorOptions options;
    // Uses the folder and database names of manyFilesScan, which has removed both by now.
    options.root = context.work / "many-logs";
    options.seed = context.seed + 11;
    options.endDay = context.endDay;
    options.smallFiles = context.liveSessions;
    const loggen::GenerationStats generated = loggen::generateTree(options);
    {
        core::UsageService service(core::ServiceConfiguration(context.work / "many.sqlite", context.work / "prices.json",
                                                              {options.root}, std::nullopt));
        const AppendRuns runs = appendLines(service, firstSessionFile(options.root), context.seed + 3000);
        rows.push_back(rowOf(label, runs, fmt::format("{} session files", generated.files)));
    }
    // The service above went out of scope first, so nothing is still using the tree when it is
    // deleted.
    std::filesystem::remove_all(options.root);
    return rows;
}

}  // namespace quendar::bench
