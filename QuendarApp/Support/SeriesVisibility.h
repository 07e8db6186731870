#pragma once
// Which series of one chart the user has hidden from its legend, with the two rules that keep a
// chart from going blank: the last shown series cannot be hidden, and a chart whose offered series
// are all recorded as hidden shows them all.

#include <QHashFunctions>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quendar::app {

struct SeriesVisibility {
    QSet<QString> hidden;

    static SeriesVisibility allVisible() { return {}; }

    // Shows a hidden key; hides a shown one unless that would leave no offered key shown (then
    // nothing changes). Hidden keys that are not offered are kept.
    SeriesVisibility toggling(const QString& key, const QStringList& offered) const;
    // The offered keys that are not hidden, in order; all of them when that leaves none.
    QStringList visible(const QStringList& offered) const;

    friend bool operator==(const SeriesVisibility&, const SeriesVisibility&) = default;
};

inline size_t qHash(const SeriesVisibility& visibility, size_t seed = 0) { return qHash(visibility.hidden, seed); }

}  // namespace quendar::app
