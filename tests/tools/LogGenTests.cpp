/*
 * Generates small log trees in a scratch folder and reads them back to check determinism, byte and
 * line totals, and the links between messages, agents and files. Each fixture test writes below
 * its own temporary root through generateTree, loads the files with readTree and checks what it
 * finds, partly against the returned stats. The append test adds lines to an existing file and
 * checks that its old bytes stay. The parsing test needs no folder and pins which sizes and days
 * are accepted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "loggen/LogGenerator.h"

using namespace quendar::loggen;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

class LogGenTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm-loggen-XXXXXX").native();
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and `root` can be
        // taken from `pattern` only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing, so leftover files
        // don't turn a passed test into a failure.
        fs::remove_all(root, ignored);
    }

    GeneratorOptions options(const std::string& name, uint64_t seed) const {
        GeneratorOptions result;
        result.root = root / name;
        result.targetBytes = 3 << 20;
        result.projects = 3;
        result.days = 10;
        // The last day counts, so ten days run from 2026-02-20 to 2026-03-01.
        result.endDay = *parseDay("2026-03-01");
        result.seed = seed;
        return result;
    }

    // Relative path to contents, for every file below `folder`.
    static std::map<std::string, std::string> readTree(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            // Binary mode keeps the text's length equal to the bytes on disk, which the tests
            // compare with the reported totals.
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            files[fs::relative(entry.path(), folder).string()] = text.str();
        }
        return files;
    }

    static std::vector<std::string> linesOf(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path root;
};

TEST_F(LogGenTest, SameSeedWritesSameBytesAndAnotherSeedDoesNot) {
    // `a` and `b` differ only in the folder name; readTree keys by relative path, so the two maps
    // can be equal despite it.
    const GenerationStats first = generateTree(options("a", 42));
    generateTree(options("b", 42));
    generateTree(options("c", 43));

    const auto a = readTree(root / "a");
    EXPECT_EQ(a, readTree(root / "b"));
    EXPECT_NE(a, readTree(root / "c"));

    uint64_t bytes = 0;
    for (const auto& [path, text] : a) bytes += text.size();
    EXPECT_EQ(bytes, first.bytes);
    EXPECT_EQ(a.size(), first.files);
    EXPECT_GE(first.bytes, 3u << 20);
}

TEST_F(LogGenTest, EveryLineIsAnObjectAndMessagesAndAgentsHangTogether) {
    const GenerationStats stats = generateTree(options("tree", 7));
    std::map<std::string, Json> usageByMessage;
    std::set<std::string> launchedAgents;
    std::set<std::string> subagentFiles;
    uint64_t lines = 0;
    uint64_t assistantLines = 0;

    for (const auto& [path, text] : readTree(root / "tree")) {
        ASSERT_EQ(fs::path(path).extension(), ".jsonl") << path;
        ASSERT_FALSE(text.empty());
        // A last line without its newline has to be caught here; linesOf can't show it, because
        // getline returns such a line just the same.
        ASSERT_EQ(text.back(), '\n') << path;
        const bool subagentFile = path.find("/subagents/agent-") != std::string::npos;
        if (subagentFile) {
            // <project>/<session>/subagents/agent-<id>.jsonl
            const std::string agentId = fs::path(path).stem().string().substr(6);
            // The six characters dropped above are "agent-", leaving the bare id that the lines
            // and the launching result carry.
            subagentFiles.insert(agentId);
            const std::string session = fs::path(path).parent_path().parent_path().filename();
            for (const std::string& line : linesOf(text)) {
                const Json value = Json::parse(line);
                if (value.contains("agentId")) {
                    EXPECT_EQ(value["agentId"], agentId);
                    EXPECT_EQ(value["sessionId"], session);
                    EXPECT_EQ(value["isSidechain"], true);
                }
            }
        }
        for (const std::string& line : linesOf(text)) {
            ++lines;
            Json value;
            ASSERT_NO_THROW(value = Json::parse(line)) << path << ": " << line.substr(0, 200);
            ASSERT_TRUE(value.is_object()) << path;
            ASSERT_TRUE(value.contains("type")) << path;
            if (value["type"] == "assistant") {
                ++assistantLines;
                // The scan's byte prefilter relies on this exact spelling.
                EXPECT_NE(line.find(R"("type":"assistant")"), std::string::npos);
                const Json& message = value["message"];
                ASSERT_EQ(message["content"].size(), 1u) << "one content block per line";
                const std::string id = message["id"];
                // emplace leaves an existing entry alone, so each later line of a message is
                // compared with the usage of its first line.
                const auto [known, added] = usageByMessage.emplace(id, message["usage"]);
                EXPECT_TRUE(added || known->second == message["usage"]) << "usage differs in " << id;
            }
            if (value["type"] == "user" && value.contains("toolUseResult") &&
                value["toolUseResult"].is_object() && value["toolUseResult"].contains("agentId")) {
                launchedAgents.insert(value["toolUseResult"]["agentId"].get<std::string>());
            }
        }
    }
    EXPECT_EQ(lines, stats.lines);
    EXPECT_EQ(assistantLines, stats.assistantLines);
    EXPECT_FALSE(launchedAgents.empty());
    // Set equality works both ways: an agent file that no result names fails, as does a result
    // without a file.
    EXPECT_EQ(launchedAgents, subagentFiles) << "every agent result names its own file";
    EXPECT_LT(usageByMessage.size(), assistantLines) << "some messages span several lines";
}

TEST_F(LogGenTest, FilesModeWritesExactlyThatManySessionFiles) {
    GeneratorOptions small = options("small", 3);
    small.smallFiles = 57;
    const GenerationStats stats = generateTree(small);

    const auto files = readTree(root / "small");
    EXPECT_EQ(files.size(), 57u);
    EXPECT_EQ(stats.files, 57u);
    for (const auto& [path, text] : files) {
        EXPECT_EQ(fs::path(path).extension(), ".jsonl");
        // Taking the parent twice empties `<folder>/<session>.jsonl`; a subagent file lies deeper
        // and would leave a remainder.
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path()) << "top-level: " << path;
    }
}

TEST_F(LogGenTest, AppendAddsOneAssistantLineOfTheFilesSession) {
    GeneratorOptions one = options("one", 5);
    one.smallFiles = 1;
    generateTree(one);
    const auto before = readTree(root / "one");
    ASSERT_EQ(before.size(), 1u);
    // Both names refer into `before`, so the old contents stay available after the file grows.
    const auto& [relative, original] = *before.begin();
    const fs::path file = root / "one" / relative;

    // The same seed serves both appends; only the file's size and the timestamp differ, and the
    // ids must still come out different.
    const uint64_t firstBytes = appendAssistantLine(file, 9, 1772366400000);
    appendAssistantLine(file, 9, 1772366401000);

    const std::string after = readTree(root / "one").begin()->second;
    // An ASSERT, because the next substr would throw if the file had become shorter than before.
    ASSERT_EQ(after.substr(0, original.size()), original);
    const auto added = linesOf(after.substr(original.size()));
    ASSERT_EQ(added.size(), 2u);
    // linesOf drops the newline, which the returned count includes.
    EXPECT_EQ(added[0].size() + 1, firstBytes);
    const Json first = Json::parse(added[0]);
    const Json second = Json::parse(added[1]);
    EXPECT_EQ(first["type"], "assistant");
    EXPECT_EQ(first["sessionId"], fs::path(relative).stem().string());
    EXPECT_EQ(first["timestamp"], "2026-03-01T12:00:00.000Z");
    EXPECT_NE(first["message"]["id"], second["message"]["id"]) << "each append is a new message";
}

TEST(LogGenParsing, SizesAndDays) {
    EXPECT_EQ(parseByteSize("1G"), uint64_t{1} << 30);
    EXPECT_EQ(parseByteSize("200M"), uint64_t{200} << 20);
    EXPECT_EQ(parseByteSize("64k"), uint64_t{64} << 10);
    EXPECT_EQ(parseByteSize("12"), 12u);
    // The last two overflow at different steps: 18446744073709551616 is 2^64 and fails while its
    // digits are read, whereas 17179869184G is 2^34 times 2^30 and fails only when scaled.
    for (const char* bad : {"", "G", "1.5G", "-1", "1T", "18446744073709551616", "17179869184G"}) {
        EXPECT_EQ(parseByteSize(bad), std::nullopt) << bad;
    }

    EXPECT_EQ(parseDay("1970-01-01"), 0);
    EXPECT_EQ(parseDay("2024-02-29"), 19782);
    for (const char* bad : {"2026-02-29", "2026-13-01", "2026-1-01", "2026-01-00", "20260101"}) {
        EXPECT_EQ(parseDay(bad), std::nullopt) << bad;
    }
}

}  // namespace
