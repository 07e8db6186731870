#pragma once
// The session detail's list of turns, one compact row each: time, model, the four token counts and
// the estimated cost, over a line naming the agent and the tools the turn called. Sub-agent turns
// are grey. The list shows all turns or one sub-agent run's ("Show all" asks the detail to widen
// it again). Rows are uniform and only the visible ones are painted, however long the session.

#include "Data/ModelCatalog.h"
#include "Data/SessionRecords.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QListView;

namespace quendar::app {

class AppModel;
class Pill;
class SectionHeader;

// The turns in scope as list rows.
class TurnListModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int turnRole = Qt::UserRole + 1;       // the row's TurnPoint index in shownTurns()
    static constexpr int modelNameRole = Qt::UserRole + 2;  // the model as shown
    static constexpr int toolsRole = Qt::UserRole + 3;      // the tools line; empty when none

    explicit TurnListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setTurns(std::vector<TurnPoint> turns, const Catalog& catalog);
    // The catalog changed: the model names are read again.
    void setCatalog(const Catalog& catalog);
    const std::vector<TurnPoint>& shownTurns() const { return turns_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<TurnPoint> turns_;
    std::vector<QString> modelNames_;
    std::vector<QString> tools_;
};

// Paints one turn row with the fixed column widths.
class TurnRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int timeWidth = 38;
    static constexpr int modelWidth = 60;
    static constexpr int figureWidth = 40;
    static constexpr int costWidth = 50;
    static constexpr int spacing = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where each column sits in a row of a width: time, model, the four figures, cost.
    struct Columns {
        QRectF time, model;
        QRectF figures[4];
        QRectF cost;
    };
    // The time column is as wide as the widest time of day needs (at least 38 points), the model
    // column gives way (down to 24 points) when the row is narrow, the figures keep the right edge.
    static Columns columns(double left, double width);
    static int timeColumnWidth();

    // One line of figures, and a second for the agent and tools only when the turn has them.
    static int rowHeight(bool withTools);
    // The list's height for rows with and without a tools line, held to `maximumHeight`.
    static int listHeight(const std::vector<bool>& withTools, int maximumHeight);
    // The turn's four token counts and its cost as the row shows them.
    static QStringList figureTexts(const TurnPoint& turn);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// The column titles over the rows, at the rows' columns (the list's width less its scroll bar); a
// title may take two lines.
class TurnListHeader : public QWidget {
    Q_OBJECT

public:
    static const QStringList& titles();

    explicit TurnListHeader(QListView* rows, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The width the titles are placed in: that of the rows.
    int rowWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListView* rows_;
};

class SessionTurnList : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumListHeight = 360;
    static constexpr int minimumRowWidth = 340;

    SessionTurnList(AppModel& model, std::vector<TurnPoint> turns, std::function<void()> onClearScope,
                    QWidget* parent = nullptr);

    // Narrows the list (scope title present unless all turns are shown).
    void setScope(const TurnListScope& scope, const std::optional<std::string>& scopeTitle);

    const TurnListScope& scope() const { return scope_; }
    TurnListModel* listModel() const { return listModel_; }
    QListView* listView() const { return list_; }
    QString detailText() const;
    Pill* scopePill() const { return pill_; }
    QWidget* showAllButton() const { return showAll_; }

private:
    void rebuildTitle(const std::optional<std::string>& scopeTitle);

    AppModel& model_;
    std::vector<TurnPoint> turns_;
    std::function<void()> onClearScope_;
    TurnListScope scope_ = TurnListScope::all();
    QWidget* titleRow_;
    SectionHeader* header_ = nullptr;
    Pill* pill_ = nullptr;
    QWidget* showAll_ = nullptr;
    TurnListModel* listModel_;
    QListView* list_;
};

}  // namespace quendar::app
