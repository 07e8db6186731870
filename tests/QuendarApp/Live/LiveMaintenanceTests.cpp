// Catalog, scans, log folders, data locations, backups and clean-up of the live provider.

#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Ingest/LogDiscovery.h"
#include "Live/LiveCatalog.h"
#include "Live/LiveFiles.h"
#include "LiveTestSupport.h"
#include "QuendarCore/Ingest/ScanTestSupport.h"
#include "Service/DatabaseBackup.h"

namespace quendar::app {
namespace {

using Paths = std::vector<std::filesystem::path>;
using core::testing::assistantLine;
using core::testing::modeOf;
using test::LiveProviderTest;
using test::utcMillis;

// Keeps log files in a folder of the test's own, which startWithOverride hands to the provider.
// Tests that call plain start() work on the saved folder list or on turns added straight to the
// store.
class LiveMaintenanceTest : public LiveProviderTest {
protected:
    std::filesystem::path logs = folder / "logs";

    // The id goes into both the turn and its session, so files written with different ids give
    // separate turns in separate sessions.
    void writeLog(const std::string& name, const std::string& id, const std::string& timestamp = "2026-03-17T10:00:00Z") {
        test::writeText(logs / "p" / name, assistantLine(id, "session-" + id, timestamp, 5));
    }

    // The second folder is never created, so tests can tell the folders that are listed from those
    // that are watched.
    LiveProvider& startWithOverride() {
        LiveProvider::Options given = options();
        given.rootsOverride = Paths{logs, folder / "missing"};
        return start(std::move(given));
    }

    // A name that starts with a dot is what the backup tests take for a temporary copy left
    // behind.
    std::vector<std::string> hiddenFilesIn(const std::filesystem::path& where) {
        std::vector<std::string> hidden;
        for (const auto& entry : std::filesystem::directory_iterator(where))
            if (entry.path().filename().string().starts_with(".")) hidden.push_back(entry.path().filename());
        return hidden;
    }
};

TEST_F(LiveMaintenanceTest, ScansTheOverrideWithProgressAndReportsItsFolders) {
    writeLog("one.jsonl", "m1");
    writeLog("two.jsonl", "m2");
    LiveProvider& live = startWithOverride();

    std::vector<ScanProgress> reports;
    // Guards the list because progress may be reported from a thread other than the test's.
    std::mutex reportsMutex;
    const ScanSummary first = live.scanNow(false, [&](const ScanProgress& progress) {
        std::lock_guard lock(reportsMutex);
        reports.push_back(progress);
    }, {});
    EXPECT_EQ(first.newFiles, 2);
    EXPECT_EQ(first.turnsAdded, 2);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().filesTotal, 2);
    EXPECT_TRUE(exactlyOneSignal(*live.changes()));  // the scan changed data

    // The line is added to a file the scan already knows, so that file counts as updated and not
    // as new.
    core::testing::appendTo((logs / "p/one.jsonl").string(), assistantLine("m3", "session-m1", "2026-03-17T11:00:00Z", 5));
    EXPECT_EQ(live.scanNow(false, {}, {}).updatedFiles, 1);
    // A full scan reads every file again: rewritten files count as updated.
    const ScanSummary full = live.scanNow(true, {}, {});
    EXPECT_EQ(full.updatedFiles, 2);

    const DataLocations locations = live.dataLocations({});
    EXPECT_EQ(locations.logFolders, (Paths{logs, folder / "missing"}));
    EXPECT_EQ(locations.databaseURL, database);
    EXPECT_GT(locations.databaseBytes, 0);
    ASSERT_TRUE(locations.lastScan);
    // The last scan is the full one with its 2 files, not the one before it, which updated 1.
    EXPECT_EQ(locations.lastScan->updatedFiles, 2);
    EXPECT_EQ(live.watchedFolders({}), (Paths{logs})) << "a missing folder is listed, not watched";

