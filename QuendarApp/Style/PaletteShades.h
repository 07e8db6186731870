#pragma once
// A palette colour of the application's own, where the platform's look stands behind a view: the
// regular material of floating cards.

#include "Style/Palette.h"

namespace quendar::app::Palette {

// The regular material behind floating cards (the command palette): on a dark window a grey
// lighter than the cards, so it stands out from the dimmed window behind it.
inline constexpr PaletteColor material = dynamic(0xFFFFFF, 0x313135);

}  // namespace quendar::app::Palette
