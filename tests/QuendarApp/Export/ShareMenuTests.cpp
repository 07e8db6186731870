#include "Export/ShareMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include "Export/ExportMenu.h"
#include "Export/SummaryImage.h"
#include "Components/PlainControls.h"
#include "Components/TextLine.h"
#include "Settings/ScanControl.h"
#include "Style/Symbols.h"
#include "Style/ControlStyle.h"
#include "Shell/MainWindow.h"
#include "Shell/PartRegistry.h"
#include "Shell/ShellParts.h"
#include "support/ExportTestSupport.h"
#include "support/ModelTestSupport.h"
#include "support/RenderToPng.h"

namespace quendar::app::test {
namespace {

TEST(ShareMenu, TheButtonIsLitOnlyWhileThePointerIsReallyOverIt) {
    ModelHarness harness;
    ShareMenu share(*harness.model, &harness.defaults);
    const QImage resting = renderWidget(share, Appearance::light);
    const QPointF edge(3, share.height() / 2.0);
    // After its menu closed the button can still believe the pointer is over it (the menu took the
    // leave event); with the pointer elsewhere it stays unlit.
    share.setAttribute(Qt::WA_UnderMouse, true);
    QCursor::setPos(share.mapToGlobal(QPoint(-400, -400)));
    EXPECT_EQ(pixelAt(renderWidget(share, Appearance::light), edge), pixelAt(resting, edge));
    QCursor::setPos(share.mapToGlobal(share.rect().center()));
    EXPECT_NE(pixelAt(renderWidget(share, Appearance::light), edge), pixelAt(resting, edge));
}

TEST(ShareMenu, OffersTheLinkTheImageAndTheNamingSwitch) {
    ModelHarness harness;
    ShareMenu share(*harness.model, &harness.defaults);
    EXPECT_TRUE(share.toolTip().contains(QStringLiteral("Copy a quendarmeter:// link to this view, or save a one-page summary image")));
    const QList<QAction*> items = share.menu()->actions();
    QStringList titles;
    for (const QAction* item : items) titles << item->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Copy link"), QStringLiteral("Save summary image\u2026"),
                                   QStringLiteral("Copy summary image"), QStringLiteral("Name projects in the image")}));
    for (const QAction* item : items) {
        EXPECT_TRUE(item->isEnabled());
        EXPECT_TRUE(item->shortcut().isEmpty());
    }

    items[0]->trigger();
    EXPECT_EQ(harness.model->notice(), std::optional<std::string>("Link copied"));
    EXPECT_EQ(harness.pasteboard.texts.size(), 1u);

    // The switch is the stored preference, off when absent.
    const QString key = QString::fromLatin1(SummaryImage::includeProjectNamesKey);
    QAction* naming = items[3];
    EXPECT_TRUE(naming->isCheckable());
    EXPECT_FALSE(naming->isChecked());
    naming->trigger();
    EXPECT_EQ(harness.defaults.boolean(key), std::optional(true));
    harness.defaults.setBool(key, false);
    emit share.menu()->aboutToShow();
    EXPECT_FALSE(naming->isChecked());

    renderBoth(share, QStringLiteral("share-menu"));
    renderBoth(*share.menu(), QStringLiteral("share-menu-open"));
}

TEST(ShareMenu, ItsImageItemsRunTheImageCommands) {
    auto provider = std::make_shared<ExportProvider>();
    AppModel::Setup setup;
    setup.provider = provider;
    ModelHarness harness(std::move(setup));
    FakeDesktop desktop;
    ScopedExportPlatform platform(desktop.platform(&harness.defaults));
    provider->overviewCalls.answerAlways([]() -> OverviewData { throw ProviderError::storage("locked"); });
    ShareMenu share(*harness.model, &harness.defaults);
    share.menu()->actions()[1]->trigger();
    EXPECT_TRUE(waitUntil([&] { return harness.model->notice().has_value(); }));
    EXPECT_EQ(harness.model->notice(),
              std::optional<std::string>("Couldn't save the summary image: The usage database could not be read. locked"));
    share.menu()->actions()[2]->trigger();
    EXPECT_TRUE(waitUntil([&] { return harness.model->notice()->starts_with("Couldn't copy"); }));
}

