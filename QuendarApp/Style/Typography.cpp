/*
 * Builds each named font on the first call of its function and returns copies of it from then on.
 * QFont shares its data until a copy is modified, so repeated calls stay cheap. All sizes are in
 * pixels, so they don't follow the screen's dots per inch as point sizes would.
 */
#include "Style/Typography.h"

namespace quendar::app::Typo {

namespace {

QFont makeFont(const char* family, int pixelSize, QFont::Weight weight) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    // The hint counts only when the family isn't installed: the replacement is then sought among
    // sans-serif faces.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont sans(int pixelSize, QFont::Weight weight) { return makeFont("DejaVu Sans", pixelSize, weight); }

}  // namespace

QFont cardTitle() {
    static const QFont font = sans(13, QFont::DemiBold);
    return font;
}
QFont body() {
    static const QFont font = sans(13, QFont::Normal);
    return font;
}
QFont label() {
    static const QFont font = sans(12, QFont::Normal);
    return font;
}
QFont caption() {
    static const QFont font = sans(11, QFont::Normal);
    return font;
}
QFont figureHero() {
    static const QFont font = sans(34, QFont::DemiBold);
    return font;
}
QFont figureLarge() {
    static const QFont font = sans(26, QFont::DemiBold);
    return font;
}
QFont figureMedium() {
    static const QFont font = sans(19, QFont::DemiBold);
    return font;
}
QFont figureSmall() {
    static const QFont font = sans(14, QFont::Medium);
    return font;
}
QFont tableFigure() {
    static const QFont font = sans(12, QFont::Normal);
    return font;
}
QFont mono() {
    static const QFont font = [] {
        QFont monoFont = makeFont("DejaVu Sans Mono", 12, QFont::Normal);
        // Replaces the hint makeFont set, so a substitute family is sought among fixed-width ones.
        monoFont.setStyleHint(QFont::Monospace);
        return monoFont;
    }();
    return font;
}

QFont system(int pixelSize, QFont::Weight weight) { return sans(pixelSize, weight); }

// Takes the font by value, so changing the weight leaves the caller's font as it was.
QFont weighted(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

}  // namespace quendar::app::Typo
