#include "Components/Card.h"
#include "Components/ChartCanvas.h"
#include "support/RenderToPng.h"

#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quendar::app;

namespace {
ChartScene twoRegions(const QSizeF& size, bool withTooltip) {
    ChartScene scene;
    scene.regions = {{QRectF(0, 0, size.width() / 2, size.height()), 1}, {QRectF(size.width() / 2, 0, size.width() / 2, size.height()), 2}};
    if (withTooltip) {
        ChartTooltip box{QStringLiteral("Jan 5"), {{QStringLiteral("Input"), QStringLiteral("1.5K"), Ink(Palette::input)}}};
        // Above the chart, as the daily token chart places it.
        scene.tooltip = SceneTooltip{box, QRectF(10, -40, box.size().width(), box.size().height())};
    }
    return scene;
}
}  // namespace

TEST(ChartCanvas, ReportsRegionChangesAndClicksOnOneRegion) {
    ChartCanvas canvas;
    canvas.setChartHeight(100);
    canvas.setSceneBuilder([](const QSizeF& size) { return twoRegions(size, false); });
    test::renderWidget(canvas, Appearance::light, QSize(200, 100));
    QSignalSpy hover(&canvas, &ChartCanvas::hoverChanged);
    QSignalSpy clicks(&canvas, &ChartCanvas::regionClicked);
    test::hoverAt(canvas, QPointF(20, 50));
    test::hoverAt(canvas, QPointF(30, 50));  // same region: no new signal
    test::hoverAt(canvas, QPointF(150, 50));
    test::leave(canvas);
    ASSERT_EQ(hover.size(), 3);
    EXPECT_EQ(hover[0][0].value<std::optional<int>>(), 1);
    EXPECT_EQ(hover[1][0].value<std::optional<int>>(), 2);
    EXPECT_EQ(hover[2][0].value<std::optional<int>>(), std::nullopt);
    test::clickAt(canvas, QPointF(150, 50));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 2);
}

TEST(ChartCanvas, TheHoverBoxMayLeaveThePlotButStaysInItsCard) {
    Card card(QStringLiteral("Chart"));
    auto* canvas = new ChartCanvas;
    canvas->setChartHeight(120);
    canvas->setTooltipHost(&card);
    canvas->setSceneBuilder([](const QSizeF& size) { return twoRegions(size, true); });
    card.setContent(canvas);
    const QImage image = test::renderWidget(card, Appearance::dark, QSize(400, 0));
    // The box is drawn above the canvas, over the card's header area, in the card fill colour.
    const QPointF inBox = canvas->mapTo(&card, QPointF(60, -20));
    ASSERT_LT(inBox.y(), canvas->mapTo(&card, QPointF(0, 0)).y());
    const QColor painted = test::pixelAt(image, inBox);
    EXPECT_NEAR(painted.red(), 0x26, 3);
    // Without a host the canvas paints the box itself, clipped to the plot.
    ChartCanvas alone;
    alone.setChartHeight(120);
    alone.setSceneBuilder([](const QSizeF& size) { return twoRegions(size, true); });
    EXPECT_TRUE(test::hasVisibleContent(test::renderWidget(alone, Appearance::light, QSize(300, 120))));
}
