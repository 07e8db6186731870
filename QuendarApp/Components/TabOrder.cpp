#include "Components/TabOrder.h"

#include <QLayout>
#include <QSplitter>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace quendar::app::TabOrder {

namespace {

void addShown(QWidget* widget, const QWidget* parent, std::vector<QWidget*>& children) {
    if (widget == nullptr || widget->parentWidget() != parent || widget->isWindow() || !widget->isVisible()) return;
    if (std::find(children.begin(), children.end(), widget) == children.end()) children.push_back(widget);
}

void walk(const QLayout* layout, const QWidget* parent, std::vector<QWidget*>& children) {
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (item->widget() != nullptr) addShown(item->widget(), parent, children);
        else if (item->layout() != nullptr) walk(item->layout(), parent, children);
    }
}

// A parent's children in the order its layout (or splitter) places them; those it does not place
// (overlays, hand-placed parts) after them, as they were made. Stacking order would not do: a
// splitter raises what it is given.
std::vector<QWidget*> placedChildren(const QWidget* parent) {
    std::vector<QWidget*> children;
    if (const auto* splitter = qobject_cast<const QSplitter*>(parent)) {
        for (int index = 0; index < splitter->count(); ++index) addShown(splitter->widget(index), parent, children);
    } else if (parent->layout() != nullptr) {
        walk(parent->layout(), parent, children);
    }
    for (QObject* child : parent->children()) addShown(qobject_cast<QWidget*>(child), parent, children);
    return children;
}

void gather(const QWidget* parent, std::vector<QWidget*>& stops) {
    for (QWidget* widget : placedChildren(parent)) {
        // A widget that lends its focus to another (a spin box's field) is reached through that one.
        if (widget->focusProxy() == nullptr && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled())
            stops.push_back(widget);
        gather(widget, stops);
    }
}

}  // namespace

QWidget* next(QWidget* window, QWidget* from, bool forward) {
    if (window == nullptr || from == nullptr) return nullptr;
    std::vector<QWidget*> stops;
    gather(window, stops);
    const auto found = std::find(stops.begin(), stops.end(), from);
    if (found == stops.end()) return nullptr;
    const auto count = static_cast<long>(stops.size());
    const long index = found - stops.begin();
    return stops[static_cast<size_t>((index + (forward ? 1 : count - 1)) % count)];
}

}  // namespace quendar::app::TabOrder
