/*
 * Supplies the desktop's save dialog, clock and list of database files as replaceable function
 * objects, and holds the path rules and the guarded write for exported files. The platform in use
 * is one process-wide object that current() hands out by reference; ScopedExportPlatform swaps
 * another into it and later puts the saved one back. An export's bytes go through write, which
 * compares the target with the protected files first, so a refused save throws before anything is
 * written.
 */
#include "Export/ExportPlatform.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <chrono>
#include <utility>

#include "Foundation/PrivateFiles.h"
#include "Service/DatabaseBackup.h"
#include "Service/ServiceConfiguration.h"
#include "Support/UserDefaults.h"
#include "Support/SystemClock.h"

namespace quendar::app {

namespace {

std::optional<std::filesystem::path> runSaveDialog(const SaveRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(request.filter);
    // The dialog adds it before asking whether to replace a file, so that question names the real file.
    dialog.setDefaultSuffix(QString::fromStdString(request.extension));
    // An empty folder is skipped, which leaves the dialog its own starting folder.
    if (!request.folder.empty()) dialog.setDirectory(QString::fromStdString(request.folder.string()));
    dialog.selectFile(QString::fromStdString(request.suggestedName));
    // Cancelling and an empty selection both come back as no path, so a caller has one case to
    // handle.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.front().toStdString());
}

std::vector<std::filesystem::path> thisUsersDatabaseFiles() {
    const core::ServiceConfiguration configuration =
        core::ServiceConfiguration::standard(core::ServiceConfiguration::processEnvironment(), std::nullopt);
    std::vector<std::filesystem::path> files = core::DatabaseBackup::databaseFiles(configuration.databaseURL);
    // The price list is a separate setting of the configuration, so it is added by hand to the
    // files derived from the database path.
    files.push_back(configuration.priceBookURL);
    return files;
}

}  // namespace

ExportPlatform& ExportPlatform::current() {
    // Built by the first call and shared from then on; assigning through the returned reference
    // changes the platform for every later caller.
    static ExportPlatform platform = desktop();
    return platform;
}

ExportPlatform ExportPlatform::desktop() {
    ExportPlatform platform;
    platform.chooseSaveLocation = runSaveDialog;
    platform.now = SystemClock::nowMillis;
    platform.databaseFiles = thisUsersDatabaseFiles;
    return platform;
}

UserDefaults& ExportPlatform::settings() const { return defaults != nullptr ? *defaults : UserDefaults::standard(); }

// The exchange moves the current platform into saved_ and the new one into its place. Nested
// scopes must end in reverse order, or an outer platform comes back too early.
ScopedExportPlatform::ScopedExportPlatform(ExportPlatform platform) : saved_(std::exchange(ExportPlatform::current(), std::move(platform))) {}

ScopedExportPlatform::~ScopedExportPlatform() { ExportPlatform::current() = std::move(saved_); }

namespace ExportFiles {

std::filesystem::path downloadsFolder() {
    // The dialog opens a folder that does not exist in the process's working folder instead.
    for (const QString& folder : {QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), QDir::homePath()}) {
        std::error_code error;
        const std::filesystem::path path(folder.toStdString());
        // The error_code overload answers false for a missing or unreadable folder instead of
        // throwing, so the loop moves on to the home folder.
        if (!folder.isEmpty() && std::filesystem::is_directory(path, error)) return path;
    }
    return {};
}

std::filesystem::path withExtension(const std::filesystem::path& chosen, std::string_view extension) {
    // With "csv", "report" becomes "report.csv" while "report.txt" stays. Any dot after the first
    // character counts, so "v1.2" stays too.
    if (chosen.filename().has_extension() || extension.empty()) return chosen;
    std::filesystem::path named = chosen;
    named += ".";
    named += std::string(extension);
    return named;
}

bool isProtected(const std::filesystem::path& target, const std::vector<std::filesystem::path>& protectedFiles) {
    for (const std::filesystem::path& file : protectedFiles)
        if (core::DatabaseBackup::sameLocation(target, file)) return true;
    return false;
}

void write(std::string_view bytes, const std::filesystem::path& target,
           const std::vector<std::filesystem::path>& protectedFiles) {
    // Replacing the database would lose the usage history, and its open WAL would then damage
    // the new file.
    if (isProtected(target, protectedFiles)) throw ProtectedTarget();
    core::PrivateFiles::write(bytes, target);
}

}  // namespace ExportFiles

}  // namespace quendar::app
