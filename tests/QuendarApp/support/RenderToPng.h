#pragma once
// Renders a widget offscreen, as the user would see it, in the light or dark palette on Fusion at
// device pixel ratio 2. When QM_RENDER_DIR is set the images are also written there as PNG, so a
// developer can look at them; tests never depend on that.

#include "Style/Palette.h"

#include <QAbstractButton>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <utility>

namespace quendar::app::test {

// Lays the widget out at `size` (an invalid size: its own size hint, with a width of `size.width()`
// when only that is given) and renders it over the canvas colour.
QImage renderWidget(QWidget& widget, Appearance appearance, QSize size = {});

// Writes the image to $QM_RENDER_DIR/<name>.png (144 dpi); returns the path, or empty when unset.
QString saveRender(const QImage& image, const QString& name);

// Both appearances, saved as <name>-light and <name>-dark.
std::pair<QImage, QImage> renderBoth(QWidget& widget, const QString& name, QSize size = {});

// True when the image holds at least two distinct colours.
bool hasVisibleContent(const QImage& image);

// The colour at a point given in logical (device-independent) pixels.
QColor pixelAt(const QImage& image, QPointF logicalPoint);

// Where a settings switch stands: true when the box has no title of its own, a title line of its
// accessible name stands beside it on the leading side, and the box ends at least as far right as
// `trailingEdge` (in the window's coordinates). Lay the window out first.
bool standsAfterItsTitle(const QAbstractButton& box, int trailingEdge);

// Pointer events sent straight to a widget (no window system needed).
void hoverAt(QWidget& widget, QPointF point);
void leave(QWidget& widget);
void clickAt(QWidget& widget, QPointF point);

}  // namespace quendar::app::test
