/*
 * Checks the lookup of the time of a turn by its key, limited to the part of a log before a byte
 * offset. Cases are built as text before and after that offset, written to one file, and the size
 * of the first part is passed as the limit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Ingest/EarlierLines.h"
#include "IngestTestSupport.h"

using namespace quendar::core;
using quendar::core::testing::IngestFolder;
using quendar::core::testing::kNowMillis;

namespace {

std::string turnAt(const std::string& key, const std::string& timestamp) {
    return R"({"type":"assistant","sessionId":"s","uuid":"u-)" + key + R"(","timestamp":")" + timestamp +
           R"(","message":{"id":")" + key + R"(","usage":{"output_tokens":3},"content":[]}})" + "\n";
}

// A later line that names the key without being its turn (a tool result quoting it, say).
std::string mentioning(const std::string& key) {
    // The key also stands here as a complete JSON string, the value of parent, so finding the
    // quoted key is not enough: the line has to be recognised as a turn.
    return R"({"type":"user","sessionId":"s","message":{"content":"see \"msg\" and )" + key + R"("},"parent":")" + key +
           R"("})" + "\n";
}

}  // namespace

TEST(EarlierLines, FindsTheTimeOfTheLastTurnLineOfAKeyBeforeTheOffset) {
    const std::string first = turnAt("m1", "2025-06-01T10:00:00Z");
    const std::string later = turnAt("m1", "2025-06-01T10:00:02Z");
    const std::string other = turnAt("m2", "2025-06-01T10:00:03Z");
    // Two of these put about 140,000 bytes between the turn and the offset.
    const std::string padding = R"({"type":"user","text":")" + std::string(70000, 'x') + "\"}\n";
    // 2025-06-01T10:00:00Z in milliseconds, the timestamp of the first line; the later line adds
    // 2000.
    const int64_t tenOClock = 1748772000000;
    // A key that JSON writes with an escape is not found, although a turn with that key exists:
    // the answer is then nullopt, not a wrong time.
    const struct {
        const char* name;
        std::string before;  // the lines before the offset
        std::string after;   // the lines from it on
        std::string key;
        std::optional<int64_t> time;
    } cases[] = {
        {"the line just before", first, other, "m1", tenOClock},
        {"the last of two lines", first + later + other, other, "m1", tenOClock + 2000},
        {"past lines that name it", first + mentioning("m1") + other + mentioning("m1"), "", "m1", tenOClock},
        {"far back, beyond many windows", first + padding + padding + other, "", "m1", tenOClock},
        {"only from the offset on", other, first, "m1", std::nullopt},
        {"only quoted inside a text", R"({"type":"user","text":"a \"m1\" b"})" "\n", "", "m1", std::nullopt},
        {"named but never a turn", mentioning("m1"), "", "m1", std::nullopt},
        {"a key JSON would escape", turnAt("m\\\"1", "2025-06-01T10:00:00Z"), "", "m\"1", std::nullopt},
        {"nothing before", "", first, "m1", std::nullopt},
    };
    IngestFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write("s.jsonl", c.before + c.after);
        const auto end = static_cast<int64_t>(c.before.size());
        EXPECT_EQ(EarlierLines::lastTurnTime(path, end, c.key, kNowMillis), c.time);
    }
    // A file that cannot be opened gives nullopt, like a key that is not there.
    EXPECT_EQ(EarlierLines::lastTurnTime(folder / "missing.jsonl", 10, "m1", kNowMillis), std::nullopt);
}
