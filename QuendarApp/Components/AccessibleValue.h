#pragma once
// An accessibility value for a widget that Qt gives none (a chart read as one element: the year
// heatmap's value is its subtitle). Assistive technology reads it as the element's value text.

#include <QString>

class QWidget;

namespace quendar::app {

void setAccessibleValue(QWidget* widget, const QString& value);
// The value set for the widget, as assistive technology is told it.
QString accessibleValue(QWidget* widget);

}  // namespace quendar::app
