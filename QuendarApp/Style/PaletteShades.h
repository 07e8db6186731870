#pragma once
// Palette colours the dark appearance needs of its own, where the light appearance's rule (the
// accent at an opacity) would lose a distinction the views promise on a dark card: a "lighter"
// accent that is lighter, heat cells apart from empty ones, past days apart from the card, and a
// floating card apart from the dimmed window.

#include "Style/Palette.h"

namespace quendar::app::Palette {

// The accent made lighter (subagent turns): the accent at 40 % on a white card, and on a dark card
// a paler accent, where any opacity would make it darker instead.
inline constexpr PaletteColor accentLighter = dynamic(0xB2B0E3, 0xC2C3FA);

// The sparkline's days before today: the accent at 35 %, at 60 % on a dark card.
inline constexpr PaletteColor accentPast = dynamic(0x3E3BB8, 0x8B8CF7, 0.35, 0.60);

// The cost bars of days not pointed at: the accent at 45 %; on a dark card at 77 %, so they keep
// their hue instead of sinking into grey.
inline constexpr PaletteColor accentQuiet = dynamic(0x3E3BB8, 0x8B8CF7, 0.45, 0.77);

// The regular material behind floating cards (the command palette): on a dark window a grey
// lighter than the cards, so it stands out from the dimmed window behind it.
inline constexpr PaletteColor material = dynamic(0xFFFFFF, 0x313135);

// The shade of a heat-map cell at `level` (0 exclusive to 1): the accent at 0.18 + 0.82 × level.
// On a dark card that floor sinks to the empty cell's grey, so there it starts at 0.34.
Ink heatShade(double level);

}  // namespace quendar::app::Palette
