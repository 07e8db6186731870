// Scans in other processes: one killed at various moments, and two running at once over one
// database. Either way the store must end with exactly the rows of one clean scan.

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "Ingest/ScanCoordinator.h"
#include "Store/StoreError.h"
#include "ScanTestSupport.h"

using namespace quendar::core;
using namespace quendar::core::testing;

namespace {

constexpr int kFiles = 45;

ScanSummary scanOnce(const std::string& database, const std::string& root) {
    // Small commits, so that the kill points below fall between commits and inside them; a first
    // load goes without its deferrable indexes, so a kill also leaves them missing.
    ScanHooks hooks{[] { return kScanNow; }, {}};
    hooks.limits.filesPerBatch = 4;
    hooks.limits.deferIndexesFrom = 1;
    ScanCoordinator coordinator(database, {root}, 2, {}, std::move(hooks));
    return coordinator.scan(false).get();
}

// A child process that scans and exits 0 on success. Called while this process has no other thread.
pid_t startScanProcess(const std::string& database, const std::string& root) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            scanOnce(database, root);
        } catch (const StoreError& error) {
            std::fprintf(stderr, "scan failed: %s (%s)\n", error.message().c_str(), error.technicalDetail().c_str());
            code = 1;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "scan failed: %s\n", error.what());
            code = 1;
        }
        ::_exit(code);
    }
    return pid;
}

// Tracking rows committed so far; 0 while the database is not there yet.
int64_t committedFiles(const std::string& database) {
    if (!std::filesystem::exists(database)) return 0;
    sqlite3* db = nullptr;
    int64_t count = 0;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM files", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

int exitCode(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ScanCrashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        corpus = new IngestFolder;
        writeCorpus(*corpus, "logs", kFiles, 400, 400);
        const std::string clean = *corpus / "clean/QuendarMeter/usage.sqlite";
        ASSERT_EQ(scanOnce(clean, root()).newFiles, kFiles);
        cleanDigest = new std::string(databaseDigest(clean));
    }
    static void TearDownTestSuite() {
        delete corpus;
        delete cleanDigest;
    }
    static std::string root() { return *corpus / "logs"; }

    static IngestFolder* corpus;
    static std::string* cleanDigest;
};

IngestFolder* ScanCrashTest::corpus = nullptr;
std::string* ScanCrashTest::cleanDigest = nullptr;

}  // namespace

TEST_F(ScanCrashTest, AScanKilledAtAnyMomentIsCompletedExactlyByTheNext) {
    // 0: killed while opening or planning; then after some files are committed, mid-way through the next.
    for (int64_t killAfter : {0, 1, 7, 20, 38, kFiles}) {
        SCOPED_TRACE(killAfter);
        const std::string database = *corpus / (std::string("killed-") + std::to_string(killAfter) + "/QuendarMeter/usage.sqlite");
        const pid_t child = startScanProcess(database, root());
        ASSERT_GT(child, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (committedFiles(database) < killAfter && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(child, SIGKILL);
        exitCode(child);

        const ScanSummary resumed = scanOnce(database, root());
        EXPECT_TRUE(resumed.issues.empty());
        EXPECT_EQ(resumed.newFiles + resumed.updatedFiles + resumed.rewrittenFiles + resumed.unchangedFiles, kFiles);
        EXPECT_EQ(databaseDigest(database), *cleanDigest);
    }
}

TEST_F(ScanCrashTest, TwoProcessesScanningOneDatabaseAtOnceBothSucceed) {
    const std::string database = *corpus / "shared/QuendarMeter/usage.sqlite";
    const pid_t first = startScanProcess(database, root());
    const pid_t second = startScanProcess(database, root());
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(exitCode(first), 0);
    EXPECT_EQ(exitCode(second), 0);

    EXPECT_EQ(databaseDigest(database), *cleanDigest);
    EXPECT_EQ(scanOnce(database, root()).unchangedFiles, kFiles);
}
