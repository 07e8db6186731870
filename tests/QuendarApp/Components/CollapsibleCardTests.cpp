/*
 * Folds and unfolds cards by click, by key and by direct call, then checks their visible parts,
 * their height and the state kept in UserDefaults. That state is stored under a key made from the
 * card's identifier, which is how cards with the same identifier follow each other and how a new
 * card finds its starting state. Because the store is shared, each test uses identifiers of its
 * own. Checks on visibility or size render the card first, as those values depend on it being
 * shown and laid out.
 */
#include "Components/CollapsibleCard.h"
#include "Components/TextLine.h"
#include "Style/Motion.h"
#include "Style/Palette.h"
#include "Support/UserDefaults.h"
#include "support/RenderToPng.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quendar::app;

namespace {

// Reduced motion lets the tests check a toggled card straight away instead of waiting for an
// animation.
class CollapsibleCardTest : public ::testing::Test {
protected:
    void SetUp() override { Motion::setReduceMotionOverride(true); }
    void TearDown() override { Motion::setReduceMotionOverride(std::nullopt); }

    // The card is returned without a parent: the caller must own it, through a unique_ptr or by
    // adding it to a window's layout.
    static CollapsibleCard* make(const QString& identifier) {
        auto* card = new CollapsibleCard(QStringLiteral("Top projects"), QStringLiteral("Top 10"), identifier);
        card->setAccessory(new TextLine(QStringLiteral("accessory")));
        card->setContent(new TextLine(QStringLiteral("body")));
        return card;
    }
};

// Delivers a key press straight to the widget, whether or not it has the focus, and returns once
// it is handled. No release follows; autoRepeat marks the press as coming from a held key.
void press(QWidget& widget, int key, bool autoRepeat = false) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(&widget, &down);
}

}  // namespace

TEST_F(CollapsibleCardTest, StartsExpandedAndCollapsingKeepsOnlyTheHeader) {
    std::unique_ptr<CollapsibleCard> card(make(QStringLiteral("test.fresh")));
    test::renderWidget(*card, Appearance::light, QSize(500, 0));
    EXPECT_FALSE(card->isCollapsed());
    EXPECT_TRUE(card->content()->isVisible());
    const int expandedHeight = card->height();

    card->headerButton()->click();
    EXPECT_TRUE(card->isCollapsed());
    EXPECT_EQ(UserDefaults::standard().boolean(QStringLiteral("card.test.fresh.collapsed")), true);
    // Rendered again so that the layout takes in the collapse before the height is measured.
    test::renderWidget(*card, Appearance::light, QSize(500, 0));
    EXPECT_FALSE(card->content()->isVisible());
    EXPECT_FALSE(card->accessory()->isVisible());
    EXPECT_TRUE(card->headerButton()->isVisible());
    // Header plus 20 points of padding above and below.
    EXPECT_EQ(card->height(), card->headerButton()->height() + 40);
    EXPECT_LT(card->height(), expandedHeight);
}

// Toggles one card and then the other, so the state is seen to travel both ways. The cards are
// never rendered, so staying in step cannot depend on being shown.
TEST_F(CollapsibleCardTest, CardsOfOneIdentifierStayInStep) {
    std::unique_ptr<CollapsibleCard> first(make(QStringLiteral("test.shared")));
    std::unique_ptr<CollapsibleCard> second(make(QStringLiteral("test.shared")));
    std::unique_ptr<CollapsibleCard> other(make(QStringLiteral("test.other")));
    first->toggle();
    EXPECT_TRUE(second->isCollapsed());
    EXPECT_FALSE(other->isCollapsed());
    second->toggle();
    EXPECT_FALSE(first->isCollapsed());
}

TEST_F(CollapsibleCardTest, ReturnAndSpaceToggleOnlyWithFocusAndRepeatWhileHeld) {
    std::unique_ptr<CollapsibleCard> card(make(QStringLiteral("test.keys")));
    test::renderWidget(*card, Appearance::light, QSize(500, 0));
    // Keys sent to the card itself (no focus on the header) do nothing.
    press(*card, Qt::Key_Space);
    EXPECT_FALSE(card->isCollapsed());
    QWidget& header = *card->headerButton();
    EXPECT_EQ(header.focusPolicy(), Qt::StrongFocus);
    press(header, Qt::Key_Return);
    EXPECT_TRUE(card->isCollapsed());
    // Two repeats expand the card and collapse it again, which would look the same if repeats were
    // ignored. The single repeat after them settles it, since it must leave the card expanded.
    press(header, Qt::Key_Space, true);
    press(header, Qt::Key_Space, true);
    EXPECT_TRUE(card->isCollapsed());
    press(header, Qt::Key_Space, true);
    EXPECT_FALSE(card->isCollapsed());
}

TEST_F(CollapsibleCardTest, TheFocusRingStandsAroundTheHeaderWithoutCrossingIt) {
    QWidget window;
    window.setPalette(Palette::applicationPalette(Appearance::light));
    auto* column = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    column->addWidget(before);
    CollapsibleCard* card = make(QStringLiteral("test.ring"));
    column->addWidget(card);
    window.resize(500, 200);
    window.show();
    window.activateWindow();
    // A widget only has the focus while its window is active, so the hasFocus() check below needs
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Gives the focus to the line edit, so the resting picture is taken with the header unfocused.
    before->setFocus();
    // geometry() is relative to the button's parent, and the points are looked up in pictures of
    // the card, so this relies on the button being a direct child of the card.
    const QRect header = card->headerButton()->geometry();
    const QImage resting = card->grab().toImage();
    card->headerButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(card->headerButton()->hasFocus());
    const QImage focused = card->grab().toImage();
    const double ratio = focused.devicePixelRatio();
    // Turns a point in widget coordinates into an image pixel: at a ratio of 2, point (10, 5) is
    // read at pixel (20, 10).
    const auto at = [ratio](const QImage& image, QPoint point) { return image.pixelColor(point * ratio); };
    // Nothing of the chevron or the texts is covered; the ring lies in the padding around them.
    for (int y = header.top(); y <= header.bottom(); ++y) {
        for (const int x : {header.left(), header.left() + 1, header.right()}) ASSERT_EQ(at(focused, {x, y}), at(resting, {x, y})) << x << "," << y;
    }
    for (int x = header.left(); x <= header.right(); x += 7) ASSERT_EQ(at(focused, {x, header.bottom()}), at(resting, {x, header.bottom()}));
    // A point above the header, one point inside the outer edge of the focus margin and 20 points
    // along, away from the ring's left corner.
    const QPoint ring(header.left() + 20, header.top() - CollapsibleCard::focusMargin + 1);
    EXPECT_NE(at(focused, ring), at(resting, ring));
}

TEST_F(CollapsibleCardTest, AStoredStateIsReadAtCreation) {
    // Has to be written before the card is made, since the test is about what the constructor
    // reads.
    UserDefaults::standard().setBool(QStringLiteral("card.test.stored.collapsed"), true);
    std::unique_ptr<CollapsibleCard> card(make(QStringLiteral("test.stored")));
    EXPECT_TRUE(card->isCollapsed());
    // Pins the key's format: with a different one, states stored earlier would no longer be found.
    EXPECT_EQ(CollapsibleCard::preferenceKey(QStringLiteral("overview.daily")), QStringLiteral("card.overview.daily.collapsed"));
}
