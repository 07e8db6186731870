#include "Live/LiveProvider.h"

#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>

#include "Foundation/Pricer.h"
#include "Ingest/LogDiscovery.h"
#include "Service/ServiceConfiguration.h"
#include "Support/SystemClock.h"

namespace quendar::app {

namespace {

// The span the first screens draw from (a month and the one before it, with the menu bar's last
// month), read before the rest of the cube.
constexpr int64_t kRecentFirstMillis = int64_t{100} * 24 * 3600 * 1000;

// Device and inode of the file at the path; absent when nothing is there.
std::optional<std::pair<uint64_t, uint64_t>> fileIdentity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::pair<uint64_t, uint64_t>(info.st_dev, info.st_ino);
}

}  // namespace

std::filesystem::path LiveProvider::defaultDatabase() {
    return core::ServiceConfiguration::defaultDatabaseURL(core::ServiceConfiguration::processEnvironment(),
                                                          core::LogRoots::homeFolder().value_or(std::string()));
}

std::vector<std::filesystem::path> LiveProvider::defaultLogFolders() {
    std::vector<std::filesystem::path> folders;
    for (const std::string& folder : core::LogRoots::defaults()) folders.emplace_back(folder);
    return folders;
}

LiveProvider::LiveProvider(LiveSettingsStore settings, Options options)
    : databaseURL_(options.databaseURL.value_or(defaultDatabase())),
      rootsOverride_(std::move(options.rootsOverride)),
      settings_(settings),
      now_(options.now ? std::move(options.now) : NowSource(SystemClock::nowMillis)),
      trace_(options.trace),
      changes_(std::make_shared<ChangeStream>()),
      opening_(std::make_shared<Opening>()) {
    core::ServiceConfiguration configuration(databaseURL_, std::nullopt, rootsOverride_.value_or(defaultLogFolders()),
                                             std::nullopt);
    // Opening the store (its migration, its journal switch, another process's lock) is never
    // the caller's wait: the window shows its loading state meanwhile, and requests wait here.
    // The thread then forwards the service's changes; it holds the opening, the stream and the
    // subscription, never the provider.
    worker_ = std::jthread([opening = opening_, stream = changes_, configuration = std::move(configuration),
                            hooks = std::move(options.serviceHooks), database = databaseURL_,
                            recentFrom = currentMillis() - kRecentFirstMillis](std::stop_token stop) mutable {
        pthread_setname_np(pthread_self(), "qm.open");
        std::shared_ptr<core::UsageService> service;
        try {
            service = std::make_shared<core::UsageService>(std::move(configuration), std::move(hooks));
        } catch (const std::exception& error) {
            opening->finish(nullptr, LiveErrors::provider(error), std::nullopt);
            return;
        }
        service->engine().loadRecentFirst(recentFrom);
        core::ChangeSubscription subscription = service->changes();
        opening->finish(service, std::nullopt, fileIdentity(database));
        service.reset();  // the provider owns it from here
        pthread_setname_np(pthread_self(), "qm.changes");
        std::stop_callback cancel(stop, [&subscription] { subscription.cancel(); });
        while (subscription.next()) stream->signal();
    });
}

LiveProvider::~LiveProvider() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
    changes_->finish();
}

void LiveProvider::Opening::finish(std::shared_ptr<core::UsageService> opened, std::optional<ProviderError> error,
                                   std::optional<std::pair<uint64_t, uint64_t>> identity) {
    {
        std::lock_guard lock(mutex);
        service = std::move(opened);
        failure = std::move(error);
        fileIdentity = identity;
        done = true;
    }
    finished.notify_all();
}

const LiveProvider::Opening& LiveProvider::opened() const {
    std::unique_lock lock(opening_->mutex);
    opening_->finished.wait(lock, [&] { return opening_->done; });
    return *opening_;
}

core::UsageService& LiveProvider::service() const {
    const Opening& opening = opened();
    if (!opening.service) throw *opening.failure;
    return *opening.service;
}

bool LiveProvider::databaseReplaced() const {
    const Opening& opening = opened();
    if (!opening.fileIdentity) return false;
    return fileIdentity(databaseURL_) != opening.fileIdentity;
}

void LiveProvider::refuseReplacedDatabase() const {
    if (!databaseReplaced()) return;
    // Whoever opens the file now at the path may reset the journal index this one still maps.
    if (const Opening& opening = opened(); opening.service) opening.service->engine().stopCompleteLoad();
    throw ProviderError::databaseReplaced();
}

LiveQuery LiveProvider::resolve(const UsageFilter& filter, int64_t now, const std::stop_token& stop) const {
    const core::TimeZone zone = timeZone(filter.timeZone);
    // Only the first and last days: known before the complete cube is.
    const auto [first, last] =
        ask(stop, [&](core::UsageService& usage) { return usage.engine().firstAndLastDays(core::ZoneClock(zone)); });
    return LiveQuery::make(filter, now, first, last);
}

std::function<bool(const std::string&)> LiveProvider::costedBy(const std::stop_token& stop) const {
    auto pricer = std::make_shared<core::Pricer>(ask(stop, [](core::UsageService& usage) { return usage.priceBook(); }));
    return [pricer](const std::string& model) { return pricer->rates(model).has_value(); };
}

std::shared_ptr<const ModelNames> LiveProvider::modelNames() const {
    const std::lock_guard<std::mutex> hold(namesLock_);
    return names_;
}

std::set<std::string> LiveProvider::costedModels(const std::stop_token& stop) const {
    const core::FilterOptions options =
        ask(stop, [](core::UsageService& usage) { return usage.filterOptions(core::TimeZone::system()); });
    std::set<std::string> names;
    for (const core::ModelOption& model : options.models)
        if (model.isCosted) names.insert(model.name);
    return names;
}

}  // namespace quendar::app
