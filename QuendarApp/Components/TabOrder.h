#pragma once
// Tab order as the widgets stand in their window, not as they were made. Qt chains a widget into
// its window's focus chain at the end when it is made, so rows a screen builds once its data
// arrives, a screen built after the trailing panel, or a panel's content would come after
// everything made before them, however early they sit.

class QWidget;

namespace quendar::app::TabOrder {

// The widget Tab (forward) or Shift+Tab moves to from `from` within `window`: the next one that
// takes Tab focus, shown and enabled, depth first through the window's children with siblings in
// the order their layout or splitter places them, wrapping at either end. Null when `from` is not among them or there is none.
QWidget* next(QWidget* window, QWidget* from, bool forward);

}  // namespace quendar::app::TabOrder
