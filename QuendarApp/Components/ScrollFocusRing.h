#pragma once
// The focus ring of a scrolling page (a screen's page, a trailing panel, a settings form): such a
// page is a Tab stop, so the keys can scroll it, but nothing in it marks the focus. While the
// keyboard has brought the focus to it, a ring runs just inside its edge, above its content.

class QAbstractScrollArea;

namespace quendar::app::ScrollFocusRing {

void attach(QAbstractScrollArea* area);
// Whether the ring is shown now.
bool shows(const QAbstractScrollArea* area);

}  // namespace quendar::app::ScrollFocusRing
