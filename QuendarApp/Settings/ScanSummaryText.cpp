#include "Settings/ScanSummaryText.h"

#include "Support/Fmt.h"

namespace quendar::app {

namespace {

// "1 file", "1,234 files": counts grouped as every other figure beside them is.
std::string counted(int64_t count, const char* one, const char* many) {
    return Fmt::integer(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string ScanSummaryText::shortText(const ScanSummary& summary) {
    const int64_t changed = summary.newFiles + summary.updatedFiles;
    if (changed <= 0 && summary.turnsAdded <= 0) return "Up to date";
    std::string text = summary.newFiles > 0 ? counted(summary.newFiles, "new file", "new files")
                                            : counted(changed, "updated file", "updated files");
    return text + ", " + counted(summary.turnsAdded, "turn", "turns");
}

std::string ScanSummaryText::longText(const ScanSummary& summary) {
    return Fmt::integer(summary.newFiles) + " new, " + Fmt::integer(summary.updatedFiles) + " updated, " +
           counted(summary.unchangedFiles, "unchanged file", "unchanged files") + std::string(Fmt::middleDot) +
           counted(summary.turnsAdded, "turn", "turns") + " added, " + Fmt::integer(summary.turnsUpdated) + " updated" +
           std::string(Fmt::middleDot) + counted(summary.sessionsTouched, "session", "sessions") +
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
