/*
 * Shows one session in a scrolling panel and keeps it up to date with the data.
 * `SessionDetailView` starts the loads, and each phase change leads to `showPhase`, which swaps
 * the panel's single child between a spinner, an error and the content. `SessionDetailContent`
 * builds its sections from one record and sends every change of scope through its `setScope`, so
 * the turn list and the agent runs agree. `ChartsAndTurns` places the charts and the turn list
 * side by side or stacked, depending on the width.
 */
#include "Screens/SessionDetailView.h"

#include "Components/Card.h"
#include "Components/ProgressSpinner.h"
#include "Components/ScrollFocusRing.h"
#include "Components/ShareBars.h"
#include "Components/SmallComponents.h"
#include "Components/StateViews.h"
#include "Components/TextLine.h"
#include "Components/WhenShown.h"
#include "Model/AppModel.h"
#include "Screens/SessionAgentRuns.h"
#include "Screens/SessionDetailHeader.h"
#include "Screens/SessionDetailTexts.h"
#include "Screens/SessionTurnCharts.h"
#include "Screens/SessionTurnList.h"
#include "Style/Typography.h"
#include "Support/QtText.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quendar::app {

namespace {

QWidget* detailFigure(const QString& title, const QString& value) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new TextLine(title, Typo::caption(), Ink(Palette::secondaryText)));
    auto* shown = figureStyled(value, Typo::figureSmall());
    shown->setMinimumScale(0.8);
    shown->setElideMode(Qt::ElideRight);
    column->addWidget(shown);
    // Names the box with title and value together, so the pair can be announced as one item.
    box->setAccessibleName(title + QStringLiteral(", ") + value);
    return box;
}

}  // namespace

