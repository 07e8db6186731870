#include "Components/ChartCanvas.h"

#include <QEvent>
#include <QMouseEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

#include "Components/ShownAnew.h"

namespace quendar::app {

ChartTooltipOverlay* ChartTooltipOverlay::of(QWidget* host) {
    if (!host) return nullptr;
    if (auto* existing = host->findChild<ChartTooltipOverlay*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new ChartTooltipOverlay(host);
}

ChartTooltipOverlay::ChartTooltipOverlay(QWidget* host) : QWidget(host) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    host->installEventFilter(this);
    raise();
    QWidget::show();
}

bool ChartTooltipOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent()) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        if (event->type() == QEvent::ChildAdded) raise();
    }
    return QWidget::eventFilter(watched, event);
}

void ChartTooltipOverlay::show(const QWidget* source, const SceneTooltip& tooltip) {
    entries_[source] = Entry{source, tooltip};
    raise();
    update();
}

void ChartTooltipOverlay::hide(const QWidget* source) {
    if (entries_.erase(source) > 0) update();
}

void ChartTooltipOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        const QWidget* source = entry->second.source.data();
        if (!source || !source->isVisible()) {
            entry = entries_.erase(entry);
            continue;
        }
        const QPointF offset = source->mapTo(parentWidget(), QPointF(0, 0));
        // A box may leave its plot, but not the card that hosts it.
        QRectF box = entry->second.tooltip.box.translated(offset);
        box.moveLeft(std::max(0.0, std::min(box.left(), width() - box.width())));
        box.moveTop(std::max(0.0, std::min(box.top(), height() - box.height())));
        entry->second.tooltip.content.paint(painter, box, source->palette());
        ++entry;
    }
}

ChartCanvas::ChartCanvas(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(chartHeight_);
    ShownAnew::onShownAnew(this, [this] { updateHover(std::nullopt); });
}

void ChartCanvas::setSceneBuilder(SceneBuilder builder) {
    builder_ = std::move(builder);
    invalidate();
}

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
    if (tooltipHost_) {
        if (auto* overlay = ChartTooltipOverlay::of(tooltipHost_)) overlay->hide(this);
    }
    tooltipHost_ = host;
    publishTooltip();
}

void ChartCanvas::setHeightForWidth(std::function<int(int)> heightForWidth) {
    heightForWidth_ = std::move(heightForWidth);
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
    if (dirty_ || builtFor_ != size()) {
        scene_ = builder_ ? builder_(QSizeF(size())) : ChartScene{};
        builtFor_ = size();
        dirty_ = false;
    }
    return scene_;
}

void ChartCanvas::publishTooltip() {
    if (!tooltipHost_) return;
    auto* overlay = ChartTooltipOverlay::of(tooltipHost_);
    const ChartScene& current = scene();
    if (current.tooltip && isVisible()) {
        overlay->show(this, *current.tooltip);
    } else {
        overlay->hide(this);
    }
}

bool ChartCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (const HelpRegion& region : scene().help) {
            if (region.rect.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(region.text, Qt::WhiteSpaceNormal), this,
                                   region.rect.toAlignedRect());
                return true;
            }
        }
        QToolTip::hideText();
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
    if (released && released == pressed_) emit regionClicked(*released);
    pressed_.reset();
    QWidget::mouseReleaseEvent(event);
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
    if (tooltipHost_) {
        if (auto* overlay = ChartTooltipOverlay::of(tooltipHost_)) overlay->hide(this);
    }
    QWidget::hideEvent(event);
}

}  // namespace quendar::app
