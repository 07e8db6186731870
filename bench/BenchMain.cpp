// quendar-bench: generates a log tree, runs the speed and memory measurements against it and
// prints one table of goals and results. Exits 1 when a measured row misses its goal.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "BenchContext.h"
#include "BenchTable.h"
#include "Ingest/ScanCoordinator.h"
#include "Store/Database.h"
#include "Store/StoreWriter.h"
#include "ReadLimit.h"
#include "ScanChild.h"
#include "LiveRows.h"
#include "ServiceRows.h"
#include "ToolRows.h"
#include "loggen/LogGenerator.h"

namespace {

using namespace quendar::bench;
namespace loggen = quendar::loggen;

// Printed only after a UsageError. The defaults named here are plain text: parseArguments sets the
// ones for --size and --end itself, and the others come with the BenchContext it starts from, so a
// changed default has to be changed here as well.
constexpr std::string_view usage =
    "usage: quendar-bench --work DIR [--size 1G] [--seed 1] [--end YYYY-MM-DD] [--cube-days N] [--cube-turns N]\n"
    "                     [--large-size 4G] [--small-files 100000] [--keep-demo FILE] [--live-sessions N]\n"
    "       quendar-bench --demo-database FILE [--seed 1] [--end YYYY-MM-DD] [--cube-days N] [--cube-turns N]\n"
    "       quendar-bench --work DIR --live-only FILE [--live-sessions N]\n"
    "  --work  an empty scratch folder for the generated logs (left for the caller to remove)\n"
    "  --size  size of the generated log tree, with an optional K, M or G suffix\n"
    "  --cube-days  days of demo data for the cube rows (default 2500); 0: the full scan's database\n"
    "  --cube-turns  demo turns for the cube rows (default 1000000): the demo days are written again\n"
    "                with further seeds, as many times as comes nearest to this count\n"
    "  --large-size  size of a second tree, scanned last for its peak memory alone (default 4G; 0: none)\n"
    "  --small-files  small session files of the tree scanned against its own read floor (default 100000; 0: none)\n"
    "  --keep-demo  the demo database to keep between runs: read as it is when FILE exists, else\n"
    "               written there (through a temporary name) and kept\n"
    "  --demo-database  only write the cube rows' demo database to FILE (for the screen bench) and stop\n"
    "  --live-only  run only the appended-line rows of the live store, on a copy of this demo database\n"
    "  --live-sessions  session files of the live rows' growing store (default 100000; 0: that row is left out)\n";

// Does not derive from std::exception, so main's handler for it is the only one that matches: bad
// arguments print the usage text and exit 2, while a failure during a run exits 1 without it.
struct UsageError {
    std::string message;
};

// Taken from the steady clock, so a system clock set forward or back during a long run does not
// bend the figure.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decimal gigabytes, while the --size default is binary: a tree of 1 GiB (1073741824 bytes) prints
// as 1.07 GB.
std::string gigabytes(uint64_t bytes) {
    return fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1e9);
}

// The lower bound of a nanosecond keeps a run too short to measure from dividing by zero.
std::string rate(uint64_t bytes, double seconds) {
    return fmt::format("{:.2f} GB/s", static_cast<double>(bytes) / 1e9 / std::max(seconds, 1e-9));
}

// ---- rows ---------------------------------------------------------------------------------

