#include "Support/SeriesVisibility.h"

#include <algorithm>

namespace quendar::app {

SeriesVisibility SeriesVisibility::toggling(const QString& key, const QStringList& offered) const {
    SeriesVisibility seen = *this;
    // Offered keys all recorded as hidden all show (see visible), so a press acts on what shows.
    const bool allHidden =
        !offered.isEmpty() && std::all_of(offered.begin(), offered.end(), [&](const QString& each) { return hidden.contains(each); });
    if (allHidden)
        for (const QString& each : offered) seen.hidden.remove(each);
    if (seen.hidden.contains(key)) {
        seen.hidden.remove(key);
        return seen;
    }
    SeriesVisibility candidate = seen;
    candidate.hidden.insert(key);
    for (const QString& offeredKey : offered) {
        if (!candidate.hidden.contains(offeredKey)) return candidate;
    }
    return seen;
}

QStringList SeriesVisibility::visible(const QStringList& offered) const {
    QStringList shown;
    for (const QString& key : offered) {
        if (!hidden.contains(key)) shown.append(key);
    }
    return shown.isEmpty() ? offered : shown;
}

}  // namespace quendar::app
