/*
 * Draws plain text in two ways and keeps the costly measuring out of repeated layouts and paints.
 * TextLine paints itself: its setters store a rule, drop the kept fitting and ask for layout or
 * repaint as needed, and `fitted` then works out font first and text second for the current width.
 * WrappingText leaves the drawing to QLabel and writes its tone into the label's palette, again
 * whenever the palette or parent changes. Both answer height-for-width questions, TextLine only
 * while it wraps.
 */
#include "Components/TextLine.h"

#include "Style/LineText.h"
#include "Style/Typography.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quendar::app {

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    // The tooltip wraps rich text to a half or a quarter of its width when it would fill few
    // lines, which broke short help onto two to four narrow lines. Help that fits one line keeps
    // to it; longer help wraps as the tooltip chooses.
    constexpr qreal oneLine = 420;
    const QFontMetricsF metrics(QToolTip::font());
    qreal widest = 0;
    // Each line is measured by itself, as a line break in the help starts a new one; the widest
    // decides whether the whole text may wrap.
    for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    if (widest > oneLine) return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
    // Escaping comes before the line breaks are replaced; the other way round the <br> tags would
    // be escaped too and show as text.
    return QStringLiteral("<p style=\"white-space:pre\">") +
           text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget* widget, const QString& text) { widget->setToolTip(plainToolTip(text)); }

// "R&D" becomes "R&&D", which Qt shows as "R&D" with no shortcut.
QString withoutMnemonics(QString title) { return title.replace(QLatin1Char('&'), QStringLiteral("&&")); }

TextLine::TextLine(const QString& text, const QFont& font, Ink tone, QWidget* parent)
    : QWidget(parent), text_(text), tone_(tone) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void TextLine::setText(const QString& text) {
    if (text == text_) return;
    // Both hints are read while the old text is still in place, to be compared with the new ones
    // below.
    const QSize hint = sizeHint();
    const QSize smallest = minimumSizeHint();
    text_ = text;
    // `fitted` compares width and font but not the text, so a new text must drop the kept result
    // itself.
    forgetFitting();
    setAccessibleName(text);
    // A layout asked again relays out every layout above it up to the window: only for a new size.
    if (sizeHint() != hint || minimumSizeHint() != smallest) updateGeometry();
    update();
}

void TextLine::setTone(Ink tone) {
    if (tone == tone_) return;
    tone_ = tone;
    update();
}

void TextLine::setElideMode(Qt::TextElideMode mode) {
    elideMode_ = mode;
    forgetFitting();
    updateGeometry();
    update();
}

void TextLine::setMinimumScale(double scale) {
    minimumScale_ = std::clamp(scale, 0.1, 1.0);
    forgetFitting();
    updateGeometry();
    update();
}

void TextLine::setWrapsLines(bool wraps) {
    wraps_ = wraps;
    QSizePolicy policy = sizePolicy();
    // A fixed height would hold wrapped text to its one-line hint; Minimum takes that hint as the
    // least and lets the line grow.
    policy.setVerticalPolicy(wraps ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    forgetFitting();
    updateGeometry();
    update();
}

namespace {

// The text broken into lines of at most `width`, laid out one under the other from the top.
void wrapLines(QTextLayout& layout, double width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double top = 0;
    // `createLine` gives an invalid line once the text is used up, which ends the loop.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less is raised to 1, so each line still has some room to be laid out
        // in.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, top));
        top += line.height();
    }
    layout.endLayout();
}

}  // namespace

// Where the whole text fits on one line the hint's height is the answer and no layout is made.
// With a hint 200 wide, a width of 100 is measured by wrapping, and the result is never lower than
// one line.
int TextLine::heightForWidth(int width) const {
    if (!wraps_) return QWidget::heightForWidth(width);
    if (width >= sizeHint().width()) return sizeHint().height();
    QTextLayout layout(text_, font());
    wrapLines(layout, width);
    return std::max(sizeHint().height(), static_cast<int>(std::ceil(layout.boundingRect().height())));
}

void TextLine::setStrikeOut(bool strikeOut) {
    QFont struck = font();
    struck.setStrikeOut(strikeOut);
    // Changing the font is enough: `changeEvent` asks for a new layout and `fitted` sees that the
    // font differs.
    setFont(struck);
}

void TextLine::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

// Always the size of the unshortened text on one line, whatever the wrapping, eliding or scaling
// rules. A text 57.2 wide hints 58 + 1 = 59.
QSize TextLine::sizeHint() const {
    if (hint_.isValid() && hintText_ == text_ && hintFont_ == font()) return hint_;
    const QFontMetricsF metrics(font());
    hint_ = {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 1, static_cast<int>(std::ceil(metrics.height()))};
    hintText_ = text_;
    hintFont_ = font();
    return hint_;
}

// The rules are tried in order: wrapping, then eliding, then shrinking, so a line that may do both
// of the last two can narrow to three ellipses' width. With shrinking alone, a hint of 200 and a
// scale of 0.8 give 160.
QSize TextLine::minimumSizeHint() const {
    const QSize hint = sizeHint();
    if (wraps_) return {std::min(hint.width(), 1), hint.height()};
    if (elideMode_ != Qt::ElideNone) {
        const QFontMetricsF metrics(font());
        const int ellipsis = static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("\u2026"))));
        return {std::min(hint.width(), ellipsis * 3), hint.height()};
    }
    if (minimumScale_ < 1.0) return {static_cast<int>(std::ceil(hint.width() * minimumScale_)), hint.height()};
    return hint;
}

