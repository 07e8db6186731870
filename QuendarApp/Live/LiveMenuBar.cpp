// The menu bar's figures: today against a typical day, the five-hour window, fourteen days and
// the budgets, over all models, projects and branches.

#include <cmath>

#include "Analyses/BurnRate.h"
#include "Live/LiveProvider.h"
#include "Live/MenuBarMapping.h"

namespace quendar::app {

namespace {

constexpr size_t kRecentDays = 14;

}  // namespace

// Adds the average cost of the hours already over and the elapsed part of the current one, then
// divides by the whole day. With costs of 2, 4 and 2 at hours 9, 10 and 11, the share at 10:30 is
// (2 + 4 * 30 / 60) / 8 = 0.5.
double MenuBarMapping::shareByNow(const core::HourlyProfile& profile, int64_t now, const core::ZoneClock& calendar) {
    const int hour = calendar.localHour(now);
    int64_t intoHour = calendar.wallMillis(now) % core::ZoneClock::millisPerHour;
    // The remainder takes the sign of the dividend, so wall times before 1970 come out negative:
    // -600000 becomes 3000000, minute 50.
    if (intoHour < 0) intoHour += core::ZoneClock::millisPerHour;
    const int64_t minute = intoHour / core::ZoneClock::millisPerMinute;

    double total = 0;
    for (const core::HourlyBucket& bucket : profile.buckets) total += bucket.averageCost;
    // Written as a negation so that a total that is not a number also returns 0 instead of
    // reaching the division.
    if (profile.buckets.empty() || !(total > 0)) return 0;

    double reached = 0;
    for (const core::HourlyBucket& bucket : profile.buckets) {
        if (bucket.hour < hour) reached += bucket.averageCost;
        else if (bucket.hour == hour) reached += bucket.averageCost * static_cast<double>(minute) / 60.0;
    }
    return reached / total;
}

MenuBarData LiveProvider::menuBar(TimeZoneChoice timeZone, std::stop_token stop) {
    UsageFilter standard = UsageFilter::standard();
    standard.timeZone = timeZone;
    const LiveQuery query = resolve(standard, currentMillis(), stop);
    const LiveMonthContext month = monthContext(query, stop);

    // Reaches back fourteen days before today, so the range spans fifteen dates. The typical day
    // uses the fourteen before today; the chart takes the last fourteen rows, today included. On
    // the 15th that means the 1st to the 14th and the 2nd to the 15th.
    const CalendarDay start = query.today.adding(-static_cast<int64_t>(kRecentDays), query.calendar);
    const std::vector<core::DailyUsage> rows = ask(stop, [&](core::UsageService& usage) {
        return usage.daily(LiveConvert::daysFilter(start, query.today), query.timeZone);
    });
    const std::vector<core::DailyUsage> recent(rows.size() > kRecentDays ? rows.end() - kRecentDays : rows.begin(),
                                               rows.end());
    std::vector<double> previousCosts;
    // Today is left out because a part day would pull the median down.
    for (const core::DailyUsage& row : rows)
        if (CalendarDay::from(row.date) < query.today) previousCosts.push_back(row.usage.cost);

    // Thirty whole days ending yesterday, so today's unfinished hours do not bend the hourly
    // profile.
    const core::UsageFilter lastMonth = LiveConvert::daysFilter(query.today.adding(-30, query.calendar),
                                                                query.today.adding(-1, query.calendar));
    const core::HourlyProfile profile = ask(stop, [&](core::UsageService& usage) {
        return usage.hourly(lastMonth, core::HourlyAveraging::activeDays, currentMillis(), query.timeZone);
    });
    const std::optional<core::BurnWindow> window =
        ask(stop, [&](core::UsageService& usage) { return usage.burnRate(query.now); });

    core::UsageMeasure today;
    // Searched from the newest row, where today's would be. Without one, today keeps its
    // default-constructed measure.
    for (auto row = recent.rbegin(); row != recent.rend(); ++row) {
        if (CalendarDay::from(row->date) == query.today) {
            today = row->usage;
            break;
        }
    }
    const double share = MenuBarMapping::shareByNow(profile, query.now, query.calendar);
    const double typical = TypicalDay::median(previousCosts);
    const double reachedShare = share <= 0 ? 0 : (share > 1 ? 1 : share);

    MenuBarData data;
    data.now = query.now;
    data.todayCost = today.cost;
    data.typicalDayCost = typical;
    // A share of 0.25 and a typical day of 8 give 2. Without an hourly profile the share is 0, and
    // so is this figure.
    data.typicalByNow = reachedShare * typical;
    data.todayTurns = today.turns;
    if (window) data.window = BurnWindow{window->start, window->end, window->usage.cost, window->usage.tokens.total()};
    data.lastFourteenDays = LiveConvert::days(recent);
    data.budget = month.snapshot;
    return data;
}

}  // namespace quendar::app
