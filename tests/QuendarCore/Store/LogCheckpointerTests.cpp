#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Store/Database.h"
#include "Store/LogCheckpointer.h"
#include "StoreTestSupport.h"

namespace quendar::core {
namespace {

using testing::TempFolder;

class LogCheckpointerTest : public ::testing::Test {
protected:
    static constexpr int64_t pageBytes = Schema::newFilePageBytes;

    // One commit of a row about half a page long, so each adds a few pages to the log.
    void commitRow(int number) {
        writer->immediateTransaction([&] {
            writer->prepare("INSERT INTO settings(key, value) VALUES (?, ?)")
                .bind("row " + std::to_string(number), std::string(pageBytes / 2, 'x'))
                .run();
        });
    }
    uintmax_t logBytes() const { return std::filesystem::file_size(file.string() + "-wal"); }

    TempFolder folder;
    std::filesystem::path file = folder / "usage.sqlite";
    std::unique_ptr<SQLiteConnection> writer = Database::open(file);
};

TEST_F(LogCheckpointerTest, TheThreadCopiesTheLogIntoTheFileWhileTheWriterGoesOn) {
    const uintmax_t fileBefore = std::filesystem::file_size(file);
    // The writer itself never checkpoints here: only the thread can have copied the pages.
    LogCheckpointer checkpoints(*writer, 64 * pageBytes, 1000);
    int row = 0;
    for (; row < 40; ++row) commitRow(row);
    ASSERT_GT(logBytes(), 64 * pageBytes);
    // A checkpoint copies only up to the snapshot the writer's transaction began on, which on a
    // loaded machine can still be an early one; the writer goes on slowly, asking for more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto copied = [&] {
        return checkpoints.finished() > 0 && std::filesystem::file_size(file) > fileBefore + 4 * pageBytes;
    };
    while (!copied() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (checkpoints.finished() > 0) commitRow(row++);
    }
    EXPECT_GE(checkpoints.finished(), 1);
    EXPECT_GT(std::filesystem::file_size(file), fileBefore + 4 * pageBytes);
}

// A writer that never pauses between commits would keep the thread from ever finding the log
// whole copied, so the log would never start over: from four times the start the writer
// checkpoints itself (from eight, after waiting for the thread), and the log stays short.
TEST_F(LogCheckpointerTest, ALogThatCannotStartOverIsCheckpointedByTheWriterAndStaysBounded) {
    {
        LogCheckpointer checkpoints(*writer, 8 * pageBytes, 4);
        for (int row = 0; row < 400; ++row) commitRow(row);
        EXPECT_LT(logBytes(), 96 * (pageBytes + 24));  // 400 commits write several times that
    }
    // Once it is gone, SQLite's own checkpoints (at the same length) keep the log as short.
    for (int row = 400; row < 800; ++row) commitRow(row);
    EXPECT_LT(logBytes(), 96 * (pageBytes + 24));
}

TEST_F(LogCheckpointerTest, ALongLogIsCutWhenTheWriterRestsAndNoReaderHoldsIt) {
    LogCheckpointer checkpoints(*writer, 8 * pageBytes, 1000);
    const auto waitFor = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    for (int row = 0; row < 40; ++row) commitRow(row);
    ASSERT_GT(logBytes(), 16 * pageBytes);

    // A reader on an older snapshot keeps the log: the cut is refused, not waited for.
    {
        SQLiteConnection reader(file, true);
        reader.execute("BEGIN");
        Statement read = reader.prepare("SELECT count(*) FROM settings");
        ASSERT_TRUE(read.step());
        commitRow(40);
        const int64_t before = checkpoints.finished();
        checkpoints.trimLog();
        waitFor([&] { return checkpoints.finished() > before; });
        EXPECT_EQ(checkpoints.trimmed(), 0);
        EXPECT_GT(logBytes(), 16 * pageBytes);
        read.reset();
        reader.execute("COMMIT");
    }
    checkpoints.trimLog();
    waitFor([&] { return checkpoints.trimmed() == 1; });
    EXPECT_EQ(checkpoints.trimmed(), 1);
    EXPECT_EQ(logBytes(), 0u);
    // Every row is in the file.
    Statement count = writer->prepare("SELECT count(*) FROM settings WHERE key LIKE 'row %'");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), 41);
    // A log that has not grown since is left alone.
    checkpoints.trimLog();
    commitRow(41);
    EXPECT_EQ(checkpoints.trimmed(), 1);
}

}  // namespace
}  // namespace quendar::core