ChartsAndTurns::ChartsAndTurns(QWidget* charts, QWidget* list, QWidget* parent)
    : QWidget(parent), charts_(charts), list_(list) {
    // The two widgets become children but get no layout: this class sets their geometry itself in
    // `place`. The height-for-width policy makes the surrounding layout ask `heightForWidth`,
    // which it needs because the height changes with the arrangement.
    charts_->setParent(this);
    list_->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ChartsAndTurns::heightOf(const QWidget* widget, int width) {
    // `heightForWidth` returns -1 for a plain widget without that ability, so the size hint stands
    // in.
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

int ChartsAndTurns::heightForWidth(int width) const {
    if (sideBySide(width)) {
        // The width beyond both minimums is halved, and the odd pixel goes to the list: 101 spare
        // pixels give the charts 50 and the list 51. `place` must split the same way, or the
        // height reported here won't fit the widgets as placed.
        const int extra = width - chartsMinimum - gap - listMinimum;
        return std::max(heightOf(charts_, chartsMinimum + extra / 2), heightOf(list_, listMinimum + extra - extra / 2));
    }
    return heightOf(charts_, width) + gap + heightOf(list_, width);
}

QSize ChartsAndTurns::sizeHint() const {
    const int width = chartsMinimum + gap + listMinimum;
    return {width, heightForWidth(width)};
}

QSize ChartsAndTurns::minimumSizeHint() const {
    // The height side by side, the least at any width: a narrower width's taller stack comes from
    // `heightForWidth`, while a stack's height here would leave a wide page empty space to scroll.
    return {listMinimum, heightForWidth(chartsMinimum + gap + listMinimum)};
}

void ChartsAndTurns::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool ChartsAndTurns::event(QEvent* event) {
    // A child's new size hint (a scope that lists fewer turns) moves the pair.
    if (event->type() == QEvent::LayoutRequest) {
        // Places the children again at the present width, then tells the parent layout that the
        // size hint has changed. Without the second call the pair would keep its old height, since
        // a resize comes only if the parent reacts.
        place();
        updateGeometry();
    }
    return QWidget::event(event);
}

void ChartsAndTurns::place() {
    const int w = width();
    if (sideBySide(w)) {
        const int extra = w - chartsMinimum - gap - listMinimum;
        const int chartsWidth = chartsMinimum + extra / 2;
        // Taking what is left gives the same width as in `heightForWidth`, with no pixel lost to
        // rounding.
        const int listWidth = w - chartsWidth - gap;
        charts_->setGeometry(0, 0, chartsWidth, heightOf(charts_, chartsWidth));
        list_->setGeometry(chartsWidth + gap, 0, listWidth, heightOf(list_, listWidth));
    } else {
        const int chartsHeight = heightOf(charts_, w);
        charts_->setGeometry(0, 0, w, chartsHeight);
        list_->setGeometry(0, chartsHeight + gap, w, heightOf(list_, w));
    }
}

// `detail_` is filled before the body runs, and the sections are built from it rather than from
// the moved-from parameter. The turn list can only reset the scope to all turns, while the agent
// runs can ask for a new one; both callbacks end in `setScope`.
SessionDetailContent::SessionDetailContent(AppModel& model, SessionDetail detail, TurnListScope scope, QWidget* parent)
    : QWidget(parent), model_(model), detail_(std::move(detail)), scope_(std::move(scope)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    header_ = new SessionDetailHeader(model_, detail_.session, SessionDetail::branches(detail_.turns));
    column->addWidget(header_);
    stats_ = makeStats();
    column->addWidget(stats_);
    charts_ = new SessionTurnCharts(detail_.turns, detail_.compactions);
    turnList_ = new SessionTurnList(model_, detail_.turns, [this] { setScope(TurnListScope::all()); });
    chartsAndTurns_ = new ChartsAndTurns(charts_, turnList_);
    column->addWidget(chartsAndTurns_);
    tools_ = makeToolsSection();
    column->addWidget(tools_);
    runs_ = new SessionAgentRuns(detail_.agentRuns, [this](const TurnListScope& chosen) { setScope(chosen); });
    column->addWidget(runs_);
    column->addStretch(1);
    // Comes last because it uses both `turnList_` and `runs_`. It applies the starting scope,
    // which may be one carried over from the content shown before.
    setScope(scope_);
}

// The only place that changes the scope after construction. The figures, charts and tools are not
// touched: they stay on the whole session.
void SessionDetailContent::setScope(const TurnListScope& scope) {
    scope_ = scope;
    turnList_->setScope(scope_, SessionDetailTexts::scopeTitle(scope_, detail_.agentRuns));
    runs_->setScope(scope_);
}

QWidget* SessionDetailContent::makeStats() const {
    auto* surface = new CardSurface(16);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    const std::vector<SessionDetailTexts::Figure> figures = SessionDetailTexts::stats(detail_);
    for (size_t index = 0; index < figures.size(); ++index) {
        // Index 4, the fifth figure, lands in row 4 / 3 = 1 and column 4 % 3 = 1.
        grid->addWidget(detailFigure(qtText(figures[index].title), qtText(figures[index].value)), static_cast<int>(index / 3),
                        static_cast<int>(index % 3));
    }
    for (int columnIndex = 0; columnIndex < 3; ++columnIndex) grid->setColumnStretch(columnIndex, 1);
    surface->contentLayout()->addLayout(grid);
    return surface;
}

QWidget* SessionDetailContent::makeToolsSection() const {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The header counts the calls of all tools, so its number can exceed the sum of the rows
    // below, which stop at `kShownTools`.
    column->addWidget(new SectionHeader(QStringLiteral("Tools used"), qtText(SessionDetailTexts::callsDetail(detail_.tools))));
    const std::vector<SessionDetailTexts::ToolRow> rows = SessionDetailTexts::toolRows(detail_.tools);
    if (rows.empty()) {
        column->addWidget(labelStyled(QStringLiteral("No tools were called.")));
        return section;
    }
    for (const SessionDetailTexts::ToolRow& row : rows) {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* name = new TextLine(qtText(row.name), Typo::label(), Ink(Palette::primaryText));
        name->setElideMode(Qt::ElideMiddle);
        // The fixed widths of name and count leave every bar the same space, so the bars start and
        // end in line and their lengths can be compared.
        name->setFixedWidth(140);
        setPlainToolTip(name, qtText(row.name));
        layout->addWidget(name, 0, Qt::AlignVCenter);
        layout->addWidget(new ProportionBar(row.fraction, Palette::accent), 1, Qt::AlignVCenter);
        auto* count = new TextLine(QString::number(row.count), Typo::caption(), Ink(Palette::secondaryText));
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        count->setFixedWidth(28);
        layout->addWidget(count, 0, Qt::AlignVCenter);
        line->setAccessibleName(qtText(row.name) + QStringLiteral(", ") + QString::number(row.count));
        column->addWidget(line);
    }
    return section;
}

SessionDetailView::SessionDetailView(AppModel& model, std::string sessionID, QWidget* parent)
    : QScrollArea(parent), model_(model), sessionID_(std::move(sessionID)), column_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackgroundRole(QPalette::Window);
    ScrollFocusRing::attach(this);
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    setWidget(column_);
    connect(&detail_, &LoadableBase::phaseChanged, this, &SessionDetailView::showPhase);
    // A line appended to the shown session changes its figures: the record is asked again, the
    // shown one staying until it arrives.
    connect(&model_, &AppModel::dataVersionChanged, this, whenShown(this, [this] { load(false); }));
    // Called once by hand, so that the panel has a child before any phase change is signalled; the
    // load that follows reports through the connection made above.
    showPhase();
    load(false);
}

// Asks a load still under way to stop, as its result is no longer wanted.
SessionDetailView::~SessionDetailView() { task_.request_stop(); }

void SessionDetailView::setSessionID(const std::string& sessionID) {
    if (sessionID == sessionID_) return;
    sessionID_ = sessionID;
    // Stops the load for the previous session. A stop source can't be reset once stopped, so a new
    // one is needed; otherwise the next load would get a token that already asks it to stop.
    task_.request_stop();
    task_ = std::stop_source();
    load(false);
}

QFuture<void> SessionDetailView::load(bool force) {
    std::shared_ptr<DashboardProviding> provider = model_.provider();
    const std::string id = sessionID_;
    // The key pairs the session with the data version, so a change of either makes it a different
    // request. The job holds its own copies of the provider pointer and the id and doesn't reach
    // back into the view. A forced load comes from the error view, where the key may be the same
    // as for the failed attempt.
    lastLoad_ = detail_.load(
        LoadableKey(std::pair(id, model_.dataVersion())), force, [provider, id](std::stop_token stop) { return provider->sessionDetail(id, stop); },
        task_.get_token());
    return lastLoad_;
}

// The type of `phaseView_` tells which phase is on screen: the cast gives null for any other kind
// of view, and also before the first one exists.
SessionDetailContent* SessionDetailView::content() const { return qobject_cast<SessionDetailContent*>(phaseView_); }

ErrorStateView* SessionDetailView::errorView() const { return qobject_cast<ErrorStateView*>(phaseView_); }

void SessionDetailView::showPhase() {
    QWidget* next = nullptr;
    const auto& phase = detail_.phase();
    if (const auto* loaded = std::get_if<Loadable<SessionDetail>::Loaded>(&phase)) {
        SessionDetailContent* shown = content();
        // An equal record keeps the present widgets, so a data change that doesn't affect this
        // session causes no rebuild.
        if (shown && shown->detail() == loaded->value) return;
        // The same session again keeps its scope; another session starts with all turns.
        const bool sameSession = shown && shown->detail().session.id == loaded->value.session.id;
        next = new SessionDetailContent(model_, loaded->value, sameSession ? shown->scope() : TurnListScope::all());
    } else if (const auto* failed = std::get_if<Loadable<SessionDetail>::Failed>(&phase)) {
        next = new ErrorStateView(qtText(failed->message), [this] { load(true); });
    } else {
        if (phaseView_ && !content() && !errorView()) return;  // already waiting
        auto* waiting = new QWidget;
        waiting->setMinimumHeight(240);
        auto* centre = new QVBoxLayout(waiting);
        centre->addWidget(new ProgressSpinner(20), 0, Qt::AlignCenter);
        next = waiting;
    }
    if (phaseView_) {
        // Later: the error view's "Try again" may be the caller.
        phaseView_->hide();
        phaseView_->deleteLater();
    }
    phaseView_ = next;
    column_->layout()->addWidget(phaseView_);
}

}  // namespace quendar::app
