/*
 * Turns the overview record into the texts and tile contents of the headline grid, without keeping
 * state. captions works out once what the tiles share, and tile combines that with a single
 * metric: styleOf gives the title and the delta style, valueText the figure, help the tooltip. A
 * cost made up of unpriced tokens alone replaces fields that tile has already filled in, so that
 * step has to follow them.
 */
#include "Screens/OverviewRules.h"

#include "Components/CostNotes.h"
#include "Foundation/Saturating.h"
#include "Support/ComparisonText.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <algorithm>
#include <cmath>

namespace quendar::app::OverviewRules {

namespace {

QString wholeNumber(double value) {
    // NaN and infinity have no integer form, so they are caught before the conversion. Halves
    // round away from zero: 12.5 becomes 13.
    if (!std::isfinite(value)) return qtText(Fmt::noValue);
    return qtText(Fmt::integer(core::clampingInt64(std::round(value))));
}

struct KindStyle {
    QString title;
    DeltaStyle delta;
};

KindStyle styleOf(HeadlineKind kind) {
    // Without a default case, a compiler that checks enum switches can point out a new kind that
    // has no style. The return after it covers values outside the enum.
    switch (kind) {
        case HeadlineKind::cost: return {QStringLiteral("Estimated cost"), DeltaStyle::currency};
        case HeadlineKind::sessions: return {QStringLiteral("Sessions"), DeltaStyle::count};
        case HeadlineKind::turns: return {QStringLiteral("Turns"), DeltaStyle::count};
        case HeadlineKind::input: return {QStringLiteral("Input tokens"), DeltaStyle::tokens};
        case HeadlineKind::output: return {QStringLiteral("Output tokens"), DeltaStyle::tokens};
        case HeadlineKind::cacheRead: return {QStringLiteral("Cache read"), DeltaStyle::tokens};
        case HeadlineKind::cacheWrite: return {QStringLiteral("Cache write"), DeltaStyle::tokens};
        case HeadlineKind::subagentTokens: return {QStringLiteral("Subagent tokens"), DeltaStyle::tokens};
    }
    return {QString(), DeltaStyle::count};
}

QString valueText(HeadlineKind kind, double current) {
    switch (kind) {
        case HeadlineKind::cost: return qtText(Fmt::currency(current));
        case HeadlineKind::sessions:
        case HeadlineKind::turns: return wholeNumber(current);
        // The default covers the token kinds, which are shown in compact form.
        default: return qtText(Fmt::compact(current));
    }
}

}  // namespace

bool isEmpty(const OverviewData& data) {
    // Turns alone decide, so a day that has tokens but no turns still counts as empty.
    return std::none_of(data.days.begin(), data.days.end(), [](const DailyUsage& day) { return day.turns != 0; });
}

GridCaptions captions(const OverviewData& data, const core::ZoneClock& clock) {
    GridCaptions result;
    result.comparison = qtText(ComparisonText::caption(data.range, data.comparison, clock));
    result.comparisonDates = qtText(ComparisonText::tooltip(data.comparison, clock));
    result.rangeLabel = qtText(Fmt::range(data.range, clock));
    int64_t tokens = 0;
    for (const DailyUsage& day : data.days) tokens = core::saturatingAdd(tokens, day.tokens.total());
    // 500 unpriced tokens out of 500 set the flag, 500 out of 800 do not. The first test keeps a
    // period without tokens, 0 out of 0, from counting as unpriced.
    result.unpricedOnly = data.uncostedTokens > 0 && data.uncostedTokens >= tokens;
    return result;
}

QString costCaption() { return QStringLiteral("Estimated at API rates \u00B7 prices as of ") + CostNote::pricesAsOf(); }

QString help(const HeadlineMetric& metric, const GridCaptions& captions) {
    QStringList lines;
    if (metric.kind == HeadlineKind::cost) lines.append(QStringLiteral("An estimate at public API rates, from the price book in Settings."));
    if (captions.comparisonDates) lines.append(*captions.comparisonDates);
    return lines.join(QLatin1Char('\n'));
}

StatTileContent tile(const HeadlineMetric& metric, const GridCaptions& captions) {
    const double current = metric.value.current;
    const std::optional<double> previous = metric.value.previous;
    const KindStyle style = styleOf(metric.kind);
    StatTileContent content;
    content.title = style.title;
    content.value = valueText(metric.kind, current);
    // The change is a fraction of the earlier value: 150 after 100 gives 0.5, 80 after 100 gives
    // -0.2. An earlier value of 0 has no such ratio, so the change stays unset and the footnote
    // below speaks for it.
    if (previous && *previous > 0) content.change = (current - *previous) / *previous;
    content.comparisonLabel = captions.comparison.value_or(QString());
    // A missing comparison comes first, since nothing can be called new without an earlier period
    // to compare with.
    if (!captions.comparison) {
        content.footnote = QStringLiteral("No earlier period");
    } else if (previous && *previous == 0 && current > 0) {
        content.footnote = QStringLiteral("New this period");
    }
    const QString helpText = help(metric, captions);
    if (!helpText.isEmpty()) content.help = helpText;
    content.delta = qtText(ComparisonText::delta(metric.value, style.delta));
    if (metric.kind == HeadlineKind::cost && captions.unpricedOnly) {
        // Turns of unpriced models alone have no known cost, which is not $0.00.
        content.value = qtText(Fmt::noValue);
        // Change and delta were computed from the same unknown cost, so they go too. Without a
        // comparison the footnote stays at "No earlier period".
        content.change.reset();
        content.delta.reset();
        if (captions.comparison) content.footnote = QStringLiteral("No price for these models");
    }
    switch (metric.kind) {
        // Cost and subagent tokens need an explanation under the figure; the other kinds show the
        // period there.
        case HeadlineKind::cost: content.caption = costCaption(); break;
        case HeadlineKind::subagentTokens: content.caption = QStringLiteral("Already included in the totals"); break;
        default: content.caption = captions.rangeLabel; break;
    }
    return content;
}

QString estimateNote() { return CostNote::disclaimer; }

QString estimateHelp() { return costCaption(); }

}  // namespace quendar::app::OverviewRules
