#pragma once
// A list row that acts as one button: its children are laid out in a row and take no pointer
// events of their own, the whole rectangle is the hit area, and a rounded wash (corner radius 7)
// marks it when selected. Return and Space click it. A child keeps its own help text.

#include "Style/Palette.h"

#include <QAbstractButton>

class QHBoxLayout;

namespace quendar::app {

class RowButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit RowButton(Ink selectedFill, QWidget* parent = nullptr);

    // The row's content; children added here are made transparent to the pointer.
    QHBoxLayout* row() const { return row_; }
    void addWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {});

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A child's own help where the pointer rests on it (children take no pointer events).
    bool event(QEvent* event) override;

private:
    QHBoxLayout* row_;
    Ink selectedFill_;
    bool selected_ = false;
};

}  // namespace quendar::app
