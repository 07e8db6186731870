/*
 * Gives screen tests a whole app model that runs without a real store or real time. The fixture
 * owns a provider, a manual clock and the model built over both; the model asks the provider,
 * whose answers come from public fields that a test fills in. Requests may run on worker threads,
 * so one mutex guards the records, while a separate gate can keep detail and tool user requests
 * waiting. A test that wants to see a loading state calls hold() before it opens the view and
 * release() afterwards. The builders below derive their records from the turn number, so the
 * figures that tests expect can be worked out by hand.
 */
#pragma once
// What the sessions and tools screen tests share: a provider answering fixed records (a session's
// detail can be held back until released), an app model over it on a manual clock, records made
// to order, and small readers of the texts a widget shows.

#include "Components/LimitedText.h"
#include "Components/SmallComponents.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Style/Motion.h"
#include "Support/Fmt.h"
#include "Support/UserDefaults.h"
#include "support/AppTestSupport.h"
#include "support/ManualScheduler.h"
#include "support/StubProvider.h"

#include <QLabel>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace quendar::app::test {

// 2026-01-01 00:00 UTC.
inline constexpr int64_t kScreensNow = 1767225600000;

// Two locks with separate jobs: mutex_ guards the records, gate_ guards the hold. A held request
// sleeps on gate_ before it takes mutex_, so a test can still change records while requests are
// waiting. Records changed after a view has opened should be changed under mutex_.
class RecordsProvider final : public StubProvider {
public:
    Catalog catalog(std::stop_token) override {
        std::lock_guard lock(mutex_);
        return catalogRecord;
    }
    MenuBarData menuBar(TimeZoneChoice, std::stop_token) override { return {}; }
    std::vector<BudgetAlertNotice> budgetAlertsToDeliver(TimeZoneChoice, std::stop_token) override { return {}; }
    DataLocations dataLocations(std::stop_token) override { return {}; }
    ScanSummary scanNow(bool, const ScanProgressHandler&, std::stop_token) override { return {}; }

    // The call is counted before the failure is thrown, so failed requests count as well. Search
    // text is not matched against the rows: with emptyWhenSearching set, any non-empty search
    // gives no rows, otherwise the full list comes back.
    std::vector<SessionRow> sessions(const UsageFilter&, const std::string& search, std::stop_token) override {
        std::lock_guard lock(mutex_);
        ++sessionsCalls;
        if (failSessions) throw ProviderError::storage("disk gone");
        return search.empty() || !emptyWhenSearching ? sessionRows : std::vector<SessionRow>{};
    }

    // Waits first and counts second, so a request cancelled while held never reaches detailCalls.
    // A request for an unknown id is counted and then throws sessionNotFound.
    SessionDetail sessionDetail(const std::string& id, std::stop_token stop) override {
        waitForRelease(stop);
        std::lock_guard lock(mutex_);
        ++detailCalls;
        const auto found = details.find(id);
        if (found == details.end()) throw ProviderError::sessionNotFound(id);
        return found->second;
    }

    ToolsData tools(const UsageFilter&, std::stop_token) override {
        std::lock_guard lock(mutex_);
        return toolsRecord;
    }

    // The question is noted before a failure is thrown, so a test can check what was asked even
    // when the answer is an error. The two asked lists grow together, and the same position in
    // both belongs to one request.
    ToolUsersData toolUsers(const ToolRef& tool, const UsageFilter& filter, std::stop_token stop) override {
        waitForRelease(stop);
        std::lock_guard lock(mutex_);
        askedUsers.push_back(tool);
        askedFilters.push_back(filter);
        if (failUsers) throw ProviderError::storage("no lists today");
        ToolUsersData data = users;
        // One users record serves all tools; the answer carries the tool that was asked about,
        // whatever the record held.
        data.tool = tool;
        return data;
    }

    // Detail and users answers wait until released.
    void hold() { held_ = true; }
    void release() {
        {
            // The flag changes under gate_, so a request that has just found it set cannot miss
            // the notification between its check and its sleep.
            std::lock_guard lock(gate_);
            held_ = false;
        }
        released_.notify_all();
    }

