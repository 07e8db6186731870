/*
 * Works out what the agents screen shows: which runs pass a search, which run to open, the tile
 * texts, and a chart of tokens by agent type. The functions keep no state; their results follow
 * from the arguments, with font metrics added for the chart. The chart starts from a plain axis
 * length, stretches it until the figures beside each bar fit, and then adds the grid, the bars and
 * the selected type's tooltip to one scene. A type's position in the input is also its band and
 * the index its region carries.
 */
#include "Screens/AgentRules.h"

#include "Foundation/Saturating.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"
#include "Support/SearchQuery.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quendar::app::AgentRules {

namespace {
}  // namespace

std::vector<AgentRunRow> narrowedRuns(const std::vector<AgentRunRow>& runs, const std::string& search) {
    const SearchQuery query(search);
    // A query with nothing in it keeps every run instead of matching none.
    if (query.isEmpty()) return runs;
    std::vector<AgentRunRow> kept;
    // One matching field out of the four is enough, and the kept runs stay in their original
    // order.
    for (const AgentRunRow& run : runs)
        if (query.matches(run.type) || query.matches(run.project) || query.matches(run.sessionID) || query.matches(run.id))
            kept.push_back(run);
    return kept;
}

std::array<StatTileContent, 4> tiles(const AgentsData& data) {
    // The cost on subagents is added up from the types, while the two shares arrive ready-made in
    // the data.
    double typeCost = 0;
    for (const AgentTypeUsage& type : data.byType) typeCost += type.cost;
    std::array<StatTileContent, 4> tiles;
    tiles[0].title = QStringLiteral("Agent runs");
    tiles[0].value = qtText(Fmt::integer(static_cast<int64_t>(data.runs.size())));
    tiles[0].footnote = QString::number(static_cast<qulonglong>(data.byType.size())) + QStringLiteral(" agent types");
    tiles[1].title = QStringLiteral("Subagent tokens");
    tiles[1].value = qtText(Fmt::compact(data.subagentTokens));
    tiles[1].footnote = QStringLiteral("of ") + qtText(Fmt::compact(data.totalTokens)) + QStringLiteral(" in total");
    tiles[2].title = QStringLiteral("Share of tokens");
    tiles[2].value = qtText(Fmt::percent(data.tokenShare, 0));
    tiles[2].footnote = QStringLiteral("Subagent \u00F7 all tokens");
    tiles[3].title = QStringLiteral("Share of cost");
    tiles[3].value = qtText(Fmt::percent(data.costShare, 0));
    tiles[3].footnote = qtText(Fmt::currency(typeCost)) + QStringLiteral(" on subagents");
    for (StatTileContent& tile : tiles) tile.comparisonLabel = QStringLiteral("vs previous period");
    return tiles;
}

QString runsSubtitle(size_t count) {
    // Capped before the cast, since a count above the signed maximum would turn negative. The text
    // promises an order that is not checked here, so the caller's list must already have it.
    return qtText(Fmt::integer(static_cast<int64_t>(std::min<size_t>(count, std::numeric_limits<int64_t>::max())))) +
           QStringLiteral(" runs \u00B7 largest first");
}

// The order of the runs decides, not that of the ids: with runs b, a and both ids in the set, b is
// returned. An empty set or no match gives nothing.
std::optional<AgentRunRow> runToOpen(const std::vector<AgentRunRow>& runs, const std::set<std::string>& ids) {
    for (const AgentRunRow& run : runs)
        if (ids.contains(run.id)) return run;
    return std::nullopt;
}

}  // namespace quendar::app::AgentRules

