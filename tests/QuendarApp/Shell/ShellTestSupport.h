#pragma once
// What the shell's tests share: a model over a provider the test answers, on a manual clock, with
// a fresh defaults suite, a pasteboard that keeps what it is given and a trace of its own.

#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Model/AppModel.h"
#include "Model/Pasteboard.h"
#include "Support/Fmt.h"
#include "Support/UserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/StubProvider.h"
#include "support/TraceCapture.h"

namespace quendar::app::test {

inline UserDefaults& freshSuite() {
    return *UserDefaults::suite(QStringLiteral("shell-") + QUuid::createUuid().toString(QUuid::Id128));
}

class KeptPasteboard final : public Pasteboard {
public:
    void setText(const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

// Answers the session search with the rows it holds (or fails), counting and keeping the texts.
class SearchProvider final : public StubProvider {
public:
    std::vector<SessionRow> sessions(const UsageFilter& filter, const std::string& search, std::stop_token) override {
        std::lock_guard lock(mutex_);
        searches_.push_back(search);
        filters_.push_back(filter);
        if (fail) throw ProviderError::storage("the disk is gone");
        return rows;
    }
    std::vector<std::string> searches() const {
        std::lock_guard lock(mutex_);
        return searches_;
    }
    std::vector<UsageFilter> filters() const {
        std::lock_guard lock(mutex_);
        return filters_;
    }

    std::vector<SessionRow> rows;
    std::atomic<bool> fail {false};

private:
    mutable std::mutex mutex_;
    std::vector<std::string> searches_;
    std::vector<UsageFilter> filters_;
};

struct ShellHarness {
    explicit ShellHarness(AppModel::Setup setup = {}) {
        Fmt::setLocale("en_US");
        if (!setup.provider) setup.provider = provider;
        setup.defaults = setup.defaults ? setup.defaults : &defaults;
        setup.scheduler = &clock;
        setup.pasteboard = &pasteboard;
        setup.trace = &trace.sink();
        if (!setup.wallClock) setup.wallClock = [] { return int64_t(1'773'144'000'000); };  // 2026-03-10 12:00 UTC
        model = std::make_unique<AppModel>(std::move(setup));
    }

    std::shared_ptr<SearchProvider> provider = std::make_shared<SearchProvider>();
    UserDefaults& defaults = freshSuite();
    ManualScheduler clock;
    KeptPasteboard pasteboard;
    TraceCapture trace;
    std::unique_ptr<AppModel> model;
};

// A harness whose model shows no first-run welcome.
inline AppModel::Setup withoutWelcome() {
    AppModel::Setup setup;
    setup.showWelcome = false;
    return setup;
}

}  // namespace quendar::app::test
