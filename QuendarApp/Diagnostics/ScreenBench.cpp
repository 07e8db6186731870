#include "Diagnostics/ScreenBench.h"

#include <QtConcurrent/QtConcurrentRun>

#include "Diagnostics/DiagnosticRules.h"
#include "Diagnostics/LocalWait.h"
#include "Live/LiveProvider.h"
#include "Live/LiveSettingsStore.h"
#include "Model/AppModel.h"
#include "Support/ContinuousClock.h"
#include "Support/GuiTask.h"
#include "Support/UserDefaults.h"

namespace quendar::app {

namespace {

constexpr std::chrono::milliseconds kFirstScreenPause {200};

template <typename Call>
int64_t timed(Call&& call) {
    const ContinuousClock::time_point start = ContinuousClock::now();
    call();
    return DiagnosticRules::wholeMilliseconds(ContinuousClock::now() - start);
}

void printLine(std::ostream& out, const std::string& line) {
    out << line << '\n';
    out.flush();
}

template <typename T>
int64_t size(const std::vector<T>& items) {
    return static_cast<int64_t>(items.size());
}

}  // namespace

int64_t BenchLoad::count(Screen screen, const UsageFilter& filter, DashboardProviding& provider, std::stop_token stop) {
    switch (screen) {
        case Screen::overview: return size(provider.overview(filter, stop).days);
        case Screen::activity: return size(provider.activity(filter, stop).year);
        case Screen::models: return size(provider.models(filter, stop).rows);
        case Screen::projects: return size(provider.projects(filter, stop).projects);
        case Screen::sessions: return size(provider.sessions(filter, std::string(), stop));
        case Screen::agents: return size(provider.agents(filter, stop).runs);
        case Screen::tools: return size(provider.tools(filter, stop).tools);
        case Screen::cache: return size(provider.cache(filter, stop).trend);
        case Screen::budget: return size(provider.budget(filter, stop).monthDays);
        case Screen::insights: return size(provider.insights(filter, stop));
    }
    return 0;
}

void ScreenBench::directPhase(DashboardProviding& provider, std::ostream& out) {
    Catalog catalog;
    try {
        catalog = provider.catalog({});
    } catch (const std::exception&) {
        printLine(out, "bench: catalog unavailable");
        return;
    }
    printLine(out, "bench: catalog models=" + std::to_string(catalog.models.size()) +
                       " projects=" + std::to_string(catalog.projects.size()));

    for (const FilterVariant& variant : DiagnosticRules::benchVariants(catalog)) {
        for (Screen screen : kAllScreens) {
            std::optional<int64_t> items;
            const int64_t ms = timed([&] {
                try {
                    items = BenchLoad::count(screen, variant.filter, provider);
                } catch (const std::exception&) {
                }
            });
            printLine(out, "bench direct " + variant.name + " " + std::string(toString(screen)) + ": " +
                               std::to_string(ms) + "ms items=" + (items ? std::to_string(*items) : "error"));
        }
    }

    const int64_t menuBar = timed([&] {
        try {
            provider.menuBar(TimeZoneChoice::local, {});
        } catch (const std::exception&) {
        }
    });
    printLine(out, "bench direct menu-bar: " + std::to_string(menuBar) + "ms");

    UsageFilter everything = UsageFilter::standard();
    everything.range = DateRangeSelection::preset(RangePreset::allTime);
    std::vector<SessionRow> rows;
    try {
        rows = provider.sessions(everything, std::string(), {});
    } catch (const std::exception&) {
    }
    const std::optional<size_t> largest = DiagnosticRules::largestSession(rows);
    if (!largest) return;
    std::optional<int64_t> turns;
    const int64_t ms = timed([&] {
        try {
            turns = size(provider.sessionDetail(rows[*largest].id, {}).turns);
        } catch (const std::exception&) {
        }
    });
    printLine(out, "bench direct session-detail (largest): " + std::to_string(ms) + "ms turns=" +
                       (turns ? std::to_string(*turns) : "error"));
}

void ScreenBench::appPhase(const std::shared_ptr<DashboardProviding>& provider, UserDefaults& defaults,
                           std::ostream& out) {
    defaults.removePersistentDomain();
    AppModel::Setup setup;
    setup.provider = provider;
    setup.defaults = &defaults;
    setup.showWelcome = false;
    setup.databaseExists = true;
    auto model = std::make_unique<AppModel>(std::move(setup));

    // What the application's start-up does for the provider, left running beside the measurements.
    GuiTask activation = GuiTask::start(model.get(), [model = model.get()](std::stop_token) -> QFuture<void> {
        if (model->hasStarted()) return QtFuture::makeReadyFuture();
        model->setHasStarted(true);
        return model->activateProvider();
    });
    LocalWait::pause(kFirstScreenPause);

    for (const FilterVariant& variant : DiagnosticRules::benchVariants(model->catalog())) {
        model->setFilter(variant.filter);
        for (Screen screen : kAllScreens) {
            const QFuture<std::string> result = BenchDriver::showAndWait(screen, *model, screenTimeout);
            LocalWait::until(result);
            printLine(out, "bench app " + variant.name + " " + std::string(toString(screen)) + ": " +
                               (result.resultCount() > 0 ? result.result() : std::string("no result")));
        }
    }
    printLine(out, "bench app: data version reached " + std::to_string(model->dataVersion()));
    LiveBench::run(*model, provider->watchedFolders({}), out);

    // Nothing may outlive the phase: the model's end stops its watcher and waits for a scan to stop.
    activation.cancel();
    model->cancelBackground();
    model.reset();
}

int ScreenBench::run(const std::optional<std::vector<std::filesystem::path>>& logRoots, std::ostream& out) {
    LiveProvider::Options options;
    options.rootsOverride = logRoots;
    auto provider = std::make_shared<LiveProvider>(LiveSettingsStore::standard(), std::move(options));

    LocalWait::until(QtConcurrent::run([&provider, &out] { directPhase(*provider, out); }));

    UserDefaults* suite =
        UserDefaults::suite(QString::fromLatin1(UserDefaults::standardSuiteName) + QString::fromLatin1(suiteSuffix));
    appPhase(provider, suite != nullptr ? *suite : UserDefaults::standard(), out);
    provider.reset();
    return 0;
}

}  // namespace quendar::app