    std::mutex mutex_;
    Catalog catalogRecord;
    std::vector<SessionRow> sessionRows;
    bool emptyWhenSearching = true;
    bool failSessions = false;
    std::map<std::string, SessionDetail> details;
    ToolsData toolsRecord;
    ToolUsersData users;
    bool failUsers = false;
    std::vector<ToolRef> askedUsers;
    std::vector<UsageFilter> askedFilters;
    std::atomic<int> sessionsCalls = 0;
    std::atomic<int> detailCalls = 0;

private:
    // Returns at once when nothing is held. Otherwise it sleeps until release() or a stop request;
    // the stop callback is there because a stop alone would not wake the condition variable.
    void waitForRelease(std::stop_token stop) {
        std::unique_lock lock(gate_);
        std::stop_callback wake(stop, [this] { released_.notify_all(); });
        released_.wait(lock, [&] { return !held_ || stop.stop_requested(); });
        // Stop wins over release: a request that finds both true is cancelled and gives no answer.
        if (stop.stop_requested()) throw core::OperationCancelled();
    }

    std::mutex gate_;
    std::condition_variable released_;
    std::atomic<bool> held_ = false;
};

class ScreensTest : public ::testing::Test {
protected:
    // Sets up process-wide state as well as the model: locale, reduced motion and saved defaults.
    // The locale is fixed because tests compare formatted numbers and times, and the defaults are
    // cleared before the model is built so that nothing stored by an earlier test reaches it.
    ScreensTest() {
        Fmt::setLocale("en_US");
        Motion::setReduceMotionOverride(true);
        UserDefaults::standard().removePersistentDomain();
        AppModel::Setup setup;
        setup.provider = provider;
        setup.defaults = &UserDefaults::standard();
        // The model gets the address of a member, so clock has to outlive it. The declaration
        // order below and the reset in the destructor both see to that.
        setup.scheduler = &clock;
        setup.showWelcome = false;
        setup.wallClock = [] { return kScreensNow; };
        model = std::make_unique<AppModel>(std::move(setup));
    }
    // The order matters. Releasing first lets held requests finish, since waitForDone() would
    // otherwise block on a worker still asleep at the gate. The model goes next, and only then is
    // the thread pool drained, while the provider and the clock still exist.
    ~ScreensTest() override {
        provider->release();
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
        Motion::setReduceMotionOverride(std::nullopt);
    }

    // Starts listening for changes, so a signal on the provider's stream raises the data version.
    void activate() {
        QFuture<void> done = model->activateProvider();
        // A failed ASSERT in a helper returns from the helper alone; the calling test carries on
        // with its failure recorded.
        ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    }
    // Works through the provider's change stream, so activate() has to come first. The version is
    // read before the signal, so the wait cannot be met by an earlier change.
    void raiseDataVersion() {
        const int64_t before = model->dataVersion();
        provider->changes()->signal();
        ASSERT_TRUE(waitUntil([&] { return model->dataVersion() > before; }));
    }

    std::shared_ptr<RecordsProvider> provider = std::make_shared<RecordsProvider>();
    ManualScheduler clock;
    std::unique_ptr<AppModel> model;
};

// Every text the widget's visible descendants show, in creation order.
inline QStringList shownTexts(const QWidget* root) {
    QStringList texts;
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        // Visibility is judged relative to root, so the texts are found even when root itself has
        // not been shown. Descendants hidden below root are left out.
        if (!widget->isVisibleTo(root)) continue;
        if (const auto* line = qobject_cast<const TextLine*>(widget)) texts << line->text();
        if (const auto* limited = qobject_cast<const LimitedText*>(widget)) texts << limited->text();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
        if (const auto* pill = qobject_cast<const Pill*>(widget)) texts << pill->text();
    }
    return texts;
}

// Matches the whole text of one widget, not a part of it: "82 calls" is not found where a label
// reads "282 calls".
inline bool shows(const QWidget* root, const QString& text) { return shownTexts(root).contains(text); }

