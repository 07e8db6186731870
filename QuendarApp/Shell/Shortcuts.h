#pragma once
// The keyboard shortcuts of the application's commands, defined once here for the menus and shown
// as text wherever another place names them (sidebar help, palette subtitles, popup rows).

#include <QKeySequence>
#include <QString>

#include "Loading/Screen.h"

namespace quendar::app::Shortcuts {

QKeySequence screen(Screen screen);  // Ctrl+1 … Ctrl+9, Ctrl+0
QKeySequence toggleFilters();        // Ctrl+Alt+F
QKeySequence scanNow();              // Ctrl+R
QKeySequence fullRescan();           // Ctrl+Shift+R
QKeySequence find();                 // Ctrl+F
QKeySequence goTo();                 // Ctrl+K
QKeySequence copyLink();             // Ctrl+Shift+C
QKeySequence saveSummary();          // Ctrl+Shift+S
QKeySequence settings();             // Ctrl+,
QKeySequence quit();                 // Ctrl+Q
QKeySequence closeWindow();          // Ctrl+W
QKeySequence openWindow();           // Ctrl+O

// The sequence as the desktop writes it ("Ctrl+1").
QString text(const QKeySequence& sequence);

}  // namespace quendar::app::Shortcuts