BenchRow generateLogTree(BenchContext& context) {
    // Besides its own row this fills in generated, logRoot and files in the context, which the
    // read floor and the full scans are checked against.
    loggen::GeneratorOptions options;
    options.root = context.work / "logs";
    options.targetBytes = context.targetBytes;
    options.seed = context.seed;
    options.endDay = context.endDay;
    const auto start = std::chrono::steady_clock::now();
    context.generated = loggen::generateTree(options);
    // Taken before the sync below, so the rate covers generating and writing the files but not
    // waiting for the disk.
    const double seconds = secondsSince(start);
    // The measured rows then read a settled tree rather than race the kernel writing it back.
    ::sync();
    context.logRoot = options.root;

    // Walks the tree instead of taking the generator's word for it: the sizes come from the file
    // system, and readLimit later compares what it read with what the generator says it wrote.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(context.logRoot)) {
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl") {
            context.files.push_back({entry.path().string(), entry.file_size()});
        }
    }
    // Directory iteration has no defined order. Sorting by path makes each run read the files in
    // the same sequence.
    std::sort(context.files.begin(), context.files.end(),
              [](const LogFile& a, const LogFile& b) { return a.path < b.path; });

    return {"generate log tree", "-",
            fmt::format("{}, {} files, {} lines in {:.2f} s ({})", gigabytes(context.generated.bytes),
                        context.generated.files, context.generated.lines, seconds,
                        rate(context.generated.bytes, seconds)),
            Verdict::reference};
}

BenchRow readLimit(BenchContext& context) {
    const ReadLimit limit = measureReadLimit(context.files);
    // The divisor of the full scan ratios, so this row has to run before fullScans.
    context.readLimitSeconds = limit.seconds;
    BenchRow row{fmt::format("read floor (1 thread: open, 4 MiB pread, close; best of {}, warm cache)", limit.passes),
                 "reference", fmt::format("{} in {:.2f} s", rate(limit.bytes, limit.seconds), limit.seconds),
                 Verdict::reference};
    // The reference is only worth something if it read exactly what was written.
    if (limit.bytes != context.generated.bytes || limit.lines != context.generated.lines) {
        // Both pairs of numbers go into the row, to show whether bytes, lines or both differ. The
        // miss also makes the whole run exit 1, although this row has no goal of its own.
        row.result += fmt::format(" (read {} bytes, {} lines; wrote {} bytes, {} lines)",
                                  limit.bytes, limit.lines, context.generated.bytes,
                                  context.generated.lines);
        row.verdict = Verdict::missed;
    }
    return row;
}

// What the store alone takes to write what a first scan wrote: SQLite copies its rows, already in
// memory, into an empty store of the same file format with a first load's indexes, in one
// transaction, and builds the indexes a first load builds at its end. Nothing is read from the
// logs, parsed or bound, so a first scan's writer cannot go below it.
BenchRow storeCopy(const std::filesystem::path& scanned, const std::filesystem::path& copy, double floorSeconds) {
    namespace core = quendar::core;
    constexpr const char* tables[] = {"turns", "turn_tools", "sessions", "agent_runs", "events", "files"};
    constexpr int passes = 3;
    // Removes the database with SQLite's write-ahead log and shared-memory files, since a log left
    // from an earlier pass must not sit beside a new database. Removing a file that is not there
    // is no error.
    const auto removeCopy = [&] {
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy.string() + suffix);
    };
    double best = 0;
    for (int pass = 0; pass < passes; ++pass) {
        // Each pass starts from an empty store. The writer of the pass before was destroyed at the
        // end of the loop body, so its connection no longer holds these files.
        removeCopy();
        core::StoreWriter target(core::Database::open(copy));
        // Comes before the rows go in, so the copy does not keep the deferred indexes up to date
        // row by row. restoreIndexes then builds them inside the timed part.
        target.deferIndexes();
        core::SQLiteConnection& connection = target.connection();
        // The path is bound as a parameter, so a quote character in it cannot break the statement.
        connection.prepare("ATTACH ? AS scanned").bind(scanned.string()).run();
        // The inserts are collected in one string and run by a single execute, so the clock covers
        // one transaction and none of the formatting or column lookups.
        std::string copyRows = "BEGIN IMMEDIATE;";
        for (const char* table : tables) {
            // Brings the rows over before the clock starts, so reading the scanned database is not
            // part of the result.
            connection.execute(fmt::format("CREATE TEMP TABLE scanned_{0} AS SELECT * FROM scanned.{0}", table));
            std::string columns;
            core::Statement names = connection.prepare(fmt::format("SELECT name FROM pragma_table_info('{}')", table));
            while (names.step()) columns += fmt::format("{}{}", columns.empty() ? "" : ", ", names.rawText(0));
            names.reset();
            // Columns named, not "*": SQLite would otherwise copy whole records as they are,
            // which no scan can do.
            copyRows += fmt::format("INSERT OR IGNORE INTO main.{0}({1}) SELECT {1} FROM temp.scanned_{0};", table, columns);
        }
        // SQLite refuses to detach a database inside a transaction, so this has to come before the
        // BEGIN in copyRows runs. From here on the temporary tables are the only source.
        connection.execute("DETACH scanned");
        copyRows += "COMMIT";
        const auto start = std::chrono::steady_clock::now();
        connection.execute(copyRows);
        target.restoreIndexes();
        const double seconds = secondsSince(start);
        // The first pass sets the value, because a minimum taken against the initial 0 would stay
        // 0. Passes of 3.1, 2.8 and 2.9 s give 2.8.
        best = pass == 0 ? seconds : std::min(best, seconds);
    }
    removeCopy();
    return {fmt::format("the store alone: that scan's rows copied and indexed (best of {}), against the floor", passes),
            "reference", fmt::format("{:.2f}x: {:.2f} s", best / std::max(floorSeconds, 1e-9), best),
            Verdict::reference};
}

