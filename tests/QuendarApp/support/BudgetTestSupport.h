#pragma once
// What the budget screen, editor and pane tests share: a provider that keeps budgets and a plan
// the way a store would (saves may be slowed down or refused), and an app model over it.

#include "Data/DashboardProviding.h"
#include "Model/AppModel.h"
#include "Support/Fmt.h"
#include "Support/UserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/StubProvider.h"

#include <QThreadPool>

#include <string>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quendar::app::test {

class BudgetStore final : public StubProvider {
public:
    BudgetData data;  // what budget() answers, with the stored settings and plan in it

    // How long the n-th save (from 1) takes; none: at once.
    std::function<std::chrono::milliseconds(int)> saveDelay;
    bool failSaves = false;
    bool failLoads = false;

    BudgetData budget(const UsageFilter&, std::stop_token) override {
        const std::lock_guard lock(mutex_);
        BudgetData answer = data;
        answer.settings = settings_;
        answer.plan = plan_;
        return answer;
    }
    std::pair<BudgetSettings, PlanSettings> budgetSettings(std::stop_token) override {
        const std::lock_guard lock(mutex_);
        ++loads_;
        if (failLoads) throw ProviderError::storage("No budgets table.");
        return {settings_, plan_};
    }
    void updateBudgetSettings(const BudgetSettings& settings, std::stop_token) override {
        pause();
        const std::lock_guard lock(mutex_);
        if (failSaves) throw ProviderError::storage("Disk full.");
        settings_ = settings;
        savedSettings_.push_back(settings);
    }
    void updatePlanSettings(const PlanSettings& plan, std::stop_token) override {
        pause();
        const std::lock_guard lock(mutex_);
        if (failSaves) throw ProviderError::storage("Disk full.");
        plan_ = plan;
        savedPlans_.push_back(plan);
    }

    void store(const BudgetSettings& settings, const PlanSettings& plan) {
        const std::lock_guard lock(mutex_);
        settings_ = settings;
        plan_ = plan;
    }
    BudgetSettings storedSettings() const {
        const std::lock_guard lock(mutex_);
        return settings_;
    }
    PlanSettings storedPlan() const {
        const std::lock_guard lock(mutex_);
        return plan_;
    }
    std::vector<BudgetSettings> savedSettings() const {
        const std::lock_guard lock(mutex_);
        return savedSettings_;
    }
    std::vector<PlanSettings> savedPlans() const {
        const std::lock_guard lock(mutex_);
        return savedPlans_;
    }
    int loads() const {
        const std::lock_guard lock(mutex_);
        return loads_;
    }

private:
    void pause() {
        int number = 0;
        {
            const std::lock_guard lock(mutex_);
            number = ++saves_;
        }
        if (saveDelay) std::this_thread::sleep_for(saveDelay(number));
    }

    mutable std::mutex mutex_;
    BudgetSettings settings_;
    PlanSettings plan_;
    std::vector<BudgetSettings> savedSettings_;
    std::vector<PlanSettings> savedPlans_;
    int saves_ = 0;
    int loads_ = 0;
};

// A shown text for comparisons that print readably.
inline std::string shown(const std::optional<QString>& text) { return text ? text->toStdString() : std::string("(none)"); }

// An app model over the provider, on a hand-driven clock, with fresh defaults.
inline std::unique_ptr<AppModel> makeBudgetModel(std::shared_ptr<DashboardProviding> provider, ManualScheduler& clock,
                                                 bool snapshot = false, AppModel::ProviderFactory factory = {}) {
    UserDefaults::standard().removePersistentDomain();
    Fmt::setLocale("en_US");
    AppModel::Setup setup;
    setup.provider = std::move(provider);
    setup.defaults = &UserDefaults::standard();
    setup.scheduler = &clock;
    setup.isSnapshot = snapshot;
    setup.makeProvider = std::move(factory);
    setup.wallClock = [] { return int64_t{1773532800000}; };  // 2026-03-15T00:00:00Z
    return std::make_unique<AppModel>(std::move(setup));
}

}  // namespace quendar::app::test
