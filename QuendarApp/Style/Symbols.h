#pragma once
// The app's own symbol images, drawn as SVG in the resource ":/symbols/<name>.svg" and keyed by the
// symbol names the screens use ("info.circle", "chevron.right"). Each is a black drawing whose
// white parts are holes; it is tinted with one colour when drawn.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace quendar::app::Symbols {

// Every symbol name the resource holds, sorted.
QStringList names();
bool exists(const QString& name);

// The symbol tinted with `color`, `pixelSize` device pixels square (cached). A name without an
// image gives a null image.
QImage image(const QString& name, int pixelSize, const QColor& color);

// Draws the symbol into `box` (kept square, centred) at the painter's device pixel ratio.
void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color);

}  // namespace quendar::app::Symbols
