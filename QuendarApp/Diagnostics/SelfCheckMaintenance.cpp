// The global checks that change what they run against: clean-up, scanning, prices, budgets,
// exports (read only, but after the others) and files.
#include "Diagnostics/SelfCheckGlobal.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "Foundation/JsonSupport.h"
#include "Foundation/Saturating.h"
#include "Support/Uuid.h"

namespace quendar::app {

namespace {

// An unset budget reads "absent" in the detail text, so it can't be mistaken for a budget of 0.
std::string optionalAmount(const std::optional<double>& amount) {
    return amount ? Check::number(*amount) : std::string("absent");
}

std::string describeSetting(const BudgetSettings& settings) {
    return "dailyBudget: " + optionalAmount(settings.dailyBudget) +
           ", monthlyBudget: " + optionalAmount(settings.monthlyBudget) +
           ", alertAt80: " + (settings.alertAt80 ? "true" : "false") +
           ", alertAt100: " + (settings.alertAt100 ? "true" : "false");
}

std::string describeSetting(const PlanSettings& plan) {
    return "plan: " + std::string(toString(plan.plan)) + ", monthlyPrice: " + Check::number(plan.monthlyPrice) +
           ", customName: \"" + plan.customName + "\"";
}

// The UTF-8 length of a line break starting at `at`, or 0.
size_t lineBreakAt(std::string_view text, size_t at) {
    // `at` must lie inside the text, since this reads a byte without a bounds check. The longer
    // comparisons below need no such care: substr() cuts off at the end of the text, and a shorter
    // piece simply doesn't match.
    const auto byte = static_cast<unsigned char>(text[at]);
    // Line feed, vertical tab, form feed and carriage return. A CR LF pair therefore counts as two
    // breaks of one byte each.
    if (byte >= 0x0A && byte <= 0x0D) return 1;
    // U+0085 (next line) in UTF-8; the line below matches U+2028 and U+2029, the line and
    // paragraph separators.
    if (text.substr(at, 2) == "\xC2\x85") return 2;
    if (text.substr(at, 3) == "\xE2\x80\xA8" || text.substr(at, 3) == "\xE2\x80\xA9") return 3;
    return 0;
}

bool endsWithLineBreak(std::string_view text) {
    // Tries the last one, two and three bytes, and accepts a tail only when a single break fills
    // it exactly. For text ending in C2 85, length 1 sees 85 and finds nothing, then length 2
    // matches. Empty text never enters the loop and gives false.
    for (size_t length = 1; length <= 3 && length <= text.size(); ++length)
        if (lineBreakAt(text, text.size() - length) == length) return true;
    return false;
}

}  // namespace

// The pieces are views into `text`, so the caller must keep that string alive while using them;
// exports() holds its tables in named strings for this reason. Empty lines are dropped:
// "a\r\n\r\nb" gives "a" and "b". Breaks inside quoted CSV fields split too, because quotes are
// not looked at.
std::vector<std::string_view> SelfCheckGlobal::lines(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t at = 0; at < text.size();) {
        if (const size_t length = lineBreakAt(text, at)) {
            if (at > start) pieces.push_back(text.substr(start, at - start));
            at += length;
            start = at;
        } else {
            ++at;
        }
    }
    // The last line counts even without a closing break.
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

bool SelfCheckGlobal::csvHasHeader(std::string_view text) {
    const std::vector<std::string_view> textLines = lines(text);
    // The first non-empty line stands for the header and needs a comma, so a table with a single
    // column would fail. A header without any rows passes as long as the text ends in a line
    // break.
    return !textLines.empty() && textLines.front().find(',') != std::string_view::npos && endsWithLineBreak(text);
}

bool SelfCheckGlobal::jsonParses(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value instead of throwing. A
    // bare scalar such as 5 or null parses but is refused below, since an export has to be an
    // array or an object.
    const core::json::Json parsed = core::json::Json::parse(text, nullptr, false);
    return !parsed.is_discarded() && (parsed.is_array() || parsed.is_object());
}

// Asks the provider anew on every call, so two calls around an operation show what that operation
// changed.
int64_t SelfCheckGlobal::turnTotal() {
    int64_t total = 0;
    for (const DailyUsage& day : provider_.overview(allTime(), {}).days) total = core::saturatingAdd(total, day.turns);
    return total;
}

double SelfCheckGlobal::costTotal() {
    double total = 0;
    for (const DailyUsage& day : provider_.overview(allTime(), {}).days) total += day.cost;
    return total;
}

std::vector<CheckResult> SelfCheckGlobal::cleanUp() {
    // Has to be read before the clean-up; forgetting missing files may not change the number of
    // turns already recorded.
    const int64_t before = turnTotal();
    const int64_t forgotten = provider_.cleanUpMissingFiles({});
    const int64_t after = turnTotal();
    return {
        Check::that("clean-up reports a count", forgotten >= 0),
        Check::equal("clean-up keeps usage history", after, before),
    };
}

// Expects a provider with exactly one existing log folder that holds no new turns; run against a
// folder with fresh logs, both the count and the check would differ.
std::vector<CheckResult> SelfCheckGlobal::scanning() {
    const ScanSummary summary = provider_.scanNow(false, [](const ScanProgress&) {}, {});
    const std::vector<std::filesystem::path> watched = provider_.watchedFolders({});
    return {
        Check::equal("scan of empty folder adds nothing", summary.turnsAdded, int64_t{0}),
        Check::equal("watched folders = the existing log folder", static_cast<int64_t>(watched.size()), int64_t{1}),
    };
}

std::vector<CheckResult> SelfCheckGlobal::prices() {
    // The cost and the rows are taken before any change, as the reference for both the doubling
    // and the reset.
    const double baseCost = costTotal();
    const std::vector<PriceEntry> starting = provider_.priceBook({}).entries;
    std::vector<PriceEntry> doubled = starting;
    for (PriceEntry& entry : doubled) {
        // All five rates have to be doubled. Cost is linear in them, so a base cost of 10 must
        // become 20; leaving one rate out would break that for usage billed at it.
        for (double* rate : {&entry.input, &entry.output, &entry.cacheRead, &entry.cacheWrite5m, &entry.cacheWrite1h})
            *rate *= 2;
    }
    provider_.updatePriceBook(doubled, {});
    const double doubledCost = costTotal();

    PriceEntry invalid;
    invalid.id = Uuid::random();
    invalid.input = -1;
    CheckResult rejected;
    // Three outcomes: a save that goes through fails the check with the detail "saved", a
    // ProviderError passes only if its kind is invalidPrices, and any other exception type leaves
    // the method.
    try {
        provider_.updatePriceBook({invalid}, {});
        rejected = Check::that("invalid prices are rejected", false, "saved");
    } catch (const ProviderError& error) {
        rejected = Check::that("invalid prices are rejected", error.kind() == ProviderError::Kind::invalidPrices);
    }

    // Undoes the doubling. The checks below compare with the state at the start, so they hold only
    // if the price book had its default rows when this method began.
    const std::vector<PriceEntry> reset = provider_.resetPriceBook({}).entries;
    const double resetCost = costTotal();
    return {
        Check::equal("doubled rates double all-time cost", doubledCost, 2 * baseCost),
        std::move(rejected),
        Check::equal("reset restores the default rows", static_cast<int64_t>(reset.size()),
                     static_cast<int64_t>(starting.size())),
        Check::equal("reset restores costs", resetCost, baseCost),
    };
}

std::vector<CheckResult> SelfCheckGlobal::budgets() {
    BudgetSettings written;
    written.dailyBudget = 12.5;
    written.monthlyBudget = 300;
    written.alertAt80 = true;
    written.alertAt100 = false;
    provider_.updateBudgetSettings(written, {});
    provider_.updatePlanSettings(PlanSettings{SubscriptionPlan::max5, 100, ""}, {});
    const auto [settings, plan] = provider_.budgetSettings({});
    // Read while the plan is still set at 100 a month, because the plan months checked below
    // depend on it; the next call clears the plan. The daily 12.5 and monthly 300 stay as written.
    const BudgetData budget = provider_.budget(UsageFilter::standard(), {});
    provider_.updatePlanSettings(PlanSettings{SubscriptionPlan::none, 0, ""}, {});
    const PlanSettings cleared = provider_.budgetSettings({}).second;

    // Exact comparison works here because 12.5 and 300 have exact binary forms. An absent budget
    // never equals a number, so a lost value fails.
    const bool settingsBack = settings.dailyBudget == 12.5 && settings.monthlyBudget == 300.0 && settings.alertAt80 &&
                              !settings.alertAt100;
    const bool planBack = plan.plan == SubscriptionPlan::max5 && plan.monthlyPrice == 100 && plan.customName.empty();
    // No plan months at all is already a failure; the loop can only turn the result to false.
    bool monthsCovered = !budget.planMonths.empty();
    for (const PlanMonth& month : budget.planMonths) {
        // A full month must cost the plan's price of 100, give or take rounding, while a partial
        // month may cost anything up to it: 48.39 passes for a partial month and fails for a full
        // one.
        const bool paidRight =
            month.isPartial ? month.paid <= 100.000000001 : std::fabs(month.paid - 100) < 0.000000001;
        if (!paidRight) monthsCovered = false;
    }
    return {
        Check::that("budget settings round-trip", settingsBack, describeSetting(settings)),
        Check::that("plan round-trips", planBack, describeSetting(plan)),
        Check::that("plan months cover the history", monthsCovered),
        Check::that("pay-as-you-go clears the plan", cleared.plan == SubscriptionPlan::none),
    };
}

std::vector<CheckResult> SelfCheckGlobal::exports() {
    const UsageFilter& standard = UsageFilter::standard();
    std::vector<CheckResult> results;
    for (const ExportKind kind : kAllExportKinds) {
        const std::string csv = provider_.exportTable(kind, standard, "", ExportFileFormat::csv, std::nullopt, {});
        const std::string json = provider_.exportTable(kind, standard, "", ExportFileFormat::json, std::nullopt, {});
        const std::string prefix = "export " + std::string(toString(kind));
        results.push_back(Check::that(prefix + " CSV has a header", csvHasHeader(csv)));
        results.push_back(Check::that(prefix + " JSON parses", jsonParses(json)));
    }

    const std::vector<SessionRow> rows = provider_.sessions(standard, "", {});
    // Without a session there is no id to search for or select, so the two checks below are left
    // out rather than failed.
    if (rows.empty()) return results;
    const std::string& probe = rows.front().id;
    // Searching for a full session id should leave one session, so two lines are expected: the
    // header and its row.
    const std::string searched = provider_.exportTable(ExportKind::sessions, standard, probe, ExportFileFormat::csv,
                                                       std::nullopt, {});
    results.push_back(Check::equal("sessions export honours search", static_cast<int64_t>(lines(searched).size()),
                                   int64_t{2}));

    const std::string full =
        provider_.exportTable(ExportKind::sessions, standard, "", ExportFileFormat::csv, std::nullopt, {});
    const std::string selection = provider_.exportTable(ExportKind::sessions, standard, "", ExportFileFormat::csv,
                                                        std::vector<std::string>{probe}, {});
    const std::vector<std::string_view> fullLines = lines(full);
    const std::vector<std::string_view> selectionLines = lines(selection);
    // front() on an empty vector is undefined, hence the guard. Two empty tables would have equal
    // headers, but the check also asks for two lines, so they still fail.
    const std::string_view fullHeader = fullLines.empty() ? std::string_view() : fullLines.front();
    const std::string_view selectionHeader = selectionLines.empty() ? std::string_view() : selectionLines.front();
    results.push_back(Check::that("selection export keeps the full export's columns",
                                  fullHeader == selectionHeader && selectionLines.size() == 2));
    return results;
}

std::vector<CheckResult> SelfCheckGlobal::files() {
    const DataLocations locations = provider_.dataLocations({});
    // The backup goes beside the database, and this method leaves it there.
    const std::filesystem::path target = locations.databaseURL.parent_path() / "backup.sqlite";
    provider_.backupDatabase(target, {});
    // The second backup has to replace the first.
    provider_.backupDatabase(target, {});
    std::error_code error;
    // This overload reports failure through `error` and returns the largest possible value, so
    // testing the size alone would pass for a missing file.
    const std::uintmax_t size = std::filesystem::file_size(target, error);
    return {
        Check::that("database size reported", locations.databaseBytes > 0),
        Check::that("backup written and replaceable", !error && size > 0),
    };
}

}  // namespace quendar::app
