/*
 * Checks the views that stand in for a screen's content: the empty state, the error state and the
 * loading skeleton. Button tests click real buttons and count the calls, while layout tests render
 * a view, often inside a page, and measure its labels against font metrics. Skeleton tests first
 * examine the computed shapes, which need no widget, and then use the same layout to find points
 * in a rendered picture. The settings opener and the reduced-motion override are shared by the
 * whole process, so a test that sets one puts it back at its end.
 */
#include "Components/ScreenPage.h"
#include "Components/ScreenSkeleton.h"
#include "Components/StateViews.h"
#include "Style/Motion.h"
#include "support/RenderToPng.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace quendar::app;

namespace {
// Keeps the order of the buttons, so the comparisons below also fix that the caller's action comes
// before the settings link.
QStringList titles(const EmptyStateView& view) {
    QStringList result;
    for (const QPushButton* button : view.actionButtons()) result.append(button->text());
    return result;
}
}  // namespace

TEST(StateViews, ActionButtonOnlyWithBothTitleAndActionThenTheSettingsLink) {
    const auto noop = [] {};
    // A title without an action would give a dead button and an action without a title a blank
    // one, so either alone gives no button.
    EXPECT_TRUE(titles(EmptyStateView("T", "M", "tray", QStringLiteral("Scan now"), {}, false)).isEmpty());
    EXPECT_TRUE(titles(EmptyStateView("T", "M", "tray", std::nullopt, noop, false)).isEmpty());
    EXPECT_EQ(titles(EmptyStateView("T", "M", "tray", std::nullopt, {}, true)), QStringList{"Open Settings…"});
    EXPECT_EQ(titles(EmptyStateView("T", "M", "tray", QStringLiteral("Scan now"), noop, true)),
              (QStringList{"Scan now", "Open Settings…"}));

    int scans = 0;
    int settings = 0;
    // Replaces the real opener with a counter, so the click opens nothing.
    SettingsLink::setOpener([&] { ++settings; });
    EmptyStateView view("T", "M", "tray", QStringLiteral("Scan now"), [&] { ++scans; }, true);
    view.actionButtons()[0]->click();
    view.actionButtons()[1]->click();
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(settings, 1);
    // The opener outlives this test, but the lambda refers to a local counter. It has to be
    // cleared before that counter goes out of scope.
    SettingsLink::setOpener({});
}

TEST(StateViews, NeverShorterThan360AndRetryRunsTheCallersAction) {
    EmptyStateView empty("No usage yet", "", "tray", std::nullopt, {}, false);
    // Only 100 of height is asked for, so reaching 360 shows that the view's own minimum wins.
    test::renderWidget(empty, Appearance::light, QSize(400, 100));
    EXPECT_GE(empty.height(), 360);
    int retries = 0;
    ErrorStateView error(QStringLiteral("Disk full"), [&] { ++retries; });
    EXPECT_EQ(error.accessibleName(), QStringLiteral("Couldn't load this view"));
    EXPECT_EQ(error.accessibleDescription(), QStringLiteral("Disk full"));
    error.retryButton()->click();
    EXPECT_EQ(retries, 1);
}

