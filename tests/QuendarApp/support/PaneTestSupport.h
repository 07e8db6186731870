#pragma once
// What the tests of the filters panel, the detail area and the settings panes share: a model on a
// manual clock over a provider whose settings calls a test scripts and records, a catalog, and a
// fresh defaults suite.

#include <QUuid>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Model/AppModel.h"
#include "Support/Fmt.h"
#include "Support/UserDefaults.h"
#include "support/AppTestSupport.h"
#include "support/ManualScheduler.h"
#include "support/StubProvider.h"

namespace quendar::app::test {

// Answers the calls of the filters panel and the settings panes from fields a test sets, and
// records what it was asked. Every field is guarded: calls come from worker threads.
class PaneProvider : public StubProvider {
public:
    Catalog catalog(std::stop_token) override;
    MenuBarData menuBar(TimeZoneChoice, std::stop_token) override { return MenuBarData{}; }

    // --- Facets
    FilterFacets filterFacets(const UsageFilter& filter, std::stop_token) override {
        std::lock_guard lock(mutex_);
        facetFilters.push_back(filter);
        if (failFacets) throw ProviderError::storage("no facets");
        return facets;
    }

    // --- Data pane
    DataLocations dataLocations(std::stop_token) override {
        std::lock_guard lock(mutex_);
        ++locationReads;
        if (failLocations) throw ProviderError::storage("locations unreadable");
        return locations;
    }
    void updateLogFolders(const std::vector<std::filesystem::path>& folders, std::stop_token) override {
        std::unique_lock lock(mutex_);
        savedFolders.push_back(folders);
        if (holdFolderSaves) gate_.wait(lock, [this] { return !holdFolderSaves; });
        if (failFolders) throw ProviderError::settings("folders refused");
        locations.logFolders = folders;
    }
    void backupDatabase(const std::filesystem::path& destination, std::stop_token) override {
        std::lock_guard lock(mutex_);
        backups.push_back(destination);
        if (failBackup) throw ProviderError::storage("disk full");
    }
    int64_t cleanUpMissingFiles(std::stop_token) override {
        std::lock_guard lock(mutex_);
        ++cleanUps;
        if (failCleanUp) throw ProviderError::storage("locked");
        return removedEntries;
    }
    ScanSummary scanNow(bool full, const ScanProgressHandler&, std::stop_token) override {
        std::lock_guard lock(mutex_);
        scans.push_back(full);
        return ScanSummary{};
    }
    std::vector<std::filesystem::path> watchedFolders(std::stop_token) override { return {}; }

    // --- Pricing pane
    // A held load answers when released, whether or not it was cancelled meanwhile.
    PriceBook priceBook(std::stop_token) override {
        std::unique_lock lock(mutex_);
        ++priceLoads;
        if (holdPriceLoads) gate_.wait(lock, [this] { return !holdPriceLoads; });
        if (failPriceLoad) throw ProviderError::storage("prices unreadable");
        return book;
    }
    void updatePriceBook(const std::vector<PriceEntry>& entries, std::stop_token) override {
        std::unique_lock lock(mutex_);
        priceUpdates.push_back(entries);
        if (holdPriceSaves) gate_.wait(lock, [this] { return !holdPriceSaves; });
        if (priceCheck) priceCheck(entries);
        book.entries = entries;
    }
    PriceBook resetPriceBook(std::stop_token) override {
        std::lock_guard lock(mutex_);
        ++priceResets;
        if (failPriceReset) throw ProviderError::storage("defaults missing");
        book = defaults;
        return book;
    }

    // Lets the held folder saves go on.
    void releaseFolderSaves() { release(&PaneProvider::holdFolderSaves); }
    // Lets the held calls of one kind go on.
    void release(bool PaneProvider::*hold) {
        {
            std::lock_guard lock(mutex_);
            this->*hold = false;
        }
        gate_.notify_all();
    }

    template <typename T>
    T read(const T& field) {
        std::lock_guard lock(mutex_);
        return field;
    }
    void edit(const std::function<void(PaneProvider&)>& change) {
        std::lock_guard lock(mutex_);
        change(*this);
    }

