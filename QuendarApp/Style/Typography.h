#pragma once
// The application's named fonts: DejaVu Sans (and Sans Mono) at fixed pixel sizes. A weight or
// design the family lacks (semibold, medium, rounded) takes its nearest face; its digits are
// already of equal width, so "monospaced digits" needs nothing more.

#include <QFont>

namespace quendar::app::Typo {

QFont cardTitle();     // 13 semibold: card, section, popover and panel titles
QFont body();          // 13 regular
QFont label();         // 12 regular: labels, pickers, links
QFont caption();       // 11 regular: subtitles, footnotes, legends, axes, tooltips
QFont figureHero();    // 34 semibold
QFont figureLarge();   // 26 semibold: stat tiles
QFont figureMedium();  // 19 semibold
QFont figureSmall();   // 14 medium
QFont tableFigure();   // 12 regular, equal-width digits
QFont mono();          // 12 regular monospaced: identifiers and paths

// The plain system font at a pixel size and weight (symbols beside texts, grid labels).
QFont system(int pixelSize, QFont::Weight weight = QFont::Normal);
// A copy of the font at another weight.
QFont weighted(QFont font, QFont::Weight weight);

}  // namespace quendar::app::Typo
