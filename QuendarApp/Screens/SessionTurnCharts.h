#pragma once
// The session detail's three small charts over the turns: estimated cost per turn (sub-agent
// turns lighter), tokens per turn by kind, and the growth of the context window with the
// compactions marked. Long sessions are drawn in buckets of turns, never more than 360 marks wide;
// the cost and context charts show a rule and a hover box under the pointer.

#include "Screens/TurnChartFigures.h"
#include "Style/ChartScene.h"

#include <QWidget>

#include <optional>

namespace quendar::app {

class ChartCanvas;

namespace TurnCharts {

inline constexpr int kChartHeight = 96;

// The charts' shared frame: the plot inside the size, and the x scale of turn numbers.
struct Frame {
    QRectF plot;
    LinearScale x;
};
Frame frame(const TurnChartFigures& figures, const QSizeF& size, double leadingInset);

ValueAxis costAxis(const TurnChartFigures& figures);
ValueAxis tokenAxis(const TurnChartFigures& figures);
ValueAxis contextAxis(const TurnChartFigures& figures);

// Hit regions carry the index of a bucket (cost) or context point (context): the stretch of turn
// numbers that selects it.
ChartScene costScene(const TurnChartFigures& figures, std::optional<int64_t> costTurn, const QSizeF& size, double inset);
ChartScene tokenScene(const TurnChartFigures& figures, const QSizeF& size, double inset);
ChartScene contextScene(const TurnChartFigures& figures, std::optional<int64_t> contextTurn, const QSizeF& size,
                        double inset);

}  // namespace TurnCharts

class SessionTurnCharts : public QWidget {
    Q_OBJECT

public:
    SessionTurnCharts(const std::vector<TurnPoint>& turns, const std::vector<CompactionEvent>& compactions,
                      QWidget* parent = nullptr);

    const TurnChartFigures& figures() const { return figures_; }
    ChartCanvas* costChart() const { return cost_; }
    ChartCanvas* tokenChart() const { return tokens_; }
    ChartCanvas* contextChart() const { return context_; }
    std::optional<int64_t> costTurn() const { return costTurn_; }
    std::optional<int64_t> contextTurn() const { return contextTurn_; }

private:
    void rebuild();

    TurnChartFigures figures_;
    double inset_ = 0;
    std::optional<int64_t> costTurn_;
    std::optional<int64_t> contextTurn_;
    ChartCanvas* cost_;
    ChartCanvas* tokens_;
    ChartCanvas* context_;
};

}  // namespace quendar::app
