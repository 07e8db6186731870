#pragma once
// The overview's main chart: tokens per day stacked by kind (cache reads optional, kinds hidden
// through the legend) over the estimated cost per day, with a hover box per day. The card draws the
// days it is given and loads nothing; the legend's state lives where its binding points (the app
// model's legend visibility under "overview.daily").

#include "Components/CollapsibleCard.h"
#include "Components/ToggleLegend.h"
#include "Data/OverviewRecords.h"
#include "Data/TokenKind.h"
#include "Style/ChartScene.h"

#include <optional>
#include <vector>

namespace quendar::app {

class ChartCanvas;
class ExportMenu;
class SegmentedPicker;
class WrappingText;

namespace DailyUsageChart {

inline const QString chartKey = QStringLiteral("overview.daily");
inline const QString includeCacheReadsKey = QStringLiteral("overview.daily.includeCacheReads");

// "<tokens> tokens · <cost> over <n> days" (plural for one day too), counting all five token counts.
QString subtitle(const std::vector<DailyUsage>& days);
std::vector<TokenKind> availableKinds(bool includeCacheReads);
// The offered kinds the chart draws: never none.
std::vector<TokenKind> shownKinds(const std::vector<TokenKind>& available, const SeriesVisibility& visibility);
std::vector<LegendEntry> legendEntries(const std::vector<TokenKind>& available);
ChartTooltip tokenTooltip(const DailyUsage& day, const std::vector<TokenKind>& kinds, const core::ZoneClock& clock);
ChartTooltip costTooltip(const DailyUsage& day, const core::ZoneClock& clock);
// "<n> days. Busiest <day> with <tokens> tokens."; empty without days.
QString accessibilitySummary(const std::vector<DailyUsage>& days, const core::ZoneClock& clock);
QString costAccessibilityValue(const std::vector<DailyUsage>& days);
std::optional<QString> uncostedNote(int64_t uncostedTokens);
// The cost chart's own pointer wins over the token chart's.
std::optional<int> highlightedCostDay(std::optional<int> costPointer, std::optional<int> tokenPointer);

struct SceneInput {
    const std::vector<DailyUsage>* days = nullptr;
    std::vector<TokenKind> kinds;
    const core::ZoneClock* clock = nullptr;
    std::optional<int> pointer;       // the day under this chart's pointer
    std::optional<int> highlighted;   // cost chart: the bar drawn at full strength
    double leadingInset = 0;          // the value labels' column, shared by both charts
};
ValueAxis tokenAxis(const std::vector<DailyUsage>& days, const std::vector<TokenKind>& kinds);
ValueAxis costAxis(const std::vector<DailyUsage>& days);
// Hit regions carry the day's index.
ChartScene tokenScene(const SceneInput& input, const QSizeF& size);
ChartScene costScene(const SceneInput& input, const QSizeF& size);

}  // namespace DailyUsageChart

class DailyUsageCard : public CollapsibleCard {
    Q_OBJECT

public:
    static constexpr int tokenChartHeight = 220;
    static constexpr int costChartHeight = 92;

    DailyUsageCard(SeriesVisibilityBinding legendBinding, QWidget* parent = nullptr);

    void setDays(std::vector<DailyUsage> days, core::ZoneClock calendar, int64_t uncostedTokens);
    // The stored legend state changed elsewhere: draw it again.
    void legendVisibilityChanged();

    bool includesCacheReads() const;
    std::vector<TokenKind> shownKinds() const;
    ChartCanvas* tokenChart() const { return tokenCanvas_; }
    ChartCanvas* costChart() const { return costCanvas_; }
    ToggleLegend* legend() const { return legend_; }
    SegmentedPicker* picker() const { return picker_; }

private:
    void refresh();

    SeriesVisibilityBinding binding_;
    std::vector<DailyUsage> days_;
    core::ZoneClock clock_;
    int64_t uncostedTokens_ = 0;
    bool hasDays_ = false;
    std::optional<int> tokenPointer_;
    std::optional<int> costPointer_;
    SegmentedPicker* picker_;
    ExportMenu* exportMenu_;
    ToggleLegend* legend_;
    ChartCanvas* tokenCanvas_;
    ChartCanvas* costCanvas_;
    WrappingText* note_;
};

}  // namespace quendar::app
