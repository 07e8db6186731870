#pragma once
// The sessions screen: every session of the filter that matches the window's search, one row each
// in a sortable table whose columns the user may hide and reorder. It reads its loader's state
// itself so the table can fill the content area; loading, failure and the empty states sit in the
// page shell. The table's selection is the model's selected session, both ways, and its context
// menu copies, exports, copies the session id and narrows the filter to the rows' projects.

#include "Data/SessionRecords.h"
#include "Loading/ScreenLoader.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QMenu;

namespace quendar::app {

class AppModel;
class ExportMenu;
class Pill;
class ScreenPage;
class TextLine;
class UsageTableView;
template <typename Row>
class UsageTableModel;

class SessionTable : public QWidget {
    Q_OBJECT

public:
    explicit SessionTable(AppModel& model, QWidget* parent = nullptr);

    // New rows in the provider's order; sort, columns and selection stay. `prepared`: the rows
    // arranged on the loader's pool thread (see `arranger`), swapped in when still in the table's order.
    void setRows(std::shared_ptr<const std::vector<SessionRow>> rows, const std::shared_ptr<const void>& prepared = {});
    void setRows(std::vector<SessionRow> rows) { setRows(std::make_shared<const std::vector<SessionRow>>(std::move(rows))); }
    // Whether the last rows were swapped in as arranged on the pool, not sorted here.
    bool tookArrangedRows() const { return tookArranged_; }

    UsageTableView* view() const { return view_; }
    UsageTableModel<SessionRow>* tableModel() const { return tableModel_; }
    ExportMenu* exportMenu() const { return export_; }
    TextLine* countLabel() const { return count_; }
    TextLine* tokensLabel() const { return tokens_; }
    TextLine* costLabel() const { return cost_; }
    Pill* searchPill() const { return pill_; }

    // The context menu for the ids it was opened on (the displayed rows' ids).
    QMenu* makeMenu(const std::set<std::string>& ids, QWidget* parent);

private:
    void updateSummary();
    void showSelection();
    void selectionEdited();

    AppModel& model_;
    UsageTableModel<SessionRow>* tableModel_;
    UsageTableView* view_;
    TextLine* count_;
    TextLine* tokens_;
    TextLine* cost_;
    Pill* pill_ = nullptr;
    QWidget* summary_;
    ExportMenu* export_;
    bool syncing_ = false;  // the table's selection is being set from the model
    bool tookArranged_ = false;
};

class SessionsScreen : public QWidget {
    Q_OBJECT

public:
    enum class Presentation { placeholder, failed, table, empty };

    explicit SessionsScreen(AppModel& model, QWidget* parent = nullptr);
    ~SessionsScreen() override;

    // Makes the screen host build this screen for the sessions screen.
    static void registerView();

    Presentation presentation() const { return presentation_; }
    // The table while rows are shown, else the page of the other states.
    SessionTable* table() const { return table_; }
    ScreenPage* page() const { return page_; }

private:
    void refresh();
    void present(QWidget* view);
    QWidget* makeEmptyState() const;

    AppModel& model_;
    ScreenLoader<std::vector<SessionRow>>& loader_;
    Presentation presentation_ = Presentation::placeholder;
    bool shownOnce_ = false;
    QString shownFailure_;
    std::string shownSearch_;
    QWidget* current_ = nullptr;
    SessionTable* table_ = nullptr;
    ScreenPage* page_ = nullptr;
};

}  // namespace quendar::app
