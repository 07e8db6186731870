/*
 * Gives tests a data provider whose answers they control. The base class throws from nearly all
 * its overrides, and the hand-driven one sends chosen requests into per-request queues. There a
 * worker thread records its arguments, parks under the queue's mutex and sleeps until the test
 * thread supplies a reply, which then runs on the worker. A standing reply skips the parking, and
 * a stopped token ends it with an exception. A test normally waits until a call is parked before
 * answering, since an answer with nobody waiting is dropped.
 */
#pragma once
// A data provider for tests that answers nothing: every requirement fails with a storage error
// naming it, so a test overrides only what it means to answer. Its change stream is real.
// HandProvider extends it with requirements the test answers by hand, call by call.

#include "Data/DashboardProviding.h"
#include "Foundation/Cancellation.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace quendar::app::test {

class StubProvider : public DashboardProviding {
public:
    // Hands out the same stream on each call, so a test that holds the provider reaches the very
    // stream the code under test listens to.
    std::shared_ptr<ChangeStream> changes() const override { return changes_; }

    Catalog catalog(std::stop_token) override { throw unanswered("catalog"); }
    OverviewData overview(const UsageFilter&, std::stop_token) override { throw unanswered("overview"); }
    ActivityData activity(const UsageFilter&, std::stop_token) override { throw unanswered("activity"); }
    ModelsData models(const UsageFilter&, std::stop_token) override { throw unanswered("models"); }
    WhatIfResult whatIf(const UsageFilter&, const WhatIfScenario&, std::stop_token) override { throw unanswered("whatIf"); }
    ProjectsData projects(const UsageFilter&, std::stop_token) override { throw unanswered("projects"); }
    std::vector<SessionRow> sessions(const UsageFilter&, const std::string&, std::stop_token) override {
        throw unanswered("sessions");
    }
    SessionDetail sessionDetail(const std::string&, std::stop_token) override { throw unanswered("sessionDetail"); }
    AgentsData agents(const UsageFilter&, std::stop_token) override { throw unanswered("agents"); }
    ToolsData tools(const UsageFilter&, std::stop_token) override { throw unanswered("tools"); }
    ToolUsersData toolUsers(const ToolRef&, const UsageFilter&, std::stop_token) override { throw unanswered("toolUsers"); }
    CacheData cache(const UsageFilter&, std::stop_token) override { throw unanswered("cache"); }
    BudgetData budget(const UsageFilter&, std::stop_token) override { throw unanswered("budget"); }
    std::vector<Insight> insights(const UsageFilter&, std::stop_token) override { throw unanswered("insights"); }
    MenuBarData menuBar(TimeZoneChoice, std::stop_token) override { throw unanswered("menuBar"); }
    ScanSummary scanNow(bool, const ScanProgressHandler&, std::stop_token) override { throw unanswered("scanNow"); }
    PriceBook priceBook(std::stop_token) override { throw unanswered("priceBook"); }
    void updatePriceBook(const std::vector<PriceEntry>&, std::stop_token) override { throw unanswered("updatePriceBook"); }
    PriceBook resetPriceBook(std::stop_token) override { throw unanswered("resetPriceBook"); }
    std::pair<BudgetSettings, PlanSettings> budgetSettings(std::stop_token) override { throw unanswered("budgetSettings"); }
    void updateBudgetSettings(const BudgetSettings&, std::stop_token) override { throw unanswered("updateBudgetSettings"); }
    void updatePlanSettings(const PlanSettings&, std::stop_token) override { throw unanswered("updatePlanSettings"); }
    std::vector<BudgetAlertNotice> budgetAlertsToDeliver(TimeZoneChoice, std::stop_token) override {
        throw unanswered("budgetAlertsToDeliver");
    }
    void markBudgetAlertsDelivered(const std::vector<BudgetAlertNotice>&, std::stop_token) override {
        throw unanswered("markBudgetAlertsDelivered");
    }
    DataLocations dataLocations(std::stop_token) override { throw unanswered("dataLocations"); }
    void updateLogFolders(const std::vector<std::filesystem::path>&, std::stop_token) override {
        throw unanswered("updateLogFolders");
    }
    void backupDatabase(const std::filesystem::path&, std::stop_token) override { throw unanswered("backupDatabase"); }
    int64_t cleanUpMissingFiles(std::stop_token) override { throw unanswered("cleanUpMissingFiles"); }
    // Returns an empty list instead of throwing, so code that asks for folders to watch gets a
    // valid "none" from a plain stub.
    std::vector<std::filesystem::path> watchedFolders(std::stop_token) override { return {}; }
    std::string exportTable(ExportKind, const UsageFilter&, const std::string&, ExportFileFormat,
                            const std::optional<std::vector<std::string>>&, std::stop_token) override {
        throw unanswered("exportTable");
    }

protected:
    // Returns the error rather than throwing it, so each override holds its own throw expression
    // and needs no return value after it.
    static ProviderError unanswered(const char* requirement) {
        return ProviderError::storage(std::string(requirement) + " is not answered in this test.");
    }

private:
    std::shared_ptr<ChangeStream> changes_ = std::make_shared<ChangeStream>();
};