TEST(StateViews, ALongDescriptionKeepsAReadableMeasureAndTheBlockFillsAPageCentred) {
    // The sentence has 68 characters with its space, so the message has 272 and needs several
    // lines at the readable width.
    const QString message = QString(QStringLiteral("QuendarMeter found no Claude Code usage in the folders it searched. ")).repeated(4);
    auto* empty = new EmptyStateView(QStringLiteral("No usage yet"), message, QStringLiteral("tray"), std::nullopt, {}, false);
    ScreenPage page(Screen::overview, empty);
    test::renderWidget(page, Appearance::light, QSize(1100, 900));
    auto* description = [&]() -> QLabel* {
        for (QLabel* label : empty->findChildren<QLabel*>())
            if (label->text() == message) return label;
        return nullptr;
    }();
    ASSERT_NE(description, nullptr);
    // About 64 characters to a line: nowhere near the page's 1,000 points.
    EXPECT_LE(description->width(), EmptyStateView::readableWidth(description->font()));
    // The lower bound keeps the label from meeting the limit above merely by being squeezed into a
    // narrow column.
    EXPECT_GT(description->width(), EmptyStateView::readableWidth(description->font()) * 3 / 4);
    const QFontMetricsF metrics(description->font());
    // Brackets the measure with real text: 76 characters must be too wide for the label and 56
    // must fit, so a line holds roughly the intended 64.
    EXPECT_GT(metrics.horizontalAdvance(message.left(76)), description->width());
    EXPECT_LT(metrics.horizontalAdvance(message.left(56)), description->width());
    // Tall enough for every line it wraps into at that width, not for the page's width.
    EXPECT_GE(description->height(), description->QLabel::heightForWidth(description->width()));
    // Centred across and down the visible page.
    const QRect placed(description->mapTo(&page, QPoint(0, 0)), description->size());
    EXPECT_NEAR(placed.center().x(), page.viewport()->width() / 2, 2);
    // The view is stretched to the visible height less the page's margins, which is what leaves
    // room for centring. The 1 allows for rounding.
    EXPECT_GE(empty->height(), page.viewport()->height() - ScreenPage::topMargin - ScreenPage::bottomMargin - 1);
    // A block placed at the top would start above a quarter of the height, even if it were centred
    // across.
    EXPECT_GT(placed.top(), page.viewport()->height() / 4);
}

namespace {

// The lines a label's plain text wraps into at its width, as it draws them.
QStringList wrappedLines(const QLabel& label) {
    // A label does not tell where its lines break, so the text is laid out again with the label's
    // font and width.
    QTextLayout layout(label.text(), label.font());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next line is created, because it decides how much text
        // this line takes and where the next one starts.
        line.setLineWidth(label.width());
        // The line's offsets count characters of the label's text, including the invisible word
        // joiners (U+2060). The part is therefore cut out first and the joiners are removed
        // afterwards.
        lines.append(label.text().mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).trimmed());
    }
    layout.endLayout();
    return lines;
}

}  // namespace

TEST(StateViews, FolderPathsStayWholeOnALineWhenTheLineHasRoom) {
    const QString message = QStringLiteral(
        "QuendarMeter found no Claude Code usage. Searched ~/.claude/projects and "
        "~/Library/Developer/Xcode/CodingAssistant/ClaudeAgentConfig/projects. If your logs are somewhere else, add "
        "the folder in Settings \u203A Data.");
    // The second path includes the full stop that ends the sentence, so the stop may not slip to
    // the next line by itself.
    const QStringList paths = {QStringLiteral("~/.claude/projects"),
                               QStringLiteral("~/Library/Developer/Xcode/CodingAssistant/ClaudeAgentConfig/projects.")};
    auto* empty = new EmptyStateView(QStringLiteral("No usage yet"), message, QStringLiteral("tray"), std::nullopt, {}, false);
    ScreenPage page(Screen::overview, empty);
    // Word joiners are stripped before comparing, as the label's text may contain them. The lookup
    // is repeated on each call, so it also works after the page has been rendered at another
    // width.
    const auto description = [&]() -> QLabel* {
        for (QLabel* label : empty->findChildren<QLabel*>())
            if (QString(label->text()).remove(QChar(0x2060)) == message) return label;
        return nullptr;
    };
    test::renderWidget(page, Appearance::light, QSize(1100, 900));
    ASSERT_NE(description(), nullptr);
    QStringList lines = wrappedLines(*description());
    for (const QString& path : paths) {
        // A path that was broken would be spread over two entries and contained in neither.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(path); }))
            << path.toStdString() << " in " << lines.join(QLatin1Char('|')).toStdString();
    }
    // Tall enough for the lines it shows.
    EXPECT_GE(description()->height(), lines.size() * QFontMetrics(description()->font()).lineSpacing());

    // Too narrow for the long path: it breaks where it must, and no line is wider than the text.
    test::renderWidget(page, Appearance::light, QSize(360, 900));
    // The earlier lines were for the wide page, so they must be worked out again at the new width.
    lines = wrappedLines(*description());
    const QFontMetricsF metrics(description()->font());
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), description()->width() + 1) << line.toStdString();
    // Proves that no character is lost or repeated at a break. Spaces are left out on both sides,
    // because wrapping trims them and the join puts one inside a path that was broken.
    EXPECT_EQ(lines.join(QLatin1Char(' ')).remove(QLatin1Char(' ')), QString(message).remove(QLatin1Char(' ')));
}

