#pragma once
// The translucent, blurred fill of panels that float over content (the charts' hover box): what
// lies under the panel, blurred past reading and tinted toward the window background.

#include "Style/Palette.h"

#include <QColor>
#include <QImage>

namespace quendar::app::Material {

// How far the blur reaches, in points: content this far beyond a panel's edge still colours it.
inline constexpr int reach = 24;

// The tint laid over the blurred content: the window background, nearly opaque.
QColor tint(Appearance appearance);

// The material over `under` (what lies under the panel, with up to `reach` points around it): the
// same size and pixel ratio, blurred so that text under it cannot be read, then tinted.
QImage regular(const QImage& under, Appearance appearance);

}  // namespace quendar::app::Material
