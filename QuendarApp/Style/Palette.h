#pragma once
// The application's named colours. Each has a light and a dark variant and is resolved when it
// is drawn, from the palette of the widget that paints it, so a window, a subtree with a forced
// palette and an offscreen render each follow their own appearance.

#include <QColor>
#include <QPalette>

#include <array>
#include <cstdint>

class QWidget;

namespace quendar::app {

enum class Appearance { light, dark };

// One palette colour: two 0xRRGGBB values with their opacities.
struct PaletteColor {
    uint32_t light = 0;
    uint32_t dark = 0;
    double lightAlpha = 1.0;
    double darkAlpha = 1.0;

    QColor resolve(Appearance appearance) const;
    QColor resolve(const QPalette& palette) const;
    QColor resolve(const QWidget* widget) const;

    friend bool operator==(const PaletteColor&, const PaletteColor&) = default;
};

// A palette colour at an extra opacity ("accent at 45 %"): what charts and swatches fill with.
struct Ink {
    PaletteColor color;
    double opacity = 1.0;

    Ink() = default;
    Ink(PaletteColor paletteColor, double extraOpacity = 1.0) : color(paletteColor), opacity(extraOpacity) {}

    QColor resolve(Appearance appearance) const;
    QColor resolve(const QPalette& palette) const;

    friend bool operator==(const Ink&, const Ink&) = default;
};

namespace Palette {

constexpr PaletteColor dynamic(uint32_t light, uint32_t dark, double lightAlpha = 1.0, double darkAlpha = 1.0) {
    return PaletteColor{light, dark, lightAlpha, darkAlpha};
}

inline constexpr PaletteColor accent = dynamic(0x3E3BB8, 0x8B8CF7);
inline constexpr PaletteColor accentSelection = dynamic(0x3E3BB8, 0x8B8CF7, 0.13, 0.26);
inline constexpr PaletteColor accentWash = dynamic(0x3E3BB8, 0x8B8CF7, 0.08, 0.16);
inline constexpr PaletteColor input = dynamic(0x3E3BB8, 0x8B8CF7);
inline constexpr PaletteColor output = dynamic(0x16857F, 0x45C2B8);
inline constexpr PaletteColor cacheRead = dynamic(0x8DB7E8, 0x4F7FB8);
inline constexpr PaletteColor cacheWrite = dynamic(0x8A94A6, 0x6B7588);
inline constexpr PaletteColor neutralSeries = dynamic(0xB4B9C3, 0x5B6170);
inline constexpr PaletteColor warning = dynamic(0xB86E00, 0xF2B544);
inline constexpr PaletteColor critical = dynamic(0xC6372E, 0xFF6B5E);
inline constexpr PaletteColor paneBackground = dynamic(0xF9F9FA, 0x232326);
inline constexpr PaletteColor canvas = dynamic(0xF6F6F8, 0x1C1C1F);
inline constexpr PaletteColor cardFill = dynamic(0xFFFFFF, 0x262629);
inline constexpr PaletteColor cardBorder = dynamic(0x000000, 0xFFFFFF, 0.07, 0.08);
inline constexpr PaletteColor hairline = dynamic(0x000000, 0xFFFFFF, 0.08, 0.10);
inline constexpr PaletteColor gridline = dynamic(0x000000, 0xFFFFFF, 0.06, 0.08);
inline constexpr PaletteColor track = dynamic(0x000000, 0xFFFFFF, 0.06, 0.10);
inline constexpr PaletteColor peakShade = dynamic(0x3E3BB8, 0x8B8CF7, 0.06, 0.10);
inline constexpr PaletteColor panelShadow = dynamic(0x000000, 0x000000, 0.18, 0.45);
inline constexpr PaletteColor skeletonSheen = dynamic(0xFFFFFF, 0xFFFFFF, 0.55, 0.06);
inline constexpr PaletteColor heatEmpty = dynamic(0x000000, 0xFFFFFF, 0.05, 0.06);

// Text: black or white at 85, 50 and 25 %.
inline constexpr PaletteColor primaryText = dynamic(0x000000, 0xFFFFFF, 0.85, 0.85);
inline constexpr PaletteColor secondaryText = dynamic(0x000000, 0xFFFFFF, 0.50, 0.50);
inline constexpr PaletteColor tertiaryText = dynamic(0x000000, 0xFFFFFF, 0.25, 0.25);

// The categorical series colours of charts, in order.
inline constexpr std::array<PaletteColor, 8> seriesColors = {
    dynamic(0x3E3BB8, 0x8B8CF7), dynamic(0x16857F, 0x45C2B8), dynamic(0x4F8FDB, 0x6AAEF5),
    dynamic(0x7A5BC7, 0xB09AF0), dynamic(0x2F6E9E, 0x5D9CCB), dynamic(0x8A94A6, 0x8792A6),
    dynamic(0x5C7C70, 0x8EB3A5), dynamic(0xA3A9B5, 0x5E6574),
};

// The series colour at an index wrapped into the eight colours; negative indices count from the end.
PaletteColor series(int64_t index);

// Dark when the palette's window colour is darker than 50 % lightness.
Appearance appearanceOf(const QPalette& palette);
Appearance appearanceOf(const QWidget* widget);

// The application palette for the Fusion style: window = canvas, base = card fill,
// highlight = accent, text at the primary, secondary and tertiary opacities.
QPalette applicationPalette(Appearance appearance);

}  // namespace Palette

}  // namespace quendar::app
