#include "Style/ControlStyle.h"
#include "Style/Palette.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRadioButton>
#include <QStyleFactory>

#include <algorithm>
#include <memory>

using namespace quendar::app;

namespace {

// The lightest pixel of an unchecked radio button's indicator drawn in the dark palette.
double lightestRim(QStyle* style) {
    QRadioButton button(QStringLiteral(" "));
    button.setStyle(style);
    button.setPalette(Palette::applicationPalette(Appearance::dark));
    button.resize(button.sizeHint());
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(button.palette().color(QPalette::Window));
    button.render(&image);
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
    EXPECT_GT(lightestRim(&style) - window, 0.2);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_LT(lightestRim(fusion.get()) - window, lightestRim(&style) - window);
}
