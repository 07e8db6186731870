/*
 * Lays out the current screen and, beside or over it, one trailing panel for a session, a tool or
 * the filters. A change of the model's panel runs follow(), which builds, retargets or drops the
 * panel; place() then computes all geometry by hand, as there is no layout at this level. Resizes,
 * width drags and animation steps go through place() too, so it must be cheap to repeat. Panel
 * widths live in the user defaults and are read anew each time. A closing panel is cut loose from
 * the members first and animates on its own.
 */
#include "Panels/DetailArea.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

#include "Components/PlainControls.h"
#include "Components/SymbolButton.h"
#include "Components/ScreenHost.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Panels/FiltersPanel.h"
#include "Screens/SessionDetailView.h"
#include "Screens/ToolDetailView.h"
#include "Style/Motion.h"
#include "Style/Palette.h"
#include "Style/Typography.h"
#include "Support/UserDefaults.h"

namespace quendar::app {

namespace {

// The panel's surface: the pane background under its edge and content.
class PanelBody final : public QWidget {
public:
    explicit PanelBody(QWidget* parent) : QWidget(parent) {}

protected:
    // Fills the whole body, so the screen does not show through a floating panel.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::paneBackground.resolve(this));
    }
};

// What the frame holds: the body, filling it; the body fades while the frame moves.
class PanelFrame final : public QWidget {
public:
    // Two nested widgets are needed because a QWidget holds one graphics effect at a time: the
    // frame carries the shadow and the body the fade.
    explicit PanelFrame(QWidget* parent) : QWidget(parent), body(new PanelBody(this)) {}

    PanelBody* body;

protected:
    void resizeEvent(QResizeEvent*) override { body->setGeometry(rect()); }
};

}  // namespace

// --- Title bar

PanelTitleBar::PanelTitleBar(const QString& title, std::function<void()> close, QWidget* parent) : QWidget(parent) {
    setFixedHeight(40);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    auto* heading = new TextLine(title, Typo::cardTitle(), Ink(Palette::primaryText), this);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    row->addWidget(heading);
    row->addStretch(1);
    // The accessible name is built from the title, so "Session" is announced as "Close session".
    close_ = new SymbolButton(QStringLiteral("xmark"), 12, QStringLiteral("Close (Esc)"),
                              QStringLiteral("Close ") + title.toLower(), this);
    // Button and shortcut each hold their own copy of the callback, so neither depends on the
    // constructor's argument.
    connect(close_, &QAbstractButton::clicked, this, [close] { close(); });
    row->addWidget(close_);
    // Escape closes the panel wherever focus is in the window (a field of the palette keeps its own).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [close] { close(); });
}

// --- Resize edge

