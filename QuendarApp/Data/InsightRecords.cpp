/*
 * Turns insight severities into text and back, and computes the hashes of an insight, its action
 * and its destination.
 */
#include "Data/InsightRecords.h"

namespace quendar::app {

std::string_view toString(InsightSeverity severity) {
    switch (severity) {
    case InsightSeverity::info: return "info";
    case InsightSeverity::notice: return "notice";
    case InsightSeverity::warning: return "warning";
    }
    return "info";
}

std::optional<InsightSeverity> parseInsightSeverity(std::string_view text) {
    // Parsing searches with the same function that writes the text, so the two cannot disagree;
    // the match is exact, including case.
    for (InsightSeverity severity : kAllInsightSeverities)
        if (toString(severity) == text) return severity;
    return std::nullopt;
}

size_t InsightDestination::hashValue() const {
    RecordHasher hasher;
    hasher.add(static_cast<int>(kind_));
    // Other kinds carry an empty id, so equal destinations still hash equally.
    if (kind_ == Kind::session) hasher.add(sessionID_);
    return hasher.value();
}

size_t InsightAction::hashValue() const { return RecordHasher().add(destination, range, models, project).value(); }

size_t Insight::hashValue() const {
    return RecordHasher().add(id, severity, title, detail, figure, action, evidence).value();
}

}  // namespace quendar::app