namespace quendar::app::AgentTypeChart {

namespace {

// This order sets the tooltip rows and the stacking of the bars. scene() also looks colours up in
// it by segment number, so values and colours must both follow it.
constexpr TokenKind kKinds[4] = {TokenKind::input, TokenKind::output, TokenKind::cacheRead, TokenKind::cacheWrite};
constexpr double kRunLabelGap = 8;

int64_t kindCount(const TokenCounts& tokens, TokenKind kind) {
    switch (kind) {
        case TokenKind::input: return tokens.input;
        case TokenKind::output: return tokens.output;
        case TokenKind::cacheRead: return tokens.cacheRead;
        case TokenKind::cacheWrite: return tokens.cacheWrite();
    }
    // Reached only by a value outside the four enumerators.
    return 0;
}

}  // namespace

// With no types there is still room for one row, matching the single band that scene() sets up.
int height(size_t typeCount) { return static_cast<int>(std::max<size_t>(typeCount, 1)) * rowHeight + axisHeight; }

// The axis length before labels are considered: the largest total plus a fifth, so 1000 gives
// 1200. The product is taken in 128 bits because six times a large 64-bit total could overflow.
// Without types it is 1, which keeps the axis from having zero length.
double domainEnd(const std::vector<AgentTypeUsage>& types) {
    if (types.empty()) return 1;
    int64_t largest = std::numeric_limits<int64_t>::min();
    for (const AgentTypeUsage& type : types) largest = std::max(largest, type.tokens.total());
    const __int128 widened = static_cast<__int128>(largest) * 6 / 5;
    return static_cast<double>(widened);
}

QString label(const AgentTypeUsage& type) {
    return qtText(Fmt::compact(type.tokens.total())) + QStringLiteral(" \u00B7 ") + qtText(Fmt::currency(type.cost)) +
           QStringLiteral(" \u00B7 ") + QString::number(type.runs) + (type.runs == 1 ? QStringLiteral(" run") : QStringLiteral(" runs"));
}

ChartTooltip tooltip(const AgentTypeUsage& type) {
    ChartTooltip box;
    box.title = qtText(type.type);
    // The total and the turns carry no colour; the four kinds below use their bar colours, so the
    // tooltip doubles as a legend.
    box.rows.push_back({QStringLiteral("Total tokens"), qtText(Fmt::compact(type.tokens.total())), std::nullopt});
    box.rows.push_back({QStringLiteral("Turns"), qtText(Fmt::integer(type.turns)), std::nullopt});
    for (const TokenKind kind : kKinds)
        box.rows.push_back({ChartScales::tokenKindTitle(kind), qtText(Fmt::compact(kindCount(type.tokens, kind))),
                            Ink(ChartScales::tokenKindColor(kind))});
    box.maxWidth = 300;
    return box;
}

QString accessibilityValue(const std::vector<AgentTypeUsage>& types) {
    QStringList entries;
    for (const AgentTypeUsage& type : types) entries.append(qtText(type.type) + QLatin1Char(' ') + qtText(Fmt::compact(type.tokens.total())));
    return entries.join(QStringLiteral(", "));
}

// Lays out the whole chart for the given size. input.types is dereferenced without a test and must
// not be null; an empty list is fine and leaves the axis with one blank band.
ChartScene scene(const SceneInput& input, const QSizeF& size) {
    ChartScene scene;
    const std::vector<AgentTypeUsage>& types = *input.types;
    const QFont labelFont = Typo::label();
    const QFontMetricsF labelMetrics(labelFont);
    double labelWidth = 0;
    for (const AgentTypeUsage& type : types) labelWidth = std::max(labelWidth, labelMetrics.horizontalAdvance(qtText(type.type)));
    // The name column is as wide as the longest name but takes at most 30% of the chart. At a
    // width of 400 with a longest name of 150 it is 120, so the plot starts at 128 and is 272
    // wide.
    labelWidth = std::ceil(std::min(labelWidth, size.width() * 0.3));
    const QRectF plot(labelWidth + kRunLabelGap, 0, std::max(0.0, size.width() - labelWidth - kRunLabelGap),
                      std::max(0.0, size.height() - axisHeight));
    double end = domainEnd(types);
    // A longer axis where a bar's figures would not fit between its end and the chart's edge.
    const double room = plot.width() - kRunLabelGap;
    for (const AgentTypeUsage& type : types) {
        const double needed = QFontMetricsF(Typo::caption()).horizontalAdvance(label(type)) + 1;
        // A bar's length is total * width / end, and it must leave room for the gap and the
        // figures; solved for end, that gives this bound. With a plot of 300, room is 292; figures
        // needing 92 and a total of 1000 ask for 1000 * 300 / 200 = 1500. The bar then ends at
        // 200, and 200 + 8 + 92 = 300. When the figures alone fill the room no axis length would
        // help, so the type is passed over.
        if (room > needed) end = std::max(end, static_cast<double>(type.tokens.total()) * plot.width() / (room - needed));
    }
    // Made only now, because any type above may have lengthened the axis, and all bars must share
    // one scale.
    const LinearScale x{0, end, plot.left(), plot.right()};
    const BandScale bands{static_cast<int>(std::max<size_t>(types.size(), 1)), plot.top(), plot.bottom(), 0, 0};

    for (const double tick : ChartMath::niceTicks(0, end, 5)) {
        // Puts one edge of the half-pixel line on a whole pixel: 100.4 becomes 100.25, and the
        // line covers 100 to 100.5.
        const double position = std::round(x.map(tick)) + 0.25;
        scene.add(SceneLine{QLineF(position, plot.top(), position, plot.bottom()), Ink(Palette::gridline), 0.5});
        if (!std::isfinite(tick)) continue;
        // A label centred on its grid line, moved inwards where it would leave the chart.
        const QString tickLabel = qtText(Fmt::axisCompact(tick));
        const double half = QFontMetricsF(Typo::caption()).horizontalAdvance(tickLabel) / 2;
        // std::clamp needs its lower bound not to exceed the upper one. Limiting both by the
        // middle ensures that even for a label wider than the chart, which is then centred. At a
        // width of 400, a half of 15 allows 15 to 385.
        const double labelCenter = std::clamp(position, std::min(half, size.width() / 2), std::max(size.width() - half, size.width() / 2));
        scene.add(SceneText{tickLabel, Typo::caption(), Ink(Palette::secondaryText), QPointF(labelCenter, plot.bottom() + 4),
                            Qt::AlignHCenter | Qt::AlignTop});
    }

    const QFont valueFont = Typo::caption();
    for (size_t index = 0; index < types.size(); ++index) {
        const AgentTypeUsage& type = types[index];
        const double center = bands.center(static_cast<int>(index));
        const double thickness = bands.step() * 0.55;
        scene.add(SceneText{qtText(type.type), labelFont, Ink(Palette::primaryText), QPointF(0, center), Qt::AlignLeft | Qt::AlignVCenter,
                            labelWidth});
        std::vector<double> values;
        for (const TokenKind kind : kKinds) values.push_back(static_cast<double>(kindCount(type.tokens, kind)));
        const auto segments = ChartMath::stackSegments(values);
        // Starts at the axis origin, so a type without tokens still gets its figures, right beside
        // the axis.
        double stackEnd = x.map(0);
        for (size_t kind = 0; kind < segments.size(); ++kind) {
            const double left = x.map(segments[kind].first);
            const double right = x.map(segments[kind].second);
            stackEnd = std::max(stackEnd, right);
            // A kind with no tokens has no width and adds no rectangle.
            if (right > left)
                scene.add(SceneRect{QRectF(left, center - thickness / 2, right - left, thickness), Ink(ChartScales::tokenKindColor(kKinds[kind]))});
        }
        // The width left to the chart's edge is kept at 1 or more, so a bar that reaches the edge
        // does not produce a zero or negative limit.
        scene.add(SceneText{label(type), valueFont, Ink(Palette::secondaryText), QPointF(stackEnd + kRunLabelGap, center),
                            Qt::AlignLeft | Qt::AlignVCenter, std::max(1.0, size.width() - stackEnd - kRunLabelGap)});
        // The region spans the full chart width and the whole band, so the name, the bar and its
        // figures all lead to the same index.
        scene.regions.push_back({QRectF(0, bands.start(static_cast<int>(index)), size.width(), bands.step()), static_cast<int>(index)});
        const double shown = std::min(labelWidth, labelMetrics.horizontalAdvance(qtText(type.type)));
        // Only a name wider than its column gets a help area with the full text; a name that fits
        // would merely be repeated.
        if (shown < labelMetrics.horizontalAdvance(qtText(type.type)))
            scene.help.push_back({QRectF(0, center - bands.step() / 2, shown, bands.step()), qtText(type.type)});
    }

    if (input.selectedType) {
        // The selection is matched by name, not by position, so it survives reordering. A type
        // that is no longer in the data adds neither line nor tooltip.
        const auto found = std::find_if(types.begin(), types.end(), [&](const AgentTypeUsage& type) { return type.type == *input.selectedType; });
        if (found != types.end()) {
            const double center = bands.center(static_cast<int>(found - types.begin()));
            scene.add(SceneLine{QLineF(plot.left(), center, plot.right(), center), Ink(Palette::hairline), 1});
            ChartTooltip box = tooltip(*found);
            // Anchored to a zero-height strip along the row's centre line, with the chart's own
            // area as bounds. The size has to be read before the box is moved into the scene
            // below.
            const QRectF placed = placeAnnotation({QRectF(plot.left(), center, plot.width(), 0), box.size(), AnnotationPosition::bottom,
                                                   AnnotationAlignment::trailing, 0, QRectF(QPointF(0, 0), size), true, true});
            scene.tooltip = SceneTooltip{std::move(box), placed};
        }
    }
    return scene;
}

}  // namespace quendar::app::AgentTypeChart
