#include "Export/ShareMenu.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "Export/ExportMenu.h"
#include "Export/SummaryImage.h"
#include "Style/ControlStyle.h"
#include "Shell/MainWindow.h"
#include "Shell/PartRegistry.h"
#include "Shell/ShellParts.h"
#include "support/ExportTestSupport.h"
#include "support/ModelTestSupport.h"
#include "support/RenderToPng.h"

namespace quendar::app::test {
namespace {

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
