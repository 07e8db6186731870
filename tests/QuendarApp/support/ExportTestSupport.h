#pragma once
// What the export and summary-image tests share: a provider whose exports are answered by hand, a
// save dialog that answers as the test says and remembers what it was asked, a fixed clock, and a file's
// permission bits.

#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Export/ExportPlatform.h"
#include "support/StubProvider.h"

namespace quendar::app::test {

class ExportProvider : public HandProvider {
public:
    using Rows = std::optional<std::vector<std::string>>;
    HandAnswered<std::string, ExportKind, UsageFilter, std::string, ExportFileFormat, Rows> exportCalls;

    std::string exportTable(ExportKind kind, const UsageFilter& filter, const std::string& search, ExportFileFormat format,
                            const Rows& rows, std::stop_token stop) override {
        return exportCalls.call(stop, kind, filter, search, format, rows);
    }
};

// The platform of one test: a dialog that returns `answer` (nothing: cancelled), the clock at
// `now`, and the database files of a folder of the test's own.
struct FakeDesktop {
    std::optional<std::filesystem::path> answer;
    std::vector<SaveRequest> asked;
    int64_t now = 0;
    QTemporaryDir folder;
    std::filesystem::path database = std::filesystem::path(folder.path().toStdString()) / "usage.sqlite";

    ExportPlatform platform(UserDefaults* defaults = nullptr) {
        ExportPlatform made;
        made.chooseSaveLocation = [this](const SaveRequest& request) {
            asked.push_back(request);
            return answer;
        };
        made.now = [this] { return now; };
        made.databaseFiles = [this] {
            return std::vector<std::filesystem::path>{database, database.string() + "-wal", database.string() + "-shm",
                                                      database.parent_path() / "prices.json"};
        };
        made.defaults = defaults;
        return made;
    }

    std::filesystem::path file(const std::string& name) const { return database.parent_path() / name; }
};

// A file's permission bits, 0 when it is missing.
inline unsigned permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

}  // namespace quendar::app::test