// The calls of one requirement. Each waits on its worker thread until the test answers it (oldest
// first), unless a standing reply is set; a stop of the caller's token ends the wait with the
// core's OperationCancelled.
template <typename T, typename... Args>
class HandAnswered {
public:
    using Reply = std::function<T()>;

    // Records the arguments before anything else, so calls() and arguments() also count calls that
    // are later cancelled or that a standing reply answers at once.
    T call(std::stop_token stop, Args... args) {
        std::unique_lock lock(mutex_);
        arguments_.emplace_back(args...);
        if (standing_) {
            // The reply is copied and the lock released before it runs, so a reply that blocks or
            // calls back into this object cannot deadlock on the mutex.
            Reply reply = standing_;
            lock.unlock();
            return reply();
        }
        // The slot is shared between this thread and the queue: reply() removes it from the queue
        // as soon as it is filled, and this thread must still be able to read it after waking.
        auto slot = std::make_shared<Reply>();
        waiting_.push_back(slot);
        // The wait ends when this call's own slot is filled or when a stop is requested. A token
        // already stopped on entry does not sleep at all.
        changed_.wait(lock, stop, [&slot] { return static_cast<bool>(*slot); });
        // The slot is tested, not the token: if an answer and a stop both arrive before this
        // thread wakes, the answer wins. An unfilled slot is taken out of the queue, so a later
        // answer goes to a live call and not to this abandoned one.
        if (!*slot) {
            std::erase(waiting_, slot);
            throw core::OperationCancelled();
        }
        Reply reply = *slot;
        lock.unlock();
        return reply();
    }

    // The oldest waiting call returns `value` (or throws `error`); false when no call waits.
    bool answer(T value) {
        // The reply keeps its own copy of the value, because it runs later on the worker thread,
        // after this function has returned.
        return reply([value] { return value; });
    }
    bool fail(std::exception_ptr error) {
        // Rethrown inside the reply, so the exception surfaces in the waiting call on its worker
        // thread and not in the test.
        return reply([error]() -> T { std::rethrow_exception(error); });
    }
    template <typename Error>
    bool fail(Error error) {
        // Wraps the error with its own type, so the caller can catch it as that type. The pointer
        // then picks the non-template overload, so this does not call itself.
        return fail(std::make_exception_ptr(std::move(error)));
    }
    // Every later call (and every call waiting now) gets this reply at once.
    void answerAlways(Reply reply) {
        std::lock_guard lock(mutex_);
        // Set under the same lock that fills the waiting slots, so no call can slip in between and
        // park unanswered. From then on new calls do not queue, and answer() and fail() find
        // nothing waiting and return false.
        standing_ = reply;
        for (auto& slot : waiting_) *slot = reply;
        waiting_.clear();
        changed_.notify_all();
    }
    void answerAlways(T value) {
        // The value is copied out on each run, since one standing reply may serve many calls, even
        // on several threads at once.
        answerAlways(Reply([value] { return value; }));
    }

