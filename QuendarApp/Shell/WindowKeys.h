#pragma once
// Quit and Close Window live in the main window's File menu, whose shortcuts reach every window of
// the application only while that window shows. The windows that stay up without it (the tray
// popup, Settings) act on those keys themselves when no shortcut took them, so the keys work with
// the main window closed and act once, not twice, while it shows. A shortcut of their own would
// instead clash with the menu's, and then neither would act.

#include <functional>

class QKeyEvent;

namespace quendar::app::WindowKeys {

struct Actions {
    std::function<void()> quit;
    std::function<void()> closeWindow;
};

// For a window's keyPressEvent, which sees only the keys nothing else took: runs the action the key
// stands for and accepts the event; false for any other key (or one without its action).
bool actOnUnclaimed(QKeyEvent* event, const Actions& actions);

}  // namespace quendar::app::WindowKeys
