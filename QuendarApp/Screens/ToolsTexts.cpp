/*
 * Turns tool usage records and a search text into the strings, figures and column widths that the
 * tool cards and the inspector draw. No function here keeps state between calls. A search passes
 * through narrowed, and the rows it keeps go on to exportKeys; both trim with trimmedSearch, so
 * they agree on when a search counts as blank. For a card, shownRows ranks and cuts the rows,
 * barFractions scales them against each other, and rowWidths shares out the width without looking
 * at any row. Figures that were not recorded stay distinct from zero all the way to the tiles.
 */
#include "Screens/ToolsTexts.h"

#include "Foundation/Saturating.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"
#include "Support/RelativeTime.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace quendar::app::ToolsTexts {

namespace {

bool isLineBreak(QChar c) {
    const char16_t code = c.unicode();
    return code == u'\n' || code == u'\r' || code == u'\v' || code == u'\f' || code == 0x85 || code == 0x2028 ||
           code == 0x2029;
}

// QChar::isSpace also accepts line breaks, so they are taken out again here; other Unicode spaces,
// such as the no-break space, still count as blank.
bool isBlank(QChar c) { return c.isSpace() && !isLineBreak(c); }

}  // namespace

// Moves an index in from each end until it meets a character that is not blank. A line break stops
// the walk, so " bash \n" becomes "bash \n", with the space before the break kept. For an
// all-blank text start reaches end, the second loop does not run and the result is empty.
std::string trimmedSearch(const std::string& search) {
    const QString text = qtText(search);
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start))) ++start;
    while (end > start && isBlank(text.at(end - 1))) --end;
    return text.mid(start, end - start).toStdString();
}

// Both sides are lower-cased as QString, so letters outside ASCII match regardless of case too.
std::vector<ToolUsage> narrowed(const std::vector<ToolUsage>& rows, const std::string& search) {
    const QString needle = qtText(trimmedSearch(search)).toLower();
    if (needle.isEmpty()) return rows;
    std::vector<ToolUsage> kept;
    for (const ToolUsage& row : rows)
        if (qtText(row.name).toLower().contains(needle)) kept.push_back(row);
    return kept;
}

// An empty list differs from none: it means that the search kept no row, while none puts no
// restriction on the export. The list follows the order of the kept rows.
std::optional<std::vector<std::string>> exportKeys(const std::vector<ToolUsage>& kept, const std::string& search) {
    if (trimmedSearch(search).empty()) return std::nullopt;
    std::vector<std::string> keys;
    for (const ToolUsage& row : kept) keys.push_back(row.exportName.value_or(row.name));
    return keys;
}

std::string rankingTitle(ToolRanking ranking) { return ranking == ToolRanking::cost ? "By cost" : "By calls"; }

std::string builtInTitle(ToolRanking ranking) {
    return ranking == ToolRanking::cost ? "Costliest tools" : "Most-used tools";
}

// The guard keeps a zero output from dividing. The result is a fraction, so 250 of 1000 gives
// 0.25.
double thinkingShare(int64_t thinkingTokens, int64_t outputTokens) {
    if (outputTokens < 1) return 0;
    return static_cast<double>(thinkingTokens) / static_cast<double>(outputTokens);
}

std::vector<StatTileContent> depthTiles(const ToolsData& data) {
    const QString comparison = QStringLiteral("vs previous period");
    const QString noValue = qtText(std::string(Fmt::noValue));
    const QString notRecorded = QStringLiteral("Not recorded");
    const QString explanation = QString::fromUtf8(kNotRecorded);
    // A recorded zero shows as a figure with its usual footnote; only an absent value gets the
    // placeholder, the "Not recorded" footnote and the help text.
    auto counted = [&](const char* title, const std::optional<int64_t>& value, const char* footnote) {
        StatTileContent tile;
        tile.title = QString::fromUtf8(title);
        tile.comparisonLabel = comparison;
        tile.value = value ? qtText(Fmt::integer(*value)) : noValue;
        tile.footnote = value ? QString::fromUtf8(footnote) : notRecorded;
        if (!value) tile.help = explanation;
        return tile;
    };
    std::vector<StatTileContent> tiles;
    tiles.push_back(counted("Web searches", data.webSearches, "Search requests made"));
    tiles.push_back(counted("Web fetches", data.webFetches, "Pages fetched"));

    StatTileContent thinking;
    thinking.title = QStringLiteral("Thinking share");
    thinking.comparisonLabel = comparison;
    if (data.thinkingTokens) {
        thinking.value = qtText(Fmt::percent(thinkingShare(*data.thinkingTokens, data.outputTokens), 0));
        thinking.footnote = qtText(Fmt::compact(*data.thinkingTokens) + " of " + Fmt::compact(data.outputTokens) + " output");
    } else {
        thinking.value = noValue;
        thinking.footnote = notRecorded;
        thinking.help = explanation;
    }
    tiles.push_back(thinking);

    int64_t errors = 0;
    // The error count has no unrecorded state: without rows the sum is 0 and the tile shows that.
    // The saturating sum stops at the limit of the type instead of overflowing.
    for (const ApiErrorRow& row : data.apiErrors) errors = core::saturatingAdd(errors, row.count);
    StatTileContent apiErrors;
    apiErrors.title = QStringLiteral("API errors");
    apiErrors.comparisonLabel = comparison;
    apiErrors.value = qtText(Fmt::integer(errors));
    apiErrors.footnote = qtText("Across " + Fmt::integer(data.totalTurns) + " turns");
    tiles.push_back(apiErrors);
    return tiles;
}

