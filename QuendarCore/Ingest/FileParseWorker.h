#pragma once
// Parsing one log file that a scan has to read: its new lines become records gathered into one
// FileParseResult, checked against the file's head before and after reading (read once more from
// the start when the head changed), together with the file's next tracking row.
//
// How the scan coordinator drives it: it makes one FileWorker per pool thread (a worker keeps
// its read buffer between files and is not itself thread-safe; distinct workers share nothing
// and may run at the same time, on the same file too) and hands each thread FilePlans, calling
// FileWorker::parse(plan) for each. parse never throws: it answers a ParsedFile, or the
// FileParseFailure whose message becomes the file's scan issue. The results are then written in
// plan order by the coordinator; nothing here touches the database.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Foundation/LogRecords.h"
#include "Foundation/WallClock.h"
#include "Ingest/IngestError.h"
#include "Ingest/LineReader.h"
#include "Ingest/LogDiscovery.h"
#include "Ingest/ScanResults.h"
#include "Store/TrackedFile.h"

namespace quendar::core {

// The scan's decision for one discovered file.
struct FilePlan {
    DiscoveredFile file;
    FileChange change = FileChange::newFile;
    int64_t offset = 0;  // where reading starts

    friend bool operator==(const FilePlan&, const FilePlan&) = default;
};

// The records of one file, merged and deduplicated as the store writer expects them.
struct FileParseResult {
    std::vector<TurnRecord> turns;               // one per key, first-met order, lines merged
    std::vector<TitleRecord> titles;             // the last per session and kind, first-met order
    std::vector<AgentResultRecord> agentResults;  // file order
    std::vector<EventRecord> events;             // file order
    int64_t consumedOffset = 0;                  // where the next read of the file starts
    int64_t undecodableLines = 0;                // passed the prefilter, not a JSON object
    int64_t invalidTurns = 0;                    // assistant lines rejected by the decoder's checks
    int64_t oversizedLines = 0;                  // longer than the line limit, skipped

    // Sessions of every turn, title and event, and the parent session of every agent result.
    std::set<std::string> sessionIds() const;
};

// Gathers the records of one parse.
class RecordCollector {
public:
    void add(LogRecord&& record);
    void addUndecodableLine() { ++undecodableLines_; }
    // The gathered records; oversizedLines is left 0 for the caller to fill in.
    FileParseResult result(int64_t consumedOffset) &&;

private:
    std::vector<TurnRecord> turns_;
    std::unordered_map<std::string, size_t> turnIndex_;
    std::vector<TitleRecord> titles_;
    std::unordered_map<std::string, size_t> titleIndex_;  // session id, U+001F, "custom"/"generated"
    std::vector<AgentResultRecord> agentResults_;
    std::vector<EventRecord> events_;
    int64_t undecodableLines_ = 0;
    int64_t invalidTurns_ = 0;
};

// Epoch milliseconds, rounded down.
using MillisClock = std::function<int64_t()>;

// Reads and decodes one file's lines from an offset up to a limit.
class FileParser {
public:
    static constexpr std::string_view subagentFolderMarker = "/subagents/";
    static constexpr size_t maxLineLength = 67108864;  // 64 MiB

    // `now` is read once per parse, when the first line comes, and bounds the file's timestamps.
    // `buffer`, when given, is the caller's reusable read buffer.
    FileParser(std::string path, size_t chunkSize, MillisClock now = wallClockMillis, LineBuffer* buffer = nullptr);

    // Throws IngestError.
    FileParseResult parse(int64_t from, std::optional<int64_t> limit);
    // The same on a descriptor the caller opened and closes; `edges` as LineReader's.
    FileParseResult parse(int fd, int64_t from, std::optional<int64_t> limit, ReadEdges* edges);

private:
    std::string path_;
    size_t chunkSize_;
    MillisClock now_;
    LineBuffer* buffer_;
};

// One file's parse, ready to be written.
struct ParsedFile {
    FilePlan plan;  // as executed: after a re-read from the start, offset 0 and rewritten (new stays new)
    FileParseResult result;
    TrackedFile tracking;
};

// The error that ended one file's parse; `message` is the text the scan shows as the file's issue.
struct FileParseFailure {
    std::string message;

    friend bool operator==(const FileParseFailure&, const FileParseFailure&) = default;
};

using FileParseOutcome = std::variant<ParsedFile, FileParseFailure>;

class FileWorker {
public:
    // Reads this small stay in the core's own cache between the copy and the parse that follows
    // it; 4 MiB reads cost the parse threads a quarter more time on a tree of large files.
    static constexpr size_t chunkSize = 131072;  // 128 KiB
    static constexpr int64_t windowLength = 1024;  // fingerprint windows of the tracking row

    // `now` is read once per attempt, before the first line is read.
    explicit FileWorker(MillisClock now = wallClockMillis);

    // Never throws.
    FileParseOutcome parse(const FilePlan& plan);

    // Throws IngestError or FileReadProblem.
    ParsedFile parseVerified(const FilePlan& plan, size_t chunkSize);

    // The next tracking row for a file read up to `consumed`: head and tail windows of
    // min(consumed, 1024) bytes. Size and time come from the plan, not from the disk.
    // Throws FileReadProblem.
    static TrackedFile tracking(const FilePlan& plan, int64_t consumed);
    // The same on the descriptor the file was read through, taking the windows from what that
    // read saw where it saw them.
    static TrackedFile tracking(const FilePlan& plan, int64_t consumed, int fd, const ReadEdges& edges);

private:
    MillisClock now_;
    LineBuffer buffer_;
};

}  // namespace quendar::core
