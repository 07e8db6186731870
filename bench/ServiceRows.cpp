/*
 * Builds benchmark rows by driving the scan coordinator and the usage service over real files and
 * databases, timing each step and checking that the counts came out right. A row whose time is
 * within its goal still turns to missed when those counts are wrong, so a fast but incorrect
 * result cannot pass. Some functions make a tree of their own under the work folder, others use
 * the database of the full scan. The cube function also leaves its database path and turn count in
 * the context, where the tool and memory rows pick them up, so it has to run before them.
 */
#include "ServiceRows.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
constexpr size_t copiedLines = 400;
constexpr uint64_t copiesLogBytes = uint64_t{16} << 20;
constexpr int maxDemoSeeds = 1000;  // a bound for day counts so small that seeds add few turns

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so the caller's samples keep their order, and needs at least one value. Nine
// samples give the one at index 4 after sorting; four samples give the mean of those at 1 and 2.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The goal itself still counts as met.
Verdict within(double value, double goal) {
    return value <= goal ? Verdict::met : Verdict::missed;
}

// Wall-clock time, because reports and appended lines need a calendar moment; the steady clock
// used for timing has no fixed relation to the date.
int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Points the service at the full scan's database. cubeReportRows replaces the database path
// afterwards when demo data is wanted.
core::ServiceConfiguration serviceConfiguration(const BenchContext& context) {
    return core::ServiceConfiguration(context.scanDatabase, context.work / "prices.json", {context.logRoot},
                                      std::nullopt);
}

// Binary mode keeps the bytes as they are, so the length of the string can be added up as a file
// size.
std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the file when it does not exist yet, which is how the long session log of
// appendedCopiesRows comes into being.
void appendText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
    if (!out) throw std::runtime_error("cannot append to " + file.string());
}

// The text after `marker` in `line` replaced by `value` up to the next quote.
std::string withField(std::string line, std::string_view marker, std::string_view value) {
    const size_t start = line.find(marker);
    // A line without the marker comes back unchanged.
    if (start == std::string::npos) return line;
    const size_t from = start + marker.size();
    const size_t end = line.find('"', from);
    // Marker and closing quote both stay. With the marker `"id":"msg_` and the value `fresh0x3`,
    // `"id":"msg_12"` becomes `"id":"msg_fresh0x3"`. If no quote follows, the count reaches past
    // the end and replace stops at the end of the line.
    return line.replace(from, end - from, value);
}

}  // namespace