TEST(ShareMenu, TheApplicationPutsItInTheToolbarAndRoutesItsCommands) {
    registerApplicationParts();
    ModelHarness harness;
    MainToolbar toolbar(*harness.model);
    EXPECT_NE(toolbar.findChild<ShareMenu*>(), nullptr);
    renderBoth(toolbar, QStringLiteral("share-toolbar"), QSize(1000, MainToolbar::barHeight));

    // The menus' command and the palette's go to the exporter and the image commands.
    harness.provider->overviewCalls.answerAlways([]() -> OverviewData { throw ProviderError::storage("locked"); });
    ShellActions::copySummaryImage(*harness.model);
    EXPECT_TRUE(waitUntil([&] { return harness.model->notice().has_value(); }));
    EXPECT_EQ(harness.model->notice(),
              std::optional<std::string>("Couldn't copy the summary image: The usage database could not be read. locked"));
    harness.model->setNotice(std::nullopt);
    ShellActions::exportTable(ExportKind::models, ExportFileFormat::csv, std::nullopt, *harness.model);
    EXPECT_TRUE(waitUntil([&] { return harness.model->notice().has_value(); }));
    EXPECT_EQ(harness.model->notice(),
              std::optional<std::string>("The usage database could not be read. exportTable is not answered in this test."));
}


namespace {

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b) {
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    int largest = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y), q = right.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// The symbol drawn at `pixels` over a plain backdrop, as a crisp control shows it.
QImage symbolOver(const QString& name, int pixels, const QColor& ink, const QColor& backdrop) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    QPainter painter(&image);
    painter.drawImage(0, 0, Symbols::image(name, pixels, ink));
    return image;
}

// The part of a render (at its pixel ratio) under a rectangle of logical points.
QImage cropped(const QImage& render, const QRectF& logical) {
    const qreal ratio = render.devicePixelRatio();
    QImage copy = render.copy(QRectF(logical.topLeft() * ratio, logical.size() * ratio).toRect());
    copy.setDevicePixelRatio(1);
    return copy;
}

}  // namespace

