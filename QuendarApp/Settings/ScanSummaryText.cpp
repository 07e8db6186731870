#include "Settings/ScanSummaryText.h"

#include "Support/Fmt.h"

namespace quendar::app {

std::string ScanSummaryText::shortText(const ScanSummary& summary) {
    const int64_t changed = summary.newFiles + summary.updatedFiles;
    if (changed <= 0 && summary.turnsAdded <= 0) return "Up to date";
    std::string text = summary.newFiles > 0 ? Fmt::counted(summary.newFiles, "new file", "new files")
                                            : Fmt::counted(changed, "updated file", "updated files");
    return text + ", " + Fmt::counted(summary.turnsAdded, "turn", "turns");
}

std::string ScanSummaryText::longText(const ScanSummary& summary) {
    return Fmt::integer(summary.newFiles) + " new, " + Fmt::integer(summary.updatedFiles) + " updated, " +
           Fmt::counted(summary.unchangedFiles, "unchanged file", "unchanged files") + std::string(Fmt::middleDot) +
           Fmt::counted(summary.turnsAdded, "turn", "turns") + " added, " + Fmt::integer(summary.turnsUpdated) + " updated" +
           std::string(Fmt::middleDot) + Fmt::counted(summary.sessionsTouched, "session", "sessions") +
           std::string(Fmt::middleDot) + Fmt::decimal(summary.duration, 1, 1) + " s";
}

double ScanStatusText::fraction(const std::optional<ScanProgress>& progress) {
    return progress ? progress->fraction() : 0.0;
}

std::string ScanStatusText::running(const std::optional<ScanProgress>& progress) {
    if (!progress) return "Scanning\u2026";
    return "Scanning " + Fmt::percent(fraction(progress), 0);
}

std::string ScanStatusText::finished(const ScanSummary& summary, int64_t nowMillis) {
    return ScanSummaryText::shortText(summary) + " · Updated " + Fmt::timeOnDayOf(summary.finishedAt, nowMillis, true);
}

}  // namespace quendar::app
