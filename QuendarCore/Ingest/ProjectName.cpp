/*
 * Derives a project name from a directory path by scanning it backwards, so only its last two
 * non-empty parts are read.
 */
#include "Ingest/ProjectName.h"

namespace quendar::core {

std::string ProjectName::from(std::optional<std::string_view> cwd) {
    if (!cwd) return std::string(unknown);
    // The last two non-empty parts, found from the end.
    std::string_view parts[2];
    int found = 0;
    size_t end = cwd->size();
    while (end > 0 && found < 2) {
        size_t start = end;
        while (start > 0 && (*cwd)[start - 1] != '/' && (*cwd)[start - 1] != '\\') --start;
        // Parts are stored last first: `/code//app/` puts `app` in parts[0] and `code` in
        // parts[1], skipping the empty ones.
        if (start < end) parts[found++] = cwd->substr(start, end - start);
        end = start > 0 ? start - 1 : 0;
    }
    if (found == 0) return std::string(unknown);
    if (found == 1) return std::string(parts[0]);
    std::string name;
    name.reserve(parts[1].size() + 1 + parts[0].size());
    name.append(parts[1]).append("/").append(parts[0]);
    return name;
}

}  // namespace quendar::core
