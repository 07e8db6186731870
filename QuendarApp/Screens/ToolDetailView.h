#pragma once
// The panel that explains one tool of the tools screen, for the detail area's trailing panel (and
// snapshot mode): its kind, full name, calls, turns and their cost, and where it was used, as the
// top projects and sessions of the range; a session opens its detail. It loads its own lists,
// again whenever the tool, the filter or the data version changes (the search text does not).

#include "Data/ToolsRecords.h"
#include "Model/Loadable.h"
#include "Screens/ToolsTexts.h"

#include <QScrollArea>

#include <stop_token>
#include <vector>

namespace quendar::app {

class AppModel;
class ErrorStateView;
class RowButton;
class SymbolButton;

// A list of the projects or the sessions that used the tool; only sessions open.
class ToolUserList : public QWidget {
    Q_OBJECT

public:
    ToolUserList(AppModel& model, const QString& title, std::vector<ToolUserEntry> entries, bool opensSessions,
                 QWidget* parent = nullptr);

    const std::vector<QWidget*>& rows() const { return rows_; }
    // Closes the inspector and opens the session on the sessions screen.
    void open(const ToolUserEntry& entry);

private:
    AppModel& model_;
    std::vector<QWidget*> rows_;
};

class ToolDetailView : public QScrollArea {
    Q_OBJECT

public:
    ToolDetailView(AppModel& model, ToolUsage tool, QWidget* parent = nullptr);
    ~ToolDetailView() override;

    const ToolUsage& tool() const { return tool_; }
    // Another tool in the same panel: the header changes at once, the lists when the new ones arrive.
    void setTool(const ToolUsage& tool);

    ToolsTexts::UsersKey usersKey() const;
    Loadable<ToolUsersData>& users() { return users_; }
    QFuture<void> lastLoad() const { return lastLoad_; }

    QWidget* header() const { return header_; }
    SymbolButton* closeButton() const { return close_; }
    QWidget* phaseView() const { return phaseView_; }
    ErrorStateView* errorView() const;
    // Loaded lists: "Top projects" then "Top sessions"; none while loading, failed or unused.
    std::vector<ToolUserList*> lists() const;

private:
    QWidget* makeHeader();
    // Loads for the current key, cancelling a load for an older one.
    void follow();
    QFuture<void> load(bool force);
    void showPhase();

    AppModel& model_;
    ToolUsage tool_;
    Loadable<ToolUsersData> users_;
    std::optional<ToolsTexts::UsersKey> followed_;
    std::stop_source task_;
    QFuture<void> lastLoad_;
    QWidget* column_;
    QWidget* header_ = nullptr;
    SymbolButton* close_ = nullptr;
    QWidget* phaseView_ = nullptr;
    bool waiting_ = false;  // the phase view is the progress indicator
};

}  // namespace quendar::app
