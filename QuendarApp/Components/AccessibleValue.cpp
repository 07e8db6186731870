/*
 * Keeps a widget's accessibility value as a dynamic property on the widget itself and serves it
 * through an interface made by a factory registered with QAccessible. The setter stores the
 * property, drops an interface made too early and announces the change; the getter asks the same
 * interface that assistive technology queries.
 */
#include "Components/AccessibleValue.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace quendar::app {

namespace {

constexpr const char* kValueProperty = "quendarAccessibleValue";

// The plain widget interface, with the value text added.
class ValuedWidget final : public QAccessibleWidget {
public:
    explicit ValuedWidget(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Chart) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return widget()->property(kValueProperty).toString();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* valuedWidgets(const QString&, QObject* object) {
    // Null leaves the object to Qt's other factories, so widgets without the property keep their
    // usual interface.
    if (object == nullptr || !object->isWidgetType() || !object->property(kValueProperty).isValid()) return nullptr;
    return new ValuedWidget(static_cast<QWidget*>(object));
}

}  // namespace

void setAccessibleValue(QWidget* widget, const QString& value) {
    static const bool installed = [] {
        QAccessible::installFactory(valuedWidgets);
        return true;
    }();
    (void)installed;
    // An unset property also reads as an empty string, so without the isValid test a first value
    // of "" would never be stored.
    if (widget->property(kValueProperty).toString() == value && widget->property(kValueProperty).isValid()) return;
    const bool first = !widget->property(kValueProperty).isValid();
    widget->setProperty(kValueProperty, value);
    // An interface made before the widget had a value is the plain one: drop it so ours is made.
    if (first)
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget); made && !dynamic_cast<ValuedWidget*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

QString accessibleValue(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Value) : QString();
}

}  // namespace quendar::app