    // Folders given at launch are never saved over.
    QThread::msleep(300);
    live.changes()->tryNext();  // the scans' own signal
    live.updateLogFolders({folder / "other"}, {});
    // storedSetting answers "<null>" when the setting has no entry, so nothing was saved.
    EXPECT_EQ(storedSetting("logRoots"), "<null>");
    QThread::msleep(100);
    EXPECT_FALSE(live.changes()->tryNext());
}

TEST_F(LiveMaintenanceTest, SavingTheDefaultFoldersOrNoneDeletesTheSavedEntry) {
    LiveProvider& live = start();
    Paths defaults;
    for (const std::string& root : core::LogRoots::defaults()) defaults.emplace_back(root);
    // Both entries are indexed below, so the test has to stop here if there are not two.
    ASSERT_EQ(defaults.size(), 2u);

    live.updateLogFolders({folder / "a", folder / "b"}, {});
    EXPECT_NE(storedSetting("logRoots"), "<null>");
    live.updateLogFolders(defaults, {});
    EXPECT_EQ(storedSetting("logRoots"), "<null>");
    // Order matters: the same two folders swapped are a choice of their own and are saved.
    live.updateLogFolders({defaults[1], defaults[0]}, {});
    EXPECT_NE(storedSetting("logRoots"), "<null>");
    live.updateLogFolders({}, {});
    EXPECT_EQ(storedSetting("logRoots"), "<null>");

    // A folder that does not exist stays listed but is not watched; once made, it is.
    std::filesystem::create_directories(folder / "a");
    live.updateLogFolders({folder / "a", folder / "b"}, {});
    EXPECT_EQ(live.dataLocations({}).logFolders, (Paths{folder / "a", folder / "b"}));
    EXPECT_EQ(live.watchedFolders({}), (Paths{folder / "a"}));
    std::filesystem::create_directories(folder / "b");
    // No folder update happens in between, so whether a folder exists is checked at each request
    // and not remembered from the last save.
    EXPECT_EQ(live.watchedFolders({}), (Paths{folder / "a", folder / "b"}));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(live.watchedFolders(stopped.get_token()).empty()) << "a stop is no failure here";
}

TEST_F(LiveMaintenanceTest, ADatabaseDeletedOrReplacedWhileOpenIsNeverWrittenAgain) {
    writeLog("one.jsonl", "m1");
    // A call that returns normally fails the test, and so does any other kind of provider error.
    auto expectRefused = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no refusal";
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.kind(), ProviderError::Kind::databaseReplaced);
        }
    };
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
    };
    const Case cases[] = {
        {"deleted with its journal files",
         [](const std::filesystem::path& database) {
             // The journal files go too, so that the database made anew at this path doesn't meet
             // the journal of the old one.
             for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(database.string() + suffix);
         }},
        {"another file moved into its place",
         [](const std::filesystem::path& database) {
             // The copy has the same contents, but after the rename the path leads to a different
             // file than the one the provider holds open. Comparing contents or checking that the
             // path exists would not notice this.
             const std::filesystem::path copy = database.string() + ".copy";
             std::filesystem::copy_file(database, copy);
             std::filesystem::rename(copy, database);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveProvider& live = startWithOverride();
        live.scanNow(false, {}, {});
        EXPECT_FALSE(live.databaseReplaced());
        c.change(database);
        EXPECT_TRUE(live.databaseReplaced());
        // Reading, scanning and saving settings are each refused, not just the calls that write.
        expectRefused([&] { live.catalog({}); });
        expectRefused([&] { live.scanNow(false, {}, {}); });
        expectRefused([&] { live.updateBudgetSettings(BudgetSettings{}, {}); });

        // A provider opened again at the path uses the file there, made anew when it was gone.
        LiveProvider& reopened = startWithOverride();
        EXPECT_FALSE(reopened.databaseReplaced());
        // In the deleted case the new database starts empty. The log file itself has not changed,
        // so it is read again only because the record of what was scanned went with the old
        // database.
        reopened.scanNow(false, {}, {});
        EXPECT_TRUE(reopened.catalog({}).earliestDay.has_value()) << "the scan brought the turn back";
        // Closes this case's provider before the next one opens its own at the same path.
        provider.reset();
    }
}

// A scan that would grow the database past the file-size limit fails as on a full disk, keeps
// what earlier scans stored, and a scan without the limit reads the rest.
TEST_F(LiveMaintenanceTest, AScanPastTheFileSizeLimitFailsAsAFullDiskAndKeepsTheData) {
    writeLog("one.jsonl", "m1");
    LiveProvider& live = startWithOverride();
    // Stores one turn first, so there is earlier data that the failing scan could lose.
    ASSERT_EQ(live.scanNow(false, {}, {}).turnsAdded, 1);
    std::string lines;
    // Enough turns to push the database past the limit of 1 << 20, or 1,048,576, bytes set below.
    for (int turn = 0; turn < 20000; ++turn)
        lines += assistantLine("b" + std::to_string(turn), "session-big", "2026-03-17T11:00:00Z", 5);
    test::writeText(logs / "p" / "big.jsonl", lines);

    {
        // The limit lasts as long as this object, so the block must end before the scan that is
        // expected to succeed.
        core::testing::FileSizeLimit limit(1 << 20);
        try {
            live.scanNow(false, {}, {});
            ADD_FAILURE() << "expected a failure";
        } catch (const ProviderError& error) {
            EXPECT_EQ(error, ProviderError::storage("The disk is full, so the usage database could not be updated. "
                                                    "Free some space and try again."))
                << error.message();
        }
    }
    // The count is still exactly 1, so no part of the big file's turns stayed behind from the
    // failed scan.
    EXPECT_EQ(core::testing::queryInt(writer(), "SELECT COUNT(*) FROM turns"), 1);
    // All 20000 turns count as added now. Had the failed scan marked the file as read, this one
    // would have skipped it.
    EXPECT_EQ(live.scanNow(false, {}, {}).turnsAdded, 20000);
}

TEST_F(LiveMaintenanceTest, CatalogOfTheData) {
    LiveProvider& live = start();
    const Catalog empty = live.catalog({});
    EXPECT_TRUE(empty.models.empty());
    EXPECT_TRUE(empty.projects.empty());
    // An empty store has no first day at all, so callers must check before using it.
    EXPECT_FALSE(empty.earliestDay.has_value());
    EXPECT_EQ(empty.now, now);

    add({.ts = utcMillis(2026, 3, 2, 9), .project = "app", .branch = "main", .output = 1});
    add({.ts = utcMillis(2026, 3, 5, 9), .model = "mystery-1", .project = "web", .output = 1});
    const Catalog catalog = live.catalog({});
    ASSERT_EQ(catalog.models.size(), 2u);
    // The first turn names no model, so this one comes from the default in Turn. A known model
    // gets a display name, while an unknown one shows its id and is marked as not known.
    EXPECT_EQ(catalog.models[0], (ModelInfo{"claude-opus-4", "Opus 4", ModelProvider::anthropic, true}));
    EXPECT_EQ(catalog.models[1], (ModelInfo{"mystery-1", "mystery-1", ModelProvider::other, false}));
    EXPECT_EQ(catalog.earliestDay, (CalendarDay{2026, 3, 2}));
    EXPECT_EQ(catalog.latestDay, (CalendarDay{2026, 3, 5}));
    EXPECT_EQ(catalog.branches.at("app"), (std::vector<std::string>{"main"}));
}

TEST(LiveCatalogTest, ARepeatedProjectKeepsItsFirstBranches) {
    core::FilterOptions options;
    options.projects = {core::ProjectOption{"app", {"main"}, 2}, core::ProjectOption{"app", {"dev"}, 1}};
    const Catalog catalog = LiveCatalog::make(options, 7);
    // The list keeps both entries, but branches are keyed by project name and can hold only one.
    // The first stays; overwriting it would leave "dev".
    EXPECT_EQ(catalog.projects, (std::vector<std::string>{"app", "app"}));
    EXPECT_EQ(catalog.branches.size(), 1u);
    EXPECT_EQ(catalog.branches.at("app"), (std::vector<std::string>{"main"}));
}

TEST(LiveScanMappingTest, AppendedAndRewrittenFilesCountAsUpdated) {
    core::ScanSummary summary;
    summary.newFiles = 1;
    summary.updatedFiles = 2;
    summary.rewrittenFiles = 1;
    summary.unchangedFiles = 9;
    summary.turnsAdded = 40;
    summary.turnsUpdated = 3;
    summary.sessionsTouched = 2;
    summary.bytesRead = 812;
    summary.startedAt = 1000;
    summary.duration = 0.8449;
    // Updated is 2 + 1 = 3, appended plus rewritten. The end time is 1000 + 844 = 1844 ms, with
    // the 0.9 ms left of the duration cut off.
    EXPECT_EQ(LiveScanMapping::summary(summary), (ScanSummary{1, 3, 9, 40, 3, 2, 0.8449, 1844}));
    // The trace line keeps appended and rewritten apart, and its file total is 1 + 2 + 1 + 9 = 13.
    EXPECT_EQ(LiveTraceText::scan(summary),
              "files=13 new=1 appended=2 rewritten=1 unchanged=9 turnsAdded=40 turnsUpdated=3 sessions=2 bytes=812 "
              "issues=0 duration=0.84s");
}

TEST_F(LiveMaintenanceTest, DatabaseBytesCountTheJournalFiles) {
    // A missing file counts as 0 bytes and raises no error.
    EXPECT_EQ(LiveFiles::databaseBytes(folder / "none.sqlite"), 0);
    test::writeText(folder / "db.sqlite", std::string(100, 'x'));
    EXPECT_EQ(LiveFiles::databaseBytes(folder / "db.sqlite"), 100);
    test::writeText(folder / "db.sqlite-wal", std::string(20, 'x'));
    test::writeText(folder / "db.sqlite-shm", std::string(3, 'x'));
    // 100 + 20 + 3: SQLite can hold recent writes in the -wal file, so the main file alone would
    // understate the size.
    EXPECT_EQ(LiveFiles::databaseBytes(folder / "db.sqlite"), 123);
}

TEST_F(LiveMaintenanceTest, BackupsWriteNewFilesAndReplaceExistingOnesWithoutLeftovers) {
    LiveProvider& live = start();
    add({.ts = utcMillis(2026, 3, 2, 9), .output = 1});
    const std::filesystem::path target = folder / "backups/copy.sqlite";
    std::filesystem::create_directories(target.parent_path());

    live.backupDatabase(target, {});
    EXPECT_EQ(modeOf(target), 0600u);
    // Opened on its own, the copy must already hold the turn. In write-ahead mode the turn may
    // still sit in the live -wal file, where a plain copy of the main file would miss it.
    EXPECT_EQ(core::testing::queryInt(*core::Database::open(target), "SELECT COUNT(*) FROM turns"), 1);

    // This is not a database, so the backup has to replace the file whole and can't build on what
    // is there.
    test::writeText(folder / "backups/old.sqlite", "an older copy");
    add({.ts = utcMillis(2026, 3, 3, 9), .output = 1});
    live.backupDatabase(folder / "backups/old.sqlite", {});
    EXPECT_EQ(modeOf(folder / "backups/old.sqlite"), 0600u);
    EXPECT_EQ(core::testing::queryInt(*core::Database::open(folder / "backups/old.sqlite"), "SELECT COUNT(*) FROM turns"), 2);
    EXPECT_TRUE(hiddenFilesIn(folder / "backups").empty());

    // A folder in the way cannot be replaced: the copy beside it goes again.
    std::filesystem::create_directories(folder / "backups/taken/inside");
    try {
        live.backupDatabase(folder / "backups/taken", {});
        ADD_FAILURE() << "replaced a folder";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.kind(), ProviderError::Kind::storage);
        EXPECT_TRUE(error.payload().starts_with("The backup could not replace taken: ")) << error.payload();
    }
    EXPECT_TRUE(hiddenFilesIn(folder / "backups").empty());
    // The failed backup also leaves the folder and its contents as they were.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "backups/taken/inside"));
}

