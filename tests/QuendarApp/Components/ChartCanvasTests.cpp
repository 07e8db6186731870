#include "Components/Card.h"
#include "Components/ChartCanvas.h"
#include "Style/Material.h"
#include "support/RenderToPng.h"

#include <QApplication>
#include <QPainter>
#include <QWheelEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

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

namespace {
// Paints itself red: the content a hover box may lie over.
class Neighbour final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
};

// A box 100 points above the plot: higher than the card's header, as a tall box on a short chart.
ChartScene boxHighAbove(const QSizeF& size) {
    ChartScene scene = twoRegions(size, false);
    ChartTooltip box{QStringLiteral("Jan 5"), {{QStringLiteral("Input"), QStringLiteral("1.5K"), Ink(Palette::input)}}};
    scene.tooltip = SceneTooltip{box, QRectF(10, -100, box.size().width(), box.size().height())};
    return scene;
}

// A red neighbour 200 points high, then a card whose short chart places its box high above it.
std::pair<Card*, ChartCanvas*> addNeighbourAndChart(QVBoxLayout* column) {
    auto* neighbour = new Neighbour;
    neighbour->setFixedHeight(200);
    column->addWidget(neighbour);
    auto* card = new Card(QStringLiteral("Chart"));
    auto* canvas = new ChartCanvas;
    canvas->setChartHeight(120);
    canvas->setTooltipHost(card);
    canvas->setSceneBuilder(boxHighAbove);
    card->setContent(canvas);
    column->addWidget(card);
    return {card, canvas};
}
}  // namespace

TEST(ChartCanvas, TheHoverBoxShowsWholeOverTheCardsHeaderAndItsNeighbour) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto [card, canvas] = addNeighbourAndChart(column);
    const QImage image = test::renderWidget(window, Appearance::light, QSize(400, 480));
    ASSERT_NE(canvas->tooltipBubble(), nullptr);
    const QRectF box = canvas->tooltipBubble()->geometry();
    EXPECT_EQ(box.top(), canvas->mapTo(&window, QPointF(0, -100)).y());
    ASSERT_LT(box.top(), card->y());
    // Over the neighbour the box's light tint shows, the red under it only faintly; in the card,
    // over the header, the light fill.
    EXPECT_GT(test::pixelAt(image, QPointF(box.center().x(), box.top() + 4)).green(), 150);
    EXPECT_EQ(test::pixelAt(image, QPointF(box.right() + 20, box.top() + 4)), QColor(Qt::red));
    EXPECT_GT(test::pixelAt(image, QPointF(box.center().x(), box.bottom() - 3)).green(), 200);

    // The pointer leaves: the box goes.
    canvas->setSceneBuilder([](const QSizeF& size) { return twoRegions(size, false); });
    EXPECT_EQ(canvas->tooltipBubble(), nullptr);

    // Without a host the canvas paints the box itself, clipped to the plot.
    ChartCanvas alone;
    alone.setChartHeight(120);
    alone.setSceneBuilder([](const QSizeF& size) { return twoRegions(size, true); });
    EXPECT_TRUE(test::hasVisibleContent(test::renderWidget(alone, Appearance::light, QSize(300, 120))));
}

TEST(ChartCanvas, InAScrolledPageTheHoverBoxIsCutAtThePagesEdgeNotDrawnOverTheToolbar) {
    // As in the main window: one content widget holding the toolbar and the page.
    QWidget window;
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    outer->addWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new Neighbour;
    toolbar->setFixedHeight(60);
    column->addWidget(toolbar);
    auto* page = new QScrollArea;
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* cards = new QVBoxLayout(content);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(0);
    const auto [card, canvas] = addNeighbourAndChart(cards);
    cards->addSpacing(400);
    page->setWidget(content);
    column->addWidget(page);
    test::renderWidget(window, Appearance::light, QSize(400, 400));
    // Scrolled so that the card starts just below the page's top edge: the box reaches above it.
    page->verticalScrollBar()->setValue(card->y() - 20);
    const QImage image = test::renderWidget(window, Appearance::light, QSize(400, 400));
    ASSERT_NE(canvas->tooltipBubble(), nullptr);
    EXPECT_EQ(canvas->tooltipBubble()->parentWidget(), page->viewport());
    const QRectF box(canvas->tooltipBubble()->mapTo(&window, QPointF(0, 0)), canvas->tooltipBubble()->size());
    const double pageTop = page->mapTo(&window, QPointF(0, 0)).y();
    ASSERT_LT(box.top(), pageTop);
    // The toolbar keeps its own colour where the box would reach over it; below the page's edge the
    // box shows, also where it lies over the neighbouring card.
    EXPECT_EQ(test::pixelAt(image, QPointF(box.center().x(), pageTop - 4)), QColor(Qt::red));
    EXPECT_GT(test::pixelAt(image, QPointF(box.center().x(), pageTop + 4)).green(), 150);
    EXPECT_EQ(test::pixelAt(image, QPointF(box.right() + 20, pageTop + 4)), QColor(Qt::red));
}

