/*
 * Draws a chart scene made by a supplied builder and turns pointer events into hover and click
 * signals by region. The scene is cached, and scene() rebuilds it when it is marked dirty or the
 * size has changed, so painting, hit testing and help texts share one result. The scene's tooltip
 * is painted in the canvas itself or, once a tooltip host is set, in a separate bubble on an
 * ancestor of the canvas. publishTooltip keeps that bubble in step with the scene, the canvas's
 * visibility and moves of its ancestors.
 */
#include "Components/ChartCanvas.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

#include "Components/ShownAnew.h"
#include "Components/TextLine.h"
#include "Style/Material.h"

namespace quendar::app {

ChartTooltipBubble::ChartTooltipBubble(const QWidget* source, QWidget* layer) : QWidget(layer), source_(source) {
    // The bubble can lie over the chart; if it took the mouse, the canvas would get a leave event
    // and clear the hover behind the tooltip.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

QWidget* ChartTooltipBubble::layerFor(QWidget* host) {
    if (!host || host->isWindow()) return host;
    // A scrolling page clips what it holds: the box may lean over other cards of the page but
    // never over the toolbar, the sidebar or a panel beside the page.
    for (QWidget* inside = host; !inside->isWindow(); inside = inside->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(inside->parentWidget());
        if (area && area->viewport() == inside) return inside;
    }
    // With no scroll area around the host, the layer is its highest ancestor below the window.
    QWidget* layer = host;
    while (!layer->parentWidget()->isWindow()) layer = layer->parentWidget();
    // A host that is the window's own child may still lean over its siblings.
    return layer == host ? host->parentWidget() : layer;
}

void ChartTooltipBubble::present(const SceneTooltip& tooltip) {
    tooltip_ = tooltip;
    QWidget* layer = parentWidget();
    if (!source_ || !layer) return;
    // The box comes in canvas coordinates. Once mapped to the layer it is rounded outward to whole
    // pixels, so no edge of it is cut off.
    const QRectF box = tooltip.box.translated(source_->mapTo(layer, QPointF(0, 0)));
    setGeometry(box.toAlignedRect());
    stack();
    show();
    update();
}

// Puts the bubble just above the layer's child that holds the chart, and below the next widget
// stacked over that child. It goes to the top when there is no such widget, or when the layer is
// the window itself.
void ChartTooltipBubble::stack() {
    QWidget* layer = parentWidget();
    const QWidget* branch = source_;
    while (branch && branch->parentWidget() != layer) branch = branch->parentWidget();
    const QObjectList& siblings = layer->children();
    // Inside a card alone everything of the card lies under the box.
    const qsizetype at = branch && !layer->isWindow() ? siblings.indexOf(const_cast<QWidget*>(branch)) : -1;
    // Children are listed bottom to top. With page, banner, bubble, the page is at 0 and the
    // banner at 1, so the bubble moves under the banner; with page, bubble, banner it already sits
    // at 2 - 1 and stays. The loop must end after stackUnder, which reorders the list being
    // walked.
    for (qsizetype index = at + 1; at >= 0 && index < siblings.size(); ++index) {
        auto* above = qobject_cast<QWidget*>(siblings[index]);
        if (!above || above == this || above->isWindow()) continue;
        if (siblings.indexOf(this) != index - 1) stackUnder(above);
        return;
    }
    raise();
}

namespace {
// Bubbles being painted into a capture: they lie above what they capture, so they paint nothing.
int bubbleCapturesUnderWay = 0;
}  // namespace

QImage ChartTooltipBubble::underneath(QRect area) const {
    QWidget* layer = parentWidget();
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Held up only while rendering, so that other bubbles in the layer stay out of the picture;
    // left raised, it would stop every bubble from painting.
    ++bubbleCapturesUnderWay;
    {
        QPainter painter(&image);
        // The layer's own background and drawing, then its children stacked below this bubble; those
        // above it (the palette, a banner) cover the box anyway.
        layer->render(&painter, QPoint(), QRegion(area), QWidget::DrawWindowBackground);
        for (QObject* object : layer->children()) {
            if (object == this) break;
            auto* child = qobject_cast<QWidget*>(object);
            if (!child || child->isWindow() || !child->isVisibleTo(layer)) continue;
            const QRect part = area.intersected(child->geometry());
            if (part.isEmpty()) continue;
            // The offset is in the image and the region in the child's own coordinates: for an
            // area starting at x 100 and a child at x 120, the child's column 0 lands at column 20
            // of the image.
            child->render(&painter, part.topLeft() - area.topLeft(), QRegion(part.translated(-child->pos())),
                          QWidget::DrawChildren);
        }
    }
    --bubbleCapturesUnderWay;
    return image;
}

void ChartTooltipBubble::paintEvent(QPaintEvent*) {
    if (!source_ || bubbleCapturesUnderWay > 0) return;
    QPainter painter(this);
    // Recovers the fraction that rounding the geometry took away: a box at x 10.4 gives a widget
    // at 10, and is painted from 0.4.
    const QRectF box = tooltip_.box.translated(source_->mapTo(parentWidget(), QPointF(0, 0)) - QPointF(pos()));
    // What lies under the box now, with some of its surroundings so the blur's edge matches them;
    // taken at each paint, since whatever repaints under the box repaints the box too.
    const QRect area = geometry().adjusted(-Material::reach, -Material::reach, Material::reach, Material::reach) &
                       parentWidget()->rect();
    const QImage material =
        area.isEmpty() ? QImage() : Material::regular(underneath(area), Palette::appearanceOf(source_->palette()));
    tooltip_.content.paint(painter, box, source_->palette(), material, QPointF(area.topLeft() - pos()));
}

ChartCanvas::ChartCanvas(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(chartHeight_);
    ShownAnew::onShownAnew(this, [this] { updateHover(std::nullopt); });
}

// The bubble's parent is the layer, so it would outlive the canvas if it were not deleted here.
ChartCanvas::~ChartCanvas() { delete bubble_.data(); }

void ChartCanvas::setSceneBuilder(SceneBuilder builder) {
    builder_ = std::move(builder);
    invalidate();
}

// The repaint comes later, but with a tooltip host set publishTooltip reads the scene and so runs
// the builder at once.
void ChartCanvas::invalidate() {
    dirty_ = true;
    update();
    publishTooltip();
}

void ChartCanvas::setChartHeight(int height) {
    chartHeight_ = height;
    setFixedHeight(height);
    invalidate();
}

void ChartCanvas::setTooltipHost(QWidget* host) {
    // The new host may belong to another layer. With a null host no bubble is made again, and
    // paintEvent draws the tooltip instead.
    dropBubble();
    tooltipHost_ = host;
    publishTooltip();
}

const ChartTooltipBubble* ChartCanvas::tooltipBubble() const {
    return bubble_ && bubble_->isVisibleTo(bubble_->parentWidget()) ? bubble_.data() : nullptr;
}

void ChartCanvas::dropBubble() {
    delete bubble_.data();
    for (const QPointer<QWidget>& ancestor : watched_) {
        // An ancestor may have been destroyed since it was watched, hence the null test.
        if (ancestor) ancestor->removeEventFilter(this);
    }
    watched_.clear();
}

void ChartCanvas::setHeightForWidth(std::function<int(int)> heightForWidth) {
    heightForWidth_ = std::move(heightForWidth);
    // setFixedHeight pinned both the minimum and the maximum, and a layout can apply the height
    // for a width only once both are released.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    updateGeometry();
    invalidate();
}

int ChartCanvas::heightForWidth(int width) const { return heightForWidth_ ? heightForWidth_(width) : chartHeight_; }

QSize ChartCanvas::sizeHint() const { return {320, heightForWidth_ ? heightForWidth_(320) : chartHeight_}; }

const ChartScene& ChartCanvas::scene() {
    // Comparing the size as well means a caller gets a fitting scene even before resizeEvent has
    // marked it dirty.
    if (dirty_ || builtFor_ != size()) {
        scene_ = builder_ ? builder_(QSizeF(size())) : ChartScene{};
        builtFor_ = size();
        dirty_ = false;
    }
    return scene_;
}

void ChartCanvas::publishTooltip() {
    if (!tooltipHost_) return;
    const ChartScene& current = scene();
    if (!current.tooltip || !isVisible()) {
        if (bubble_) bubble_->hide();
        return;
    }
    QWidget* layer = ChartTooltipBubble::layerFor(tooltipHost_);
    // The bubble maps its box from the canvas to the layer with mapTo, which needs the layer to be
    // an ancestor of the canvas.
    if (!layer || !layer->isAncestorOf(this)) {
        if (bubble_) bubble_->hide();
        return;
    }
    // The bubble is reused while the layer stays the same; moving to another layer also means
    // watching a different chain of ancestors.
    if (!bubble_ || bubble_->parentWidget() != layer) {
        dropBubble();
        bubble_ = new ChartTooltipBubble(this, layer);
        // A scroll or a card moving above this one moves an ancestor, not the canvas.
        for (QWidget* ancestor = parentWidget(); ancestor && ancestor != layer; ancestor = ancestor->parentWidget()) {
            ancestor->installEventFilter(this);
            watched_.emplace_back(ancestor);
        }
    }
    bubble_->present(*current.tooltip);
}

bool ChartCanvas::eventFilter(QObject* watched, QEvent* event) {
    // Only a visible bubble has to follow. The event is passed on, so the ancestor still handles
    // its own move.
    if (event->type() == QEvent::Move && tooltipBubble() != nullptr) publishTooltip();
    return QWidget::eventFilter(watched, event);
}

bool ChartCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // Where regions overlap, the first one in the list gives the text.
        for (const HelpRegion& region : scene().help) {
            if (region.rect.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), plainToolTip(region.text), this,
                                   region.rect.toAlignedRect());
                return true;
            }
        }
        QToolTip::hideText();
        // Ignored, the event goes on to the parent widget, which may have a tooltip of its own.
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void ChartCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ChartScene& current = scene();
    current.paint(painter, palette());
    if (!tooltipHost_ && current.tooltip) current.tooltip->content.paint(painter, current.tooltip->box, palette());
}

void ChartCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    dirty_ = true;
    publishTooltip();
}

void ChartCanvas::updateHover(std::optional<int> region) {
    // Moving within one region sends no repeated signal.
    if (region == hovered_) return;
    hovered_ = region;
    emit hoverChanged(region);
}

void ChartCanvas::mouseMoveEvent(QMouseEvent* event) {
    updateHover(scene().regionAt(event->position()));
    QWidget::mouseMoveEvent(event);
}

void ChartCanvas::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton ? scene().regionAt(event->position()) : std::nullopt;
    QWidget::mousePressEvent(event);
}

void ChartCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<int> released = event->button() == Qt::LeftButton ? scene().regionAt(event->position()) : std::nullopt;
    // A click needs press and release in the same region: pressing in 3 and releasing in 4, or
    // outside every region, emits nothing.
    if (released && released == pressed_) emit regionClicked(*released);
    pressed_.reset();
    QWidget::mouseReleaseEvent(event);
}

void ChartCanvas::wheelEvent(QWheelEvent* event) {
    // A scroll moves the chart under a resting pointer: the rule and box would stand for a point
    // no longer under it. The next move of the pointer brings them back.
    updateHover(std::nullopt);
    // Leaves the wheel to the parent, so a page around the chart still scrolls.
    event->ignore();
}

void ChartCanvas::leaveEvent(QEvent* event) {
    updateHover(std::nullopt);
    QWidget::leaveEvent(event);
}

void ChartCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    publishTooltip();
}

void ChartCanvas::hideEvent(QHideEvent* event) {
    // Hiding the canvas does not hide the bubble by itself, as it is a child of the layer.
    if (bubble_) bubble_->hide();
    QWidget::hideEvent(event);
}

}  // namespace quendar::app