TEST_F(LiveMaintenanceTest, ABackupOntoTheDatabaseInUseIsRefused) {
    LiveProvider& live = start();
    add({.ts = utcMillis(2026, 3, 2, 9), .output = 1});
    const std::string prices = test::readText(database.parent_path() / "prices.json");
    // The database, its journal and the price list are all protected. The last target is the
    // database again, spelled with ".." and ".", so paths must be resolved before they are
    // compared; matching the text would let it through.
    for (const std::filesystem::path& target :
         {database, std::filesystem::path(database.string() + "-wal"), database.parent_path() / "prices.json",
          database.parent_path() / "../data/./usage.sqlite"}) {
        SCOPED_TRACE(target.string());
        try {
            live.backupDatabase(target, {});
            ADD_FAILURE() << "backed up onto the database in use";
        } catch (const ProviderError& error) {
            EXPECT_EQ(error, ProviderError::storage(core::DatabaseBackup::protectedMessage));
        }
    }
    EXPECT_EQ(core::testing::queryInt(writer(), "SELECT COUNT(*) FROM turns"), 1);
    EXPECT_EQ(test::readText(database.parent_path() / "prices.json"), prices);
    EXPECT_EQ(live.catalog({}).models.size(), 1u);
    EXPECT_TRUE(hiddenFilesIn(database.parent_path()).empty());
}