// Turn 1 comes out at 45 seconds past kScreensNow with 1207 input, 313 output and 20,150 cache
// read tokens, a cost of 0.004 and a context of 8,500. The remainders keep values in a range
// however long the session is: cost runs from 0.002 to 0.014 and context stays below 98,000.
inline TurnPoint turnAt(int64_t index, std::optional<std::string> agentID = std::nullopt,
                        std::vector<std::string> tools = {}) {
    TurnPoint turn;
    turn.index = index;
    turn.timestamp = kScreensNow + index * 45'000;
    turn.modelID = "claude-sonnet-4-5";
    turn.tokens = TokenCounts{1200 + index * 7 % 300, 300 + index * 13 % 500, 20'000 + index * 150, 800, 0};
    turn.cost = 0.002 * static_cast<double>(1 + index % 7);
    turn.contextTokens = 8'000 + (index * 500) % 90'000;
    turn.tools = std::move(tools);
    // The type is Explore for any id given. Without an id both fields stay unset, which makes it a
    // turn of the main session.
    if (agentID) {
        turn.agentID = agentID;
        turn.agentType = "Explore";
    }
    turn.branch = index % 50 == 0 ? "feature/long-branch-name" : "main";
    return turn;
}

// Builds a session whose parts agree where tests compare them. The four turns after the halfway
// point belong to run-1: turns 11 to 14 of 20, and the same four of 21, because the half is
// rounded down. Sessions under seven turns have fewer of them, such as turn 2 alone in a session
// of two.
inline SessionDetail sessionDetail(std::string id, int64_t turns, size_t toolCount = 3) {
    SessionDetail detail;
    detail.session.id = std::move(id);
    detail.session.project = "quendar-meter";
    detail.session.branch = "main";
    detail.session.title = "Tighten the scan coordinator's retry path";
    detail.session.startedAt = kScreensNow;
    detail.session.lastActive = kScreensNow + turns * 45'000;
    detail.session.model = ModelInfo{"claude-sonnet-4-5", "Sonnet 4.5", ModelProvider::anthropic, true};
    detail.session.turns = turns;
    // A fixed figure, not the sum of the turns' costs, unlike the token totals below.
    detail.session.cost = 1.2345;
    for (int64_t index = 1; index <= turns; ++index) {
        const bool agent = index > turns / 2 && index <= turns / 2 + 4;
        detail.turns.push_back(turnAt(index, agent ? std::optional<std::string>("run-1") : std::nullopt,
                                      index % 3 == 0 ? std::vector<std::string>{"Read", "Read", "mcp__github__create_issue"}
                                                     : std::vector<std::string>{"Edit"}));
    }
    for (const TurnPoint& turn : detail.turns) {
        detail.session.tokens.input += turn.tokens.input;
        detail.session.tokens.output += turn.tokens.output;
        detail.session.tokens.cacheRead += turn.tokens.cacheRead;
        detail.session.tokens.cacheWrite5m += turn.tokens.cacheWrite5m;
    }
    // Counts fall by three from 40: 40, 37, 34 and so on, down to 7 for the twelfth tool. They
    // stay above zero up to 14 tools. The second tool has the MCP name, so a detail with fewer
    // than two tools has none.
    for (size_t index = 0; index < toolCount; ++index)
        detail.tools.push_back({index == 1 ? "mcp__github__create_issue" : "Tool" + std::to_string(index),
                                static_cast<int64_t>(40 - index * 3)});
    if (turns > 4) {
        // turns / 3 is used as a zero-based position, so it points at the turn numbered one
        // higher. With 20 turns it is 6, which puts the compaction one millisecond before turn 7.
        detail.compactions.push_back({turns / 3, detail.turns[static_cast<size_t>(turns / 3)].timestamp - 1, 150'000});
        AgentRunRow run;
        run.id = "run-1";
        run.type = "Explore";
        run.turns = 4;
        run.duration = 249;
        run.cost = 0.42;
        run.status = "completed";
        detail.agentRuns.push_back(run);
        // Copied from the first run, so it also claims 4 turns, yet no turn carries run-2:
        // choosing it gives an empty turn list. Its missing status and cost provide the unknown
        // case.
        AgentRunRow other = run;
        other.id = "run-2";
        other.type = "Plan";
        other.status.reset();
        other.cost.reset();
        detail.agentRuns.push_back(other);
    }
    return detail;
}

}  // namespace quendar::app::test
