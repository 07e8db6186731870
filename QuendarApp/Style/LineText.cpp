#include "Style/LineText.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QTextLayout>

#include <memory>
#include <unordered_map>

namespace quendar::app::LineText {

namespace {

// Lines drawn lately: the current generation and the one before it. A line found in the older
// one moves to the current; when the current is full, the older one is dropped.
constexpr size_t kGeneration = 1024;

struct Key {
    QString text;
    QFont font;
    int dpi = 0;  // fonts equal in every request may still be shaped for different devices
    friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
    size_t operator()(const Key& key) const { return qHash(key.text, qHash(key.font, static_cast<size_t>(key.dpi))); }
};

// A line laid out as Qt lays out a single line of drawn text: at the top, left-aligned, unbounded.
struct Line {
    QTextLayout layout;
    double naturalWidth = 0;
    double advance = 0;
    double height = 0;
};

std::unique_ptr<Line> laidOut(const QString& text, const QFont& font, const QPaintDevice* device) {
    auto line = std::make_unique<Line>();
    line->layout.setText(text);
    line->layout.setFont(device != nullptr ? QFont(font, device) : font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    line->layout.setTextOption(option);
    line->layout.setCacheEnabled(true);
    line->layout.beginLayout();
    QTextLine first = line->layout.createLine();
    first.setLineWidth(0x01000000);
    first.setPosition(QPointF(0, 0));
    line->layout.endLayout();
    line->naturalWidth = first.naturalTextWidth();
    line->advance = first.horizontalAdvance();
    // Unrounded, as Qt places the line: ascent and descent are whole 64ths, so the sum is exact.
    line->height = first.ascent() + first.descent();
    return line;
}

// Text Qt lays out here as it does itself: one line, no tabs, no decorations that it would delay,
// left to right, no combining marks (Qt's own drawing of those varies from one call to the next).
bool drawnAsOneLine(const QPainter& painter, int flags, const QString& text) {
    constexpr int handled = Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask | Qt::TextSingleLine;
    if ((flags & ~handled) != 0 || (flags & (Qt::AlignJustify | Qt::AlignAbsolute)) != 0) return false;
    if (painter.layoutDirection() != Qt::LeftToRight) return false;
    const QFont& font = painter.font();
    if (font.underline() || font.overline() || font.strikeOut()) return false;
    for (const QChar c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == u'\x9c' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c.isMark())
            return false;
    return true;
}

using Lines = std::unordered_map<Key, std::unique_ptr<Line>, KeyHash>;

struct Kept {
    Lines current;
    Lines older;
};

Kept& kept() {
    thread_local Kept lines;
    return lines;
}

}  // namespace

void forget() {
    Kept& lines = kept();
    lines.current.clear();
    lines.older.clear();
}

void draw(QPainter& painter, const QRectF& rect, int flags, const QString& text) {
    if (text.isEmpty() || painter.pen().style() == Qt::NoPen) return;
    if (!drawnAsOneLine(painter, flags, text)) {
        painter.drawText(rect, flags | Qt::TextSingleLine, text);
        return;
    }
    const QPaintDevice* device = painter.device();
    Key key {text, painter.font(), device != nullptr ? device->logicalDpiY() : 0};
    Kept& lines = kept();
    auto found = lines.current.find(key);
    if (found == lines.current.end()) {
        std::unique_ptr<Line> made;
        if (const auto earlier = lines.older.find(key); earlier != lines.older.end()) {
            made = std::move(earlier->second);
            lines.older.erase(earlier);
        } else {
            made = laidOut(text, painter.font(), device);
        }
        if (lines.current.size() >= kGeneration) {
            lines.older = std::move(lines.current);
            lines.current = Lines();
        }
        found = lines.current.emplace(std::move(key), std::move(made)).first;
    }
    const Line& line = *found->second;

    double yOffset = 0;
    if (flags & Qt::AlignBottom)
        yOffset = rect.height() - line.height;
    else if (flags & Qt::AlignVCenter)
        yOffset = (rect.height() - line.height) / 2;
    double boundsOffset = 0;
    double xOffset = 0;
    if (flags & Qt::AlignRight) {
        boundsOffset = rect.width() - line.naturalWidth;
        xOffset = rect.width() - line.advance;
    } else if (flags & Qt::AlignHCenter) {
        boundsOffset = (rect.width() - line.naturalWidth) / 2;
        xOffset = (rect.width() - line.advance) / 2;
    }
    const QRectF bounds(rect.x() + boundsOffset, rect.y() + yOffset, line.naturalWidth, line.height);
    const bool clipped = !rect.contains(bounds);
    if (clipped) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    line.layout.lineAt(0).draw(&painter, QPointF(rect.x() + xOffset, rect.y() + yOffset));
    if (clipped) painter.restore();
}

}  // namespace quendar::app::LineText
