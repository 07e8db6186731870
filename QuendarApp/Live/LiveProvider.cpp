#include "Live/LiveProvider.h"

#include <pthread.h>

#include <chrono>

#include "Ingest/LogDiscovery.h"
#include "Service/ServiceConfiguration.h"

namespace quendar::app {

namespace {

int64_t systemMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::filesystem::path defaultDatabase() {
    return core::ServiceConfiguration::defaultDatabaseURL(core::ServiceConfiguration::processEnvironment(),
                                                          core::LogRoots::homeFolder().value_or(std::string()));
}

std::vector<std::filesystem::path> defaultRoots() {
    std::vector<std::filesystem::path> roots;
    for (const std::string& root : core::LogRoots::defaults()) roots.emplace_back(root);
    return roots;
}

}  // namespace

LiveProvider::LiveProvider(LiveSettingsStore settings, Options options)
    : databaseURL_(options.databaseURL.value_or(defaultDatabase())),
      rootsOverride_(std::move(options.rootsOverride)),
      settings_(settings),
      now_(options.now ? std::move(options.now) : NowSource(systemMillis)),
      changes_(std::make_shared<ChangeStream>()) {
    core::ServiceConfiguration configuration(databaseURL_, std::nullopt, rootsOverride_.value_or(defaultRoots()),
                                             std::nullopt);
    try {
        service_ = std::make_shared<core::UsageService>(std::move(configuration), std::move(options.serviceHooks));
    } catch (const std::exception& error) {
        failure_ = LiveErrors::provider(error);
        return;
    }

    // The thread holds the subscription and the stream, so it never reaches into the provider.
    forwarder_ = std::jthread([subscription = service_->changes(), stream = changes_](std::stop_token stop) mutable {
        pthread_setname_np(pthread_self(), "qm.changes");
        std::stop_callback cancel(stop, [&subscription] { subscription.cancel(); });
        while (subscription.next()) stream->signal();
    });
}

LiveProvider::~LiveProvider() {
    if (forwarder_.joinable()) {
        forwarder_.request_stop();
        forwarder_.join();
    }
    changes_->finish();
}

core::UsageService& LiveProvider::service() const {
    if (!service_) throw *failure_;
    return *service_;
}

LiveQuery LiveProvider::resolve(const UsageFilter& filter, int64_t now, const std::stop_token& stop) const {
    const core::TimeZone zone = timeZone(filter.timeZone);
    const core::FilterOptions options = ask(stop, [&](core::UsageService& usage) { return usage.filterOptions(zone); });
    return LiveQuery::make(filter, now, options.firstDate, options.lastDate);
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