    FilterFacets facets;
    bool failFacets = false;
    std::vector<UsageFilter> facetFilters;

    DataLocations locations;
    bool failLocations = false;
    int locationReads = 0;
    std::vector<std::vector<std::filesystem::path>> savedFolders;
    bool failFolders = false;
    bool holdFolderSaves = false;
    std::vector<std::filesystem::path> backups;
    bool failBackup = false;
    int64_t removedEntries = 0;
    bool failCleanUp = false;
    int cleanUps = 0;
    std::vector<bool> scans;

    PriceBook book;
    PriceBook defaults;
    bool failPriceLoad = false;
    bool failPriceReset = false;
    bool holdPriceLoads = false;
    bool holdPriceSaves = false;
    int priceLoads = 0;
    int priceResets = 0;
    std::vector<std::vector<PriceEntry>> priceUpdates;
    std::function<void(const std::vector<PriceEntry>&)> priceCheck;  // throws to refuse

private:
    std::mutex mutex_;
    std::condition_variable_any gate_;  // the held calls wait here
};

inline UserDefaults& freshSuite() {
    return *UserDefaults::suite(QStringLiteral("pane-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// 2026-03-10 12:00 UTC.
inline constexpr int64_t kPaneNow = 1773144000000;

inline ModelInfo modelInfo(std::string id, std::string name, bool costed = true) {
    return ModelInfo{std::move(id), std::move(name), ModelProvider::anthropic, costed};
}

// Five models (one unpriced), nine projects, branches for "lab/kestrel-api".
inline Catalog paneCatalog() {
    Catalog catalog;
    catalog.models = {modelInfo("claude-opus-5", "Opus 5"), modelInfo("claude-sonnet-5", "Sonnet 5"),
                      modelInfo("claude-haiku-5", "Haiku 5"), modelInfo("claude-opus-4", "Opus 4"),
                      modelInfo("nova-coder-2", "nova-coder-2", false)};
    catalog.projects = {"studio/atlas-web", "studio/atlas-ios", "lab/tidepool",  "lab/kestrel-api", "client/harbor-pay",
                        "oss/quartz-cli",   "infra/beacon",     "personal/notes", "archive/old-site"};
    catalog.branches["lab/kestrel-api"] = {"main", "feature/checkout-v2", ""};
    catalog.earliestDay = CalendarDay{2025, 11, 1};
    catalog.latestDay = CalendarDay{2026, 3, 10};
    catalog.now = kPaneNow;
    return catalog;
}

inline Catalog PaneProvider::catalog(std::stop_token) { return paneCatalog(); }

// A model over a PaneProvider on a manual clock, its catalog set and the display locale en_US.
struct PaneHarness {
    explicit PaneHarness(std::shared_ptr<DashboardProviding> given = nullptr,
                         AppModel::ProviderFactory makeProvider = {}, bool isDemo = false, bool isSnapshot = false) {
        Fmt::setLocale("en_US");
        AppModel::Setup setup;
        setup.provider = given ? given : provider;
        setup.defaults = &defaults;
        setup.scheduler = &clock;
        setup.wallClock = [] { return kPaneNow; };
        setup.makeProvider = std::move(makeProvider);
        setup.isDemo = isDemo;
        setup.isSnapshot = isSnapshot;
        setup.showWelcome = false;
        model = std::make_unique<AppModel>(std::move(setup));
        model->setCatalog(paneCatalog());
    }

    // Lets the staged edit commit (its pause is 0.2 s).
    void commit() { clock.advance(std::chrono::milliseconds(250)); }

    // A change reported by the provider, as after a scan: activates the model's background work
    // first (once), then waits for the data version to rise.
    void reportChange() {
        if (!activated) {
            model->activateProvider();
            activated = true;
            ManualScheduler::settle();
        }
        const int64_t before = model->dataVersion();
        model->provider()->changes()->signal();
        waitUntil([&] { return model->dataVersion() > before; });
    }

    std::shared_ptr<PaneProvider> provider = std::make_shared<PaneProvider>();
    bool activated = false;
    UserDefaults& defaults = freshSuite();
    ManualScheduler clock;
    std::unique_ptr<AppModel> model;
};

}  // namespace quendar::app::test