// Leaves scanDatabase and fullScan in the context: the memory rows read the peak from fullScan,
// and liveAppendRows compares its database with scanDatabase. The first database also has to stay
// on disk until storeCopy has read it.
std::vector<BenchRow> fullScans(BenchContext& context) {
    context.scanDatabase = context.work / "full.sqlite";
    // Runs in a child process, so its time and peak memory do not include what this process has
    // already loaded. Passing nullopt leaves the number of parse threads to the default.
    const ChildScan scan = scanInChild(context.scanDatabase, context.logRoot, std::nullopt);
    context.fullScan = scan;
    // Scan time over read floor: a floor of 0.70 s and a scan of 1.19 s give 1.70x, which meets
    // the goal of 2x.
    const double ratio = scan.seconds / std::max(context.readLimitSeconds, 1e-9);
    // Worked out here only for the row's label. The scan itself is not handed this number.
    const int parallelism =
        quendar::core::ScanCoordinator::defaultParallelism(quendar::core::ScanCoordinator::activeProcessorCount());
    std::vector<BenchRow> rows;
    BenchRow row{fmt::format("full scan, parallelism {} ({} cores), against the read floor above", parallelism,
                             quendar::core::ScanCoordinator::activeProcessorCount()),
                 "≤ 2x",
                 fmt::format("{:.2f}x: {:.2f} s, {:.0f} MB/s, {} turns", ratio, scan.seconds,
                             static_cast<double>(scan.bytesRead) / 1e6 / std::max(scan.seconds, 1e-9),
                             scan.turnsAdded),
                 ratio <= 2 ? Verdict::met : Verdict::missed};
    // A scan that left files out or reported issues did less work than the floor it is compared
    // with, so the row is a miss however good the ratio looks.
    if (scan.newFiles != static_cast<int64_t>(context.files.size()) || scan.issues != 0) {
        row.result += fmt::format(" ({} of {} files, {} issues)", scan.newFiles, context.files.size(), scan.issues);
        row.verdict = Verdict::missed;
    }
    rows.push_back(row);

    // The same scan held to two parse threads: what a small machine would see.
    const ChildScan two = scanInChild(context.work / "full-2.sqlite", context.logRoot, 2);
    rows.push_back({"full scan, parallelism 2, against the read floor above", "reference",
                    fmt::format("{:.2f}x: {:.2f} s, {:.0f} MB/s", two.seconds / std::max(context.readLimitSeconds, 1e-9),
                                two.seconds, static_cast<double>(two.bytesRead) / 1e6 / std::max(two.seconds, 1e-9)),
                    Verdict::reference});
    rows.push_back(storeCopy(context.scanDatabase, context.work / "store-copy.sqlite", context.readLimitSeconds));
    return rows;
}

