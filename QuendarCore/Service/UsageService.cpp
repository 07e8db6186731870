/*
 * Starts the usage service and keeps track of which log folders it scans. The constructor wires
 * scanner, query engine and settings to one database, then fills the roots cache and the price
 * book. Saved roots live in the settings store and are read under mutex_; each resolution of them
 * is copied into a cache with its own lock, so existingRoots() can answer while mutex_ is held
 * elsewhere. Report code enters through queryContext() and aggregator().
 */
#include "Service/UsageService.h"

#include <sys/stat.h>

#include <utility>

#include "Store/Database.h"
#include "Store/SettingsStore.h"
#include "Store/StoreError.h"

namespace quendar::core {

namespace {

std::vector<std::string> pathTexts(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const auto& path : paths) texts.push_back(path.string());
    return texts;
}

// "." and ".." resolved and redundant separators dropped, lexically: no symbolic link followed.
std::string standardisedPath(const std::filesystem::path& path) {
    // A relative path is resolved against the process's current directory; if that fails, it stays
    // relative and is only normalised. For example, "/a/./b/../c//" normalises to "/a/c/", and the
    // loop below trims it to "/a/c", while "/" survives through the size check.
    std::filesystem::path full = path;
    if (!full.is_absolute()) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(full, error);
        if (!error) full = absolute;
    }
    std::string text = full.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

UsageService::UsageService(ServiceConfiguration configuration, UsageServiceHooks hooks, StoreAccess access)
    : configuration_(std::move(configuration)),
      broadcaster_(std::make_shared<ChangeBroadcaster>()),
      scanner_(std::make_unique<ScanCoordinator>(
          configuration_.databaseURL, pathTexts(configuration_.roots), configuration_.parallelism,
          [broadcaster = broadcaster_](const ScanSummary& summary) {
              // Pruned or unchanged files alone change nothing a report shows.
              if (summary.changedData()) broadcaster->send(UsageChange::dataChanged(summary));
          },
          std::move(hooks.scan), access)),
      engine_(std::make_unique<QueryEngine>(configuration_.databaseURL, std::move(hooks.engineNow), access)),
      priceStore_(configuration_.priceBookURL),
      settingsConnection_(Database::open(configuration_.databaseURL, access)),
      settings_(std::make_unique<SettingsStore>(*settingsConnection_)) {
    // Scanner and engine share one ledger: the scanner reports its commits to it and the engine
    // follows them. Both are joined here, before a caller can start a scan.
    auto ledger = std::make_shared<WriteLedger>();
    scanner_->reportCommitsTo(ledger);
    engine_->followWrites(std::move(ledger));
    std::lock_guard lock(mutex_);
    std::optional<std::vector<std::filesystem::path>> saved;
    try {
        saved = savedRootsLocked();
    } catch (const StoreError& error) {
        // A damaged value must not stop the start: saving folders is what replaces it. Until
        // then every call that needs the saved folders reports it.
        if (!error.as<StoreError::InvalidSetting>()) throw;
    }
    // After a damaged value `saved` is still absent, so the configured roots are cached. A saved
    // but empty list counts as present and caches no roots.
    replaceRootsCache(saved ? std::move(*saved) : configuration_.roots);
    auto [book, problem] = priceStore_.loadOrDefaults();
    book_ = std::move(book);
    priceBookProblem_ = std::move(problem);
}

// Defined here because the header only forward-declares SettingsStore, and unique_ptr needs the
// complete type to delete it.
UsageService::~UsageService() = default;

std::optional<PriceBookProblem> UsageService::priceBookProblem() const {
    std::lock_guard lock(mutex_);
    return priceBookProblem_;
}

UsageService::QueryContext UsageService::queryContext(const TimeZone& timeZone) const {
    return QueryContext{ZoneClock(timeZone), priceBook()};
}

CubeAggregator UsageService::aggregator(const UsageFilter& filter, const QueryContext& context) {
    // The cube is a value: built here, off the engine, the aggregator still sees one snapshot.
    return aggregators_.aggregator(engine_->cubeFor(filter, context.clock), filter, context.clock, context.book);
}

std::optional<std::vector<std::filesystem::path>> UsageService::savedRootsLocked() {
    auto texts = settings_->value<std::vector<std::string>>(SettingsStore::Key::logRoots);
    if (!texts) return std::nullopt;
    // An empty saved list stays empty: no folder is scanned.
    return std::vector<std::filesystem::path>(texts->begin(), texts->end());
}

// Callers hold mutex_ here, so the lock order is mutex_, then rootsMutex_; taking them the other
// way round could deadlock.
void UsageService::replaceRootsCache(std::vector<std::filesystem::path> roots) {
    std::lock_guard lock(rootsMutex_);
    rootsCache_ = std::move(roots);
}

std::vector<std::filesystem::path> UsageService::existingRoots() const {
    std::vector<std::filesystem::path> roots;
    {
        std::lock_guard lock(rootsMutex_);
        roots = rootsCache_;
    }
    // The file system is asked only after the lock is released.
    std::vector<std::filesystem::path> existing;
    // stat follows symbolic links, so a dangling link is left out, as is a root whose stat fails
    // for another reason. The cache keeps it, so it is returned again once it can be reached.
    for (auto& root : roots) {
        struct stat info {};
        if (::stat(root.c_str(), &info) == 0) existing.push_back(std::move(root));
    }
    return existing;
}

// Reading and caching happen under one hold of mutex_, so a concurrent updateLogRoots() cannot
// leave an older list in the cache. If the read throws, the cache keeps its previous roots.
std::vector<std::filesystem::path> UsageService::effectiveRoots() {
    std::lock_guard lock(mutex_);
    auto saved = savedRootsLocked();
    std::vector<std::filesystem::path> roots = saved ? std::move(*saved) : configuration_.roots;
    replaceRootsCache(roots);
    return roots;
}

std::optional<std::vector<std::filesystem::path>> UsageService::logRoots() {
    std::lock_guard lock(mutex_);
    return savedRootsLocked();
}

void UsageService::updateLogRoots(const std::optional<std::vector<std::filesystem::path>>& roots) {
    std::vector<std::string> paths;
    if (roots)
        for (const auto& root : *roots) paths.push_back(standardisedPath(root));

    std::lock_guard lock(mutex_);
    if (paths.empty()) {
        settings_->set(std::optional<std::vector<std::string>>(), SettingsStore::Key::logRoots);
    } else {
        settings_->set(paths, SettingsStore::Key::logRoots);
    }
    // Read back rather than reusing `paths`, so the cache follows what the store now holds, and
    // falls back to the configured roots after a deletion.
    auto saved = savedRootsLocked();
    replaceRootsCache(saved ? std::move(*saved) : configuration_.roots);
}

ChangeSubscription UsageService::changes() { return broadcaster_->subscribe(); }

}  // namespace quendar::core
