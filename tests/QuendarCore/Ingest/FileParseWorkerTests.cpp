/*
 * Checks how one session log is turned into records. A plan with path, size, kind of change and
 * offset goes into FileWorker; out come the merged records and a tracking row, which notes how far
 * the file was consumed and the hashes of its first and last consumed bytes. parse reports
 * problems as a value, whereas parseVerified and tracking throw. The clock given to the worker is
 * also the hook by which tests rewrite a file in the middle of a parse.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Ingest/FileParseWorker.h"
#include "Ingest/Fingerprint.h"
#include "IngestTestSupport.h"

using namespace quendar::core;
using quendar::core::testing::IngestFolder;
using quendar::core::testing::kNowMillis;
using quendar::core::testing::readFile;

namespace {

const std::string kFixture = std::string(QM_TEST_DATA_DIR) + "/ingest/session.jsonl";

int64_t fixedNow() { return kNowMillis; }

// The size is read from disk at the time of the call, so the file must be written first. The
// modification time is a constant and not the file's own, which lets tests state whole tracking
// rows.
FilePlan planFor(const std::string& path, FileChange change = FileChange::newFile, int64_t offset = 0) {
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
    return FilePlan{{path, size, 1748772000000}, change, offset};
}

ParsedFile parsed(FileWorker& worker, const FilePlan& plan) {
    FileParseOutcome outcome = worker.parse(plan);
    // ADD_FAILURE does not stop the test, and an empty ParsedFile comes back. Callers therefore
    // assert the number of turns before they index into them.
    if (auto* failure = std::get_if<FileParseFailure>(&outcome)) ADD_FAILURE() << failure->message;
    return std::holds_alternative<ParsedFile>(outcome) ? std::get<ParsedFile>(std::move(outcome)) : ParsedFile{};
}

// The ids are pasted in without escaping, so they must not contain quotes or backslashes. The
// closing newline matters: a line without one is not consumed.
std::string turnLine(const std::string& messageId, const std::string& session, int64_t output, const std::string& toolId) {
    return R"({"type":"assistant","sessionId":")" + session + R"(","uuid":"u","timestamp":"2025-06-01T10:00:00Z",)" +
           R"("message":{"id":")" + messageId + R"(","usage":{"output_tokens":)" + std::to_string(output) +
           R"(},"content":[{"type":"tool_use","id":")" + toolId + R"(","name":"Bash"}]}})" + "\n";
}

}  // namespace

TEST(FileParseWorker, ParsesASessionLogIntoMergedRecords) {
    FileWorker worker(fixedNow);
    const FilePlan plan = planFor(kFixture);
    ParsedFile file = parsed(worker, plan);
    const FileParseResult& result = file.result;

    ASSERT_EQ(result.turns.size(), 3u);
    const TurnRecord& merged = result.turns[0];
    EXPECT_EQ(merged.key, "msg_01");
    EXPECT_EQ(merged.tokens, (TokenCounts{3, 250, 5000, 1200, 1200, 0}));  // the later line's usage
    EXPECT_EQ(merged.timestamp, 1748772006000);
    EXPECT_EQ(merged.stopReason, "tool_use");
    EXPECT_EQ(merged.project, "work/shop");
    EXPECT_EQ(merged.branch, "main");
    EXPECT_EQ(merged.tools, (std::vector<ToolCall>{{"toolu_a", "Read", std::nullopt}, {"toolu_b", "Task", "Explore"}}));
    EXPECT_EQ(result.turns[1].key, "msg_03");
    EXPECT_EQ(result.turns[2].key, "msg_04");

    EXPECT_EQ(result.titles, (std::vector<TitleRecord>{{"sess-a", TitleKind::custom, "Cart page, second try"},
                                                       {"sess-a", TitleKind::generated, "Building the cart page"}}));
    EXPECT_EQ(result.agentResults, (std::vector<AgentResultRecord>{
                                       {"agent-7", "sess-a", "toolu_b", "Explore", "completed", 18000, 52000, 6, 1748772060000}}));
    EXPECT_EQ(result.events,
              (std::vector<EventRecord>{{"u-6", "sess-a", 1748773800000, SessionEventKind::compaction, "auto", 155000, std::nullopt},
                                        {"u-7", "sess-a", 1748773860000, SessionEventKind::apiError, "retry", 529, std::nullopt}}));
    EXPECT_EQ(result.invalidTurns, 1);
    EXPECT_EQ(result.undecodableLines, 1);
    EXPECT_EQ(result.oversizedLines, 0);
    EXPECT_EQ(result.sessionIds(), std::set<std::string>{"sess-a"});

    // The unfinished last line is left for the next scan.
    const std::string contents = readFile(kFixture);
    // The fixture ends in a line without a newline, so the byte after the last newline is where
    // that line starts.
    const int64_t lastLineStart = static_cast<int64_t>(contents.rfind('\n')) + 1;
    EXPECT_EQ(result.consumedOffset, lastLineStart);

    EXPECT_EQ(file.plan, plan);
    const std::string head = contents.substr(0, 1024);
    // The tail window ends at the consumed offset and not at the end of the file. The subtraction
    // needs at least 1024 bytes of finished lines in the fixture; with fewer it would wrap around.
    const std::string tail = contents.substr(static_cast<size_t>(lastLineStart) - 1024, 1024);
    // The row keeps the full size beside the smaller consumed offset, so the unfinished rest
    // remains visible as their difference.
    EXPECT_EQ(file.tracking, (TrackedFile{kFixture, plan.file.size, plan.file.modifiedMillis, lastLineStart,
                                          Fingerprint::hash(head), 1024, Fingerprint::hash(tail), 1024}));
}

TEST(FileParseWorker, ReadsOnFromTheOffsetUpToTheDiscoveredSize) {
    IngestFolder folder;
    const std::string first = turnLine("m1", "a", 5, "t1");
    const std::string second = turnLine("m2", "b", 7, "t2");
    const std::string path = folder.write("s.jsonl", first + second);
    FileWorker worker(fixedNow);

    // Appended from the end of the first line.
    ParsedFile appended = parsed(worker, planFor(path, FileChange::appended, static_cast<int64_t>(first.size())));
    ASSERT_EQ(appended.result.turns.size(), 1u);
    EXPECT_EQ(appended.result.turns[0].key, "m2");
    EXPECT_EQ(appended.plan.change, FileChange::appended);

    // Bytes written after discovery wait for the next scan.
    FilePlan planned = planFor(path);
    std::filesystem::resize_file(path, 0);
    folder.write("s.jsonl", first + second + turnLine("m3", "c", 1, "t3"));
    // The plan covers two lines while the file now holds three, as if the third had been written
    // after discovery. Reading to the actual end would return m3 too.
    planned.file.size = static_cast<int64_t>((first + second).size());
    ParsedFile bounded = parsed(worker, planned);
    EXPECT_EQ(bounded.result.turns.size(), 2u);
    EXPECT_EQ(bounded.tracking.consumed, planned.file.size);
    // The tracking row repeats the planned size, not the one on disk, so the third line is not
    // recorded as seen.
    EXPECT_EQ(bounded.tracking.size, planned.file.size);
}

TEST(FileParseWorker, MergesTurnsAndKeepsTheLastTitlePerSessionAndKind) {
    RecordCollector collector;
    TurnRecord first;
    first.key = "k";
    first.sessionId = "a";
    first.tokens.output = 1;
    first.tools = {{"t1", "Read", std::nullopt}, {"t2", "Bash", std::nullopt}};
    TurnRecord other = first;
    other.key = "other";
    // Has the same key as the first turn and arrives after another one, to show that merging
    // updates the earlier entry in its place.
    TurnRecord second = first;
    second.tokens.output = 9;
    // t2 occurs in both turns and t3 is new: the merged list keeps t1, takes the later t2 at its
    // old position and appends t3.
    second.tools = {{"t2", "Bash", "again"}, {"t3", "Edit", std::nullopt}};

    collector.add(first);
    collector.add(TitleRecord{"a", TitleKind::custom, "one"});
    collector.add(other);
    collector.add(TitleRecord{"a", TitleKind::generated, "generated"});
    collector.add(second);
    collector.add(TitleRecord{"a", TitleKind::custom, "two"});
    collector.add(TitleRecord{"b", TitleKind::custom, "b's"});
    AgentResultRecord agentResult;
    agentResult.agentId = "x";
    agentResult.parentSessionId = "c";
    collector.add(agentResult);
    collector.add(InvalidTurn{});
    collector.addUndecodableLine();

    // The collector is moved from here and must not be used afterwards. The argument is handed
    // through as the consumed offset.
    FileParseResult result = std::move(collector).result(42);
    ASSERT_EQ(result.turns.size(), 2u);
    EXPECT_EQ(result.turns[0].key, "k");
    EXPECT_EQ(result.turns[0].tokens.output, 9);
    EXPECT_EQ(result.turns[0].tools, (std::vector<ToolCall>{{"t1", "Read", std::nullopt}, {"t2", "Bash", "again"},
                                                            {"t3", "Edit", std::nullopt}}));
    // A title replaces the earlier one with the same session and kind, so "two" takes the place of
    // "one", while the generated title of the same session is left alone.
    EXPECT_EQ(result.titles, (std::vector<TitleRecord>{{"a", TitleKind::custom, "two"},
                                                       {"a", TitleKind::generated, "generated"},
                                                       {"b", TitleKind::custom, "b's"}}));
    EXPECT_EQ(result.invalidTurns, 1);
    EXPECT_EQ(result.undecodableLines, 1);
    EXPECT_EQ(result.consumedOffset, 42);
    // The ids are gathered from different records: a from turns and titles, b from a title alone,
    // and c from the parent session of the agent result.
    EXPECT_EQ(result.sessionIds(), (std::set<std::string>{"a", "b", "c"}));
}

TEST(FileParseWorker, SubagentFolderMakesSubagentTurns) {
    IngestFolder folder;
    const std::string line = turnLine("m1", "a", 5, "t1");
    FileWorker worker(fixedNow);
    ParsedFile inside = parsed(worker, planFor(folder.write("sess/subagents/agent-1.jsonl", line)));
    // Same line and same file name as above, without the subagents folder, so the difference can
    // come from the path alone.
    ParsedFile outside = parsed(worker, planFor(folder.write("sess/agent-1.jsonl", line)));
    ASSERT_EQ(inside.result.turns.size(), 1u);
    ASSERT_EQ(outside.result.turns.size(), 1u);
    EXPECT_TRUE(inside.result.turns[0].isSubagent);
    EXPECT_FALSE(outside.result.turns[0].isSubagent);
}

TEST(FileParseWorker, AByteOrderMarkAtTheFileStartLeavesTheFirstLineWhole) {
    IngestFolder folder;
    const std::string first = turnLine("m1", "a", 5, "t1");
    // The mark is three bytes long. Were it left in front of the first line, that line would not
    // decode as JSON and m1 would be missing.
    const std::string path = folder.write("s.jsonl", "\xEF\xBB\xBF" + first + turnLine("m2", "b", 7, "t2"));
    FileWorker worker(fixedNow);
    ParsedFile file = parsed(worker, planFor(path));
    ASSERT_EQ(file.result.turns.size(), 2u);
    EXPECT_EQ(file.result.turns[0].key, "m1");
    EXPECT_EQ(file.result.undecodableLines, 0);
    // The three bytes of the mark count as consumed. Offsets are positions in the file, so leaving
    // them out would shift a later read to the middle of a line.
    EXPECT_EQ(file.tracking.consumed, static_cast<int64_t>(3 + first.size() + turnLine("m2", "b", 7, "t2").size()));
}

TEST(FileParseWorker, CountsOnlyLinesThatPassThePrefilter) {
    IngestFolder folder;
    const std::string path = folder.write("s.jsonl", "not json at all\n{\"type\":\"assistant\" oops\n" +
                                                         std::string(200, 'x') + "\n");
    FileWorker worker(fixedNow);
    ParsedFile file = parsed(worker, planFor(path));
    // Three lines are broken, but just the second looks like a record by its type. The other two
    // are passed over before decoding and do not add to the count.
    EXPECT_EQ(file.result.undecodableLines, 1);
    EXPECT_EQ(file.result.invalidTurns, 0);
    EXPECT_EQ(file.result.oversizedLines, 0);
}

TEST(FileParseWorker, EmptyFileGivesAnEmptyTrackingRow) {
    IngestFolder folder;
    const std::string path = folder.write("empty.jsonl", "");
    FileWorker worker(fixedNow);
    ParsedFile file = parsed(worker, planFor(path));
    EXPECT_TRUE(file.result.turns.empty());
    EXPECT_EQ(file.result.consumedOffset, 0);
    // With nothing consumed both windows have length 0 and their hash fields stay empty.
    EXPECT_EQ(file.tracking, (TrackedFile{path, 0, 1748772000000, 0, "", 0, "", 0}));
}

TEST(FileParseWorker, TrackingRowCoversTheWindowsUpToTheConsumedOffset) {
    IngestFolder folder;
    std::string contents(3000, 'x');
    // A repeating alphabet makes windows at different places differ: the tail window below starts
    // at byte 1476, which is 'u', while the head starts with 'a'. With 3000 equal bytes the two
    // hashes would match even if the wrong window were read.
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>('a' + i % 26);
    const std::string path = folder.write("t.jsonl", contents);
    const FilePlan plan = planFor(path);

    // 300 bytes are fewer than a window, so head and tail both cover bytes 0 to 299 and have the
    // same hash.
    TrackedFile small = FileWorker::tracking(plan, 300);
    EXPECT_EQ(small.fingerprintLength, 300);
    EXPECT_EQ(small.tailLength, 300);
    EXPECT_EQ(small.fingerprint, small.tailFingerprint);

    TrackedFile large = FileWorker::tracking(plan, 2500);
    EXPECT_EQ(large.fingerprint, Fingerprint::hash(contents.substr(0, 1024)));
    EXPECT_EQ(large.tailFingerprint, Fingerprint::hash(contents.substr(2500 - 1024, 1024)));
    EXPECT_EQ(large.fingerprintLength, 1024);

    // A file that became shorter than what was read.
    try {
        // The tail window would run from 2976 to 4000 in a file of 3000 bytes and cannot be
        // filled, which is taken as a change during the read.
        FileWorker::tracking(plan, 4000);
        FAIL();
    } catch (const FileReadProblem& problem) {
        EXPECT_EQ(problem.message(),
                  "The file " + path + " changed while it was read; it will be read again on the next scan.");
    }
    FilePlan gone = plan;
    gone.file.path = folder / "gone.jsonl";
    try {
        FileWorker::tracking(gone, 10);
        FAIL();
    } catch (const FileReadProblem& problem) {
        // tracking puts its own "Could not read" in front of the error from opening the file; the
        // failure that parse returns for a missing file carries the inner text alone.
        EXPECT_EQ(problem.message(), "Could not read " + gone.file.path + ": Could not open " + gone.file.path +
                                         ": No such file or directory.");
    }
}

// The windows of the tracking row come from the parse's own reads wherever they saw them, and
// from the file where they did not: either way they are the file's bytes.
TEST(FileParseWorker, TrackingRowOfAParseEqualsTheWindowsReadFromTheFile) {
    IngestFolder folder;
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += turnLine("m" + std::to_string(i), "s", i, "t" + std::to_string(i));
    // Two lines come to less than 400 bytes, so here the head and tail windows are the same bytes.
    const std::string shortLines = turnLine("a", "s", 1, "ta") + turnLine("b", "s", 2, "tb");
    struct Case {
        std::string name;
        std::string contents;
        size_t chunk;
        int64_t offset;
    };
    // A chunk of 100 is shorter than a line, so both lines and windows have to be put together
    // from several reads. A chunk of 700 is longer than a line but still shorter than a window.
    const Case cases[] = {
        {"empty", "", FileWorker::chunkSize, 0},
        {"one read", lines, FileWorker::chunkSize, 0},
        {"shorter than a window", shortLines, FileWorker::chunkSize, 0},
        {"a line left unfinished", lines + R"({"type":"assi)", FileWorker::chunkSize, 0},
        {"many small reads", lines, 100, 0},
        {"reads smaller than a window, unfinished end", lines + "{", 700, 0},
        {"read on from an offset", lines, FileWorker::chunkSize, static_cast<int64_t>(lines.size() / 2)},
        {"nothing new after the offset", lines, FileWorker::chunkSize, static_cast<int64_t>(lines.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write("w.jsonl", c.contents);
        FileWorker worker(fixedNow);
        // An offset stands at a line end, as the tracking row it came from.
        int64_t offset = c.offset;
        while (offset > 0 && offset < static_cast<int64_t>(c.contents.size()) && c.contents[offset - 1] != '\n') --offset;
        // Offset 0 stands for a new file, anything above for one that has grown. An offset equal
        // to the size is left as it is, giving a parse that finds no lines but still has to fill
        // both windows.
        const FilePlan plan = planFor(path, offset > 0 ? FileChange::appended : FileChange::newFile, offset);
        const ParsedFile file = worker.parseVerified(plan, c.chunk);
        // The static call reads the windows from disk again, which makes it an independent
        // reference as long as the file has not been touched since the parse.
        EXPECT_EQ(file.tracking, FileWorker::tracking(plan, file.result.consumedOffset));
        EXPECT_EQ(file.plan, plan);
    }
}

// The clock is read once per attempt, after the first read and before the first line: a clock
// that rewrites the file stands for a writer racing a read of several parts.
TEST(FileParseWorker, FileRewrittenDuringTheReadIsReadOnceMoreFromTheStart) {
    IngestFolder folder;
    const std::string original = turnLine("m1", "a", 5, "t1") + turnLine("m2", "a", 6, "t2");
    const std::string rewritten = turnLine("r1", "b", 7, "t3") + turnLine("r2", "b", 8, "t4");
    // Equal lengths keep the file size from giving the rewrite away, so it has to be noticed from
    // the bytes.
    ASSERT_EQ(original.size(), rewritten.size());
    const std::string path = folder.write("s.jsonl", original);
    // A third of the file per read leaves part of it unread when the clock is first asked, so one
    // attempt would mix old and new content.
    const size_t smallReads = original.size() / 3;

    for (FileChange change : {FileChange::appended, FileChange::newFile}) {
        // The round before left the rewritten text behind, so the original has to be put back
        // before the plan is made.
        folder.write("s.jsonl", original);
        int reads = 0;
        FileWorker worker([&] {
            // Rewrites on the first call alone: the second attempt then finds a file that holds
            // still and can succeed.
            if (reads++ == 0) folder.write("s.jsonl", rewritten);
            return kNowMillis;
        });
        // Both lines have the same length, so half the size is exactly the end of the first one.
        const int64_t offset = change == FileChange::appended ? static_cast<int64_t>(original.size() / 2) : 0;
        ParsedFile file = worker.parseVerified(planFor(path, change, offset), smallReads);
        EXPECT_EQ(reads, 2);
        EXPECT_EQ(file.plan.offset, 0);
        // The second attempt starts at offset 0, so a plan for appended lines no longer fits and
        // comes back as rewritten. A new file stays new.
        EXPECT_EQ(file.plan.change, change == FileChange::newFile ? FileChange::newFile : FileChange::rewritten);
        ASSERT_EQ(file.result.turns.size(), 2u);
        EXPECT_EQ(file.result.turns[0].key, "r1");
        EXPECT_EQ(file.tracking, FileWorker::tracking(file.plan, file.result.consumedOffset));
    }

    // Read whole in one read, and rewritten right after it: the head is read again all the same,
    // and the file read once more from the start.
    folder.write("s.jsonl", original);
    int reads = 0;
    FileWorker once([&] {
        if (reads++ == 0) folder.write("s.jsonl", rewritten);
        return kNowMillis;
    });
    ParsedFile whole = parsed(once, planFor(path));
    EXPECT_EQ(reads, 2);
    ASSERT_EQ(whole.result.turns.size(), 2u);
    EXPECT_EQ(whole.result.turns[0].key, "r1");
    // The text is shorter than a window, and substr then takes all of it. The hash must come from
    // the second attempt, not from bytes kept from the first.
    EXPECT_EQ(whole.tracking.fingerprint, Fingerprint::hash(rewritten.substr(0, FileWorker::windowLength)));

    // Changed again during the second read, in several reads or in one: given up for this scan.
    for (size_t chunk : {smallReads, FileWorker::chunkSize}) {
        folder.write("s.jsonl", original);
        bool flip = false;
        FileWorker restless([&] {
            // The first attempt gets the rewritten text put under it and the second the original
            // again, so neither sees a file that stays the same. The error shows that the retries
            // end.
            flip = !flip;
            folder.write("s.jsonl", flip ? rewritten : original);
            return kNowMillis;
        });
        try {
            restless.parseVerified(planFor(path), chunk);
            FAIL() << chunk;
        } catch (const FileReadProblem& problem) {
            EXPECT_EQ(problem.message(),
                      "The file " + path + " changed while it was read; it will be read again on the next scan.");
        }
    }
}

TEST(FileParseWorker, ReadErrorsBecomeFailuresWithTheirMessages) {
    IngestFolder folder;
    FileWorker worker(fixedNow);
    const std::string missing = folder / "missing.jsonl";
    // The plan is written out by hand, because planFor asks for the file size and would throw for
    // a missing file.
    FileParseOutcome gone = worker.parse(FilePlan{{missing, 10, 0}, FileChange::newFile, 0});
    ASSERT_TRUE(std::holds_alternative<FileParseFailure>(gone));
    EXPECT_EQ(std::get<FileParseFailure>(gone).message, "Could not open " + missing + ": No such file or directory.");

    const std::string dir = folder.folder("dir.jsonl");
    // A directory exists but cannot be parsed, and is reported as skipped with a message different
    // from that of a file that fails to open.
    FileParseOutcome notFile = worker.parse(FilePlan{{dir, 10, 0}, FileChange::newFile, 0});
    ASSERT_TRUE(std::holds_alternative<FileParseFailure>(notFile));
    EXPECT_EQ(std::get<FileParseFailure>(notFile).message, "Skipped " + dir + ": it is not a regular file.");
}

TEST(FileParseWorker, OverLongLinesAreCountedAndSkipped) {
    IngestFolder folder;
    // Over the 64 MiB limit: a line carrying a huge text between two turns, written in blocks.
    const std::string path = folder / "big.jsonl";
    {
        // The stream lives in its own block so that it is closed and flushed before planFor
        // measures the file. Otherwise the plan could miss the last bytes.
        std::ofstream out(path, std::ios::binary);
        out << turnLine("m1", "a", 1, "t1") << R"({"type":"assistant","content":")";
        const std::string block(1 << 20, 'x');
        // The blocks alone reach the limit, and the opening of the JSON line in front of them
        // pushes it over. Reusing one block of 1 MiB avoids building the whole line in memory.
        for (size_t written = 0; written < FileParser::maxLineLength; written += block.size()) out << block;
        out << "\"}\n" << turnLine("m2", "a", 1, "t2");
    }
    FileWorker worker(fixedNow);
    ParsedFile file = parsed(worker, planFor(path));
    EXPECT_EQ(file.result.oversizedLines, 1);
    // The turn after the long line is found as well, so reading picks up again at the next
    // newline.
    EXPECT_EQ(file.result.turns.size(), 2u);
    // The skipped line counts as consumed. If the offset stopped in front of it, a read from there
    // would meet the same line again.
    EXPECT_EQ(file.result.consumedOffset, file.plan.file.size);
}
