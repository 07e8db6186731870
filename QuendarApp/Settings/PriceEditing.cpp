/*
 * Turns rates into locale text and back, and edits price rows as plain values. Columns are
 * addressed by index: 0 is the pattern, 1 to 5 are the rates, so the names, the titles and both
 * switches must keep the same order. Row edits return new values, which the caller has to store.
 */
#include "Settings/PriceEditing.h"

#include <cmath>

#include "Support/DisplayLocale.h"

namespace quendar::app {

QLocale RateText::locale() { return displayLocale(); }

QString RateText::format(double rate, const QLocale& locale) {
    QString text = locale.toString(rate, 'f', 4);
    // Drop the third and fourth fraction digits while they are zeros.
    const QString point = locale.decimalPoint();
    const qsizetype dot = text.lastIndexOf(point);
    // Infinity and NaN come out without a decimal point, so there is nothing to trim.
    if (dot < 0) return text;
    // For 3.5000 the point is at 1, so keep falls from 6 to 4, giving 3.50; 0.1250 stops at 5,
    // giving 0.125.
    qsizetype keep = text.size();
    // A locale's zero can take two UTF-16 units, hence the steps of zero.size().
    const QString zero = locale.zeroDigit();
    while (keep > dot + point.size() + 2 && text.mid(keep - zero.size(), zero.size()) == zero) keep -= zero.size();
    return text.left(keep);
}

std::optional<double> RateText::parse(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

const std::vector<std::string>& PriceEditing::columns() {
    static const std::vector<std::string> names = {"pattern", "input", "output", "cacheRead", "cacheWrite5m",
                                                   "cacheWrite1h"};
    return names;
}

QString PriceEditing::columnTitle(size_t column) {
    static const char* const titles[] = {"Match", "Input", "Output", "Cache read", "5m write", "1h write"};
    return column < std::size(titles) ? QString::fromLatin1(titles[column]) : QString();
}

PriceEntry PriceEditing::newEntry() { return PriceEntry{Uuid::random(), "new-model", 0, 0, 0, 0, 0}; }

std::vector<PriceEntry> PriceEditing::removing(const std::vector<PriceEntry>& entries,
                                               const std::set<Uuid>& selection) {
    std::vector<PriceEntry> kept;
    for (const PriceEntry& entry : entries) {
        // Matching by id keeps apart rows that share a pattern.
        if (!selection.contains(entry.id)) kept.push_back(entry);
    }
    return kept;
}

double PriceEditing::rate(const PriceEntry& entry, size_t column) {
    switch (column) {
        case 1:
            return entry.input;
        case 2:
            return entry.output;
        case 3:
            return entry.cacheRead;
        case 4:
            return entry.cacheWrite5m;
        case 5:
            return entry.cacheWrite1h;
        default:
            return 0;
    }
}

// Changes its own copy; a column outside 1 to 5 returns the row unchanged, where rate() gives 0.
PriceEntry PriceEditing::withRate(PriceEntry entry, size_t column, double rate) {
    switch (column) {
        case 1:
            entry.input = rate;
            break;
        case 2:
            entry.output = rate;
            break;
        case 3:
            entry.cacheRead = rate;
            break;
        case 4:
            entry.cacheWrite5m = rate;
            break;
        case 5:
            entry.cacheWrite1h = rate;
            break;
        default:
            break;
    }
    return entry;
}

}  // namespace quendar::app