ResizeEdge::ResizeEdge(WidthRange range, std::function<double()> width, std::function<void(double)> setWidth,
                       QWidget* parent)
    : QWidget(parent), range_(range), width_(std::move(width)), setWidth_(std::move(setWidth)) {
    setFixedWidth(gripWidth);
    setCursor(Qt::SizeHorCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void ResizeEdge::beginDrag(double x) {
    startX_ = x;
    moved_ = false;
}

// Ignores movement until it first reaches one pixel, so a plain click does not store a width. From
// a press at 500, 500.6 does nothing and 497 gives -3; after that even 500.2 counts, so the edge
// can be dragged back to its start.
void ResizeEdge::dragTo(double x) {
    const double translation = x - startX_;
    if (!moved_ && std::fabs(translation) < 1) return;
    moved_ = true;
    // The start is taken at the first step of each drag, so a second drag goes on from the first.
    if (!startWidth_) startWidth_ = width_();
    // Each step is computed from the width at the start plus the whole translation, so rounding
    // and limits do not add up over a drag.
    setWidth_(PanelLayout::dragged(*startWidth_, translation, range_));
}

void ResizeEdge::endDrag() {
    // Clearing the start makes the next drag read the width afresh.
    startWidth_.reset();
    moved_ = false;
}

void ResizeEdge::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Global coordinates are needed because the grip moves with the panel while it is dragged; a
    // local x would shift under the pointer.
    beginDrag(event->globalPosition().x());
    event->accept();
}

void ResizeEdge::mouseMoveEvent(QMouseEvent* event) {
    // A move event has no button of its own, so the held buttons are tested instead.
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    dragTo(event->globalPosition().x());
    event->accept();
}

void ResizeEdge::mouseReleaseEvent(QMouseEvent* event) {
    endDrag();
    event->accept();
}

// --- Detail area

DetailArea::DetailArea(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), defaults_(UserDefaults::standard()) {
    host_ = new ScreenHost(model_, model_.screen(), this);
    connect(&model_, &AppModel::screenChanged, this, [this] { host_->setScreen(model_.screen()); });
    connect(&model_, &AppModel::trailingPanelChanged, this, &DetailArea::follow);
    connect(&model_, &AppModel::isFilterOverlayRequestedChanged, this, &DetailArea::place);
    // Builds a panel the model already has, and gives the screen its first geometry.
    follow();
}

DetailArea::~DetailArea() = default;

// Reads both widths from the defaults on every call, so setWidth() needs only to store the value
// and place again.
PanelLayout::Widths DetailArea::widths() const {
    return {PanelLayout::storedWidth(defaults_.number(QString::fromLatin1(sessionWidthKey))),
            PanelLayout::storedWidth(defaults_.number(QString::fromLatin1(toolWidthKey)))};
}

void DetailArea::setWidth(PanelKind kind, double width) {
    // Every kind but session writes the tool width; the grip that calls this is built for session
    // and tool panels only.
    defaults_.setNumber(QString::fromLatin1(kind == PanelKind::session ? sessionWidthKey : toolWidthKey), width);
    place();
}

bool DetailArea::hasShadow() const { return frame_ && frame_->graphicsEffect() != nullptr; }

// A change of kind swaps the panel, a new value of the same kind updates the view in place, and an
// equal value only places again.
void DetailArea::follow() {
    const std::optional<TrailingPanel> panel = model_.trailingPanel();
    const PanelKind kind = PanelLayout::kind(panel);
    if (kind != kind_) {
        // The old panel slides out only when nothing follows it; when another kind takes over it
        // vanishes at once and the new one slides in.
        dropPanel(!panel);
        // Kind and value are set before building, because the opening animation calls place(),
        // which reads both.
        kind_ = kind;
        shown_ = panel;
        if (panel) buildPanel(*panel, true);
    } else if (panel != shown_) {
        // Another session or tool: the panel stays and shows it, without motion.
        shown_ = panel;
        if (sessionView_ && panel && panel->sessionID()) {
            sessionView_->setSessionID(*panel->sessionID());
        } else if (toolView_ && panel && panel->tool()) {
            toolView_->setTool(*panel->tool());
        } else {
            // Reached when no live view can take the new value; the panel is then rebuilt without
            // animation.
            dropPanel(false);
            if (panel) buildPanel(*panel, false);
        }
    }
    place();
}

void DetailArea::buildPanel(const TrailingPanel& panel, bool animated) {
    auto* frame = new PanelFrame(this);
    frame_ = frame;
    auto* row = new QHBoxLayout(frame->body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const PanelKind kind = PanelLayout::kind(panel);
    if (kind == PanelKind::session || kind == PanelKind::tool) {
        const WidthRange range = kind == PanelKind::session ? PanelLayout::sessionRange : PanelLayout::toolRange;
        // An invisible grip centred on the divider, over the screen's edge and the panel's alike.
        edge_ = new ResizeEdge(
            range, [this, kind] { return PanelLayout::width(kind, widths()); },
            [this, kind](double width) { setWidth(kind, width); }, this);
    } else {
        edge_ = nullptr;
    }
    row->addWidget(new HairlineDivider(Qt::Vertical, frame->body));
    content_ = makeContent(panel, frame->body);
    row->addWidget(content_);

    frame->show();
    // The caller's place() gives the new frame its geometry; without animation nothing more is
    // needed.
    if (!animated) return;

    fade_ = new QGraphicsOpacityEffect(frame->body);
    fade_->setOpacity(0);
    frame->body->setGraphicsEffect(fade_);

    // Opening: a fade while it moves in from the trailing edge.
    slide_ = PanelLayout::width(kind, widths());
    QPointer<QWidget> opening = frame;
    QPointer<QGraphicsOpacityEffect> fade = fade_;
    Motion::animate(
        frame, Motion::standard, 0, 1,
        [this, opening, fade](double step) {
            // If the panel was dropped or replaced midway, this step must not touch slide_, which
            // now belongs to the new one.
            if (!opening || opening != frame_) return;
            if (fade) fade->setOpacity(step);
            // The width is read on every step, so a resize during the animation is followed. At
            // step 0.25 a panel 400 wide is still 300 out.
            slide_ = (1 - step) * PanelLayout::width(kind_, widths());
            place();
        },
        [opening, fade] {
            // A settled panel draws without the effect.
            if (opening && fade) opening->findChild<PanelBody*>()->setGraphicsEffect(nullptr);
        });
}

// Clears the members before anything else happens to the widget, so place() and a running opening
// animation no longer reach it. The content views are children of the frame and go with it; the
// grip is not and needs its own deletion.
void DetailArea::dropPanel(bool animated) {
    if (!frame_) return;
    QPointer<QWidget> leaving = frame_;
    frame_ = nullptr;
    content_ = nullptr;
    sessionView_ = nullptr;
    toolView_ = nullptr;
    if (edge_) {
        edge_->hide();
        edge_->deleteLater();
    }
    edge_ = nullptr;
    fade_ = nullptr;
    // An opening cut short would otherwise leave its offset to the next panel.
    slide_ = 0;
    if (!animated || Motion::reduceMotion()) {
        leaving->hide();
        // Deletion is deferred since the call may come from a click inside this very panel.
        leaving->deleteLater();
        return;
    }
    // Closing: the panel fades while it moves out to the trailing edge.
    auto* body = leaving->findChild<PanelBody*>();
    auto* fade = new QGraphicsOpacityEffect(body);
    // Setting this effect deletes an opening fade still in place; the opening animation holds it
    // weakly and sees it gone.
    body->setGraphicsEffect(fade);
    const int startX = leaving->x();
    // The shadow is removed for the way out, leaving only the body's fade.
    leaving->setGraphicsEffect(nullptr);
    Motion::animate(
        leaving, Motion::standard, 1, 0,
        [leaving, fade, startX](double step) {
            if (!leaving) return;
            fade->setOpacity(step);
            // Starts from where the panel stood: with x 600 and width 400, step 0.75 puts it at
            // 700.
            leaving->move(startX + static_cast<int>(std::lround((1 - step) * leaving->width())), leaving->y());
        },
        [leaving] {
            if (leaving) leaving->deleteLater();
        });
}

// Besides returning the widget it records toolView_ or sessionView_, which follow() uses to show
// another tool or session without a rebuild. The filters panel records neither.
QWidget* DetailArea::makeContent(const TrailingPanel& panel, QWidget* parent) {
    if (panel.isFilters()) return new FiltersPanel(model_, parent);
    if (const ToolUsage* tool = panel.tool()) {
        // The inspector brings its own header and close button.
        toolView_ = new ToolDetailView(model_, *tool, parent);
        return toolView_;
    }
    auto* column = new QWidget(parent);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(
        new PanelTitleBar(QStringLiteral("Session"), [this] { model_.setSelectedSessionID(std::nullopt); }, column));
    stack->addWidget(new HairlineDivider(Qt::Horizontal, column));
    sessionView_ = new SessionDetailView(model_, panel.sessionID() ? *panel.sessionID() : std::string(), column);
    stack->addWidget(sessionView_, 1);
    return column;
}

// Recomputes everything from the current size, stored widths and slide_, and keeps nothing between
// calls but placement_ and wide_.
void DetailArea::place() {
    const double available = width();
    const PanelLayout::Widths stored = widths();
    placement_ = PanelLayout::place(shown_, available, stored, model_.isFilterOverlayRequested());

    const bool wide = PanelLayout::isWide(available, PanelLayout::width(kind_, stored));
    // Room again for the filters beside the screen: a request to float them is used up.
    if (wide_ && !*wide_ && wide) model_.setIsFilterOverlayRequested(false);
    // Stays unset until the first pass, so an area that starts out wide does not count as having
    // become wide.
    wide_ = wide;

    const int panelWidth = static_cast<int>(std::lround(placement_.width));
    // Only a column takes room from the screen: in an area 1000 wide with a panel of 360, the
    // screen gets 640, while a floating panel leaves it the full 1000.
    const int screenWidth = placement_.mode == PanelLayout::Mode::column ? width() - panelWidth : width();
    host_->setGeometry(0, 0, std::max(0, screenWidth), height());
    if (!frame_) return;
    if (placement_.mode == PanelLayout::Mode::hidden || placement_.mode == PanelLayout::Mode::none) {
        // The panel is hidden but kept, so it returns with its state when there is room again.
        frame_->hide();
        if (edge_) edge_->hide();
        return;
    }
    const bool floating = placement_.mode == PanelLayout::Mode::floating;
    // The shadow is made once and kept, as this runs on every step of a drag or slide. The frame
    // owns the effect, and setting nullptr deletes it.
    if (floating && !frame_->graphicsEffect()) {
        auto* shadow = new QGraphicsDropShadowEffect(frame_);
        shadow->setBlurRadius(16);
        shadow->setOffset(-2, 0);
        shadow->setColor(Palette::panelShadow.resolve(this));
        frame_->setGraphicsEffect(shadow);
    } else if (!floating && frame_->graphicsEffect()) {
        frame_->setGraphicsEffect(nullptr);
    }
    // One pixel is left for the divider. The fixed width keeps the content from being squeezed
    // while the panel slides.
    if (content_) content_->setFixedWidth(std::max(0, panelWidth - 1));
    const int x = width() - panelWidth + static_cast<int>(std::lround(slide_));
    frame_->setGeometry(x, 0, panelWidth, height());
    frame_->show();
    // The stacking order matters: the frame over the screen, then the grip over both, or half of
    // the grip could not be reached.
    frame_->raise();
    if (edge_) {
        edge_->setGeometry(ResizeEdge::gripGeometry(x, height()));
        edge_->show();
        edge_->raise();
    }
}

void DetailArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

}  // namespace quendar::app
