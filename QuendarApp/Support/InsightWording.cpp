/*
 * Turns a computed finding into the text and link shown for it. The entry point, `insight`, picks
 * a wording by the finding's kind, then adds the screen to open and a line saying which date
 * ranges the claim rests on. The wording functions read `metric`, `amount` and `baseline`
 * differently for each kind, and fall back to a vaguer sentence when an optional value is missing.
 * Nothing is kept between calls. The end of the code also maps kinds to stable names and back, and
 * hashes a finding.
 */
#include "Support/InsightWording.h"

#include <cmath>

#include "Support/Fmt.h"

namespace quendar::app {

namespace {

// Wording only: the peak share itself arrives in `metric`, so editing these hours changes the
// sentence and not what was counted.
const std::string kPeakHours = "weekdays 05:00\u201311:00 Pacific";

// Built by position in the functions below, so title and detail, both strings, can be swapped
// without a compile error.
struct Words {
    std::string title;
    std::string detail;
    std::optional<std::string> figure;
};

std::string percentText(double fraction) { return Fmt::percent(fraction, 0); }
std::string money(double dollars) { return Fmt::currency(dollars); }
std::string multiple(double value) { return Fmt::decimal(value, 1, 1) + "\u00D7"; }
// A share as the whole percentage `percentText` shows: halves to even, after the decimal
// representation is settled (0.425 is 42.5 % and shows 42 %).
double shownPercent(double fraction) {
    // NaN or infinity counts as 0, so it cannot spread into the difference of two shares.
    if (!std::isfinite(fraction)) return 0;
    return std::nearbyint(std::round(fraction * 100 * 1e6) / 1e6);
}
// Zero takes the minus sign here, so a caller that can show a rounded zero has to deal with it
// first, as `spendChange` does.
std::string signFor(double metric) { return metric > 0 ? "+" : std::string(Fmt::minusSign); }

// The fallback has to read well in mid-sentence, after "compared with" or "in".
std::string periodText(const Finding& finding, const core::ZoneClock& calendar) {
    return finding.baselineRange ? Fmt::range(*finding.baselineRange, calendar) : "the previous period";
}

// Here `metric` is a multiple, not a share: amount 30, metric 3 and baseline 10 give a day that
// cost 30, three times a typical 10. Without an amount the multiple becomes both the sentence's
// subject and the figure.
Words spike(const Finding& finding, const core::ZoneClock& calendar) {
    const std::string day = finding.day ? Fmt::weekdayMonthDay(*finding.day, calendar) : "one day";
    std::string detail = finding.amount ? "That day cost " + money(*finding.amount) + ", " : "That day cost ";
    detail += multiple(finding.metric) + " a typical active day";
    if (finding.baseline) detail += " (" + money(*finding.baseline) + ")";
    detail += ".";
    return {"Spending spiked on " + day, detail, finding.amount ? money(*finding.amount) : multiple(finding.metric)};
}

Words session(const Finding& finding) {
    std::string detail = "\u201C" + finding.sessionTitle.value_or("Untitled session") + "\u201D";
    if (finding.project) detail += " in " + *finding.project;
    if (finding.amount) detail += " cost " + money(*finding.amount);
    detail += ".";
    return {"One session drove " + percentText(finding.metric) + " of spend", detail, percentText(finding.metric)};
}

Words mixShift(const Finding& finding, const core::ZoneClock& calendar) {
    const std::string name = finding.model ? finding.model->displayName : "A model";
    // Beside "from 9% to 1%" the points are those of the whole percentages shown (8), not of the
    // unrounded shares (7.2).
    const double moved = finding.amount && finding.baseline ? shownPercent(*finding.amount) - shownPercent(*finding.baseline)
                                                            : finding.metric * 100;
    // The size loses its sign here; direction comes from `metric` in both the title and the
    // figure. Without both shares, a metric of 0.072 is 7.2 points before formatting to no
    // decimals.
    const std::string points = Fmt::decimal(std::fabs(moved), 0);
    const std::string period = periodText(finding, calendar);
    std::string detail = finding.amount && finding.baseline
                             ? "Its share of input and output tokens moved from " + percentText(*finding.baseline) +
                                   " to " + percentText(*finding.amount) + ", compared with " + period + "."
                             : "Its share of input and output tokens moved by " + points + " points, compared with " +
                                   period + ".";
    return {name + " took a " + (finding.metric > 0 ? "bigger" : "smaller") + " share", detail,
            signFor(finding.metric) + points + " pts"};
}

Words spendChange(const Finding& finding, const core::ZoneClock& calendar) {
    const double size = std::fabs(finding.metric);
    const std::string period = periodText(finding, calendar);
    std::string detail = finding.amount && finding.baseline
                             ? money(*finding.amount) + " against " + money(*finding.baseline) + " in " + period + "."
                             : "Compared with " + period + ".";
    // Below half a percent the figure is a bare zero: -0.003 would otherwise show a minus sign
    // before 0%.
    std::string figure = size < 0.005 ? percentText(0) : signFor(finding.metric) + percentText(size);
    return {std::string("Spending ") + (finding.metric > 0 ? "up" : "down") + " " + percentText(size), detail, figure};
}

Words words(const Finding& finding, const core::ZoneClock& calendar) {
    switch (finding.kind) {
    case Finding::Kind::costSpike: return spike(finding, calendar);
    case Finding::Kind::expensiveSession: return session(finding);
    case Finding::Kind::modelMixShift: return mixShift(finding, calendar);
    case Finding::Kind::spendChange: return spendChange(finding, calendar);
    // "Less than half" is fixed text and `metric` is not tested here, so whatever creates this
    // kind must keep it below 0.5.
    case Finding::Kind::lowCacheHitRate:
        return {"Cache hit rate is " + percentText(finding.metric),
                "Less than half of cacheable input was read from the cache. Pauses longer than the cache lifetime "
                "let it expire.",
                percentText(finding.metric)};
    case Finding::Kind::heavySubagentShare:
        return {"Subagents used " + percentText(finding.metric) + " of tokens",
                "Subagent work is already included in every total; Agents breaks it down by type.",
                percentText(finding.metric)};
    // One kind, two messages: severity decides, not the size of the share. Any severity but notice
    // reports the complement, so a metric of 0.2 reads as 80% outside peak hours.
    case Finding::Kind::peakShare:
        if (finding.severity == InsightSeverity::notice)
            return {percentText(finding.metric) + " of turns ran at peak",
                    "Peak hours are " + kPeakHours + ", when limits can be tighter.", percentText(finding.metric)};
        return {"Mostly off-peak",
                percentText(1 - finding.metric) + " of turns ran outside peak hours (" + kPeakHours + ").",
                percentText(1 - finding.metric)};
    }
    // Reached only by a value outside the enumerators. With no default case, the compiler can warn
    // when a new kind lacks its wording.
    return {};
}

// Only a cost spike with a known day sets a range, one whose start and end are that same day;
// other kinds leave `range` as default-constructed.
InsightAction action(const Finding& finding) {
    using Kind = InsightDestination::Kind;
    InsightAction result;
    switch (finding.kind) {
    case Finding::Kind::costSpike:
        result.destination = InsightDestination::screen(Kind::overview);
        if (finding.day) result.range = DateRangeSelection::custom(*finding.day, *finding.day);
        break;
    case Finding::Kind::expensiveSession:
        // Without an id there is no session to open, so the link falls back to the overview.
        result.destination = finding.sessionID ? InsightDestination::session(*finding.sessionID)
                                               : InsightDestination::screen(Kind::overview);
        break;
    case Finding::Kind::modelMixShift: result.destination = InsightDestination::screen(Kind::models); break;
    case Finding::Kind::lowCacheHitRate: result.destination = InsightDestination::screen(Kind::cache); break;
    case Finding::Kind::heavySubagentShare: result.destination = InsightDestination::screen(Kind::agents); break;
    case Finding::Kind::peakShare: result.destination = InsightDestination::screen(Kind::activity); break;
    case Finding::Kind::spendChange: result.destination = InsightDestination::screen(Kind::overview); break;
    }
    return result;
}

}  // namespace

// `parseFindingKind` compares against these names, so they must stay distinct, and renaming one
// stops text holding the old name from parsing.
std::string_view toString(Finding::Kind kind) {
    switch (kind) {
    case Finding::Kind::costSpike: return "costSpike";
    case Finding::Kind::expensiveSession: return "expensiveSession";
    case Finding::Kind::modelMixShift: return "modelMixShift";
    case Finding::Kind::lowCacheHitRate: return "lowCacheHitRate";
    case Finding::Kind::heavySubagentShare: return "heavySubagentShare";
    case Finding::Kind::peakShare: return "peakShare";
    case Finding::Kind::spendChange: return "spendChange";
    }
    return "costSpike";
}

// Inverts `toString` by trying each listed kind, so the two cannot drift apart. The match is exact
// and case-sensitive, and a kind missing from `kAllFindingKinds` never parses.
std::optional<Finding::Kind> parseFindingKind(std::string_view text) {
    for (Finding::Kind kind : kAllFindingKinds)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

// Equal findings must hash alike, so a field may be added here only if equality compares it too.
size_t Finding::hashValue() const {
    return RecordHasher()
        .add(id, kind, severity, metric, day, sessionID, model, amount, baseline, baselineRange, sessionTitle, project)
        .value();
}

Insight InsightWording::insight(const Finding& finding, const std::optional<ResolvedRange>& range,
                                const core::ZoneClock& calendar) {
    // Held in a local so that its strings can be moved out below; `texts` must not be read after
    // that.
    Words texts = words(finding, calendar);
    return Insight{finding.id,
                   finding.severity,
                   std::move(texts.title),
                   std::move(texts.detail),
                   std::move(texts.figure),
                   action(finding),
                   evidence(finding, range, calendar)};
}

std::optional<std::string> InsightWording::evidence(const Finding& finding, const std::optional<ResolvedRange>& range,
                                                    const core::ZoneClock& calendar) {
    std::string text;
    if (range) text = "Based on " + Fmt::range(*range, calendar);
    if (finding.baselineRange) {
        if (!text.empty()) text += ", ";
        text += "compared with " + Fmt::range(*finding.baselineRange, calendar);
    }
    if (text.empty()) return std::nullopt;
    // Matters when only the baseline is known: "compared with …" then opens the line and becomes
    // "Compared with …". The plain ASCII test does not depend on the locale.
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace quendar::app
