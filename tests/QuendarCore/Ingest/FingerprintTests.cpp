/*
 * Pins down the fingerprint of a byte window from three sides: the hash text, the window read from
 * a file, and the way back from text to number. The first test fixes the hash against literal
 * texts, so the other two can build their expected values with the hash function itself.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Ingest/Fingerprint.h"
#include "IngestTestSupport.h"

using namespace quendar::core;
using quendar::core::testing::IngestFolder;
using Outcome = Fingerprint::Outcome;

TEST(Fingerprint, HashIsFnv1a64InLowerCaseHexWithoutLeadingZeros) {
    // With no bytes to fold in, the result is FNV-1a's 64-bit starting value unchanged.
    EXPECT_EQ(Fingerprint::hash(""), "cbf29ce484222325");
    EXPECT_EQ(Fingerprint::hash("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(Fingerprint::hash("foobar"), "85944171f73967e8");
    // Bytes above 0x7F are hashed as unsigned values.
    EXPECT_EQ(Fingerprint::hash("\xff"), "af64724c8602eb6e");
    // A hash whose top digit is zero is printed shorter.
    EXPECT_EQ(Fingerprint::hash("10"), "7f89207b4ba08a4");

    // Two windows hashed side by side, of any lengths, hash as each alone.
    for (const auto& [first, second] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"", ""}, {"foobar", ""}, {"a", "foobar"}, {"foobar", "10"}, {"\xff", "\xff"}}) {
        EXPECT_EQ(Fingerprint::hashPair(first, second), std::pair(Fingerprint::hash(first), Fingerprint::hash(second)))
            << first << " / " << second;
    }
}

TEST(Fingerprint, ComputeReadsTheWindowOrSaysWhyNot) {
    IngestFolder folder;
    const std::string file = folder.write("ten.jsonl", "0123456789");
    const std::string other = folder.write("other.jsonl", "xx89");
    const std::string missing = folder / "missing.jsonl";
    const std::string dir = folder.folder("dir.jsonl");

    // A window of zero bytes succeeds even though the file is missing, and a negative offset is
    // too short, not a failure to open.
    EXPECT_EQ(Fingerprint::compute(missing, 0, 0), Outcome::value(""));
    EXPECT_EQ(Fingerprint::compute(missing, -1, 4), Outcome::tooShort());
    EXPECT_EQ(Fingerprint::compute(file, 0, 16), Outcome::tooShort());
    EXPECT_EQ(Fingerprint::compute(file, 8, 2), Outcome::value(Fingerprint::hash("89")));
    // The same two bytes at offset 8 of one file and 2 of the other match: neither path nor offset
    // enters the fingerprint.
    EXPECT_EQ(Fingerprint::compute(file, 8, 2), Fingerprint::compute(other, 2, 2));
    EXPECT_EQ(Fingerprint::compute(file, 0, 10), Outcome::value(Fingerprint::hash("0123456789")));
    // Offset plus length would overflow int64_t here, and the answer must still be too short.
    EXPECT_EQ(Fingerprint::compute(file, INT64_MAX, 2), Outcome::tooShort());
    EXPECT_EQ(Fingerprint::compute(dir, 0, 1), Outcome::failed("Skipped " + dir + ": it is not a regular file."));
    EXPECT_EQ(Fingerprint::compute(missing, 0, 1),
              Outcome::failed("Could not open " + missing + ": No such file or directory."));
}

TEST(Fingerprint, ParseGivesTheNumberOnlyOfATextInHashForm) {
    for (const std::string_view bytes : {"", "a", "10", "\xff"}) {
        const std::string text = Fingerprint::hash(bytes);
        const std::optional<uint64_t> value = Fingerprint::parse(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(fmt::format("{:x}", *value), text);
    }
    EXPECT_EQ(Fingerprint::parse("0"), 0u);
    EXPECT_EQ(Fingerprint::parse("ffffffffffffffff"), UINT64_MAX);
    // The second text is the hash of "10" with its leading zero kept. Refusing it leaves one
    // spelling per number, so equal numbers mean equal texts.
    for (const std::string_view other : {"", "07f89207b4ba08a4", "AF63DC4C8601EC8C", "1ffffffffffffffff", "head", "-1", "1 "})
        EXPECT_FALSE(Fingerprint::parse(other)) << other;
}