// Search (with the scan status's room after it), Scan now, Share and Filters stand as far apart as
// each other, each symbol as far from its title, and every symbol of the toolbar is drawn at the
// render's pixel ratio (2 here), not enlarged from one drawn for the screen.
TEST(ShareMenu, TheToolbarsControlsStandEvenlyApartWithSharpSymbols) {
    registerApplicationParts();
    ModelHarness harness;
    MainToolbar toolbar(*harness.model);
    const QImage image = renderWidget(toolbar, Appearance::light, QSize(1000, MainToolbar::barHeight));

    QList<ToolbarButton*> buttons = toolbar.findChildren<ToolbarButton*>();
    ASSERT_EQ(buttons.size(), 3);
    const auto leftOf = [&](const QWidget* widget) { return widget->mapTo(&toolbar, QPoint(0, 0)).x(); };
    std::sort(buttons.begin(), buttons.end(), [&](auto* a, auto* b) { return leftOf(a) < leftOf(b); });
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Scan now"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Share"));
    EXPECT_EQ(buttons[2]->text(), QStringLiteral("Filters"));
    const auto contentLeft = [&](const ToolbarButton* button) { return leftOf(button) + button->symbolRect().left(); };
    const auto contentRight = [&](const ToolbarButton* button) {
        return contentLeft(button) + button->symbolRect().width() + ToolbarButton::symbolGap +
               QFontMetricsF(button->font()).horizontalAdvance(button->text());
    };
    const SearchField* search = toolbar.searchField();
    const double searchRight = leftOf(search) + search->width();
    const double gap = contentLeft(buttons[1]) - contentRight(buttons[0]);
    EXPECT_NEAR(contentLeft(buttons[2]) - contentRight(buttons[1]), gap, 1.0);
    // The scan control (its status's room and its button) takes two shares of the spare width to
    // the titles' one, whatever their texts say.
    const ScanControl* scan = toolbar.findChild<ScanControl*>();
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(leftOf(scan), searchRight + 10);
    EXPECT_NEAR(scan->width(), 2 * (leftOf(search) - 20 - 10), 2);
    EXPECT_GT(contentLeft(buttons[0]) - searchRight, gap);

    const QColor bar = Palette::paneBackground.resolve(Appearance::light);
    for (const ToolbarButton* button : buttons) {
        const QRectF square = button->symbolRect().translated(button->mapTo(&toolbar, QPointF(0, 0)));
        const int pixels = static_cast<int>(square.width() * 2);
        const QColor ink = button->symbolTone().resolve(Appearance::light);
        EXPECT_LE(largestDifference(cropped(image, square), symbolOver(button->symbol(), pixels, ink, bar)), 3)
            << button->text().toStdString();
    }
    const QRectF glass = search->glassRect().translated(search->mapTo(&toolbar, QPointF(0, 0)));
    EXPECT_LE(largestDifference(cropped(image, glass),
                                symbolOver(QStringLiteral("magnifyingglass"), static_cast<int>(glass.width() * 2),
                                           Palette::secondaryText.resolve(Appearance::light),
                                           Palette::cardFill.resolve(Appearance::light))),
              3);
    // The search prompt is secondary text too.
    EXPECT_EQ(search->palette().color(QPalette::PlaceholderText), Palette::secondaryText.resolve(Appearance::light));

    // A scan's status keeps a room of its own, which stands as far from the search field as the
    // buttons stand apart; the status ends 8 points before the "Scan now" button.
    ScanSummary summary;
    summary.newFiles = 1;
    summary.finishedAt = kTestNow;
    harness.model->setScan(ScanState::finished(summary));
    renderWidget(toolbar, Appearance::light, QSize(1000, MainToolbar::barHeight));
    ASSERT_FALSE(scan->statusText().isEmpty());
    const TextLine* status = nullptr;
    for (const TextLine* line : scan->findChildren<TextLine*>())
        if (line->isVisibleTo(scan) && line->text() == scan->statusText()) status = line;
    ASSERT_NE(status, nullptr);
    EXPECT_NEAR(leftOf(status->parentWidget()) - (leftOf(search) + search->width()), gap, 1.0);
    EXPECT_EQ(leftOf(buttons[0]) - (leftOf(status) + status->width()), 8);
}

// The toolbar's Share button and a card's Export button paint themselves: a keyboard user must
// still see which of them has the focus.
TEST(ShareMenu, ItAndTheExportButtonShowTheKeyboardFocus) {
    ModelHarness harness;
    ControlStyle style;
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* before = new QLineEdit;
    auto* share = new ShareMenu(*harness.model, &harness.defaults);
    auto* exporting = new ExportMenu(ExportKind::models);
    row->addWidget(before);
    for (QToolButton* button : {static_cast<QToolButton*>(share), static_cast<QToolButton*>(exporting)}) {
        button->setStyle(&style);
        row->addWidget(button);
    }
    window.setPalette(Palette::applicationPalette(Appearance::light));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The accent ring is the only blue in a button drawn in greys.
    const auto ringPixels = [](QToolButton* button) {
        const QImage image = button->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.blue() > pixel.red() + 40) ++count;
            }
        return count;
    };
    for (QToolButton* button : {static_cast<QToolButton*>(share), static_cast<QToolButton*>(exporting)}) {
        before->setFocus(Qt::TabFocusReason);
        const int resting = ringPixels(button);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        EXPECT_GT(ringPixels(button), resting + 2 * button->height()) << button->accessibleName().toStdString();
    }
}

}  // namespace
}  // namespace quendar::app::test
