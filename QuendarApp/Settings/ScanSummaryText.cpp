/*
 * Turns scan records into display strings: one pair of functions words a finished scan, the other
 * functions give its progress and the toolbar's status line. The status line is built on the short
 * summary, so a change to that wording also shows in the toolbar.
 */
#include "Settings/ScanSummaryText.h"

#include "Support/Fmt.h"

namespace quendar::app {

std::string ScanSummaryText::shortText(const ScanSummary& summary) {
    const int64_t changed = summary.newFiles + summary.updatedFiles;
    if (changed <= 0 && summary.turnsAdded <= 0) return "Up to date";
    // New files take precedence and updated ones are then left out: 2 new and 3 updated reads "2
    // new files", 0 new and 3 updated reads "3 updated files". Turns added without a counted file
    // read "0 updated files".
    const int64_t files = summary.newFiles > 0 ? summary.newFiles : changed;
    const char* kind = summary.newFiles > 0 ? " new " : " updated ";
    return std::to_string(files) + kind + (files == 1 ? "file" : "files") + ", " + Fmt::integer(summary.turnsAdded) +
           " turns";
}

std::string ScanSummaryText::longText(const ScanSummary& summary) {
    using std::to_string;
    return to_string(summary.newFiles) + " new, " + to_string(summary.updatedFiles) + " updated, " +
           to_string(summary.unchangedFiles) + " unchanged files" + std::string(Fmt::middleDot) +
           to_string(summary.turnsAdded) + " turns added, " + to_string(summary.turnsUpdated) + " updated" +
           std::string(Fmt::middleDot) + to_string(summary.sessionsTouched) + " sessions" +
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
