/*
 * Checks the records for scans and prices: progress as a fraction, field-by-field comparison, and
 * the text and JSON forms of ids and price entries. A price entry is keyed by a Uuid, so reading
 * one from JSON fails when the id does not parse.
 */
#include "Data/PriceRecords.h"
#include "Data/ScanRecords.h"
#include "Foundation/JsonSupport.h"

#include <gtest/gtest.h>

using namespace quendar::app;
using Json = quendar::core::json::Json;

TEST(ScanProgress, FractionPrefersBytesThenFiles) {
    // With neither bytes nor files to count, the result is 0 and not a division by zero.
    EXPECT_EQ((ScanProgress{0, 0, 0, 0}).fraction(), 0);
    EXPECT_EQ((ScanProgress{3, 4, 0, 0}).fraction(), 0.75);
    // Bytes win when their total is known: 500 of 1000 gives 0.5, although only 1 of 9 files is
    // done.
    EXPECT_EQ((ScanProgress{1, 9, 500, 1000}).fraction(), 0.5);
    EXPECT_EQ((ScanProgress{5, 4, 0, 0}).fraction(), 1.25);  // not capped
}

TEST(ScanRecords, CompareEveryField) {
    const ScanSummary summary{1, 2, 3, 4, 5, 6, 1.5, 1000};
    ScanSummary later = summary;
    later.finishedAt = 2000;
    EXPECT_NE(summary, later);
    ScanSummary negativeZero = summary, zero = summary;
    negativeZero.duration = -0.0;
    zero.duration = 0.0;
    EXPECT_EQ(std::hash<ScanSummary>{}(negativeZero), std::hash<ScanSummary>{}(zero));

    const DataLocations locations{{"/a", "/b"}, "/db/usage.sqlite", 4096, summary};
    DataLocations reordered = locations;
    std::swap(reordered.logFolders[0], reordered.logFolders[1]);
    // The order of the log folders is part of the value.
    EXPECT_NE(locations, reordered);
    DataLocations noScan = locations;
    noScan.lastScan.reset();
    EXPECT_NE(locations, noScan);
    EXPECT_NE(std::hash<DataLocations>{}(locations), std::hash<DataLocations>{}(noScan));
}

TEST(Uuid, ReadsEitherCaseAndWritesUpperCase) {
    const auto id = Uuid::parse("e71fa219-0c4b-4c2b-9d6e-5a1f3b7c9d20");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), "E71FA219-0C4B-4C2B-9D6E-5A1F3B7C9D20");
    EXPECT_EQ(Uuid::parse(id->text()), id);
    // Refused in turn: empty text, braces, missing hyphens, a digit outside hexadecimal, and a
    // hyphen in the wrong place.
    for (const char* bad : {"", "{E71FA219-0C4B-4C2B-9D6E-5A1F3B7C9D20}", "E71FA2190C4B4C2B9D6E5A1F3B7C9D20",
                            "E71FA219-0C4B-4C2B-9D6E-5A1F3B7C9D2G", "E71FA219-0C4B-4C2B-9D6E5-A1F3B7C9D20"})
        EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
    EXPECT_NE(Uuid::random(), Uuid::random());
}

TEST(PriceEntry, CodesItsSevenKeys) {
    const PriceEntry entry{*Uuid::parse("E71FA219-0C4B-4C2B-9D6E-5A1F3B7C9D20"), "claude-opus", 15, 75, 1.5, 18.75, 30};
    const Json encoded = entry;
    EXPECT_EQ(encoded["id"], "E71FA219-0C4B-4C2B-9D6E-5A1F3B7C9D20");
    EXPECT_EQ(encoded.get<PriceEntry>(), entry);

    // A missing price is an error, not a price of zero.
    Json missing = encoded;
    missing.erase("cacheWrite1h");
    EXPECT_THROW(missing.get<PriceEntry>(), quendar::core::json::DecodeError);
    Json badId = encoded;
    badId["id"] = "not-a-uuid";
    EXPECT_THROW(badId.get<PriceEntry>(), quendar::core::json::DecodeError);

    PriceEntry otherId = entry;
    otherId.id = Uuid::random();
    // Equal prices under different ids are still different entries.
    EXPECT_NE(entry, otherId);
}
