#include "Components/SelectableLine.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {
// What a frameless line edit keeps between its edge and its text.
constexpr int kInnerMargin = 4;
}  // namespace

SelectableLine::SelectableLine(const QString& text, const QFont& font, Ink tone, QWidget* parent)
    : QLineEdit(parent), whole_(text), tone_(tone) {
    setReadOnly(true);
    setFrame(false);
    setFont(font);
    setFocusPolicy(Qt::ClickFocus);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyTone();
    fit();
}

QSize SelectableLine::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(whole_))) + kInnerMargin, static_cast<int>(std::ceil(metrics.height()))};
}

QSize SelectableLine::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("0000\u20260000")))) + kInnerMargin,
            static_cast<int>(std::ceil(metrics.height()))};
}

void SelectableLine::fit() {
    const QString shown =
        hasFocus() ? whole_ : QFontMetricsF(font()).elidedText(whole_, Qt::ElideMiddle, std::max(0, width() - kInnerMargin));
    if (shown != QLineEdit::text()) setText(shown);
    setCursorPosition(0);
}

void SelectableLine::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    fit();
}

void SelectableLine::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The context menu takes focus while its Copy still needs the selection and the whole id.
    if (event->reason() == Qt::PopupFocusReason) return;
    deselect();
    fit();
}

void SelectableLine::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    fit();
}

void SelectableLine::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !applying_) applyTone();
}

void SelectableLine::applyTone() {
    // No field look: the canvas shows through and the text takes the tone.
    applying_ = true;
    QPalette own = palette();
    own.setBrush(QPalette::Base, Qt::transparent);
    own.setColor(QPalette::Text, tone_.resolve(own));
    setPalette(own);
    applying_ = false;
}

}  // namespace quendar::app
