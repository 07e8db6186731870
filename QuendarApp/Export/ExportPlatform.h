#pragma once
// What table exports and the summary image need of the desktop: a save dialog, the clock, the
// settings store and the usage database they must never write over. The application runs on the
// real ones; a test puts its own in for as long as it lives (ScopedExportPlatform).
//
// Also the one private write of an exported file, which refuses the live database's files.

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::app {

class UserDefaults;

// What a save dialog is asked: where it starts, the name it proposes and the one kind of file.
struct SaveRequest {
    std::filesystem::path folder;  // the Downloads folder; empty: the dialog's own choice
    std::string suggestedName;
    QString filter;         // "CSV (*.csv)"
    std::string extension;  // "csv", given to a typed name that has none

    friend bool operator==(const SaveRequest&, const SaveRequest&) = default;
};

struct ExportPlatform {
    // Runs a modal save dialog; nothing when the user cancels it.
    std::function<std::optional<std::filesystem::path>(const SaveRequest&)> chooseSaveLocation;
    // Epoch milliseconds.
    std::function<int64_t()> now;
    // The files that belong to the usage database in use: the database, its -wal and -shm
    // companions and the price list beside it.
    std::function<std::vector<std::filesystem::path>()> databaseFiles;
    // Where the share menu's "summary.includeProjectNames" lives; null: the standard suite.
    UserDefaults* defaults = nullptr;

    // The one in use.
    static ExportPlatform& current();
    // The desktop's: a file dialog, the system clock, this user's database, the standard suite.
    static ExportPlatform desktop();

    UserDefaults& settings() const;
};

// Replaces the platform in use until it goes out of scope.
class ScopedExportPlatform {
public:
    explicit ScopedExportPlatform(ExportPlatform platform);
    ~ScopedExportPlatform();
    ScopedExportPlatform(const ScopedExportPlatform&) = delete;
    ScopedExportPlatform& operator=(const ScopedExportPlatform&) = delete;

private:
    ExportPlatform saved_;
};

namespace ExportFiles {

// The reason a save onto the database's own files is refused.
inline constexpr std::string_view protectedReason = "That file belongs to the usage database in use.";

class ProtectedTarget : public std::runtime_error {
public:
    ProtectedTarget() : std::runtime_error(std::string(protectedReason)) {}
};

// The Downloads folder, or the home folder where there is none (empty when neither exists).
std::filesystem::path downloadsFolder();

// The chosen path, with ".<extension>" added when its name has no extension of its own.
std::filesystem::path withExtension(const std::filesystem::path& chosen, std::string_view extension);

// Whether the path names one of the protected files (another spelling of their folder included).
bool isProtected(const std::filesystem::path& target, const std::vector<std::filesystem::path>& protectedFiles);

// Writes the bytes privately (atomic, 0600) unless the target is protected. Throws
// ProtectedTarget, or the write's own error.
void write(std::string_view bytes, const std::filesystem::path& target,
           const std::vector<std::filesystem::path>& protectedFiles);

}  // namespace ExportFiles

}  // namespace quendar::app
