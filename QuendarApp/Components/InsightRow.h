#pragma once
// One insight as a row: severity mark, title, detail, (full form) evidence and figure, a "Show me"
// link that follows the insight's action, and a dismiss or restore control. The compact form sits
// on the overview's insights card, the full form in the insights screen's lists.

#include "Data/InsightRecords.h"
#include "Style/Palette.h"

#include <QWidget>

#include <optional>

class QAbstractButton;

namespace quendar::app {

class AppModel;
class CardLink;

struct InsightSeverityStyle {
    QString symbol;
    PaletteColor color;
    QString accessibilityLabel;

    static InsightSeverityStyle of(InsightSeverity severity);
};

class InsightRow : public QWidget {
    Q_OBJECT

public:
    enum class Dismissal { dismiss, restore };

    InsightRow(AppModel& model, const Insight& insight, bool compact, std::optional<Dismissal> dismissal,
               QWidget* parent = nullptr);

    const Insight& insight() const { return insight_; }
    bool isHovered() const { return hovered_; }
    // "Show me", when offered.
    CardLink* showMeLink() const { return showMe_; }
    // The dismiss or restore control, when offered.
    QAbstractButton* dismissalControl() const { return control_; }
    // What the context menu and the control do.
    void dismissOrRestore();

    // Whether "Show me" is offered: an action, and not a row of the dismissed list.
    static bool offersShowMe(const Insight& insight, std::optional<Dismissal> dismissal);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setHovered(bool hovered);

    AppModel& model_;
    Insight insight_;
    std::optional<Dismissal> dismissal_;
    bool hovered_ = false;
    CardLink* showMe_ = nullptr;
    QAbstractButton* control_ = nullptr;
};

}  // namespace quendar::app