// Real log folders are mostly small files, one per session and subagent: a tree of them has a
// floor of its own (opening a file costs more than reading a few KB of it).
std::vector<BenchRow> manyFilesScan(BenchContext& context) {
    // Switched off with --small-files 0: the table then has no such rows, rather than a missed
    // one.
    if (context.smallFiles == 0) return {};
    loggen::GeneratorOptions options;
    options.root = context.work / "many-logs";
    // The trees of this bench take different offsets from the one --seed, so they differ from each
    // other and yet come out the same for the same seed.
    options.seed = context.seed + 4;
    options.endDay = context.endDay;
    options.smallFiles = context.smallFiles;
    const loggen::GenerationStats generated = loggen::generateTree(options);
    ::sync();
    std::vector<LogFile> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(options.root))
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl")
            files.push_back({entry.path().string(), entry.file_size()});
    std::sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) { return a.path < b.path; });
    // Measured on this tree rather than taken from the context, whose floor belongs to the first
    // tree with its own file sizes.
    const ReadLimit floor = measureReadLimit(files);
    const ChildScan scan = scanInChild(context.work / "many.sqlite", options.root, std::nullopt);
    // The logs are no longer needed, as storeCopy works from the database alone. The folder name
    // is also used again by liveAppendRows, which generates a different tree there.
    std::filesystem::remove_all(options.root);
    const BenchRow storeRow = storeCopy(context.work / "many.sqlite", context.work / "many-copy.sqlite", floor.seconds);
    // liveAppendRows later opens a many.sqlite in the same work folder and expects to start from
    // nothing, so the database and its side files must all be gone by then.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(context.work / ("many.sqlite" + std::string(suffix)));

    const double ratio = scan.seconds / std::max(floor.seconds, 1e-9);
    BenchRow floorRow{fmt::format("read floor of {} small files (best of {})", generated.files, floor.passes),
                      "reference", fmt::format("{} in {:.2f} s", gigabytes(floor.bytes), floor.seconds),
                      Verdict::reference};
    BenchRow row{fmt::format("full scan of {} small files, against their read floor", generated.files), "≤ 2x",
                 fmt::format("{:.2f}x: {:.2f} s, {} turns, peak RSS {:.0f} MB", ratio, scan.seconds, scan.turnsAdded,
                             static_cast<double>(scan.peakResidentKiB) * 1024 / 1e6),
                 ratio <= 2 ? Verdict::met : Verdict::missed};
    // As in fullScans, an incomplete scan is a miss whatever its ratio. The count to reach is the
    // generator's own.
    if (scan.newFiles != static_cast<int64_t>(generated.files) || scan.issues != 0) {
        row.result += fmt::format(" ({} of {} files, {} issues)", scan.newFiles, generated.files, scan.issues);
        row.verdict = Verdict::missed;
    }
    return {floorRow, row, storeRow};
}

std::vector<BenchRow> fullScanPeakMemory(BenchContext& context) {
    // The peak was recorded by fullScans, and without it the row counts as missed instead of
    // vanishing from the table.
    if (!context.fullScan) return {{"peak RSS of a full scan", "≤ 256 MB", "no full scan ran", Verdict::missed}};
    // The kernel's figure is in KiB and the goal in decimal megabytes, so the limit of 256 MB lies
    // at exactly 250000 KiB.
    const double megabytes = static_cast<double>(context.fullScan->peakResidentKiB) * 1024 / 1e6;
    return {{"peak RSS of a full scan (child process, default parallelism)", "≤ 256 MB",
             fmt::format("{:.0f} MB", megabytes), megabytes <= 256 ? Verdict::met : Verdict::missed}};
}