TEST_F(LiveMaintenanceTest, CleanUpForgetsOnlyVanishedFiles) {
    writeLog("one.jsonl", "m1");
    writeLog("two.jsonl", "m2");
    LiveProvider& live = startWithOverride();
    live.scanNow(false, {}, {});
    // Both files still exist, so there is nothing to forget.
    EXPECT_EQ(live.cleanUpMissingFiles({}), 0);
    std::filesystem::remove(logs / "p/two.jsonl");
    EXPECT_EQ(live.cleanUpMissingFiles({}), 1);
    // The vanished file was forgotten by the call before, so it isn't counted twice.
    EXPECT_EQ(live.cleanUpMissingFiles({}), 0);
}

TEST_F(LiveMaintenanceTest, ScreensAnswerWhileASlowScanRuns) {
    writeLog("one.jsonl", "m1");
    std::promise<void> parsing;
    std::promise<void> releaser;
    // Shared, so that every call of the hook can wait for the same release, whichever thread it
    // runs on.
    const std::shared_future<void> release = releaser.get_future().share();
    std::atomic<bool> told = false;

    LiveProvider::Options given = options();
    given.rootsOverride = Paths{logs};
    given.serviceHooks.scan.beforeParse = [&](const core::FilePlan&) {
        // The exchange lets only the first call report, because setting a promise a second time
        // throws.
        if (!told.exchange(true)) parsing.set_value();
        release.wait();
    };
    LiveProvider& live = start(std::move(given));

    // The async policy forces a thread of its own. A deferred scan would not begin until get(),
    // and the hook would never be reached.
    std::future<ScanSummary> scan = std::async(std::launch::async, [&] { return live.scanNow(false, {}, {}); });
    // Waits until the scan is inside a file; asking earlier could get answers from before the scan
    // had begun.
    ASSERT_EQ(parsing.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // All three answer while the scan is held mid-file.
    EXPECT_NO_THROW(live.overview(UsageFilter::standard(), {}));
    EXPECT_NO_THROW(live.catalog({}));
    EXPECT_NO_THROW(live.menuBar(TimeZoneChoice::utc, {}));
    // A zero wait only asks for the state. A timeout means the scan is still held, so the answers
    // above did come while it ran.
    EXPECT_EQ(scan.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // Must come before get(), which would otherwise wait forever for a scan that is itself waiting
    // here.
    releaser.set_value();
    EXPECT_EQ(scan.get().newFiles, 1);
}

}  // namespace
}  // namespace quendar::app
