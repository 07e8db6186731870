/*
 * Reads small files through LineReader and checks which lines reach the callback, where the
 * consumed offset ends up and how many over-long lines were counted. The tests write their files
 * into a temporary folder, and most go through a helper that copies each line out of the callback.
 * Later tests reuse one buffer across two files, and check that folders, pipes, missing files and
 * paths through links end in an IngestError.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Ingest/LineReader.h"
#include "IngestTestSupport.h"

using namespace quendar::core;
using quendar::core::testing::IngestFolder;

namespace {

struct Read {
    std::vector<std::string> lines;
    LineReader::ReadResult result;
};

// The callback copies each line, as the view it gets is only lent for the call. The copies can
// then be compared once the reader and its buffer are gone.
Read readAll(const std::string& path, size_t chunkSize, size_t maxLineLength, int64_t from = 0,
             std::optional<int64_t> limit = std::nullopt) {
    Read read;
    LineReader reader{path, chunkSize, maxLineLength};
    read.result = reader.readLines(from, limit, [&](std::string_view line) { read.lines.emplace_back(line); });
    return read;
}

// Offsets are counted from the start of the file, not from `from`: reading "ab\ncd\nef" from 3
// hands on "cd" and consumes up to 6. A start past the end is given back as it was, so 10 in a
// three-byte file stays 10.
struct Case {
    const char* name;
    std::string contents;
    size_t maxLineLength;
    int64_t from;
    // Also a file offset: bytes from here on are left unread, so a limit equal to `from` reads
    // nothing. Without a value the file is read to its end.
    std::optional<int64_t> limit;
    std::vector<std::string> lines;
    int64_t consumed;
    // Counts only over-long lines whose line feed was read. With a limit of 7, "123456789\n" shows
    // no line feed, so it consumes 0 and counts 0; a later read from 0 can then count it once.
    int64_t oversized;
};

}  // namespace

// Every case is read with chunk sizes from one byte up, so that lines, CR LF pairs and
// over-long lines straddle reads in every possible place.
TEST(LineReader, HandsOnCompleteLinesAndStopsAfterTheLastLineFeed) {
    const std::vector<Case> cases{
        {"unfinished last line waits", "a\nb", 100, 0, {}, {"a"}, 2, 0},
        {"CR before LF is removed", "a\r\nb\n", 100, 0, {}, {"a", "b"}, 5, 0},
        {"only one CR is removed", "a\r\r\n", 100, 0, {}, {"a\r"}, 4, 0},
        {"empty lines are not handed on", "\n\r\n\n", 100, 0, {}, {}, 4, 0},
        {"limit cuts the second line", "ab\ncd\n", 100, 0, 3, {"ab"}, 3, 0},
        {"limit at the start reads nothing", "ab\ncd\n", 100, 3, 3, {}, 3, 0},
        {"starts at an offset", "ab\ncd\nef", 100, 3, {}, {"cd"}, 6, 0},
        {"start past the end", "ab\n", 100, 10, {}, {}, 10, 0},
        {"over-long line is counted and skipped", "12345\nab\n", 4, 0, {}, {"ab"}, 9, 1},
        {"line of exactly the limit passes", "1234\n", 4, 0, {}, {"1234"}, 5, 0},
        {"unfinished over-long line is not counted", "123456", 4, 0, {}, {}, 0, 0},
        {"unfinished over-long line after a line", "ab\n123456", 4, 0, {}, {"ab"}, 3, 0},
        {"two over-long lines in a row", "123456789\n12345\nx\n", 4, 0, {}, {"x"}, 18, 2},
        {"over-long line cut by the limit", "123456789\nx\n", 4, 0, 7, {}, 0, 0},
        {"empty file", "", 4, 0, {}, {}, 0, 0},
    };
    IngestFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.write("case.jsonl", c.contents);
        for (size_t chunk : {1, 2, 3, 5, 64}) {
            SCOPED_TRACE(std::string(c.name) + std::string(", chunk ") + std::to_string(chunk));
            Read read = readAll(path, chunk, c.maxLineLength, c.from, c.limit);
            EXPECT_EQ(read.lines, c.lines);
            // A skipped line still moves the offset past its line feed. For the two over-long
            // lines in a row that is 10 + 6 bytes, and "x\n" makes it 18.
            EXPECT_EQ(read.result.consumedOffset, c.consumed);
            EXPECT_EQ(read.result.oversizedLines, c.oversized);
        }
    }
}

TEST(LineReader, CarriageReturnCountsTowardTheLimitOnlyWhileItsLineFeedIsUnread) {
    IngestFolder folder;
    const std::string path = folder.write("crlf.jsonl", "1234\r\nab\n");
    // One read holds the whole file, so the CR is dropped before the length is compared: four
    // bytes against a maximum of 4.
    Read together = readAll(path, 64, 4);
    EXPECT_EQ(together.lines, (std::vector<std::string>{"1234", "ab"}));
    EXPECT_EQ(together.result.oversizedLines, 0);

    // A first read of five bytes ends at the CR: the held "1234\r" is already longer than 4.
    Read split = readAll(path, 5, 4);
    EXPECT_EQ(split.lines, std::vector<std::string>{"ab"});
    EXPECT_EQ(split.result.oversizedLines, 1);
    EXPECT_EQ(split.result.consumedOffset, 9);
}

// Chunks of four bytes force the ten bytes of "first line" to be gathered over several reads. The
// second file then uses the same buffer, and its shorter lines must show nothing left over from
// the first.
TEST(LineReader, ReusedBufferGivesTheSameLinesWithPaddingAfterEach) {
    IngestFolder folder;
    const std::string first = folder.write("one.jsonl", "first line\nsecond\n");
    const std::string second = folder.write("two.jsonl", "x\r\nyz\n");
    LineBuffer buffer;
    std::vector<std::string> lines;
    // The volatile read cannot be optimised away, so the last padding byte is really touched for
    // each line.
    auto onLine = [&](std::string_view line) {
        lines.emplace_back(line);
        // The padding after a line is readable; its bytes belong to the buffer.
        volatile char past = line.data()[line.size() + LineBuffer::paddingBytes - 1];
        (void)past;
    };
    LineReader{first, 4, 100}.readLines(0, std::nullopt, onLine, buffer);
    LineReader{second, 4, 100}.readLines(0, std::nullopt, onLine, buffer);
    EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second", "x", "yz"}));
}

TEST(LineReader, RefusesWhatIsNotARegularFile) {
    IngestFolder folder;
    const std::string dir = folder.folder("logs.jsonl");
    const std::string fifo = folder / "pipe.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = folder / "missing.jsonl";

    // Gives the error thrown, or nullopt if reading went through. FAIL() returns without a value,
    // which works in the void callback but would not compile directly in this function.
    auto errorOf = [](const std::string& path) -> std::optional<IngestError> {
        try {
            LineReader{path, 16, 100}.readLines(0, std::nullopt, [](std::string_view) { FAIL(); });
        } catch (const IngestError& error) {
            return error;
        }
        return std::nullopt;
    };

    auto folderError = errorOf(dir);
    ASSERT_TRUE(folderError);
    EXPECT_EQ(folderError->errorCase(), IngestError::Case::notRegularFile);
    EXPECT_EQ(folderError->message(), "Skipped " + dir + ": it is not a regular file.");

    // Opened without blocking, so a pipe with no writer is refused at once.
    auto fifoError = errorOf(fifo);
    ASSERT_TRUE(fifoError);
    EXPECT_EQ(fifoError->errorCase(), IngestError::Case::notRegularFile);

    auto missingError = errorOf(missing);
    ASSERT_TRUE(missingError);
    EXPECT_EQ(*missingError, IngestError::cannotOpen(missing, ENOENT));
    EXPECT_EQ(missingError->message(), "Could not open " + missing + ": No such file or directory.");
}

// Log paths lie below a root whose links were resolved: a link met on the way was put there
// after the walk, and what it points at (outside the roots, perhaps) is never read.
TEST(LineReader, OpensNoPathThatPassesThroughALink) {
    IngestFolder folder;
    const std::string outside = folder.write("outside/s.jsonl", "{}\n");
    const std::string real = folder.write("logs/p/real.jsonl", "{}\n");
    const std::string linkedFile = folder / "logs/p/linked.jsonl";
    ASSERT_EQ(::symlink(outside.c_str(), linkedFile.c_str()), 0);
    // The file below this link is itself a regular one, so a check of the path's last part alone
    // would let it through. The other link tests that last part.
    const std::string linkedFolder = folder / "logs/q";
    ASSERT_EQ(::symlink((folder / "outside").c_str(), linkedFolder.c_str()), 0);

    // Both ways of opening must give the same results, so each runs through the same paths.
    for (const auto open : {&RegularFile::open, &RegularFile::openStepwise}) {
        const int fd = open(real);
        EXPECT_GE(fd, 0);
        ::close(fd);
        for (const std::string& path : {linkedFile, linkedFolder + "/s.jsonl"}) {
            SCOPED_TRACE(path);
            try {
                ::close(open(path));
                ADD_FAILURE() << "opened";
            } catch (const IngestError& error) {
                EXPECT_EQ(error.message(), "Skipped " + path + ": it is not a regular file.");
            }
        }
        // A missing file is reported by throwing too, not by a negative descriptor.
        EXPECT_THROW(open(folder / "logs/p/missing.jsonl"), IngestError);
    }
}