// The peak memory of a full scan must not grow with the tree: a larger tree, generated after
// every other row (its unwritten pages would disturb them) and removed at once.
std::vector<BenchRow> largeTreePeakMemory(BenchContext& context) {
    if (context.largeTreeBytes == 0) return {};
    // Binary units, matching the suffixes of --large-size: 4294967296 bytes are 4096 MiB and
    // labelled as 4 GiB, while 512 MiB stays below 1024 and keeps the smaller unit.
    const double mebibytes = static_cast<double>(context.largeTreeBytes) / (uint64_t{1} << 20);
    const std::string label = mebibytes >= 1024 ? fmt::format("peak RSS of a full scan of a {:.0f} GiB tree", mebibytes / 1024)
                                                : fmt::format("peak RSS of a full scan of a {:.0f} MiB tree", mebibytes);
    // The verdict needs the first tree's peak to compare with, so nothing is generated when that
    // is absent.
    if (!context.fullScan) return {{label, "≤ 256 MB", "no full scan ran", Verdict::missed}};
    loggen::GeneratorOptions options;
    options.root = context.work / "large-logs";
    options.targetBytes = context.largeTreeBytes;
    options.seed = context.seed + 1;
    options.endDay = context.endDay;
    const loggen::GenerationStats generated = loggen::generateTree(options);
    // There is no sync before this scan, unlike before the timed ones: only its peak memory is
    // reported, not its duration.
    const ChildScan scan = scanInChild(context.work / "large.sqlite", options.root, std::nullopt);
    // Both the tree and its database go at once, as they can be the largest things in the work
    // folder.
    std::filesystem::remove_all(options.root);
    std::filesystem::remove(context.work / "large.sqlite");

    const double megabytes = static_cast<double>(scan.peakResidentKiB) * 1024 / 1e6;
    const double smaller = static_cast<double>(context.fullScan->peakResidentKiB) * 1024 / 1e6;
    // The writer's page cache fills up to its bound and each tracked file keeps a small row, so
    // a larger tree may take somewhat more; half again the first tree's peak counts as growing.
    const bool flat = megabytes <= 256 && megabytes <= smaller * 1.5;
    BenchRow row{label, "≤ 256 MB, not growing",
                 fmt::format("{:.0f} MB, {:.2f}x the first tree's ({} files, {})", megabytes, megabytes / std::max(smaller, 1.0),
                             generated.files, gigabytes(generated.bytes)),
                 flat ? Verdict::met : Verdict::missed};
    if (scan.newFiles != static_cast<int64_t>(generated.files) || scan.issues != 0) {
        row.result += fmt::format(" ({} of {} files, {} issues)", scan.newFiles, generated.files, scan.issues);
        row.verdict = Verdict::missed;
    }
    return {row};
}

// A step of the run. The function returns a list because a step may give several rows, or none
// when an option turned it off.
struct RowEntry {
    std::string_view label;  // shown on standard error while the row runs
    // A plain function pointer, which lets the table of steps be constexpr.
    std::vector<BenchRow> (*measure)(BenchContext&);
};

// Wraps a single row in a list, to fit the signature RowEntry asks for.
std::vector<BenchRow> generateLogTreeRows(BenchContext& context) { return {generateLogTree(context)}; }
std::vector<BenchRow> readLimitRows(BenchContext& context) { return {readLimit(context)}; }

// In order: later rows read what earlier ones left in the context. The appended-line row changes
// the generated tree, so it comes after every row that scans the tree whole.
constexpr RowEntry rows[] = {
    {"generating the log tree", generateLogTreeRows},
    {"reading it once", readLimitRows},
    {"full scans", fullScans},
    {"full scan memory", fullScanPeakMemory},
    {"many small files", manyFilesScan},
    {"unchanged rescan", unchangedRescanRows},
    {"cube load and reports", cubeReportRows},
    {"cube memory", cubeMemoryRows},
    {"the tool's commands", toolRows},
    {"appended line", appendedLineRows},
    {"appended copies", appendedCopiesRows},
    {"live appends", liveAppendRows},
    {"large tree memory", largeTreePeakMemory},
};

