/*
 * Puts text on the desktop's clipboard after clearing it, or does nothing if Qt has none.
 */
#include "Shell/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quendar::app {

void ClipboardPasteboard::setText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

}  // namespace quendar::app
