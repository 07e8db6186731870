#pragma once
// The one place where the parts built in other layers are plugged into the shell before anything
// starts: screen views, settings panes, toolbar controls, share and export actions, budget alert
// delivery, the UI tour and the diagnostic launch modes. Each part adds its line here.

namespace quendar::app {

// Idempotent; the entry calls it first.
void registerApplicationParts();

}  // namespace quendar::app