TEST(ScreenSkeleton, EveryScreenHasALayoutAndOverviewStartsWithTwoRowsOfTiles) {
    const QStringList screens = {"overview", "activity", "models", "projects", "sessions",
                                 "agents", "tools", "cache", "budget", "insights"};
    for (const QString& screen : screens) {
        EXPECT_FALSE(ScreenSkeleton::blocks(screen).empty()) << screen.toStdString();
        // A list of blocks is not enough: laid out at an ordinary width they must also take up
        // some height.
        EXPECT_GT(ScreenSkeleton::layout(ScreenSkeleton::blocks(screen), 900).height, 0) << screen.toStdString();
    }
    const auto overview = ScreenSkeleton::blocks(QStringLiteral("overview"));
    EXPECT_EQ(overview[0], SkeletonBlock::of(SkeletonBlock::Kind::tiles, 4));
    EXPECT_EQ(overview[1], SkeletonBlock::of(SkeletonBlock::Kind::tiles, 4));
    EXPECT_EQ(ScreenSkeleton::accessibilityLabel(QStringLiteral("insights")), QStringLiteral("Loading insights"));
}

TEST(ScreenSkeleton, RowBonesFollowTheWidthAndRoundToHalfTheirHeight) {
    const SkeletonLayout list = ScreenSkeleton::layout({SkeletonBlock::of(SkeletonBlock::Kind::plainTable, 7)}, 1000);
    std::vector<SkeletonShape> bones;
    for (const SkeletonShape& shape : list.shapes) {
        // Each row has several shapes, and only its first bone touches the left edge, so this
        // leaves one bone per row.
        if (shape.kind == SkeletonShape::Kind::bone && shape.rect.left() == 0) bones.push_back(shape);
    }
    // The header's bone, then seven rows whose first bones cycle through the six widths.
    ASSERT_EQ(bones.size(), 8u);
    EXPECT_DOUBLE_EQ(bones[0].rect.width(), 120);
    // At a width of 1000 the column takes 450, and the first row fills 0.92 of it: 414. The fourth
    // row gets 0.7, or 315, and the seventh is back at 414 because six widths have been used up.
    EXPECT_DOUBLE_EQ(bones[1].rect.width(), 1000 * 0.45 * 0.92);
    EXPECT_DOUBLE_EQ(bones[4].rect.width(), 1000 * 0.45 * 0.7);
    EXPECT_DOUBLE_EQ(bones[7].rect.width(), 1000 * 0.45 * 0.92);
    EXPECT_DOUBLE_EQ(bones[1].radius, 5);
    // Header, hairline and rows all 12 apart: 8 + 12 + 1 + 12 + 7 rows of 14 with 6 gaps.
    EXPECT_DOUBLE_EQ(list.height, 8 + 12 + 1 + 12 + 7 * 14 + 6 * 12);

    const SkeletonLayout tiles = ScreenSkeleton::layout({SkeletonBlock::of(SkeletonBlock::Kind::tiles, 4)}, 1000);
    for (const SkeletonShape& shape : tiles.shapes) {
        if (shape.kind == SkeletonShape::Kind::bone && shape.rect.height() == 22) {
            // Half of 22 would be 11, so the 7 expected here shows that the rounding stops at a
            // limit for tall bones.
            EXPECT_DOUBLE_EQ(shape.radius, 7);
        }
    }
}

