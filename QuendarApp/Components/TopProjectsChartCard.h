#pragma once
// The projects screen's first card: the ten projects that used the most, as horizontal bars of
// input and output tokens or of estimated cost, with a hover box per project.

#include "Components/CollapsibleCard.h"
#include "Data/ProjectsRecords.h"
#include "Style/ChartScene.h"

#include <optional>
#include <string>
#include <vector>

namespace quendar::app {

class ChartCanvas;
class SegmentedPicker;

enum class ProjectRanking { tokens, cost };

namespace TopProjects {

inline const QString rankingKey = QStringLiteral("projects.top.ranking");
inline constexpr int limit = 10;

QString rawValue(ProjectRanking ranking);
// A stored text that is neither raw value reads as tokens.
ProjectRanking rankingFrom(const QString& stored);
// Input plus output tokens, or the cost.
double rankValue(const ProjectRow& row, ProjectRanking ranking);
// At most `limit` rows: larger values first, then names in text order (so "Beta" before "alpha");
// a cost that is not a number ranks after every number; equal rows keep their order.
std::vector<ProjectRow> top(const std::vector<ProjectRow>& rows, ProjectRanking ranking, int limit);
QString subtitle(ProjectRanking ranking);
// The bars' scale end before the room for labels: the largest bar, at least 1.
double maximum(const std::vector<ProjectRow>& rows, ProjectRanking ranking);
int chartHeight(size_t rowCount, ProjectRanking ranking);
// A name of more than 28 characters keeps its last 27 after an ellipsis.
QString axisLabel(const std::string& name);
QString accessibilityText(const ProjectRow& row, ProjectRanking ranking);
QString accessibilityLabel(ProjectRanking ranking);
QString accessibilityValue(const std::vector<ProjectRow>& rows, ProjectRanking ranking);
// The hover box: the name, input, output, turns and estimated cost.
ChartTooltip tooltip(const ProjectRow& row);

struct SceneInput {
    const std::vector<ProjectRow>* rows = nullptr;  // already ranked
    ProjectRanking ranking = ProjectRanking::tokens;
    std::optional<std::string> selectedName;
};
// Regions: the row's position.
ChartScene scene(const SceneInput& input, const QSizeF& size);

}  // namespace TopProjects

class TopProjectsChartCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit TopProjectsChartCard(QWidget* parent = nullptr);

    void setProjects(std::vector<ProjectRow> projects);
    ProjectRanking ranking() const;
    const std::vector<ProjectRow>& shownRows() const { return top_; }
    ChartCanvas* chart() const { return canvas_; }
    QWidget* tokenLegend() const { return legendRow_; }

private:
    void refresh();

    std::vector<ProjectRow> projects_;
    std::vector<ProjectRow> top_;
    std::optional<std::string> selectedName_;
    SegmentedPicker* picker_;
    QWidget* legendRow_;
    ChartCanvas* canvas_;
};

}  // namespace quendar::app
