/*
 * Turns the named light and dark colour pairs into concrete QColors and builds the application's
 * QPalette from them. Resolving against a palette or widget first derives an Appearance from the
 * window colour, then picks that side of the pair. applicationPalette() writes the canvas colour
 * into the window role, which is what lets appearanceOf() recover the same appearance from the
 * palette later.
 */
#include "Style/Palette.h"

#include <QWidget>

#include <algorithm>

namespace quendar::app {

namespace {

QColor colorOf(uint32_t rgb, double alpha) {
    // The bytes come out from the top down: 0x3E3BB8 gives red 62, green 59 and blue 184.
    QColor color = QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

}  // namespace

QColor PaletteColor::resolve(Appearance appearance) const {
    return appearance == Appearance::dark ? colorOf(dark, darkAlpha) : colorOf(light, lightAlpha);
}

QColor PaletteColor::resolve(const QPalette& palette) const { return resolve(Palette::appearanceOf(palette)); }

QColor PaletteColor::resolve(const QWidget* widget) const { return resolve(Palette::appearanceOf(widget)); }

QColor Ink::resolve(Appearance appearance) const {
    QColor resolved = color.resolve(appearance);
    // The two opacities multiply: a colour at 0.13 under an ink of 0.5 ends at 0.065. With the
    // clamp, an ink can't be more opaque than its colour.
    resolved.setAlphaF(static_cast<float>(resolved.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    return resolved;
}

QColor Ink::resolve(const QPalette& palette) const { return resolve(Palette::appearanceOf(palette)); }

namespace Palette {

PaletteColor series(int64_t index) {
    const int64_t count = static_cast<int64_t>(seriesColors.size());
    // In C++ the remainder keeps the sign of the index, so one % is not enough: -1 % 8 is -1, plus
    // 8 is 7, the last colour. Index 9 gives 1, then 9, then 1 again.
    return seriesColors[static_cast<size_t>(((index % count) + count) % count)];
}

Appearance appearanceOf(const QPalette& palette) {
    // Reads the Active group whatever state the window is in. The two canvas colours lie far from
    // the threshold, at about 0.97 and 0.12; exactly 0.5 counts as light.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

Appearance appearanceOf(const QWidget* widget) {
    return widget ? appearanceOf(widget->palette()) : Appearance::light;
}

QPalette applicationPalette(Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    const QColor window = canvas.resolve(appearance);
    const QColor base = cardFill.resolve(appearance);
    const QColor text = primaryText.resolve(appearance);
    const QColor dimText = tertiaryText.resolve(appearance);
    const QColor highlight = accent.resolve(appearance);
    // Opaque frame shades for Fusion's bevels, picked between window and text.
    const QColor button = dark ? QColor(0x3A, 0x3A, 0x3E) : QColor(0xFF, 0xFF, 0xFF);
    const QColor light = dark ? QColor(0x4A, 0x4A, 0x4F) : QColor(0xFF, 0xFF, 0xFF);
    const QColor midlight = dark ? QColor(0x34, 0x34, 0x38) : QColor(0xEC, 0xEC, 0xEF);
    const QColor mid = dark ? QColor(0x2C, 0x2C, 0x30) : QColor(0xC8, 0xC8, 0xCD);
    const QColor shadowShade = dark ? QColor(0x14, 0x14, 0x16) : QColor(0xA6, 0xA6, 0xAC);

    QPalette palette;
    // Each group is set in full, so an inactive window looks like the active one; only the
    // disabled group differs, in its text and highlight.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        // appearanceOf() reads this role back, so a window colour on the other side of 50 %
        // lightness would flip the colours resolved from this palette.
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, disabled ? dimText : text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, dark ? QColor(0x2B, 0x2B, 0x2F) : QColor(0xF6, 0xF6, 0xF8));
        palette.setColor(group, QPalette::Text, disabled ? dimText : text);
        palette.setColor(group, QPalette::PlaceholderText, dimText);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, disabled ? dimText : text);
        palette.setColor(group, QPalette::BrightText, dark ? QColor(Qt::white) : QColor(Qt::black));
        palette.setColor(group, QPalette::Light, light);
        palette.setColor(group, QPalette::Midlight, midlight);
        palette.setColor(group, QPalette::Mid, mid);
        palette.setColor(group, QPalette::Dark, shadowShade);
        palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
        palette.setColor(group, QPalette::Highlight, disabled ? mid : highlight);
        // White on the light dark-appearance accent reads poorly; the dark ink marks take there.
        palette.setColor(group, QPalette::HighlightedText, dark ? QColor(0x14, 0x14, 0x2E) : QColor(Qt::white));
        palette.setColor(group, QPalette::Link, highlight);
        palette.setColor(group, QPalette::LinkVisited, highlight);
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
    }
    return palette;
}

}  // namespace Palette

}  // namespace quendar::app
