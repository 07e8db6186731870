// The menu-bar figures of a demo query: every turn of the universe in the query's zone, whatever
// the filter's range and choices.

#include <algorithm>

#include "Demo/DemoQuery.h"

namespace quendar::app {

namespace {

constexpr int64_t kWindowMillis = 18000 * 1000;    // five hours
constexpr int64_t kLookBackMillis = 36000 * 1000;  // ten hours

}  // namespace

MenuBarData DemoQuery::menuBar(const BudgetSettings& settings) const {
    MenuBarData data;
    data.now = universe_->now;
    // Both ends are days counted back from today and both are included: 14 and 1 give the fourteen
    // whole days up to yesterday, leaving out today's unfinished one.
    auto daysBack = [this](int64_t first, int64_t last) {
        return ResolvedRange{today_.adding(-first, clock_), today_.adding(-last, clock_)};
    };

    const ResolvedRange fortnight = daysBack(14, 1);
    std::vector<double> costs;
    for (const DailyUsage& row : daily(allTurns(fortnight), fortnight)) costs.push_back(row.cost);
    data.typicalDayCost = TypicalDay::median(costs);

    // The share of the last 30 days' cost spent before this time of day, clamped to 0...1.
    const ResolvedRange month = daysBack(30, 1);
    const DemoTurns monthTurns = allTurns(month);
    const double total = totalCost(monthTurns);
    double share = 0;
    if (total > 0) {
        // Time passed since today began. A past turn counts as early when it falls within the same
        // span of its own day: ten hours in, one at 9 h 59 min counts and one at exactly 10 h does
        // not.
        const int64_t since = universe_->now - today_.start(clock_);
        DemoTurns early;
        for (const DemoTurn* turn : monthTurns)
            if (turn->timestamp < CalendarDay::at(turn->timestamp, clock_).start(clock_) + since) early.push_back(turn);
        share = totalCost(early) / total;
    }
    share = share <= 0 ? 0 : std::min(share, 1.0);
    // With a typical day of 20 and a share of 0.4, 8 would be usual by now.
    data.typicalByNow = share * data.typicalDayCost;

    const DemoTurns todays = allTurns(ResolvedRange{today_, today_});
    data.todayCost = totalCost(todays);
    data.todayTurns = static_cast<int64_t>(todays.size());

    DemoTurns recent;
    for (const DemoTurn& turn : universe_->turns)
        if (universe_->now - kLookBackMillis < turn.timestamp && turn.timestamp <= universe_->now) recent.push_back(&turn);
    std::stable_sort(recent.begin(), recent.end(),
                     [](const DemoTurn* a, const DemoTurn* b) { return a->timestamp < b->timestamp; });
    // A window is shown only while the latest turn is less than five hours old.
    if (!recent.empty() && universe_->now - recent.back()->timestamp < kWindowMillis) {
        int64_t start = recent.front()->timestamp;
        // The oldest recent turn opens a window, and the first turn five hours or more after a
        // start opens the next. Turns at 0, 2 and 6 hours leave the start at 6. This needs the
        // ascending order made above.
        for (const DemoTurn* turn : recent)
            if (turn->timestamp - start >= kWindowMillis) start = turn->timestamp;
        BurnWindow window{start, start + kWindowMillis, 0, 0};
        DemoTurns inWindow;
        for (const DemoTurn* turn : recent)
            if (turn->timestamp >= start) inWindow.push_back(turn);
        window.cost = totalCost(inWindow);
        window.tokens = summed(inWindow).total();
        data.window = window;
    }

    // Unlike the ranges above, this one includes today.
    const ResolvedRange lastFourteen = daysBack(13, 0);
    data.lastFourteenDays = daily(allTurns(lastFourteen), lastFourteen);
    data.budget = BudgetSnapshot{data.todayCost, settings.dailyBudget, spend(monthToDate()), settings.monthlyBudget};
    return data;
}

}  // namespace quendar::app
