#pragma once
// Values a scan hands out: what was decided for one log file (FileChange) and one problem met
// on the way (ScanIssue).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/JsonFwd.h"

namespace quendar::core {

enum class FileChange { newFile, appended, rewritten, unchanged };

std::string_view toString(FileChange change);  // "new", "appended", "rewritten", "unchanged"
std::optional<FileChange> parseFileChange(std::string_view text);

void to_json(json::Json& out, const FileChange& change);
void from_json(const json::Json& in, FileChange& change);

struct ScanIssue {
    std::string path;     // the file, or for a discovery problem the folder, concerned
    std::string message;  // shown to the user

    friend bool operator==(const ScanIssue&, const ScanIssue&) = default;
};

void to_json(json::Json& out, const ScanIssue& issue);
void from_json(const json::Json& in, ScanIssue& issue);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::ScanIssue> {
    size_t operator()(const quendar::core::ScanIssue& issue) const noexcept;
};
