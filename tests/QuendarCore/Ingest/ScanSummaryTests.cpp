/*
 * Checks how scan progress, scan results and cleanup reports are counted and how they travel as
 * JSON. One filled-in summary serves both the storage and the export test, so the same start time
 * is seen once as a number of seconds and once as ISO text. The tally test begins a step earlier:
 * per-file outcomes, write counts and session names go in, and a finished summary comes out. Only
 * the settings test needs a database, which it keeps in a temporary folder and also edits directly
 * to imitate older records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Foundation/JSONExport.h"
#include "Ingest/ScanSummary.h"
#include "QuendarCore/Store/StoreTestSupport.h"
#include "Store/SettingsStore.h"
#include "Store/StoreError.h"

using namespace quendar::core;
using quendar::core::testing::TempFolder;

namespace {

// The start carries a quarter of a second on purpose: storage must keep it, while the ISO export
// shows whole seconds. rewrittenFiles is not set here.
ScanSummary sampleSummary() {
    ScanSummary summary;
    summary.newFiles = 2;
    summary.updatedFiles = 1;
    summary.unchangedFiles = 7;
    summary.prunedFiles = 1;
    summary.turnsAdded = 40;
    summary.turnsUpdated = 3;
    summary.sessionsTouched = 2;
    summary.undecodableLines = 1;
    summary.oversizedLines = 2;
    summary.bytesRead = 123456;
    summary.issues = {{"/logs/a.jsonl", "Skipped 2 lines longer than 64 MB."}};
    summary.startedAt = 1780272000250;  // 2026-06-01T00:00:00.250Z
    summary.duration = 0.75;
    return summary;
}

}  // namespace

TEST(ScanProgress, FractionFollowsBytesThenFiles) {
    struct Case {
        int64_t filesDone, filesTotal, bytesDone, bytesTotal;
        double fraction;
    };
    // Bytes decide as soon as there are any: 1 of 4 files with 25 of 100 bytes gives 0.25 in both
    // views, but 150 of 100 bytes is held at 1.0. A scan with neither files nor bytes counts as
    // finished.
    for (const Case& c : std::vector<Case>{{0, 0, 0, 0, 1.0},
                                           {5, 5, 0, 0, 0.0},  // files but no bytes to read
                                           {1, 4, 25, 100, 0.25},
                                           {4, 4, 150, 100, 1.0}}) {
        const ScanProgress progress{c.filesDone, c.filesTotal, c.bytesDone, c.bytesTotal, std::nullopt, std::nullopt};
        EXPECT_DOUBLE_EQ(progress.fraction(), c.fraction) << c.bytesDone << "/" << c.bytesTotal;
    }
}

TEST(ScanProgress, EncodesOptionalFieldsOnlyWhenPresent) {
    const ScanProgress first{3, 9, 0, 4096, std::nullopt, std::nullopt};
    // An empty optional leaves its key out altogether instead of writing null.
    const json::Json encoded = first;
    EXPECT_EQ(encoded, json::Json::parse(R"({"filesDone":3,"filesTotal":9,"bytesDone":0,"bytesTotal":4096})"));

    const ScanProgress later{4, 9, 100, 4096, "/logs/a.jsonl", FileChange::appended};
    EXPECT_EQ(json::Json(later).get<ScanProgress>(), later);
    EXPECT_EQ(json::Json(later).at("currentChange"), "appended");
    // Reading is more lenient than writing: an explicit null decodes to the same empty optional as
    // a missing key.
    const auto withNulls = json::Json::parse(
        R"({"filesDone":3,"filesTotal":9,"bytesDone":0,"bytesTotal":4096,"currentPath":null,"currentChange":null})");
    EXPECT_EQ(withNulls.get<ScanProgress>(), first);
}

TEST(ScanSummary, ChangedDataCountsWritesNotHousekeeping) {
    ScanSummary housekeeping;
    housekeeping.unchangedFiles = 12;
    housekeeping.prunedFiles = 3;
    housekeeping.sessionsTouched = 1;
    EXPECT_FALSE(housekeeping.changedData());
    // Each pass starts from a fresh summary and sets a single counter, so every one of these five
    // must be enough by itself.
    for (int64_t ScanSummary::*field : {&ScanSummary::newFiles, &ScanSummary::updatedFiles, &ScanSummary::rewrittenFiles,
                                        &ScanSummary::turnsAdded, &ScanSummary::turnsUpdated}) {
        ScanSummary changed;
        changed.*field = 1;
        EXPECT_TRUE(changed.changedData());
    }
}

TEST(ScanSummary, LastScanRecordKeepsSecondsSince2001InTheSettingsTable) {
    TempFolder folder;
    SettingsStore store(folder / "usage.sqlite");
    const LastScanRecord record{1780272001000, sampleSummary()};
    store.set(record, SettingsStore::Key::lastScan);

    EXPECT_EQ(store.value<LastScanRecord>(SettingsStore::Key::lastScan), record);
    const json::Json stored = json::Json::parse(
        quendar::core::testing::queryText(store.connection(), "SELECT value FROM settings WHERE key = 'lastScan'"));
    // The record holds milliseconds since 1970, the table seconds since 2001. The two epochs lie
    // 978307200 seconds apart: 1780272001 - 978307200 = 801964801.
    EXPECT_DOUBLE_EQ(stored.at("finishedAt").get<double>(), 801964801.0);
    EXPECT_DOUBLE_EQ(stored.at("summary").at("startedAt").get<double>(), 801964800.25);
    // Fixes the number of stored keys, so a field added to or dropped from the encoding is noticed
    // here.
    EXPECT_EQ(stored.at("summary").size(), 15u);

    // An older record without oversizedLines still reads; one without prunedFiles does not.
    json::Json older = json::Json(record);
    older["summary"].erase("oversizedLines");
    // Written past the store's own encoder, so the next read has to cope with exactly this JSON.
    store.connection().prepare("UPDATE settings SET value = ? WHERE key = 'lastScan'").bind(older.dump()).run();
    EXPECT_EQ(store.value<LastScanRecord>(SettingsStore::Key::lastScan)->summary.oversizedLines, 0);
    // oversizedLines is still missing too, but the read above accepted that, so the error below
    // comes from prunedFiles.
    older["summary"].erase("prunedFiles");
    store.connection().prepare("UPDATE settings SET value = ? WHERE key = 'lastScan'").bind(older.dump()).run();
    EXPECT_THROW(store.value<LastScanRecord>(SettingsStore::Key::lastScan), StoreError);
}

TEST(ScanSummary, ExportsWriteTheStartAsAnIsoText) {
    const json::Json exported = json::Json::parse(JSONExport::encode(sampleSummary()));
    EXPECT_EQ(exported.at("startedAt"), "2026-06-01T00:00:00Z");
    EXPECT_EQ(exported.at("issues"), json::Json::parse(R"([{"path":"/logs/a.jsonl","message":"Skipped 2 lines longer than 64 MB."}])"));
}

TEST(ScanTally, NotesOverlongLinesAsOneIssuePerFile) {
    ScanTally tally;
    // A count of zero leaves no issue behind. The other two add up to 1 + 3 = 4 and cover the
    // singular and plural wording.
    tally.noteOversized(0, "/a.jsonl");
    tally.noteOversized(1, "/b.jsonl");
    tally.noteOversized(3, "/c.jsonl");
    EXPECT_EQ(tally.oversizedLines, 4);
    EXPECT_EQ(tally.issues, (std::vector<ScanIssue>{{"/b.jsonl", "Skipped 1 line longer than 64 MB."},
                                                    {"/c.jsonl", "Skipped 3 lines longer than 64 MB."}}));
    // The two appended files become updatedFiles = 2, while rewritten files have a counter of
    // their own.
    for (FileChange change : {FileChange::newFile, FileChange::appended, FileChange::appended, FileChange::rewritten,
                              FileChange::unchanged})
        tally.count(change);
    tally.writes = WriteCounts{5, 2, 1770000000000};
    tally.sessions = {"s1", "s2", "s3"};
    const ScanSummary summary = tally.summary(10, 1.5);
    EXPECT_EQ(std::vector<int64_t>({summary.newFiles, summary.updatedFiles, summary.rewrittenFiles, summary.unchangedFiles,
                                    summary.turnsAdded, summary.turnsUpdated, summary.sessionsTouched}),
              std::vector<int64_t>({1, 2, 1, 1, 5, 2, 3}));
}

TEST(CleanupReport, CountIsWrittenButNeverTrusted) {
    const CleanupReport report{{"/a.jsonl", "/b.jsonl"}};
    EXPECT_EQ(json::Json(report), json::Json::parse(R"({"removedPaths":["/a.jsonl","/b.jsonl"],"removedCount":2})"));
    // The stored 9 is ignored: the count follows the list, which has one path. Without the list,
    // decoding fails even when the stored count is 0.
    const auto decoded = json::Json::parse(R"({"removedPaths":["/a.jsonl"],"removedCount":9})").get<CleanupReport>();
    EXPECT_EQ(decoded.removedCount(), 1u);
    EXPECT_THROW(json::Json::parse(R"({"removedCount":0})").get<CleanupReport>(), json::DecodeError);
}
