/*
 * Checks the contract between a provider and its callers: the wording and comparison of errors,
 * the raw names of exports, and the stream that announces changes. The stream holds at most one
 * pending signal; tryNext() takes it without waiting, and next() waits until there is a signal, a
 * stop request or the end. After finish() a pending signal can still be read once, and later
 * signals are ignored.
 */
#include "Data/ChangeStream.h"
#include "Data/ExportKind.h"
#include "Data/ProviderError.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace quendar::app;

TEST(ProviderError, ReadsAsTheUserSeesIt) {
    // The message shows just the first eight characters of the id, and a shorter id appears whole.
    EXPECT_STREQ(ProviderError::sessionNotFound("0123456789abc").what(),
                 "The session 01234567 is no longer in the database.");
    EXPECT_EQ(ProviderError::sessionNotFound("abc").message(), "The session abc is no longer in the database.");
    // A letter and its combining accent count as one character, so the cut keeps eight pairs and
    // never splits an accent from its letter.
    EXPECT_EQ(ProviderError::sessionNotFound("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301").message(),
              "The session e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301 is no longer in the database.");
    EXPECT_EQ(ProviderError::storage("").message(), "The usage database could not be read. ");
    EXPECT_EQ(ProviderError::scanFailed("disk full").message(), "The scan stopped early. disk full");
    EXPECT_EQ(ProviderError::invalidPrices("x").message(), "Those prices can't be saved. x");
    EXPECT_EQ(ProviderError::settings("x").message(), "The setting couldn't be saved. x");
    EXPECT_EQ(ProviderError::exportFailed("x").message(), "The export couldn't be created. x");
    EXPECT_EQ(ProviderError::scanInProgress().message(), "A scan is already running. It will finish shortly.");
}

TEST(ProviderError, ComparesKindAndPayload) {
    EXPECT_EQ(ProviderError::scanInProgress(), ProviderError::scanInProgress());
    // The detail is left out of the comparison, so two errors of the same kind and message are
    // equal with or without it.
    EXPECT_EQ(ProviderError::storage("m"), ProviderError::storage("m").withDetail("SQLITE_BUSY"));
    EXPECT_NE(ProviderError::storage("m"), ProviderError::scanFailed("m"));
    const auto a = ProviderError::sessionNotFound("0123456789abc");
    const auto b = ProviderError::sessionNotFound("0123456789xyz");
    EXPECT_EQ(a.message(), b.message());
    // Both ids shorten to 01234567 and read the same, yet the full ids still differ.
    EXPECT_NE(a, b);
}

TEST(ExportKind, MatchesRawValuesExactly) {
    EXPECT_EQ(parseExportKind("agent-types"), ExportKind::agentTypes);
    EXPECT_EQ(parseExportKind("agentTypes"), std::nullopt);
    EXPECT_EQ(parseExportKind("Agent-types"), std::nullopt);
    EXPECT_EQ(parseExportFileFormat("CSV"), std::nullopt);
    EXPECT_EQ(parseExportFileFormat("json"), ExportFileFormat::json);
    for (ExportKind kind : kAllExportKinds) {
        EXPECT_EQ(parseExportKind(toString(kind)), kind);
        // The core report names must match these raw values, so a new kind needs the same spelling
        // on both sides.
        EXPECT_EQ(quendar::core::toString(coreReport(kind)), toString(kind));
    }
}

TEST(ChangeStream, KeepsOnlyTheNewestSignal) {
    ChangeStream stream;
    for (int i = 0; i < 5; ++i) stream.signal();
    EXPECT_TRUE(stream.tryNext());
    EXPECT_FALSE(stream.tryNext());

    stream.signal();
    stream.finish();
    stream.signal();  // after the end: dropped
    // The signal sent before finish() is still delivered; the one sent after it would show up as a
    // second true.
    EXPECT_TRUE(stream.next({}));
    EXPECT_FALSE(stream.next({}));
    EXPECT_TRUE(stream.isFinished());
}

TEST(ChangeStream, NextWaitsForASignalOrAStop) {
    ChangeStream stream;
    // The async policy forces a separate thread. A deferred task would not run until get(), and
    // wait_for() would report deferred instead of timeout.
    auto reader = std::async(std::launch::async, [&] { return stream.next({}); });
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    stream.signal();
    EXPECT_TRUE(reader.get());

    std::stop_source stop;
    auto stopped = std::async(std::launch::async, [&] { return stream.next(stop.get_token()); });
    // The request may arrive before or during the wait, and next() must return false either way.
    // If it missed the stop, get() would hang instead of failing.
    stop.request_stop();
    EXPECT_FALSE(stopped.get());

    auto finished = std::async(std::launch::async, [&] { return stream.next({}); });
    stream.finish();
    EXPECT_FALSE(finished.get());
}
