/*
 * Shows a loaded projects record as a chart and two tables, or a no-usage view when the record has
 * no project. The load view hands the record to the content widget, which keeps a copy and narrows
 * it by the model's search text. A new record and a changed search go through the same narrowing,
 * so the chart and both tables start from one set of projects.
 */
#include "Screens/ProjectsScreen.h"

#include "Components/Card.h"
#include "Components/NoUsageView.h"
#include "Components/ScreenLoadView.h"
#include "Components/ScreenPage.h"
#include "Components/TopProjectsChartCard.h"
#include "Components/WhenShown.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Screens/ProjectRules.h"
#include "Screens/ProjectTables.h"

#include <QVBoxLayout>

namespace quendar::app {

ProjectsContent::ProjectsContent(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      chart_(new TopProjectsChartCard),
      projects_(new ProjectTableCard(model)),
      branches_(new BranchTableCard(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Card::spacing);
    column->addWidget(chart_);
    column->addWidget(projects_);
    column->addWidget(branches_);
    // The search narrows what is held; it never loads.
    connect(&model_, &AppModel::searchChanged, this, whenShown(this, [this] { narrow(); }));
}

void ProjectsContent::setData(const ProjectsData& data) {
    // The whole record is kept, so a search that is later shortened or cleared can bring rows
    // back.
    data_ = data;
    narrow();
}

void ProjectsContent::narrow() {
    std::vector<ProjectRow> projects = ProjectRules::narrowedProjects(data_, model_.search());
    // Worked out against the narrowed projects, so this has to follow the narrowing and come
    // before the rows are moved away.
    std::vector<BranchRow> branches = ProjectRules::branchesOf(data_, projects);
    // The chart goes first: the next line moves the vector out, after which its contents can't be
    // relied on.
    chart_->setProjects(projects);
    projects_->setRows(std::move(projects));
    branches_->setBranches(std::move(branches));
}

ProjectsScreen::ProjectsScreen(AppModel& model, QWidget* parent) : QWidget(parent), content_(new ProjectsContent(model)) {
    ScreenLoadView::Parts<ProjectsData> parts;
    parts.content = content_;
    parts.update = [content = content_](const ProjectsData& data) { content->setData(data); };
    parts.isEmpty = [](const ProjectsData& data) { return data.projects.empty(); };
    parts.empty = new NoUsageView(model);
    loadView_ = new ScreenLoadView(model, Screen::projects, model.screens().projects(), std::move(parts));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ScreenPage(Screen::projects, loadView_));
}

}  // namespace quendar::app
