#pragma once
// "Agent runs": one row per subagent run, sortable (most tokens first at the start), several rows
// selectable, "Project" hidden until the user shows it through the header's menu. The rows' menu
// copies or exports them and, for a single run, opens its parent session; a double-click or Return
// opens it too.

#include "Components/CollapsibleCard.h"
#include "Components/UsageTableModel.h"
#include "Data/AgentRecords.h"
#include "Data/TimeZoneChoice.h"

#include <vector>

class QMenu;

namespace quendar::app {

class AppModel;
class ExportMenu;
class UsageTableView;

namespace AgentRunTable {
inline const QString unknownTitle = QStringLiteral("Why some runs are \u201Cunknown\u201D");
extern const QString unknownMessage;
std::vector<TableColumn<AgentRunRow>> columns(const core::TimeZone* zone, const TimeZoneChoice* choice);
SortOrder defaultOrder();
}  // namespace AgentRunTable

class AgentRunTableCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit AgentRunTableCard(AppModel& model, QWidget* parent = nullptr);

    // The runs to list, in the order the screen gives them (its search-narrowed list).
    void setRuns(std::vector<AgentRunRow> runs);

    UsageTableView* table() const { return table_; }
    UsageTableModel<AgentRunRow>* tableModel() const { return model_; }
    ExportMenu* exportMenu() const { return export_; }
    QMenu* menuFor(const std::vector<int>& rows, QWidget* parent);
    // The double-click action: the first given run among the rows acted on opens its session.
    void openSessionOf(const std::vector<int>& rows);

private:
    void openSession(const AgentRunRow& run);

    AppModel& app_;
    core::TimeZone zone_;
    TimeZoneChoice choice_;
    UsageTableModel<AgentRunRow>* model_;
    UsageTableView* table_;
    ExportMenu* export_;
};

}  // namespace quendar::app