TEST(ScreenSkeleton, ReducedMotionKeepsItStill) {
    // Set before the skeleton is made and shown, so that it finds the wanted setting from the
    // start.
    Motion::setReduceMotionOverride(true);
    ScreenSkeleton still(QStringLiteral("overview"));
    test::renderWidget(still, Appearance::light, QSize(800, 0));
    EXPECT_FALSE(still.isShimmering());
    Motion::setReduceMotionOverride(false);
    ScreenSkeleton moving(QStringLiteral("overview"));
    test::renderWidget(moving, Appearance::dark, QSize(800, 0));
    EXPECT_TRUE(moving.isShimmering());
    // Hiding must stop the animation, or it would go on using time with nothing to show.
    moving.hide();
    EXPECT_FALSE(moving.isShimmering());
    Motion::setReduceMotionOverride(std::nullopt);
}

TEST(ScreenSkeleton, TheSheenLightensBonesWithoutWashingThemOut) {
    Motion::setReduceMotionOverride(false);
    const QSize size(800, 0);
    // Uses the same width as the renderings below, so that the shapes' coordinates are also
    // positions in the pictures.
    const SkeletonLayout layout = ScreenSkeleton::layout(ScreenSkeleton::blocks(QStringLiteral("insights")), size.width());
    // The list's first row bone and its card; the band's middle, at phase 0, lies at 0.175 of the width.
    const double x = 0.175 * size.width();
    // A null rectangle means "not found yet", so the loop keeps the first match of each kind. The
    // bone must also lie well below the card's top and span x, which is 140 at this width.
    QRectF bone, card;
    for (const SkeletonShape& shape : layout.shapes) {
        if (shape.kind == SkeletonShape::Kind::card && card.isNull()) card = shape.rect;
        if (shape.kind == SkeletonShape::Kind::bone && shape.rect.height() == 10 && shape.rect.top() > card.top() + 40 &&
            !card.isNull() && bone.isNull() && shape.rect.left() < x && shape.rect.right() > x)
            bone = shape.rect;
    }
    ASSERT_FALSE(bone.isNull());
    const QPointF onBone(x, bone.center().y());
    // Same x, a little below the bone: the band lights both points alike, so what differs is the
    // bone against its card.
    const QPointF onCard(x, bone.bottom() + 6);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        ScreenSkeleton skeleton(QStringLiteral("insights"));
        test::renderWidget(skeleton, appearance, size);
        auto* sheen = skeleton.findChild<QVariantAnimation*>();
        ASSERT_NE(sheen, nullptr);
        // Paused so that the phase stays where it is put and does not run on while the picture is
        // made.
        sheen->pause();
        sheen->setCurrentTime(1600 - 1);  // phase near 1.2: the band is past the trailing edge
        const QImage still = test::renderWidget(skeleton, appearance, size);
        // The phase runs from -1 to 1.2, a span of 2.2, in 1600 ms. It passes 0 after 1 / 2.2 of
        // that, at 727 ms, where it is about -0.0004.
        sheen->setCurrentTime(static_cast<int>(std::lround(1.0 / 2.2 * 1600)));  // phase 0
        ASSERT_NEAR(skeleton.phase(), 0.0, 0.01);
        const QImage lit = test::renderWidget(skeleton, appearance, size);
        const int boneStill = test::pixelAt(still, onBone).lightness();
        const int boneLit = test::pixelAt(lit, onBone).lightness();
        const int cardLit = test::pixelAt(lit, onCard).lightness();
        const char* name = appearance == Appearance::light ? "light" : "dark";
        EXPECT_GT(boneLit, boneStill) << name;      // the sheen shows
        // The difference is taken without its sign, so the check holds whether the bone is darker
        // or lighter than its card.
        EXPECT_GT(std::abs(boneLit - cardLit), 3) << name;  // and the bone stays in sight on its card
    }
    Motion::setReduceMotionOverride(std::nullopt);
}
