#pragma once
// The one widget that paints a chart: it asks its card for a `ChartScene` of its current size,
// paints the marks, reports the hit region under the pointer and clicks on it, and hands the hover
// box to a mouse-transparent overlay on the card, so the box may reach beyond the plot.

#include "Style/ChartScene.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

namespace quendar::app {

// Paints the hover boxes of the canvases of one host widget (a card), above everything in it.
class ChartTooltipOverlay : public QWidget {
    Q_OBJECT

public:
    // The host's overlay, made on first use.
    static ChartTooltipOverlay* of(QWidget* host);

    void show(const QWidget* source, const SceneTooltip& tooltip);
    void hide(const QWidget* source);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit ChartTooltipOverlay(QWidget* host);

    struct Entry {
        QPointer<const QWidget> source;
        SceneTooltip tooltip;
    };
    std::map<const QWidget*, Entry> entries_;
};

class ChartCanvas : public QWidget {
    Q_OBJECT

public:
    using SceneBuilder = std::function<ChartScene(const QSizeF& size)>;

    explicit ChartCanvas(QWidget* parent = nullptr);

    void setSceneBuilder(SceneBuilder builder);
    // The data or the hover changed: build the scene again before the next paint.
    void invalidate();
    // The fixed height of the chart (its width follows the card).
    void setChartHeight(int height);
    // Or a height that follows the width (grids whose squares grow with the card).
    void setHeightForWidth(std::function<int(int)> heightForWidth);
    // Where hover boxes are painted; without a host the canvas paints them itself, clipped.
    void setTooltipHost(QWidget* host);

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
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateHover(std::optional<int> region);
    void publishTooltip();

    SceneBuilder builder_;
    ChartScene scene_;
    bool dirty_ = true;
    QSize builtFor_;
    int chartHeight_ = 160;
    std::function<int(int)> heightForWidth_;
    std::optional<int> hovered_;
    std::optional<int> pressed_;
    QPointer<QWidget> tooltipHost_;
};

}  // namespace quendar::app
