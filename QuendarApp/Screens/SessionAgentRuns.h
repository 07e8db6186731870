#pragma once
// The session detail's sub-agent runs, one row each with its type, status, turns, duration and
// cost. A row narrows the turn list to that run's turns; choosing it again shows all turns. The
// scope belongs to the detail: the rows only ask for a new one and show the one they are given.

#include "Data/SessionRecords.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace quendar::app {

class RowButton;

class SessionAgentRuns : public QWidget {
    Q_OBJECT

public:
    SessionAgentRuns(std::vector<AgentRunRow> runs, std::function<void(const TurnListScope&)> changeScope,
                     QWidget* parent = nullptr);

    // The highlight follows the detail's scope.
    void setScope(const TurnListScope& scope);
    const std::vector<RowButton*>& rows() const { return rows_; }

private:
    std::vector<AgentRunRow> runs_;
    std::function<void(const TurnListScope&)> changeScope_;
    TurnListScope scope_ = TurnListScope::all();
    std::vector<RowButton*> rows_;
};

}  // namespace quendar::app
