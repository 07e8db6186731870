/*
 * Checks the step between the core price book and the rows an editor shows, in both directions,
 * plus the ids and date text made on the way. Rates travel both ways, while labels are absent from
 * the rows and have to be found again in the current book when rows are saved.
 */
#include "Live/PriceMapping.h"

#include <gtest/gtest.h>

#include "Live/StableID.h"
#include "Support/Fmt.h"

namespace quendar::app {
namespace {

// Dereferences the result unchecked, so pass only dates that exist.
core::LocalDate day(int64_t year, int64_t month, int64_t d) { return *core::LocalDate::make(year, month, d); }

core::PriceEntry coreEntry(std::string pattern, double input, std::optional<std::string> label = std::nullopt) {
    // The other four rates differ from each other, so two swapped fields would fail a comparison.
    return core::PriceEntry{std::move(pattern), core::PriceRates{input, 2, 3, 4, 5}, std::move(label)};
}

PriceEntry row(std::string pattern, double input = 1) {
    return PriceEntry{Uuid::random(), std::move(pattern), input, 2, 3, 4, 5};
}

TEST(StableIDTest, IsTwoChainedFnvHashesOfTheText) {
    // Fixed texts pin the hash itself. Comparing two calls alone would still pass after a change
    // of algorithm that gave each pattern a new id.
    EXPECT_EQ(StableID::uuid("abc").text(), "E71FA219-0541-574B-ABEC-9C3CDD840848");
    EXPECT_EQ(StableID::uuid("").text(), "CBF29CE4-8422-2325-CBF2-9DE484222296");
    EXPECT_EQ(StableID::uuid("claude-opus"), StableID::uuid(std::string("claude-") + "opus"));
    EXPECT_NE(StableID::uuid("opus"), StableID::uuid("OPUS"));
}

TEST(PriceMappingTest, BookGivesRowsStableIdsAndDropsLabels) {
    Fmt::setLocale("en_US");
    core::PriceBook book;
    book.entries = {coreEntry("opus", 15, "Opus"), coreEntry("haiku", 1)};
    book.effectiveDate = day(2026, 11, 1);

    const PriceBook shown = PriceMapping::book(book);
    ASSERT_EQ(shown.entries.size(), 2u);
    EXPECT_EQ(shown.entries[0], (PriceEntry{StableID::uuid("opus"), "opus", 15, 2, 3, 4, 5}));
    EXPECT_EQ(shown.entries[1].id, StableID::uuid("haiku"));
    EXPECT_EQ(shown.defaultsDate, "November 2026");
    // Converting again gives equal rows, which random ids would break.
    EXPECT_EQ(PriceMapping::book(book), shown);
}

TEST(PriceMappingTest, CoreBookTrimsPatternsAndKeepsLabelsOfTheExactPattern) {
    core::PriceBook current;
    current.entries = {coreEntry("opus", 15, "Opus 4"), coreEntry("opus", 99, "second"), coreEntry("sonnet", 3, "Sonnet")};
    current.effectiveDate = day(2025, 6, 1);

    // The first row trims to "opus", so it takes the label "Opus 4" from the first of the two
    // equal patterns, while its input rate stays the row's 20, not the book's 15.
    const core::PriceBook saved = PriceMapping::coreBook({row(" opus\n", 20), row("Opus"), row("haiku", -1)}, current);
    ASSERT_EQ(saved.entries.size(), 3u);
    EXPECT_EQ(saved.entries[0], (core::PriceEntry{"opus", core::PriceRates{20, 2, 3, 4, 5}, "Opus 4"}));
    EXPECT_EQ(saved.entries[1].label, std::nullopt);  // letter case differs
    EXPECT_EQ(saved.entries[2].rates.input, -1);       // validation is the caller's
    EXPECT_EQ(saved.effectiveDate, current.effectiveDate);

    const core::PriceBook empty = PriceMapping::coreBook({}, current);
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.effectiveDate, current.effectiveDate);
}

TEST(PriceMappingTest, DateTextFollowsTheLocaleAndItsCalendar) {
    const core::LocalDate date = day(2026, 11, 1);
    EXPECT_EQ(PriceMapping::dateText(date, "en_US"), "November 2026");
    EXPECT_EQ(PriceMapping::dateText(date, "fr_FR"), "novembre 2026");
    EXPECT_EQ(PriceMapping::dateText(date, "ja_JP"), "2026年11月");
    // The Thai locale counts years in the Buddhist era.
    EXPECT_NE(PriceMapping::dateText(date, "th_TH").find("2569"), std::string::npos);
    // The first of the month in UTC, whatever the zone a user is in.
    EXPECT_EQ(PriceMapping::dateText(day(2026, 1, 1), "en_US"), "January 2026");
}

}  // namespace
}  // namespace quendar::app