// Steps down one whole size at a time until the text fits. From 13 pixels with a scale of 0.8 the
// least is 10.4 rounded up, 11, so 12 and 11 are tried; if neither fits, 11 stays and `fittedText`
// shortens the text.
QFont TextLine::fittedFont() const {
    QFont fitted = font();
    if (minimumScale_ >= 1.0 || text_.isEmpty()) return fitted;
    const double natural = QFontMetricsF(fitted).horizontalAdvance(text_);
    if (natural <= width()) return fitted;
    const int size = fitted.pixelSize() > 0 ? fitted.pixelSize() : static_cast<int>(std::lround(fitted.pointSizeF()));
    const int smallest = static_cast<int>(std::ceil(size * minimumScale_));
    for (int candidate = size - 1; candidate >= smallest; --candidate) {
        fitted.setPixelSize(candidate);
        if (QFontMetricsF(fitted).horizontalAdvance(text_) <= width()) break;
    }
    return fitted;
}

QString TextLine::fittedText(const QFont& fitted) const {
    if (wraps_) return text_;
    const QFontMetricsF metrics(fitted);
    // Half a pixel over is let pass: a text 100.4 wide stays whole in a width of 100.
    if (metrics.horizontalAdvance(text_) <= width() + 0.5) return text_;
    // A line set not to elide is still cut at the right if it is given less room than its text.
    const Qt::TextElideMode mode = elideMode_ == Qt::ElideNone ? Qt::ElideRight : elideMode_;
    return metrics.elidedText(text_, mode, width());
}

const TextLine::Fitted& TextLine::fitted() const {
    if (fitted_.width != width() || fitted_.font != font()) {
        fitted_.width = width();
        fitted_.font = font();
        // The font must be settled first, as the text is shortened by that font's measure.
        fitted_.fitted = fittedFont();
        fitted_.shown = fittedText(fitted_.fitted);
    }
    return fitted_;
}

// No widget is -1 wide, so the next `fitted` call works everything out again.
void TextLine::forgetFitting() { fitted_.width = -1; }

QString TextLine::displayedText() const { return fitted().shown; }

QFont TextLine::displayedFont() const { return fitted().fitted; }

void TextLine::paintEvent(QPaintEvent*) {
    const Fitted& shown = fitted();
    QPainter painter(this);
    painter.setFont(shown.fitted);
    painter.setPen(tone_.resolve(palette()));
    // Text that really wraps is drawn from the top left, without `alignment_`; wrapping text that
    // fits on one line takes the ordinary path below.
    if (wraps_ && QFontMetricsF(shown.fitted).horizontalAdvance(text_) > width() + 0.5) {
        QTextLayout layout(text_, shown.fitted);
        wrapLines(layout, width());
        layout.draw(&painter, QPointF(0, 0));
        return;
    }
    LineText::draw(painter, rect(), static_cast<int>(alignment_) | Qt::TextSingleLine, shown.shown);
}

void TextLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

TextLine* labelStyled(const QString& text, QWidget* parent) {
    return new TextLine(text, Typo::label(), Ink(Palette::secondaryText), parent);
}

TextLine* figureStyled(const QString& text, const QFont& font, QWidget* parent) {
    return new TextLine(text, font, Ink(Palette::primaryText), parent);
}

WrappingText::WrappingText(const QString& text, const QFont& font, Ink tone, QWidget* parent)
    : QLabel(parent), tone_(tone) {
    setTextFormat(Qt::PlainText);
    // Its own role: inside a button it would otherwise draw in the button's text colour.
    setForegroundRole(QPalette::WindowText);
    setWordWrap(true);
    setFont(font);
    setText(text);
    // Its height is the one for the width it is given: a plain policy would drop the label's
    // height-for-width and leave it the height of a guessed width, cutting its last line.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyTone();
}

void WrappingText::setText(const QString& text) {
    QString kept = text;
    // The label keeps the changed string, so `text` returns it with no-break spaces.
    QLabel::setText(kept.replace(QStringLiteral(" %"), QStringLiteral("\u00A0%")));
}

int WrappingText::heightForWidth(int width) const {
    const QMargins margins(contentsMargins().left() + margin() + indent(), contentsMargins().top(), contentsMargins().right(),
                           contentsMargins().bottom());
    // The height depends on all four of these, so a change in any one has it measured again.
    if (height_.width != width || height_.text != text() || height_.font != font() || height_.margins != margins) {
        height_.height = QLabel::heightForWidth(width);
        height_.width = width;
        height_.text = text();
        height_.font = font();
        height_.margins = margins;
    }
    return height_.height;
}

void WrappingText::setTone(Ink tone) {
    tone_ = tone;
    applyTone();
}

void WrappingText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Either event can bring a palette in which the tone resolves to another colour.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyTone();
}

void WrappingText::applyTone() {
    // `setPalette` below sends a palette change that comes back here through `changeEvent`; the
    // flag stops that second round.
    if (applying_) return;
    const QColor wanted = tone_.resolve(palette());
    // The right colour alone is not enough to stop here: the palette must also have that brush
    // marked as set.
    if (palette().color(QPalette::WindowText) == wanted && palette().isBrushSet(QPalette::Active, QPalette::WindowText)) return;
    applying_ = true;
    QPalette own = palette();
    // All three groups get the colour, so the text keeps its tone when the window is inactive or
    // the label disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        own.setColor(group, QPalette::WindowText, wanted);
    }
    setPalette(own);
    applying_ = false;
}

}  // namespace quendar::app
