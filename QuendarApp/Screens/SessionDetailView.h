#pragma once
// One session in depth, for the detail area's trailing panel (and snapshot mode): its header, six
// headline figures, the per-turn charts beside the turn list (above it when narrower than
// 320 + 20 + 340 points), the tools it called and its sub-agent runs, where choosing a run narrows
// the turn list. It loads its own record by session id; while another session loads, the shown
// one stays until the new one arrives.

#include "Data/SessionRecords.h"
#include "Model/Loadable.h"

#include <QScrollArea>

#include <stop_token>
#include <string>

namespace quendar::app {

class AppModel;
class ErrorStateView;
class SessionAgentRuns;
class SessionDetailHeader;
class SessionTurnCharts;
class SessionTurnList;

// The charts and the turn list side by side when both fit their minimum widths, else stacked.
class ChartsAndTurns : public QWidget {
    Q_OBJECT

public:
    static constexpr int chartsMinimum = 320;
    static constexpr int listMinimum = 340;
    static constexpr int gap = 20;

    ChartsAndTurns(QWidget* charts, QWidget* list, QWidget* parent = nullptr);

    static bool sideBySide(int width) { return width >= chartsMinimum + gap + listMinimum; }
    bool isSideBySide() const { return sideBySide(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    static int heightOf(const QWidget* widget, int width);
    void place();

    QWidget* charts_;
    QWidget* list_;
};

// The loaded session: built once per record; a record of the same session keeps the scope.
class SessionDetailContent : public QWidget {
    Q_OBJECT

public:
    SessionDetailContent(AppModel& model, SessionDetail detail, TurnListScope scope = TurnListScope::all(),
                         QWidget* parent = nullptr);

    const SessionDetail& detail() const { return detail_; }
    const TurnListScope& scope() const { return scope_; }
    void setScope(const TurnListScope& scope);

    SessionDetailHeader* header() const { return header_; }
    QWidget* stats() const { return stats_; }
    SessionTurnCharts* charts() const { return charts_; }
    SessionTurnList* turnList() const { return turnList_; }
    ChartsAndTurns* chartsAndTurns() const { return chartsAndTurns_; }
    QWidget* toolsSection() const { return tools_; }
    SessionAgentRuns* agentRuns() const { return runs_; }

private:
    QWidget* makeStats() const;
    QWidget* makeToolsSection() const;

    AppModel& model_;
    SessionDetail detail_;
    TurnListScope scope_;
    SessionDetailHeader* header_;
    QWidget* stats_;
    SessionTurnCharts* charts_;
    SessionTurnList* turnList_;
    ChartsAndTurns* chartsAndTurns_;
    QWidget* tools_;
    SessionAgentRuns* runs_;
};

class SessionDetailView : public QScrollArea {
    Q_OBJECT

public:
    // Starts loading the session at once.
    SessionDetailView(AppModel& model, std::string sessionID, QWidget* parent = nullptr);
    ~SessionDetailView() override;

    const std::string& sessionID() const { return sessionID_; }
    // Another session: the previous load is cancelled and the shown session stays until this one
    // arrives.
    void setSessionID(const std::string& sessionID);

    Loadable<SessionDetail>& detail() { return detail_; }
    // The current phase's view: a progress indicator, the error view or the content.
    QWidget* phaseView() const { return phaseView_; }
    SessionDetailContent* content() const;
    ErrorStateView* errorView() const;
    // The end of the latest load.
    QFuture<void> lastLoad() const { return lastLoad_; }

private:
    QFuture<void> load(bool force);
    void showPhase();

    AppModel& model_;
    std::string sessionID_;
    Loadable<SessionDetail> detail_;
    std::stop_source task_;
    QFuture<void> lastLoad_;
    QWidget* column_;
    QWidget* phaseView_ = nullptr;
};

}  // namespace quendar::app
