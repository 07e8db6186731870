/*
 * Folds the typed text once, when the query is made, and the candidate at every match, through the
 * same steps, so a plain byte search can compare them.
 */
#include "Support/SearchQuery.h"

#include <QString>

#include "Foundation/Unicode.h"

namespace quendar::app {

std::string_view SearchQuery::trimmedBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string SearchQuery::folded(std::string_view text) {
    const std::string lower = core::unicode::lowercased(text);
    return QString::fromStdString(lower).normalized(QString::NormalizationForm_C).toStdString();
}

SearchQuery::SearchQuery(std::string_view typed) {
    const std::string_view trimmed = trimmedBlanks(typed);
    // Text that is only blanks leaves the needle empty, which matches takes as no filter.
    if (!trimmed.empty()) needle_ = folded(trimmed);
}

bool SearchQuery::matches(std::string_view candidate) const {
    if (needle_.empty()) return true;
    return folded(candidate).find(needle_) != std::string::npos;
}

}  // namespace quendar::app
