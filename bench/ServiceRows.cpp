#include "ServiceRows.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "Ingest/ScanCoordinator.h"
#include "Demo/DemoData.h"
#include "Service/UsageService.h"

namespace quendar::bench {

namespace {

using Clock = std::chrono::steady_clock;
namespace core = quendar::core;

constexpr int smallFileCount = 10000;
constexpr int rescanRuns = 7;
constexpr int reportRuns = 9;
constexpr int appendRuns = 7;
constexpr int maxDemoSeeds = 1000;  // a bound for day counts so small that seeds add few turns

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

Verdict within(double value, double goal) {
    return value <= goal ? Verdict::met : Verdict::missed;
}

int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

core::ServiceConfiguration serviceConfiguration(const BenchContext& context) {
    return core::ServiceConfiguration(context.scanDatabase, context.work / "prices.json", {context.logRoot},
                                      std::nullopt);
}

}  // namespace

std::vector<BenchRow> unchangedRescanRows(BenchContext& context) {
    loggen::GeneratorOptions options;
    options.root = context.work / "small-logs";
    options.seed = context.seed;
    options.endDay = context.endDay;
    options.smallFiles = smallFileCount;
    const loggen::GenerationStats generated = loggen::generateTree(options);

    core::ScanCoordinator coordinator(context.work / "small.sqlite", {options.root.string()});
    const auto firstStart = Clock::now();
    const core::ScanSummary first = coordinator.scan(false).get();
    const double firstMs = millisecondsSince(firstStart);

    std::vector<double> times;
    bool allUnchanged = true;
    for (int i = 0; i < rescanRuns; ++i) {
        const auto start = Clock::now();
        const core::ScanSummary summary = coordinator.scan(false).get();
        times.push_back(millisecondsSince(start));
        allUnchanged = allUnchanged && summary.unchangedFiles == static_cast<int64_t>(generated.files) &&
                       summary.newFiles == 0 && summary.updatedFiles == 0 && summary.rewrittenFiles == 0;
    }
    const double rescan = median(times);
    BenchRow row{fmt::format("rescan of {} unchanged files (median of {})", generated.files, rescanRuns),
                 "≤ 100 ms", fmt::format("{:.1f} ms (first scan {:.0f} ms, {} turns)", rescan, firstMs, first.turnsAdded),
                 within(rescan, 100)};
    if (!allUnchanged) {
        row.result += " (a rescan found changes)";
        row.verdict = Verdict::missed;
    }
    return {row};
}

DemoDatabase writeDemoDatabase(const std::filesystem::path& file, const BenchContext& context) {
    // The generated tree holds few turns for its bytes; the demo data holds many. Days before
    // 2020 count in no report, so the turn target is approached by writing the same days again
    // with further seeds (each seed gives its own session, message and tool ids), up to the seed
    // count that comes nearest to it.
    const core::TimeZone zone = core::TimeZone::utc();
    const auto start = Clock::now();
    DemoDatabase demo;
    int64_t lastTurns = 0;
    do {
        const core::DemoSummary written = core::DemoData::populate(
            file, core::DemoConfiguration(core::DemoConfiguration::defaultSeed + static_cast<uint64_t>(demo.seeds),
                                          core::LocalDate::fromDaysSinceEpoch(context.endDay), context.demoDays, zone));
        demo.turns += written.turns;
        demo.sessions += written.sessions;
        lastTurns = written.turns;
        ++demo.seeds;
    } while (demo.turns + lastTurns / 2 < context.cubeTurns && demo.seeds < maxDemoSeeds);
    demo.seconds = millisecondsSince(start) / 1000;
    return demo;
}

std::vector<BenchRow> cubeReportRows(BenchContext& context) {
    const core::TimeZone zone = core::TimeZone::utc();
    std::vector<BenchRow> rows;
    core::ServiceConfiguration configuration = serviceConfiguration(context);
    if (context.demoDays > 0) {
        // A kept database is written under a temporary name and renamed once whole, so a reader
        // never meets one half written.
        const bool kept = !context.keptDemoDatabase.empty();
        configuration.databaseURL = kept ? context.keptDemoDatabase : context.work / "demo.sqlite";
        if (!kept || !std::filesystem::exists(context.keptDemoDatabase)) {
            const std::filesystem::path target = configuration.databaseURL;
            const std::filesystem::path writing =
                kept ? std::filesystem::path(target.string() + fmt::format(".writing-{}", ::getpid())) : target;
            const DemoDatabase demo = writeDemoDatabase(writing, context);
            if (writing != target) std::filesystem::rename(writing, target);
            rows.push_back({fmt::format("demo database, {} days x {} seeds", context.demoDays, demo.seeds), "-",
                            fmt::format("{} turns, {} sessions in {:.1f} s", demo.turns, demo.sessions, demo.seconds),
                            Verdict::reference});
        } else {
            rows.push_back({"demo database", "-",
                            fmt::format("kept from an earlier run: {}", context.keptDemoDatabase.string()),
                            Verdict::reference});
        }
    }
    core::UsageService service(configuration);

    const auto loadStart = Clock::now();
    const core::FactCube cube = service.engine().currentCube();
    const double loadMs = millisecondsSince(loadStart);

    const int64_t now = nowMillis();
    const core::UsageFilter filter(service.resolve(core::RangePreset::allTime, now, zone));
    int64_t turns = 0;
    for (const core::FactCube::Row& row : cube.rows()) turns += row.measure.turns();
    context.cubeDatabase = configuration.databaseURL;
    context.cubeTurnsLoaded = turns;

    // A full load is held to 700 ms per million turns.
    const double loadGoal = 700.0 * std::max<double>(1.0, static_cast<double>(turns) / 1e6);
    const size_t loadRow = rows.size();
    rows.push_back({fmt::format("full cube load ({} turns, {} rows)", turns, cube.rows().size()),
                    fmt::format("≤ {:.0f} ms", loadGoal), fmt::format("{:.0f} ms", loadMs),
                    within(loadMs, loadGoal)});

    size_t sink = 0;
    const std::pair<std::string_view, std::function<size_t()>> reports[] = {
        {"totals", [&] { return static_cast<size_t>(service.totals(filter, zone).sessions); }},
        {"daily", [&] { return service.daily(filter, zone).size(); }},
        {"hourly", [&] { return service.hourly(filter, core::HourlyAveraging::calendarDays, now, zone).buckets.size(); }},
        {"models", [&] { return service.models(filter, zone).size(); }},
        {"projects", [&] { return service.projects(filter, core::ProjectRanking::cost, zone).size(); }},
        {"branches", [&] { return service.branches(filter, zone).size(); }},
        {"sessions", [&] { return service.sessions(filter, "", std::nullopt, zone).size(); }},
        {"tools", [&] { return service.tools(filter, zone).tools.size(); }},
        {"cache", [&] { return service.cache(filter, zone).daily.size(); }},
        {"overview", [&] { return service.overview(filter, now, zone).topProjects.size(); }},
    };
    for (const auto& [name, report] : reports) {
        std::vector<double> times;
        for (int i = 0; i < reportRuns; ++i) {
            const auto start = Clock::now();
            sink += report();
            times.push_back(millisecondsSince(start));
        }
        const double result = median(times);
        rows.push_back({fmt::format("{} report, cube loaded (median of {})", name, reportRuns), "≤ 10 ms",
                        fmt::format("{:.2f} ms", result), within(result, 10)});
    }
    if (sink == 0) rows.back().result += " (every report came back empty)";
    if (service.engine().statistics().fullLoads != 1) {
        rows[loadRow].result += " (the cube was loaded more than once)";
        rows[loadRow].verdict = Verdict::missed;
    }
    return rows;
}

std::vector<BenchRow> appendedLineRows(BenchContext& context) {
    // A main session file: the appended line then joins a session the cube already holds.
    const auto file = std::find_if(context.files.begin(), context.files.end(), [](const LogFile& candidate) {
        return candidate.path.find("/subagents/") == std::string::npos;
    });
    if (file == context.files.end()) return {{"one appended line, scan and totals", "≤ 20 ms", "no session file", Verdict::missed}};

    core::UsageService service(serviceConfiguration(context));
    const core::TimeZone zone = core::TimeZone::utc();
    const core::UsageFilter filter(service.resolve(core::RangePreset::allTime, nowMillis(), zone));
    int64_t turns = service.totals(filter, zone).usage.turns;

    std::vector<double> scanTimes, queryTimes, totalTimes;
    bool counted = true;
    for (int i = 0; i < appendRuns; ++i) {
        loggen::appendAssistantLine(file->path, context.seed + 1000 + static_cast<uint64_t>(i), nowMillis());
        const auto start = Clock::now();
        const core::ScanSummary summary = service.scan(false);
        const double scanned = millisecondsSince(start);
        const core::UsageTotals totals = service.totals(filter, zone);
        const double total = millisecondsSince(start);
        scanTimes.push_back(scanned);
        queryTimes.push_back(total - scanned);
        totalTimes.push_back(total);
        counted = counted && summary.updatedFiles == 1 && summary.turnsAdded == 1 && totals.usage.turns == turns + 1;
        turns = totals.usage.turns;
    }
    const double result = median(totalTimes);
    BenchRow row{fmt::format("one appended line, scan and totals (median of {})", appendRuns), "≤ 20 ms",
                 fmt::format("{:.1f} ms (scan {:.1f} ms, totals {:.1f} ms; {} files tracked)", result,
                             median(scanTimes), median(queryTimes), context.files.size()),
                 within(result, 20)};
    if (!counted) {
        row.result += " (the appended turn was not counted once)";
        row.verdict = Verdict::missed;
    }
    return {row};
}

}  // namespace quendar::bench
