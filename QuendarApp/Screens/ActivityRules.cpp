/*
 * Words the activity figures for display, without keeping state or touching widgets. The tile
 * builder draws on the small formatters before it, so a day count or a ratio reads the same
 * wherever it is used. Time-zone handling stands apart: one function names the zone and another
 * derives the filter for a new choice.
 */
#include "Screens/ActivityRules.h"

#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <algorithm>

namespace quendar::app::ActivityRules {

namespace {
const QString kVersus = QStringLiteral("vs previous period");
}  // namespace

QString zoneName(TimeZoneChoice choice, const core::TimeZone& localZone, int64_t nowMillis) {
    // UTC is settled before the local zone is consulted. For local time the instant matters, since
    // the abbreviation can differ between summer and winter.
    if (choice == TimeZoneChoice::utc) return QStringLiteral("UTC");
    const std::string abbreviation = localZone.abbreviation(nowMillis);
    return QStringLiteral("local time (") + qtText(abbreviation.empty() ? localZone.identifier() : abbreviation) + QLatin1Char(')');
}

QString dayCount(int64_t days) { return QString::number(days) + (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days")); }

QString activeDaysValue(const ActivityData& data) {
    return QString::number(data.activeDays) + QStringLiteral(" of ") + QString::number(data.calendarDays);
}

QString activeDaysFootnote(const ActivityData& data) {
    // The divisor is at least 1, so an empty range gives 0 / 1 = 0 rather than a division by zero.
    // 12 active days of 30 give 0.4, shown as 40%.
    const double share = static_cast<double>(data.activeDays) / static_cast<double>(std::max<int64_t>(data.calendarDays, 1));
    return qtText(Fmt::percent(share, 0)) + QStringLiteral(" of days in range");
}

std::array<StatTileContent, 4> streakTiles(const ActivityData& data, const core::ZoneClock& clock) {
    std::array<StatTileContent, 4> tiles;
    tiles[0].title = QStringLiteral("Active days");
    tiles[0].value = activeDaysValue(data);
    tiles[0].footnote = activeDaysFootnote(data);
    tiles[1].title = QStringLiteral("Current streak");
    tiles[1].value = dayCount(data.currentStreak);
    tiles[1].footnote = QStringLiteral("Consecutive active days");
    tiles[2].title = QStringLiteral("Longest streak");
    tiles[2].value = dayCount(data.longestStreak);
    tiles[2].footnote = QStringLiteral("In the last 12 months");
    tiles[3].title = QStringLiteral("Busiest day");
    if (data.busiestDay) {
        tiles[3].value = qtText(Fmt::dayMonth(data.busiestDay->day, clock));
        tiles[3].footnote = qtText(Fmt::integer(data.busiestDay->turns)) + QStringLiteral(" turns \u00B7 ") + qtText(Fmt::currency(data.busiestDay->cost));
    } else {
        // Without a busiest day the value is a placeholder and the footnote keeps its default.
        tiles[3].value = qtText(Fmt::noValue);
    }
    for (StatTileContent& tile : tiles) tile.comparisonLabel = kVersus;
    return tiles;
}

UsageFilter withTimeZone(const UsageFilter& filter, TimeZoneChoice choice) {
    // Works on a copy, so the caller's filter and its other settings stay as they were.
    UsageFilter changed = filter;
    changed.timeZone = choice;
    return changed;
}

}  // namespace quendar::app::ActivityRules
