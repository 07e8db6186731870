#pragma once
// One line of text drawn exactly as QPainter::drawText(rect, flags | Qt::TextSingleLine, text)
// draws it, with the shaped line kept: Qt shapes the text anew on every call, and a screen shown
// again repaints the same labels and cells unchanged. Kept lines are per thread, the two thousand
// or so drawn last.

#include <QRectF>
#include <QString>

class QPainter;

namespace quendar::app::LineText {

// `flags`: an alignment, optionally with Qt::TextSingleLine; anything else is drawn by Qt itself.
void draw(QPainter& painter, const QRectF& rect, int flags, const QString& text);

// Lets go of the calling thread's kept lines.
void forget();

}  // namespace quendar::app::LineText
