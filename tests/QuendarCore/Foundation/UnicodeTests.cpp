/*
 * Checks text functions that work on UTF-8 which may be broken: repair, decoding and encoding,
 * case folding, grapheme clusters, terminal width, white space and categories. Tables pair inputs
 * with expected results, and repair is also compared with ICU on generated bytes. Functions that
 * describe the same text, such as repair and validation or cluster count and prefix, are run on
 * the same cases so that they have to agree. Broken bytes are replaced by repair and lowercasing,
 * but clusters and trimming hand them back unchanged.
 */
#include <gtest/gtest.h>

#include <unicode/ustring.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Foundation/Unicode.h"

using namespace quendar::core;
using namespace quendar::core::unicode;

namespace {

// U+FFFD in UTF-8; one of these stands for each broken part, however many bytes that part had.
const std::string kFFFD = "\xEF\xBF\xBD";

std::string repeated(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// ICU's own conversion with substitution, which follows the same maximal-subpart practice.
std::string repairedByIcu(const std::string& bytes) {
    // UTF-16 never needs more units than UTF-8 has bytes: up to three bytes give one unit, four
    // give two, and a replaced part gives one. The extra unit leaves room for the terminator.
    std::u16string units(bytes.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::string out;
    // U16_NEXT moves k itself, by two for a surrogate pair, so the loop has no step of its own.
    for (int32_t k = 0; k < length;) {
        UChar32 c;
        U16_NEXT(units.data(), k, length, c);
        appendUtf8(out, static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace

TEST(Utf8Repair, ReplacesEachMaximalSubpart) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // In the mixed example F1 80 80, E1 80 and C2 are three cut-off sequences, hence three marks
    // between a and b. Some literals are split in two because a hex escape would otherwise take
    // the digits after it as part of its value.
    const std::vector<Case> cases = {
        // Well-formed boundaries stay as they are.
        {"plain ascii", "plain ascii"},
        {"\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF"},
        {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        // The standard's example: a truncated 4-byte, a truncated 3-byte, a lone lead, stray continuations.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + kFFFD + kFFFD + kFFFD + "b" + kFFFD + "c" + kFFFD + kFFFD + "d"},
        // Overlongs: the lead cannot start any valid sequence with that second byte.
        {"\xC0\xAF", kFFFD + kFFFD},
        {"\xC1\xBF", kFFFD + kFFFD},
        {"\xE0\x80\xAF", repeated(kFFFD, 3)},
        {"\xF0\x80\x80", repeated(kFFFD, 3)},
        {"\xF0\x8F\xBF\xBF", repeated(kFFFD, 4)},
        // Surrogates and values above U+10FFFF.
        {"\xED\xA0\x80", repeated(kFFFD, 3)},
        {"\xED\xBF\xBF", repeated(kFFFD, 3)},
        {"\xF4\x90\x80\x80", repeated(kFFFD, 4)},
        {"\xF5\x80\x80\x80", repeated(kFFFD, 4)},
        {"\xF8\x88\x80\x80\x80", repeated(kFFFD, 5)},
        {"\xFE\xFF", kFFFD + kFFFD},
        // Lone continuation bytes, each its own subpart.
        {"\x80", kFFFD},
        {"x\xBF\xBFy", "x" + kFFFD + kFFFD + "y"},
        // Truncated sequences: the valid prefix is one subpart, at the end or before another byte.
        {"\xE2\x82", kFFFD},
        {"\xE2\x82z", kFFFD + "z"},
        {"\xF0\x9F\x98", kFFFD},
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", kFFFD + "\xF0\x9F\x98\x80"},
        {"\xC3", kFFFD},
        {"\xC3\xC3\xA9", kFFFD + "\xC3\xA9"},
        // Past a long ASCII run (the word-at-a-time path) and between valid text.
        {"0123456789abcdef\xFF" "0123456789", "0123456789abcdef" + kFFFD + "0123456789"},
        {"caf\xC3\xA9\xFF\xC3\xA9", "caf\xC3\xA9" + kFFFD + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        EXPECT_EQ(repairedUtf8(c.input), c.expected);
        // Repair leaves valid text alone and changes anything else, so the input is valid exactly
        // when it equals the expected output. Text that already holds a U+FFFD still counts as
        // valid.
        EXPECT_EQ(isValidUtf8(c.input), c.input == c.expected);
    }
}

TEST(Utf8Repair, AgreesWithIcuOnArbitraryBytes) {
    // Bytes drawn from the interesting boundaries of the well-formed table.
    const unsigned char alphabet[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                      0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. It must not be
    // zero, since shifts and exclusive-ors would then yield nothing but zeros.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        // Lengths run from 0 to 11, so the empty string is covered, as are several sequences in a
        // row.
        const size_t length = next() % 12;
        for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(alphabet[next() % sizeof alphabet]));
        const std::string expected = repairedByIcu(bytes);
        // Stops at the first difference and prints its bytes, instead of reporting up to 20000
        // rounds.
        ASSERT_EQ(repairedUtf8(bytes), expected) << ::testing::PrintToString(bytes);
        ASSERT_EQ(isValidUtf8(bytes), bytes == expected) << ::testing::PrintToString(bytes);
    }
}

TEST(Utf8Scalars, DecodeSkipsWholeSubpartsAndEncodeRoundTrips) {
    const std::string text = "a\xE2\x82z\xF0\x9F\x98\x80\x80";
    std::vector<char32_t> scalars;
    // decodeScalar moves i past what it read, so it has to advance on broken input too or this
    // loop would not end. The nine bytes give five scalars, with E2 82 skipped in one step.
    for (size_t i = 0; i < text.size();) scalars.push_back(decodeScalar(text, i));
    EXPECT_EQ(scalars, (std::vector<char32_t>{U'a', kReplacementCharacter, U'z', U'\U0001F600', kReplacementCharacter}));

    // These sit on both sides of each change in encoded length, 7F and 80, 7FF and 800, FFFF and
    // 10000, and on both sides of the surrogate gap, with the highest scalar last.
    for (char32_t scalar : {U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFF', U'\U00010000',
                            U'\U0010FFFF'}) {
        std::string encoded;
        appendUtf8(encoded, scalar);
        size_t position = 0;
        EXPECT_EQ(decodeScalar(encoded, position), scalar);
        EXPECT_EQ(position, encoded.size());
        EXPECT_TRUE(isValidUtf8(encoded));
    }
    std::string invalid;
    // Neither a surrogate nor a value above U+10FFFF has a valid encoding, so each is written as
    // the replacement character.
    appendUtf8(invalid, static_cast<char32_t>(0xD800));
    appendUtf8(invalid, static_cast<char32_t>(0x110000));
    EXPECT_EQ(invalid, kFFFD + kFFFD);
}

TEST(UnicodeCase, LowercasesFullyAndWithoutContext) {
    // Lowercasing can change the length: U+1E9E shrinks from three bytes to two, and U+0130 grows
    // from two to three. Offsets into the input therefore don't carry over to the result.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Claude-OPUS-4", "claude-opus-4"},
        {"\u1E9E", "\u00DF"},                       // ẞ -> ß
        {"\u0130", "i\u0307"},                      // İ -> i + combining dot above
        {"\u01C4", "\u01C6"},                       // Ǆ -> ǆ
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},  // no final-sigma form
        {"\u65E5\u672C", "\u65E5\u672C"},
        {"\xC3\xC3\x89", kFFFD + "\xC3\xA9"},      // a broken byte, then É
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(lowercased(input), expected) << input;
}

TEST(UnicodeCase, SearchFoldingIgnoresCaseAndDiacritics) {
    const std::vector<std::pair<std::string, std::string>> alike = {
        {"R\u00E9sum\u00E9", "resume"},
        {"RE\u0301SUME\u0301", "resume"},  // decomposed accents
        {"\u00C5ngstr\u00F6m", "angstrom"},
        {"Stra\u00DFe", "strasse"},
        {"\u0130stanbul", "istanbul"},
        {"\u1F08\u0345", "\u03B1\u03B9"},  // the iota subscript is folded, not dropped
        {"Opus", "OPUS"},
    };
    // Both sides are folded before comparing, since the second one may itself hold capitals or
    // accents.
    for (const auto& [a, b] : alike) EXPECT_EQ(foldedForSearch(a), foldedForSearch(b)) << a << " ~ " << b;
    // Checks one actual result, because the comparisons above would also pass if folding returned
    // empty text for everything.
    EXPECT_EQ(foldedForSearch("R\u00E9sum\u00E9"), "resume");
    EXPECT_NE(foldedForSearch("resume"), foldedForSearch("resumes"));
    EXPECT_NE(foldedForSearch("\u00F8"), foldedForSearch("o"));  // ø is a letter of its own, not o + mark
}

TEST(Graphemes, CountPrefixAndClustersAgree) {
    struct Case {
        std::string text;
        std::vector<std::string> clusters;
    };
    // CR LF is one cluster, while LF CR is two. Regional indicators pair up from the left, so four
    // of them make two flags, and joiners tie three people into one family. Broken bytes form
    // clusters of their own and keep their original value.
    const std::vector<Case> cases = {
        {"", {}},
        {"abc", {"a", "b", "c"}},
        {"a\r\nb\n\r", {"a", "\r\n", "b", "\n", "\r"}},
        {"ab\u0301c", {"a", "b\u0301", "c"}},
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"}},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "!"}},
        {"\u1112\u1161\u11AB", {"\u1112\u1161\u11AB"}},  // one Hangul syllable as jamo
        {"\xFF\xFEx", {"\xFF", "\xFE", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(graphemeCount(c.text), c.clusters.size());
        std::vector<std::string> clusters;
        for (auto view : graphemeClusters(c.text)) clusters.emplace_back(view);
        EXPECT_EQ(clusters, c.clusters);
        std::string prefix;
        // The expected prefix is compared before the next cluster is added, so at step n it holds
        // exactly n clusters, starting with none.
        for (size_t n = 0; n <= c.clusters.size(); ++n) {
            EXPECT_EQ(graphemePrefix(c.text, n), prefix) << n;
            if (n < c.clusters.size()) prefix += c.clusters[n];
        }
        // Asking for more clusters than there are returns the whole text.
        EXPECT_EQ(graphemePrefix(c.text, c.clusters.size() + 5), c.text);
    }
}

TEST(Graphemes, TerminalColumnsCountWideClustersTwice) {
    // Width is counted per cluster, not per scalar: three ideographs take 2 + 2 + 2 = 6 columns,
    // but a family of three emoji takes 2. The variation selector alone turns the heart from one
    // column into two.
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"", 0},
        {"abc", 3},
        {"e\u0301", 1},                                    // a mark joins its letter
        {"\u65E5\u672C\u8A9E", 6},                          // CJK ideographs
        {"\uFF21", 2},                                      // full-width A
        {"\uAC00", 2},                                      // a Hangul syllable
        {"\U0001F600", 2},                                  // an emoji
        {"\u2764", 1},                                      // a heart shown as text
        {"\u2764\uFE0F", 2},                                // the same asked for as an emoji
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},  // a family: one cluster
        {"\u00E9\u2014x", 3},
    };
    for (const auto& [text, columns] : cases) EXPECT_EQ(terminalColumns(text), columns) << text;
}

TEST(Graphemes, PrefixNeverCutsAMarkOffAfterLongAscii) {
    // The e is itself ASCII, but the mark after it belongs to the same cluster. Code that counts
    // ASCII bytes quickly must therefore look past the last one before cutting.
    const std::string text = std::string(300, 'x') + "e\u0301" + "tail";
    EXPECT_EQ(graphemePrefix(text, 301), std::string(300, 'x') + "e\u0301");
    EXPECT_EQ(graphemePrefix(text, 300), std::string(300, 'x'));
    // 300 letters, one accented e and the four letters of the tail.
    EXPECT_EQ(graphemeCount(text), 305u);
}

TEST(WhiteSpace, PropertyAndTrimming) {
    // The no-break spaces U+00A0, U+2007 and U+202F count as well, as they do in Unicode's
    // White_Space property.
    for (char32_t s : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00A0', U'\u1680', U'\u2007', U'\u2028',
                       U'\u2029', U'\u202F', U'\u3000'})
        EXPECT_TRUE(isWhiteSpace(s)) << static_cast<uint32_t>(s);
    // Being invisible is not enough: zero width characters are refused, and so is NUL. A value
    // beyond the Unicode range gives false.
    for (char32_t s : {U'a', U'\0', U'\u200B', U'\u2060', U'\uFEFF', U'\u180E', static_cast<char32_t>(0x110000)})
        EXPECT_FALSE(isWhiteSpace(s)) << static_cast<uint32_t>(s);

    // Only the ends are trimmed, so the two spaces inside "a  b" stay. Text made up of white space
    // becomes empty, and a broken byte is kept as it is, not replaced.
    const std::vector<std::pair<std::string, std::string>> trims = {
        {"  \t a  b \u3000\n", "a  b"},
        {"\u00A0title\u2029", "title"},
        {"\u200Bx ", "\u200Bx"},  // zero width space is not white space
        {" \t\r\n\u2028 ", ""},
        {"", ""},
        {" \xFF ", "\xFF"},
    };
    for (const auto& [input, expected] : trims)
        EXPECT_EQ(trimmedWhiteSpace(input), expected) << ::testing::PrintToString(input);
}

TEST(Categories, GeneralAndCoarse) {
    struct Case {
        char32_t scalar;
        GeneralCategory general;
        CharCategory coarse;
    };
    // The coarse category merges related general ones, such as all three separators, but keeps
    // control and format characters apart. Private use, unassigned and surrogate values end up as
    // other, and a value past U+10FFFF is reported as unassigned.
    const std::vector<Case> cases = {
        {U'A', GeneralCategory::uppercaseLetter, CharCategory::letter},
        {U'\u01C5', GeneralCategory::titlecaseLetter, CharCategory::letter},
        {U'\u65E5', GeneralCategory::otherLetter, CharCategory::letter},
        {U'\u0301', GeneralCategory::nonspacingMark, CharCategory::mark},
        {U'\u0903', GeneralCategory::spacingMark, CharCategory::mark},
        {U'7', GeneralCategory::decimalNumber, CharCategory::number},
        {U'\u2167', GeneralCategory::letterNumber, CharCategory::number},
        {U'-', GeneralCategory::dashPunctuation, CharCategory::punctuation},
        {U'(', GeneralCategory::openPunctuation, CharCategory::punctuation},
        {U'\u00AB', GeneralCategory::initialPunctuation, CharCategory::punctuation},
        {U'$', GeneralCategory::currencySymbol, CharCategory::symbol},
        {U'+', GeneralCategory::mathSymbol, CharCategory::symbol},
        {U' ', GeneralCategory::spaceSeparator, CharCategory::separator},
        {U'\u00A0', GeneralCategory::spaceSeparator, CharCategory::separator},
        {U'\u2028', GeneralCategory::lineSeparator, CharCategory::separator},
        {U'\t', GeneralCategory::control, CharCategory::control},
        {U'\u007F', GeneralCategory::control, CharCategory::control},
        {U'\u009F', GeneralCategory::control, CharCategory::control},
        {U'\u200B', GeneralCategory::format, CharCategory::format},
        {U'\u202E', GeneralCategory::format, CharCategory::format},
        {U'\uFEFF', GeneralCategory::format, CharCategory::format},
        {U'\uE000', GeneralCategory::privateUse, CharCategory::other},
        {U'\u0378', GeneralCategory::unassigned, CharCategory::other},
        {static_cast<char32_t>(0xD800), GeneralCategory::surrogate, CharCategory::other},
        {static_cast<char32_t>(0x110000), GeneralCategory::unassigned, CharCategory::other},
    };
    for (const auto& c : cases) {
        // The cast makes a failure print the scalar's number, as C++20 does not allow a char32_t
        // to be written to a narrow stream.
        EXPECT_EQ(generalCategoryOf(c.scalar), c.general) << static_cast<uint32_t>(c.scalar);
        EXPECT_EQ(categoryOf(c.scalar), c.coarse) << static_cast<uint32_t>(c.scalar);
    }
}
