/*
 * Builds the key sequences of the application's commands as plain values and registers nothing
 * itself. The screen shortcuts are computed from a digit; the others are fixed combinations.
 */
#include "Shell/Shortcuts.h"

namespace quendar::app::Shortcuts {

// The digit character becomes a key by its distance from '0': '1' gives 1 and so Qt::Key_1, '0'
// gives Qt::Key_0. This needs a character from '0' to '9'.
QKeySequence screen(Screen screen) {
    const int digit = screenShortcutDigit(screen) - '0';
    return QKeySequence(QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(Qt::Key_0 + digit)));
}

QKeySequence toggleFilters() { return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F); }
QKeySequence scanNow() { return QKeySequence(Qt::CTRL | Qt::Key_R); }
QKeySequence fullRescan() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R); }
QKeySequence find() { return QKeySequence(Qt::CTRL | Qt::Key_F); }
QKeySequence goTo() { return QKeySequence(Qt::CTRL | Qt::Key_K); }
QKeySequence copyLink() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C); }
QKeySequence saveSummary() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S); }
QKeySequence settings() { return QKeySequence(Qt::CTRL | Qt::Key_Comma); }
QKeySequence quit() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }
QKeySequence closeWindow() { return QKeySequence(Qt::CTRL | Qt::Key_W); }
QKeySequence openWindow() { return QKeySequence(Qt::CTRL | Qt::Key_O); }

QString text(const QKeySequence& sequence) { return sequence.toString(QKeySequence::NativeText); }

}  // namespace quendar::app::Shortcuts