// The first scan fills an empty index and is reported beside the result for comparison, while the
// verdict rests on the median of the later scans, for which nothing on disk has changed.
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
        // Comparing with the generator's own file count also catches files that a rescan skipped
        // without reporting them; the three zero checks alone would let that through.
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
    // Runs at least once, then stops when another seed of the last size would overshoot the target
    // by as much as it now falls short, or more. With a target of 1,000,000 and 300,000 turns a
    // seed, 600,000 + 150,000 is still below it, so a third seed follows; 900,000 + 150,000 is
    // not, so the loop ends at 900,000, nearer than 1,200,000.
    do {
        // The seeds written so far serve as the offset of the next one, so the first round uses
        // the default seed itself and each round a different one. All rounds go into the same
        // database file.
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

// Works in a fixed order: settle which database to use, time one full load, then time each report
// against the loaded cube. The load count is checked at the end, because the report times mean
// nothing if a report had to load the cube again.
std::vector<BenchRow> cubeReportRows(BenchContext& context) {
    const core::TimeZone zone = core::TimeZone::utc();
    std::vector<BenchRow> rows;
    core::ServiceConfiguration configuration = serviceConfiguration(context);
    if (context.demoDays > 0) {
        // A kept database is written under a temporary name and renamed once whole, so a reader
        // never meets one half written.
        const bool kept = !context.keptDemoDatabase.empty();
        configuration.databaseURL = kept ? context.keptDemoDatabase : context.work / "demo.sqlite";
        // A kept database that already exists is used as it stands; its turns are not compared
        // with the target. Without a kept path the demo data is written on each call.
        if (!kept || !std::filesystem::exists(context.keptDemoDatabase)) {
            const std::filesystem::path target = configuration.databaseURL;
            // The process id keeps two runs from writing to the same temporary file, and staying
            // in the target's folder lets the rename happen within one file system. A database
            // that is not kept is written in place and needs no rename.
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
    // Asked for before any report, so that the load is timed alone and the reports below find the
    // cube ready.
    const core::FactCube cube = service.engine().currentCube();
    const double loadMs = millisecondsSince(loadStart);

    const int64_t now = nowMillis();
    const core::UsageFilter filter(service.resolve(core::RangePreset::allTime, now, zone));
    // Counted from the loaded rows and not taken from the demo summary, so the figure also holds
    // for a kept database or the full scan's.
    int64_t turns = 0;
    for (const core::FactCube::Row& row : cube.rows()) turns += row.measure.turns();
    // Handed on to toolRows and cubeMemoryRows, which give up with a missed row when the path is
    // empty.
    context.cubeDatabase = configuration.databaseURL;
    context.cubeTurnsLoaded = turns;

    // A full load is held to 700 ms per million turns.
    const double loadGoal = 700.0 * std::max<double>(1.0, static_cast<double>(turns) / 1e6);
    // An index and not a reference, since later push_back calls may move the rows.
    const size_t loadRow = rows.size();
    // For 2,500,000 turns the goal is 700 × 2.5 = 1750 ms; below a million turns it stays at 700
    // ms.
    rows.push_back({fmt::format("full cube load ({} turns, {} rows)", turns, cube.rows().size()),
                    fmt::format("≤ {:.0f} ms", loadGoal), fmt::format("{:.0f} ms", loadMs),
                    within(loadMs, loadGoal)});

    // Adds up a size or count from each report, so the results are used, and a sum of zero shows
    // that no report returned anything.
    size_t sink = 0;
    // The lambdas hold references to the service, filter and time of this call, so the table must
    // not outlive it.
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
    // Adds a remark to the last report's row and leaves its verdict alone.
    if (sink == 0) rows.back().result += " (every report came back empty)";
    // The remark goes to the load row, whose time would then no longer stand for the whole loading
    // cost.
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
    // Gives the base for the first comparison, and also keeps the work of a first query out of the
    // timed runs.
    int64_t turns = service.totals(filter, zone).usage.turns;

    std::vector<double> scanTimes, queryTimes, totalTimes;
    bool counted = true;
    for (int i = 0; i < appendRuns; ++i) {
        // Each run has its own seed, so with a context seed of 7 the lines come from 1007 to 1013.
        // The append happens before the clock starts and is not part of the result.
        loggen::appendAssistantLine(file->path, context.seed + 1000 + static_cast<uint64_t>(i), nowMillis());
        const auto start = Clock::now();
        const core::ScanSummary summary = service.scan(false);
        const double scanned = millisecondsSince(start);
        const core::UsageTotals totals = service.totals(filter, zone);
        // Measured from the same start as the scan, so the query's share is the difference: 12 ms
        // scanned and 15 ms in total leave 3 ms for the totals.
        const double total = millisecondsSince(start);
        scanTimes.push_back(scanned);
        queryTimes.push_back(total - scanned);
        totalTimes.push_back(total);
        counted = counted && summary.updatedFiles == 1 && summary.turnsAdded == 1 && totals.usage.turns == turns + 1;
        // The next run compares with what was just reported, so one miscount does not make the
        // later runs fail as well, though `counted` stays false.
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

std::vector<BenchRow> appendedCopiesRows(BenchContext& context) {
    // One log of at least copiesLogBytes made of whole session logs of one project, as a long
    // session's log is; the other logs hold the messages whose copies are appended to it.
    loggen::GeneratorOptions options;
    options.root = context.work / "copies-logs";
    // Three times the large log's size over two projects, 48 MiB in all, so that enough messages
    // remain outside the large log to copy from.
    options.targetBytes = copiesLogBytes * 3;
    options.projects = 2;
    options.seed = context.seed + 5;
    options.endDay = context.endDay;
    loggen::generateTree(options);
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(options.root))
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl" &&
            entry.path().string().find("/subagents/") == std::string::npos)
            logs.push_back(entry.path());
    // Directory iteration has no defined order. Sorting makes the same tree give the same large
    // log and the same copied lines.
    std::sort(logs.begin(), logs.end());
    const std::filesystem::path large = logs.front().parent_path() / "long-session.jsonl";
    uint64_t largeBytes = 0;
    std::vector<std::filesystem::path> others;
    for (const std::filesystem::path& log : logs) {
        // Whole logs are joined until the size is reached, so the large log may end up somewhat
        // above it. Each joined log is removed, as its messages would otherwise stand in the tree
        // twice. Logs of the other project, and those left once the size is reached, become the
        // source of the copies.
        if (largeBytes < copiesLogBytes && log.parent_path() == large.parent_path()) {
            const std::string text = readWhole(log);
            appendText(large, text);
            largeBytes += text.size();
            std::filesystem::remove(log);
        } else {
            others.push_back(log);
        }
    }
    // One line of each message, its session made the large log's, as a resumed session copies them.
    std::vector<std::string> copies;
    std::set<std::string> messages;
    for (const std::filesystem::path& log : others) {
        std::ifstream in(log, std::ios::binary);
        for (std::string line; std::getline(in, line) && copies.size() < copiedLines;) {
            // Lines that are not from the assistant, or that carry no message id, are passed over.
            const size_t id = line.find(R"("id":"msg_)");
            if (line.find(R"("role":"assistant")") == std::string::npos || id == std::string::npos) continue;
            // The offset 6 skips `"id":"`, so the search finds the quote that closes the id. In
            // `"id":"msg_12"` that quote is 12 characters on, and the key kept is `"id":"msg_12`.
            // A second line with the same id is dropped.
            if (!messages.insert(line.substr(id, line.find('"', id + 6) - id)).second) continue;
            // getline removed the line end, so it is put back; without it the appended lines would
            // run together.
            copies.push_back(withField(line, R"("sessionId":")", "0b16b16b-0000-4000-8000-000000000000") + "\n");
        }
        // The limit inside the inner loop ends the current log, and this ends the walk over the
        // logs.
        if (copies.size() == copiedLines) break;
    }
    const std::string name =
        fmt::format("scan of {} lines whose ids another log stored, appended to a {:.0f} MB log (median of {})",
                    copies.size(), static_cast<double>(largeBytes) / 1e6, appendRuns);
    // With too little material the ratio would describe a smaller case than the row's name says,
    // so the row is marked missed and nothing is timed.
    if (copies.size() < copiedLines || largeBytes < copiesLogBytes)
        return {{name, "≤ 1.5x as many fresh lines", "the tree holds too few lines", Verdict::missed}};

    std::string copiesText;
    for (const std::string& line : copies) copiesText += line;

    core::ScanCoordinator coordinator(context.work / "copies.sqlite", {options.root.string()});
    // Untimed. It stores the messages of the other logs, so that the copies appended later meet
    // ids already in the database.
    coordinator.scan(false).get();
    std::vector<double> freshTimes, copiesTimes;
    bool counted = true;
    for (int run = 0; run < appendRuns; ++run) {
        std::string fresh;
        for (size_t line = 0; line < copies.size(); ++line)
            fresh += withField(copies[line], R"("id":"msg_)", fmt::format("fresh{}x{}", run, line));
        // Both kinds are appended in each run, so the growth of the log falls on both series and
        // does not favour one.
        for (const bool copied : {false, true}) {
            appendText(large, copied ? copiesText : fresh);
            const auto start = Clock::now();
            const core::ScanSummary summary = coordinator.scan(false).get();
            (copied ? copiesTimes : freshTimes).push_back(millisecondsSince(start));
            // Fresh lines must add one turn each, 400 in all, and copies must add none, whichever
            // run it is.
            counted = counted && summary.updatedFiles == 1 &&
                      summary.turnsAdded == (copied ? 0 : static_cast<int64_t>(copies.size()));
        }
    }
    std::filesystem::remove_all(options.root);
    // SQLite may keep a write-ahead log and a shared-memory file beside the database, so those
    // names are removed too.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(context.work / ("copies.sqlite" + std::string(suffix)));

    const double copied = median(copiesTimes);
    const double fresh = median(freshTimes);
    // The lower bound keeps the division defined if the fresh time were zero. With 30 ms for
    // copies and 24 ms for fresh lines the ratio is 1.25, which meets the goal.
    const double ratio = copied / std::max(fresh, 1e-9);
    BenchRow row{name, "≤ 1.5x as many fresh lines",
                 fmt::format("{:.2f}x: {:.1f} ms (fresh lines {:.1f} ms)", ratio, copied, fresh),
                 ratio <= 1.5 ? Verdict::met : Verdict::missed};
    if (!counted) {
        row.result += " (a scan did not add exactly the fresh lines)";
        row.verdict = Verdict::missed;
    }
    return {row};
}

}  // namespace quendar::bench
