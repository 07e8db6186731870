#pragma once
// The rules of the pricing pane's table: how a rate is shown and read back in the display
// locale, its columns, and the rows after adding or removing.

#include <QLocale>
#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Data/PriceRecords.h"

namespace quendar::app {

struct RateText {
    RateText() = delete;

    // The display locale of figures ("C" reads as en_US).
    static QLocale locale();
    // Between 2 and 4 fraction digits, grouped: 3.50, 0.1235, 1,234.00.
    static QString format(double rate, const QLocale& locale = RateText::locale());
    // A number in the locale's form (grouping allowed); nothing for text that is not a finite number.
    static std::optional<double> parse(const QString& text, const QLocale& locale = RateText::locale());
};

struct PriceEditing {
    PriceEditing() = delete;

    // The table's columns in order: their field names and titles.
    static const std::vector<std::string>& columns();
    static QString columnTitle(size_t column);

    // A row for the user to fill: a fresh id, "new-model", every rate 0.
    static PriceEntry newEntry();
    static std::vector<PriceEntry> removing(const std::vector<PriceEntry>& entries, const std::set<Uuid>& selection);

    // The rate of a rate column (1 to 5) of a row, and a copy of the row with it replaced.
    static double rate(const PriceEntry& entry, size_t column);
    static PriceEntry withRate(PriceEntry entry, size_t column, double rate);
};

}  // namespace quendar::app
