#include "Settings/ScanSummaryText.h"

#include "Support/Fmt.h"

namespace quendar::app {

namespace {

std::string files(int64_t count) { return count == 1 ? "file" : "files"; }

}  // namespace

std::string ScanSummaryText::shortText(const ScanSummary& summary) {
    const int64_t changed = summary.newFiles + summary.updatedFiles;
    if (changed <= 0 && summary.turnsAdded <= 0) return "Up to date";
    std::string text = summary.newFiles > 0 ? std::to_string(summary.newFiles) + " new " + files(summary.newFiles)
                                            : std::to_string(changed) + " updated " + files(changed);
    return text + ", " + Fmt::integer(summary.turnsAdded) + " turns";
}

std::string ScanSummaryText::longText(const ScanSummary& summary) {
    return std::to_string(summary.newFiles) + " new, " + std::to_string(summary.updatedFiles) + " updated, " +
           std::to_string(summary.unchangedFiles) + " unchanged files" + std::string(Fmt::middleDot) +
           std::to_string(summary.turnsAdded) + " turns added, " + std::to_string(summary.turnsUpdated) + " updated" +
           std::string(Fmt::middleDot) + std::to_string(summary.sessionsTouched) + " sessions" +
           std::string(Fmt::middleDot) + Fmt::decimal(summary.duration, 1, 1) + " s";
}

double ScanStatusText::fraction(const std::optional<ScanProgress>& progress) {
    return progress ? progress->fraction() : 0.0;
}

std::string ScanStatusText::running(const std::optional<ScanProgress>& progress) {
    if (!progress) return "Scanning\u2026";
    return "Scanning " + Fmt::percent(fraction(progress), 0);
}

std::string ScanStatusText::finished(const ScanSummary& summary) {
    return ScanSummaryText::shortText(summary) + " · Updated " + Fmt::timeWithSeconds(summary.finishedAt);
}

}  // namespace quendar::app
