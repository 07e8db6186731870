/*
 * Turns the bytes of one planned log file into merged records plus the fingerprints that describe
 * how far it was read. FileWorker opens the file once and runs FileParser over the descriptor;
 * each line passes the prefilter, the JSON parse and the decoder before RecordCollector merges it
 * by key. ReadEdges carries bytes the line reader saw back to the worker, which hashes them for
 * the tracking row. The file's head is compared before and after the read, and a mismatch restarts
 * the parse from offset 0 once. Errors travel as exceptions until FileWorker::parse turns them
 * into a failure value.
 */
#include "Ingest/FileParseWorker.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <new>
#include <tuple>

#include <time.h>

#include "Ingest/Fingerprint.h"
#include "Ingest/RecordDecoder.h"

namespace quendar::core {

std::set<std::string> FileParseResult::sessionIds() const {
    std::set<std::string> ids;
    for (const auto& turn : turns) ids.insert(turn.sessionId);
    for (const auto& title : titles) ids.insert(title.sessionId);
    for (const auto& event : events) ids.insert(event.sessionId);
    for (const auto& result : agentResults) ids.insert(result.parentSessionId);
    return ids;
}

// ---- Collecting ----

void RecordCollector::add(LogRecord&& record) {
    if (auto* turn = std::get_if<TurnRecord>(&record)) {
        // The index stores the position the turn will take, so turns_.size() must be read before
        // the push. The key is copied into the map here, before the turn is moved away. Turns with
        // keys A, B, A end as two entries, with the third merged into position 0.
        auto [found, inserted] = turnIndex_.try_emplace(turn->key, turns_.size());
        if (inserted)
            turns_.push_back(std::move(*turn));
        else
            turns_[found->second].takeLater(std::move(*turn));
    } else if (auto* title = std::get_if<TitleRecord>(&record)) {
        // The separator keeps session id and kind apart, so a session's titles of different kinds
        // occupy separate entries. A later title of the same kind replaces the earlier one but
        // keeps its place in the order.
        std::string key = title->sessionId;
        key += '\x1f';
        key += toString(title->kind);
        auto [found, inserted] = titleIndex_.try_emplace(std::move(key), titles_.size());
        if (inserted)
            titles_.push_back(std::move(*title));
        else
            titles_[found->second] = std::move(*title);
    } else if (auto* result = std::get_if<AgentResultRecord>(&record)) {
        agentResults_.push_back(std::move(*result));
    } else if (auto* event = std::get_if<EventRecord>(&record)) {
        events_.push_back(std::move(*event));
    } else {
        // Any alternative not handled above adds to the count and stores nothing, so a new record
        // type needs its own branch before this one.
        ++invalidTurns_;
    }
}

// Callable only on an rvalue, because the vectors are moved out while the index maps still hold
// positions into them; the collector must not be added to afterwards.
FileParseResult RecordCollector::result(int64_t consumedOffset) && {
    FileParseResult result;
    result.turns = std::move(turns_);
    result.titles = std::move(titles_);
    result.agentResults = std::move(agentResults_);
    result.events = std::move(events_);
    result.consumedOffset = consumedOffset;
    result.undecodableLines = undecodableLines_;
    result.invalidTurns = invalidTurns_;
    return result;
}

// ---- Parsing one file ----

FileParser::FileParser(std::string path, size_t chunkSize, MillisClock now, LineBuffer* buffer)
    : path_(std::move(path)), chunkSize_(std::max<size_t>(chunkSize, 1)), now_(std::move(now)), buffer_(buffer) {}

FileParseResult FileParser::parse(int64_t from, std::optional<int64_t> limit) {
    const int fd = RegularFile::open(path_);
    const FileCloser closer(fd);
    return parse(fd, from, limit, nullptr);
}

FileParseResult FileParser::parse(int fd, int64_t from, std::optional<int64_t> limit, ReadEdges* edges) {
    // Matches anywhere in the path, but needs both slashes: "/a/subagents/b" counts, a relative
    // "subagents/b" does not.
    const bool subagent = path_.find(subagentFolderMarker) != std::string::npos;
    std::optional<RecordDecoder> decoder;
    RecordCollector collector;
    const LineReader reader{path_, chunkSize_, maxLineLength};

    // A byte-order mark, which some editors write at a file's start, is no part of its first line.
    bool atFileStart = from == 0;
    const auto onLine = [&](std::string_view line) {
        if (atFileStart) {
            atFileStart = false;
            if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        }
        // Built before the prefilter, so even a first line that is then dropped fixes the time.
        // All lines of this parse share that one value, and a parse that meets no line never asks
        // the clock.
        if (!decoder) decoder.emplace(RecordDecoder{subagent, now_()});
        // Lines dropped here are not counted as undecodable; only those that pass and then fail to
        // parse are.
        if (!RecordDecoder::mightMatter(line)) return;
        auto raw = RecordDecoder::parseInPlace(line);
        if (!raw) {
            collector.addUndecodableLine();
            return;
        }
        // A decoder that yields no record drops the line without touching any counter.
        if (auto record = decoder->records(std::move(*raw))) collector.add(std::move(*record));
    };
    LineBuffer ownBuffer;
    const LineReader::ReadResult read =
        reader.readLines(fd, from, limit, onLine, buffer_ ? *buffer_ : ownBuffer, edges);

    FileParseResult result = std::move(collector).result(read.consumedOffset);
    result.oversizedLines = read.oversizedLines;
    return result;
}

// ---- The worker ----

FileWorker::FileWorker(MillisClock now) : now_(std::move(now)) {}

TrackedFile FileWorker::tracking(const FilePlan& plan, int64_t consumed) {
    const std::string& path = plan.file.path;
    // With 5000 bytes consumed the windows are [0, 1024) and [3976, 5000); with 300 consumed both
    // are [0, 300).
    const int64_t length = std::min(std::max<int64_t>(consumed, 0), windowLength);
    const Fingerprint::Outcome head = Fingerprint::compute(path, 0, length);
    const Fingerprint::Outcome tail = Fingerprint::compute(path, consumed - length, length);
    using Kind = Fingerprint::Outcome::Kind;
    if (head.kind == Kind::failed) throw FileReadProblem("Could not read " + path + ": " + head.text);
    if (tail.kind == Kind::failed) throw FileReadProblem("Could not read " + path + ": " + tail.text);
    // The file now ends before bytes that were already consumed, so it shrank after the read.
    if (head.kind == Kind::tooShort || tail.kind == Kind::tooShort) throw FileReadProblem::changedWhileRead(path);
    return TrackedFile{path, plan.file.size, plan.file.modifiedMillis, consumed, head.text, length, tail.text, length};
}

TrackedFile FileWorker::tracking(const FilePlan& plan, int64_t consumed, int fd, const ReadEdges& edges) {
    const std::string& path = plan.file.path;
    const int64_t length = std::min(std::max<int64_t>(consumed, 0), windowLength);
    using Kind = Fingerprint::Outcome::Kind;
    // Hashes the bytes the read already saw, and goes back to the descriptor only when they are
    // absent. An empty window gives an empty text without any read.
    const auto window = [&](std::optional<std::string_view> seen, int64_t offset) {
        if (length == 0) return Fingerprint::Outcome::value({});
        if (seen) return Fingerprint::Outcome::value(Fingerprint::hash(*seen));
        Fingerprint::Outcome read = Fingerprint::compute(fd, offset, length);
        if (read.kind == Kind::failed) throw FileReadProblem("Could not read " + path + ": " + read.text);
        if (read.kind == Kind::tooShort) throw FileReadProblem::changedWhileRead(path);
        return read;
    };
    const auto bytes = static_cast<size_t>(length);
    const std::optional<std::string_view> headSeen = edges.first(bytes);
    const std::optional<std::string_view> tailSeen = edges.before(consumed, bytes);
    if (length > 0 && headSeen && tailSeen) {
        std::string head;
        std::string tail;
        if (consumed == length) {  // no more than a window read: both windows are the same bytes
            head = Fingerprint::hash(*headSeen);
            tail = head;
        } else {
            std::tie(head, tail) = Fingerprint::hashPair(*headSeen, *tailSeen);
        }
        return TrackedFile{path, plan.file.size, plan.file.modifiedMillis, consumed, std::move(head), length,
                           std::move(tail), length};
    }
    // Reached when the length is 0 or the read missed at least one window; one that was seen is
    // still not read twice.
    const Fingerprint::Outcome head = window(headSeen, 0);
    const Fingerprint::Outcome tail = window(tailSeen, consumed - length);
    return TrackedFile{path, plan.file.size, plan.file.modifiedMillis, consumed, head.text, length, tail.text, length};
}

ParsedFile FileWorker::parseVerified(const FilePlan& original, size_t chunk) {
    // A copy, since a restart changes offset and change, and the result must carry the plan as it
    // was carried out.
    FilePlan plan = original;
    const std::string& path = plan.file.path;
    // Taken from the planned size, not from what gets consumed, so the same span is compared
    // before and after.
    const int64_t headLength = std::min(std::max<int64_t>(plan.file.size, 0), windowLength);
    chunk = std::max<size_t>(chunk, 1);
    // One descriptor for the whole parse: the file is opened once, its lines read once, and the
    // fingerprint windows come from those reads wherever they saw them.
    const int fd = RegularFile::open(path);
    const FileCloser closer(fd);

    // A very long line grows the buffer; give that memory back once the file is done.
    struct ShrinkAfter {
        LineBuffer& buffer;
        size_t limit;
        // Runs on every way out, exceptions included. At the default chunk of 128 KiB the limit is
        // 256 KiB.
        ~ShrinkAfter() { buffer.shrinkIfAbove(limit); }
    } shrink{buffer_, 2 * chunk};

    for (int attempt = 0;; ++attempt) {
        // The head's bytes before the lines are read; from the start, the first read gives them.
        std::string before;
        bool beforeWhole = true;
        const auto readHead = [&](std::string& into) {
            into.resize(static_cast<size_t>(headLength));
            // Failed or too short: compared as such.
            return Fingerprint::read(fd, 0, headLength, into.data()).kind == Fingerprint::Outcome::Kind::value;
        };
        // Must come before the parse: a head fetched afterwards could already belong to a
        // rewritten file and would match itself.
        if (plan.offset != 0) beforeWhole = readHead(before);
        ReadEdges edges;
        FileParser parser(path, chunk, now_, &buffer_);
        // Stops at the size the plan recorded, so bytes appended since then are left for a later
        // read.
        FileParseResult result = parser.parse(fd, plan.offset, plan.file.size, &edges);
        if (plan.offset == 0) {
            const std::optional<std::string_view> head = edges.first(static_cast<size_t>(headLength));
            beforeWhole = head.has_value();
            if (head) before.assign(*head);
        }
        TrackedFile next = tracking(plan, result.consumedOffset, fd, edges);
        // Read again after every read, one read of a whole file too, so a rewrite racing the read
        // is caught now and not left to the next scan. Compared byte for byte: no hash needed to
        // tell the head moved.
        std::string after;
        const bool afterWhole = readHead(after);
        // A head readable at one moment and not at the other also counts as changed.
        if (beforeWhole == afterWhole && (!beforeWhole || before == after))
            return ParsedFile{std::move(plan), std::move(result), std::move(next)};
        // Only one restart is allowed, so a file that keeps changing cannot hold the thread in
        // this loop.
        if (attempt > 0) throw FileReadProblem::changedWhileRead(path);
        // The file was rewritten under us: read all of it again, as a rewrite.
        plan.offset = 0;
        // A new file keeps its label, as nothing earlier of it was there to be rewritten.
        if (plan.change != FileChange::newFile) plan.change = FileChange::rewritten;
    }
}

FileParseOutcome FileWorker::parse(const FilePlan& plan) {
    try {
        return parseVerified(plan, chunkSize);
    } catch (const IngestError& error) {
        return FileParseFailure{error.message()};
    } catch (const FileReadProblem& problem) {
        return FileParseFailure{problem.message()};
    } catch (const std::bad_alloc&) {
        // Must precede the std::exception handler, which would otherwise catch this too and report
        // what() instead of the system's out-of-memory text.
        return FileParseFailure{"Could not read " + plan.file.path + ": " + systemErrorText(ENOMEM) + "."};
    } catch (const std::exception& error) {
        return FileParseFailure{"Could not read " + plan.file.path + ": " + error.what() + "."};
    }
}

}  // namespace quendar::core
