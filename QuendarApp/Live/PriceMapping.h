#pragma once
// Between the core's price list and the editable rows of the pricing pane: rows get an identity
// derived from their pattern, labels (which the pane does not show) survive a save by pattern,
// and the list's effective date is shown as its month and year.

#include <string>
#include <string_view>
#include <vector>

#include "Data/PriceRecords.h"
#include "Foundation/LocalDate.h"
#include "Foundation/PriceBook.h"

namespace quendar::app {

struct PriceMapping {
    PriceMapping() = delete;

    // One row per entry in order, its id the stable id of its pattern; labels are dropped.
    static PriceBook book(const core::PriceBook& book);

    // The rows as a core list, in order: patterns trimmed of white space, rates as typed (their
    // validation is the caller's), each label taken from the current entry of exactly that
    // pattern (the first of repeats), the current effective date kept. Row ids are not read.
    static core::PriceBook coreBook(const std::vector<PriceEntry>& entries, const core::PriceBook& current);

    // The month and year of the day in the display locale and that locale's own calendar:
    // "November 2026" in en_US, "novembre 2026" in fr_FR, the Buddhist year in th_TH.
    static std::string dateText(const core::LocalDate& date);
    static std::string dateText(const core::LocalDate& date, std::string_view localeId);
};

}  // namespace quendar::app
