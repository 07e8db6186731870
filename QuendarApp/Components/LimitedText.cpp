/*
 * Draws plain text on a limited number of lines, shortening what doesn't fit. Size hints, height
 * for width and painting all take their lines from lines(), so the height a layout reserves
 * matches what is painted. lines() keeps the last result of fitLines() with the width, text and
 * font it was made for, and fits again when one of them differs. That is why setters never clear
 * the cache: they ask for a new layout when the size may change, or just a repaint.
 */
#include "Components/LimitedText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

// At least one line is enforced because fitLines() keeps maximumLines_ - 1 whole lines and elides
// the rest into the last. The height-for-width policy makes layouts ask heightForWidth() instead
// of relying on the size hint's height.
LimitedText::LimitedText(const QString& text, const QFont& font, Ink tone, int maximumLines, Qt::TextElideMode elide,
                         QWidget* parent)
    : QWidget(parent), text_(text), tone_(tone), maximumLines_(std::max(1, maximumLines)), elide_(elide) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void LimitedText::setText(const QString& text) {
    if (text == text_) return;
    // An accessible name its owner gave (not the text) stays.
    if (accessibleName() == text_) setAccessibleName(text);
    // Replaced only after the comparison above, which needs the old text to tell a name that
    // mirrors it from one the owner gave.
    text_ = text;
    updateGeometry();
    update();
}

void LimitedText::setTone(Ink tone) {
    tone_ = tone;
    update();
}

void LimitedText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

// Zero or a negative width removes the limit.
void LimitedText::setNaturalWidthLimit(int width) {
    naturalWidthLimit_ = std::max(0, width);
    updateGeometry();
}

// Shapes the text with the widget's font and returns each line as a slice of the source. Slices
// keep their trailing spaces, so joining them gives the words back still separated; paintEvent()
// trims the spaces. A word wider than the line is broken inside.
QStringList LimitedText::wrapped(const QString& text, double width) const {
    QStringList result;
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // createLine() returns an invalid line once the text is used up, which ends the loop.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1.0, width));
        result.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return result;
}

QStringList LimitedText::lines(int width) const {
    if (fitted_.width != width || fitted_.text != text_ || fitted_.font != font()) {
        fitted_.lines = fitLines(width);
        fitted_.width = width;
        fitted_.text = text_;
        fitted_.font = font();
    }
    return fitted_.lines;
}

// Text that wraps within the limit is returned as it is. Otherwise middle elision searches for the
// longest pair of ends that fits, and the other modes elide the tail at the right. Empty text
// gives no lines, which heightForWidth() still counts as one.
QStringList LimitedText::fitLines(int width) const {
    if (text_.isEmpty()) return {};
    const double available = std::max(1, width);
    QStringList all = wrapped(text_, available);
    if (all.size() <= maximumLines_) return all;
    const QFontMetricsF metrics(font());
    if (elide_ == Qt::ElideMiddle) {
        // The most characters kept from both ends whose shortened text still fits the lines.
        int low = 0;
        // Half the length, so the two ends can't overlap: 41 characters allow at most 20 from each
        // end. The first try then keeps 10; if that fits the next keeps 15, if not 4. The search
        // counts on shorter ends not needing more lines.
        int high = static_cast<int>(text_.size()) / 2;
        QStringList best = {metrics.elidedText(text_, Qt::ElideMiddle, available)};
        while (low <= high) {
            const int keep = (low + high) / 2;
            const QString candidate = text_.left(keep) + QChar(0x2026) + text_.right(keep);
            const QStringList candidateLines = wrapped(candidate, available);
            if (candidateLines.size() <= maximumLines_) {
                best = candidateLines;
                low = keep + 1;
            } else {
                high = keep - 1;
            }
        }
        return best;
    }
    // With a limit of 3 and 5 wrapped lines, the first 2 stay whole and the text of the last 3 is
    // joined and elided into one. With a limit of 1 nothing is kept whole and the entire text is
    // elided.
    QStringList kept = all.mid(0, maximumLines_ - 1);
    QString rest;
    for (qsizetype index = maximumLines_ - 1; index < all.size(); ++index) rest += all[index];
    kept.append(metrics.elidedText(rest, Qt::ElideRight, available));
    return kept;
}

// Asks for the whole text on one line: an advance of 120.3 gives 121 + 1 = 122. With a limit of
// 100 the width becomes 100 and the height that of the lines needed there.
QSize LimitedText::sizeHint() const {
    const QFontMetricsF metrics(font());
    int natural = static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 1;
    if (naturalWidthLimit_ > 0) natural = std::min(natural, naturalWidthLimit_);
    return {natural, heightForWidth(natural)};
}

QSize LimitedText::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("\u2026")) * 3)),
            static_cast<int>(std::ceil(metrics.height()))};
}

// One line spacing between neighbouring lines plus one full line height, the same steps
// paintEvent() takes: 3 lines with spacing 18 and height 16 need 36 + 16 = 52.
int LimitedText::heightForWidth(int width) const {
    const QFontMetricsF metrics(font());
    const qsizetype count = std::max<qsizetype>(1, lines(width).size());
    return static_cast<int>(std::ceil(metrics.lineSpacing() * static_cast<double>(count - 1) + metrics.height()));
}

void LimitedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // Resolved at each paint, so the colour follows the current palette.
    painter.setPen(tone_.resolve(palette()));
    const QFontMetricsF metrics(font());
    double y = 0;
    for (const QString& line : displayedLines()) {
        const QRectF box(0, y, width(), metrics.height());
        painter.drawText(box, static_cast<int>(alignment_ | Qt::AlignTop) | Qt::TextSingleLine, line.trimmed());
        y += metrics.lineSpacing();
    }
}

void LimitedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

}  // namespace quendar::app