namespace {
// Black text on white, line under line: what must not be readable through a hover box.
class TextNeighbour final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(Qt::black);
        for (int y = 14; y < height(); y += 16)
            painter.drawText(QPointF(4, y), QStringLiteral("Input Output Cache read 1.5K 42% Opus Sonnet Haiku"));
    }
};

// How sharp the detail over a logical rectangle is: the mean luminance step between neighbouring
// pixels. Text, even faint text, has steps at every stroke; blurred content has none to speak of.
double sharpness(const QImage& image, const QRectF& area) {
    const qreal ratio = image.devicePixelRatio();
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect() & image.rect();
    double steps = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x < pixels.right(); ++x)
            steps += std::abs(qGray(image.pixel(x + 1, y)) - qGray(image.pixel(x, y)));
    }
    return steps / (static_cast<double>(pixels.width() - 1) * pixels.height());
}

// A box without texts of its own (all of it material) 100 points above the plot, or none.
ChartScene emptyBoxAbove(const QSizeF& size, std::optional<double> left) {
    ChartScene scene = twoRegions(size, false);
    if (left) scene.tooltip = SceneTooltip{ChartTooltip{}, QRectF(*left, -100, 160, 80)};
    return scene;
}
}  // namespace

// The box's fill is what lies under it blurred past reading, at either pixel ratio and in either
// appearance, and it follows the box: moved over an even fill, the box shows no trace of the text.
TEST(ChartCanvas, TextUnderTheHoverBoxCannotBeReadThroughIt) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const bool atRatioTwo : {true, false}) {
            QWidget window;
            auto* column = new QVBoxLayout(&window);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            auto* text = new TextNeighbour;
            text->setFixedHeight(200);
            column->addWidget(text);
            auto* card = new Card(QStringLiteral("Chart"));
            auto* canvas = new ChartCanvas;
            canvas->setChartHeight(120);
            canvas->setTooltipHost(card);
            std::optional<double> left = 20.0;
            canvas->setSceneBuilder([&left](const QSizeF& size) { return emptyBoxAbove(size, left); });
            card->setContent(canvas);
            column->addWidget(card);
            auto render = [&] {
                const QImage rendered = test::renderWidget(window, appearance, QSize(640, 480));
                return atRatioTwo ? rendered : window.grab().toImage();
            };

            const QImage withBox = render();
            ASSERT_NE(canvas->tooltipBubble(), nullptr);
            const QRect box = canvas->tooltipBubble()->geometry();
            ASSERT_LT(box.top() + 30, card->y());
            // Inside the border, over the text only.
            const QRectF overText(box.left() + 4, box.top() + 4, box.width() - 8, card->y() - box.top() - 8);
            left.reset();
            canvas->invalidate();
            const QImage bare = render();
            ASSERT_EQ(canvas->tooltipBubble(), nullptr);
            const double textSharpness = sharpness(bare, overText);
            ASSERT_GT(textSharpness, 10.0);
            EXPECT_LT(sharpness(withBox, overText), textSharpness / 100)
                << (appearance == Appearance::light ? "light" : "dark") << (atRatioTwo ? " at 2" : " at 1");

            // Moved to the right of the text, over the white neighbour: its top shows the tint over
            // white alone (lower down the card's edge shades it).
            left = 400.0;
            canvas->invalidate();
            const QImage moved = render();
            ASSERT_NE(canvas->tooltipBubble(), nullptr);
            const QRect there = canvas->tooltipBubble()->geometry();
            const QColor tint = Material::tint(appearance);
            const QColor shown = test::pixelAt(moved, QPointF(there.center().x(), there.top() + 6));
            const auto over = [&tint](int channel) { return tint.alphaF() * channel + (1 - tint.alphaF()) * 255; };
            EXPECT_NEAR(shown.red(), over(tint.red()), 3);
            EXPECT_NEAR(shown.green(), over(tint.green()), 3);
            EXPECT_NEAR(shown.blue(), over(tint.blue()), 3);
        }
    }
}

TEST(ChartCanvas, AWheelScrollEndsTheHoverAndIsLeftToThePage) {
    QScrollArea page;
    page.setWidgetResizable(true);
    auto* content = new QWidget;
    auto* cards = new QVBoxLayout(content);
    auto* card = new Card(QStringLiteral("Chart"));
    auto* canvas = new ChartCanvas;
    canvas->setChartHeight(120);
    canvas->setTooltipHost(card);
    canvas->setSceneBuilder([canvas](const QSizeF& size) { return twoRegions(size, canvas->hoveredRegion().has_value()); });
    QObject::connect(canvas, &ChartCanvas::hoverChanged, canvas, &ChartCanvas::invalidate);
    card->setContent(canvas);
    cards->addWidget(card);
    cards->addSpacing(800);
    page.setWidget(content);
    test::renderWidget(page, Appearance::light, QSize(400, 300));

    test::hoverAt(*canvas, QPointF(20, 50));
    ASSERT_NE(canvas->tooltipBubble(), nullptr);
    const QPointF at(20, 50);
    QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    EXPECT_EQ(canvas->hoveredRegion(), std::nullopt);
    EXPECT_EQ(canvas->tooltipBubble(), nullptr);
    // Left unaccepted, a real wheel event goes on to the page and scrolls it.
    EXPECT_FALSE(wheel.isAccepted());
}
