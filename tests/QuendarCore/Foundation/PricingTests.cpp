/*
 * Follows token counts on their way to a cost. A price book matches a model id against its
 * patterns, the rates found are applied to the counts, and the result becomes a usage measure that
 * can be summed with others. An id without a price is not treated as free: its turns are counted
 * as uncosted, so totals can show that they are incomplete. The pricer sits in front of the book
 * and remembers the answer for each id. Editing a book returns a changed copy, and validation is a
 * separate step that lists problems as text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Foundation/JsonSupport.h"
#include "Foundation/PriceBook.h"
#include "Foundation/Pricer.h"
#include "Foundation/Saturating.h"
#include "Foundation/UsageMeasure.h"

using namespace quendar::core;

namespace {

// NaN compares false with every number, so a check written as "rate < 0" would let it through;
// validation must refuse it, and infinity as well.
constexpr double kNaNRate = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfRate = std::numeric_limits<double>::infinity();

// Depends on opus staying the third default entry. Tests pass on this reference and its address,
// so the defaults must outlive the call. Rates are per million tokens.
const PriceRates& opusRates() { return PriceBook::defaults().entries[2].rates; }

// Tests about matching do not care about rates, so they are all 1 unless given.
PriceEntry entry(std::string pattern, PriceRates rates = {1, 1, 1, 1, 1}) {
    return PriceEntry{std::move(pattern), rates, std::nullopt};
}

// The date is the same for each book, so two books built here are equal exactly when their entries
// are.
PriceBook bookOf(std::vector<PriceEntry> entries) { return PriceBook{std::move(entries), *LocalDate::make(2026, 1, 1)}; }

// ---- Usage measures

TEST(UsageMeasure, CountsSaturateAndCostAddsPlainly) {
    UsageMeasure big;
    big.turns = kInt64Max;
    big.webFetches = kInt64Max;
    big.cost = 1.5;
    UsageMeasure one;
    one.turns = 1;
    one.webFetches = 2;
    one.cost = 0.25;
    UsageMeasure sum = big + one;
    EXPECT_EQ(sum.turns, kInt64Max);
    EXPECT_EQ(sum.webFetches, kInt64Max);
    // Both costs are exact in binary, so plain equality is enough.
    EXPECT_EQ(sum.cost, 1.75);

    UsageMeasure low;
    // Doubling this value would pass the lower limit, so the sum is held at kInt64Min.
    low.errorTurns = kInt64Min + 1;
    low.tokens.input = kInt64Min + 1;
    EXPECT_EQ((low + low).errorTurns, kInt64Min);
    EXPECT_EQ((low + low).tokens.input, kInt64Min);

    EXPECT_EQ(UsageMeasure::zero() + sum, sum);
    EXPECT_EQ(UsageMeasure::sum(std::vector<UsageMeasure>{}), UsageMeasure::zero());
    EXPECT_EQ(UsageMeasure::sum(std::vector<UsageMeasure>{one, one, one}).webFetches, 6);
}

TEST(UsageMeasure, RecordedFiguresAreAbsentWhenNoTurnReportedThem) {
    UsageMeasure m;
    m.thinkingTokens = 0;
    m.thinkingRecordedTurns = 3;
    // No turn is marked as having reported web use yet, so this 4 is withheld. Once
    // webRecordedTurns is 1, it appears and the fetches read as a real 0, because one counter
    // covers both figures.
    m.webSearches = 4;
    EXPECT_EQ(m.recordedThinkingTokens(), 0);  // a reported zero stays a zero
    EXPECT_EQ(m.recordedWebSearches(), std::nullopt);
    EXPECT_EQ(m.recordedWebFetches(), std::nullopt);
    m.thinkingRecordedTurns = 0;
    m.thinkingTokens = 99;
    EXPECT_EQ(m.recordedThinkingTokens(), std::nullopt);
    m.webRecordedTurns = 1;
    EXPECT_EQ(m.recordedWebSearches(), 4);
    EXPECT_EQ(m.recordedWebFetches(), 0);

    // With no turns nothing lacks a price. Merely comparing uncostedTurns with turns would wrongly
    // call 0 of 0 uncosted.
    EXPECT_FALSE(UsageMeasure::zero().isUncosted());
    EXPECT_TRUE(UsageMeasure::zero().isFullyCosted());
}

TEST(UsageMeasure, PricingCarriesEveryFieldAndCountsUnpricedTurns) {
    RawMeasure raw{.turns = 5,
                   .tokens = {.input = 1'000'000},
                   .thinking = 7,
                   .webSearches = 2,
                   .webFetches = 3,
                   .errors = 1,
                   .thinkingRecorded = 4,
                   .webRecorded = 2};
    // A null rates pointer means that no price was found: the cost is 0, all 5 turns count as
    // uncosted, and the other figures are still carried over.
    UsageMeasure unpriced = UsageMeasure::priced(raw, nullptr);
    EXPECT_EQ(unpriced.cost, 0.0);
    EXPECT_EQ(unpriced.uncostedTurns, 5);
    EXPECT_TRUE(unpriced.isUncosted());
    EXPECT_EQ(unpriced.thinkingTokens, 7);
    EXPECT_EQ(unpriced.webSearches, 2);
    EXPECT_EQ(unpriced.webFetches, 3);
    EXPECT_EQ(unpriced.errorTurns, 1);
    EXPECT_EQ(unpriced.thinkingRecordedTurns, 4);
    EXPECT_EQ(unpriced.webRecordedTurns, 2);
    EXPECT_EQ(unpriced.tokens, raw.tokens);

    raw.turns = 3;
    UsageMeasure priced = UsageMeasure::priced(raw, &opusRates());
    // One million input tokens at 5 per million.
    EXPECT_EQ(priced.cost, 5.0);
    EXPECT_EQ(priced.uncostedTurns, 0);

    UsageMeasure mixed = unpriced + priced;
    EXPECT_EQ(mixed.turns, 8);
    EXPECT_EQ(mixed.uncostedTurns, 5);
    // 5 of the 8 turns lack a price, so the sum is neither wholly uncosted nor fully costed.
    EXPECT_FALSE(mixed.isUncosted());
    EXPECT_FALSE(mixed.isFullyCosted());
}

TEST(UsageMeasure, JsonRequiresAllTenKeys) {
    UsageMeasure m = UsageMeasure::priced(RawMeasure{.turns = 2, .tokens = {1, 2, 3, 4, 1, 2}, .thinking = 9},
                                          &opusRates());
    json::Json j = m;
    // The token counts sit in a nested object and count as one key.
    EXPECT_EQ(j.size(), 10u);
    EXPECT_TRUE(j["tokens"].is_object());
    EXPECT_EQ(j.get<UsageMeasure>(), m);
    j.erase("webRecordedTurns");
    EXPECT_THROW(j.get<UsageMeasure>(), json::DecodeError);
}

TEST(UsageMeasure, ZeroAndNegativeZeroCostHashAlike) {
    UsageMeasure a, b;
    // Negative zero equals zero but has different bits, so hashing the raw bytes would give equal
    // measures different hashes and break unordered containers.
    b.cost = -0.0;
    ASSERT_EQ(a, b);
    EXPECT_EQ(std::hash<UsageMeasure>{}(a), std::hash<UsageMeasure>{}(b));
}

// ---- Price book: matching

struct ResolveCase {
    std::string id;
    std::optional<std::string> pattern;  // absent: no price
    // Not looked at when no price is expected.
    PriceMatch match = PriceMatch::exact;
};

// Ignoring case, an id equal to a pattern is an exact match, one that starts with it is a prefix
// match, and one that holds it further in is a family match. Among patterns that match in the same
// way, the longer one wins.
TEST(PriceBook, ResolvesBuiltInIdsExactThenPrefixThenFamily) {
    const std::vector<ResolveCase> cases = {
        {"opus", "opus", PriceMatch::exact},
        {"OPUS", "opus", PriceMatch::exact},
        {"haiku-4", "haiku", PriceMatch::prefix},
        {"anthropic.claude-sonnet-4-5-20250929-v1:0", "sonnet", PriceMatch::family},
        {"claude-opus-4-1-20250805", "opus", PriceMatch::family},
        {"claude-sonnet-opus-mix", "sonnet", PriceMatch::family},  // 6 characters beat 4
        {"", std::nullopt},
        {"gpt-4o", std::nullopt},
        {" opus", "opus", PriceMatch::family},  // nothing is trimmed
    };
    for (const auto& c : cases) {
        auto resolved = PriceBook::defaults().resolve(c.id);
        ASSERT_EQ(resolved.has_value(), c.pattern.has_value()) << c.id;
        // Both sides are empty here, so there is no entry to compare.
        if (!resolved) continue;
        EXPECT_EQ(resolved->entry.pattern, *c.pattern) << c.id;
        EXPECT_EQ(resolved->match, c.match) << c.id;
    }
}

TEST(PriceBook, LongerAddedPatternWinsAndStoredTextIsReturned) {
    // Both "opus" and "opus-4" start the id below. The added entry stands last in the book, so it
    // wins by length and not by position.
    PriceBook book = PriceBook::defaults().upserting(entry("opus-4"));
    auto prefixed = book.resolve("opus-4-1-20250805");
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(prefixed->entry.pattern, "opus-4");
    EXPECT_EQ(prefixed->match, PriceMatch::prefix);
    EXPECT_EQ(book.resolve("Opus-4")->match, PriceMatch::exact);

    // Lower-casing serves the comparison alone, and the entry comes back with its own spelling.
    PriceBook upper = bookOf({entry("Claude-X")});
    EXPECT_EQ(upper.resolve("claude-x-2")->entry.pattern, "Claude-X");
}

TEST(PriceBook, TiesGoToTheEarlierEntryAndLengthCountsCharacters) {
    PriceBook ties = bookOf({entry("abcd"), entry("wxyz"), entry("")});
    // Both patterns have four characters. "wxyz" comes first in the id, but the order of entries
    // decides, as the swapped book on the next line confirms.
    EXPECT_EQ(ties.resolve("00-wxyz-abcd")->entry.pattern, "abcd");
    EXPECT_EQ(bookOf({entry("wxyz"), entry("abcd")}).resolve("00-wxyz-abcd")->entry.pattern, "wxyz");
    // Every string contains the empty one, so a bare substring search would match this entry to
    // any id.
    EXPECT_FALSE(ties.resolve("zzz"));  // an empty pattern matches nothing

    // "e" with two combining accents is one character: "ex" (2) loses to "abc" (3) despite more bytes.
    PriceBook accents = bookOf({entry("e\u0301\u0301x"), entry("abc")});
    // The accented pattern is 6 bytes and 4 code points long, so counting either of those would
    // choose it.
    EXPECT_EQ(accents.resolve("abc-e\u0301\u0301x")->entry.pattern, "abc");
}

TEST(PriceBook, MatchingLowerCasesBeyondAscii) {
    // The capital sharp s lower-cases to the single letter ß, not to "ss", which is what lets the
    // second pattern match exactly.
    PriceBook book = bookOf({entry("ÉCLAIR"), entry("STRAẞE")});
    EXPECT_EQ(book.resolve("éclair-2")->match, PriceMatch::prefix);
    EXPECT_EQ(book.resolve("straße")->match, PriceMatch::exact);
}

// ---- Price book: cost

TEST(PriceBook, CostSplitsCacheWritesByLifetime) {
    struct Case {
        TokenCounts tokens;
        double expected;
    };
    // The rates are 5 for input, 25 for output, 0.5 for cache reads, and 6.25 or 10 for
    // five-minute or one-hour cache writes. In the third case that gives 5000 + 12500 + 5000 +
    // 3125 + 15000 = 40625, divided by a million. In the case where the split wins, 800 + 400
    // exceeds the stated 1000, and the negative remainder must not lower the cost: 5000 + 4000
    // gives 0.009.
    const std::vector<Case> cases = {
        {{.input = 1'000'000}, 5.0},
        {{.input = 1000, .output = 500, .cacheRead = 10000, .cacheWrite = 2000}, 0.035},
        {{.input = 1000, .output = 500, .cacheRead = 10000, .cacheWrite = 2000, .cacheWrite5m = 500, .cacheWrite1h = 1500},
         0.040625},
        // The 1000 not split by lifetime are priced at the five-minute rate.
        {{.input = 1000, .output = 500, .cacheRead = 10000, .cacheWrite = 3000, .cacheWrite5m = 500, .cacheWrite1h = 1500},
         0.046875},
        {{.cacheWrite = 1000, .cacheWrite5m = 800, .cacheWrite1h = 400}, 0.009},  // the split wins
        {{}, 0.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(PriceBook::cost(c.tokens, opusRates()), c.expected);

    EXPECT_DOUBLE_EQ(*PriceBook::defaults().cost("claude-opus-4", {.input = 1'000'000}), 5.0);
    // An unknown id has no cost at all, which a caller can tell apart from a cost of 0.
    EXPECT_FALSE(PriceBook::defaults().cost("gpt-4o", {.input = 1}));
    // Extreme counts stay finite.
    EXPECT_TRUE(std::isfinite(PriceBook::cost({.input = kInt64Max, .cacheWrite = kInt64Max}, opusRates())));
}

// ---- Price book: editing and validation

TEST(PriceBook, UpsertingReplacesInPlaceIgnoringCaseElseAppends) {
    const PriceBook& defaults = PriceBook::defaults();
    PriceBook replaced = defaults.upserting(entry("Sonnet", {9, 9, 9, 9, 9}));
    ASSERT_EQ(replaced.entries.size(), 5u);
    // The replacement keeps index 3, which matters because ties go to the earlier entry, and it
    // brings its own spelling.
    EXPECT_EQ(replaced.entries[3], entry("Sonnet", {9, 9, 9, 9, 9}));
    EXPECT_EQ(replaced.effectiveDate, defaults.effectiveDate);

    PriceBook appended = defaults.upserting(entry("opus-4"));
    ASSERT_EQ(appended.entries.size(), 6u);
    EXPECT_EQ(appended.entries.back().pattern, "opus-4");
    EXPECT_EQ(defaults.entries.size(), 5u);  // the original is unchanged
}

TEST(PriceBook, RemovingDropsEveryCaseInsensitiveMatch) {
    EXPECT_EQ(PriceBook::defaults().removing("HAIKU").entries.size(), 4u);
    EXPECT_EQ(PriceBook::defaults().removing("nope"), PriceBook::defaults());
    // Nothing stops a book from holding both spellings, so removal cannot end at the first match.
    PriceBook twice = bookOf({entry("a"), entry("b"), entry("A")});
    EXPECT_EQ(twice.removing("a"), bookOf({entry("b")}));
}

TEST(PriceBook, ValidationMessagesInEntryOrder) {
    struct Case {
        std::vector<PriceEntry> entries;
        // Messages quote the pattern as typed, so spaces around it show up in the text.
        std::vector<std::string> expected;
    };
    // Duplicates are found after trimming and lower-casing, and the complaint falls on the later
    // entry. Spaces, tabs and the wide space U+3000 are trimmed. A blank pattern and an empty one
    // therefore count as the same, so the second is reported both as empty and as a repeat. Bad
    // rates give one message per entry, whichever rate is at fault.
    const std::vector<Case> cases = {
        {PriceBook::defaults().entries, {}},
        {{}, {}},
        {{entry("opus"), entry(" Opus ")}, {" Opus  appears more than once."}},
        {{entry("opus"), entry("\topus")}, {"\topus appears more than once."}},
        {{entry("opus"), entry("opus\n")}, {}},  // a line break is not trimmed
        {{entry("opus"), entry("\u3000OPUS")}, {"\u3000OPUS appears more than once."}},
        {{entry(" ", {kNaNRate, 0, 0, 0, 0})}, {"An entry has an empty pattern.", " : rates must be zero or more."}},
        {{entry(" ", {kNaNRate, 0, 0, 0, 0}), entry("")},
         {"An entry has an empty pattern.", " : rates must be zero or more.", "An entry has an empty pattern.",
          " appears more than once."}},
        {{entry("opus", {5, -1, 0, 0, 0})}, {"opus: rates must be zero or more."}},
        {{entry("opus", {5, 25, 0.5, kInfRate, 10})}, {"opus: rates must be zero or more."}},
        {{entry("opus", {5, 25, 0.5, 6.25, -kInfRate})}, {"opus: rates must be zero or more."}},
        {{entry("opus", {-0.0, 0, 0, 0, 0})}, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(bookOf(cases[i].entries).validationProblems(), cases[i].expected) << "case " << i;
}

TEST(PriceRates, ZeroAndNegativeZeroAreEqualAndHashAlike) {
    PriceRates zero{}, negative{-0.0, -0.0, 0, 0, 0};
    EXPECT_EQ(zero, negative);
    EXPECT_EQ(std::hash<PriceRates>{}(zero), std::hash<PriceRates>{}(negative));
    // Negative zero is not below zero, so it passes as a valid rate.
    EXPECT_TRUE(negative.isValid());
}

// ---- Price book: JSON

TEST(PriceBook, JsonRoundTripsAndOmitsAbsentLabel) {
    PriceBook book = PriceBook::defaults().upserting(entry("custom", {0.3, 1, 2, 3, 4}));
    json::Json j = book;
    EXPECT_EQ(j["effectiveDate"], "2026-11-01");
    EXPECT_EQ(j["entries"][0]["label"], "Fable");
    // The added entry follows the five defaults, and having no label it writes no key instead of a
    // null.
    EXPECT_FALSE(j["entries"][5].contains("label"));
    EXPECT_EQ(j.get<PriceBook>(), book);
    EXPECT_EQ(json::Json(PriceMatch::family), "family");
    EXPECT_EQ(json::Json("prefix").get<PriceMatch>(), PriceMatch::prefix);
}

TEST(PriceBook, JsonReadingFailsOnMissingOrMalformedKeys) {
    // A rate that is left out is an error and is not read as 0, which would price those tokens as
    // free.
    const char* bad[] = {
        R"({"entries": []})",
        R"({"effectiveDate": "2026-11-01"})",
        R"({"entries": {}, "effectiveDate": "2026-11-01"})",
        R"({"entries": [{"pattern": "x"}], "effectiveDate": "2026-11-01"})",
        R"({"entries": [{"pattern": "x", "rates": {"input": 1, "output": 1, "cacheRead": 1, "cacheWrite5m": 1}}],
            "effectiveDate": "2026-11-01"})",
        R"({"entries": [{"pattern": 3, "rates": {}}], "effectiveDate": "2026-11-01"})",
    };
    for (const char* text : bad) EXPECT_THROW(json::Json::parse(text).get<PriceBook>(), json::DecodeError) << text;

    try {
        json::Json::parse(R"({"entries": [], "effectiveDate": "2026-13-01"})").get<PriceBook>();
        FAIL();
    } catch (const json::DecodeError& error) {
        // The date's own message comes through the surrounding decode unchanged.
        EXPECT_STREQ(error.what(), "Expected a YYYY-MM-DD date, got 2026-13-01");
    }
}

// ---- Pricer

TEST(Pricer, RemembersAnswersPerExactIdIncludingNoPrice) {
    Pricer pricer(PriceBook::defaults());
    // Held by reference so the addresses can be compared. An equal address on the second call
    // shows that the answer came from the cache, that "no price" is remembered too, and that
    // adding another id did not move the stored entry.
    const auto& first = pricer.rates("gpt-4o");
    EXPECT_FALSE(first);
    pricer.rates("claude-opus-4");  // another id in between must not disturb the cache
    EXPECT_EQ(&pricer.rates("gpt-4o"), &first);

    const auto& lower = pricer.rates("claude-opus-4");
    const auto& upper = pricer.rates("Claude-Opus-4");
    EXPECT_NE(&lower, &upper);  // separate cache entries, same price
    // Both must hold rates before they are dereferenced below.
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, opusRates());
    EXPECT_EQ(*upper, opusRates());

    Pricer copy = pricer;  // a copy answers from its own cache
    EXPECT_EQ(copy.rates("claude-opus-4"), lower);
    EXPECT_NE(&copy.rates("claude-opus-4"), &lower);

    RawMeasure raw{.turns = 2, .tokens = {.input = 1'000'000}};
    EXPECT_EQ(pricer.price("claude-opus-4", raw).cost, 5.0);
    // With no price found, both turns are counted as uncosted.
    EXPECT_EQ(pricer.price("unknown", raw).uncostedTurns, 2);
}

}  // namespace
