/*
 * Matches a pressed key against the quit and close-window shortcuts and runs that callback; an
 * empty callback counts as no match, so the event is left unaccepted.
 */
#include "Shell/WindowKeys.h"

#include <QKeyEvent>

#include "Shell/Shortcuts.h"

namespace quendar::app::WindowKeys {

bool actOnUnclaimed(QKeyEvent* event, const Actions& actions) {
    const QKeySequence pressed(event->keyCombination());
    const std::function<void()>* action = nullptr;
    if (pressed == Shortcuts::quit())
        action = &actions.quit;
    else if (pressed == Shortcuts::closeWindow())
        action = &actions.closeWindow;
    if (action == nullptr || !*action) return false;
    event->accept();
    (*action)();
    return true;
}

}  // namespace quendar::app::WindowKeys
