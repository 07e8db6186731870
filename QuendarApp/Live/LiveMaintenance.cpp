// Catalog, scans, log folders, data locations, backups and clean-up of the live provider.

#include <system_error>

#include "Ingest/LogDiscovery.h"
#include "Live/LiveCatalog.h"
#include "Live/LiveFiles.h"
#include "Live/LiveProvider.h"
#include "Service/DatabaseBackup.h"
#include "Support/AppTrace.h"

namespace quendar::app {

namespace {

// As a file URL standardises: absolute, "." and ".." resolved lexically, no trailing separator.
std::vector<std::string> standardised(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::string> paths;
    paths.reserve(folders.size());
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        // The error_code form does not throw for a path it cannot resolve; the folder is then
        // compared as it was given.
        std::filesystem::path full = std::filesystem::absolute(folder, error);
        if (error) full = folder;
        // Turns "/logs/a/../b/" into "/logs/b/", and the loop below then drops the last slash. The
        // root "/" is kept by the size check. Links are not resolved.
        std::string text = full.lexically_normal().string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        paths.push_back(std::move(text));
    }
    return paths;
}

}  // namespace

Catalog LiveProvider::catalog(std::stop_token stop) {
    const core::FilterOptions options =
        askWrite(stop, [](core::UsageService& usage) { return usage.filterOptions(core::TimeZone::system()); });
    Catalog catalog = LiveCatalog::make(options, currentMillis());
    // Built before the lock is taken, so the lock covers just the pointer swap. A reader still
    // holding the previous table keeps it unchanged, because tables are const and shared.
    auto names = std::make_shared<const ModelNames>(catalog.models);
    const std::lock_guard<std::mutex> hold(namesLock_);
    names_ = std::move(names);
    return catalog;
}

ScanSummary LiveProvider::scanNow(bool full, const ScanProgressHandler& progress, std::stop_token stop) {
    core::ScanProgressHandler report;
    // A missing handler leaves report empty; wrapping it anyway would make the core call an empty
    // function. The lambda holds its own copy of the handler.
    if (progress) report = [progress](const core::ScanProgress& value) { progress(LiveScanMapping::progress(value)); };
    const core::ScanSummary summary =
        askWrite(stop, [&](core::UsageService& usage) { return usage.scan(full, rootsOverride_, report, stop); });
    // Traces the core summary, not the mapped one, in which rewritten files are already merged
    // into the updated count.
    trace([&] { return "scan finished: " + LiveTraceText::scan(summary); });
    return LiveScanMapping::summary(summary);
}

ScanSummary LiveProvider::scanFiles(const std::vector<std::filesystem::path>& files,
                                    const ScanProgressHandler& progress, std::stop_token stop) {
    core::ScanProgressHandler report;
    if (progress) report = [progress](const core::ScanProgress& value) { progress(LiveScanMapping::progress(value)); };
    const core::ScanSummary summary = askWrite(
        stop, [&](core::UsageService& usage) { return usage.scanFiles(files, report, stop, rootsOverride_); });
    // "named" is the number of paths passed in, while "files" is what the scan counted, so the two
    // may differ.
    trace([&] { return "scan finished: " + LiveTraceText::scan(summary) + " named=" + std::to_string(files.size()); });
    return LiveScanMapping::summary(summary);
}

std::vector<std::filesystem::path> LiveProvider::logFolders(const std::stop_token& stop) const {
    // Folders given at launch are returned without asking the service, so this path works whatever
    // the store's state.
    if (rootsOverride_) return *rootsOverride_;
    return ask(stop, [](core::UsageService& usage) { return usage.effectiveRoots(); });
}

std::vector<std::filesystem::path> LiveProvider::watchedFolders(std::stop_token stop) {
    // Only folders that exist: logs in one made later are found by the safety scan. One that goes
    // while watched is awaited by the watcher and watched again when it comes back.
    try {
        std::vector<std::filesystem::path> folders = logFolders(stop);
        // exists returns false when the check itself fails, so a folder that cannot be examined is
        // dropped like a missing one.
        std::erase_if(folders, [](const std::filesystem::path& folder) {
            std::error_code error;
            return !std::filesystem::exists(folder, error);
        });
        return folders;
    } catch (const ProviderError& error) {
        trace([&] { return "log folders unreadable; file watching off: " + error.message(); });
        return {};
    } catch (const core::OperationCancelled&) {
        return {};  // never fails, not even when stopped
    }
}

DataLocations LiveProvider::dataLocations(std::stop_token stop) {
    // The last scan, the folders and the file sizes are read one after another, not as one
    // snapshot. A scan ending in between may already show in the size but not in lastScan.
    const std::optional<core::LastScanRecord> record =
        ask(stop, [](core::UsageService& usage) { return usage.lastCompletedScan(); });
    DataLocations locations;
    locations.logFolders = logFolders(stop);
    locations.databaseURL = databaseURL_;
    locations.databaseBytes = LiveFiles::databaseBytes(databaseURL_);
    // Stays unset when the service has no completed scan on record.
    if (record) locations.lastScan = LiveScanMapping::summary(record->summary);
    return locations;
}

void LiveProvider::updateLogFolders(const std::vector<std::filesystem::path>& folders, std::stop_token stop) {
    // Folders given at launch win over saved ones.
    if (rootsOverride_) return;
    std::optional<std::vector<std::filesystem::path>> value = folders;
    // An empty choice, or one equal to the defaults, is passed on as no value instead of a copy of
    // the default list. Both sides are standardised first, so "/logs/" matches "/logs". The order
    // counts: the default folders in another order are saved as a choice.
    if (folders.empty() || standardised(folders) == standardised(defaultLogFolders())) value.reset();
    askWrite(stop, [&](core::UsageService& usage) { usage.updateLogRoots(value); });
    trace([&] { return "log folders updated: " + std::to_string(folders.size()) + " chosen"; });
    // Reached after the write has succeeded; an exception from askWrite skips both the trace and
    // the signal.
    changes_->signal();
}

void LiveProvider::backupDatabase(const std::filesystem::path& destination, std::stop_token stop) {
    // A copy renamed over the database in use, its journal or the price list would corrupt them.
    ask(stop, [&](core::UsageService& usage) {
        // The whole list is checked before the copy starts. This happens inside the callback
        // because the price list's path comes from the service's configuration.
        for (const std::filesystem::path& file :
             LiveFiles::protectedFiles(databaseURL_, usage.configuration().priceBookURL)) {
            if (core::DatabaseBackup::sameLocation(destination, file))
                throw ProviderError::storage(core::DatabaseBackup::protectedMessage);
        }
        LiveFiles::backUp(usage, destination);
    });
}

int64_t LiveProvider::cleanUpMissingFiles(std::stop_token stop) {
    const core::CleanupReport report = askWrite(stop, [](core::UsageService& usage) { return usage.cleanUpMissingFiles(); });
    const int64_t removed = static_cast<int64_t>(report.removedCount());
    trace([&] { return "clean-up removed " + std::to_string(removed) + " tracking entries"; });
    return removed;
}

void LiveProvider::releaseHeldAtRest() {
    // Called on the main thread: a store still opening holds nothing yet, and is not waited for.
    std::shared_ptr<core::UsageService> service;
    {
        // The lock is held just to copy the pointer. The copy keeps the service alive while
        // releaseViews runs outside the lock, so that work does not hold up others needing the
        // mutex.
        std::lock_guard lock(opening_->mutex);
        service = opening_->service;
    }
    if (service) service->releaseViews();
}

}  // namespace quendar::app
