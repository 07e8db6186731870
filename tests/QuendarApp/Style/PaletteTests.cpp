#include "Style/Palette.h"
#include "Style/PaletteShades.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace quendar::app;

TEST(Palette, SeriesIndexWrapsBothWays) {
    EXPECT_EQ(Palette::series(-1), Palette::seriesColors[7]);
    EXPECT_EQ(Palette::series(8), Palette::seriesColors[0]);
    EXPECT_EQ(Palette::series(15), Palette::seriesColors[7]);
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
    EXPECT_EQ(sheenLight.rgb(), sheenDark.rgb());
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
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    EXPECT_EQ(Palette::appearanceOf(grey), Appearance::light);
    QPalette highContrastDark;
    highContrastDark.setColor(QPalette::Window, Qt::black);
    EXPECT_EQ(Palette::accent.resolve(highContrastDark), Palette::accent.resolve(Appearance::dark));

    QWidget parent;
    parent.setPalette(Palette::applicationPalette(Appearance::dark));
    QWidget child(&parent);
    EXPECT_EQ(Palette::cardFill.resolve(&child), QColor(0x26, 0x26, 0x29));
    EXPECT_EQ(Palette::cardFill.resolve(static_cast<const QWidget*>(nullptr)), QColor(Qt::white));
}

namespace {

// A colour laid over an opaque backdrop.
QColor over(const QColor& top, const QColor& backdrop) {
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + backdrop.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + backdrop.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + backdrop.blueF() * (1 - a)));
}

double luminance(const QColor& color) {
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// The contrast ratio of two opaque colours, 1 for equal ones.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Where a chart's own wording says two fills differ ("lighter", an empty cell against a busy one),
// they differ visibly on the card in both appearances.
TEST(Palette, FillsThatMustDifferStayApartOnTheCard) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const char* name = appearance == Appearance::light ? "light" : "dark";
        const QColor card = Palette::cardFill.resolve(appearance);
        const QColor empty = over(Palette::heatEmpty.resolve(appearance), card);
        const QColor faintest = over(Palette::heatShade(0.0).resolve(appearance), card);
        EXPECT_GT(contrast(faintest, empty), 1.2) << name;
        EXPECT_LT(Palette::heatShade(0.0).resolve(appearance).alphaF(), Palette::heatShade(0.5).resolve(appearance).alphaF());
        EXPECT_NEAR(Palette::heatShade(1.0).resolve(appearance).alphaF(), 1.0, 1e-4);

        const QColor accent = Palette::accent.resolve(appearance);
        const QColor lighter = Palette::accentLighter.resolve(appearance);
        EXPECT_GT(lighter.lightnessF(), accent.lightnessF() + 0.08) << name;
        EXPECT_NEAR(lighter.hueF(), accent.hueF(), 0.03) << name;
    }
    // The light values stay those the chart kit always drew: the accent at 40 % on a white card.
    EXPECT_LE(std::abs(over(Ink(Palette::accent, 0.4).resolve(Appearance::light), Qt::white).red() -
                       Palette::accentLighter.resolve(Appearance::light).red()),
              1);
    EXPECT_NEAR(Palette::heatShade(0.25).resolve(Appearance::light).alphaF(), 0.18 + 0.82 * 0.25, 1e-4);
    // The two purples of the series (Opus 5.5 and Fable 5 in the models charts) read apart in dark.
    EXPECT_GT(contrast(Palette::series(0).resolve(Appearance::dark), Palette::series(3).resolve(Appearance::dark)), 1.4);
}
