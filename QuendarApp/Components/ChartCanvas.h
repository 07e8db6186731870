#pragma once
// The one widget that paints a chart: it asks its card for a `ChartScene` of its current size,
// paints the marks, reports the hit region under the pointer and clicks on it, and shows the hover
// box in a mouse-transparent bubble above the card, so the box may reach beyond the plot and the card.

#include "Style/ChartScene.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quendar::app {

// The hover box of one canvas as a small widget of its own, sized to the box and placed right above
// the part that holds the canvas, so the box shows where its chart places it: over the card's
// header or a neighbouring card. In a scrolling page it lies in the page's viewport and is cut at
// the page's visible edge; elsewhere it lies in the window's content. Its fill is what lies under
// it, blurred and tinted (`Material`).
class ChartTooltipBubble : public QWidget {
    Q_OBJECT

public:
    ChartTooltipBubble(const QWidget* source, QWidget* layer);

    // Shows `tooltip` (its box in the source's coordinates) at its place in the layer.
    void present(const SceneTooltip& tooltip);
    const SceneTooltip& tooltip() const { return tooltip_; }
    // The widget the bubble lies in for a canvas inside `host`: the viewport of the nearest scroll
    // area holding the host; else the window's content (the top-level widget's child on the way to
    // the host; the window itself when that is the host), or the host when it is the window.
    static QWidget* layerFor(QWidget* host);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the layer shows in `area` (its coordinates) below this bubble.
    QImage underneath(QRect area) const;
    // Just above the layer's child that holds the source, below whatever lies above that child
    // (the command palette, the notice banner, the welcome card).
    void stack();

    QPointer<const QWidget> source_;
    SceneTooltip tooltip_;
};

class ChartCanvas : public QWidget {
    Q_OBJECT

public:
    using SceneBuilder = std::function<ChartScene(const QSizeF& size)>;

    explicit ChartCanvas(QWidget* parent = nullptr);
    ~ChartCanvas() override;

    void setSceneBuilder(SceneBuilder builder);
    // The data or the hover changed: build the scene again before the next paint.
    void invalidate();
    // The fixed height of the chart (its width follows the card).
    void setChartHeight(int height);
    // Or a height that follows the width (grids whose squares grow with the card).
    void setHeightForWidth(std::function<int(int)> heightForWidth);
    // The card whose hover boxes may leave it; without a host the canvas paints them itself, clipped.
    void setTooltipHost(QWidget* host);
    // The bubble showing the hover box, while one shows.
    const ChartTooltipBubble* tooltipBubble() const;

    // The scene for the current size (built now when out of date).
    const ChartScene& scene();
    std::optional<int> hoveredRegion() const { return hovered_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return static_cast<bool>(heightForWidth_); }
    int heightForWidth(int width) const override;

signals:
    // The region under the pointer changed; nullopt when the pointer left every region or the canvas.
    void hoverChanged(std::optional<int> region);
    void regionClicked(int region);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateHover(std::optional<int> region);
    void publishTooltip();
    void dropBubble();

    SceneBuilder builder_;
    ChartScene scene_;
    bool dirty_ = true;
    QSize builtFor_;
    int chartHeight_ = 160;
    std::function<int(int)> heightForWidth_;
    std::optional<int> hovered_;
    std::optional<int> pressed_;
    QPointer<QWidget> tooltipHost_;
    QPointer<ChartTooltipBubble> bubble_;
    // The ancestors between the canvas and the bubble's layer, whose moves (a scroll) move the box.
    std::vector<QPointer<QWidget>> watched_;
};

}  // namespace quendar::app
