/*
 * Draws controls offscreen with ControlStyle and judges the result by its pixels, and asks the
 * style directly for metrics and scroll bar geometry. The pixel tests share a pattern: fill an
 * image with a known background, paint one element through a hand-built style option or a real
 * widget, then scan for lightness, alpha or a bluish tint. Each test makes its own style object,
 * so none depends on another having run first.
 */
#include "Style/ControlStyle.h"
#include "Style/Palette.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStyleOptionTab>
#include <QPushButton>
#include <QStyleOptionSlider>
#include <QRadioButton>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace quendar::app;

namespace {

// The lightest pixel of an unchecked radio button's indicator drawn in the dark palette.
double lightestRim(QStyle* style) {
    // The label is a single space, so no glyph can add light pixels that would pass for the rim.
    // The button borrows the style without owning it, so the caller's style has to outlive this
    // call.
    QRadioButton button(QStringLiteral(" "));
    button.setStyle(style);
    button.setPalette(Palette::applicationPalette(Appearance::dark));
    button.resize(button.sizeHint());
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(button.palette().color(QPalette::Window));
    button.render(&image);
    // The scan covers a square from the top left corner, as wide as the indicator. It is clamped
    // to the image so that pixelColor gets no coordinate outside it.
    const int side = button.style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &button);
    double lightest = 0;
    for (int y = 0; y < std::min(side, image.height()); ++y)
        for (int x = 0; x < std::min(side, image.width()); ++x)
            lightest = std::max(lightest, static_cast<double>(image.pixelColor(x, y).lightnessF()));
    return lightest;
}

}  // namespace

TEST(ControlStyle, RadioRimsStandOutFromADarkWindow) {
    const double window = Palette::applicationPalette(Appearance::dark).color(QPalette::Window).lightnessF();
    ControlStyle style;
    // Lightness runs from 0 to 1, so the rim has to lie more than a fifth of the scale above the
    // window.
    EXPECT_GT(lightestRim(&style) - window, 0.2);
    // The factory hands over ownership, hence the unique_ptr. Fusion is the yardstick: its rim has
    // to stand out less than ours under the same palette.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_LT(lightestRim(fusion.get()) - window, lightestRim(&style) - window);
}

TEST(ControlStyle, ScrollThumbIsProportionalKeepsItsMinimumAndReachesBothEnds) {
    const QRect groove(0, 0, 10, 400);
    struct Case {
        int minimum, maximum, page, position;
        QRect thumb;
    };
    // The thumb takes page / (maximum - minimum + page) of the groove: 400 * 100 / 400 = 100 in
    // the first case. The rest of the groove is its travel, so position 150 of 300 lands at 150 /
    // 300 * 300 = 150. With a range of 100000 the share would be under one pixel, so the length
    // becomes 28 and the travel 400 - 28 = 372.
    const Case cases[] = {
        {0, 300, 100, 0, QRect(0, 0, 10, 100)},       // a quarter of the whole in view
        {0, 300, 100, 300, QRect(0, 300, 10, 100)},   // at the end it touches the end
        {0, 300, 100, 150, QRect(0, 150, 10, 100)},
        {0, 100000, 100, 0, QRect(0, 0, 10, 28)},     // never shorter than the minimum
        {0, 100000, 100, 100000, QRect(0, 372, 10, 28)},
        {0, 100, 100, 500, QRect(0, 200, 10, 200)},   // a position past the end is held at it
        {0, 0, 100, 0, groove},                       // nothing to scroll
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scrollThumbRect(groove, Qt::Vertical, c.minimum, c.maximum, c.page, c.position, false), c.thumb)
            << c.maximum << " " << c.position;
    }
    // The groove starts at x = 5, so the thumb's offset of 300 has to be added to that origin,
    // which gives 305.
    EXPECT_EQ(scrollThumbRect(QRect(5, 0, 400, 10), Qt::Horizontal, 0, 300, 100, 300, false), QRect(305, 0, 100, 10));
}

