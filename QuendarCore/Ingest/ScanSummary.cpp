/*
 * Carries a scan's figures from the running count to the values handed out. ScanTally gathers
 * counts and issues while a scan runs, and summary() copies them into a ScanSummary, which a
 * LastScanRecord pairs with its finishing time; ScanProgress reports the stages in between. The
 * JSON functions come in pairs that must agree on their keys, and the decoders throw DecodeError
 * on a wrong shape. The hashes at the end walk the same fields, so a field added to a type has to
 * be followed through each of these places.
 */
#include "Ingest/ScanSummary.h"

#include <algorithm>
#include <string_view>

#include "Cube/ValueSupport.h"
#include "Foundation/JSONExport.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

// ---- Progress ----

double ScanProgress::fraction() const {
    // Bytes measure the work, because ProgressMeter counts unchanged files as done from the start
    // but gives them no bytes: with 3 of 4 files and 50 of 200 bytes done this gives 0.25. The cap
    // keeps the result at 1.0 should bytesDone pass the planned total.
    if (bytesTotal > 0) return std::min(1.0, static_cast<double>(bytesDone) / static_cast<double>(bytesTotal));
    // Without bytes to read the division would be 0 by 0, so a scan of no files counts as
    // finished.
    return filesTotal == 0 ? 1.0 : 0.0;
}

void to_json(json::Json& out, const ScanProgress& progress) {
    out = json::Json{{"filesDone", progress.filesDone},
                     {"filesTotal", progress.filesTotal},
                     {"bytesDone", progress.bytesDone},
                     {"bytesTotal", progress.bytesTotal}};
    json::putOptional(out, "currentPath", progress.currentPath);
    json::putOptional(out, "currentChange", progress.currentChange);
}

void from_json(const json::Json& in, ScanProgress& progress) {
    progress.filesDone = json::requireInt64(in, "filesDone");
    progress.filesTotal = json::requireInt64(in, "filesTotal");
    progress.bytesDone = json::requireInt64(in, "bytesDone");
    progress.bytesTotal = json::requireInt64(in, "bytesTotal");
    progress.currentPath = json::optionalString(in, "currentPath");
    // Cleared first, since an absent or null key assigns nothing below and a reused object would
    // keep its earlier change.
    progress.currentChange.reset();
    if (auto found = in.find("currentChange"); found != in.end() && !found->is_null())
        progress.currentChange = found->get<FileChange>();
}

// ---- Summary ----

bool ScanSummary::changedData() const {
    // Pruned files do not count: with prunedFiles at 3 and the other counts at 0 the answer is
    // false. A new file counts even if it added no turns.
    return turnsAdded > 0 || turnsUpdated > 0 || newFiles > 0 || updatedFiles > 0 || rewrittenFiles > 0;
}

void to_json(json::Json& out, const ScanSummary& summary) {
    out = json::Json{{"newFiles", summary.newFiles},
                     {"updatedFiles", summary.updatedFiles},
                     {"rewrittenFiles", summary.rewrittenFiles},
                     {"unchangedFiles", summary.unchangedFiles},
                     {"prunedFiles", summary.prunedFiles},
                     {"turnsAdded", summary.turnsAdded},
                     {"turnsUpdated", summary.turnsUpdated},
                     {"sessionsTouched", summary.sessionsTouched},
                     {"undecodableLines", summary.undecodableLines},
                     {"invalidTurns", summary.invalidTurns},
                     {"oversizedLines", summary.oversizedLines},
                     {"bytesRead", summary.bytesRead},
                     {"issues", summary.issues},
                     {"startedAt", instantToJson(summary.startedAt)},
                     {"duration", summary.duration}};
}

// Fields are assigned as they are read, so a throw part way, for instance at "issues", leaves the
// counts before it already overwritten. Decode into a fresh object when the old value must
// survive.
void from_json(const json::Json& in, ScanSummary& summary) {
    if (!in.is_object()) throw json::DecodeError("a scan summary must be an object");
    summary.newFiles = json::requireInt64(in, "newFiles");
    summary.updatedFiles = json::requireInt64(in, "updatedFiles");
    summary.rewrittenFiles = json::requireInt64(in, "rewrittenFiles");
    summary.unchangedFiles = json::requireInt64(in, "unchangedFiles");
    summary.prunedFiles = json::requireInt64(in, "prunedFiles");
    summary.turnsAdded = json::requireInt64(in, "turnsAdded");
    summary.turnsUpdated = json::requireInt64(in, "turnsUpdated");
    summary.sessionsTouched = json::requireInt64(in, "sessionsTouched");
    summary.undecodableLines = json::requireInt64(in, "undecodableLines");
    summary.invalidTurns = json::requireInt64(in, "invalidTurns");
    // Unlike the other counts this one may be absent and then reads as 0, so a summary written
    // without the key still decodes.
    summary.oversizedLines = json::optionalInt64(in, "oversizedLines").value_or(0);
    summary.bytesRead = json::requireInt64(in, "bytesRead");
    const json::Json& issues = json::require(in, "issues");
    // Tested before the conversion so that a wrong shape gets this message; each entry then goes
    // through ScanIssue's own from_json.
    if (!issues.is_array()) throw json::DecodeError("\"issues\" must be a list");
    summary.issues = issues.get<std::vector<ScanIssue>>();
    summary.startedAt = detail::instantFromJson(json::require(in, "startedAt"), "startedAt");
    summary.duration = json::requireDouble(in, "duration");
}

