#pragma once
// Plugs the snapshot mode, the screen bench and the UI tour into the shell: their rows of the
// launch-mode table and the tour's part.

namespace quendar::app::CaptureModes {

void registerModes();

}  // namespace quendar::app::CaptureModes
