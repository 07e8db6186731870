#pragma once
// The projects screen: where usage and cost went, by project and by branch. The top projects
// chart and the two tables show the loaded record narrowed by the window's search text, on the
// spot and without a load; a record with no project shows the no-usage view.

#include "Data/ProjectsRecords.h"

#include <QWidget>

namespace quendar::app {

class AppModel;
class BranchTableCard;
class ProjectTableCard;
class ScreenLoadView;
class TopProjectsChartCard;

class ProjectsContent : public QWidget {
    Q_OBJECT

public:
    explicit ProjectsContent(AppModel& model, QWidget* parent = nullptr);

    void setData(const ProjectsData& data);

    TopProjectsChartCard* chart() const { return chart_; }
    ProjectTableCard* projectTable() const { return projects_; }
    BranchTableCard* branchTable() const { return branches_; }

private:
    void narrow();

    AppModel& model_;
    ProjectsData data_;
    TopProjectsChartCard* chart_;
    ProjectTableCard* projects_;
    BranchTableCard* branches_;
};

class ProjectsScreen : public QWidget {
    Q_OBJECT

public:
    explicit ProjectsScreen(AppModel& model, QWidget* parent = nullptr);

    ScreenLoadView* loadView() const { return loadView_; }
    ProjectsContent* content() const { return content_; }

private:
    ScreenLoadView* loadView_;
    ProjectsContent* content_;
};

}  // namespace quendar::app