void to_json(json::Json& out, const LastScanRecord& record) {
    out = json::Json{{"finishedAt", instantToJson(record.finishedAt)}, {"summary", record.summary}};
}

void from_json(const json::Json& in, LastScanRecord& record) {
    if (!in.is_object()) throw json::DecodeError("the last scan record must be an object");
    record.finishedAt = detail::instantFromJson(json::require(in, "finishedAt"), "finishedAt");
    record.summary = json::require(in, "summary").get<ScanSummary>();
}

// ---- Clean-up ----

void to_json(json::Json& out, const CleanupReport& report) {
    // The count is derived from the report and written for whoever reads the JSON; from_json takes
    // only the paths.
    out = json::Json{{"removedPaths", report.removedPaths}, {"removedCount", report.removedCount()}};
}

void from_json(const json::Json& in, CleanupReport& report) {
    const json::Json& paths = json::require(in, "removedPaths");
    if (!paths.is_array()) throw json::DecodeError("\"removedPaths\" must be a list");
    // Comes after the shape check: a value that is not a list leaves the old paths alone, while a
    // bad entry further on leaves just the paths read before it.
    report.removedPaths.clear();
    for (const json::Json& path : paths) {
        if (!path.is_string()) throw json::DecodeError("\"removedPaths\" must hold texts");
        report.removedPaths.push_back(path.get<std::string>());
    }
}

// ---- Tally ----

void ScanTally::count(FileChange change) {
    // Appended files are what the summary calls updated. Planning counts the unchanged files here,
    // as they never reach the parse threads.
    switch (change) {
    case FileChange::newFile: ++newFiles; break;
    case FileChange::appended: ++updatedFiles; break;
    case FileChange::rewritten: ++rewrittenFiles; break;
    case FileChange::unchanged: ++unchangedFiles; break;
    }
}

void ScanTally::noteOversized(int64_t lines, const std::string& path) {
    // A file without oversized lines adds no issue, so callers need not test the number first.
    if (lines < 1) return;
    oversizedLines = saturatingAdd(oversizedLines, lines);
    // One line gives "Skipped 1 line longer than 64 MB.", three give "Skipped 3 lines longer than
    // 64 MB."; the path ties the message to its file.
    issues.push_back(ScanIssue{path, "Skipped " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                                         " longer than 64 MB."});
}

// The tally is copied, not emptied. It holds no clock, so the start and the duration come from the
// caller, and sessionsTouched is worked out here from the size of sessions.
ScanSummary ScanTally::summary(int64_t startedAt, double duration) const {
    ScanSummary summary;
    summary.newFiles = newFiles;
    summary.updatedFiles = updatedFiles;
    summary.rewrittenFiles = rewrittenFiles;
    summary.unchangedFiles = unchangedFiles;
    summary.prunedFiles = prunedFiles;
    summary.turnsAdded = writes.turnsAdded;
    summary.turnsUpdated = writes.turnsUpdated;
    summary.sessionsTouched = static_cast<int64_t>(sessions.size());
    summary.undecodableLines = undecodableLines;
    summary.invalidTurns = invalidTurns;
    summary.oversizedLines = oversizedLines;
    summary.bytesRead = bytesRead;
    summary.issues = issues;
    summary.startedAt = startedAt;
    summary.duration = duration;
    return summary;
}

}  // namespace quendar::core

using quendar::core::detail::hashDouble;
using quendar::core::detail::hashMixValue;

size_t std::hash<quendar::core::ScanProgress>::operator()(const quendar::core::ScanProgress& p) const noexcept {
    size_t seed = 0;
    for (int64_t value : {p.filesDone, p.filesTotal, p.bytesDone, p.bytesTotal}) seed = hashMixValue(seed, value);
    // Presence goes in before the text, so that no path and an empty path feed different values.
    seed = hashMixValue(seed, p.currentPath.has_value());
    if (p.currentPath) seed = hashMixValue(seed, *p.currentPath);
    // Enumerators run from 0 to 3, so -1 keeps "no change" apart from newFile, which is 0.
    seed = hashMixValue(seed, p.currentChange ? static_cast<int>(*p.currentChange) : -1);
    return seed;
}

size_t std::hash<quendar::core::ScanSummary>::operator()(const quendar::core::ScanSummary& s) const noexcept {
    size_t seed = 0;
    // A number left out of this list would still give equal summaries equal hashes, but summaries
    // differing only in it would collide.
    for (int64_t value : {s.newFiles, s.updatedFiles, s.rewrittenFiles, s.unchangedFiles, s.prunedFiles, s.turnsAdded,
                          s.turnsUpdated, s.sessionsTouched, s.undecodableLines, s.invalidTurns, s.oversizedLines,
                          s.bytesRead, s.startedAt})
        seed = hashMixValue(seed, value);
    for (const auto& issue : s.issues) seed = hashMixValue(seed, issue);
    seed = hashMixValue(seed, s.issues.size());
    return hashDouble(seed, s.duration);
}

size_t std::hash<quendar::core::LastScanRecord>::operator()(const quendar::core::LastScanRecord& r) const noexcept {
    return hashMixValue(hashMixValue(0, r.finishedAt), r.summary);
}

size_t std::hash<quendar::core::CleanupReport>::operator()(const quendar::core::CleanupReport& r) const noexcept {
    size_t seed = hashMixValue(0, r.removedPaths.size());
    for (const auto& path : r.removedPaths) seed = hashMixValue(seed, path);
    return seed;
}