// ---- driver -------------------------------------------------------------------------------

uint64_t parseNumber(std::string_view option, std::string_view text) {
    // Accepts decimal digits alone: a sign, a space or a suffix such as K is refused, so sizes go
    // through parseByteSize instead.
    uint64_t value = 0;
    for (char ch : text) {
        const auto digit = static_cast<uint64_t>(ch - '0');
        // Tests for overflow before multiplying. The largest value, 18446744073709551615, passes:
        // its last digit 5 allows a value up to 1844674407370955161, which is what the digits
        // before it make. With a last digit of 6 the bound drops by one and the number is refused.
        // For a character that is no digit the wrapped difference does not matter, since the
        // character tests come first.
        if (ch < '0' || ch > '9' || value > (UINT64_MAX - digit) / 10) {
            throw UsageError{fmt::format("{}: '{}' is not a number", option, text)};
        }
        value = value * 10 + digit;
    }
    // An empty text never enters the loop and would otherwise come back as 0, which several
    // options take to mean "none".
    if (text.empty()) throw UsageError{fmt::format("{} needs a number", option)};
    return value;
}

// Reads options strictly in pairs of name and value, in any order; a repeated option overrides its
// earlier value. The checks that involve several options wait until all are read.
BenchContext parseArguments(int argc, char** argv) {
    BenchContext context;
    context.targetBytes = uint64_t{1} << 30;
    // Yesterday, as the generator's own default: no session then ends beyond a day from now.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    // Counted in whole UTC days since 1970-01-01: on 1970-01-11 the count is 10 and the end day
    // becomes 9.
    context.endDay = today.time_since_epoch().count() - 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Tested before the name is looked at, so any last argument without a partner is reported
        // as lacking a value, even an unknown one.
        if (i + 1 >= argc) throw UsageError{fmt::format("{} needs a value", option)};
        const std::string_view value = argv[++i];
        if (option == "--work") {
            context.work = std::string(value);
        } else if (option == "--live-sessions") {
            // A larger number is lowered to the cap without an error. The same holds for the other
            // options that use min here.
            context.liveSessions = std::min<uint64_t>(parseNumber(option, value), 1000000);
        } else if (option == "--live-only") {
            context.liveOnlyDatabase = std::string(value);
        } else if (option == "--demo-database") {
            context.demoDatabase = std::string(value);
        } else if (option == "--size") {
            const auto size = loggen::parseByteSize(value);
            // This tree feeds the read floor and the scans measured against it, so a size of 0 is
            // refused.
            if (!size || *size == 0) throw UsageError{fmt::format("--size: '{}' is not a size", value)};
            context.targetBytes = *size;
        } else if (option == "--large-size") {
            const auto size = loggen::parseByteSize(value);
            // Here 0 is allowed and makes largeTreePeakMemory return no row.
            if (!size) throw UsageError{fmt::format("--large-size: '{}' is not a size", value)};
            context.largeTreeBytes = *size;
        } else if (option == "--small-files") {
            context.smallFiles = std::min<uint64_t>(parseNumber(option, value), 10000000);
        } else if (option == "--cube-days") {
            // The cap is applied while the value is still unsigned, so the cast to a signed type
            // cannot overflow.
            context.demoDays = static_cast<int64_t>(std::min<uint64_t>(parseNumber(option, value), 100000));
        } else if (option == "--cube-turns") {
            context.cubeTurns = static_cast<int64_t>(std::min<uint64_t>(parseNumber(option, value), 100000000));
        } else if (option == "--keep-demo") {
            context.keptDemoDatabase = std::string(value);
        } else if (option == "--seed") {
            context.seed = parseNumber(option, value);
        } else if (option == "--end") {
            const auto day = loggen::parseDay(value);
            if (!day) throw UsageError{fmt::format("--end: '{}' is not a date YYYY-MM-DD", value)};
            context.endDay = *day;
        } else {
            throw UsageError{fmt::format("unknown option {}", option)};
        }
    }
    // This mode needs no work folder, so it returns before the checks on --work. Options such as
    // --seed or --cube-days still apply, wherever they stood on the command line.
    if (!context.demoDatabase.empty()) {
        if (context.demoDays == 0) throw UsageError{"--demo-database needs demo days"};
        // An existing file is refused rather than overwritten or added to.
        if (std::filesystem::exists(context.demoDatabase))
            throw UsageError{fmt::format("--demo-database: '{}' exists", context.demoDatabase.string())};
        return context;
    }
    if (context.work.empty()) throw UsageError{"--work is required"};
    // Leftovers could be taken for generated logs or for a store already filled, and would distort
    // the counts and times. A folder that does not exist yet is fine, as run creates it.
    if (std::filesystem::exists(context.work) && !std::filesystem::is_empty(context.work)) {
        throw UsageError{fmt::format("--work: '{}' is not empty", context.work.string())};
    }
    return context;
}