// Ranking comes before the cut, so the rows dropped are the lowest ranked. A negative limit is
// raised to 0 first, because cast to size_t it would become huge and let every row through.
std::vector<ToolUsage> shownRows(const std::vector<ToolUsage>& items, ToolRanking ranking, int64_t limit) {
    std::vector<ToolUsage> rows = ranked(ranking, items);
    if (limit < 0) limit = 0;
    if (rows.size() > static_cast<size_t>(limit)) rows.resize(static_cast<size_t>(limit));
    return rows;
}

namespace {

// The chevron 9, four gaps of 12 and 4 of padding either side.
constexpr int kBarGap = 12;
// Comes to 65, which rowWidths takes off the row before sharing out the rest.
constexpr int kRowFrame = 9 + 4 * kBarGap + 2 * 4;
// The columns' own widths: the name's least, the calls' and the cost's.
constexpr ToolRowWidths kStandard;
// What each column narrows to before the next gives way.
constexpr int kLeastBar = 24;
constexpr ToolRowWidths kNarrow{24, 28, 44, false};

}  // namespace

// The bar stays from a row width of 289 up, where 96 points remain beside the figures: 72 for the
// name and 24 for the bar. At 400, 207 remain, so the name takes 103 and the bar the other 104.
ToolRowWidths rowWidths(int rowWidth) {
    const int inner = rowWidth - kRowFrame;
    ToolRowWidths widths;
    const int room = inner - kStandard.calls - kStandard.cost;
    if (room >= kStandard.name + kLeastBar) {
        widths.name = std::clamp(room / 2, kStandard.name, 220);
        return widths;
    }
    // Too narrow for a bar worth reading: it goes, and the name has its room and gap.
    widths.bar = false;
    // The frame counts four gaps, and one of them goes with the bar, so its 12 points return to
    // the pool. At a row width of 288 the pool is 235 and the name gets 107.
    const int pool = inner + kBarGap;
    widths.name = pool - kStandard.calls - kStandard.cost;
    // Less than a name's least: the cost gives way, then the calls and the name in turn.
    int shortfall = kStandard.name - widths.name;
    widths.name = std::max(widths.name, kStandard.name);
    // Takes what is still missing from one column, but never below its least. The lower bound of 0
    // matters when the name already has room: shortfall is then negative and nothing may change.
    // The order of the calls sets who gives way first. At a row width of 200 the shortfall is 53:
    // the cost gives 32 and ends at 44, the calls give 21 and end at 31, and the name keeps 72.
    const auto giveWay = [&shortfall](int& column, int least) {
        const int taken = std::clamp(shortfall, 0, column - least);
        column -= taken;
        shortfall -= taken;
    };
    giveWay(widths.cost, kNarrow.cost);
    giveWay(widths.calls, kNarrow.calls);
    giveWay(widths.name, kNarrow.name);
    return widths;
}

std::vector<double> barFractions(const std::vector<ToolUsage>& rows, ToolRanking ranking) {
    auto value = [ranking](const ToolUsage& row) {
        return ranking == ToolRanking::cost ? row.turnCost : static_cast<double>(row.calls);
    };
    // A cost that is no number takes no part in the top and gets no bar.
    std::optional<double> top;
    // NaN has to be skipped explicitly, since as the first top it would make every later
    // comparison false and stay there.
    for (const ToolUsage& row : rows) {
        const double v = value(row);
        if (!std::isnan(v) && (!top || v > *top)) top = v;
    }
    const double largest = rows.empty() ? 1 : top.value_or(0);
    std::vector<double> fractions;
    for (const ToolUsage& row : rows) {
        // Calls of 40 and 10 give 1 and 0.25. A NaN cost, or an infinite one divided by itself,
        // yields NaN here, which the next line turns into 0.
        const double fraction = largest > 0 ? value(row) / largest : 0;
        fractions.push_back(std::isfinite(fraction) ? fraction : 0);
    }
    return fractions;
}

std::string costHelp(const ToolUsage& tool) {
    return "Estimated cost of the " + std::to_string(tool.turns) + " turns that called it";
}

// A built-in tool falls back to its name just as in exportKeys, so both identify it by the same
// text.
ToolRef reference(const ToolUsage& tool) {
    if (tool.kind == ToolKind::builtIn) return ToolRef{tool.kind, tool.exportName.value_or(tool.name), tool.detail};
    return ToolRef{tool.kind, tool.name, std::nullopt};
}

std::string kindTitle(ToolKind kind) {
    switch (kind) {
    case ToolKind::builtIn: return "Built-in";
    case ToolKind::mcp: return "MCP";
    case ToolKind::skill: return "Skill";
    case ToolKind::plugin: return "Plugin";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new kind is not handled.
    return "Built-in";
}

// UsersKey compares member by member, so a change of tool, query or data version makes a different
// key.
UsersKey usersKey(const ToolUsage& tool, const LoadKey& toolsKey, int64_t dataVersion) {
    return UsersKey{reference(tool), toolsKey, dataVersion};
}

std::optional<std::string> lastSeen(const std::optional<int64_t>& lastSeen, int64_t now) {
    if (!lastSeen) return std::nullopt;
    return "Last seen " + RelativeTime::phrase(*lastSeen, now);
}

std::string recentErrorAccessibility(const ApiErrorItem& item) {
    return item.kind + ", " + Fmt::dateTime(item.timestamp) + ", open session";
}

}  // namespace quendar::app::ToolsTexts
