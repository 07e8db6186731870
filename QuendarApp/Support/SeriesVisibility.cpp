/*
 * Works on copies: toggling hands back a new state or the old one, and the receiver never changes.
 */
#include "Support/SeriesVisibility.h"

namespace quendar::app {

SeriesVisibility SeriesVisibility::toggling(const QString& key, const QStringList& offered) const {
    if (hidden.contains(key)) {
        SeriesVisibility shown = *this;
        shown.hidden.remove(key);
        return shown;
    }
    SeriesVisibility candidate = *this;
    candidate.hidden.insert(key);
    // One offered key still shown is enough: with a and b offered and a hidden, hiding b finds
    // none and changes nothing.
    for (const QString& offeredKey : offered) {
        if (!candidate.hidden.contains(offeredKey)) return candidate;
    }
    return *this;
}

QStringList SeriesVisibility::visible(const QStringList& offered) const {
    QStringList shown;
    for (const QString& key : offered) {
        if (!hidden.contains(key)) shown.append(key);
    }
    return shown.isEmpty() ? offered : shown;
}

}  // namespace quendar::app
