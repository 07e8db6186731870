#pragma once
// The texts of a scan: the short and long summaries of a finished scan, and what the toolbar's
// scan control says in each state of the model's scan.

#include <optional>
#include <string>

#include "Data/ScanRecords.h"
#include "Model/ScanState.h"

namespace quendar::app {

struct ScanSummaryText {
    ScanSummaryText() = delete;

    // "Up to date", "1234 new files, 1,234 turns", "1 updated file, 1 turns": the file count in
    // plain digits with its own singular, the turns grouped and always "turns".
    static std::string shortText(const ScanSummary& summary);
    // "0 new, 3 updated, 1200 unchanged files · 5 turns added, 2 updated · 1 sessions · 2.5 s":
    // every count in plain digits, every noun plural.
    static std::string longText(const ScanSummary& summary);
};

// The status beside the "Scan now" button.
struct ScanStatusText {
    ScanStatusText() = delete;

    // Of the progress ring: by bytes when their total is known, else by files, else 0.
    static double fraction(const std::optional<ScanProgress>& progress);
    // "Scanning…" before the first report, then "Scanning 42%".
    static std::string running(const std::optional<ScanProgress>& progress);
    // The short summary and " · Updated " with the finish time to the second, dated when it lies
    // on a day before that of `nowMillis`.
    static std::string finished(const ScanSummary& summary, int64_t nowMillis);
};

}  // namespace quendar::app
