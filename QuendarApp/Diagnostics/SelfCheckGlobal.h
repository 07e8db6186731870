#pragma once
// The self-check's checks beyond the filter scenarios, in a fixed order because the later groups
// change what they run against: the menu-bar figures, one session in detail, the users of single
// tools (with the clean-up), then scanning, prices, budgets, exports and files. A failed assertion
// is a result; a provider error ends the run, except the errors the two probes expect.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Data/DashboardProviding.h"
#include "Diagnostics/CheckResult.h"

namespace quendar::app {

class SelfCheckGlobal {
public:
    // `catalog` is the suite's; no check reads it.
    SelfCheckGlobal(DashboardProviding& provider, Catalog catalog);

    std::vector<CheckResult> run();

    // The standard filter over all time.
    static UsageFilter allTime();

    // The text cut at every line break (LF, VT, FF, CR, NEL, LS, PS), empty pieces dropped.
    static std::vector<std::string_view> lines(std::string_view text);
    // "export <kind> CSV has a header": a first line with a comma, and a final line break.
    static bool csvHasHeader(std::string_view text);
    // Parses as JSON whose top level is an array or an object.
    static bool jsonParses(std::string_view text);

private:
    std::vector<CheckResult> menuBar();
    std::vector<CheckResult> sessionDetail();
    std::vector<CheckResult> toolDrillDown();
    std::vector<CheckResult> cleanUp();
    std::vector<CheckResult> scanning();
    std::vector<CheckResult> prices();
    std::vector<CheckResult> budgets();
    std::vector<CheckResult> exports();
    std::vector<CheckResult> files();

    // Sums over the all-time overview's days.
    int64_t turnTotal();
    double costTotal();

    DashboardProviding& provider_;
    Catalog catalog_;
};

}  // namespace quendar::app
