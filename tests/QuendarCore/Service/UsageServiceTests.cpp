/*
 * Runs the usage service against a real SQLite file, price file and log folders inside a temporary
 * folder that the fixture makes anew for a test. A test plants its files or settings, starts a
 * service over the shared configuration, calls it, and compares the results, the stored text, the
 * file modes and the change notices. Settings are planted and read back over separate connections,
 * so a check sees what was stored and not what the service remembers. Tests of notices subscribe
 * before the step under test and then drain the subscription with tryNext, where an empty result
 * means that nothing was sent.
 */
#include "Service/UsageService.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Foundation/Cancellation.h"
#include "QuendarCore/Ingest/ScanTestSupport.h"
#include "QuendarCore/Store/StoreTestSupport.h"
#include "Service/DatabaseBackup.h"
#include "Store/Database.h"
#include "Store/StoreError.h"

namespace quendar::core {
namespace {

using Paths = std::vector<std::filesystem::path>;
using testing::assistantLine;
using testing::modeOf;
using testing::queryInt;
using testing::queryText;
using testing::TempFolder;

// Replaces what the file held, since the stream opens it truncated. The temporary stream is closed
// at the end of the statement, so the text is on disk before a service or a scan reads it.
void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that is missing or cannot be opened reads as an empty string, because the iterator starts
// at its end.
std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class UsageServiceTest : public ::testing::Test {
public:
    UsageServiceTest()
        : database(folder / "data/usage.sqlite"),
          configuration(database, std::nullopt, {folder / "logs-a", folder / "logs-b"}, 1) {}

    // The service is built from the fixture's configuration as it stands at the call, so a file
    // planted before it is there from the service's first moment. The hooks are moved in, and a
    // test that needs its captured locals must keep them alive as long as the service.
    std::unique_ptr<UsageService> start(UsageServiceHooks hooks = {}) {
        return std::make_unique<UsageService>(configuration, std::move(hooks));
    }

    // The stored text of a setting, "<null>" when the key is missing.
    std::string storedSetting(const std::string& key) {
        // Reads past the service on a connection of its own, which gives the raw JSON text, even
        // one the service would refuse to parse.
        auto connection = Database::open(database);
        auto statement = connection->prepare("SELECT value FROM settings WHERE key = ?").bind(key);
        return statement.step() ? statement.text(0) : "<null>";
    }

    // Replaces an existing value, so that a test can plant text the service would not write
    // itself.
    void storeSetting(const std::string& key, const std::string& value) {
        auto connection = Database::open(database);
        connection->prepare("INSERT OR REPLACE INTO settings(key, value) VALUES (?, ?)").bind(key, value).run();
    }

    // Writes a log of one assistant turn whose session follows from its id: "m1" belongs to
    // "session-m1". Use a different id for a turn that should count separately.
    void writeLog(const std::filesystem::path& file, const std::string& id) {
        writeText(file, assistantLine(id, "session-" + id, "2026-02-01T10:00:00Z", 5));
    }

    // The order of these three fields matters: members are built in the order they are declared,
    // the database path is made from the folder, and the configuration from both.
    TempFolder folder;
    std::filesystem::path database;
    ServiceConfiguration configuration;
};

// ---- Start-up ----

TEST_F(UsageServiceTest, DamagedPriceFileStartsWithTheBuiltInBook) {
    writeText(configuration.priceBookURL, "not json");
    auto service = start();
    // A price file that cannot be parsed does not stop the start. The built-in prices stand in for
    // it, and the problem is kept for the caller with the path of the file.
    EXPECT_EQ(service->priceBook(), PriceBook::defaults());
    ASSERT_TRUE(service->priceBookProblem().has_value());
    EXPECT_EQ(service->priceBookProblem()->path, configuration.priceBookURL.string());
    EXPECT_EQ(modeOf(database), 0600u);
}

// A damaged value is reported by everything that needs the saved folders, and replaced by
// saving folders, which the service must therefore be able to start for.
TEST_F(UsageServiceTest, DamagedLogRootsSettingIsReportedUntilSavingReplacesIt) {
    // Two replacements times two damaged values give four rounds, with a new service in each.
    // Saving "/new" must leave that folder, and saving nothing must lead back to the configured
    // roots.
    for (const std::optional<Paths>& saved : {std::optional<Paths>(Paths{"/new"}), std::optional<Paths>()}) {
        // The first value is valid JSON of the wrong kind. The second is a list with one entry
        // that is not a string: it spoils the whole list, so "/ok" is not used alone.
        for (const char* damaged : {R"({"not":"a list"})", R"(["/ok", 3])"}) {
            SCOPED_TRACE(damaged);
            storeSetting("logRoots", damaged);
            auto service = start();
            // ADD_FAILURE records that no error came and lets the test go on. ASSERT_NE leaves
            // just this lambda, before the next line would follow a null pointer.
            auto expectInvalid = [](const std::function<void()>& call) {
                try {
                    call();
                    ADD_FAILURE() << "no error";
                } catch (const StoreError& error) {
                    ASSERT_NE(error.as<StoreError::InvalidSetting>(), nullptr);
                    EXPECT_EQ(error.as<StoreError::InvalidSetting>()->key, "logRoots");
                }
            };
            expectInvalid([&] { service->logRoots(); });
            expectInvalid([&] { service->effectiveRoots(); });
            // Without explicit roots a scan has to read the damaged setting, so it fails as the
            // two getters do and does not fall back to the configured folders.
            expectInvalid([&] { service->scan(false); });
            EXPECT_EQ(service->scan(false, Paths{}).newFiles, 0);  // explicit roots need no saved ones

            service->updateLogRoots(saved);
            EXPECT_EQ(service->logRoots(), saved);
            EXPECT_EQ(service->effectiveRoots(), saved.value_or(configuration.roots));
        }
    }
}

// ---- Log roots ----

TEST_F(UsageServiceTest, LogRootsAreStoredStandardisedAndEmptyDeletes) {
    auto service = start();
    // The paths are cleaned as text and need not exist: "/a/./b/../c" becomes "/a/c", and "/x//y/"
    // loses its doubled and its trailing slash.
    service->updateLogRoots(Paths{"/a/./b/../c", "/x//y/"});
    EXPECT_EQ(storedSetting("logRoots"), R"(["/a/c","/x/y"])");
    EXPECT_EQ(service->logRoots(), (Paths{"/a/c", "/x/y"}));
    EXPECT_EQ(service->effectiveRoots(), (Paths{"/a/c", "/x/y"}));

    // No list and an empty list mean the same here: the row is deleted, not stored as "[]". A root
    // is saved first in both rounds, so that there is a row to delete.
    for (const auto& cleared : {std::optional<Paths>(), std::optional<Paths>(Paths{})}) {
        service->updateLogRoots(Paths{"/a"});
        service->updateLogRoots(cleared);
        EXPECT_EQ(storedSetting("logRoots"), "<null>");
        EXPECT_FALSE(service->logRoots().has_value());
        EXPECT_EQ(service->effectiveRoots(), configuration.roots);
    }
}

TEST_F(UsageServiceTest, ExistingRootsFollowTheFileSystem) {
    std::filesystem::create_directories(folder / "logs-a");
    auto service = start();
    EXPECT_EQ(service->existingRoots(), (Paths{folder / "logs-a"}));
    // The folder appears after the service started and after a first answer, so the second answer
    // shows that existence is looked up at the call and not remembered.
    std::filesystem::create_directories(folder / "logs-b");
    EXPECT_EQ(service->existingRoots(), configuration.roots);
    std::filesystem::remove(folder / "logs-a");
    EXPECT_EQ(service->existingRoots(), (Paths{folder / "logs-b"}));
}

// ---- Scans and change notices ----

TEST_F(UsageServiceTest, OnlyScansThatChangedDataSendANotice) {
    writeLog(folder / "logs-a/p/one.jsonl", "m1");
    auto service = start();
    ChangeSubscription changes = service->changes();
    EXPECT_FALSE(service->lastCompletedScan().has_value());
    EXPECT_FALSE(service->scanProgress().has_value());

    ScanSummary first = service->scan(false);
    EXPECT_EQ(first.newFiles, 1);
    // The notice carries the same summary that the scan returned to its caller.
    EXPECT_EQ(changes.tryNext(), UsageChange::dataChanged(first));
    ASSERT_TRUE(service->lastCompletedScan().has_value());
    EXPECT_EQ(service->lastCompletedScan()->summary, first);

    service->scan(false);  // unchanged
    // Neither the unchanged scan nor the one that forgets the removed file may send a notice. One
    // check after both covers them, as a notice from either would still be waiting in the
    // subscription.
    std::filesystem::remove(folder / "logs-a/p/one.jsonl");
    EXPECT_EQ(service->scan(false).prunedFiles, 1);
    EXPECT_FALSE(changes.tryNext().has_value());

    writeLog(folder / "logs-a/p/two.jsonl", "m2");
    service->scan(false);
    EXPECT_TRUE(changes.tryNext().has_value());
    EXPECT_EQ(service->engine().currentCube().rows().size(), 2u);  // a forgotten file keeps its turns
}

TEST_F(UsageServiceTest, ScanUsesSavedRootsAndExplicitRootsLeaveTheCache) {
    writeLog(folder / "saved-1/a.jsonl", "m1");
    writeLog(folder / "saved-2/b.jsonl", "m2");
    writeLog(folder / "other/c.jsonl", "m3");
    auto service = start();
    service->updateLogRoots(Paths{folder / "saved-1", folder / "saved-2"});

    // The two files come from the two saved folders, which take the place of the configured ones.
    EXPECT_EQ(service->scan(false).newFiles, 2);
    EXPECT_EQ(service->existingRoots(), (Paths{folder / "saved-1", folder / "saved-2"}));
    // The explicit root applies to this scan alone. The next line would show "other" if the scan
    // had put its roots into the remembered ones.
    EXPECT_EQ(service->scan(false, Paths{folder / "other"}).newFiles, 1);
    EXPECT_EQ(service->existingRoots(), (Paths{folder / "saved-1", folder / "saved-2"}));
}

TEST_F(UsageServiceTest, ServiceKeepsAnsweringWhileAScanRuns) {
    writeLog(folder / "logs-a/p/one.jsonl", "m1");
    // Two signals hold the scan at a known point: "parsing" tells the test that the hook was
    // reached, and "release" lets the hook go on. A promise can be set once, so the test writes a
    // single log file; a second parsed file would make set_value throw.
    std::promise<void> parsing;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    UsageServiceHooks hooks;
    hooks.scan.beforeParse = [&](const FilePlan&) {
        parsing.set_value();
        released.wait();
    };
    auto service = start(std::move(hooks));
    // The scan needs a thread of its own, because the hook blocks it until this test sets
    // "release" further down.
    auto scan = std::async(std::launch::async, [&] { return service->scan(false); });
    parsing.get_future().wait();

    // These calls must come back while the scan is held. If one of them waited for the scan, the
    // test would hang, since the release comes after them. The cube is still empty because the one
    // file has not been parsed yet.
    EXPECT_EQ(service->priceBook(), PriceBook::defaults());
    EXPECT_EQ(service->budgetSettings(), BudgetSettings());
    EXPECT_TRUE(service->engine().currentCube().rows().empty());
    EXPECT_TRUE(service->scanProgress().has_value());

    // Must come before scan.get(), which would otherwise wait for a scan that waits for this line.
    release.set_value();
    EXPECT_EQ(scan.get().newFiles, 1);
}

// A caller that stops returns before the scan ends; a report the scan sends meanwhile must not
// reach a handler whose owner may be gone (the application's model, at quit).
TEST_F(UsageServiceTest, AStoppedCallerReturnsOnlyOnceItsHandlerCannotRunAgain) {
    writeLog(folder / "logs-a/p/one.jsonl", "m1");
    auto service = start();
    std::stop_source stop;
    // Both values are atomic because the handler may run on another thread than the caller that
    // sets "returned".
    std::atomic<bool> returned = false;
    std::atomic<int> reportsAfterReturn = 0;
    // The handler asks for the stop itself, so the stop arrives while a report is being delivered.
    // If scan() returned during the sleep, "returned" would be true on waking and the count would
    // become 1.
    auto handler = [&](const ScanProgress&) {
        stop.request_stop();
        // Long enough for the caller's wait to see the stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (returned) ++reportsAfterReturn;
    };
    auto caller = std::async(std::launch::async, [&] {
        EXPECT_THROW(service->scan(false, std::nullopt, handler, stop.get_token()), OperationCancelled);
        returned = true;
    });
    caller.get();
    service->scan(false);  // queued behind the stopped one, so that one has ended
    EXPECT_EQ(reportsAfterReturn, 0);
}

// ---- Prices ----

TEST_F(UsageServiceTest, InvalidPriceBookChangesNothing) {
    writeText(configuration.priceBookURL, "not json");
    auto service = start();
    ChangeSubscription changes = service->changes();
    PriceBook invalid = PriceBook::defaults();
    // An entry with an empty pattern makes the otherwise valid default book invalid.
    invalid.entries.push_back(PriceEntry{"", PriceRates{}, std::nullopt});
    try {
        service->updatePriceBook(invalid);
        ADD_FAILURE() << "saved";
    } catch (const PriceBookError& error) {
        EXPECT_EQ(error.message(), "The price list is not valid: An entry has an empty pattern.");
    }
    // The book is refused before the damaged file is moved or replaced: its text, the reported
    // problem and the silence of the subscription are as they were.
    EXPECT_EQ(readText(configuration.priceBookURL), "not json");
    EXPECT_TRUE(service->priceBookProblem().has_value());
    EXPECT_FALSE(changes.tryNext().has_value());
}

TEST_F(UsageServiceTest, SavingOverADamagedFileMovesItAsideAndNotifies) {
    writeText(configuration.priceBookURL, "not json");
    const std::filesystem::path aside = configuration.priceBookURL.native() + ".invalid";
    // An earlier ".invalid" file is in the way on purpose. The newer damage must replace it, so
    // the file goes from "older damage" to "not json".
    writeText(aside, "older damage");
    auto service = start();
    ChangeSubscription changes = service->changes();

    PriceBook book = PriceBook::defaults().upserting(PriceEntry{"my-model", PriceRates{1, 2, 0, 0, 0}, std::nullopt});
    service->updatePriceBook(book);
    EXPECT_EQ(readText(aside), "not json");
    // A separate store reads the file, which checks what was written and not the book the service
    // holds in memory.
    EXPECT_EQ(PriceBookStore(configuration.priceBookURL).load(), book);
    EXPECT_EQ(modeOf(configuration.priceBookURL), 0600u);
    EXPECT_EQ(service->priceBook(), book);
    EXPECT_FALSE(service->priceBookProblem().has_value());
    EXPECT_EQ(changes.tryNext(), UsageChange::pricesChanged());

    // The first reset deletes the saved file and the second finds none. Both count as a change, so
    // two notices follow and then no more.
    EXPECT_EQ(service->resetPriceBook(), PriceBook::defaults());
    EXPECT_FALSE(std::filesystem::exists(configuration.priceBookURL));
    EXPECT_EQ(service->resetPriceBook(), PriceBook::defaults());  // nothing saved: still a notice
    EXPECT_EQ(changes.tryNext(), UsageChange::pricesChanged());
    EXPECT_EQ(changes.tryNext(), UsageChange::pricesChanged());
    EXPECT_FALSE(changes.tryNext().has_value());
}

// ---- Settings ----

TEST_F(UsageServiceTest, BudgetAndPlanSettingsRoundTrip) {
    auto service = start();
    EXPECT_EQ(service->budgetSettings(), BudgetSettings());
    EXPECT_EQ(service->budgetSettings().warningFraction, 0.8);

    // Builds the cube before the settings are written, so that the later call meets a moved data
    // version with a cube already at hand.
    service->engine().currentCube();
    service->updateBudgetSettings(BudgetSettings(10.0, std::nullopt, 0.5));
    EXPECT_EQ(service->budgetSettings(), BudgetSettings(10.0, std::nullopt, 0.5));
    service->engine().currentCube();  // the settings write moved the data version
    EXPECT_EQ(service->engine().statistics(), (QueryEngine::Statistics{1, 1}));

    service->updateSubscriptionPlan(SubscriptionPlan("Max", 100));
    EXPECT_EQ(service->subscriptionPlan(), SubscriptionPlan("Max", 100));
    // Saving no plan deletes the row, as the missing key two lines below shows.
    service->updateSubscriptionPlan(std::nullopt);
    EXPECT_FALSE(service->subscriptionPlan().has_value());
    EXPECT_EQ(storedSetting("plan"), "<null>");
}

TEST_F(UsageServiceTest, DeliveredAlertsAreDeduplicatedAndPrunedFromTheNewest) {
    auto dayRecord = [](int64_t daysSinceEpoch, BudgetLevel level = BudgetLevel::warning) {
        return BudgetAlertRecord{BudgetKind::daily, DateRange(LocalDate::fromDaysSinceEpoch(daysSinceEpoch)), level};
    };
    auto service = start();
    // Delivering nothing still stores a list: the setting goes from missing to "[]".
    service->markBudgetAlertsDelivered({});
    EXPECT_EQ(storedSetting("budgetAlerts"), "[]");
    EXPECT_TRUE(service->deliveredBudgetAlerts().empty());

    const int64_t newest = 20000;
    // Days 19937 and 19938 are both kept, as the newest record so far is 19938. The second call
    // repeats one of them and adds nothing.
    service->markBudgetAlertsDelivered({dayRecord(newest - 63), dayRecord(newest - 62)});
    service->markBudgetAlertsDelivered({dayRecord(newest - 62)});
    EXPECT_EQ(service->deliveredBudgetAlerts(), (std::vector{dayRecord(newest - 63), dayRecord(newest - 62)}));

    // Now 20000 is the newest, which leaves 19938 at 62 days and drops 19937 at 63. The age is
    // counted from the newest record, not from today. The repeated 19938 is again not doubled and
    // stays ahead of the new record, though it was passed last.
    service->markBudgetAlertsDelivered({dayRecord(newest, BudgetLevel::exceeded), dayRecord(newest - 62)});
    EXPECT_EQ(service->deliveredBudgetAlerts(),
              (std::vector{dayRecord(newest - 62), dayRecord(newest, BudgetLevel::exceeded)}));
}

TEST_F(UsageServiceTest, UnreadableAlertListIsNotOverwritten) {
    auto service = start();
    storeSetting("budgetAlerts", "{}");
    // The stored value is an object where a list is expected. Even an empty delivery, which would
    // otherwise store "[]", must fail and leave the text as it is.
    EXPECT_THROW(service->markBudgetAlertsDelivered({}), StoreError);
    EXPECT_EQ(storedSetting("budgetAlerts"), "{}");
}

// ---- Backup ----

TEST_F(UsageServiceTest, BackupRefusesThePriceBookAndExistingFiles) {
    auto service = start();
    // Makes sure the refusal below comes from the path being the price book's, not from the rule
    // about existing files.
    ASSERT_FALSE(std::filesystem::exists(configuration.priceBookURL));
    try {
        service->backup(configuration.priceBookURL);
        ADD_FAILURE() << "wrote the price book";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.as<StoreError::CannotOpen>()->message, DatabaseBackup::protectedMessage);
    }
    EXPECT_FALSE(std::filesystem::exists(configuration.priceBookURL));

    // The first copy goes to a free path and is private to its owner. The second meets that copy
    // and is refused with a message of its own.
    service->backup(folder / "copy.sqlite");
    EXPECT_EQ(modeOf(folder / "copy.sqlite"), 0600u);
    try {
        service->backup(folder / "copy.sqlite");
        ADD_FAILURE() << "replaced the copy";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.technicalDetail(), "open " + (folder / "copy.sqlite").string() + ": A file already exists there.");
    }
}

}  // namespace
}  // namespace quendar::core
