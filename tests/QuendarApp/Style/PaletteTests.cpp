/*
 * Pins down the palette's values and the way a colour is chosen: an entry holds a light and a dark
 * variant, and resolve picks one from an appearance, a QPalette or a widget. The expected colours
 * are written out here, so a deliberate change to the palette has to be made in these tests as
 * well.
 */
#include "Style/Palette.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace quendar::app;

TEST(Palette, SeriesIndexWrapsBothWays) {
    EXPECT_EQ(Palette::series(-1), Palette::seriesColors[7]);
    EXPECT_EQ(Palette::series(8), Palette::seriesColors[0]);
    EXPECT_EQ(Palette::series(15), Palette::seriesColors[7]);
    // In C++ -9 % 8 is -1, so a bare remainder would still index below the array; it has to be
    // wrapped once more to reach 7.
    EXPECT_EQ(Palette::series(-9), Palette::seriesColors[7]);
    EXPECT_EQ(Palette::series(0), Palette::accent);
    EXPECT_EQ(Palette::input, Palette::accent);
    // Series 5 and cache writes share the light value only.
    EXPECT_EQ(Palette::series(5).resolve(Appearance::light), Palette::cacheWrite.resolve(Appearance::light));
    EXPECT_NE(Palette::series(5).resolve(Appearance::dark), Palette::cacheWrite.resolve(Appearance::dark));
}

TEST(Palette, ResolvesTheVariantOfTheAppearance) {
    EXPECT_EQ(Palette::accent.resolve(Appearance::light), QColor(0x3E, 0x3B, 0xB8));
    EXPECT_EQ(Palette::accent.resolve(Appearance::dark), QColor(0x8B, 0x8C, 0xF7));
    const QColor sheenLight = Palette::skeletonSheen.resolve(Appearance::light);
    const QColor sheenDark = Palette::skeletonSheen.resolve(Appearance::dark);
    // rgb() leaves out the alpha, so this compares the colour alone; the opacities are checked
    // separately.
    EXPECT_EQ(sheenLight.rgb(), sheenDark.rgb());
    // The tolerance is about one step of an 8-bit alpha, 1 / 255 = 0.0039, so rounding to such a
    // step passes.
    EXPECT_NEAR(sheenLight.alphaF(), 0.55, 0.004);
    EXPECT_NEAR(sheenDark.alphaF(), 0.06, 0.004);
    EXPECT_NEAR(Palette::panelShadow.resolve(Appearance::dark).alphaF(), 0.45, 0.004);
    EXPECT_EQ(Palette::panelShadow.resolve(Appearance::dark).rgb(), QColor(Qt::black).rgb());
    // An ink multiplies the entry's own opacity.
    EXPECT_NEAR(Ink(Palette::accentWash, 0.5).resolve(Appearance::dark).alphaF(), 0.08, 0.004);
}

TEST(Palette, AppearanceFollowsTheWindowColourOfThePaintingWidget) {
    EXPECT_EQ(Palette::appearanceOf(Palette::applicationPalette(Appearance::dark)), Appearance::dark);
    EXPECT_EQ(Palette::appearanceOf(Palette::applicationPalette(Appearance::light)), Appearance::light);
    // A forced palette that is neither of ours: mid-grey windows count as light, near-black as dark.
    QPalette grey;
    // 128 of 255 is a lightness of about 0.502, barely over the middle.
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    EXPECT_EQ(Palette::appearanceOf(grey), Appearance::light);
    QPalette highContrastDark;
    highContrastDark.setColor(QPalette::Window, Qt::black);
    EXPECT_EQ(Palette::accent.resolve(highContrastDark), Palette::accent.resolve(Appearance::dark));

    QWidget parent;
    parent.setPalette(Palette::applicationPalette(Appearance::dark));
    QWidget child(&parent);
    // The child sets no palette of its own; it inherits the parent's dark one, and that decides
    // the variant.
    EXPECT_EQ(Palette::cardFill.resolve(&child), QColor(0x26, 0x26, 0x29));
    // Without a widget the light variant is used.
    EXPECT_EQ(Palette::cardFill.resolve(static_cast<const QWidget*>(nullptr)), QColor(Qt::white));
}

TEST(Palette, SeriesColoursAreTheTabledValuesInBothAppearances) {
    const uint32_t light[8] = {0x3E3BB8, 0x16857F, 0x4F8FDB, 0x7A5BC7, 0x2F6E9E, 0x8A94A6, 0x5C7C70, 0xA3A9B5};
    const uint32_t dark[8] = {0x8B8CF7, 0x45C2B8, 0x6AAEF5, 0xB09AF0, 0x5D9CCB, 0x8792A6, 0x8EB3A5, 0x5E6574};
    // fromRgb ignores the alpha byte and yields an opaque colour, so the six-digit values match
    // only entries that are fully opaque.
    for (int index = 0; index < 8; ++index) {
        EXPECT_EQ(Palette::series(index).resolve(Appearance::light), QColor::fromRgb(light[index])) << index;
        EXPECT_EQ(Palette::series(index).resolve(Appearance::dark), QColor::fromRgb(dark[index])) << index;
    }
}
