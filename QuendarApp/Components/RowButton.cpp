/*
 * Makes a laid-out row of widgets behave as a single button. addWidget() takes the pointer away
 * from the children, so clicks reach the row itself, and event() makes up for this by finding the
 * child whose tool tip is wanted. Painting adds only the wash behind the children.
 */
#include "Components/RowButton.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>

namespace quendar::app {

RowButton::RowButton(Ink selectedFill, QWidget* parent)
    : QAbstractButton(parent), row_(new QHBoxLayout(this)), selectedFill_(selectedFill) {
    row_->setContentsMargins(0, 0, 0, 0);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RowButton::addWidget(QWidget* widget, int stretch, Qt::Alignment alignment) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only descendants present at this moment are covered; a widget put into the child later would
    // take clicks itself.
    for (QWidget* child : widget->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    row_->addWidget(widget, stretch, alignment);
}

void RowButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

QSize RowButton::sizeHint() const { return row_->sizeHint(); }

QSize RowButton::minimumSizeHint() const { return row_->minimumSize(); }

void RowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 7, 7);
    // Selection wins over focus, so a selected row looks the same with or without the keyboard on
    // it.
    if (selected_) {
        painter.fillPath(shape, selectedFill_.resolve(palette()));
    } else if (hasFocus()) {  // where the keyboard is
        painter.fillPath(shape, Palette::accentWash.resolve(palette()));
    }
}

// Return opens the focused row as a click does; a plain button takes only Space.
void RowButton::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad carries the keypad modifier, which is ignored here; Shift+Return is
    // not plain and goes to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool RowButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (const QWidget* child : findChildren<QWidget*>()) {
            if (!child->isVisible() || child->toolTip().isEmpty()) continue;
            // The pointer position is in the row's coordinates, so a nested child's rectangle is
            // mapped to the row before the test. The first match is used; with none, the base
            // class handles the row's own tool tip.
            if (QRect(child->mapTo(this, QPoint(0, 0)), child->size()).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), child->toolTip(), this);
                return true;
            }
        }
    }
    return QAbstractButton::event(event);
}

}  // namespace quendar::app