// Chooses between three modes: writing the demo database, the live rows alone, or all steps in
// order. Only the last one generates the main log tree.
int run(int argc, char** argv) {
    BenchContext context = parseArguments(argc, argv);
    if (!context.demoDatabase.empty()) {
        const DemoDatabase demo = writeDemoDatabase(context.demoDatabase, context);
        fmt::print("{}: {} turns, {} sessions ({} days x {} seeds) in {:.1f} s\n", context.demoDatabase.string(),
                    demo.turns, demo.sessions, context.demoDays, demo.seeds, demo.seconds);
        return 0;
    }
    std::filesystem::create_directories(context.work);
    std::vector<BenchRow> results;
    if (!context.liveOnlyDatabase.empty()) {
        context.cubeDatabase = context.work / "demo.sqlite";
        // The live rows scan into this database, so they get a copy and the caller's file stays
        // unchanged for the next run.
        std::filesystem::copy_file(context.liveOnlyDatabase, context.cubeDatabase);
        for (BenchRow& result : liveAppendRows(context)) results.push_back(std::move(result));
        printTable(results, stdout);
        return 0;
    }
    // The steps share the one context and run one after the other. The table is printed after the
    // loop, so an exception in any step ends the run without one.
    for (const RowEntry& row : rows) {
        // Progress goes to standard error, which leaves standard output with nothing but the
        // table.
        fmt::print(stderr, "quendar-bench: {}...\n", row.label);
        for (BenchRow& result : row.measure(context)) results.push_back(std::move(result));
    }
    printTable(results, stdout);
    // Reference rows do not count against the run unless their own check marked them as missed.
    const bool missed = std::any_of(results.begin(), results.end(), [](const BenchRow& row) {
        return row.verdict == Verdict::missed;
    });
    return missed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // runSelf starts this same executable again, and the first argument then selects a child
        // mode. These are tested before run, because parseArguments would reject them as unknown
        // options.
        if (argc > 1 && std::string_view(argv[1]) == scanOnlyOption) return runScanOnly(argc, argv);
        if (argc > 1 && std::string_view(argv[1]) == measureRunOption) return runMeasured(argc, argv);
        if (argc > 1 && std::string_view(argv[1]) == loadOnlyOption) return runLoadOnly(argc, argv);
        return run(argc, argv);
    } catch (const UsageError& error) {
        fmt::print(stderr, "quendar-bench: {}\n\n{}", error.message, usage);
        return 2;
    } catch (const std::exception& error) {
        // In a child the message goes to the standard error it shares with the parent, and the
        // nonzero status makes runSelf throw there, which ends the parent's run too.
        fmt::print(stderr, "quendar-bench: {}\n", error.what());
        return 1;
    }
}
