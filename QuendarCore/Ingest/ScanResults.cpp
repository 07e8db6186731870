/*
 * Turns a file's change and a scan issue into JSON and back, and hashes an issue for unordered
 * containers. One table of words, in toString, serves both directions, so a word altered there
 * alters what is written and what is accepted, and JSON holding the old word no longer decodes.
 */
#include "Ingest/ScanResults.h"

#include "Foundation/JsonSupport.h"

namespace quendar::core {

std::string_view toString(FileChange change) {
    switch (change) {
    case FileChange::newFile: return "new";
    case FileChange::appended: return "appended";
    case FileChange::rewritten: return "rewritten";
    case FileChange::unchanged: return "unchanged";
    }
    return "new";
}

std::optional<FileChange> parseFileChange(std::string_view text) {
    // A new enumerator must join this list too, or its word is written but refused when read back.
    for (FileChange change : {FileChange::newFile, FileChange::appended, FileChange::rewritten, FileChange::unchanged})
        if (toString(change) == text) return change;
    return std::nullopt;
}

void to_json(json::Json& out, const FileChange& change) { out = std::string(toString(change)); }

void from_json(const json::Json& in, FileChange& change) {
    if (!in.is_string()) throw json::DecodeError("file change must be a string");
    auto parsed = parseFileChange(in.get<std::string>());
    if (!parsed) throw json::DecodeError("unknown file change");
    change = *parsed;
}

void to_json(json::Json& out, const ScanIssue& issue) {
    out = json::Json{{"path", issue.path}, {"message", issue.message}};
}

void from_json(const json::Json& in, ScanIssue& issue) {
    issue.path = json::requireString(in, "path");
    issue.message = json::requireString(in, "message");
}

}  // namespace quendar::core

size_t std::hash<quendar::core::ScanIssue>::operator()(const quendar::core::ScanIssue& issue) const noexcept {
    // The multiplication binds before ^; without it an issue whose path equals its message would
    // hash to 0.
    return std::hash<std::string>{}(issue.path) * 1000003u ^ std::hash<std::string>{}(issue.message);
}