    // Counts calls still without a reply. A call leaves this count when it is answered, which can
    // be before its worker has woken and returned.
    int waiting() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(waiting_.size());
    }
    // Counts calls ever made, whether answered, waiting or cancelled; it never goes down.
    int calls() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(arguments_.size());
    }
    // The arguments of the index-th call since the start.
    std::tuple<Args...> arguments(int index) const {
        // Returns a copy made under the lock, since a new call may grow the vector meanwhile. An
        // index past the last call throws std::out_of_range.
        std::lock_guard lock(mutex_);
        return arguments_.at(static_cast<size_t>(index));
    }

private:
    bool reply(Reply reply) {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) return false;
        *waiting_.front() = std::move(reply);
        waiting_.pop_front();
        // Wakes all waiters because they share one condition variable: waking a single one might
        // pick a call whose slot is still empty, and the answered call would sleep on.
        changed_.notify_all();
        return true;
    }

    mutable std::mutex mutex_;
    // The "any" variant is needed for the wait overload that takes a stop token.
    std::condition_variable_any changed_;
    std::deque<std::shared_ptr<Reply>> waiting_;
    std::vector<std::tuple<Args...>> arguments_;
    Reply standing_;
};

// The requirements the application model and the screens ask for at once, answered by hand.
// Watched folders answer "none" until a test says otherwise.
class HandProvider : public StubProvider {
public:
    // A standing reply, so code that asks for the folders at start does not park a worker in tests
    // that do not care about them.
    HandProvider() { watchedFolderCalls.answerAlways(std::vector<std::filesystem::path>{}); }

    HandAnswered<Catalog> catalogCalls;
    HandAnswered<MenuBarData, TimeZoneChoice> menuBarCalls;
    // The progress handler is stored among the arguments, so a test can fetch it with arguments()
    // and report progress while the scan is still waiting.
    HandAnswered<ScanSummary, bool, ScanProgressHandler> scanCalls;
    HandAnswered<ScanSummary, std::vector<std::filesystem::path>> fileScanCalls;
    HandAnswered<std::vector<std::filesystem::path>> watchedFolderCalls;
    HandAnswered<DataLocations> dataLocationCalls;
    HandAnswered<OverviewData, UsageFilter> overviewCalls;
    HandAnswered<std::vector<BudgetAlertNotice>, TimeZoneChoice> alertCalls;
    // The requirement returns nothing, but a queue needs a value type to answer with, so the int
    // only releases the call and is discarded.
    HandAnswered<int, std::vector<BudgetAlertNotice>> markDeliveredCalls;

    Catalog catalog(std::stop_token stop) override { return catalogCalls.call(stop); }
    MenuBarData menuBar(TimeZoneChoice zone, std::stop_token stop) override { return menuBarCalls.call(stop, zone); }
    ScanSummary scanNow(bool full, const ScanProgressHandler& progress, std::stop_token stop) override {
        return scanCalls.call(stop, full, progress);
    }
    // Only the file list is recorded here; the progress handler is not kept, unlike in scanNow.
    ScanSummary scanFiles(const std::vector<std::filesystem::path>& files, const ScanProgressHandler&,
                          std::stop_token stop) override {
        return fileScanCalls.call(stop, files);
    }
    std::vector<std::filesystem::path> watchedFolders(std::stop_token stop) override {
        return watchedFolderCalls.call(stop);
    }
    DataLocations dataLocations(std::stop_token stop) override { return dataLocationCalls.call(stop); }
    OverviewData overview(const UsageFilter& filter, std::stop_token stop) override {
        return overviewCalls.call(stop, filter);
    }
    std::vector<BudgetAlertNotice> budgetAlertsToDeliver(TimeZoneChoice zone, std::stop_token stop) override {
        return alertCalls.call(stop, zone);
    }
    void markBudgetAlertsDelivered(const std::vector<BudgetAlertNotice>& notices, std::stop_token stop) override {
        markDeliveredCalls.call(stop, notices);
    }
};

}  // namespace quendar::app::test
