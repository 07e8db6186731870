#pragma once
// The overview's last row: "Model share" (how the period's input and output tokens divide among
// models, one colour per model as on the models screen) and "Top projects" (the most expensive
// projects, each with a bar scaled to the most expensive one). Each links to its full screen.

#include "Components/CollapsibleCard.h"
#include "Data/OverviewRecords.h"
#include "Style/Palette.h"

#include <vector>

class QVBoxLayout;

namespace quendar::app {

class AppModel;
class ProportionBar;
class SegmentedShareBar;
class TextLine;

namespace OverviewSummary {
// The colour of each slice, by position: the neutral series colour for another provider's model
// (which uses up no series colour), series colours in turn for the rest.
std::vector<PaletteColor> sliceColors(const std::vector<ModelShareSlice>& slices);
// Each project's bar: its cost over the largest cost (1 for an empty list); 0 when that is not above 0.
std::vector<double> costFractions(const std::vector<ProjectSummary>& projects);
// "12 sessions".
QString sessionsText(int64_t sessions);
}  // namespace OverviewSummary

class ModelShareSummaryCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit ModelShareSummaryCard(AppModel& model, QWidget* parent = nullptr);

    void setSlices(std::vector<ModelShareSlice> slices);
    SegmentedShareBar* bar() const { return bar_; }
    // One widget per slice row, in slice order.
    const std::vector<QWidget*>& rows() const { return rows_; }

private:
    // The figures of one row, changed in place while the models stay the same.
    struct Figures {
        TextLine* share;
        TextLine* cost;
    };

    AppModel& model_;
    std::vector<ModelShareSlice> slices_;
    SegmentedShareBar* bar_;
    QVBoxLayout* list_;
    std::vector<QWidget*> rows_;
    std::vector<Figures> figures_;
};

class TopProjectsCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit TopProjectsCard(AppModel& model, QWidget* parent = nullptr);

    void setProjects(std::vector<ProjectSummary> projects);
    const std::vector<QWidget*>& entries() const { return entries_; }

private:
    // The figures of one entry, changed in place while the projects stay the same.
    struct Figures {
        TextLine* sessions;
        TextLine* cost;
        ProportionBar* bar;
    };

    AppModel& model_;
    std::vector<ProjectSummary> projects_;
    QVBoxLayout* list_;
    std::vector<QWidget*> entries_;
    std::vector<Figures> figures_;
};

}  // namespace quendar::app