TEST(ControlStyle, ScrollBarsAreThinWithoutArrowsAndTheirThumbShowsOnEveryBackground) {
    ControlStyle style;
    EXPECT_LE(style.pixelMetric(QStyle::PM_ScrollBarExtent), 12);
    QStyleOptionSlider bar;
    bar.rect = QRect(0, 0, 10, 300);
    bar.orientation = Qt::Vertical;
    bar.maximum = 1000;
    bar.pageStep = 100;
    // An empty rectangle leaves an arrow no room to be drawn in or clicked.
    for (const QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
        EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &bar, arrow).isEmpty());

    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const ControlShades shades = ControlShades::of(appearance);
        for (const PaletteColor& page : {Palette::canvas, Palette::paneBackground, Palette::cardFill}) {
            const QColor backdrop = page.resolve(appearance);
            // The thumb may be translucent, so its own lightness is not what the eye sees. It is
            // blended with the page by its alpha first: a black thumb at alpha 0.5 on white would
            // come out at 0.5.
            const double a = shades.thumb.alphaF();
            const double thumb = shades.thumb.lightnessF() * a + backdrop.lightnessF() * (1 - a);
            EXPECT_GT(std::abs(thumb - backdrop.lightnessF()), 0.2) << (appearance == Appearance::light ? "light" : "dark");
        }
    }
}

// The corner between two scroll bars is no control: it draws nothing over what is under it.
TEST(ControlStyle, TheCornerBetweenTwoScrollBarsDrawsNothing) {
    ControlStyle style;
    QImage image(12, 12, QImage::Format_ARGB32);
    // On a fully transparent start even a fill in the window's own colour would show up as alpha.
    image.fill(Qt::transparent);
    QStyleOption corner;
    corner.rect = image.rect();
    corner.palette = Palette::applicationPalette(Appearance::light);
    QPainter painter(&image);
    style.drawPrimitive(QStyle::PE_PanelScrollAreaCorner, &corner, &painter);
    painter.end();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixelColor(x, y).alpha(), 0) << x << "," << y;
}

TEST(ControlStyle, PushButtonsPadTheirTitles) {
    ControlStyle style;
    QPushButton button(QStringLiteral("Clean up missing files…"));
    button.setStyle(&style);
    // What the size hint has beyond the text's advance is shared by both sides, hence twice the
    // padding.
    const int textWidth = button.fontMetrics().horizontalAdvance(button.text());
    EXPECT_GE(button.sizeHint().width() - textWidth, 2 * ControlMetrics::buttonSidePadding);
    EXPECT_GE(button.sizeHint().height(), ControlMetrics::controlHeight);
}

// The tab labels draw no focus frame: the current tab of a focused bar (the Settings panes') must
// show the focus another way, since the arrows switch panes from there.
TEST(ControlStyle, TheCurrentTabOfAFocusedBarShowsTheFocus) {
    ControlStyle style;
    // Paints the same selected tab each time, with State_HasFocus as the only difference, so a
    // pixel that differs between the two images comes from the focus.
    const auto draw = [&](bool focused) {
        QStyleOptionTab tab;
        tab.rect = QRect(0, 0, 90, 28);
        tab.text = QStringLiteral("General");
        tab.palette = Palette::applicationPalette(Appearance::light);
        tab.state = QStyle::State_Enabled | QStyle::State_Selected;
        if (focused) tab.state |= QStyle::State_HasFocus;
        QImage image(tab.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        style.drawControl(QStyle::CE_TabBarTab, &tab, &painter);
        return image;
    };
    const QImage resting = draw(false);
    const QImage focused = draw(true);
    const QColor ring = ControlShades::of(Appearance::light).focus;
    // Only pixels that changed and are clearly bluer than red count, so a mere shift in grey is no
    // ring. A one-pixel outline of a 90 by 28 tab has 2 * (90 + 28) - 4 = 232 pixels; the bound of
    // 236 therefore asks for more than that.
    int changed = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (focused.pixel(x, y) != resting.pixel(x, y) && focused.pixelColor(x, y).blue() > focused.pixelColor(x, y).red() + 20)
                ++changed;
    EXPECT_GT(changed, 2 * (90 + 28)) << "a ring round the tab in the focus colour " << ring.name().toStdString();
}

// A list's current item is where the keys act, selected or not: with the focus in the list it
// wears the ring.
TEST(ControlStyle, TheCurrentItemOfAFocusedListShowsTheFocus) {
    ControlStyle style;
    QListView list;
    QStyleOptionFocusRect focus;
    focus.rect = QRect(0, 0, 200, 24);
    focus.palette = Palette::applicationPalette(Appearance::light);
    // State_Selected is left out on purpose of the case: the ring has to appear on a current item
    // that is not selected.
    focus.state = QStyle::State_Enabled | QStyle::State_HasFocus;
    QImage image(focus.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // The list goes along as the widget argument, since nothing set in the option says that
        // this focus frame belongs to an item view.
        style.drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, &list);
    }
    int ring = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).blue() > image.pixelColor(x, y).red() + 20) ++ring;
    EXPECT_GT(ring, 2 * (200 + 24));
}
