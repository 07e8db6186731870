/*
 * Shows the insights in two lists, active and dismissed, and moves rows between them with a fade.
 * The content widget keeps the full set of insights and the dismissals it last drew; when the
 * model reports a change it derives the moves from the difference, splits the insights anew and
 * passes both halves to the lists. Each list rebuilds all its rows on every call and uses the
 * moves just to decide which of them fade. The screen wraps the content in a load view that
 * supplies the insights and handles the case of having none.
 */
#include "Screens/InsightsScreen.h"

#include "Components/Card.h"
#include "Components/CollapsibleCard.h"
#include "Components/PlainControls.h"
#include "Components/ScreenLoadView.h"
#include "Components/ScreenPage.h"
#include "Components/StateViews.h"
#include "Components/TextLine.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Model/DismissedInsights.h"
#include "Style/Motion.h"
#include "Style/Typography.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace quendar::app {

namespace {

constexpr int kSurfacePadding = 20;

// Hides a widget now and deletes it once the event that may be running inside it is over.
void retireCard(QWidget* widget) {
    widget->hide();
    widget->deleteLater();
}

}  // namespace

namespace InsightsTexts {
QString dismissedSubtitle(size_t count) {
    return QString::number(static_cast<qulonglong>(count)) + QStringLiteral(" hidden from this list and from Overview");
}
}  // namespace InsightsTexts

InsightList::InsightList(AppModel& model, InsightRow::Dismissal dismissal, QWidget* parent)
    : QWidget(parent), model_(model), dismissal_(dismissal), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

// Gives null both for an id without an entry and for an animation that has since been destroyed,
// because the map holds guarded pointers.
const QVariantAnimation* InsightList::arrivingFade(const std::string& id) const {
    const auto found = arriving_.find(id);
    return found == arriving_.end() ? nullptr : found->second.data();
}

const QVariantAnimation* InsightList::leavingFade(const std::string& id) const {
    const auto found = leaving_.find(id);
    return found == leaving_.end() ? nullptr : found->second.data();
}

void InsightList::fadeIn(QWidget* holder, const std::string& id, int durationMs) {
    auto* effect = new QGraphicsOpacityEffect(holder);
    // Fully transparent from the start, so the new row cannot flash up before the animation's
    // first step.
    effect->setOpacity(0);
    holder->setGraphicsEffect(effect);
    // A later setInsights can delete the row while its fade is running, so the callbacks go
    // through guarded pointers and do nothing once the target is gone.
    QPointer<QWidget> target = holder;
    QPointer<QGraphicsOpacityEffect> opacity = effect;
    arriving_[id] = Motion::animate(
        holder, MotionStyle{Motion::quick.curve, durationMs}, 0, 1,
        [opacity](double value) {
            if (opacity) opacity->setOpacity(value);
        },
        // At rest a row draws without an effect, which would soften its text.
        [target, opacity] {
            // Clears the effect just if it is still the one installed by this fade. The widget
            // owns its effect, so setting null also deletes it.
            if (target && opacity && target->graphicsEffect() == opacity) target->setGraphicsEffect(nullptr);
        });
}

// The row itself is about to be retired, so a still picture of it fades in its place. The picture
// is a child of the list but not part of its layout: it keeps the old position while the remaining
// rows close up, and it lets mouse events through to them.
void InsightList::fadeOut(QWidget* holder, const std::string& id, int durationMs) {
    // A row that is not on screen, for instance inside a hidden card, has nothing to fade.
    if (!holder->isVisible()) return;
    auto* picture = new QLabel(this);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setPixmap(holder->grab());
    picture->setGeometry(holder->geometry());
    auto* effect = new QGraphicsOpacityEffect(picture);
    picture->setGraphicsEffect(effect);
    picture->show();
    picture->raise();
    leaving_[id] = Motion::animate(
        picture, MotionStyle{Motion::quick.curve, durationMs}, 1, 0, [effect](double value) { effect->setOpacity(value); },
        [picture = QPointer<QLabel>(picture)] {
            if (picture) picture->deleteLater();
        });
    // Without a running animation the picture would stay on top of the list, so it is removed
    // here. Calling deleteLater twice on the same object has no further effect.
    if (!leaving_[id]) picture->deleteLater();
}

