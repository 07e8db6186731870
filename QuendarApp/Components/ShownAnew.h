#pragma once
// What a kept view holds only while it is on screen (a table's sort, selection and columns, a
// hovered day, a simulation's choices) starts again when the view is shown anew, as it would in a
// view built anew: when its screen is entered from another screen or the window opens again, and
// when its content comes back after the loading, failed or empty page. Screens are built once and
// kept for speed; the widgets that hold such state register how to set it back.

#include <QObject>

#include <functional>

class QWidget;

namespace quendar::app::ShownAnew {

// Runs `reset` each time `widget`, or a view that holds it, is shown anew. The hook lives as long
// as the widget.
void onShownAnew(QWidget* widget, std::function<void()> reset);

// `root` and everything below it are shown anew: their hooks run.
void announce(QWidget* root);

}  // namespace quendar::app::ShownAnew