// Replaces all rows, even those that stay. The order matters: leaving rows are pictured first,
// then the old widgets are retired, then the new rows are built and the arriving ones faded in.
void InsightList::setInsights(const std::vector<Insight>& insights, const DismissedInsights::Moves& moves) {
    const bool isDismissedList = dismissal_ == InsightRow::Dismissal::restore;
    const auto movesHere = [&](const std::string& id, bool arriving) {
        if (moves.durationMs <= 0) return false;
        return std::any_of(moves.rows.begin(), moves.rows.end(), [&](const DismissedInsights::Move& move) {
            // Dismissing a row sets intoDismissed, so in the active list it matches as leaving
            // (false == false) and in the dismissed list as arriving (true == true). Restoring
            // swaps the two roles. A duration of 0 or less turns off fades in both lists.
            return move.id == id && move.intoDismissed == (arriving == isDismissedList);
        });
    };
    // Entries whose animation no longer exists are dropped here, so the maps do not grow with each
    // id that ever moved.
    std::erase_if(arriving_, [](const auto& entry) { return entry.second.isNull(); });
    std::erase_if(leaving_, [](const auto& entry) { return entry.second.isNull(); });
    for (InsightRow* row : rows_) {
        // The picture has to be taken before retireCard hides the row, since fadeOut skips rows
        // that are not visible.
        if (movesHere(row->insight().id, false)) fadeOut(row->parentWidget(), row->insight().id, moves.durationMs);
        retireCard(row->parentWidget());
    }
    for (QWidget* divider : dividers_) retireCard(divider);
    rows_.clear();
    dividers_.clear();
    const int padding = dismissal_ == InsightRow::Dismissal::dismiss ? 16 : 12;
    for (size_t index = 0; index < insights.size(); ++index) {
        auto* holder = new QWidget;
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(0, padding, 0, padding);
        auto* row = new InsightRow(model_, insights[index], false, dismissal_);
        row->setObjectName(QString::fromStdString(insights[index].id));
        box->addWidget(row);
        layout_->addWidget(holder);
        rows_.push_back(row);
        if (movesHere(insights[index].id, true)) fadeIn(holder, insights[index].id, moves.durationMs);
        // Dividers go between rows and not after the last one, so three rows get two.
        if (index + 1 < insights.size()) {
            auto* divider = new HairlineDivider;
            layout_->addWidget(divider);
            dividers_.push_back(divider);
        }
    }
}

InsightsContent::InsightsContent(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      activeSurface_(new CardSurface(kSurfacePadding)),
      active_(new InsightList(model, InsightRow::Dismissal::dismiss)),
      allDismissedSurface_(new CardSurface(kSurfacePadding)),
      dismissedCard_(new CollapsibleCard(QStringLiteral("Dismissed"), InsightsTexts::dismissedSubtitle(0),
                                         QStringLiteral("insights.dismissed"))),
      dismissed_(new InsightList(model, InsightRow::Dismissal::restore)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Card::spacing);
    auto* note = new WrappingText(InsightsTexts::note, Typo::label(), Ink(Palette::secondaryText));
    column->addWidget(note);
    activeSurface_->contentLayout()->addWidget(active_);
    column->addWidget(activeSurface_);
    allDismissedSurface_->contentLayout()->addWidget(
        new WrappingText(InsightsTexts::allDismissed, Typo::body(), Ink(Palette::secondaryText)));
    column->addWidget(allDismissedSurface_);
    dismissedCard_->setContent(dismissed_);
    column->addWidget(dismissedCard_);
    column->addStretch(1);
    connect(&model_, &AppModel::dismissedInsightsChanged, this, &InsightsContent::dismissalsChanged);
    // Runs last, as it needs all the surfaces and lists created above; it sets their first
    // visibility.
    redraw();
}

void InsightsContent::setInsights(std::vector<Insight> insights) {
    insights_ = std::move(insights);
    redraw();
}

// Asks for the widget's own hidden flag, because isVisible would also be false while a parent is
// not shown.
bool InsightsContent::showsAllDismissed() const { return !allDismissedSurface_->isHidden(); }

// The moves are worked out against the dismissals last drawn, before redraw overwrites that
// snapshot with the model's current state.
void InsightsContent::dismissalsChanged() {
    redraw(model_.dismissedInsights().movesFrom(shownDismissals_, insights_, Motion::quick.durationMs,
                                                Motion::reduceMotion()));
}

void InsightsContent::redraw(const DismissedInsights::Moves& moves) {
    shownDismissals_ = model_.dismissedInsights();
    const DismissedInsights::Partition split = shownDismissals_.partition(insights_);
    // Each list is filled before its surface is shown or hidden. Hiding first would make the
    // leaving row invisible, and fadeOut would then skip it.
    active_->setInsights(split.active, moves);
    activeSurface_->setVisible(!split.active.empty());
    // Tests just the active half, so an empty set of insights would bring up this message too; the
    // screen's load view has its own empty state for that case.
    allDismissedSurface_->setVisible(split.active.empty());
    dismissed_->setInsights(split.dismissed, moves);
    dismissedCard_->setSubtitle(InsightsTexts::dismissedSubtitle(split.dismissed.size()));
    dismissedCard_->setVisible(!split.dismissed.empty());
}

InsightsScreen::InsightsScreen(AppModel& model, QWidget* parent) : QWidget(parent), content_(new InsightsContent(model)) {
    ScreenLoadView::Parts<std::vector<Insight>> parts;
    parts.content = content_;
    parts.update = [content = content_](const std::vector<Insight>& insights) { content->setInsights(insights); };
    // Judges the full set, before dismissals are taken out. Insights that are all dismissed
    // therefore still count as content, and the dismissed list stays within reach for restoring
    // them.
    parts.isEmpty = [](const std::vector<Insight>& insights) { return insights.empty(); };
    parts.empty = new EmptyStateView(InsightsTexts::emptyTitle, InsightsTexts::emptyMessage, QStringLiteral("lightbulb"));
    loadView_ = new ScreenLoadView(model, Screen::insights, model.screens().insights(), std::move(parts));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ScreenPage(Screen::insights, loadView_));
}

}  // namespace quendar::app
